# cmake -DSEEDS=PROGRAM -DCORPORA=DIR -DDISC=DIR -DSETS=DIR -DSOUNDS=DIR -DEXTRA=FILE -P WriteFuzzCorpora.cmake
# Writes the fuzz targets' starting corpora afresh: a directory for every
# target in DIR (so that one without seeds starts from nothing), the seeds
# PROGRAM (fuzz_seeds) writes from the engine's writers, the disc DISC and
# the readable sets in SETS the disc's sets are built from, the WAV
# recordings in SOUNDS the disc's samples are built from (cut short), and
# the files EXTRA lists for a target, copied into its directory (EXTRA is a
# CMake file setting `targets` to the targets' names and
# extra_seeds_<target> to file names).

cmake_minimum_required(VERSION 3.25)
include(${EXTRA})
file(REMOVE_RECURSE ${CORPORA})
foreach(target IN LISTS targets)
  file(MAKE_DIRECTORY ${CORPORA}/${target})
endforeach()
execute_process(COMMAND ${SEEDS} ${CORPORA} ${DISC} ${SETS} ${SOUNDS} RESULT_VARIABLE status)
if(NOT status STREQUAL "0")
  message(FATAL_ERROR "${SEEDS} ${CORPORA} ${DISC} ${SETS} ${SOUNDS} ended with ${status}")
endif()
foreach(target IN LISTS targets)
  foreach(seed IN LISTS extra_seeds_${target})
    if(NOT EXISTS ${seed})
      message(FATAL_ERROR "the seed ${seed} of ${target} does not exist")
    endif()
    file(COPY ${seed} DESTINATION ${CORPORA}/${target})
  endforeach()
endforeach()
