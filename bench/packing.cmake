# The background packing pass over 1,000 one-hour large-form dives next to
# zlib's raw deflate of the same forms (goal: at most 1.3x).
add_executable(bench_packing ${CMAKE_CURRENT_LIST_DIR}/bench_packing.cpp)
target_compile_options(bench_packing PRIVATE ${QV_WARNINGS})
target_include_directories(bench_packing PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(bench_packing PRIVATE qv_fixtures qv_data ZLIB::ZLIB benchmark::benchmark)
