# Backup archives and their import: round trip, Info-ZIP interplay, hostile
# archives, the planner folder copy.
qv_gtest(backup_test backup
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/backup_test.cpp
  LIBS qv_data qv_fixtures PkgConfig::LIBZIP ZLIB::ZLIB)
target_compile_definitions(backup_test PRIVATE QV_BACKUP_FIXTURES="${CMAKE_SOURCE_DIR}/tests/fixtures/backup")
