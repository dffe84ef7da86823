if(NOT QV_DATA_ONLY)
  qv_qtest(test_shell_window shell
           SOURCES ${CMAKE_CURRENT_LIST_DIR}/shell_window_test.cpp
           LIBS qv_ui)
endif()
