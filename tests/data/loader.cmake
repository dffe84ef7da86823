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

# "divetool load" prints every dive-file fixture as the expected JSON lines.
file(GLOB _loader_dives ${CMAKE_SOURCE_DIR}/tests/fixtures/loader/*.qxdive)
foreach(_dive IN LISTS _loader_dives)
  get_filename_component(_name ${_dive} NAME_WE)
  string(REGEX REPLACE "\\.qxdive$" ".jsonl" _expected ${_dive})
  add_test(NAME loader_divetool_${_name}
           COMMAND ${CMAKE_COMMAND} -DDIVETOOL=$<TARGET_FILE:divetool> -DDIVE=${_dive}
                   -DEXPECTED=${_expected}
                   -P ${CMAKE_SOURCE_DIR}/tests/fixtures/loader/divetool_load_check.cmake)
  set_tests_properties(loader_divetool_${_name} PROPERTIES LABELS loader)
endforeach()
