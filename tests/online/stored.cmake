# Online database uploads mark as accepted only the dives of the archives the
# database took (label stored).
if(NOT QV_DATA_ONLY)
  qv_gtest(wdb_marks_test "stored;claim"
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/wdb_marks_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/../peers/cloudlog_peer.cpp
            ${CMAKE_CURRENT_LIST_DIR}/../peers/online_peer.cpp
    LIBS qv_online qv_fixtures)
  target_compile_definitions(wdb_marks_test PRIVATE
    QV_CLOUDLOG_SERVER="${CMAKE_CURRENT_LIST_DIR}/../peers/cloudlog_server.py"
    QV_ONLINE_SERVER="${CMAKE_CURRENT_LIST_DIR}/../peers/online_server.py")
endif()
