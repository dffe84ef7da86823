# Dive loader and VAZ-3 log decoding. No Qt: also built by the sanitizer build.
qv_gtest(loader_tests loader
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/loader_builder_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/loader_vaz3_decode_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/loader_x1_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/loader_vaz3_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/loader_file_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/loader_hostile_test.cpp
  LIBS qv_fixtures qv_data)
target_compile_definitions(loader_tests PRIVATE
  QV_LOADER_FIXTURES="${CMAKE_SOURCE_DIR}/tests/fixtures/loader")
