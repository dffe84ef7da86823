# Backup, archive import, planner transfer and the settings notice when the
# folder they write into cannot be flushed after their files took their
# names: done all the same, and said (label quiet).
if(NOT QV_DATA_ONLY)
  qv_qtest(app_flush_shell_test quiet
           SOURCES ${CMAKE_CURRENT_LIST_DIR}/flush_shell_test.cpp
           LIBS qv_ui qv_fixtures)
endif()
