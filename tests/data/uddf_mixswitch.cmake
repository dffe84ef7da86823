# The UDDF document switches the mix at every change of it, helium alone
# included; other documents stay byte for byte (label durable).
qv_gtest(uddf_mixswitch_test durable
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/uddf_mixswitch_test.cpp
  LIBS qv_fixtures qv_data)
if(TARGET uddf_mixswitch_test)
  target_compile_definitions(uddf_mixswitch_test PRIVATE
    QV_EXPORT_FIXTURES="${CMAKE_SOURCE_DIR}/tests/fixtures/exports")
endif()
