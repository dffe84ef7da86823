# The UDDF writer's fast paths (numbers, dive times, dives handed between
# its threads) against the plain ones: window-free, also in the sanitizer
# build.
qv_gtest(exports_uddf_speed_test speed
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/exports_uddf_speed_test.cpp
  LIBS qv_fixtures qv_data)
