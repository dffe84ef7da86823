# Dives of a download saved in groups: a crash or a stop mid-transfer leaves
# only whole dives under their names (label bench).
if(NOT QV_DATA_ONLY)
  qv_gtest(download_groupsave_test bench
           SOURCES ${CMAKE_CURRENT_LIST_DIR}/groupsave_test.cpp
           LIBS qv_devices qv_dr5vol)
endif()

# The header of a downloaded dive taken from its packed image equals the one
# loading its saved file gives (label bench).
if(NOT QV_DATA_ONLY)
  qv_gtest(download_savedimage_test bench
           SOURCES ${CMAKE_CURRENT_LIST_DIR}/savedimage_test.cpp
           LIBS qv_devices qv_dr5vol)
endif()
