#include "support/subtitle_support.h"

#include <string.h>

namespace {

void putU32(std::string& s, u32 v)
{
    // Low byte first whatever the host's order: 0x01020304 becomes 04 03 02 01.
    for (int i = 0; i < 4; i++)
        s += (char)(v >> (8 * i));
}

void putF32(std::string& s, float f)
{
    u32 bits;
    memcpy(&bits, &f, 4);
    putU32(s, bits);
}

} // namespace

std::string subtitleSetFile(const std::vector<SSubtitleFixtureLine>& lines, u32 version)
{
    const int kLanguages = 13;
    std::string s;
    putU32(s, version);
    s += std::string(16, '\x11');
    s += "source.cin";
    s += '\0';
    s += std::string(16, '\x22');
    s += '\0';
    while (s.size() % 4)
        s += '\x33';
    putU32(s, (u32)lines.size());
    for (const SSubtitleFixtureLine& line : lines) {
        for (int l = 0; l < kLanguages; l++) {
            std::string text = l == 0 ? line.english : l == 1 ? "fr:" + line.english : "";
            s += text;
            s += '\0';
            // n starts past the terminator, so "abc" needs no padding and an empty text takes four
            // bytes.
            for (size_t n = text.size() + 1; n % 4; n++)
                s += '\0';
        }
        putF32(s, line.start);
        putF32(s, line.end);
    }
    return s;
}
