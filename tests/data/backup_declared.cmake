# The import refuses an entry that unpacks to more than the archive declares
# for it (hand-made archives; label reach).
qv_gtest(backup_declared_test reach
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/backup_declared_test.cpp
  LIBS qv_data qv_fixtures PkgConfig::LIBZIP ZLIB::ZLIB)
