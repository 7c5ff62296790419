# cmake -DDISC=DIR "-DPRESENT=NAME;..." "-DABSENT=NAME;..." -P DiscFiles.cmake
# Fails unless every PRESENT path exists under the disc directory DIR and
# no ABSENT one does.
set(failed "")
foreach(name IN LISTS PRESENT)
  if(NOT EXISTS "${DISC}/${name}")
    list(APPEND failed "the disc lacks ${name}")
  endif()
endforeach()
foreach(name IN LISTS ABSENT)
  if(EXISTS "${DISC}/${name}")
    list(APPEND failed "the disc holds ${name}")
  endif()
endforeach()
if(failed)
  string(REPLACE ";" "\n" failed "${failed}")
  message(FATAL_ERROR "${failed}")
endif()
