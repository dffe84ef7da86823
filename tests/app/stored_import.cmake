# The import's messages from the Settings tab (label stored).
if(NOT QV_DATA_ONLY)
  qv_qtest(stored_import_shell_test stored
           SOURCES ${CMAKE_CURRENT_LIST_DIR}/stored_import_shell_test.cpp
           LIBS qv_ui qv_fixtures PkgConfig::LIBZIP)
endif()
