# Fuzzing the stores the program reads from disk and the network: the
# settings file, INI files, an import's journal and the VAZ-3 cloud log
# service's reply. Built only in the fuzz build; ./test runs each for 25
# seconds over a copy of its seed corpus in tests/fuzz/corpus/<name>_* (the
# runs go in parallel).
if(QV_FUZZ)
  function(qv_fuzz_target name corpus_prefix)
    cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${F_SOURCES})
    target_compile_options(${name} PRIVATE ${QV_WARNINGS})
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${name} PRIVATE ${F_LIBS})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    # The run works on a copy, so the seeds in the tree never change.
    set(_corpus ${CMAKE_BINARY_DIR}/${name}_corpus)
    file(MAKE_DIRECTORY ${_corpus})
    file(GLOB _seeds ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/corpus/${corpus_prefix}_*)
    file(COPY ${_seeds} DESTINATION ${_corpus})
    add_test(NAME ${name}
             COMMAND ${name} -max_total_time=25 -timeout=10 -max_len=65536
                     -rss_limit_mb=2048 -print_final_stats=1 ${_corpus})
    set_tests_properties(${name} PROPERTIES LABELS "fuzz;reliability" TIMEOUT 300
                         ENVIRONMENT "UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1")
  endfunction()

  qv_fuzz_target(fuzz_settings settings
                 SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_settings.cpp LIBS qv_core)
  qv_fuzz_target(fuzz_ini ini
                 SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_ini.cpp LIBS qv_core)
  # The reply import is plain C++; the fuzz build has no Qt, so its two
  # sources are built into the target itself.
  qv_fuzz_target(fuzz_vaz3reply vaz3reply
                 SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_vaz3reply.cpp
                         ${CMAKE_SOURCE_DIR}/src/devices/tdcimport.cpp
                         ${CMAKE_SOURCE_DIR}/src/devices/tdcaccess.cpp
                 LIBS qv_data)
  # An import's journal, read at start to settle an import a kill cut short.
  qv_fuzz_target(fuzz_journal journal
                 SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_journal.cpp LIBS qv_data)
  set_tests_properties(fuzz_journal PROPERTIES LABELS "fuzz;settled")
endif()
