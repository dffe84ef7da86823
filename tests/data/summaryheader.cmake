# The summary export's header-only load against the full load (speed work:
# it must not change a byte of the summaries).
qv_gtest(exports_summary_header_test speed
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/exports_summary_header_test.cpp
  LIBS qv_fixtures qv_data)
if(TARGET exports_summary_header_test)
  target_compile_definitions(exports_summary_header_test PRIVATE
    QV_LOADER_FIXTURES="${CMAKE_SOURCE_DIR}/tests/fixtures/loader")
endif()
