# The dive window's grid and info box, and the graph's drawn texts (label
# mended besides their own).
if(NOT QV_DATA_ONLY)
  qv_gtest(test_graph_text mended
           SOURCES ${CMAKE_CURRENT_LIST_DIR}/graph_text_test.cpp
                   ${CMAKE_CURRENT_LIST_DIR}/graph_paint_fixture.h
           LIBS qv_views)
  if(TEST test_dive_window_window)
    set_tests_properties(test_dive_window_window PROPERTIES LABELS "dive-window;mended")
  endif()
  if(TEST test_graph_window)
    set_tests_properties(test_graph_window PROPERTIES LABELS "graph;mended")
  endif()
endif()
