# A case that cannot run here is counted as skipped and every case that ran
# as passed or failed (SKIPPABLE in cmake/testing.cmake): small Qt Test and
# GoogleTest programs configured with it, run by CTest (label quiet).
if(NOT QV_DATA_ONLY)
  add_test(NAME testing_skippable_cases
           COMMAND ${CMAKE_COMMAND} -DTESTING=${CMAKE_SOURCE_DIR}/cmake/testing.cmake
                   -DBINARY=${CMAKE_CURRENT_BINARY_DIR}/skippable -DGENERATOR=${CMAKE_GENERATOR}
                   -P ${CMAKE_CURRENT_LIST_DIR}/skippable/check.cmake)
  set_tests_properties(testing_skippable_cases PROPERTIES LABELS quiet TIMEOUT 600)
endif()
