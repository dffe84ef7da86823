# Dive details list and display names: the figures without windows, and the
# details window, the Details and Rename commands and the rename dialog
# offscreen.
if(NOT QV_DATA_ONLY)
  qv_gtest(test_details_rows summary
           SOURCES ${CMAKE_CURRENT_LIST_DIR}/details_rows_test.cpp
           LIBS qv_views)
  qv_qtest(test_details_window summary
           SOURCES ${CMAKE_CURRENT_LIST_DIR}/details_window_test.cpp
           LIBS qv_ui qv_fixtures)
endif()
