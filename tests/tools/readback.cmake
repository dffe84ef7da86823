# "divetool settings" stores only what reads back as set and lists values of
# the wrong kind as such (label guarded).
if(NOT QV_DATA_ONLY)
  qv_gtest(divetool_settings_readback_test "guarded;claim"
           SOURCES ${CMAKE_CURRENT_LIST_DIR}/divetool_settings_readback_test.cpp
           LIBS qv_devices Qt6::Core)
  if(TARGET divetool_settings_readback_test)
    target_compile_definitions(divetool_settings_readback_test PRIVATE DIVETOOL_PATH="$<TARGET_FILE:divetool>")
    add_dependencies(divetool_settings_readback_test divetool)
  endif()
endif()
