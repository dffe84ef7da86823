# The fonts every test program sees, in its normal and its other-fonts run.
if(NOT QV_DATA_ONLY)
  qv_gtest(fresh_fonts_test fresh
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/fresh_fonts_test.cpp
    LIBS qv_views)
endif()
