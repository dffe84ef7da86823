# Profile graph and dive window interaction: scales, layers, info-box lines,
# pixel tests of the painter, and the window offscreen.
if(NOT QV_DATA_ONLY)
  qv_gtest(test_graph_scales graph
           SOURCES ${CMAKE_CURRENT_LIST_DIR}/graph_scales_test.cpp
           LIBS qv_views)
  qv_gtest(test_graph_paint graph
           SOURCES ${CMAKE_CURRENT_LIST_DIR}/graph_paint_test.cpp
           LIBS qv_views)
endif()
if(NOT QV_DATA_ONLY)
  qv_qtest(test_graph_window graph
           SOURCES ${CMAKE_CURRENT_LIST_DIR}/graph_window_test.cpp
           LIBS qv_ui qv_fixtures)
endif()
