# The loader's output pinned bit for bit over every kind of dive, so that
# work on its speed cannot change a single value. No Qt: also built by the
# sanitizer build.
qv_test_executable(loader_pinned_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/loader_pinned_test.cpp
  LIBS qv_fixtures qv_data GTest::gtest GTest::gtest_main Threads::Threads)
gtest_discover_tests(loader_pinned_test PROPERTIES LABELS "loader;bench" DISCOVERY_TIMEOUT 60)
