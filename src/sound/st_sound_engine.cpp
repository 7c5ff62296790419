/*
 * Ties the sound system together: it loads the definition, steps the parts each frame and hands
 * out cue instances. init clears the caches, brings up the device and reads the file, whose mix
 * tables stay here while its cues go to the sound cache. startSound copies a cue's settings into a
 * free slot of a fixed array and returns a handle; process, pause and stop then visit the slots
 * whose handle is not 0. Package handlers feed samples straight into the sample cache.
 */
#include "sound/st_sound_engine.h"

#include <stdio.h>
#include <string.h>

#include "core/io/woxstream.h"
#include "core/io/woxstream_file.h"
#include "core/memory/debug_print.h"
#include "core/memory/profile.h"
#include "core/text/newmsg.h"
#include "core/vartable.h"
#include "framework/asset_build_list.h"
#include "platform/gcdvd.h"
#include "platform/system.h"
#include "render/resources/safe_area.h"
#include "render/scene/editor_tools.h"
#include "sound/st_sample_cache.h"
#include "sound/st_sound.h"
#include "sound/st_sound_cache.h"

static CSoundEngine theSoundEngine;
CSoundEngine* gSound = &theSoundEngine;

// Text waiting to be shown by process, which reads and clears it under debugMessageMutex; an empty
// string means nothing is waiting.
char debugMessageStatus[256];
const char* const kSoundDirectory = "sound";
const char* const kSoundExtensionBinary = ".snb";
const char* const kSoundExtension = kSoundExtensionBinary;
const char* const kSoundDebugMessageId = "sound";

namespace {

const char* kSound = DEBUG_CHANNEL_SOUND;

// Returns false so that a reader can set the reason and fail in one statement.
bool truncated(String& error)
{
    error = "The sound definition ends inside a record";
    return false;
}

// A table's count: refused beyond the table (files hold no more).
bool readCount(CInStream& in, int maximum, const char* what, s32* count, String& error)
{
    if (!readBinary(in, count))
        return truncated(error);
    // Checked before the caller stores the count or loops over it, since the tables are fixed
    // arrays. A count equal to the maximum still fits.
    if (*count < 0 || *count > maximum) {
        error.printf("The sound definition has %d %s, at most %d", *count, what, maximum);
        return false;
    }
    return true;
}

} // namespace

CSoundEngine::CSoundEngine()
    : paused(false), debugMode(0), processingTime(0.0f), scriptHandleCount(0), channelCount(0),
      priorityRampTime(0.0f), priorityCount(0), presetCount(0), snapshotCount(0), currentSnapshot(-1), musicState(0),
      transitionMarker(-1), masterReverb(0), initialised(false), pauseMutex(nullptr), debugMessageMutex(nullptr)
{
    resetTables();
}

void CSoundEngine::resetTables()
{
    // Every slot is reset, not just the counted ones, so a shorter definition loaded later leaves
    // nothing of a longer one behind.
    channelCount = 0;
    for (CSoundChannel& c : channels)
        c.reset();
    priorityRampTime = 0.0f;
    priorityCount = 0;
    for (CSoundPriority& p : priorities)
        p.reset();
    presetCount = 0;
    for (CReverbPreset& p : presets)
        p.reset();
    snapshotCount = 0;
    for (CMixSnapshot& s : snapshots)
        s.reset();
    // -1 stands for no snapshot, as 0 is a valid index.
    currentSnapshot = -1;
}

