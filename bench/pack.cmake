# Packing and unpacking of dive forms from 10 minutes to 2 MB next to zlib's raw deflate and
# inflate of the same bytes.
add_executable(bench_pack ${CMAKE_CURRENT_LIST_DIR}/bench_pack.cpp)
target_compile_options(bench_pack PRIVATE ${QV_WARNINGS})
target_include_directories(bench_pack PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(bench_pack PRIVATE qv_fixtures qv_data ZLIB::ZLIB benchmark::benchmark)
