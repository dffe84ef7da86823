# The include rules of the layers over src/ (label layers): the check itself,
# and the checker on small trees laid out for each rule it enforces.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME layers_include_rules
         COMMAND Python3::Interpreter ${CMAKE_CURRENT_LIST_DIR}/check_layers.py ${CMAKE_SOURCE_DIR}/src)
add_test(NAME layers_checker
         COMMAND Python3::Interpreter ${CMAKE_CURRENT_LIST_DIR}/check_layers_test.py)
set_tests_properties(layers_include_rules layers_checker PROPERTIES LABELS layers)

# A test source listed but missing stops the configure and is named.
add_test(NAME layers_missing_test_source
         COMMAND ${CMAKE_COMMAND} -S ${CMAKE_CURRENT_LIST_DIR}/missing_source
                 -B ${CMAKE_CURRENT_BINARY_DIR}/missing_source -G ${CMAKE_GENERATOR}
                 -DQV_TESTING_CMAKE=${CMAKE_SOURCE_DIR}/cmake/testing.cmake)
set_tests_properties(layers_missing_test_source PROPERTIES LABELS layers
                     PASS_REGULAR_EXPRESSION "listed source missing:[\n ]*[^\n]*lost_test\\.cpp")
