# The XML settings store (needs qv_app, so not in the window-free build).
if(NOT QV_DATA_ONLY)
  qv_gtest(shell_settings_test shell
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/settings_store_test.cpp
    LIBS qv_app)
endif()
