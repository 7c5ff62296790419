# cmake -DSOURCE_DIR=DIR -DRUVU=PROGRAM -DDISC=DIR -DOUT=DIR -P ReadmeRun.cmake
# The README's plain command under "Running the game", run as written (from
# the top of the tree, with this build's program, disc and output directory
# in place of build/default's): it must show the game, not only the
# wrist-strap reminder, and write its picture, which is the front end's
# start screen as the menu walk's golden picture has it.

cmake_minimum_required(VERSION 3.25)
file(READ ${SOURCE_DIR}/README.md readme)
string(FIND "${readme}" "## Running the game\n" start)
if(start EQUAL -1)
  message(FATAL_ERROR "README.md has no section \"Running the game\"")
endif()
string(SUBSTRING "${readme}" ${start} -1 section)
if(NOT section MATCHES "\n\n(    [^\n]+\n)+")
  message(FATAL_ERROR "README.md's \"Running the game\" shows no command")
endif()
string(STRIP "${CMAKE_MATCH_0}" command)
string(REGEX REPLACE "\\\\\n +" " " command "${command}")
string(REPLACE "build/default/bin/ruvu" "${RUVU}" command "${command}")
string(REPLACE "build/default/disc" "${DISC}" command "${command}")
string(REPLACE "build/default/out" "${OUT}" command "${command}")
separate_arguments(command UNIX_COMMAND "${command}")

file(REMOVE_RECURSE ${OUT})
execute_process(COMMAND ${command} WORKING_DIRECTORY ${SOURCE_DIR}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT status STREQUAL "0")
  message(FATAL_ERROR "${command}\nended with ${status}:\n${out}")
endif()
if(NOT EXISTS ${OUT}/last_frame.png)
  message(FATAL_ERROR "${command}\nwrote no picture:\n${out}")
endif()
set(start_screen ${SOURCE_DIR}/tests/ui/golden/menu_visit_000195.png)
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT}/last_frame.png ${start_screen}
                RESULT_VARIABLE different)
if(different)
  message(FATAL_ERROR "${command}\nnever reached the start screen: ${OUT}/last_frame.png differs from ${start_screen}")
endif()
message(STATUS "${command}: the start screen shown, ${OUT}/last_frame.png written")
