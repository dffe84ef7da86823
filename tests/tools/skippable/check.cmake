# Configures and builds the programs of this folder with cmake/testing.cmake,
# runs CTest over them and reads how it counts each entry: a case that
# cannot run is skipped, the cases that ran around it pass, and an entry
# that runs several cases fails when one of them skips unnamed.
#
#   cmake -DTESTING=<cmake/testing.cmake> -DBINARY=<folder> -DGENERATOR=<generator> -P check.cmake

cmake_minimum_required(VERSION 3.25)

foreach(_v TESTING BINARY GENERATOR)
  if(NOT DEFINED ${_v})
    message(FATAL_ERROR "usage: cmake -DTESTING=... -DBINARY=... -DGENERATOR=... -P check.cmake")
  endif()
endforeach()

function(run_step what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _out)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${_rc}):\n${_out}")
  endif()
endfunction()

run_step("configuring the sample programs"
         ${CMAKE_COMMAND} -S ${CMAKE_CURRENT_LIST_DIR} -B ${BINARY} -G ${GENERATOR} -DQV_TESTING_CMAKE=${TESTING})
run_step("building the sample programs" ${CMAKE_COMMAND} --build ${BINARY} --parallel 4)
file(REMOVE ${BINARY}/report.xml)
# Some entries fail on purpose, so CTest's own result says nothing here.
execute_process(COMMAND ${CMAKE_CTEST_COMMAND} --output-junit report.xml
                WORKING_DIRECTORY ${BINARY} OUTPUT_VARIABLE _ctest ERROR_VARIABLE _ctest)
if(NOT EXISTS ${BINARY}/report.xml)
  message(FATAL_ERROR "CTest wrote no report:\n${_ctest}")
endif()
file(READ ${BINARY}/report.xml _report)
# The names and outputs as written (an entity's ";" would split a list).
string(REPLACE "&apos;" "'" _report "${_report}")
string(REPLACE "&lt;" "<" _report "${_report}")
string(REPLACE "&gt;" ">" _report "${_report}")
string(REPLACE "&amp;" "&" _report "${_report}")

# How CTest counted each entry (its report says run, notrun or fail), and
# what an entry printed.
string(REGEX MATCHALL "<testcase name=\"[^\"]*\"[^>]*status=\"[a-z]+\"" _cases "${_report}")
set(_counted "")
foreach(_c IN LISTS _cases)
  string(REGEX REPLACE "^<testcase name=\"([^\"]*)\".*status=\"([a-z]+)\"$" "\\2 \\1" _c "${_c}")
  list(APPEND _counted "${_c}")
endforeach()

function(printed entry out)
  string(FIND "${_report}" "<testcase name=\"${entry}\"" _at)
  if(_at LESS 0)
    message(FATAL_ERROR "no entry ${entry} in the report:\n${_ctest}")
  endif()
  string(SUBSTRING "${_report}" ${_at} -1 _rest)
  string(FIND "${_rest}" "</testcase>" _end)
  string(SUBSTRING "${_rest}" 0 ${_end} _rest)
  set(${out} "${_rest}" PARENT_SCOPE)
endfunction()

set(_expected
  # Qt Test: the program's entry runs the function and the row that can
  # run; the function and the row that cannot run are skipped alone.
  "run sample_qtest"
  "notrun sample_qtest.cannotRun"
  "notrun sample_qtest.rows:the diver's row [here]"
  "run sample_qtest.otherfonts"
  "notrun sample_qtest.otherfonts.cannotRun"
  "notrun sample_qtest.otherfonts.rows:the diver's row [here]"
  # Nothing named: the skips fail the program's entries.
  "fail sample_qtest_undeclared"
  "fail sample_qtest_undeclared.otherfonts"
  # A name the program does not hold fails the entries that run it and
  # the program's entries, which cannot tell what else not to run.
  "fail sample_qtest_misnamed"
  "notrun sample_qtest_misnamed.cannotRun"
  "notrun sample_qtest_misnamed.rows:the diver's row [here]"
  "fail sample_qtest_misnamed.rows:no such row"
  "fail sample_qtest_misnamed.otherfonts"
  "notrun sample_qtest_misnamed.otherfonts.cannotRun"
  "notrun sample_qtest_misnamed.otherfonts.rows:the diver's row [here]"
  "fail sample_qtest_misnamed.otherfonts.rows:no such row"
  # GoogleTest: one entry per case, and the run with other fonts split the
  # same way.
  "run Sample.Runs"
  "notrun Sample.CannotRun"
  "run Rows/SampleRows.Run/Here"
  "notrun Rows/SampleRows.Run/NotHere"
  "run sample_gtest.otherfonts"
  "notrun sample_gtest.otherfonts.Sample.CannotRun"
  "notrun sample_gtest.otherfonts.Rows/SampleRows.Run/NotHere"
  "run Undeclared.Runs"
  "notrun Undeclared.CannotRun"
  "run Rows/UndeclaredRows.Run/Here"
  "notrun Rows/UndeclaredRows.Run/NotHere"
  "fail sample_gtest_undeclared.otherfonts"
  "run Misnamed.Runs"
  "notrun Misnamed.CannotRun"
  "run Rows/MisnamedRows.Run/Here"
  "notrun Rows/MisnamedRows.Run/NotHere"
  "run sample_gtest_misnamed.otherfonts"
  "notrun sample_gtest_misnamed.otherfonts.Misnamed.CannotRun"
  "notrun sample_gtest_misnamed.otherfonts.Rows/MisnamedRows.Run/NotHere"
  "fail sample_gtest_misnamed.otherfonts.Misnamed.NoSuchCase")

set(_wrong "")
foreach(_e IN LISTS _expected)
  if(NOT _e IN_LIST _counted)
    string(APPEND _wrong "  expected: ${_e}\n")
  endif()
endforeach()
foreach(_c IN LISTS _counted)
  if(NOT _c IN_LIST _expected)
    string(APPEND _wrong "  counted:  ${_c}\n")
  endif()
endforeach()

# An entry that runs around skippable cases printed each line given after
# UNRAN (one for each other case it holds) and none matching UNRAN.
function(ran_all_but entry unran)
  printed(${entry} _out)
  foreach(_line IN LISTS ARGN)
    string(FIND "${_out}" "${_line}" _at)
    if(_at LESS 0)
      string(APPEND _wrong "  ${entry} did not print \"${_line}\"\n")
    endif()
  endforeach()
  if(_out MATCHES "${unran}")
    string(APPEND _wrong "  ${entry} ran a skippable case\n")
  endif()
  set(_wrong "${_wrong}" PARENT_SCOPE)
endfunction()
foreach(_entry sample_qtest sample_qtest.otherfonts)
  ran_all_but(${_entry} "cannotRun|cannot run|diver"
              "PASS   : SampleTest::runs()" "PASS   : SampleTest::rows(runs here)")
endforeach()
ran_all_but(sample_gtest.otherfonts "\\[ RUN      \\] [^\n]*(CannotRun|NotHere)"
            "[       OK ] Sample.Runs" "[       OK ] Rows/SampleRows.Run/Here")

if(_wrong)
  message(FATAL_ERROR "CTest counted the sample entries otherwise:\n${_wrong}\nCTest said:\n${_ctest}")
endif()
list(LENGTH _counted _n)
message("All ${_n} sample entries counted as expected.")
