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
# The usual rendering of the graph against its reference rendering, pixel
# by pixel (also run with the benchmarks: it is what lets them draw less).
if(NOT QV_DATA_ONLY)
  qv_test_executable(test_graph_reference
                     SOURCES ${CMAKE_CURRENT_LIST_DIR}/graph_reference_test.cpp
                     LIBS qv_views GTest::gtest GTest::gtest_main Threads::Threads)
  # One CTest entry, so that it can carry both labels.
  add_test(NAME test_graph_reference COMMAND test_graph_reference)
  set_tests_properties(test_graph_reference PROPERTIES LABELS "graph;bench"
                       ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300)
endif()
