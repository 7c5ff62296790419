# cmake -DAUTORUN=FILE -DWORK=DIR -DDISC=DIR ... (GoldenRun.cmake's variables) -P AutorunGoldenRun.cmake
# GoldenRun.cmake on a copy of the disc DISC in WORK that has the automation
# file AUTORUN as its "autorun.txt": the game starts what the automation says
# while the input script plays.

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
file(COPY "${DISC}/" DESTINATION "${WORK}/disc")
file(COPY_FILE "${AUTORUN}" "${WORK}/disc/autorun.txt")
set(DISC "${WORK}/disc")
include(${CMAKE_CURRENT_LIST_DIR}/GoldenRun.cmake)
