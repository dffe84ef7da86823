# Painting the profile graph at 1200 x 800 with every layer: a 4-hour dive
# with 1-second samples (goal at most 8 ms) and a 10-hour one (at most 10 ms).
if(NOT QV_DATA_ONLY)
  add_executable(bench_graph ${CMAKE_CURRENT_LIST_DIR}/bench_graph.cpp)
  target_compile_options(bench_graph PRIVATE ${QV_WARNINGS})
  target_include_directories(bench_graph PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(bench_graph PRIVATE qv_views benchmark::benchmark)
endif()
