# INI files at the sizes of a large log: the section index (label bench).
qv_gtest(inifile_sections_test bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/inifile_sections_test.cpp
  LIBS qv_core)
