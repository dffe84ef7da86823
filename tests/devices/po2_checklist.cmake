# The check-list page and window, the PO2 calibration viewer and the files a
# transfer leaves (label po2-checklist).
if(NOT QV_DATA_ONLY)
  qv_gtest(checklist_page_test po2-checklist
           SOURCES ${CMAKE_CURRENT_LIST_DIR}/checklist_page_test.cpp
           LIBS qv_devices_ui Qt6::Gui)
  qv_qtest(po2_checklist_window_test po2-checklist
           SOURCES ${CMAKE_CURRENT_LIST_DIR}/po2_checklist_window_test.cpp
           LIBS qv_ui qv_x1sim)
endif()
