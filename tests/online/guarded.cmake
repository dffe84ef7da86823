# The update check against an update page that trickles its reply: the
# window keeps answering and the check ends within its whole limit.
if(NOT QV_DATA_ONLY)
  find_package(OpenSSL REQUIRED)
  qv_qtest(guarded_update_window_test "guarded;claim"
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/guarded_update_window_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/../peers/minihttp.cpp
            ${CMAKE_CURRENT_LIST_DIR}/../peers/minihttps.cpp
            ${CMAKE_CURRENT_LIST_DIR}/../peers/cloudlog_peer.cpp
    LIBS qv_ui qv_fixtures OpenSSL::SSL)
  target_compile_definitions(guarded_update_window_test PRIVATE
    QV_CLOUDLOG_SERVER="${CMAKE_CURRENT_LIST_DIR}/../peers/cloudlog_server.py")
endif()
