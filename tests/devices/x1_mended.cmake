# The X1 on Linux as a diver meets it (label mended): the driver check and
# the attachment lookup over fake /sys and /dev trees, the line settings,
# pauses and status lines seen from the simulator, and the download control
# (whose window test also carries the label).
if(NOT QV_DATA_ONLY)
  qv_gtest(x1_driver_test mended
           SOURCES ${CMAKE_CURRENT_LIST_DIR}/x1_driver_test.cpp
           LIBS qv_devices)
  qv_gtest(x1_line_test mended
           SOURCES ${CMAKE_CURRENT_LIST_DIR}/x1_line_test.cpp
           LIBS qv_devices qv_x1sim)
  if(TEST x1_downloadcontrol_test)
    set_tests_properties(x1_downloadcontrol_test PROPERTIES LABELS "x1;mended")
  endif()
endif()
