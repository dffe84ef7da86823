# Dive window tools: bookmarks, gas consumption panel, graph image copy,
# save and print, and the graph layer dialog.
if(NOT QV_DATA_ONLY)
  qv_gtest(test_dive_tools_image dive-tools
           SOURCES ${CMAKE_CURRENT_LIST_DIR}/dive_tools_image_test.cpp
           LIBS qv_views)
  qv_qtest(test_dive_tools_window dive-tools
           SOURCES ${CMAKE_CURRENT_LIST_DIR}/dive_tools_window_test.cpp
                   ${CMAKE_CURRENT_LIST_DIR}/dive_window_fixture.h
           LIBS qv_ui qv_fixtures)
endif()
