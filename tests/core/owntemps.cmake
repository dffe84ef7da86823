# The start-up clean-up of temporary files: the program's own names of
# writers that have ended, never a diver's file (label durable).
# Window-free: runs in the sanitizer build too.
qv_gtest(core_owntemps_test durable
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/owntemps_test.cpp
  LIBS qv_core)
