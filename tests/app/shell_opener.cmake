if(NOT QV_DATA_ONLY)
  qv_qtest(test_shell_opener mended
           SOURCES ${CMAKE_CURRENT_LIST_DIR}/shell_opener_test.cpp
           LIBS qv_ui qv_fixtures)
endif()
