if(NOT QV_DATA_ONLY)
  qv_gtest(test_dive_window_figures dive-window
           SOURCES ${CMAKE_CURRENT_LIST_DIR}/dive_window_figures_test.cpp
           LIBS qv_views)
endif()
if(NOT QV_DATA_ONLY)
  qv_qtest(test_dive_window_window dive-window
           SOURCES ${CMAKE_CURRENT_LIST_DIR}/dive_window_window_test.cpp
                   ${CMAKE_CURRENT_LIST_DIR}/dive_window_fixture.h
           LIBS qv_ui qv_fixtures)
endif()
