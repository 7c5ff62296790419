# An engine library's files are compiled a few at a time as one: most of a
# file's compile is the headers every file of its folder repeats, and the two
# builds of a test run (optimised, sanitizers) compile every file. Files whose
# file-local names clash with another's are compiled alone
# (RUVU_COMPILED_ALONE, src/CMakeLists.txt). A batch size of 1 compiles every
# file alone (quicker to rebuild while editing one).
set(RUVU_UNITY_BATCH 8 CACHE STRING "Engine source files compiled together as one")

# ruvu_add_library(name)
# One static library per top-level folder of src/, its sources found under the
# folder. Headers are included from src/ ("core/memory/woxiheap.h").
#
# The layers call each other in both directions at a few seams (the core's
# heaps build themselves through the platform's set-up, the fatal exit ends in
# the platform's fatal screen), so the libraries are not linked to each other:
# every program links them all through `ruvu_engine`, one rescanned group.
function(ruvu_add_library name)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  # The program entry is compiled into the executable alone, so that test
  # programs can bring their own main.
  list(FILTER sources EXCLUDE REGEX "/gcmain\\.cpp$")
  if(NOT sources)
    # A folder whose subsystem is not built yet still exists as a target, so
    # the link group never changes shape.
    set(sources ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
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
