#include "sound/sound_engine.h"

#include <string.h>

#include "core/memory/debug_print.h"

static CSoundEngine theSoundEngine;
CSoundEngine* gSound = &theSoundEngine;

CSoundEngine::CSoundEngine() : initialised(false)
{
    bankName[0] = 0;
}

void CSoundEngine::init(const char* name, bool)
{
    strncpy(bankName, name ? name : "", kMaxBankNameLength);
    bankName[kMaxBankNameLength] = 0;
    debugPrintf("CSoundEngine::init(%s)\n", bankName);
    initialised = true;
}

void CSoundEngine::kill()
{
    initialised = false;
}

void CSoundEngine::removeUnused()
{
}

void CSoundEngine::setListener(const CVector* position, const CVector*, const CEulerAngles*, int)
{
    if (position)
        listener = *position;
}
