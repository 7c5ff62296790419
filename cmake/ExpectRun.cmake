# cmake -DSTATUS=N -DOUTPUT=REGEX [-DNOT_OUTPUT=REGEX] [-DLOG=FILE] -P ExpectRun.cmake -- PROGRAM ARGUMENTS...
# Runs the program and fails unless it ends with status N, its output
# (standard output and error together) matches OUTPUT, and nothing in it
# matches NOT_OUTPUT. With LOG the output is also kept in FILE, for a test
# that reads what the run said.

set(command "")
set(take FALSE)
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(i RANGE ${last})
  if(take)
    list(APPEND command "${CMAKE_ARGV${i}}")
  elseif(CMAKE_ARGV${i} STREQUAL "--")
    set(take TRUE)
  endif()
endforeach()

execute_process(COMMAND ${command} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(DEFINED LOG)
  file(WRITE "${LOG}" "${out}")
endif()
if(NOT status STREQUAL "${STATUS}")
  message(FATAL_ERROR "${command}\nended with ${status}, not ${STATUS}:\n${out}")
endif()
if(NOT out MATCHES "${OUTPUT}")
  message(FATAL_ERROR "${command}\nsaid\n${out}\nwhich does not match ${OUTPUT}")
endif()
if(DEFINED NOT_OUTPUT AND out MATCHES "${NOT_OUTPUT}")
  message(FATAL_ERROR "${command}\nsaid\n${out}\nwhere \"${CMAKE_MATCH_0}\" matches ${NOT_OUTPUT}")
endif()
