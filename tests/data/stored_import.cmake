# Imports and backups that keep the data folder whole, and the start-up
# removal of their leftovers (label stored).
qv_gtest(stored_import_test stored
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/stored_import_test.cpp
  LIBS qv_data qv_fixtures PkgConfig::LIBZIP)
