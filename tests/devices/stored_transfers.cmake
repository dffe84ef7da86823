# Stored dives change only when the diver changes them: a refused DR5 source
# keeps the earlier flash copy, an aborted transfer files its pages under its
# own serial, and a VAZ-3 serial the dialog accepts imports (label stored).
if(NOT QV_DATA_ONLY)
  qv_gtest(stored_dr5_test stored
           SOURCES ${CMAKE_CURRENT_LIST_DIR}/stored_dr5_test.cpp
           LIBS qv_devices qv_dr5vol)
endif()
if(NOT QV_DATA_ONLY)
  qv_qtest(stored_abort_test stored
           SOURCES ${CMAKE_CURRENT_LIST_DIR}/stored_abort_test.cpp
           LIBS qv_ui qv_x1sim)
endif()
if(NOT QV_DATA_ONLY)
  qv_gtest(stored_vaz3_test stored
           SOURCES ${CMAKE_CURRENT_LIST_DIR}/stored_vaz3_test.cpp
                   ${CMAKE_CURRENT_LIST_DIR}/../peers/cloudlog_peer.cpp
           LIBS qv_devices qv_fixtures)
  target_compile_definitions(stored_vaz3_test PRIVATE
                             QV_CLOUDLOG_SERVER="${CMAKE_CURRENT_LIST_DIR}/../peers/cloudlog_server.py")
endif()
