# The main window's Export and Print log, offscreen.
if(NOT QV_DATA_ONLY)
  qv_qtest(exports_window_test exports
           SOURCES ${CMAKE_CURRENT_LIST_DIR}/exports_window_test.cpp
           LIBS qv_ui qv_fixtures)
endif()
