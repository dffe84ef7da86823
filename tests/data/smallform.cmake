# The small form at every size a dive takes: the mask words against the
# standard generator, packing against zlib alone, unpacking back (label
# bench: the fast paths the benchmarks measure).
qv_gtest(smallform_test bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/smallform_test.cpp
  LIBS qv_data qv_fixtures ZLIB::ZLIB)
target_include_directories(smallform_test PRIVATE ${CMAKE_SOURCE_DIR}/bench)
