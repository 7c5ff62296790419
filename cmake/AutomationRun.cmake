# cmake -DDISCBUILD=... -DRUVU=... -DSOURCE=disc-src -DAUTORUN=autorun.txt -DWORK=dir [-DDRAW_NEAR=N]
#       -P AutomationRun.cmake
# Builds a test disc from the sample disc's sources with the autorun file
# on it, runs the game headless on it, and checks that the automation took
# the game through its commands and out, its log and report in the output
# directory. With DRAW_NEAR no picture is drawn (the run keeps none).

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${DISCBUILD} ${SOURCE} ${WORK}/disc RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE out)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the test disc did not build:\n${out}")
endif()
file(COPY ${AUTORUN} DESTINATION ${WORK}/disc)

# A frame limit far beyond the automation's own end: a run that reaches it
# has not been ended by the automation.
set(draw_option "")
if(DEFINED DRAW_NEAR)
  set(draw_option --draw-near ${DRAW_NEAR})
endif()
execute_process(COMMAND ${RUVU} --disc ${WORK}/disc --out ${WORK}/out --frames 3000 ${draw_option}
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
# Every kind the sample level loads shows in its section, and the second
# arena is broken down by what took it.
foreach(expected
        "\n[1-9][0-9]* textures: [1-9]" "\n[1-9][0-9]* simple models: [1-9]" "\n[1-9][0-9]* skeletal models: [1-9]"
        "\nTotal for [1-9][0-9]* Vizarovev [(][.]ZFA[)] particle effects +[1-9]" "\n[1-9] game fonts: [1-9]"
        "\nHeap 2 used: [1-9][0-9.]*K in [1-9][0-9]* blocks, peak [1-9]"
        "\n\ttextures: [1-9][0-9]* blocks, [1-9]" "\n\tset geometry: 1 blocks, [1-9]"
        "\n\tsound sample heap: 1 blocks, [1-9]" "\n\teffects heap: [1-9][0-9]* blocks, [1-9]"
        "\n\tframe buffer: 1 blocks, [1-9]" "\n\tno use named: [0-9]"
        "\n-- Textures ---[^\n]*\nName +Width Height" "\nfx_flame +256 +64 "
        "\n-- Simple models ---[^\n]*\nmodel   "
        "\n-- Particle FX effects ---[^\n]*\n-- Vizarovev")
  if(NOT report MATCHES "${expected}")
    message(FATAL_ERROR "the memory report lacks ${expected}:\n${report}")
  endif()
endforeach()
file(READ ${WORK}/out/automation/auto_recovery.log recovery)
if(NOT recovery STREQUAL "")
  message(FATAL_ERROR "the recovery file is left after a clean run:\n${recovery}")
endif()
