# A second start of the program on the same settings folder, tried against a
# first program in another process, and the notices about a settings file
# that cannot be used (label reliability).
if(NOT QV_DATA_ONLY)
  qv_qtest(app_reliability_test reliability
           SOURCES ${CMAKE_CURRENT_LIST_DIR}/reliability_instance_test.cpp
           LIBS qv_ui)
endif()
