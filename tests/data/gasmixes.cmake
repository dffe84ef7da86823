# Gas consumption figures and the tank files (window-free).
qv_gtest(test_gasmixes dive-tools
         SOURCES ${CMAKE_CURRENT_LIST_DIR}/gasmixes_test.cpp
         LIBS qv_data)
