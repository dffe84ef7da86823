# Test executables and their CTest entries. Kept in a file of their own so
# that a test can configure a small project with them.

# The support sources every test program gets, found beside this file so a
# small project configured by a test finds them too.
get_filename_component(QV_TESTS_DIR ${CMAKE_CURRENT_LIST_DIR}/../tests ABSOLUTE)

# Test executables. Every listed source must exist: a lost test file stops
# the configure instead of quietly dropping its tests.
function(qv_test_executable name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  foreach(_s IN LISTS T_SOURCES)
    if(NOT EXISTS ${_s})
      message(FATAL_ERROR "test ${name}: listed source missing: ${_s}")
    endif()
  endforeach()
  if(NOT T_SOURCES)
    message(FATAL_ERROR "test ${name}: no sources listed")
  endif()
  # Every test program of the full build sees the same fonts on every
  # machine (tests/support/testfonts.cpp).
  if(NOT QV_DATA_ONLY AND NOT QV_FUZZ)
    list(APPEND T_SOURCES ${QV_TESTS_DIR}/support/testfonts.cpp)
  endif()
  # Every test program runs in a HOME of its own (tests/support/ownhome.cpp).
  if(NOT QV_FUZZ)
    list(APPEND T_SOURCES ${QV_TESTS_DIR}/support/ownhome.cpp)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_compile_options(${name} PRIVATE ${QV_WARNINGS})
  target_include_directories(${name} PRIVATE ${QV_TESTS_DIR})
  target_link_libraries(${name} PRIVATE ${T_LIBS})
endfunction()

# Cases that cannot run everywhere (SKIPPABLE). CTest counts an entry as
# passed, failed or skipped as a whole, so a case that may skip (GTEST_SKIP,
# QSKIP: no root, no tmpfs, a libcurl without HTTP/2 ...) is named in the
# SKIPPABLE list of its program and runs in an entry of its own, which CTest
# counts as skipped when the case says so, while the entry of the program
# runs every other case:
#
#   qv_qtest(NAME LABEL SOURCES ... LIBS ... SKIPPABLE function "function:row" ...)
#     A Qt Test function, or one data row of it ("function:data tag"). The
#     entry NAME.function (NAME.function:row) runs just that (Qt Test runs
#     the functions and rows its command line names) and is skipped when Qt
#     Test says "SKIP   :". The entry NAME runs all other functions and rows:
#     cmake/qtest_except.cmake asks the program for them (-datatags) when the
#     entry runs. Name the rows that may skip, not their function, when the
#     function's other rows always run: an entry is skipped as a whole.
#   qv_gtest(NAME LABEL SOURCES ... LIBS ... SKIPPABLE Suite.Case "Rows/Suite.Case/Row" ...)
#     A GoogleTest case by its full name (--gtest_list_tests; the
#     instantiation and row of a TEST_P included). Every case has an entry
#     of its own already (gtest_discover_tests, skipped on "[  SKIPPED ]"),
#     so only a program that draws text needs the list, for its run with
#     other fonts below. A table whose rows may skip one by one is a TEST_P
#     over the table, never a loop inside one case.
#
# A program that draws text runs a second time with other fonts, the same
# way: NAME.otherfonts runs the cases not named and NAME.otherfonts.<case>
# each one named. An entry that runs more than one case (NAME of a Qt Test
# program, NAME.otherfonts) fails when a case in it skips: a skip not named
# in SKIPPABLE shows as a failure that names the case, never as a pass, and
# never makes the cases that ran count as skipped.
set(QV_QTEST_EXCEPT ${CMAKE_CURRENT_LIST_DIR}/qtest_except.cmake)

# qv_test_entries(NAME ENTRY KIND LABELS ENVIRONMENT TIMEOUT [SKIPPABLE...]):
# the entry ENTRY that runs the program NAME (KIND qtest or gtest) but its
# SKIPPABLE cases, and ENTRY.<case> for each of them.
function(qv_test_entries name entry kind labels environment timeout)
  set(_skippable ${ARGN})
  if(kind STREQUAL "qtest")
    set(_skip "SKIP   :")
    set(_all ${name})
    if(_skippable)
      set(_all ${CMAKE_COMMAND} -P ${QV_QTEST_EXCEPT} -- $<TARGET_FILE:${name}> ${_skippable})
    endif()
  else()
    set(_skip "\\[  SKIPPED \\]")
    set(_all ${name})
    if(_skippable)
      list(JOIN _skippable ":" _filter)
      list(APPEND _all "--gtest_filter=-${_filter}")
    endif()
  endif()
  add_test(NAME ${entry} COMMAND ${_all})
  set_tests_properties(${entry} PROPERTIES LABELS "${labels}" ENVIRONMENT "${environment}"
                       TIMEOUT ${timeout} FAIL_REGULAR_EXPRESSION "${_skip}")
  foreach(_case IN LISTS _skippable)
    if(kind STREQUAL "qtest")
      add_test(NAME ${entry}.${_case} COMMAND ${name} ${_case})
    else()
      # Exactly one case ran and passed, or it skipped: a name that matches
      # no case, or more than one, fails.
      add_test(NAME ${entry}.${_case} COMMAND ${name} --gtest_filter=${_case})
      set_tests_properties(${entry}.${_case} PROPERTIES PASS_REGULAR_EXPRESSION "\\[  PASSED  \\] 1 test\\.")
    endif()
    set_tests_properties(${entry}.${_case} PROPERTIES LABELS "${labels}" ENVIRONMENT "${environment}"
                         TIMEOUT ${timeout} SKIP_REGULAR_EXPRESSION "${_skip}")
  endforeach()
endfunction()

# Programs that lay out or draw text run a second time with the fonts
# configuration pointed at other faces (QV_TEST_FONTS=other): what they
# assert must hold for whatever faces a diver's machine resolves the usual
# families to. The second run is the entry <name>.otherfonts (and one entry
# per SKIPPABLE case), labelled "fresh" besides the program's own label.
set(QV_TEXT_LIBS qv_ui qv_app qv_views qv_views_ui qv_devices_ui qv_online_ui qv_core_ui Qt6::Gui Qt6::Widgets)
function(qv_other_fonts_run name kind label)
  cmake_parse_arguments(T "" "" "LIBS;SKIPPABLE" ${ARGN})
  set(_draws FALSE)
  foreach(_l IN LISTS T_LIBS)
    if(_l IN_LIST QV_TEXT_LIBS)
      set(_draws TRUE)
    endif()
  endforeach()
  if(_draws AND NOT QV_DATA_ONLY AND NOT QV_FUZZ)
    qv_test_entries(${name} ${name}.otherfonts ${kind} "${label};fresh"
                    "QT_QPA_PLATFORM=offscreen;QV_TEST_FONTS=other" 600 ${T_SKIPPABLE})
  endif()
endfunction()

# qv_gtest(NAME LABEL SOURCES ... LIBS ... [SKIPPABLE ...]): GoogleTest,
# cases discovered one by one and labelled LABEL (one label, or a quoted
# list "a;b").
function(qv_gtest name label)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;SKIPPABLE" ${ARGN})
  qv_test_executable(${name} SOURCES ${T_SOURCES} LIBS ${T_LIBS})
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main Threads::Threads)
  list(GET label 0 _first)
  # A TEST_P row is named by its row (NO_PRETTY_VALUES): the printed value
  # of a parameter that is a struct holds addresses, which would change the
  # entry's name at every build.
  gtest_discover_tests(${name} PROPERTIES LABELS ${_first} ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
                       DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES)
  list(LENGTH label _count)
  if(_count GREATER 1)
    # A label list does not pass through gtest_discover_tests' PROPERTIES:
    # the discovered cases (the list <name>_TESTS) get all labels once they
    # are known.
    set(_labels ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake)
    file(WRITE ${_labels}
      "if(${name}_TESTS)\n"
      "  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${label}\")\n"
      "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${_labels})
  endif()
  qv_other_fonts_run(${name} gtest "${label}" LIBS ${T_LIBS} SKIPPABLE ${T_SKIPPABLE})
endfunction()

# qv_qtest(NAME LABEL SOURCES ... LIBS ... [SKIPPABLE ...]): Qt Test
# (windows), one CTest entry for the program and one per SKIPPABLE function
# or row (LABEL: one label, or a quoted list "a;b").
function(qv_qtest name label)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;SKIPPABLE" ${ARGN})
  qv_test_executable(${name} SOURCES ${T_SOURCES} LIBS ${T_LIBS})
  target_link_libraries(${name} PRIVATE Qt6::Test Qt6::Widgets)
  qv_test_entries(${name} ${name} qtest "${label}" "QT_QPA_PLATFORM=offscreen" 300 ${T_SKIPPABLE})
  qv_other_fonts_run(${name} qtest "${label}" LIBS Qt6::Widgets SKIPPABLE ${T_SKIPPABLE})
endfunction()
