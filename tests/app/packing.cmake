# The packing pass over a real data folder against a loopback https server,
# and the packing thread.
if(NOT QV_DATA_ONLY)
  find_package(OpenSSL REQUIRED)
  qv_gtest(packing_test packing
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/packing_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/../peers/minihttp.cpp
            ${CMAKE_CURRENT_LIST_DIR}/../peers/minihttps.cpp
            ${CMAKE_CURRENT_LIST_DIR}/../peers/cloudlog_peer.cpp
    LIBS qv_ui qv_fixtures OpenSSL::SSL)
  if(TARGET packing_test)
    target_compile_definitions(packing_test PRIVATE
      QV_CLOUDLOG_SERVER="${CMAKE_CURRENT_LIST_DIR}/../peers/cloudlog_server.py")
  endif()
endif()
