# Dive data formats: record model, device layouts, dive file forms, divetool.
qv_gtest(formats_test formats
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/formats_divedata_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/formats_devicelayouts_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/formats_divefile_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/formats_divetool_test.cpp
  LIBS qv_data ZLIB::ZLIB)
target_compile_definitions(formats_test PRIVATE DIVETOOL_PATH="$<TARGET_FILE:divetool>")
add_dependencies(formats_test divetool)

# The gas names must keep "." under a comma-decimal locale. Systems often
# have none installed, so one is compiled into the build folder when the C
# library's locale compiler is there; the test uses it through LOCPATH.
find_program(QV_LOCALEDEF localedef)
set(_formats_locales ${CMAKE_BINARY_DIR}/test-locales)
if(QV_LOCALEDEF AND NOT EXISTS ${_formats_locales}/de_DE.UTF-8)
  file(MAKE_DIRECTORY ${_formats_locales})
  execute_process(COMMAND ${QV_LOCALEDEF} -i de_DE -f UTF-8 ${_formats_locales}/de_DE.UTF-8
                  RESULT_VARIABLE _rc OUTPUT_QUIET ERROR_QUIET)
endif()
target_compile_definitions(formats_test PRIVATE FORMATS_LOCALE_DIR="${_formats_locales}")
