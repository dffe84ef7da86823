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
