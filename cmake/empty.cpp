// The one source of ruvu_test_support (tests/CMakeLists.txt), a library that
// only carries the test programs' shared links, include paths and
// precompiled headers: a static library needs at least one source.
