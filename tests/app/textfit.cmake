# Texts that fit: every caption and label of the main window reads whole at
# the window's fixed size, with the default font and with the tab font fitted
# to the bar.
if(NOT QV_DATA_ONLY)
  qv_qtest(test_app_textfit newuser
           SOURCES ${CMAKE_CURRENT_LIST_DIR}/textfit_window_test.cpp
           LIBS qv_ui)
  set_tests_properties(test_app_textfit PROPERTIES LABELS "newuser;fresh")
endif()
