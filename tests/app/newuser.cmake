# What a new user meets first: every menu opens, no control answers a click
# with nothing.
if(NOT QV_DATA_ONLY)
  qv_qtest(test_newuser_menus newuser
           SOURCES ${CMAKE_CURRENT_LIST_DIR}/newuser_menus_test.cpp
           LIBS qv_ui qv_fixtures)
endif()
if(NOT QV_DATA_ONLY)
  qv_qtest(test_newuser_silent newuser
           SOURCES ${CMAKE_CURRENT_LIST_DIR}/newuser_silent_test.cpp
           LIBS qv_ui)
endif()
if(NOT QV_DATA_ONLY)
  qv_qtest(test_newuser_windows newuser
           SOURCES ${CMAKE_CURRENT_LIST_DIR}/newuser_windows_test.cpp
           LIBS qv_ui qv_fixtures)
endif()
# What a new user meets, a third pass: the export dialog over its dive
# window, the tank list's buttons, tank choices named before they are lost,
# message boxes on the screen's work area and the gas figures read whole.
if(NOT QV_DATA_ONLY)
  qv_qtest(test_newuser_answers meets
           SOURCES ${CMAKE_CURRENT_LIST_DIR}/newuser_answers_test.cpp
           LIBS qv_ui qv_fixtures)
  set_tests_properties(test_newuser_answers PROPERTIES LABELS "meets;newuser;claim")
  if(TEST test_newuser_answers.otherfonts)
    set_tests_properties(test_newuser_answers.otherfonts PROPERTIES LABELS "meets;fresh;claim")
  endif()
endif()
