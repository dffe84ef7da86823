# The DR5's two copies in the data folder as one pair: kills at each step of
# their placing, finished at the next start; refusals of a short device
# file, a failed flush and a link out of the volume that keep the earlier
# pair (label settled). The kills fork children, so those tests run in a
# program without a Qt application.
if(NOT QV_DATA_ONLY)
  qv_gtest(dr5_pair_test settled
           SOURCES ${CMAKE_CURRENT_LIST_DIR}/dr5_pair_test.cpp
           LIBS qv_devices qv_dr5vol)
  qv_gtest(dr5_refusals_test settled
           SOURCES ${CMAKE_CURRENT_LIST_DIR}/dr5_refusals_test.cpp
           LIBS qv_devices qv_dr5vol)
endif()
