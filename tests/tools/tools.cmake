# divetool: command-line helper for tests and fixtures (not installed).
#   divetool unpack IN OUT   stored small form -> large form
#   divetool pack IN OUT     large form -> small form
#   divetool load FILE       what the loader makes of a dive file
#   divetool image FILE OUTDIR  a log image to dive files of the internal form
add_executable(divetool
  ${CMAKE_CURRENT_LIST_DIR}/divetool.cpp
  ${CMAKE_CURRENT_LIST_DIR}/divetool_load.cpp
  ${CMAKE_CURRENT_LIST_DIR}/divetool_image.cpp)
target_compile_options(divetool PRIVATE ${QV_WARNINGS})
target_include_directories(divetool PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(divetool PRIVATE qv_data)
