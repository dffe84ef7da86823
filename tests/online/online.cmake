# Online services: the database record, scrambler and state file; the upload
# thread against the loopback database stand-in; the progress window, the
# main window's upload and update check handlers offscreen.
if(NOT QV_DATA_ONLY)
  set(_online_servers
    QV_CLOUDLOG_SERVER="${CMAKE_CURRENT_LIST_DIR}/../peers/cloudlog_server.py"
    QV_ONLINE_SERVER="${CMAKE_CURRENT_LIST_DIR}/../peers/online_server.py")
  set(_online_peer ${CMAKE_CURRENT_LIST_DIR}/../peers/cloudlog_peer.cpp
                   ${CMAKE_CURRENT_LIST_DIR}/../peers/online_peer.cpp)

  qv_gtest(wdb_record_test online
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/wdb_record_test.cpp
    LIBS qv_online)

  qv_gtest(wdb_upload_test "online;claim"
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/wdb_upload_test.cpp ${_online_peer}
    LIBS qv_online qv_fixtures)
  target_compile_definitions(wdb_upload_test PRIVATE ${_online_servers})

  qv_qtest(online_window_test "online;claim"
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/online_window_test.cpp ${_online_peer}
    LIBS qv_ui qv_fixtures)
  target_compile_definitions(online_window_test PRIVATE ${_online_servers})
endif()
