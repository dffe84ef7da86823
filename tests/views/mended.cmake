# The dive window's grid and info box, and the graph's drawn texts (label
# mended besides their own).
if(NOT QV_DATA_ONLY)
  if(TEST test_dive_window_window)
    set_tests_properties(test_dive_window_window PROPERTIES LABELS "dive-window;mended")
  endif()
  if(TEST test_graph_window)
    set_tests_properties(test_graph_window PROPERTIES LABELS "graph;mended")
  endif()
endif()
