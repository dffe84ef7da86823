# "divetool export" removes what killed exports left in the chosen folder,
# as the program's own export does, and nothing else (label durable).
qv_gtest(divetool_export_test durable
         SOURCES ${CMAKE_CURRENT_LIST_DIR}/divetool_export_test.cpp
         LIBS Threads::Threads)
if(TARGET divetool_export_test)
  target_compile_definitions(divetool_export_test PRIVATE DIVETOOL_PATH="$<TARGET_FILE:divetool>"
                             QV_LOADER_FIXTURES="${CMAKE_SOURCE_DIR}/tests/fixtures/loader")
  add_dependencies(divetool_export_test divetool)
endif()
