# Loading 1,000 one-hour X1 dives with 2-second samples next to merely
# reading and unpacking the same dive files with zlib (goal: loading costs at
# most 1.4 times as much).
add_executable(bench_load ${CMAKE_CURRENT_LIST_DIR}/bench_load.cpp)
target_compile_options(bench_load PRIVATE ${QV_WARNINGS})
target_include_directories(bench_load PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(bench_load PRIVATE qv_fixtures qv_data ZLIB::ZLIB benchmark::benchmark)
