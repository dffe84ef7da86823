# No address nobody named: the database upload without an upload address,
# the conversion probe without a probe address (loopback peers, the
# conversion's over https; label guarded), and the main window's upload
# button without an address.
if(NOT QV_DATA_ONLY)
  find_package(OpenSSL REQUIRED)
  qv_gtest(unnamed_addresses_test "guarded;claim"
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/unnamed_addresses_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/../peers/cloudlog_peer.cpp
            ${CMAKE_CURRENT_LIST_DIR}/../peers/online_peer.cpp
            ${CMAKE_CURRENT_LIST_DIR}/../peers/minihttp.cpp
            ${CMAKE_CURRENT_LIST_DIR}/../peers/minihttps.cpp
    LIBS qv_ui qv_fixtures OpenSSL::SSL)
  target_compile_definitions(unnamed_addresses_test PRIVATE
    QV_CLOUDLOG_SERVER="${CMAKE_CURRENT_LIST_DIR}/../peers/cloudlog_server.py"
    QV_ONLINE_SERVER="${CMAKE_CURRENT_LIST_DIR}/../peers/online_server.py")

  qv_qtest(unnamed_upload_window_test guarded
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/unnamed_upload_window_test.cpp
    LIBS qv_ui)
endif()
