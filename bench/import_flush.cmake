# The import of a 2,000-dive backup with its flushes next to the same import
# without any flush, in rounds (--rounds=N, --dives=N; goal: at most 1.5x).
add_executable(bench_import_flush ${CMAKE_CURRENT_LIST_DIR}/bench_import_flush.cpp)
target_compile_options(bench_import_flush PRIVATE ${QV_WARNINGS})
target_include_directories(bench_import_flush PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(bench_import_flush PRIVATE qv_fixtures qv_data benchmark::benchmark)
