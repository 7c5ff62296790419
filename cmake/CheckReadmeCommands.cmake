# cmake -DSOURCE_DIR=... -P CheckPackageList.cmake
# Fails when the README's install line does not name exactly the packages of
# .ci/packages, in the same order: the one list must stay the one list.

file(STRINGS ${SOURCE_DIR}/.ci/packages lines)
set(listed "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "#.*" "" line "${line}")
  string(STRIP "${line}" line)
  if(line)
    list(APPEND listed ${line})
  endif()
endforeach()

file(STRINGS ${SOURCE_DIR}/README.md install_lines REGEX "apt-get install ")
list(LENGTH install_lines count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "README.md has ${count} apt-get install lines; it must have one")
endif()
string(REGEX REPLACE ".*apt-get install +" "" named "${install_lines}")
string(REGEX REPLACE " +-[^ ]*" "" named "${named}")
string(STRIP "${named}" named)
string(REGEX REPLACE " +" ";" named "${named}")

if(NOT named STREQUAL listed)
  list(JOIN listed " " want)
  list(JOIN named " " have)
  message(FATAL_ERROR "README.md's install line names\n  ${have}\nbut .ci/packages lists\n  ${want}")
endif()
message(STATUS "README.md installs the packages of .ci/packages")
