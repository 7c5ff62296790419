#include "sound/sound_handle.h"

#include "core/memory/debug_print.h"

HSoundInstance startSfxTracked(const char* name, const CVector*, void*)
{
    // No bank is loaded yet, so no cue of any name is cached.
    debugText("SOUND", "startSfxTracked: no cue '%s'\n", name ? name : "");
    return HSoundInstance();
}
