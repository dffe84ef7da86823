# Exporting 1,000 one-hour dives as UDDF into a file next to loading them,
# interleaved in rounds (--rounds=N; goal: the export costs at most twice
# the loading); the text files and the whole Export button next to writing
# the same bytes and one flush (goal: at most 1.5 times).
add_executable(bench_exports ${CMAKE_CURRENT_LIST_DIR}/bench_exports.cpp)
target_compile_options(bench_exports PRIVATE ${QV_WARNINGS})
target_include_directories(bench_exports PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(bench_exports PRIVATE qv_fixtures qv_data ZLIB::ZLIB benchmark::benchmark)
