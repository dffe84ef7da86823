# Test executables and their CTest entries. Kept in a file of their own so
# that a test can configure a small project with them.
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
    list(APPEND T_SOURCES ${CMAKE_SOURCE_DIR}/tests/support/testfonts.cpp)
  endif()
  # Every test program runs in a HOME of its own (tests/support/ownhome.cpp).
  if(NOT QV_FUZZ)
    list(APPEND T_SOURCES ${CMAKE_SOURCE_DIR}/tests/support/ownhome.cpp)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_compile_options(${name} PRIVATE ${QV_WARNINGS})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${T_LIBS})
endfunction()

# Programs that lay out or draw text run a second time with the fonts
# configuration pointed at other faces (QV_TEST_FONTS=other): what they
# assert must hold for whatever faces a diver's machine resolves the usual
# families to. The second run is one CTest entry per program, labelled
# "fresh" besides its own label.
set(QV_TEXT_LIBS qv_ui qv_app qv_views qv_views_ui qv_devices_ui qv_online_ui qv_core_ui Qt6::Gui Qt6::Widgets)
function(qv_other_fonts_run name label)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  set(_draws FALSE)
  foreach(_l IN LISTS T_LIBS)
    if(_l IN_LIST QV_TEXT_LIBS)
      set(_draws TRUE)
    endif()
  endforeach()
  if(_draws AND NOT QV_DATA_ONLY AND NOT QV_FUZZ)
    add_test(NAME ${name}.otherfonts COMMAND ${name})
    set_tests_properties(${name}.otherfonts PROPERTIES LABELS "${label};fresh"
                         ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QV_TEST_FONTS=other" TIMEOUT 600)
  endif()
endfunction()

# qv_gtest(NAME LABEL SOURCES ... LIBS ...): GoogleTest, cases discovered
# one by one and labelled LABEL (one label, or a quoted list "a;b").
function(qv_gtest name label)
  qv_test_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main Threads::Threads)
  list(GET label 0 _first)
  gtest_discover_tests(${name} PROPERTIES LABELS ${_first} ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
                       DISCOVERY_TIMEOUT 60)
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
  qv_other_fonts_run(${name} "${label}" ${ARGN})
endfunction()

# qv_qtest(NAME LABEL SOURCES ... LIBS ...): Qt Test (windows), one CTest
# entry per executable (LABEL: one label, or a quoted list "a;b").
function(qv_qtest name label)
  qv_test_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE Qt6::Test Qt6::Widgets)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES LABELS "${label}" ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300)
  qv_other_fonts_run(${name} "${label}" ${ARGN} LIBS Qt6::Widgets)
endfunction()
