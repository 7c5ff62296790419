// The sound engine as scripts see it: the global functions of SoundGlobals
// (cue caching and starts by name, music, ambience, reverb and mix
// snapshots) and the structure SSfxInfo that describes a start with a
// position, tracking and the remotes' speakers.
#pragma once

#include "console/types.h"

// Speaker-mask bits of a start: remotes 1 to 4, and "off the television".
enum EControllerSpeaker {
    eControllerSpeaker_None = 0,
    eControllerSpeaker_1 = 2,
    eControllerSpeaker_2 = 4,
    eControllerSpeaker_3 = 8,
    eControllerSpeaker_4 = 16,
    eControllerSpeaker_Only = 32,
};

// A script's description of a start, in script memory (20 bytes): the name
// is the script's string as it was given, position and data are script
// addresses.
struct SSfxInfo {
    enum { kSpatialized = 1, kTracked = 2 };
    u32 name;
    s32 flags;
    s32 speakers;
    u32 position;
    u32 data;

    static void initClass();
};
static_assert(sizeof(SSfxInfo) == 20, "scripts lay out SSfxInfo in 20 bytes");

class SoundGlobals {
public:
    static void initClass();
};

// The start SSfxInfo describes (positional, tracked or plain, on its
// speakers): the new instance's handle, or 0.
u32 startSfxInfo(const SSfxInfo* info);
