# How listing the data folder (also the first listing of an installation), rebuilding the summary index (1,000 / 10,000 /
# 50,000 dives), loading a dive and painting its graph (1 / 4 / 10 hours)
# grow with the size (goal: none faster than linearly); and the program's
# start at 50,000 dives, against another build of it when one is given.
if(NOT QV_DATA_ONLY)
  add_executable(bench_growth ${CMAKE_CURRENT_LIST_DIR}/bench_growth.cpp)
  target_compile_options(bench_growth PRIVATE ${QV_WARNINGS})
  target_include_directories(bench_growth PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(bench_growth PRIVATE qv_views qv_online qv_fixtures benchmark::benchmark)
  # The program whose start it measures.
  if(TARGET quorvanta)
    target_compile_definitions(bench_growth PRIVATE QV_PROGRAM="$<TARGET_FILE:quorvanta>")
    add_dependencies(bench_growth quorvanta)
  endif()
endif()
