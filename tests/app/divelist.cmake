if(NOT QV_DATA_ONLY)
  qv_gtest(test_divelist_order dive-window
           SOURCES ${CMAKE_CURRENT_LIST_DIR}/divelist_order_test.cpp
           LIBS qv_views)
  qv_qtest(test_divelist_window dive-window
           SOURCES ${CMAKE_CURRENT_LIST_DIR}/divelist_window_test.cpp
           LIBS qv_ui qv_fixtures)
endif()
