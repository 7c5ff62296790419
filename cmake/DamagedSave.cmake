# cmake -DRUVU=PATH -DSAVETOOL=PATH -DDISC=DIR -DWORK=DIR -P DamagedSave.cmake
# A save file that cannot be read: after the publisher's film the game says
# so and asks (the question is up from frame 116). Each case starts from the
# same damaged file (a good save's bytes written over with text) and answers
# with the remote: going on without saving leaves the file as it is and
# saves nothing; starting over copies it to "save1.bak" beside a new, empty
# save; no answer at all leaves it as it is too.

cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK})
set(nand ${WORK}/nand)
set(data ${nand}/title/ruvu/data)

execute_process(COMMAND ${SAVETOOL} --disc ${DISC} ${nand} add Anna RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
if(NOT status STREQUAL "0")
  message(FATAL_ERROR "savetool could not make the save to damage")
endif()
# The same length as the save, no longer a save.
string(REPEAT "damaged " 2048 damaged)
file(WRITE ${WORK}/damaged.sav "${damaged}")

# Each case: its name, the input after the strap reminder's A, the frames,
# a pattern the output must match (a list item: "." stands for each ";"),
# whether a new save replaces the damaged one (and the damaged one is then
# copied beside it).
set(keep "@140\nremote press a\n@+2\nremote release all\n")
set(start_over "@140\nremote press down\n@+2\nremote release all\n@+3\nremote press a\n@+2\nremote release all\n")
set(cases
  "keep|${keep}|200|The save file is damaged. its profiles are not used[.]\n.*The save file is left as it is: nothing is saved this time[.]\n|0"
  "start_over|${start_over}|200|Starting over: the damaged save file is kept as save1[.]bak[.]\nCreated the save file with 0 profiles[.]\n|1"
  "no_answer||130|The save file could not be used [(]-7[)]. the game starts with no profiles[.]\n|0"
)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 name)
  list(GET parts 1 answer)
  list(GET parts 2 frames)
  list(GET parts 3 expect)
  list(GET parts 4 rewritten)
  file(COPY_FILE ${WORK}/damaged.sav ${data}/save1.sav)
  file(REMOVE ${data}/save1.bak)
  file(WRITE ${WORK}/${name}.input "remote connect\n@70\nremote press a\n@+10\nremote release all\n${answer}")
  execute_process(COMMAND ${RUVU} --disc ${DISC} --out ${WORK}/out-${name} --nand ${nand} --frames ${frames}
                          --input ${WORK}/${name}.input
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status STREQUAL "0")
    message(FATAL_ERROR "${name}: the run ended with ${status}:\n${out}")
  endif()
  if(NOT out MATCHES "${expect}")
    message(FATAL_ERROR "${name}: the run said\n${out}\nwhich does not match ${expect}")
  endif()
  file(READ ${data}/save1.sav now)
  if(rewritten)
    file(READ ${data}/save1.bak copy)
    if(NOT copy STREQUAL damaged)
      message(FATAL_ERROR "${name}: save1.bak is not the damaged save")
    endif()
    execute_process(COMMAND ${SAVETOOL} ${nand} RESULT_VARIABLE status OUTPUT_VARIABLE listed ERROR_VARIABLE listed)
    if(NOT status STREQUAL "0" OR NOT listed MATCHES "^0 profiles\n$")
      message(FATAL_ERROR "${name}: the new save does not read as empty (${status}):\n${listed}")
    endif()
  else()
    if(NOT now STREQUAL damaged)
      message(FATAL_ERROR "${name}: the damaged save was written over")
    endif()
    if(EXISTS ${data}/save1.bak)
      message(FATAL_ERROR "${name}: a copy was made though the save was kept")
    endif()
  endif()
endforeach()