bool CSoundEngine::init(const char* name, bool flag)
{
    warnings.removeAll();
    // The caches are emptied before the definition is read, because the sound cache appends the
    // cues it loads to those it holds.
    gSampleCache->init();
    gSoundCache->init();
    if (!gSoundDevice->init()) {
        debugTextFunc(kSound, "CSoundEngine::init", "Could not initialize sound device\n");
        return false;
    }
    for (HSound& h : scriptHandles)
        h.release();
    scriptHandleCount = 0;
    for (CSoundCueInstance& i : instances)
        i.reset();
    resetTables();
    setSoundEngineDefaults();
    DynamicString path;
    // The name "main" gives the path "sound\main.snb". Without a name the path of the last load is
    // used again, and if there is none, init succeeds with no definition.
    if (name && name[0]) {
        char text[512];
        snprintf(text, sizeof text, "%s\\%s%s", kSoundDirectory, name, kSoundExtension);
        path = text;
    } else {
        path = definitionPath;
    }
    if (!path.isEmpty() && !load(path, flag))
        return false;
    // Has to follow the load, which sets the channel count and names used here; the presets below
    // likewise come from the file.
    registerMixVolumes();
    for (int i = 0; i < presetCount; i++)
        gSoundDevice->setReverbParameters(i, presets[i].parameters);
    // Created once and kept over later calls of init. Failure is only logged, since process checks
    // for the mutex before using it.
    if (!debugMessageMutex) {
        debugMessageMutex = createMutex();
        if (!debugMessageMutex)
            debugTextFunc(kSound, "CSoundEngine::init", "Could not create debug message mutex '%s'\n",
                          kSoundDebugMessageId);
    }
    resetMusicChange();
    musicCue.release();
    ambienceCue.release();
    processingTime = 0.0f;
    // Set last, because process does nothing until it is true.
    initialised = true;
    return true;
}

void CSoundEngine::registerMixVolumes()
{
    char category[64];
    snprintf(category, sizeof category, "Sound (%s)", getPlatformCode((EPlatform)10));
    for (int i = 0; i < channelCount; i++) {
        char name[600];
        snprintf(name, sizeof name, "%s Mix Volume", (const char*)channels[i].name);
        // The variable table gets the address of the channel's own volume, so a change there acts
        // on the mix directly. The channels are a member array, so the address stays good as long
        // as the engine exists.
        gGVars->insert(category, name, &channels[i].mixVolume, 2, 0.0f, 1.0f, 0.01f, false);
    }
}

void CSoundEngine::kill()
{
    warnings.removeAll();
    // Whatever plays is stopped first, while the cues, samples and device it relies on still
    // exist.
    setMusic(nullptr);
    setAmbience(nullptr);
    for (CSoundCueInstance& i : instances)
        if (i.handle)
            i.stop(true);
    gSoundCache->kill();
    gSampleCache->kill();
    gSoundDevice->kill();
    initialised = false;
}

bool CSoundEngine::load(const char* path, bool)
{
    warnings.removeAll();
    // Remembered before the file is opened, so even after a failed load an init without a name
    // tries this path again.
    definitionPath = path;
    DynamicString error;
    CInStreamFile in;
    bool ok;
    if (!in.open(path, eFileModeBinary)) {
        error.printf("Can't open sound binary file '%s'", path);
        ok = false;
    } else {
        ok = loadBinary(in, error, warnings);
        in.close();
    }
    if (!ok) {
        debugTextFunc(kSound, "CSoundEngine::load", "Encountered an error while loading '%s'\n", path);
        debugTextFunc(kSound, "CSoundEngine::load", "ERROR: %s\n", (const char*)error);
    }
    // Warnings are reported whether or not the load succeeded; they do not change the result.
    if (warnings.n()) {
        debugTextFunc(kSound, "CSoundEngine::load", "Encountered warnings while loading '%s'\n", path);
        for (int i = 0; i < warnings.n(); i++)
            debugTextFunc(kSound, "CSoundEngine::load", "WARNING: %s\n", warnings.get(i));
    }
    if (ok)
        debugTextFunc(kSound, "CSoundEngine::load", "Loaded %d cues from %s\n", gSoundCache->getCueCount(), path);
    return ok;
}

