# Controls of features not built yet stay disabled (label layers).
if(NOT QV_DATA_ONLY)
  qv_qtest(test_pending_controls layers
           SOURCES ${CMAKE_CURRENT_LIST_DIR}/pending_controls_test.cpp
           LIBS qv_ui qv_fixtures)
endif()
