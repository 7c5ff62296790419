#include "sound/sound_writer.h"

#include <string.h>
#include <strings.h>

#include <algorithm>

namespace {

void putWord(std::string& out, unsigned value)
{
    for (int i = 0; i < 4; i++)
        out += (char)((value >> (8 * i)) & 0xFF);
}

void putFloat(std::string& out, float value)
{
    unsigned word;
    memcpy(&word, &value, 4);
    putWord(out, word);
}

void putString(std::string& out, const std::string& text)
{
    out += text;
    out += '\0';
}

} // namespace

std::string writeSoundDefinition(std::vector<SSoundCueSource> cues)
{
    std::sort(cues.begin(), cues.end(), [](const SSoundCueSource& a, const SSoundCueSource& b) {
        return strcasecmp(a.name.c_str(), b.name.c_str()) < 0;
    });
    std::string out;
    putWord(out, 13);
    // The dependency list: its first record, an empty name, padding to 4.
    out.append(16, '\0');
    out += '\0';
    while (out.size() % 4)
        out += '\0';
    putWord(out, 0);       // channels
    putFloat(out, 0.0f);   // the priority ramp time
    putWord(out, 0);       // priorities
    putWord(out, 0);       // reverb presets
    putWord(out, 0);       // snapshots
    putWord(out, (unsigned)cues.size());
    for (const SSoundCueSource& cue : cues) {
        putString(out, cue.name);
        putWord(out, 0);                  // unnamed
        putWord(out, 1);                  // maximum live instances
        putWord(out, (unsigned)cue.channel);
        putWord(out, 0);                  // priority
        putWord(out, 0);                  // not 3D
        putFloat(out, 1.0f);              // volume
        putFloat(out, 0.0f);              // volume variation
        putFloat(out, 1.0f);              // pitch
        putFloat(out, 0.0f);              // pitch variation
        putFloat(out, 0.0f);              // fade-in
        putFloat(out, 0.0f);              // fade-out
        putFloat(out, 0.0f);              // reverb
        putWord(out, 1);                  // stop when the voices end
        const float unnamed[8] = { 1.0f, 1.0f, 0, 0, 0, 0, 0, 0 };
        for (float f : unnamed)
            putFloat(out, f);
        putFloat(out, 0.0f);              // minimum distance
        putFloat(out, 1000.0f);           // maximum distance
        putFloat(out, 0.0f);              // doppler
        putWord(out, 1);                  // one top-level sound: a random choice
        putWord(out, 3);
        putWord(out, 0);                  // no crossfade
        putFloat(out, 0.0f);
        putWord(out, (unsigned)cue.samples.size());
        for (const std::string& sample : cue.samples) {
            putWord(out, 1);
            putString(out, sample);
            putWord(out, 2);              // loaded on demand
            putWord(out, 0);              // no loop
            putWord(out, 0);              // no markers
            putWord(out, 0);              // no children
        }
    }
    return out;
}
