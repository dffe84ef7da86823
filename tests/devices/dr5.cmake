# DR5 volume, pages, transfer and its download control (label dr5). The volume
# fixture lays out a DR5's files from the X1 simulator's dive table and
# scrambles them with a test scheme.
if(NOT QV_DATA_ONLY)
  add_library(qv_dr5vol STATIC ${CMAKE_SOURCE_DIR}/tests/peers/dr5vol.cpp)
  target_include_directories(qv_dr5vol PUBLIC ${CMAKE_SOURCE_DIR}/tests)
  target_compile_options(qv_dr5vol PRIVATE ${QV_WARNINGS})
  target_link_libraries(qv_dr5vol PUBLIC qv_devices qv_x1sim)

  qv_gtest(dr5_pages_test dr5
           SOURCES ${CMAKE_CURRENT_LIST_DIR}/dr5_pages_test.cpp
                   ${CMAKE_CURRENT_LIST_DIR}/dr5_volume_test.cpp
           LIBS qv_devices qv_dr5vol)
  qv_gtest(dr5_transfer_test dr5
           SOURCES ${CMAKE_CURRENT_LIST_DIR}/dr5_transfer_test.cpp
           LIBS qv_devices qv_dr5vol)
  qv_qtest(dr5_control_test dr5
           SOURCES ${CMAKE_CURRENT_LIST_DIR}/dr5_control_test.cpp
           LIBS qv_ui qv_dr5vol)
endif()
