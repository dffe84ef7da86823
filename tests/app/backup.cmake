# Backup, archive import and planner transfer from the Settings tab.
if(NOT QV_DATA_ONLY)
  qv_qtest(test_backup_shell backup
           SOURCES ${CMAKE_CURRENT_LIST_DIR}/backup_shell_test.cpp
           LIBS qv_ui qv_fixtures)
  # The import also does the DAN bookkeeping of restored dives.
  set_tests_properties(test_backup_shell PROPERTIES LABELS "backup;dan")
endif()