// Reads channels, priorities, reverb presets and mix snapshots, in the file's fixed order. Nothing
// in the stream marks where a table starts, so one field too many or too few shifts everything
// after it, the cues included.
bool CSoundEngine::readTables(CInStream& in, String& error)
{
    s32 count;
    if (!readCount(in, kMaxChannels, "channels", &count, error))
        return false;
    channelCount = count;
    for (int i = 0; i < channelCount; i++) {
        CSoundChannel& c = channels[i];
        c.reset();
        if (!readSoundString(in, &c.name) || !readBinary(in, &c.mixVolume) || !readBinary(in, &c.defaultUserVolume))
            return truncated(error);
        // The user volume is not in the file; it starts at the default that was just read.
        c.userVolume = c.defaultUserVolume;
    }
    if (!readBinary(in, &priorityRampTime))
        return truncated(error);
    if (!readCount(in, kMaxPriorities, "priorities", &count, error))
        return false;
    priorityCount = count;
    for (int i = 0; i < priorityCount; i++) {
        CSoundPriority& p = priorities[i];
        p.reset();
        // Read into a local, because the priority takes its duck amount through a setter.
        float duck;
        if (!readSoundString(in, &p.name) || !readBinary(in, &duck))
            return truncated(error);
        p.setDuckAmount(duck);
    }
    if (!readCount(in, kMaxReverbPresets, "reverb presets", &count, error))
        return false;
    presetCount = count;
    for (int i = 0; i < presetCount; i++) {
        CReverbPreset& r = presets[i];
        SI3DL2ReverbParameters& p = r.parameters;
        if (!readSoundString(in, &r.name))
            return truncated(error);
        // The fields are grouped by type here, but the file mixes the types, so the indexes below
        // jump between the two arrays: the third value read is floats[0], the decay time, and the
        // fifth is ints[2], the reflections. Reordering either array would put values into the
        // wrong fields.
        s32* ints[] = { &p.room, &p.roomHF, &p.reflections, &p.reverb };
        f32* floats[] = { &p.decayTime, &p.decayHFRatio, &p.reflectionsDelay, &p.reverbDelay, &p.diffusion,
                          &p.density, &p.hfReference };
        // In the file's order: room, room HF, decay time, HF ratio,
        // reflections, their delay, reverb, its delay, diffusion, density,
        // HF reference.
        if (!readBinary(in, ints[0]) || !readBinary(in, ints[1]) || !readBinary(in, floats[0]) ||
            !readBinary(in, floats[1]) || !readBinary(in, ints[2]) || !readBinary(in, floats[2]) ||
            !readBinary(in, ints[3]) || !readBinary(in, floats[3]) || !readBinary(in, floats[4]) ||
            !readBinary(in, floats[5]) || !readBinary(in, floats[6]))
            return truncated(error);
    }
    if (!readCount(in, kMaxSnapshots, "mix snapshots", &count, error))
        return false;
    snapshotCount = count;
    for (int i = 0; i < snapshotCount; i++) {
        CMixSnapshot& s = snapshots[i];
        s.reset();
        s32 entries;
        // Two kinds of failure meet here. readCount has already written its reason, which must be
        // kept; a name cut short leaves the error empty, so the general message is filled in.
        if (!readSoundString(in, &s.name) ||
            !readCount(in, kMaxSnapshotEntries, "snapshot entries", &entries, error))
            return error.isEmpty() ? truncated(error) : false;
        for (int e = 0; e < entries; e++) {
            CMixSnapshot::SCueVolume v;
            // An entry count beyond the file is damage, found as it ends.
            if (!readBinary(in, &v.cue) || !readBinary(in, &v.volume))
                return truncated(error);
            // Allocated only after both fields were read, so a cut file leaves no half-filled
            // entry in the list.
            s.entries.add(new CMixSnapshot::SCueVolume(v));
        }
    }
    return true;
}

// Takes the stream in order: version, dependency list, mix tables, cues. Each stage starts where
// the one before it stopped, and the first failure ends the load with its reason in error.
bool CSoundEngine::loadBinary(CInStream& in, String& error, CStrList& loadWarnings)
{
    s32 version;
    if (!readBinary(in, &version))
        return truncated(error);
    // A file of another version is refused like any other damage: the
    // game goes on without the bank's sounds.
    if (version != kDefinitionVersion) {
        error.printf("Wrong sound binary version %d, should be %d", (int)version, (int)kDefinitionVersion);
        return false;
    }
    // The dependency list comes from the disc: damage in it is the file's
    // error, not the game's end.
    if (!readPastAssetBuildDependencyList(in)) {
        error = "The sound definition ends inside its dependency list";
        return false;
    }
    if (!readTables(in, error))
        return false;
    return gSoundCache->loadBinary(in, error, loadWarnings);
}

// ---- The frame step ----------------------------------------------------------------------

