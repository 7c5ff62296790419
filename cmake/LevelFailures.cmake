# cmake -DRUVU=PROGRAM -DDISC=DIR -DWORK=DIR -DINPUT=FILE -DGOLDEN=DIR -P LevelFailures.cmake
# A level that cannot be loaded shows the error screen with the level's
# name until the run ends, and the run ends with status 1 (the front end has
# no menus to go back to yet); a --level the disc lacks is refused at start
# with status 2. Each case damages a copy of the sample disc: a level of
# random bytes, one cut short, a random section, the first level missing.
# The cut level's screen is compared with its golden picture (written there
# with RUVU_UPDATE_GOLDEN set).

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
  execute_process(COMMAND ${RUVU} --disc ${WORK}/disc --out ${WORK}/out-${name} --nand ${WORK}/nand
                          --frames 250 --png-last --input ${INPUT} ${ARGN}
                  RESULT_VARIABLE got OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT got STREQUAL "${status}")
    message(FATAL_ERROR "${name}: the run ended with ${got}, not ${status}:\n${out}")
  endif()
  if(NOT out MATCHES "${expected}")
    message(FATAL_ERROR "${name}: the run said\n${out}\nwhich does not match ${expected}")
  endif()
  if(status STREQUAL "1" AND NOT EXISTS ${WORK}/out-${name}/last_frame.png)
    message(FATAL_ERROR "${name}: the run left no last frame")
  endif()
endfunction()

# A level of random bytes, named on the command line.
file(COPY_FILE ${random} ${world}/Random.lvl)
run_case(random 1 "[*][*]ERROR[*][*]: Can't load level Random[.]lvl[.]\n" --level Random.lvl)

# The sample level cut short in the middle of an actor.
file(READ ${saved}/Room_Sample.lvl level)
string(LENGTH "${level}" length)
math(EXPR half "${length} / 2")
string(SUBSTRING "${level}" 0 ${half} cut)
file(WRITE ${world}/Room_Sample.lvl "${cut}")
run_case(cut 1 "[*][*]ERROR[*][*]: Can't load level Room_Sample[.]lvl[.]\n" --level Room_Sample.lvl)
set(update FALSE)
if(DEFINED ENV{RUVU_UPDATE_GOLDEN} AND NOT "$ENV{RUVU_UPDATE_GOLDEN}" STREQUAL "0")
  set(update TRUE)
endif()
set(golden ${GOLDEN}/level_error_cut.png)
if(update)
  file(COPY_FILE ${WORK}/out-cut/last_frame.png ${golden})
else()
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/out-cut/last_frame.png ${golden}
                  RESULT_VARIABLE different)
  if(different)
    message(FATAL_ERROR "the cut level's error screen differs from ${golden} (RUVU_UPDATE_GOLDEN=1 writes it)")
  endif()
endif()
file(COPY_FILE ${saved}/Room_Sample.lvl ${world}/Room_Sample.lvl)

# A section of random bytes.
file(COPY_FILE ${random} ${world}/Room_Sample_Mats.sec)
run_case(section 1 "[*][*]ERROR[*][*]: Can't load level Room_Sample[.]lvl[.]\n" --level Room_Sample.lvl)
file(COPY_FILE ${saved}/Room_Sample_Mats.sec ${world}/Room_Sample_Mats.sec)

# The first level missing, with no --level: the front end's own choice.
file(REMOVE ${world}/Room_Sample.lvl)
run_case(missing 1 "[*][*]ERROR[*][*]: Can't load level Room_Sample[.]lvl[.]\nCan't open world.Room_Sample[.]lvl")

# A --level the disc lacks is refused before anything shows.
run_case(absent 2 "ruvu: the disc has no level 'NoSuch.lvl' in its world directory\n$" --level NoSuch.lvl)
