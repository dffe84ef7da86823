# The fixture builder: lays out X1/DR5 and VAZ-3 dives as device and dive-file
# bytes from a table of fields. A library of its own so that every group
# (dive window, X1 simulator, DR5 volume, cloud server) can link it.
add_library(qv_fixtures STATIC ${CMAKE_CURRENT_LIST_DIR}/fixture_builder.cpp
                               ${CMAKE_CURRENT_LIST_DIR}/fixture_builder.h)
target_compile_options(qv_fixtures PRIVATE ${QV_WARNINGS})
target_include_directories(qv_fixtures PUBLIC ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(qv_fixtures PUBLIC qv_data)
