# The no-stop time of every demo dive the device peers make, as the program
# loads it (label meets).
if(NOT QV_DATA_ONLY)
  qv_gtest(test_demo_nostop meets
           SOURCES ${CMAKE_CURRENT_LIST_DIR}/demo_nostop_test.cpp
           LIBS qv_devices qv_dr5vol qv_x1sim)
endif()
