// Whole-file reads and writes of host files, for the disc builder and its
// converters.
#pragma once

#include <stddef.h>

#include <string>

// Reads the whole file into bytes (replacing what they held); false when it
// can't be opened or read.
bool readHostFile(const std::string& path, std::string& bytes);

// Writes size bytes as the whole file; false when it can't be created or
// written, or fails to close. The directories must exist.
bool writeHostFile(const std::string& path, const void* data, size_t size);

// Creates the directories of path (everything before its last slash);
// existing ones are fine.
bool makeParentDirectories(const std::string& path);
