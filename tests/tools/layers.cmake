# The include rules of the layers over src/ (label layers): the check itself,
# and the checker on small trees laid out for each rule it enforces.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME layers_include_rules
         COMMAND Python3::Interpreter ${CMAKE_CURRENT_LIST_DIR}/check_layers.py ${CMAKE_SOURCE_DIR}/src)
add_test(NAME layers_checker
         COMMAND Python3::Interpreter ${CMAKE_CURRENT_LIST_DIR}/check_layers_test.py)
set_tests_properties(layers_include_rules layers_checker PROPERTIES LABELS layers)
