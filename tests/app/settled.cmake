# An import cut short and settled at the next start whoever holds its
# process id, with what the diver is told; marks that cannot be written are
# said (label settled).
if(NOT QV_DATA_ONLY)
  qv_qtest(settled_import_shell_test settled
           SOURCES ${CMAKE_CURRENT_LIST_DIR}/settled_import_shell_test.cpp
           LIBS qv_ui qv_fixtures PkgConfig::LIBZIP)
endif()
