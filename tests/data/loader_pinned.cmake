# The loader's output pinned bit for bit over every kind of dive, so that
# work on its speed cannot change a single value. No Qt: also built by the
# sanitizer build. Labelled with the loader tests and with the speed work.
qv_test_executable(loader_pinned_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/loader_pinned_test.cpp
  LIBS qv_fixtures qv_data GTest::gtest GTest::gtest_main Threads::Threads)
gtest_discover_tests(loader_pinned_test TEST_LIST loader_pinned_cases DISCOVERY_TIMEOUT 60)
# The discovered cases get both labels once they are known (a label list
# does not pass through gtest_discover_tests' PROPERTIES).
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/loader_pinned_labels.cmake
  "if(loader_pinned_cases)\n"
  "  set_tests_properties(\${loader_pinned_cases} PROPERTIES LABELS \"loader;bench\")\n"
  "endif()\n")
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES
  ${CMAKE_CURRENT_BINARY_DIR}/loader_pinned_labels.cmake)
