// What the disc builder's bakers give: sources that make several files
// write them into a working folder, and each then passes through the
// converters like any source.
#pragma once

#include <string>

// A file a baker made: its name on the disc (relative, slashes) and where it
// was written.
struct SBakedFile {
    std::string discName;
    std::string path;
};
