# Compiler and linker settings shared by every target.

# Engine memory must be 32-bit addressable (the script machine keeps pointers
# in 32-bit slots), so executables are linked without PIE and static objects
# sit low in the address space.
set(CMAKE_POSITION_INDEPENDENT_CODE OFF)
add_compile_options(-fno-pie)
add_link_options(-no-pie)

# Linking is a large part of a build (a hundred programs, each holding the
# whole engine and its debug info); LLVM's linker (Debian package lld) takes
# a third of the processor time of the system's default one. Without it the
# default links.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld RUVU_HAVE_LLD)
if(RUVU_HAVE_LLD)
  add_link_options(-fuse-ld=lld)
else()
  message(STATUS "Not found: the LLVM linker (Debian package lld); linking with the default")
endif()

add_compile_options(
  -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers
  # Loaders reinterpret file bytes as records, as the console's compiler allowed.
  -fno-strict-aliasing
  # Single-precision results must be identical on every machine.
  -ffp-contract=off -fno-fast-math
)

# Fuzzing builds instrument the whole engine for coverage, not only the
# harness. The sanitizer build, which builds the targets with libFuzzer to
# run their seeds, leaves the engine without it: a call at every comparison
# of the pixel loops would slow the game runs of its tests, and running the
# seeds needs no coverage.
option(RUVU_FUZZ_COVERAGE "With RUVU_FUZZ, instrument the whole engine for libFuzzer's coverage" ON)
if(RUVU_FUZZ AND RUVU_FUZZ_COVERAGE)
  add_compile_options(-fsanitize=fuzzer-no-link)
  add_link_options(-fsanitize=fuzzer-no-link)
endif()

set(RUVU_SANITIZE "" CACHE STRING "Sanitizers to build with (for example address,undefined)")
if(RUVU_SANITIZE)
  add_compile_options(-fsanitize=${RUVU_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${RUVU_SANITIZE})
endif()

# The test and fuzz programs' own code carries line tables and function names
# (-g1) in the optimised build: every stack trace, the sanitizers' included,
# still names files and lines, and their compile time drops by a third. The
# engine, the game and the tools keep full debug info; set this to -g for a
# session in the debugger on a test.
set(RUVU_TEST_DEBUG_INFO "-g1" CACHE STRING "Debug info level of the test and fuzz programs' code in RelWithDebInfo builds")

# The test programs' own code (tests/) is compiled less optimised than the
# engine it calls, which takes a sixth (-O1) to a half (-O0) off its compile
# time: the engine, the game and the tools, where the tests' time goes, keep
# their optimisation.
# RelWithDebInfo builds take the first option, Debug builds the second (empty
# adds nothing: a plain Debug build is -O0 already; the sanitizer preset's
# Debug build is -O1 and sets -O0 here). One option each.
set(RUVU_TEST_OPTIMIZATION "-O1" CACHE STRING "Optimisation of the test programs' code in RelWithDebInfo builds")
set(RUVU_TEST_OPTIMIZATION_DEBUG "" CACHE STRING "Optimisation of the test programs' code in Debug builds")
