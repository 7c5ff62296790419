# cmake -DRUVU=PROGRAM -DDISC=DIR -DWORK=DIR -DINPUT=FILE -DBACK_INPUT=FILE -DGOLDEN=DIR -P LevelFailures.cmake
# A level that cannot be loaded shows the error screen with the level's
# name and the reason until the player confirms it with A, and the front
# end then shows its menus; a --level the disc lacks is refused at start
# with status 2. Each case damages a copy of the sample disc: a level of
# random bytes, one cut short, a random section. The cut level's screen,
# and the main menu after it is confirmed (BACK_INPUT), are compared with
# their golden pictures (written there with RUVU_UPDATE_GOLDEN set).

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(COPY ${DISC}/ DESTINATION ${WORK}/disc)
set(world ${WORK}/disc/world)
set(saved ${WORK}/saved)
file(MAKE_DIRECTORY ${saved})
foreach(name Room_Sample.lvl Room_Sample_Mats.sec)
  file(COPY_FILE ${world}/${name} ${saved}/${name})
endforeach()
# Bytes that are no text: a skeleton of the disc.
set(random ${WORK}/disc/skeletal/guru.skb)

function(run_case name status expected)
  if(NOT input)
    set(input ${INPUT})
  endif()
  execute_process(COMMAND ${RUVU} --disc ${WORK}/disc --out ${WORK}/out-${name} --nand ${WORK}/nand
                          --frames ${frames} --png-last --input ${input} ${ARGN}
                  RESULT_VARIABLE got OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT got STREQUAL "${status}")
    message(FATAL_ERROR "${name}: the run ended with ${got}, not ${status}:\n${out}")
  endif()
  if(NOT out MATCHES "${expected}")
    message(FATAL_ERROR "${name}: the run said\n${out}\nwhich does not match ${expected}")
  endif()
  if(status STREQUAL "0" AND NOT EXISTS ${WORK}/out-${name}/last_frame.png)
    message(FATAL_ERROR "${name}: the run left no last frame")
  endif()
endfunction()

set(update FALSE)
if(DEFINED ENV{RUVU_UPDATE_GOLDEN} AND NOT "$ENV{RUVU_UPDATE_GOLDEN}" STREQUAL "0")
  set(update TRUE)
endif()
function(compare_golden name picture)
  set(golden ${GOLDEN}/${picture})
  if(update)
    file(COPY_FILE ${WORK}/out-${name}/last_frame.png ${golden})
    return()
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/out-${name}/last_frame.png ${golden}
                  RESULT_VARIABLE different)
  if(different)
    message(FATAL_ERROR "${name}: the last frame differs from ${golden} (RUVU_UPDATE_GOLDEN=1 writes it)")
  endif()
endfunction()

# The error screen is still up at frame 250 (only the reminder's A is pressed).
set(frames 250)

# A level of random bytes, named on the command line.
file(COPY_FILE ${random} ${world}/Random.lvl)
run_case(random 0 "[*][*]ERROR[*][*]: Can't load level Random[.]lvl[.]\n" --level Random.lvl)

# The sample level cut short in the middle of an actor.
file(READ ${saved}/Room_Sample.lvl level)
string(LENGTH "${level}" length)
math(EXPR half "${length} / 2")
string(SUBSTRING "${level}" 0 ${half} cut)
file(WRITE ${world}/Room_Sample.lvl "${cut}")
run_case(cut 0 "[*][*]ERROR[*][*]: Can't load level Room_Sample[.]lvl[.]\n" --level Room_Sample.lvl)
compare_golden(cut level_error_cut.png)
# A confirms the screen: the menus show, at the main menu.
set(frames 320)
set(input ${BACK_INPUT})
run_case(back 0 "[*][*]ERROR[*][*]: Can't load level Room_Sample[.]lvl[.]\n" --level Room_Sample.lvl)
compare_golden(back level_error_back.png)
set(frames 250)
unset(input)
file(COPY_FILE ${saved}/Room_Sample.lvl ${world}/Room_Sample.lvl)

# A section of random bytes.
file(COPY_FILE ${random} ${world}/Room_Sample_Mats.sec)
run_case(section 0 "[*][*]ERROR[*][*]: Can't load level Room_Sample[.]lvl[.]\n" --level Room_Sample.lvl)
file(COPY_FILE ${saved}/Room_Sample_Mats.sec ${world}/Room_Sample_Mats.sec)

# A --level the disc lacks is refused before anything shows.
run_case(absent 2 "ruvu: the disc has no level 'NoSuch.lvl' in its world directory\n$" --level NoSuch.lvl)
