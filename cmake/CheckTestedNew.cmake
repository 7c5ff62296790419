# cmake -DSOURCE_DIR=DIR -P CheckTestedNew.cmake
# A plain new never answers null: it ends in the fatal exit, and a compiler
# may drop a test of its result for null. An allocation whose result the
# next line tests is new (std::nothrow); this names every plain one there
# is in src/ and tools/.
cmake_minimum_required(VERSION 3.25)
file(GLOB_RECURSE sources ${SOURCE_DIR}/src/*.cpp ${SOURCE_DIR}/src/*.h
                          ${SOURCE_DIR}/tools/*.cpp ${SOURCE_DIR}/tools/*.h)
set(found "")
foreach(source IN LISTS sources)
  file(READ ${source} text)
  # ';' would split the text as a list.
  string(REPLACE ";" "," text "${text}")
  string(REGEX MATCHALL "= new [^( \n][^\n]*\n[ \t]*if \\(![ ]*[A-Za-z_][A-Za-z0-9_.>-]*\\)" hits "${text}")
  foreach(hit IN LISTS hits)
    file(RELATIVE_PATH name ${SOURCE_DIR} ${source})
    string(REPLACE "\n" " / " hit "${hit}")
    list(APPEND found "${name}: ${hit}")
  endforeach()
endforeach()
if(found)
  list(JOIN found "\n" found)
  message(FATAL_ERROR "a plain new whose result is tested for null (use new (std::nothrow)):\n${found}")
endif()
