# X1 download speed against the simulator paced like the 38400-baud line.
if(NOT QV_DATA_ONLY AND TARGET qv_x1sim)
  add_executable(x1download_bench ${CMAKE_CURRENT_LIST_DIR}/x1download.cpp)
  target_compile_options(x1download_bench PRIVATE ${QV_WARNINGS})
  target_include_directories(x1download_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(x1download_bench PRIVATE qv_devices qv_x1sim benchmark::benchmark)
endif()
