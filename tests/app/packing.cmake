# The packing pass over a real data folder against a loopback HTTP server,
# and the packing thread.
if(NOT QV_DATA_ONLY)
  qv_gtest(packing_test packing
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/packing_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/../peers/minihttp.cpp
    LIBS qv_ui qv_fixtures)
endif()
