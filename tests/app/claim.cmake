# One program per data root whatever the state of the folder: the claim on
# the data root folder itself, a data root behind the diver's own link, a
# later start without a display (label claim).
if(NOT QV_DATA_ONLY)
  qv_qtest(app_claim claim
           SOURCES ${CMAKE_CURRENT_LIST_DIR}/claim_test.cpp
           LIBS qv_ui)
  if(TARGET app_claim AND TARGET quorvanta)
    target_compile_definitions(app_claim PRIVATE QV_PROGRAM="$<TARGET_FILE:quorvanta>")
    add_dependencies(app_claim quorvanta)
  endif()
endif()
