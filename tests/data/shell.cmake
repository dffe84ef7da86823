# Folder module, shared utilities, classic INI files and the serial map.
# Window-free: runs in the sanitizer build too.
qv_gtest(shell_data_test shell
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/shell_utils_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/shell_serialmap_test.cpp
  LIBS qv_data)
