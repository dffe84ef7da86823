# What keeps a dive's tank choices from being saved, in the diver's words
# (window-free).
qv_gtest(test_gas_choices meets
         SOURCES ${CMAKE_CURRENT_LIST_DIR}/gaschoices_test.cpp
         LIBS qv_data)
