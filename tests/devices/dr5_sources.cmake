# Both DR5 files on the volume are checked before either copy in the data
# folder is replaced; a short flash file is refused as incomplete (label
# durable).
if(NOT QV_DATA_ONLY)
  qv_gtest(dr5_sources_test durable
           SOURCES ${CMAKE_CURRENT_LIST_DIR}/dr5_sources_test.cpp
           LIBS qv_devices qv_dr5vol)
endif()
