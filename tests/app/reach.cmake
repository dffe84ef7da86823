# A later start reaches the running program whatever its environment: the
# claim and the record of where it listens in the data root, tried against
# a running program in another process and against the built program
# (label reach).
if(NOT QV_DATA_ONLY)
  qv_qtest(app_reach_handover reach
           SOURCES ${CMAKE_CURRENT_LIST_DIR}/reach_handover_test.cpp
           LIBS qv_ui)
  if(TARGET app_reach_handover AND TARGET quorvanta)
    target_compile_definitions(app_reach_handover PRIVATE QV_PROGRAM="$<TARGET_FILE:quorvanta>")
    add_dependencies(app_reach_handover quorvanta)
  endif()
endif()
