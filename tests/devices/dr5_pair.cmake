# The DR5's two copies in the data folder as one pair: kills at each step of
# their placing, finished at the next start; refusals of a short device
# file, a failed flush and a link out of the volume that keep the earlier
# pair (label settled). The kills fork children, so those tests run in a
# program without a Qt application.
if(NOT QV_DATA_ONLY)
  qv_gtest(dr5_pair_test settled
           SOURCES ${CMAKE_CURRENT_LIST_DIR}/dr5_pair_test.cpp
           LIBS qv_devices qv_dr5vol)
  # The flushes of the copy that fail, each said for what it is (labels
  # settled and claim): one entry for the table, since the discovered
  # cases take one label only.
  qv_test_executable(dr5_refusals_test
                     SOURCES ${CMAKE_CURRENT_LIST_DIR}/dr5_refusals_test.cpp
                     LIBS qv_devices qv_dr5vol GTest::gtest GTest::gtest_main Threads::Threads)
  gtest_discover_tests(dr5_refusals_test TEST_FILTER "-Flush/DR5FlushFailures.*"
                       PROPERTIES LABELS settled ENVIRONMENT "QT_QPA_PLATFORM=offscreen" DISCOVERY_TIMEOUT 60)
  add_test(NAME Flush/DR5FlushFailures COMMAND dr5_refusals_test --gtest_filter=Flush/DR5FlushFailures.*)
  set_tests_properties(Flush/DR5FlushFailures PROPERTIES LABELS "settled;claim"
                       ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300)
endif()
