# A later start's hand-over only between processes of the diver's own
# account (another account played by a child process; label guarded).
if(NOT QV_DATA_ONLY)
  qv_qtest(app_guarded_handover guarded
           SOURCES ${CMAKE_CURRENT_LIST_DIR}/guarded_handover_test.cpp
           LIBS qv_ui)
endif()
