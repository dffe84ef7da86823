# Requests bounded as a whole, against a loopback server that trickles.
if(NOT QV_DATA_ONLY)
  qv_gtest(whole_limit_test guarded
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/whole_limit_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/../peers/minihttp.cpp
    LIBS qv_core_net)
endif()
