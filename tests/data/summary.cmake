# Dive summary index: record bytes, fill rules, the index file and the
# rebuild over real dive files. No Qt: also built by the sanitizer build.
qv_gtest(summary_index_test summary
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/summary_index_test.cpp
  LIBS qv_fixtures qv_data)
