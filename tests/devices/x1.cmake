# X1 serial link, transfer, download control and driver check (label x1).
# The X1 simulator peer is a plain C++ library; the tests run it in-process on
# a pseudo-terminal.
add_library(qv_x1sim STATIC ${CMAKE_SOURCE_DIR}/tests/peers/x1sim.cpp)
target_include_directories(qv_x1sim PUBLIC ${CMAKE_SOURCE_DIR}/tests)
target_compile_options(qv_x1sim PRIVATE ${QV_WARNINGS})
target_link_libraries(qv_x1sim PUBLIC Threads::Threads)

if(NOT QV_DATA_ONLY)
  qv_gtest(x1_link_test x1
           SOURCES ${CMAKE_CURRENT_LIST_DIR}/x1_link_test.cpp
           LIBS qv_devices qv_x1sim)
  qv_gtest(x1_transfer_test x1
           SOURCES ${CMAKE_CURRENT_LIST_DIR}/x1_transfer_test.cpp
           LIBS qv_devices qv_x1sim)
  qv_qtest(x1_downloadcontrol_test x1
           SOURCES ${CMAKE_CURRENT_LIST_DIR}/x1_downloadcontrol_test.cpp
           LIBS qv_ui qv_x1sim)
endif()
