# An engine library's files are compiled a few at a time as one: most of a
# file's compile is the headers every file of its folder repeats, and the two
# builds of a test run (optimised, sanitizers) compile every file. Files whose
# file-local names clash with another's are compiled alone
# (RUVU_COMPILED_ALONE, src/CMakeLists.txt). A batch size of 1 compiles every
# file alone (quicker to rebuild while editing one).
set(RUVU_UNITY_BATCH 8 CACHE STRING "Engine source files compiled together as one")

# ruvu_add_library(name)
# One static library of each line of src/layers.txt, its sources found under
# the folders the line gives it (RUVU_LIBRARY_FOLDERS, set by
# src/CMakeLists.txt), less those under another library's folder. Headers are
# included from src/ ("core/memory/woxiheap.h"). The library's own
# CMakeLists.txt links the libraries before it that it uses; a test program
# of the library links it and so only those.
function(ruvu_add_library name)
  set(sources)
  foreach(folder ${RUVU_LIBRARY_FOLDERS})
    file(GLOB_RECURSE found CONFIGURE_DEPENDS
         ${PROJECT_SOURCE_DIR}/src/${folder}/*.cpp ${PROJECT_SOURCE_DIR}/src/${folder}/*.c)
    list(APPEND sources ${found})
  endforeach()
  foreach(folder ${RUVU_LIBRARY_OTHER_FOLDERS})
    list(FILTER sources EXCLUDE REGEX "^${PROJECT_SOURCE_DIR}/src/${folder}/")
  endforeach()
  # The program entry is compiled into the executable alone, so that test
  # programs can bring their own main.
  list(FILTER sources EXCLUDE REGEX "/gcmain\\.cpp$")
  if(NOT sources)
    message(FATAL_ERROR "The library ${name} has no sources under src/ (${RUVU_LIBRARY_FOLDERS})")
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  if(RUVU_UNITY_BATCH GREATER 1)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${RUVU_UNITY_BATCH})
    foreach(source ${sources})
      file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR}/src ${source})
      if(relative IN_LIST RUVU_COMPILED_ALONE)
        set_source_files_properties(${source} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endforeach()
  endif()
  set_property(GLOBAL APPEND PROPERTY RUVU_ENGINE_LIBS ${name})
endfunction()

# ruvu_add_program(name source...): an executable linked against the engine.
function(ruvu_add_program name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE ruvu_engine)
endfunction()
