# Checks, before anything is built, that every outside library the chosen
# parts of the build use is there, and stops at once naming the Debian
# package that brings each missing one. The packages are listed in
# .ci/packages (which .ci/run installs and the README names).

set(_ruvu_missing_packages "")

# ruvu_require_package(NAME DEBIAN-PACKAGE [TARGET target] [find_package arguments...])
# Looks the library up with find_package; when it is not found (or the
# imported target named after TARGET does not exist) the Debian package is
# noted as missing.
function(ruvu_require_package name package)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "TARGET" "")
  find_package(${name} ${arg_UNPARSED_ARGUMENTS} QUIET)
  string(TOUPPER ${name} upper)
  set(found FALSE)
  if(${name}_FOUND OR ${upper}_FOUND)
    set(found TRUE)
  endif()
  if(found AND arg_TARGET AND NOT TARGET ${arg_TARGET})
    set(found FALSE)
  endif()
  if(NOT found)
    message(STATUS "Not found: ${name} (Debian package ${package})")
    set(_ruvu_missing_packages ${_ruvu_missing_packages} ${package} PARENT_SCOPE)
  endif()
endfunction()

# The engine: screenshots and texture sources, film frames.
ruvu_require_package(PNG libpng-dev)
ruvu_require_package(JPEG libjpeg62-turbo-dev)
# The window, its sound and its game controllers.
ruvu_require_package(SDL2 libsdl2-dev TARGET SDL2::SDL2 CONFIG)
# The disc builder: fonts baked with FreeType from the DejaVu faces, models
# read from glTF with tinygltf.
ruvu_require_package(Freetype libfreetype-dev)
ruvu_require_package(TinyGLTF libtinygltf-dev CONFIG TARGET TinyGLTF::TinyGLTF)
set(RUVU_DEJAVU_DIR /usr/share/fonts/truetype/dejavu)
if(NOT EXISTS ${RUVU_DEJAVU_DIR}/DejaVuSans.ttf OR CMAKE_DISABLE_FIND_PACKAGE_DejaVu)
  message(STATUS "Not found: ${RUVU_DEJAVU_DIR}/DejaVuSans.ttf (Debian package fonts-dejavu-core)")
  list(APPEND _ruvu_missing_packages fonts-dejavu-core)
endif()
if(RUVU_TESTS)
  ruvu_require_package(GTest libgtest-dev)
  ruvu_require_package(GTest libgmock-dev TARGET GTest::gmock)
  # The skeletal rigs' differential test poses joints with GLM.
  ruvu_require_package(glm libglm-dev CONFIG)
endif()
if(RUVU_BENCH)
  # The benchmarks' outside references.
  ruvu_require_package(benchmark libbenchmark-dev CONFIG)
  ruvu_require_package(glm libglm-dev CONFIG)
  ruvu_require_package(ZLIB zlib1g-dev)
  ruvu_require_package(BZip2 libbz2-dev)
  # The sound mixer's reference has no CMake package; pkg-config finds it.
  find_package(PkgConfig QUIET)
  if(PKG_CONFIG_FOUND)
    pkg_check_modules(SAMPLERATE QUIET samplerate)
  endif()
  if(NOT SAMPLERATE_FOUND)
    message(STATUS "Not found: samplerate (Debian package libsamplerate0-dev)")
    list(APPEND _ruvu_missing_packages libsamplerate0-dev)
  endif()
endif()

if(_ruvu_missing_packages)
  list(REMOVE_DUPLICATES _ruvu_missing_packages)
  list(JOIN _ruvu_missing_packages " " _ruvu_missing_text)
  message(FATAL_ERROR
    "Missing Debian packages: ${_ruvu_missing_text}\n"
    "Install them with\n"
    "    .ci/install-packages\n"
    "(which installs every missing package of .ci/packages, the list of all the project needs;\n"
    "the README's ./run-game and ./run-tests run it first).")
endif()
