# The check list reaches the X1 only with the device's header value, and
# never more than 24 lines of it (label stored).
if(NOT QV_DATA_ONLY)
  qv_qtest(stored_checklist_test stored
           SOURCES ${CMAKE_CURRENT_LIST_DIR}/stored_checklist_test.cpp
           LIBS qv_ui qv_x1sim)
endif()
