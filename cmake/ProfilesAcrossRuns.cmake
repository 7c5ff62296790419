# cmake -DRUVU=PATH -DSAVETOOL=PATH -DDISC=DIR -DWORK=DIR -DINPUT=FILE -P ProfilesAcrossRuns.cmake
# The game keeps the player profiles of its console memory from one run to
# the next: a first run on an empty --nand folder makes the save file, the
# game's save code adds two profiles to it, and two more runs on the same
# folder each load both, leaving the file as they found it, also when the
# banner beside it is missing or damaged. The game reads
# the save after the strap reminder (which the input script's remote ends)
# and the publisher's film, so each run lasts past them.

file(REMOVE_RECURSE ${WORK})
set(nand ${WORK}/nand)

function(run expect)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status STREQUAL "0")
    message(FATAL_ERROR "${ARGN}\nended with ${status}:\n${out}")
  endif()
  if(NOT out MATCHES "${expect}")
    message(FATAL_ERROR "${ARGN}\nsaid\n${out}\nwhich does not match ${expect}")
  endif()
endfunction()

set(game ${RUVU} --disc ${DISC} --nand ${nand} --frames 150 --input ${INPUT})
run("Created the save file with 0 profiles" ${game} --out ${WORK}/out1)
run("2 profiles\n0 Anna .*\n1 Ben Two " ${SAVETOOL} --disc ${DISC} ${nand} add Anna "Ben Two")
file(READ ${nand}/title/ruvu/data/save1.sav before HEX)
foreach(i 2 3)
  run("Loaded 2 profiles from the save file.\n  profile 0: Anna\n  profile 1: Ben Two\n" ${game} --out ${WORK}/out${i})
endforeach()
file(READ ${nand}/title/ruvu/data/save1.sav after HEX)
if(NOT before STREQUAL after)
  message(FATAL_ERROR "the runs changed the save file")
endif()
run("2 profiles\n0 Anna .*\n1 Ben Two " ${SAVETOOL} ${nand})

# A banner that is missing or damaged is written anew beside the save, whose
# profiles stay: the save itself is not touched.
set(banner ${nand}/title/ruvu/data/banner.bin)
file(READ ${banner} good_banner HEX)
foreach(damage missing cut)
  if(damage STREQUAL "missing")
    file(REMOVE ${banner})
  else()
    file(WRITE ${banner} "BNR1 and nothing more")
  endif()
  run("Loaded 2 profiles from the save file.\n  profile 0: Anna\n  profile 1: Ben Two\n" ${game} --out ${WORK}/out-${damage})
  file(READ ${nand}/title/ruvu/data/save1.sav after HEX)
  if(NOT before STREQUAL after)
    message(FATAL_ERROR "a run with the banner ${damage} changed the save file")
  endif()
  file(READ ${banner} banner_now HEX)
  if(NOT banner_now STREQUAL good_banner)
    message(FATAL_ERROR "a run with the banner ${damage} did not write the banner anew")
  endif()
endforeach()
