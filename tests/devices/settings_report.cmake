# Settings pages (window-free, also built in the sanitizer build), the
# settings report text, and the Config tab after LM_PROCDIVECONFIG.
qv_gtest(settings_report_pages_test settings-report
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/settings_report_pages.cpp
  LIBS qv_data)

if(NOT QV_DATA_ONLY)
  qv_gtest(settings_report_text_test settings-report
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/settings_report_text.cpp
    LIBS qv_devices qv_data)

  qv_qtest(settings_report_window_test settings-report
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/settings_report_window.cpp
    LIBS qv_ui)
endif()
