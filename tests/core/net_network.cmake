# Header names in any letter case and redirections between http and https,
# over HTTP/1.1 and HTTP/2, against the loopback peers of tests/peers.
if(NOT QV_DATA_ONLY)
  qv_gtest(net_headers_test "network;claim"
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/net_headers_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/../peers/cloudlog_peer.cpp
            ${CMAKE_CURRENT_LIST_DIR}/../peers/online_peer.cpp
    LIBS qv_core_net Qt6::Core)
  target_compile_definitions(net_headers_test PRIVATE
    QV_CLOUDLOG_SERVER="${CMAKE_CURRENT_LIST_DIR}/../peers/cloudlog_server.py"
    QV_ONLINE_SERVER="${CMAKE_CURRENT_LIST_DIR}/../peers/online_server.py"
    QV_H2_SERVER="${CMAKE_CURRENT_LIST_DIR}/../peers/h2_server.py")
  target_link_libraries(net_headers_test PRIVATE CURL::libcurl)
endif()
