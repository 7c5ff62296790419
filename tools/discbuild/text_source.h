// The start the converters of readable text sources share: the source read
// whole, its text converted, and the disc name given the converted file's
// extension.
#pragma once

#include <string.h>

#include <string>

#include "discbuild/host_file.h"

// The bytes for a source's text; false with the reason.
typedef bool (*TextSourceConverter)(const std::string& text, std::string& bytes, std::string& error);

// Reads sourcePath and converts its text; discName's extension `from` then
// becomes `to`. False with the reason: `unreadable` when the file can't be
// read, else the converter's.
inline bool convertTextSource(const std::string& sourcePath, TextSourceConverter convert, const char* unreadable,
                              const char* from, const char* to, std::string& discName, std::string& bytes,
                              std::string& error)
{
    std::string text;
    if (!readHostFile(sourcePath, text)) {
        error = unreadable;
        return false;
    }
    if (!convert(text, bytes, error))
        return false;
    discName = discName.substr(0, discName.size() - strlen(from)) + to;
    return true;
}
