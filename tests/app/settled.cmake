# An import cut short and settled at the next start whoever holds its
# process id, with what the diver is told; marks that cannot be written are
# said (label settled).
if(NOT QV_DATA_ONLY)
  qv_qtest(settled_import_shell_test settled
           SOURCES ${CMAKE_CURRENT_LIST_DIR}/settled_import_shell_test.cpp
           LIBS qv_ui qv_fixtures PkgConfig::LIBZIP)
  # The staging folders of another account named at start and left alone
  # (labels settled and claim): played as root, else in a user namespace;
  # where neither can be had the part exits with 77, counted as skipped.
  add_test(NAME settled_import_shell_test.foreign COMMAND settled_import_shell_test foreign)
  set_tests_properties(settled_import_shell_test.foreign PROPERTIES LABELS "settled;claim"
                       ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300 SKIP_RETURN_CODE 77)
endif()
