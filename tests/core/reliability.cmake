# Nothing lost between processes, after a crash or a failed write: settings
# and INI files written by two processes, the lock between them, set-aside
# and unreadable settings files, leftover temporaries (label reliability).
# Window-free: runs in the sanitizer build too.
qv_gtest(core_reliability_test reliability
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/reliability_test.cpp
  LIBS qv_core)
