# The HTTP(S) client against the loopback server of tests/peers.
if(NOT QV_DATA_ONLY)
  qv_gtest(net_client_test vaz3
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/net_client_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/../peers/cloudlog_peer.cpp
    LIBS qv_online_net)
  target_compile_definitions(net_client_test PRIVATE
    QV_CLOUDLOG_SERVER="${CMAKE_CURRENT_LIST_DIR}/../peers/cloudlog_server.py")
endif()
