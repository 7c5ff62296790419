// Builds subtitle sets (".subb") for the tests of every reader of them.
#pragma once

#include <string>
#include <vector>

#include "console/types.h"

struct SSubtitleFixtureLine {
    std::string english;   // language 0; language 1 gets "fr:" and the same text
    float start;
    float end;
};

// The file: the version, a dependency list naming one source, the lines.
std::string subtitleSetFile(const std::vector<SSubtitleFixtureLine>& lines, u32 version = 3);
