/*
 * Forwards the engine's sound pause and stop to gSoundControl.
 */
#include "platform/sound_control.h"

bool pauseSoundEngine(bool pause, bool all)
{
    return gSoundControl->pause(pause, all);
}

void stopSoundAtOnce()
{
    gSoundControl->stopAtOnce();
}
