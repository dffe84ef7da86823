# Requests that move data end when they fall below a least pace, not after a
# fixed time: steady slow replies, trickles, slow uploads and the server at
# work, against a loopback server (label reach).
if(NOT QV_DATA_ONLY)
  qv_gtest(least_pace_test reach
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/least_pace_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/../peers/minihttp.cpp
    LIBS qv_core_net)
endif()
