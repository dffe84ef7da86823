if(NOT QV_DATA_ONLY)
  qv_gtest(test_dive_window_figures dive-window
           SOURCES ${CMAKE_CURRENT_LIST_DIR}/dive_window_figures_test.cpp
           LIBS qv_views)
endif()
