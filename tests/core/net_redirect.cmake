# The request object and its redirect-following request against the scripted
# loopback server (tests/peers/online_server.py).
if(NOT QV_DATA_ONLY)
  qv_gtest(net_redirect_test "online;claim"
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/net_redirect_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/../peers/cloudlog_peer.cpp
            ${CMAKE_CURRENT_LIST_DIR}/../peers/online_peer.cpp
    LIBS qv_core_net Qt6::Core)
  target_compile_definitions(net_redirect_test PRIVATE
    QV_CLOUDLOG_SERVER="${CMAKE_CURRENT_LIST_DIR}/../peers/cloudlog_server.py"
    QV_ONLINE_SERVER="${CMAKE_CURRENT_LIST_DIR}/../peers/online_server.py")
endif()