void CSoundEngine::process(float dt)
{
    if (!initialised)
        return;
    float elapsed = 0.0f;
    {
        // The inner block ends the timing before elapsed goes into the average below.
        ProfileTime timer(&elapsed);
        processRealTimeMix(dt);
        processDynamicMusic(dt);
        // Instances are stepped before the device and the caches, so sample memory is weighed
        // after this frame's changes to what plays.
        for (CSoundCueInstance& i : instances)
            if (i.handle)
                i.process(dt);
        gSoundDevice->process(dt);
        gSampleCache->process(dt);
        gSoundCache->process(dt);
        gTimedSoundEffect.process(dt);
    }
    if (debugMessageMutex && lockMutex(debugMessageMutex)) {
        // Without gEd the message stays in the buffer for a later frame; once queued it is
        // cleared, so it is handed over a single time.
        if (debugMessageStatus[0] && gEd) {
            gEd->queueText2D(debugMessageStatus, getSafeAreaBorderX(), getSafeAreaBorderY() + getSafeAreaSizeY(),
                             0xFFFFFFFF, 60, "SoundDebugCommand");
            debugMessageStatus[0] = 0;
        }
        unlockMutex(debugMessageMutex);
    }
    // Nine parts old value to one part new: 2.0 before and a frame of 12.0 give 3.0, so one spike
    // shows only faintly.
    processingTime = 0.9f * processingTime + 0.1f * elapsed;
}

bool CSoundEngine::pause(bool pausing, bool processNow)
{
    // Created on first use; if that fails, pausing goes on without a lock.
    if (!pauseMutex) {
        pauseMutex = createMutex();
        if (!pauseMutex)
            debugTextFunc(kSound, "CSoundEngine::pause", "Could not create pause mutex '%s'\n", kSoundDebugMessageId);
    }
    if (pauseMutex)
        lockMutex(pauseMutex);
    // The former state is returned so that a caller can put it back afterwards instead of resuming
    // sound that was already paused.
    const bool before = paused;
    for (CSoundCueInstance& i : instances)
        if (i.handle)
            i.pause(pausing, true);
    // A step of zero seconds passes the change on at once without moving time forward. It runs
    // with the mutex held, and paused still has its old value while it runs.
    if (processNow)
        process(0.0f);
    paused = pausing;
    if (pauseMutex)
        unlockMutex(pauseMutex);
    return before;
}

void CSoundEngine::stop()
{
    // Unlike kill, this leaves the caches, the device and the loaded definition in place, so new
    // sounds can start straight away.
    setMusic(nullptr);
    setAmbience(nullptr);
    for (CSoundCueInstance& i : instances)
        if (i.handle)
            i.stop(true);
}

void CSoundEngine::removeUnused()
{
    // Works from the holders down to the data: the script's handles on cues, then the sample
    // handles of cues nobody holds, then the samples. In another order, things would still be held
    // when their turn came.
    for (HSound& h : scriptHandles)
        h.release();
    scriptHandleCount = 0;
    gSoundCache->removeUnused();
    gSampleCache->removeUnused();
}

// ---- Instances ------------------------------------------------------------------------------

HSoundInstance CSoundEngine::startSound(const HSound& cue, const char* sampleFilter, int speakerMask, bool force2D,
                                        float startPosition, bool startPaused)
{
    const CSoundCue* c = cue.dereference();
    if (!c)
        return HSoundInstance();
    // One pass both finds a free slot and counts the cue's live instances. The last free slot
    // wins: with 2 and 7 free, 7 is taken. Instances already keyed off do not count, so with a
    // maximum of 2, one live and one keyed off still leave room for another.
    int slot = -1, live = 0;
    for (int i = 0; i < kMaxInstances; i++) {
        const CSoundCueInstance& in = instances[i];
        if (in.handle == 0)
            slot = i;
        else if (in.cue == cue && !(in.flags & CSoundCueInstance::eFlagKeyedOff))
            live++;
    }
    if (slot < 0 || live >= c->maxInstances)
        return HSoundInstance();
    CSoundCueInstance& in = instances[slot];
    // Clears what the slot's previous user left before the cue's settings go in.
    in.reset();
    in.cue = cue;
    in.channel = c->channel;
    in.priority = c->priority;
    in.cueVolume = c->volume;
    in.volumeFactor = c->volumeVariation;
    in.pitch = c->pitch;
    in.pitchFactor = c->pitchVariation;
    in.minDistance = c->minDistance;
    in.maxDistance = c->maxDistance;
    in.dopplerFactor = c->dopplerFactor;
    in.reverbFactor = c->reverbFactor;
    // The flag can only take 3D placement away; a 2D cue stays 2D without it.
    in.positional = force2D ? false : c->is3D;
    in.sampleFilter = sampleFilter ? sampleFilter : "";
    in.speakerMask = speakerMask;
    in.startPosition = startPosition;
    if (!in.start()) {
        in.reset();
        return HSoundInstance();
    }
    // While the engine is paused, a new instance begins paused too, whatever the caller asked for.
    if (startPaused || paused)
        in.pause(true, false);
    // Given last: with a handle of 0 the slot counts as free, so process, pause and stop pass it
    // over until the start has succeeded.
    in.handle = HSoundInstance::generateHandle(slot);
    return HSoundInstance(in.handle);
}

