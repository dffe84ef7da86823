# The demo device a new user tries first (label newuser).
if(NOT QV_DATA_ONLY)
  qv_gtest(test_newuser_demo newuser
           SOURCES ${CMAKE_CURRENT_LIST_DIR}/newuser_demo_test.cpp
           LIBS qv_devices qv_dr5vol qv_x1sim)
endif()
