# The uploads end below a least pace with a clear text, and the update check
# keeps its whole limit, against loopback https servers (label reach).
if(NOT QV_DATA_ONLY)
  find_package(OpenSSL REQUIRED)
  qv_gtest(paced_uploads_test "reach;claim"
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/paced_uploads_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/../peers/minihttp.cpp
            ${CMAKE_CURRENT_LIST_DIR}/../peers/minihttps.cpp
            ${CMAKE_CURRENT_LIST_DIR}/../peers/cloudlog_peer.cpp
            ${CMAKE_CURRENT_LIST_DIR}/../peers/online_peer.cpp
    LIBS qv_online qv_fixtures Qt6::Core OpenSSL::SSL)
  target_include_directories(paced_uploads_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/core)
  target_compile_definitions(paced_uploads_test PRIVATE
    QV_CLOUDLOG_SERVER="${CMAKE_CURRENT_LIST_DIR}/../peers/cloudlog_server.py"
    QV_ONLINE_SERVER="${CMAKE_CURRENT_LIST_DIR}/../peers/online_server.py")
endif()