int CSoundEngine::getActiveInstances(u32* handles, int max) const
{
    // handles needs room for max entries; instances beyond that are left out without notice.
    int n = 0;
    for (int i = 0; i < kMaxInstances && n < max; i++)
        if (instances[i].handle)
            handles[n++] = instances[i].handle;
    return n;
}

CSoundCueInstance* CSoundEngine::getInstance(u32 handle)
{
    // The low 12 bits are the slot and the bits above must not all be 0. Handle 0x5003 means slot
    // 3; 0x003 is refused. The slot is checked against the array size before it is used as an
    // index.
    if (handle == 0 || handle == 0xFFFFFFFFu || (handle >> 12) == 0 || (handle & 0xFFF) >= kMaxInstances)
        return nullptr;
    CSoundCueInstance& in = instances[handle & 0xFFF];
    // The whole handle is compared, so one kept from an earlier sound fails once its slot is empty
    // or reused: 0x5003 no longer matches when slot 3 holds 0x6003.
    return in.handle == handle ? &in : nullptr;
}

bool CSoundEngine::isSamplePlaying(const HSample& sample) const
{
    // Empty slots are skipped, so a sample counts as playing only through an instance with a
    // handle.
    for (const CSoundCueInstance& i : instances)
        if (i.handle && i.isPlayingSample(sample))
            return true;
    return false;
}

// ---- Reports and packages -----------------------------------------------------------------

void CSoundEngine::memoryUsageReport(COutStream& out, bool detailed)
{
    gSampleCache->memoryUsageReport(out, detailed);
}

// A package's sample is held only while it is cached: a cue that names it
// later takes its reference.
static void cacheFromPackage(const char* handler, const char* message, const char* name, CInStream& data,
                             ESampleCacheControl control)
{
    DynamicString error;
    CStrList warnings;
    HSample sample = gSampleCache->cache(data, name, control, error, warnings);
    // A damaged sample is dropped and the level goes on without it: said at
    // load, whatever the sound channel's lines are set to.
    if (!sample) {
        char line[640];
        // message is itself a format and must take two strings, the name and then the error. It
        // also brings the line's newline, which is why the print below has none.
        snprintf(line, sizeof line, message, name, (const char*)error);
        debugPrintf("**WARNING** %s: %s", handler, line);
    }
}

// The three handlers differ in their message and in the cache control they pass on; that control
// decides how the sample is kept.
void CSoundEngine::packageHandler__smp(int, const char* name, CInStream& data)
{
    cacheFromPackage("CSoundEngine::packageHandler__smp", "Could not load sample '%s' from package, error: %s\n", name,
                     data, eSampleCacheControl_Static);
}

void CSoundEngine::packageHandler_ssmp(int, const char* name, CInStream& data)
{
    cacheFromPackage("CSoundEngine::packageHandler_ssmp",
                     "Could not load streaming sample '%s' from package, error: %s\n", name, data,
                     eSampleCacheControl_Stream);
}

void CSoundEngine::packageHandler_dsmp(int, const char* name, CInStream& data)
{
    // Demand is the control isDemand tests for in the sound cache, so cues with such samples are
    // the ones that enter its MRU list.
    cacheFromPackage("CSoundEngine::packageHandler_dsmp",
                     "Could not load on demand sample '%s' from package, error: %s\n", name, data,
                     eSampleCacheControl_Demand);
}
