# VAZ-3 log-on and cloud retrieval: the checks and stores without windows,
# the import of replies, the retrieval thread against the loopback cloud log
# service (tests/peers/cloudlog_server.py), and the dialog and start button
# offscreen.
if(NOT QV_DATA_ONLY)
  set(_vaz3_server QV_CLOUDLOG_SERVER="${CMAKE_CURRENT_LIST_DIR}/../peers/cloudlog_server.py")

  qv_gtest(vaz3_logon_test vaz3
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/vaz3_logon_test.cpp
    LIBS qv_devices qv_fixtures)

  qv_gtest(vaz3_import_test vaz3
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/vaz3_import_test.cpp
    LIBS qv_devices qv_fixtures)

  qv_gtest(vaz3_retrieval_test vaz3
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/vaz3_retrieval_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/../peers/cloudlog_peer.cpp
    LIBS qv_devices qv_fixtures)
  target_compile_definitions(vaz3_retrieval_test PRIVATE ${_vaz3_server})

  qv_qtest(vaz3_dialog_test vaz3
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/vaz3_dialog_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/../peers/cloudlog_peer.cpp
    LIBS qv_ui qv_fixtures)
  target_compile_definitions(vaz3_dialog_test PRIVATE ${_vaz3_server})
endif()
