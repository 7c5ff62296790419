# cmake -DSAVETOOL=PATH -DDISC=DIR -DWORK=DIR -P SaveTool.cmake
# savetool's command line and its messages: its usage text, a console-memory
# folder it refuses rather than makes (unless asked to add), and each
# profile it refuses, with the reason in words and status 1. A command's
# names are all or nothing: one refused, none is written (nor a new folder
# made).

cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
set(nand ${WORK}/nand)

# Each case: the arguments (','-separated), the status, a
# pattern the output must match.
set(cases
  "--help|0|^usage: savetool .*at most 20 profiles"
  "-h|0|^usage: savetool "
  "|2|^usage: savetool "
  "--bogus|2|^usage: savetool "
  "${nand},add|2|^usage: savetool "
  "${nand},rename,Anna|2|^usage: savetool "
  "${WORK}/mistyped|2|no console memory folder [^\n]*/mistyped: No such file or directory"
  "${WORK}/mistyped,delete,Anna|2|no console memory folder"
  "--disc,${DISC},${WORK}/fresh,add,Bob,A name of twenty char|1|^savetool: can't add \"A name of twenty char\": a name has 1 to 19 characters\nsavetool: nothing was written to [^\n]*/fresh\n0 profiles\n$"
  "--disc,${DISC},${nand},add,Anna|0|^Making the console memory folder [^\n]*/nand\n1 profile\n0 Anna [^\n]*\n$"
  "${nand},add,Anna|1|can't add \"Anna\": there is a profile of that name already\nsavetool: nothing was written to [^\n]*\n1 profile\n"
  "${nand},add,A name of twenty char|1|can't add \"A name of twenty char\": a name has 1 to 19 characters\nsavetool: nothing was written to [^\n]*\n1 profile\n"
  "${nand},delete,Bob|1|can't delete \"Bob\": there is no profile of that name\nsavetool: nothing was written to [^\n]*\n1 profile\n"
  "${nand},add,B2,B3,B4,B5,B6,B7,B8,B9,B10,B11,B12,B13,B14,B15,B16,B17,B18,B19,B20,B21|1|can't add \"B21\": the save already holds 20 profiles, the most it can\nsavetool: nothing was written to [^\n]*\n1 profile\n"
  "${nand},add,B2,B3,B4,B5,B6,B7,B8,B9,B10,B11,B12,B13,B14,B15,B16,B17,B18,B19,B20|0|^20 profiles\n"
  "${nand},delete,B20|0|^19 profiles\n"
  "${nand},delete,B19,B19|1|can't delete \"B19\": there is no profile of that name\nsavetool: nothing was written to [^\n]*\n19 profiles\n"
  "${nand},add,Zoë|0|^20 profiles\n0 Anna [^\n]*\n(.*\n)*19 Zoë floor "
  "${nand},delete,Zoë|0|^19 profiles\n"
  "${nand},add,éééééééééééééééééééé|1|can't add \"éééééééééééééééééééé\": a name has 1 to 19 characters\n"
  "${nand},add,Ωmega|1|can't add \"Ωmega\": the game's font can't draw Ω "
  "${nand},add,ééééééééééééééééééé|0|^20 profiles\n0 Anna [^\n]*\n(.*\n)*19 ééééééééééééééééééé floor "
  # Read back from the file, which keeps a letter in one byte.
  "${nand}|0|^20 profiles\n0 Anna [^\n]*\n(.*\n)*19 ééééééééééééééééééé floor "
  "${nand},delete,ééééééééééééééééééé,Anna|0|^18 profiles\n0 B2 "
  "${nand},add,Zoë|0|^19 profiles\n"
  "${nand}|0|^19 profiles\n(.*\n)*18 Zoë floor "
  "${WORK}|0|No save file in [^\n]*\n0 profiles\n"
)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 arguments)
  list(GET parts 1 status_wanted)
  list(GET parts 2 pattern)
  string(REPLACE "," ";" arguments "${arguments}")
  execute_process(COMMAND ${SAVETOOL} ${arguments} WORKING_DIRECTORY ${WORK} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status STREQUAL status_wanted)
    message(FATAL_ERROR "savetool ${arguments}\nended with ${status}, not ${status_wanted}:\n${out}")
  endif()
  if(NOT out MATCHES "${pattern}")
    message(FATAL_ERROR "savetool ${arguments}\nsaid\n${out}\nwhich does not match ${pattern}")
  endif()
endforeach()
# Neither a mistyped folder, nor one whose names were refused, nor one
# named after an option was made.
foreach(folder mistyped fresh --help -h --bogus)
  if(EXISTS ${WORK}/${folder})
    message(FATAL_ERROR "savetool made the folder ${WORK}/${folder}")
  endif()
endforeach()
