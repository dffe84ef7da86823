# The data-folder stores written by two processes at once, and X1/DR5 dive
# files under serials that read as VAZ-3 names (label reliability). No Qt:
# also built by the sanitizer build.
qv_gtest(data_reliability_test reliability
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/reliability_test.cpp
  LIBS qv_fixtures qv_data)
