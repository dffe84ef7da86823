# The online dive database's replies: which dives a reply accepts, and the
# upload thread's state file after such replies (loopback database stand-in).
if(NOT QV_DATA_ONLY)
  qv_gtest(wdb_reply_test "network;claim"
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/wdb_reply_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/../peers/cloudlog_peer.cpp
            ${CMAKE_CURRENT_LIST_DIR}/../peers/online_peer.cpp
    LIBS qv_online qv_fixtures)
  target_compile_definitions(wdb_reply_test PRIVATE
    QV_CLOUDLOG_SERVER="${CMAKE_CURRENT_LIST_DIR}/../peers/cloudlog_server.py"
    QV_ONLINE_SERVER="${CMAKE_CURRENT_LIST_DIR}/../peers/online_server.py")

  # Modes of the files and folders that hold personal details.
  qv_gtest(private_files_test network
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/private_files_test.cpp
    LIBS qv_online)

  # Built-in addresses on reserved names; features whose server nobody named.
  qv_gtest(unnamed_servers_test network
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/unnamed_servers_test.cpp
    LIBS qv_online qv_devices)
  target_compile_definitions(unnamed_servers_test PRIVATE
    QV_PROGRAM_SOURCES="${CMAKE_SOURCE_DIR}/src")

  # The same, as the main window shows it.
  qv_qtest(unnamed_servers_window_test network
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/unnamed_servers_window_test.cpp
    LIBS qv_ui)
endif()
