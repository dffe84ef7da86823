# The online database upload whose record of accepted dives cannot be
# flushed after it took its place (label quiet).
if(NOT QV_DATA_ONLY)
  qv_gtest(online_flush_test quiet
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/flush_wdb_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/../peers/cloudlog_peer.cpp
            ${CMAKE_CURRENT_LIST_DIR}/../peers/online_peer.cpp
    LIBS qv_online qv_fixtures)
  target_compile_definitions(online_flush_test PRIVATE
    QV_CLOUDLOG_SERVER="${CMAKE_CURRENT_LIST_DIR}/../peers/cloudlog_server.py"
    QV_ONLINE_SERVER="${CMAKE_CURRENT_LIST_DIR}/../peers/online_server.py")
endif()
