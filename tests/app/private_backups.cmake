# Backups and the online database's state file for the diver's account only
# (folder 0700, archives and state file 0600 at any umask).
if(NOT QV_DATA_ONLY)
  qv_qtest(private_backups_test guarded
           SOURCES ${CMAKE_CURRENT_LIST_DIR}/private_backups_test.cpp
           LIBS qv_ui qv_fixtures)
endif()
