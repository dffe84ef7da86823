# A backup of 10,000 dives flushed to disk before and after its rename, next
# to the same backup without the flushes, in rounds (--rounds=N, --dives=N;
# goal: at most 1.5x).
add_executable(bench_backup_flush ${CMAKE_CURRENT_LIST_DIR}/bench_backup_flush.cpp)
target_compile_options(bench_backup_flush PRIVATE ${QV_WARNINGS})
target_include_directories(bench_backup_flush PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(bench_backup_flush PRIVATE qv_fixtures qv_data benchmark::benchmark)
