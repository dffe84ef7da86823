# What the start promises around its claim on the data root, on the built
# program (label quiet): the toolkit's options, the wait for a first start,
# a later start that changes nothing, closing with a lock held elsewhere
# (start); a start on another account's home (home: root or a user
# namespace; homedata: root); another account's locks (stall: root). A
# part that cannot play the other account exits with 77, which CTest
# reports as skipped.
if(NOT QV_DATA_ONLY)
  qv_test_executable(app_quiet_start SOURCES ${CMAKE_CURRENT_LIST_DIR}/quiet_start_test.cpp LIBS qv_ui Qt6::Test)
  if(TARGET quorvanta)
    target_compile_definitions(app_quiet_start PRIVATE QV_PROGRAM="$<TARGET_FILE:quorvanta>")
    add_dependencies(app_quiet_start quorvanta)
  endif()
  foreach(_part start home homedata stall)
    add_test(NAME app_quiet_start.${_part} COMMAND app_quiet_start ${_part})
    set_tests_properties(app_quiet_start.${_part} PROPERTIES LABELS "quiet;claim"
                         ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300 SKIP_RETURN_CODE 77)
  endforeach()
endif()
