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
  add_executable(${name} ${T_SOURCES})
  target_compile_options(${name} PRIVATE ${QV_WARNINGS})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${T_LIBS})
endfunction()

# qv_gtest(NAME LABEL SOURCES ... LIBS ...): GoogleTest, cases discovered
# one by one and labelled LABEL.
function(qv_gtest name label)
  qv_test_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main Threads::Threads)
  gtest_discover_tests(${name} PROPERTIES LABELS ${label} ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
                       DISCOVERY_TIMEOUT 60)
endfunction()

# qv_qtest(NAME LABEL SOURCES ... LIBS ...): Qt Test (windows), one CTest
# entry per executable.
function(qv_qtest name label)
  qv_test_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE Qt6::Test Qt6::Widgets)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES LABELS ${label} ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300)
endfunction()
