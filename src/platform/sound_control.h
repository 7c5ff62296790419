// What the platform's screens (the disc-error screens, the HOME menu) and
// its reset and power buttons ask of the sound engine above them: a pause
// while a screen shows, and the sound device stopped at once before the
// console restarts or powers off. The sound engine installs these at
// start-up (installSoundSeams, sound/sound_seams.h); without it there is no
// sound to pause or stop.
#pragma once

#include "core/seam.h"

struct SSoundControl {
    // Pauses or resumes the sound (all: every channel, not only the game's);
    // answers whether it was paused before.
    bool (*pause)(bool pause, bool all);
    void (*stopAtOnce)();
};

extern TSeam<const SSoundControl> gSoundControl;

// Through the seam; false (not paused before) and nothing without it.
bool pauseSoundEngine(bool pause, bool all);
void stopSoundAtOnce();
