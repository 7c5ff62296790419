# cmake -DDISCBUILD=... -DRUVU=... -DSOURCE=disc-src -DAUTORUN=autorun.txt -DWORK=dir -P AutomationRun.cmake
# Builds a test disc from the sample disc's sources with the autorun file
# on it, runs the game headless on it, and checks that the automation took
# the game through its commands and out, its log and report in the output
# directory.

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${DISCBUILD} ${SOURCE} ${WORK}/disc RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE out)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the test disc did not build:\n${out}")
endif()
file(COPY ${AUTORUN} DESTINATION ${WORK}/disc)

# A frame limit far beyond the automation's own end: a run that reaches it
# has not been ended by the automation.
execute_process(COMMAND ${RUVU} --disc ${WORK}/disc --out ${WORK}/out --frames 3000
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the run ended with ${status}:\n${out}")
endif()
if(out MATCHES "Shutting power down")
  message(FATAL_ERROR "the frame limit ended the run, not the automation:\n${out}")
endif()
if(NOT out MATCHES "Entering game loop.*Room_Sample: frame 100\n")
  message(FATAL_ERROR "the sample level did not run:\n${out}")
endif()

file(READ ${WORK}/out/automation/autorun.log log)
string(REPLACE "\r\n" "\n" log "${log}")
foreach(expected
        "autorun.txt[(]3[)] : Processing command 'loadLevel'\n\tLoading level->Room_Sample.lvl\n"
        "autorun.txt[(]4[)] : Processing command 'wait'\n"
        "autorun.txt[(]5[)] : Processing command 'dumpMemoryReport'\n"
        "autorun.txt[(]6[)] : Processing command 'exitGame'\n"
        "Autorun log closed ")
  if(NOT log MATCHES "${expected}")
    message(FATAL_ERROR "the log lacks ${expected}:\n${log}")
  endif()
endforeach()
file(READ ${WORK}/out/automation/sample.txt report)
if(NOT report MATCHES "-- Actors ----")
  message(FATAL_ERROR "the memory report is not complete:\n${report}")
endif()
file(READ ${WORK}/out/automation/auto_recovery.log recovery)
if(NOT recovery STREQUAL "")
  message(FATAL_ERROR "the recovery file is left after a clean run:\n${recovery}")
endif()
