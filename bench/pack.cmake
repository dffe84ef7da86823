# Packing and unpacking of a 2 MB large form next to zlib's raw deflate and
# inflate of the same bytes.
add_executable(bench_pack ${CMAKE_CURRENT_LIST_DIR}/bench_pack.cpp)
target_compile_options(bench_pack PRIVATE ${QV_WARNINGS})
target_link_libraries(bench_pack PRIVATE qv_data ZLIB::ZLIB benchmark::benchmark benchmark::benchmark_main)
