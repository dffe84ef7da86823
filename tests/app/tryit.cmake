# The README's "Trying it without a dive computer" section, run as written
# from a clean data folder: its commands through the shell, the clicks on
# the program's window offscreen. Each run keeps to folders of its own and
# never skips, so a skip counts as a failure.
if(NOT QV_DATA_ONLY)
  qv_qtest(test_readme_tryit mended
           SOURCES ${CMAKE_CURRENT_LIST_DIR}/tryit_test.cpp
           LIBS qv_ui qv_fixtures)
  if(TARGET test_readme_tryit)
    target_compile_definitions(test_readme_tryit PRIVATE QV_README="${CMAKE_SOURCE_DIR}/README.md"
                                                         QV_BUILD_DIR="${CMAKE_BINARY_DIR}")
    add_dependencies(test_readme_tryit x1sim dr5vol divetool)
    # Beside someone else's DR5DEMO where the README puts it.
    add_test(NAME test_readme_tryit.foreign_volume
             COMMAND test_readme_tryit readmeTryItBesideAForeignDR5DEMO)
    set_tests_properties(test_readme_tryit.foreign_volume PROPERTIES LABELS hermetic
                         ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300)
    foreach(_t test_readme_tryit test_readme_tryit.otherfonts test_readme_tryit.foreign_volume)
      if(TEST ${_t})
        set_tests_properties(${_t} PROPERTIES FAIL_REGULAR_EXPRESSION "SKIP   :")
      endif()
    endforeach()
  endif()
endif()
