# cmake -DPROGRAM=FILE -DPREFIX=NAME -DWORKING_DIRECTORY=DIR -DARGS="ARG;..."
#       -DTIMEOUT=SECONDS -DOUT=FILE -P GTestSuites.cmake
# Lists the test suites of the GoogleTest program PROGRAM and writes OUT, a
# ctest script with one test PREFIX/SUITE for each suite that has a test
# gtest runs by default (disabled tests and suites are left to the entries
# that run them on purpose). Each test runs the suite's tests in one process
# of PROGRAM, in WORKING_DIRECTORY, with ARGS: a process start is most of a
# small test's time, and many times that under the sanitizers.

execute_process(COMMAND "${PROGRAM}" --gtest_list_tests
                WORKING_DIRECTORY "${WORKING_DIRECTORY}"
                RESULT_VARIABLE status OUTPUT_VARIABLE listing ERROR_VARIABLE listing
                TIMEOUT 120)
if(NOT status STREQUAL "0")
  message(FATAL_ERROR "${PROGRAM} --gtest_list_tests ended with ${status}:\n${listing}")
endif()

# Semicolons and brackets would split or end the list items below; no test
# name has them, and a listing that does is refused rather than misread.
if(listing MATCHES "[][;]")
  message(FATAL_ERROR "${PROGRAM} lists a name with ';', '[' or ']':\n${listing}")
endif()
string(REPLACE "\n" ";" lines "${listing}")

set(suites "")
set(suite "")
foreach(line IN LISTS lines)
  # "Suite." or "Suite.  # TypeParam = ..." opens a suite; "  Name" (with a
  # comment of its parameter after it) is one of its tests.
  if(line MATCHES "^([^ #][^ ]*)\\.( +#.*)?$")
    set(suite "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^  ([^ ]+)" AND NOT suite STREQUAL "")
    set(test "${CMAKE_MATCH_1}")
    if(NOT suite MATCHES "^(.*/)?DISABLED_" AND NOT test MATCHES "^DISABLED_")
      list(APPEND suites "${suite}")
    endif()
  endif()
endforeach()
list(REMOVE_DUPLICATES suites)
if(NOT suites)
  message(FATAL_ERROR "${PROGRAM} lists no test gtest would run:\n${listing}")
endif()

set(script "")
foreach(suite IN LISTS suites)
  set(command "[==[${PROGRAM}]==] [==[--gtest_filter=${suite}.*]==]")
  foreach(arg IN LISTS ARGS)
    string(APPEND command " [==[${arg}]==]")
  endforeach()
  string(APPEND script
         "add_test([==[${PREFIX}/${suite}]==] ${command})\n"
         "set_tests_properties([==[${PREFIX}/${suite}]==] PROPERTIES"
         " WORKING_DIRECTORY [==[${WORKING_DIRECTORY}]==] TIMEOUT ${TIMEOUT})\n")
endforeach()
file(WRITE "${OUT}" "${script}")
