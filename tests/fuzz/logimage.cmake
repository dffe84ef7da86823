# Fuzzing the log image parser (fuzz build only); ./test runs it briefly.
if(QV_FUZZ)
  add_executable(fuzz_logimage ${CMAKE_CURRENT_LIST_DIR}/fuzz_logimage.cpp)
  target_compile_options(fuzz_logimage PRIVATE ${QV_WARNINGS})
  target_include_directories(fuzz_logimage PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(fuzz_logimage PRIVATE qv_data)
  target_link_options(fuzz_logimage PRIVATE -fsanitize=fuzzer)
  set(_fuzz_logimage_corpus ${CMAKE_BINARY_DIR}/fuzz_logimage_corpus)
  file(MAKE_DIRECTORY ${_fuzz_logimage_corpus})
  add_test(NAME fuzz_logimage
           COMMAND fuzz_logimage -max_total_time=20 -timeout=10 -max_len=4096
                   -rss_limit_mb=2048 -print_final_stats=1 ${_fuzz_logimage_corpus})
  set_tests_properties(fuzz_logimage PROPERTIES LABELS "fuzz;packing" TIMEOUT 300
                       ENVIRONMENT "UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1")
endif()
