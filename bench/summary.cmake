# The summary index over 10,000 one-hour dives: rebuild next to loading
# (goal: at most 1.5 times), and filling the details window (goal: under
# 200 ms).
if(NOT QV_DATA_ONLY)
  add_executable(bench_summary ${CMAKE_CURRENT_LIST_DIR}/bench_summary.cpp)
  target_compile_options(bench_summary PRIVATE ${QV_WARNINGS})
  target_include_directories(bench_summary PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(bench_summary PRIVATE qv_ui qv_fixtures benchmark::benchmark Qt6::Widgets)
endif()
