# Backups that reach the disk and import back: the archive's flushes, a
# collection of 50,000 dives through its own backup, the room an import keeps
# on a nearly full disk, the stored forms of a dive an import keeps.
qv_gtest(backup_durable_test durable
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/backup_durable_test.cpp
  LIBS qv_data qv_fixtures PkgConfig::LIBZIP)
