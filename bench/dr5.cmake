# A DR5 download of 500 dives from a folder laid out as a DR5 volume, next to
# packing the same dives with zlib, writing them and one flush. Needs the DR5 volume fixture of the
# tests (not in the data-only build).
if(TARGET qv_dr5vol)
  add_executable(bench_dr5 ${CMAKE_CURRENT_LIST_DIR}/bench_dr5.cpp)
  target_compile_options(bench_dr5 PRIVATE ${QV_WARNINGS})
  target_include_directories(bench_dr5 PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(bench_dr5 PRIVATE qv_devices qv_dr5vol ZLIB::ZLIB benchmark::benchmark)
endif()
