# The dive list's commands follow the selection, and each one that is enabled
# has its handler behind it (label layers).
if(NOT QV_DATA_ONLY)
  qv_qtest(test_list_commands layers
           SOURCES ${CMAKE_CURRENT_LIST_DIR}/list_commands_test.cpp
           LIBS qv_ui qv_fixtures)
endif()
