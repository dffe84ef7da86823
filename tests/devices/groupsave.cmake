# Dives of a download saved in groups: a crash or a stop mid-transfer leaves
# only whole dives under their names (label bench).
if(NOT QV_DATA_ONLY)
  qv_gtest(download_groupsave_test bench
           SOURCES ${CMAKE_CURRENT_LIST_DIR}/groupsave_test.cpp
           LIBS qv_devices qv_dr5vol)
endif()
