# Texts that fit in the dive views: the details list, the dive window's
# grid and info box and the bookmark dialog read whole with the font in use
# and with a wider one, their fixed sizes kept.
if(NOT QV_DATA_ONLY)
  qv_qtest(test_views_textfit fresh
           SOURCES ${CMAKE_CURRENT_LIST_DIR}/textfit_window_test.cpp
           LIBS qv_ui qv_fixtures)
  set_tests_properties(test_views_textfit PROPERTIES LABELS "fresh;newuser")
endif()
if(NOT QV_DATA_ONLY)
  qv_gtest(test_graph_textfit fresh
           SOURCES ${CMAKE_CURRENT_LIST_DIR}/graph_textfit_test.cpp
           LIBS qv_views)
endif()
