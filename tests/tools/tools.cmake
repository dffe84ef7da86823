# divetool: command-line helper for tests and fixtures (not installed).
#   divetool unpack IN OUT   stored small form -> large form
#   divetool pack IN OUT     large form -> small form
#   divetool load FILE       what the loader makes of a dive file
#   divetool image FILE OUTDIR  a log image to dive files of the internal form
#   divetool settings ...    the settings values this build adds for Linux
add_executable(divetool
  ${CMAKE_CURRENT_LIST_DIR}/divetool.cpp
  ${CMAKE_CURRENT_LIST_DIR}/divetool_load.cpp
  ${CMAKE_CURRENT_LIST_DIR}/divetool_image.cpp
  ${CMAKE_CURRENT_LIST_DIR}/divetool_settings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/divetool_export.cpp)
target_compile_options(divetool PRIVATE ${QV_WARNINGS})
target_include_directories(divetool PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(divetool PRIVATE qv_data)
# The online dive database's tables are checked by the program's own parser.
if(TARGET qv_online)
  target_link_libraries(divetool PRIVATE qv_online)
  target_compile_definitions(divetool PRIVATE QV_DIVETOOL_ONLINE)
endif()
# A DR5 scheme is checked against the schemes compiled into the program.
if(TARGET qv_devices)
  target_link_libraries(divetool PRIVATE qv_devices)
  target_compile_definitions(divetool PRIVATE QV_DIVETOOL_DEVICES)
endif()

# "divetool settings" and the usage text (label mended).
if(NOT QV_DATA_ONLY)
  qv_gtest(divetool_settings_test mended
           SOURCES ${CMAKE_CURRENT_LIST_DIR}/divetool_settings_test.cpp
           LIBS qv_core Qt6::Core)
  if(TARGET divetool_settings_test)
    target_compile_definitions(divetool_settings_test PRIVATE DIVETOOL_PATH="$<TARGET_FILE:divetool>")
    add_dependencies(divetool_settings_test divetool)
  endif()
endif()

# Every settings value the README names, good and bad.
if(NOT QV_DATA_ONLY)
  qv_gtest(divetool_settings_values_test "network;claim"
           SOURCES ${CMAKE_CURRENT_LIST_DIR}/divetool_settings_values_test.cpp
           LIBS qv_online qv_devices Qt6::Core)
  if(TARGET divetool_settings_values_test)
    target_compile_definitions(divetool_settings_values_test PRIVATE DIVETOOL_PATH="$<TARGET_FILE:divetool>")
    add_dependencies(divetool_settings_values_test divetool)
  endif()
endif()
