#include "platform/sound_control.h"

TSeam<const SSoundControl> gSoundControl("gSoundControl", "sound");

bool pauseSoundEngine(bool pause, bool all)
{
    return gSoundControl && gSoundControl->pause(pause, all);
}

void stopSoundAtOnce()
{
    if (gSoundControl)
        gSoundControl->stopAtOnce();
}
