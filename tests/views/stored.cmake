# A dive opened and closed without an edit keeps its file and its older
# notes; a description saved while the program closes is remembered for the
# summary rebuild (label stored).
if(NOT QV_DATA_ONLY)
  qv_qtest(test_stored_dive_window stored
           SOURCES ${CMAKE_CURRENT_LIST_DIR}/stored_dive_window_test.cpp
                   ${CMAKE_CURRENT_LIST_DIR}/dive_window_fixture.h
           LIBS qv_ui qv_fixtures)
endif()
