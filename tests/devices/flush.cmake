# Downloads whose data folder cannot be flushed after their files took their
# names: the X1 over a pseudo-terminal, the DR5 volume and the VAZ-3 cloud
# service on loopback, each saying which files may not survive a power cut
# (label quiet).
if(NOT QV_DATA_ONLY)
  qv_gtest(download_flush_test quiet
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/flush_failures_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/../peers/cloudlog_peer.cpp
    LIBS qv_devices qv_dr5vol qv_fixtures)
  target_compile_definitions(download_flush_test PRIVATE
    QV_CLOUDLOG_SERVER="${CMAKE_CURRENT_LIST_DIR}/../peers/cloudlog_server.py")
endif()
# The same through the "Retrieve dives" tab and the check-list window,
# offscreen: the transfer log and the boxes after it (label quiet).
if(NOT QV_DATA_ONLY)
  qv_qtest(download_flush_window_test quiet
           SOURCES ${CMAKE_CURRENT_LIST_DIR}/flush_window_test.cpp
           LIBS qv_ui qv_x1sim)
endif()
