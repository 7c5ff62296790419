/*
 * Makes the sound engine callable from scripts. Each native function is a proxy that unpacks an
 * argument block, checks the strings and addresses it needs, and passes the call to the engine or
 * to a sound handle. Sounds travel to scripts as plain integer handles, with 0 for a sound that
 * wasn't started. A script can also fill an SSfxInfo record step by step and start it with
 * startSfxInfo, which reads the record's flags to choose the kind of start. The two initClass
 * methods register the functions, the speaker enum and the record with the script machine.
 */
#include "sound/st_sound_script.h"

#include <string.h>

#include "core/memory/debug_print.h"
#include "core/script_checks.h"
#include "core/text/strutil.h"
#include "sound/st_sound_engine.h"
#include "sound/st_sound_handles.h"

namespace {

const char* kSound = DEBUG_CHANNEL_SOUND;

// A cue by name, as scripts start it: found, not cached.
bool findCue(const char* name, HSound& cue)
{
    // A null name counts as not found, so callers may pass on the result of scriptStringArgument
    // without testing it.
    return name && cue.find(name);
}

// The script vector an address names, or null (a raised error) when the
// address is outside what scripts may reach.
const CVector* scriptVector(u32 address, const char* function)
{
    // A null address gives null without an error. A caller that must tell it from a refused
    // address has to test the address as well.
    if (!address)
        return nullptr;
    if (!scriptReachableRecord<CVector>(address)) {
        scriptRaise("SoundGlobals", function, "invalid vector argument");
        return nullptr;
    }
    return (const CVector*)(uintptr_t)address;
}

// Unlike scriptVector, this raises an error for a null address too. The pointer it returns leads
// into the script's own record, so what a proxy writes there is seen by the script.
SSfxInfo* sfxInfo(const CScriptArgs& args, int slot, const char* function)
{
    const u32 address = args.getWord(slot);
    if (address == 0 || !scriptReachableRecord<SSfxInfo>(address)) {
        scriptRaise("SoundGlobals", function, address == 0 ? "called on a NULL object" : "invalid SSfxInfo argument");
        return nullptr;
    }
    return (SSfxInfo*)(uintptr_t)address;
}

// In a function with a result, slot 0 of the block takes the result and the arguments start at
// slot 1. In the void functions below, the arguments start at slot 0.
void cacheSfx_proxy(void* block)
{
    CScriptArgs args(block);
    const char* name = scriptStringArgument(args, 1, "SoundGlobals", "cacheSfx");
    if (!name)
        return;
    // The count is also the index of the next free handle, so it must be tested before the slot is
    // taken.
    if (gSound->scriptHandleCount >= CSoundEngine::kMaxScriptHandles) {
        debugTextFunc(kSound, "cacheSfx", "Can not cache sound, too many script handles\n");
        args.setBool(0, false);
        return;
    }
    // The handle is a reference into the engine's array and not a local, so it outlives this call.
    HSound& handle = gSound->scriptHandles[gSound->scriptHandleCount++];
    args.setBool(0, handle.cache(name, true));
}

// Shared by the plain and the paused start, which differ only in the last argument and in the name
// given for errors.
void startSfxWith(void* block, const char* function, bool paused)
{
    CScriptArgs args(block);
    const char* name = scriptStringArgument(args, 1, "SoundGlobals", function);
    HSound cue;
    if (!findCue(name, cue)) {
        args.setInt(0, 0);
        return;
    }
    args.setWord(0, cue.start(nullptr, nullptr, 0, false, 0.0f, paused).getHandle());
}

void startSfx_proxy(void* block)
{
    startSfxWith(block, "startSfx", false);
}

void startSfxPaused_proxy(void* block)
{
    startSfxWith(block, "startSfxPaused", true);
}

void startSfxSpatialized_proxy(void* block)
{
    CScriptArgs args(block);
    const char* name = scriptStringArgument(args, 1, "SoundGlobals", "startSfxSpatialized");
    HSound cue;
    if (!findCue(name, cue)) {
        args.setInt(0, 0);
        return;
    }
    // The vector is read from the block as a value, whereas startSfxTracked receives an address.
    const CVector position = args.getVector(2);
    args.setWord(0, cue.start(position, nullptr, nullptr, 0, 0.0f, false).getHandle());
}

void startSfxTracked_proxy(void* block)
{
    CScriptArgs args(block);
    const char* name = scriptStringArgument(args, 1, "SoundGlobals", "startSfxTracked");
    if (!name)
        return;
    const u32 address = args.getWord(2);
    const CVector* position = scriptVector(address, "startSfxTracked");
    // A null position is allowed for a tracked sound. Only an address that was given and refused
    // ends the call here.
    if (address && !position)
        return;
    HSound cue;
    if (!findCue(name, cue)) {
        args.setInt(0, 0);
        return;
    }
    args.setWord(0, cue.start(position, args.getPointer(3), nullptr, 0, 0.0f, false).getHandle());
}

void pauseSfx_proxy(void* block)
{
    CScriptArgs args(block);
    // The script's number is turned back into a handle for the length of this call.
    HSoundInstance(args.getWord(0)).pause(args.getBool(1));
}

void killSfx_proxy(void* block)
{
    CScriptArgs args(block);
    HSoundInstance(args.getWord(0)).stop(false);
}

void isSfxActive_proxy(void* block)
{
    CScriptArgs args(block);
    args.setBool(0, HSoundInstance(args.getWord(1)).isActive());
}

void setMusic_proxy(void* block)
{
    CScriptArgs args(block);
    const char* name = scriptStringArgument(args, 1, "SoundGlobals", "setMusic");
    if (!name)
        return;
    gSound->setMusic(name);
    // True means that the name was passed on, not that a cue of that name exists or plays: the
    // engine may also hold the change back until a transition marker.
    args.setBool(0, true);
}

void setAmbience_proxy(void* block)
{
    CScriptArgs args(block);
    const char* name = scriptStringArgument(args, 1, "SoundGlobals", "setAmbience");
    if (!name)
        return;
    gSound->setAmbience(name);
    args.setBool(0, true);
}

void cacheSfxEventGroup_proxy(void* block)
{
    CScriptArgs(block).setInt(0, 0);
}

void setReverb_proxy(void* block)
{
    CScriptArgs args(block);
    const char* name = scriptStringArgument(args, 1, "SoundGlobals", "setReverb");
    if (!name)
        return;
    // The index of the matching preset is itself the reverb type that setMasterReverb takes. If
    // two presets share a name, the first is used.
    for (int i = 0; i < gSound->getReverbPresetCount(); i++) {
        if (__zevi_stricmp(gSound->getReverbPreset(i).name, name) == 0) {
            gSound->setMasterReverb(i);
            args.setBool(0, true);
            return;
        }
    }
    args.setBool(0, false);
}

void loadMixSnapshot_proxy(void* block)
{
    CScriptArgs args(block);
    if (const char* name = scriptStringArgument(args, 0, "SoundGlobals", "loadMixSnapshot"))
        gSound->loadMixSnapshot(name);
}

void unloadMixSnapshot_proxy(void*)
{
    // Restoring the saved volumes is the first step of every load.
    gSound->loadMixSnapshot(nullptr);
}

void startSfxInfo_proxy(void* block)
{
    CScriptArgs args(block);
    if (const SSfxInfo* info = sfxInfo(args, 1, "startSfxInfo"))
        args.setWord(0, startSfxInfo(info));
}

void setSfxInfo_proxy(void* block)
{
    CScriptArgs args(block);
    SSfxInfo* info = sfxInfo(args, 0, "setSfxInfo");
    // The string is only checked here; what gets stored is the raw word from the block, which
    // startSfxInfo turns into text when the sound starts.
    if (!info || !scriptStringArgument(args, 1, "SoundGlobals", "setSfxInfo"))
        return;
    info->name = args.getWord(1);
    // Everything but the name is cleared, so this call has to come before those that set a
    // position, tracking data or speakers.
    info->flags = info->speakers = 0;
    info->position = info->data = 0;
}

void setSfxSpatializedInfo_proxy(void* block)
{
    CScriptArgs args(block);
    if (SSfxInfo* info = sfxInfo(args, 0, "setSfxSpatializedInfo")) {
        // The two kinds exclude each other: setting one clears the other, and the later call
        // decides.
        info->flags = (info->flags | SSfxInfo::kSpatialized) & ~SSfxInfo::kTracked;
        // Only the address is stored. It is checked, and the vector looked up, when startSfxInfo
        // runs, so the vector must still be there by then.
        info->position = args.getWord(1);
    }
}

void setSfxTrackedInfo_proxy(void* block)
{
    CScriptArgs args(block);
    if (SSfxInfo* info = sfxInfo(args, 0, "setSfxTrackedInfo")) {
        info->flags = (info->flags | SSfxInfo::kTracked) & ~SSfxInfo::kSpatialized;
        info->position = args.getWord(1);
        // The data word is kept as it is and handed to the start call as a pointer.
        info->data = args.getWord(2);
    }
}

void addSfxControllerSpeakerInfo_proxy(void* block)
{
    CScriptArgs args(block);
    // Speakers are bits and add up over several calls.
    if (SSfxInfo* info = sfxInfo(args, 0, "addSfxControllerSpeakerInfo"))
        info->speakers |= args.getInt(1);
}

void removeSfxControllerSpeakerInfo_proxy(void* block)
{
    CScriptArgs args(block);
    // Clears just the given bits: 3 without 1 leaves 2.
    if (SSfxInfo* info = sfxInfo(args, 0, "removeSfxControllerSpeakerInfo"))
        info->speakers &= ~args.getInt(1);
}

void SSfxInfo_constructor_proxy(void* block)
{
    CScriptArgs args(block);
    const u32 address = args.getWord(0);
    // A zeroed record has no name, so startSfxInfo returns 0 for it until setSfxInfo is called. An
    // address out of reach is left alone without an error.
    if (address && scriptReachableRecord<SSfxInfo>(address))
        memset((void*)(uintptr_t)address, 0, sizeof(SSfxInfo));
}

void SSfxInfo_destructor_proxy(void*)
{
}

// Pairs a declaration with its proxy. The slots that the proxy reads and writes must agree with
// the declared result and parameters, and the C++ compiler doesn't check this.
struct SNative {
    const char* declaration;
    ScriptNativeFunction proxy;
};

const SNative kNatives[] = {
    { "bool cacheSfx(string name)", cacheSfx_proxy },
    { "int startSfx(string name)", startSfx_proxy },
    { "int startSfxPaused(string name)", startSfxPaused_proxy },
    { "int startSfxSpatialized(string name, vector pos)", startSfxSpatialized_proxy },
    { "int startSfxTracked(string name, @CVector pos, @void data)", startSfxTracked_proxy },
    { "void pauseSfx(int handle, bool flag)", pauseSfx_proxy },
    { "void killSfx(int handle)", killSfx_proxy },
    { "bool isSfxActive(int handle)", isSfxActive_proxy },
    { "bool setMusic(string name)", setMusic_proxy },
    { "bool setAmbience(string name)", setAmbience_proxy },
    { "int cacheSfxEventGroup(string name)", cacheSfxEventGroup_proxy },
    { "bool setReverb(string name)", setReverb_proxy },
    { "void loadMixSnapshot(string name)", loadMixSnapshot_proxy },
    { "void unloadMixSnapshot()", unloadMixSnapshot_proxy },
    { "int startSfxInfo(@SSfxInfo info)", startSfxInfo_proxy },
    { "void setSfxInfo(@SSfxInfo info, string name)", setSfxInfo_proxy },
    { "void setSfxSpatializedInfo(@SSfxInfo info, @CVector pos)", setSfxSpatializedInfo_proxy },
    { "void setSfxTrackedInfo(@SSfxInfo info, @CVector pos, @void data)", setSfxTrackedInfo_proxy },
    { "void addSfxControllerSpeakerInfo(@SSfxInfo info, EControllerSpeaker s)", addSfxControllerSpeakerInfo_proxy },
    { "void removeSfxControllerSpeakerInfo(@SSfxInfo info, EControllerSpeaker s)",
      removeSfxControllerSpeakerInfo_proxy },
};

void exportSpeakerEnum()
{
    static const struct {
        const char* name;
        int value;
    } kValues[] = {
        { "eControllerSpeaker_None", eControllerSpeaker_None }, { "eControllerSpeaker_1", eControllerSpeaker_1 },
        { "eControllerSpeaker_2", eControllerSpeaker_2 },       { "eControllerSpeaker_3", eControllerSpeaker_3 },
        { "eControllerSpeaker_4", eControllerSpeaker_4 },       { "eControllerSpeaker_Only", eControllerSpeaker_Only },
    };
    // The enum is declared before its values, which refer to it by name.
    scriptExportEnum("EControllerSpeaker");
    for (const auto& v : kValues)
        scriptExportEnumValue("EControllerSpeaker", v.name, v.value);
}

} // namespace

