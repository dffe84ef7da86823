# DAN PDE participation: the participation file (window-free, also in the
# sanitizer build), the DAN tab and the history window offscreen, and the
# bookkeeping after a real X1 download (label dan).
qv_gtest(dan_store_test dan
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/dan_store_test.cpp
          ${CMAKE_SOURCE_DIR}/src/online/dan/pdedata.cpp
  LIBS qv_data)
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
          ${CMAKE_SOURCE_DIR}/src/online/dan/dl7.cpp
          ${CMAKE_SOURCE_DIR}/src/online/dan/pdedata.cpp
  LIBS qv_fixtures)
target_include_directories(dan_dl7_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/core)
if(NOT QV_DATA_ONLY)
  qv_gtest(dan_upload_test dan-submission
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/dan_upload_test.cpp
    LIBS qv_online qv_fixtures Qt6::Core)
  target_include_directories(dan_upload_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/core)
endif()
qv_gtest(dan_survey_fields_test dan-submission
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/dan_survey_fields_test.cpp
          ${CMAKE_SOURCE_DIR}/src/online/dan/surveyfields.cpp
          ${CMAKE_SOURCE_DIR}/src/online/dan/pdedata.cpp
  LIBS qv_data)
target_include_directories(dan_survey_fields_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/core)
if(NOT QV_DATA_ONLY)
  qv_qtest(dan_survey_window_test dan-submission
           SOURCES ${CMAKE_CURRENT_LIST_DIR}/dan_survey_window_test.cpp
           LIBS qv_ui qv_fixtures)
endif()
