# The import conversion asks its service only over https (an http address is
# refused and nothing is sent) and probes over http or https (loopback http
# and https servers; label meets).
if(NOT QV_DATA_ONLY)
  find_package(OpenSSL REQUIRED)
  qv_gtest(conversion_https_test "meets;claim"
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/conversion_https_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/../peers/minihttp.cpp
            ${CMAKE_CURRENT_LIST_DIR}/../peers/minihttps.cpp
            ${CMAKE_CURRENT_LIST_DIR}/../peers/cloudlog_peer.cpp
    LIBS qv_ui qv_fixtures OpenSSL::SSL)
  if(TARGET conversion_https_test)
    target_compile_definitions(conversion_https_test PRIVATE
      QV_CLOUDLOG_SERVER="${CMAKE_CURRENT_LIST_DIR}/../peers/cloudlog_server.py")
  endif()
endif()
