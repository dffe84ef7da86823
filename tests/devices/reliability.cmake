# DR5 downloads under serials that read as VAZ-3 names, linked volume files
# and a full disk, each a real transfer from the DR5 volume peer (label
# reliability).
if(NOT QV_DATA_ONLY)
  qv_gtest(dr5_reliability_test reliability
           SOURCES ${CMAKE_CURRENT_LIST_DIR}/reliability_dr5_test.cpp
           LIBS qv_devices qv_dr5vol)
endif()
