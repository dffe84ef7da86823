# A dive file named on the command line that opens nothing is named in a
# message; one from elsewhere under a listed dive's name opens the data
# folder's dive and says so (labels hermetic and quiet).
if(NOT QV_DATA_ONLY)
  qv_qtest(test_dive_argument "hermetic;quiet"
           SOURCES ${CMAKE_CURRENT_LIST_DIR}/dive_argument_test.cpp
           LIBS qv_ui qv_fixtures)
endif()
