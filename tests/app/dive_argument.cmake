# A dive file named on the command line that opens nothing is named in a
# message (label hermetic).
if(NOT QV_DATA_ONLY)
  qv_qtest(test_dive_argument hermetic
           SOURCES ${CMAKE_CURRENT_LIST_DIR}/dive_argument_test.cpp
           LIBS qv_ui)
endif()
