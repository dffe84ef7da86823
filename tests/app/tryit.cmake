# The README's "Trying it without a dive computer" section, run as written
# from a clean data folder: its commands through the shell, the clicks on
# the program's window offscreen.
if(NOT QV_DATA_ONLY)
  qv_qtest(test_readme_tryit mended
           SOURCES ${CMAKE_CURRENT_LIST_DIR}/tryit_test.cpp
           LIBS qv_ui qv_fixtures)
  if(TARGET test_readme_tryit)
    target_compile_definitions(test_readme_tryit PRIVATE QV_README="${CMAKE_SOURCE_DIR}/README.md"
                                                         QV_BUILD_DIR="${CMAKE_BINARY_DIR}")
    add_dependencies(test_readme_tryit x1sim dr5vol divetool)
  endif()
endif()
