# A download finds the older files of its dives in one listing of the data
# folder (label speed).
if(NOT QV_DATA_ONLY)
  qv_gtest(download_listing_test speed
           SOURCES ${CMAKE_CURRENT_LIST_DIR}/downloadlisting_test.cpp
           LIBS qv_devices qv_dr5vol)
endif()
