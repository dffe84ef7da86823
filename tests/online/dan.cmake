# DAN PDE participation: the participation file (window-free, also in the
# sanitizer build), the DAN tab and the history window offscreen, and the
# bookkeeping after a real X1 download (label dan).
#
# The window-free part of the DAN road (store, DL7 text, survey fields) needs
# only core and data, so its tests build it on its own: also in the sanitizer
# build, which has no Qt and so no qv_online.
set(_dan_inc ${CMAKE_CURRENT_BINARY_DIR}/dan_windowfree_include)
set(_dan_srcs)
foreach(_n pdedata dl7 surveyfields)
  list(APPEND _dan_srcs ${CMAKE_SOURCE_DIR}/src/online/dan/${_n}.cpp)
  file(MAKE_DIRECTORY ${_dan_inc}/online/dan)
  if(NOT EXISTS ${_dan_inc}/online/dan/${_n}.h)
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/src/online/dan/${_n}.h ${_dan_inc}/online/dan/${_n}.h SYMBOLIC)
  endif()
endforeach()
add_library(qv_dan_windowfree STATIC ${_dan_srcs})
target_include_directories(qv_dan_windowfree PUBLIC ${_dan_inc})
target_compile_options(qv_dan_windowfree PRIVATE ${QV_WARNINGS})
target_link_libraries(qv_dan_windowfree PUBLIC qv_data)

qv_gtest(dan_store_test dan
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/dan_store_test.cpp
  LIBS qv_dan_windowfree)
target_include_directories(dan_store_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/core)

if(NOT QV_DATA_ONLY)
  qv_qtest(dan_window_test dan
           SOURCES ${CMAKE_CURRENT_LIST_DIR}/dan_window_test.cpp
           LIBS qv_ui qv_fixtures)
  qv_qtest(dan_x1_bookkeeping_test dan
           SOURCES ${CMAKE_CURRENT_LIST_DIR}/dan_x1_bookkeeping_test.cpp
           LIBS qv_ui qv_x1sim)
endif()

# DAN submission road: DL7 text (window-free), survey fields, PDE upload
# against a loopback server (label dan-submission).
qv_gtest(dan_dl7_test dan-submission
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/dan_dl7_test.cpp
  LIBS qv_dan_windowfree qv_fixtures)
target_include_directories(dan_dl7_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/core)
# The recording server speaks https with the test CA's certificate: the
# upload sends nothing else.
if(NOT QV_DATA_ONLY)
  find_package(OpenSSL REQUIRED)
  set(_dan_https_peer
    ${CMAKE_CURRENT_LIST_DIR}/../peers/minihttp.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../peers/minihttps.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../peers/cloudlog_peer.cpp)
  set(_dan_cloudlog QV_CLOUDLOG_SERVER="${CMAKE_CURRENT_LIST_DIR}/../peers/cloudlog_server.py")
  qv_gtest(dan_upload_test "dan-submission;claim"
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/dan_upload_test.cpp ${_dan_https_peer}
    LIBS qv_online qv_fixtures Qt6::Core OpenSSL::SSL)
  target_include_directories(dan_upload_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/core)
  target_compile_definitions(dan_upload_test PRIVATE ${_dan_cloudlog})
endif()
qv_gtest(dan_survey_fields_test dan-submission
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/dan_survey_fields_test.cpp
  LIBS qv_dan_windowfree)
target_include_directories(dan_survey_fields_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/core)
if(NOT QV_DATA_ONLY)
  qv_qtest(dan_survey_window_test "dan-submission;claim"
           SOURCES ${CMAKE_CURRENT_LIST_DIR}/dan_survey_window_test.cpp ${_dan_https_peer}
           LIBS qv_ui qv_fixtures OpenSSL::SSL)
  target_compile_definitions(dan_survey_window_test PRIVATE ${_dan_cloudlog})
endif()

# The stores at the sizes of a large log (label bench).
qv_gtest(dan_growth_test bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/dan_growth_test.cpp
  LIBS qv_dan_windowfree)
target_include_directories(dan_growth_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/core)
