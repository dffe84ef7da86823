# Background packing (fingerprint, key words, import conversion, the packer
# kept from file to file, the pass with its writer thread) and the log
# image parser. Window-free: runs in the sanitizer build too.
qv_gtest(packing_data_test packing
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/packing_pure_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/packer_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/packingpass_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/logimage_test.cpp
  LIBS qv_fixtures qv_data)
target_compile_definitions(packing_data_test PRIVATE DIVETOOL_PATH="$<TARGET_FILE:divetool>")
add_dependencies(packing_data_test divetool)
