#include "sound/sound_handle.h"

#include <stdio.h>

#include "core/memory/debug_print.h"

HSoundInstance startSfxTracked(const char* name, const CVector*, void*)
{
    // No bank is loaded yet, so no cue of any name is cached.
    debugText("SOUND", "startSfxTracked: no cue '%s'\n", name ? name : "");
    return HSoundInstance();
}

bool HSound::find(const char* cueName)
{
    snprintf(name, sizeof name, "%s", cueName ? cueName : "");
    valid = false;
    length = 0.0f;
    return valid;
}

bool HSound::cache(const char* cueName, bool log)
{
    if (!find(cueName) && log)
        debugText("SOUND", "ERROR: %s\n", name);
    return valid;
}

HSoundInstance HSound::start(void*, const char*, int, bool, float, bool)
{
    return HSoundInstance();
}
