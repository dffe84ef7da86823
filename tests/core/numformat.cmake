# The number and date formatter's golden tables. No Qt.
qv_gtest(numformat_test summary
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/numformat_test.cpp
  LIBS qv_core)
