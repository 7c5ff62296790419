/*
 * Gives the platform's gSoundControl its two entries: the engine's pause and killSoundImmediately.
 */
#include "sound/sound_seams.h"

#include "platform/sound_control.h"
#include "sound/st_sound_engine.h"
#include "sound/st_wiisound.h"

static const SSoundControl kSoundControl = {
    [](bool pause, bool all) { return gSound->pause(pause, all); },
    killSoundImmediately,
};

void installSoundSeams()
{
    gSoundControl.install(&kSoundControl);
}
