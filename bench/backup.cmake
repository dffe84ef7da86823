# A backup of 10,000 dive files next to Info-ZIP's "zip -r -q" of the same
# folder (goal: at most 1.5x); the zip side is skipped when zip is missing.
add_executable(bench_backup ${CMAKE_CURRENT_LIST_DIR}/bench_backup.cpp)
target_compile_options(bench_backup PRIVATE ${QV_WARNINGS})
target_include_directories(bench_backup PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(bench_backup PRIVATE qv_fixtures qv_data benchmark::benchmark)
