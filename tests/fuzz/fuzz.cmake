# Fuzzing the dive loader: any bytes as a stored dive file go through
# SmallToLarge and LoadToSWDiveFormat. Built only in the fuzz build (clang,
# every library already instrumented); ./test runs it for 60 seconds over a
# copy of the seed corpus (dive files made from the loader fixtures).
if(QV_FUZZ)
  add_executable(fuzz_load ${CMAKE_CURRENT_LIST_DIR}/fuzz_load.cpp)
  target_compile_options(fuzz_load PRIVATE ${QV_WARNINGS})
  target_link_libraries(fuzz_load PRIVATE qv_data)
  target_link_options(fuzz_load PRIVATE -fsanitize=fuzzer)

  # The run works on a copy, so the seeds in the tree never change.
  set(_fuzz_load_corpus ${CMAKE_BINARY_DIR}/fuzz_load_corpus)
  file(MAKE_DIRECTORY ${_fuzz_load_corpus})
  file(GLOB _fuzz_load_seeds ${CMAKE_CURRENT_LIST_DIR}/corpus/load_*)
  file(COPY ${_fuzz_load_seeds} DESTINATION ${_fuzz_load_corpus})
  add_test(NAME fuzz_load
           COMMAND fuzz_load -max_total_time=60 -timeout=10 -max_len=16384
                   -rss_limit_mb=2048 -print_final_stats=1 ${_fuzz_load_corpus})
  # The libraries are built with recoverable UBSan checks, which only print
  # and let the run pass; halting makes undefined behaviour a finding too.
  set_tests_properties(fuzz_load PROPERTIES LABELS fuzz TIMEOUT 300
                       ENVIRONMENT "UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1")
endif()
