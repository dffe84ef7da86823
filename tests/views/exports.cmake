# Printed dive logs onto images and PDF files (pdftotext and pdfinfo from
# poppler-utils read them back).
if(NOT QV_DATA_ONLY)
  qv_gtest(exports_print_test exports
           SOURCES ${CMAKE_CURRENT_LIST_DIR}/exports_print_test.cpp
           LIBS qv_views qv_fixtures)
endif()
