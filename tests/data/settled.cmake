# What a start makes of an import cut short: settled by its staging folder's
# lock whoever holds its process id, names saved again kept, nothing moved
# outside a staging folder as the import made it (label settled). No Qt:
# also built by the sanitizer build.
qv_gtest(settled_import_test settled
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/settled_import_test.cpp
  LIBS qv_data qv_fixtures PkgConfig::LIBZIP)
