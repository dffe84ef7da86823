# UDDF, text and CSV export: window-free, also in the sanitizer build.
qv_gtest(exports_data_test exports
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/exports_uddf_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/exports_text_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/exports_uddf_file_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/exports_loadeddive_test.cpp
  LIBS qv_fixtures qv_data)
if(TARGET exports_data_test)
  target_compile_definitions(exports_data_test PRIVATE
    QV_EXPORT_FIXTURES="${CMAKE_SOURCE_DIR}/tests/fixtures/exports")
endif()
# The documents read back with Qt's XML reader.
if(NOT QV_DATA_ONLY)
  qv_gtest(exports_xml_test exports
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/exports_xml_test.cpp
    LIBS qv_fixtures qv_data Qt6::Core)
endif()
# "divetool export" writes the program's documents for an X1 and a VAZ-3 dive.
add_test(NAME exports_divetool
         COMMAND ${CMAKE_COMMAND} -DDIVETOOL=$<TARGET_FILE:divetool> -DOUT=${CMAKE_CURRENT_BINARY_DIR}/exports_divetool
                 "-DDIVES=${CMAKE_SOURCE_DIR}/tests/fixtures/loader/00012345_005_01-Jan-2000.qxdive;${CMAKE_SOURCE_DIR}/tests/fixtures/loader/18052345_007_13-Sep-2020.qxdive"
                 -P ${CMAKE_SOURCE_DIR}/tests/fixtures/exports/divetool_export_check.cmake)
set_tests_properties(exports_divetool PROPERTIES LABELS exports)
# Exports written for speed: the whole table against its lines, and a kill
# part-way through an export of many dives (a child process killed at
# random moments). The leftovers of a kill and the generator date: stored.
qv_test_executable(exports_speed_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/exports_speed_test.cpp
  LIBS qv_fixtures qv_data GTest::gtest GTest::gtest_main Threads::Threads)
# Registered case by case: the kill test carries both labels, which the
# discovered form cannot give.
foreach(_case TheWholeTableEqualsItsLines AKillLeavesEveryFileAsItWasOrWhole
              FilesThereKeepTheirModeNewOnesTakeTheUmask)
  add_test(NAME TextExportSpeed.${_case} COMMAND exports_speed_test --gtest_filter=TextExportSpeed.${_case})
endforeach()
set_tests_properties(TextExportSpeed.TheWholeTableEqualsItsLines
                     TextExportSpeed.FilesThereKeepTheirModeNewOnesTakeTheUmask PROPERTIES LABELS speed)
set_tests_properties(TextExportSpeed.AKillLeavesEveryFileAsItWasOrWhole PROPERTIES LABELS "speed;stored")
qv_gtest(exports_stored_test stored
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/exports_stored_test.cpp
  LIBS qv_fixtures qv_data)
