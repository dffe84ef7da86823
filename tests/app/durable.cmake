# An import a kill cut short, finished or taken back at the next start with
# the shell's bookkeeping, and what the diver is told (label durable).
if(NOT QV_DATA_ONLY)
  qv_qtest(durable_import_shell_test durable
           SOURCES ${CMAKE_CURRENT_LIST_DIR}/durable_import_shell_test.cpp
           LIBS qv_ui qv_fixtures PkgConfig::LIBZIP)
endif()
