#include "sound/sound_engine.h"

#include <stdio.h>
#include <string.h>

#include "core/io/woxstream.h"
#include "core/io/woxstream_file.h"
#include "core/memory/debug_print.h"
#include "core/text/strlist.h"
#include "core/text/woxstring.h"
#include "framework/gamebase.h"
#include "sound/sound_cache.h"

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
    gSoundCache->init();
    initialised = true;
    char file[kMaxBankNameLength + 8];
    snprintf(file, sizeof file, "%s.snb", bankName);
    CInStreamFile in;
    if (!bankName[0] || !in.open("sound", file, eFileModeBinary))
        return;
    DynamicString error;
    CStrList warnings;
    if (!loadBinary(in, error, warnings))
        debugText("SOUND", "Could not load the sound definition %s: %s\n", file, (const char*)error);
    else
        debugText("SOUND", "Loaded %d cues from sound\\%s\n", gSoundCache->getCueCount(), file);
}

void CSoundEngine::kill()
{
    gSoundCache->kill();
    initialised = false;
}

void CSoundEngine::removeUnused()
{
    gSoundCache->removeUnused();
}

namespace {

bool readCount(CInStream& in, int maximum, s32* count, const char* what, String& error)
{
    u8 b[4];
    if (in.read(b, 4) != 4) {
        error = "The sound definition ends inside a record";
        return false;
    }
    *count = (s32)((u32)b[0] | (u32)b[1] << 8 | (u32)b[2] << 16 | (u32)b[3] << 24);
    if (*count < 0 || *count > maximum) {
        error.printf("The sound definition has %d %s", *count, what);
        return false;
    }
    return true;
}

// A NUL-terminated name and then bytes of fixed fields.
bool skipRecord(CInStream& in, int fieldBytes, String& error)
{
    int c;
    int length = 0;
    while ((c = in.getChar()) > 0)
        if (++length > 512)
            break;
    u8 fields[64];
    if (c != 0 || in.read(fields, fieldBytes) != fieldBytes) {
        error = "The sound definition ends inside a record";
        return false;
    }
    return true;
}

} // namespace

bool CSoundEngine::loadBinary(CInStream& in, String& error, CStrList& warnings)
{
    s32 version = -1;
    if (!readCount(in, 0x7FFFFFFF, &version, "as its version", error))
        return false;
    if (version != kDefinitionVersion) {
        error.printf("Bad version %d must be %d", version, (int)kDefinitionVersion);
        return false;
    }
    // The file's bytes come from the disc: a damaged list is the file's
    // error, not the game's end.
    if (!readPastAssetBuildDependencyList(in)) {
        error = "The sound definition ends inside its dependency list";
        return false;
    }
    s32 count;
    if (!readCount(in, kMaxChannels, &count, "channels", error))
        return false;
    for (int i = 0; i < count; i++)
        if (!skipRecord(in, 8, error))
            return false;
    u8 rampTime[4];
    if (in.read(rampTime, 4) != 4) {
        error = "The sound definition ends inside a record";
        return false;
    }
    if (!readCount(in, kMaxPriorities, &count, "priorities", error))
        return false;
    for (int i = 0; i < count; i++)
        if (!skipRecord(in, 4, error))
            return false;
    if (!readCount(in, kMaxReverbPresets, &count, "reverb presets", error))
        return false;
    for (int i = 0; i < count; i++)
        if (!skipRecord(in, 44, error))
            return false;
    if (!readCount(in, kMaxSnapshots, &count, "mix snapshots", error))
        return false;
    for (int i = 0; i < count; i++) {
        s32 entries;
        if (!skipRecord(in, 0, error) || !readCount(in, kMaxSnapshotEntries, &entries, "snapshot entries", error))
            return false;
        for (int e = 0; e < entries; e++) {
            u8 entry[8];
            if (in.read(entry, 8) != 8) {
                error = "The sound definition ends inside a record";
                return false;
            }
        }
    }
    return gSoundCache->loadBinary(in, error, warnings);
}

void CSoundEngine::setListener(const CVector* position, const CVector*, const CEulerAngles*, int)
{
    if (position)
        listener = *position;
}
