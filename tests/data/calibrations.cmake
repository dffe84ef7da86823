# The PO2 calibration store (window-free: runs in the sanitizer build too).
qv_gtest(calibrations_test po2-checklist
         SOURCES ${CMAKE_CURRENT_LIST_DIR}/calibrations_test.cpp
         LIBS qv_data)
