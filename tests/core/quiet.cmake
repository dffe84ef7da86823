# Locks no other process can turn into a wait without end: lock files of the
# diver's alone, one left open to others replaced, a bounded wait (label
# quiet). Runs in the sanitizer build too.
qv_gtest(core_quiet_lock_test quiet
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/quiet_lock_test.cpp
  LIBS qv_core)
