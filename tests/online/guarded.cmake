# The update check against an update page that trickles its reply: the
# window keeps answering and the check ends within its whole limit.
if(NOT QV_DATA_ONLY)
  qv_qtest(guarded_update_window_test guarded
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/guarded_update_window_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/../peers/minihttp.cpp
    LIBS qv_ui qv_fixtures)
endif()
