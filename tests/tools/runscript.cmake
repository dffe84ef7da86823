# ./run on a copy of its scripts with stand-ins for cmake and the program
# (label hermetic): a second start does not configure, and file arguments
# are resolved from the folder ./run was started in.
add_test(NAME run_script COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/run_script_test.sh ${CMAKE_SOURCE_DIR})
set_tests_properties(run_script PROPERTIES LABELS hermetic TIMEOUT 120)
