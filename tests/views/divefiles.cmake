# Listing a data folder of many dives (label bench).
if(NOT QV_DATA_ONLY)
  qv_gtest(divefiles_test bench
           SOURCES ${CMAKE_CURRENT_LIST_DIR}/divefiles_test.cpp
           LIBS qv_views)
endif()
