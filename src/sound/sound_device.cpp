// The sound device's shut-down entry, used before a restart or a power-off.

#include "platform/gcrun.h"

void killSoundImmediately()
{
    // No sound device runs yet: there is nothing to stop.
}
