// What the fuzz targets that need host files share: a scratch directory that
// lives as long as the fuzzing process, and whole-file writes into it.
#pragma once

#include <stddef.h>

#include <string>

// A fresh directory under /tmp, removed with everything in it at exit.
const std::string& fuzzDirectory();
// Writes the bytes as the whole of the host file; aborts when it can't.
void writeFuzzFile(const std::string& path, const void* data, size_t size);
