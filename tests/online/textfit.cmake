# Texts that fit in the online windows: the submission history and the
# upload progress window read whole with the font in use and a wider one,
# their fixed widths kept.
if(NOT QV_DATA_ONLY)
  qv_qtest(test_online_textfit fresh
           SOURCES ${CMAKE_CURRENT_LIST_DIR}/textfit_window_test.cpp
           LIBS qv_ui qv_fixtures)
  set_tests_properties(test_online_textfit PROPERTIES LABELS "fresh;newuser")
endif()
