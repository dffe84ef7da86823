# An import as one unit across kills (the next start finishes it or takes it
# back) and its flushes (label durable). No Qt: also built by the sanitizer
# build.
qv_gtest(durable_import_test durable
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/durable_import_test.cpp
  LIBS qv_data qv_fixtures PkgConfig::LIBZIP)
