# The stores whose folder cannot be flushed after their files took their
# names: written all the same, and said where they report to the diver
# (label quiet). No Qt: also built by the sanitizer build.
qv_gtest(data_flush_test quiet
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/flush_stores_test.cpp
  LIBS qv_data qv_fixtures PkgConfig::LIBZIP)
