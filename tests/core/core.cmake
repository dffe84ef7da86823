# The window-free core: folders, classic INI files and the XML settings
# store. Runs in the sanitizer build too.
qv_gtest(core_test shell
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/shell_folders_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/shell_inifile_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/groupcommit_test.cpp
  LIBS qv_core)
# Flushing ahead and one listing in place of a question per file (speed).
qv_gtest(core_flush_test speed
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/flushahead_test.cpp
  LIBS qv_core)
qv_gtest(shell_settings_test shell
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/settings_store_test.cpp
  LIBS qv_core)

# The HTTP(S) client against the loopback server of tests/peers.
if(NOT QV_DATA_ONLY)
  qv_gtest(net_client_test "vaz3;claim"
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/net_client_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/../peers/cloudlog_peer.cpp
    LIBS qv_core_net)
  target_compile_definitions(net_client_test PRIVATE
    QV_CLOUDLOG_SERVER="${CMAKE_CURRENT_LIST_DIR}/../peers/cloudlog_server.py")
endif()
