# The VAZ-3 retrieval on a slow line: a steady slow reply is stored, a
# trickle ends after the pace window (label reach).
if(NOT QV_DATA_ONLY)
  qv_gtest(vaz3_pace_test reach
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/vaz3_pace_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/../peers/cloudlog_peer.cpp
    LIBS qv_devices qv_fixtures)
  target_compile_definitions(vaz3_pace_test PRIVATE
    QV_CLOUDLOG_SERVER="${CMAKE_CURRENT_LIST_DIR}/../peers/cloudlog_server.py")
endif()
