# A later start of the program hands its dive file to the running one: the
# request between the two, and the built program started twice (label
# stored).
if(NOT QV_DATA_ONLY)
  qv_qtest(app_stored_second_start stored
           SOURCES ${CMAKE_CURRENT_LIST_DIR}/stored_second_start_test.cpp
           LIBS qv_ui qv_fixtures)
  if(TARGET app_stored_second_start AND TARGET quorvanta)
    target_compile_definitions(app_stored_second_start PRIVATE QV_PROGRAM="$<TARGET_FILE:quorvanta>")
    add_dependencies(app_stored_second_start quorvanta)
  endif()
endif()