// Returns 0 when the name is missing, the cue isn't found or the position is refused. The info
// pointer itself isn't tested, so callers must pass a valid one.
u32 startSfxInfo(const SSfxInfo* info)
{
    const char* name = info->name ? scriptStringText(info->name) : nullptr;
    HSound cue;
    if (!findCue(name, cue))
        return 0;
    // This flag is tested before the tracked one, so it would win if both were set. A null
    // position fails here, since the vector is dereferenced for the start.
    if (info->flags & SSfxInfo::kSpatialized) {
        const CVector* at = scriptVector(info->position, "startSfxInfo");
        if (!at)
            return 0;
        return cue.start(*at, nullptr, nullptr, info->speakers, 0.0f, false).getHandle();
    }
    if (info->flags & SSfxInfo::kTracked) {
        const CVector* at = scriptVector(info->position, "startSfxInfo");
        // As in startSfxTracked, a tracked sound may go without a position, and only a refused
        // address ends the call.
        if (info->position && !at)
            return 0;
        return cue.start(at, (void*)(uintptr_t)info->data, nullptr, info->speakers, 0.0f, false).getHandle();
    }
    // With neither flag set, the sound starts without a position and takes only the speakers from
    // the record.
    return cue.start(nullptr, nullptr, info->speakers, false, 0.0f, false).getHandle();
}

void SoundGlobals::initClass()
{
    // The classes "CVector" and "SSfxInfo" are named before they are
    // declared: the machine takes a class name in a declaration at any time.
    exportSpeakerEnum();
    // Null in place of a class name exports these as free functions, unlike the constructor and
    // destructor of SSfxInfo below.
    for (const SNative& n : kNatives)
        scriptExportNativeFunction(nullptr, n.declaration, n.proxy);
}

void SSfxInfo::initClass()
{
    // The class gets the C++ size because the proxies read and write script instances directly as
    // SSfxInfo. It is exported before the two methods that name it.
    scriptExportClass("SSfxInfo", nullptr, (int)sizeof(SSfxInfo));
    scriptExportNativeFunction("SSfxInfo", "void constructor()", SSfxInfo_constructor_proxy);
    scriptExportNativeFunction("SSfxInfo", "void destructor()", SSfxInfo_destructor_proxy);
}
