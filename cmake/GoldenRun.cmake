# cmake -DRUVU=PROGRAM -DDISC=DIR -DOUT=DIR [-DLEVEL=NAME] -DINPUT=FILE -DFRAMES=N
#       -DSTOPS="N;N;..." -DGOLDEN=DIR -DNAME=PREFIX -DOUTPUT=REGEX
#       [-DNOT_OUTPUT=REGEX] [-DAGAIN_FRAMES=N -DAGAIN_OUTPUT=REGEX]
#       [-DSAVETOOL=PROGRAM -DPROFILE=NAME] [-DWAV=FILE] [-DWAV_REMOTES=FILE]
#       [-DARGS="OPTION;VALUE;..."] [-DDRAW_NEAR=N]
#       -P GoldenRun.cmake
# Runs the game headless with an input script, keeping the frames at the
# stops alone (encoding others costs, under the sanitizers most), and fails
# unless it ends cleanly, its output matches OUTPUT (and nothing in it
# matches NOT_OUTPUT), and the frame at each stop is the same picture as
# GOLDEN/NAME_NNNNNN.png. With RUVU_UPDATE_GOLDEN set (to anything but "0")
# the stops' frames are written there instead. Without LEVEL the game starts
# on its start screen. With AGAIN_FRAMES the game runs a second time, as
# long, on the same console memory (OUT/nand), and its output must match
# AGAIN_OUTPUT: what the first run saved is there. With SAVETOOL the console
# memory holds a save file with the profile PROFILE before the run. ARGS are
# further options of the game's (the first run's only). With DRAW_NEAR the
# run draws only the pictures of the N frames up to each stop.

file(REMOVE_RECURSE "${OUT}")
if(DEFINED SAVETOOL)
  execute_process(COMMAND "${SAVETOOL}" --disc "${DISC}" "${OUT}/nand" add "${PROFILE}"
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status STREQUAL "0")
    message(FATAL_ERROR "the profile was not saved:\n${out}")
  endif()
endif()
set(level_option "")
if(DEFINED LEVEL AND NOT LEVEL STREQUAL "")
  set(level_option --level "${LEVEL}")
endif()
# The run's sound (and the remotes'), written in OUT for a later test.
if(DEFINED WAV)
  list(APPEND level_option --wav "${WAV}")
endif()
if(DEFINED WAV_REMOTES)
  list(APPEND level_option --wav-remotes "${WAV_REMOTES}")
endif()
if(DEFINED ARGS)
  list(APPEND level_option ${ARGS})
endif()
string(REPLACE ";" "," stop_frames "${STOPS}")
if(DEFINED DRAW_NEAR)
  list(APPEND level_option --draw-near "${DRAW_NEAR}")
endif()
execute_process(COMMAND "${RUVU}" --disc "${DISC}" --out "${OUT}" --nand "${OUT}/nand" ${level_option}
                        --frames "${FRAMES}" --input "${INPUT}" --png-at "${stop_frames}"
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT status STREQUAL "0")
  message(FATAL_ERROR "the run ended with ${status}:\n${out}")
endif()
if(NOT out MATCHES "${OUTPUT}")
  message(FATAL_ERROR "the run said\n${out}\nwhich does not match ${OUTPUT}")
endif()
if(DEFINED NOT_OUTPUT AND out MATCHES "${NOT_OUTPUT}")
  message(FATAL_ERROR "the run said\n${out}\nwhere \"${CMAKE_MATCH_0}\" matches ${NOT_OUTPUT}")
endif()

if(DEFINED AGAIN_FRAMES)
  execute_process(COMMAND "${RUVU}" --disc "${DISC}" --out "${OUT}/again" --nand "${OUT}/nand"
                          --frames "${AGAIN_FRAMES}" --input "${INPUT}"
                  RESULT_VARIABLE status OUTPUT_VARIABLE again ERROR_VARIABLE again)
  if(NOT status STREQUAL "0")
    message(FATAL_ERROR "the second run ended with ${status}:\n${again}")
  endif()
  if(NOT again MATCHES "${AGAIN_OUTPUT}")
    message(FATAL_ERROR "the second run said\n${again}\nwhich does not match ${AGAIN_OUTPUT}")
  endif()
endif()

set(update FALSE)
if(DEFINED ENV{RUVU_UPDATE_GOLDEN} AND NOT "$ENV{RUVU_UPDATE_GOLDEN}" STREQUAL "0")
  set(update TRUE)
endif()
set(failed "")
foreach(stop IN LISTS STOPS)
  string(LENGTH "${stop}" digits)
  math(EXPR pad "6 - ${digits}")
  string(REPEAT "0" ${pad} zeros)
  set(frame "${OUT}/frames/frame_${zeros}${stop}.png")
  set(golden "${GOLDEN}/${NAME}_${zeros}${stop}.png")
  if(NOT EXISTS "${frame}")
    list(APPEND failed "frame ${stop} was not written")
  elseif(update)
    file(COPY_FILE "${frame}" "${golden}")
  elseif(NOT EXISTS "${golden}")
    list(APPEND failed "missing ${golden} (RUVU_UPDATE_GOLDEN=1 makes it)")
  else()
    execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${frame}" "${golden}" RESULT_VARIABLE different)
    if(different)
      list(APPEND failed "frame ${stop} differs from ${golden}")
    endif()
  endif()
endforeach()
if(failed)
  string(REPLACE ";" "\n" failed "${failed}")
  message(FATAL_ERROR "${failed}")
endif()
