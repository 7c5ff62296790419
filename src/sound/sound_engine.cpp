/*
 * Runs cues as timed voices: a voice has ended once the audio clock shows its length or fade has
 * passed, whatever the device does. init empties the cue table, starts the caches and the device,
 * then loads the sound definition, whose cues go to gSoundCache and from there, with their
 * lengths, into the engine's own table. startVoice takes a free slot and returns a handle, which
 * findVoice turns back into a slot for the calls that take a voice index. process and startVoice
 * free the slots of ended voices, so a voice index should not be kept across them.
 */
#include "sound/sound_engine.h"

#include <stdio.h>
#include <string.h>

#include "console/ai.h"
#include "console/os.h"
#include "core/io/woxstream.h"
#include "core/io/woxstream_file.h"
#include "core/memory/debug_print.h"
#include "core/text/strlist.h"
#include "core/text/strutil.h"
#include "core/text/woxstring.h"
#include "framework/gamebase.h"
#include "sound/sound_cache.h"
#include "sound/st_sample_cache.h"
#include "sound/st_sound_device.h"

static CSoundEngine theSoundEngine;
CSoundEngine* gSound = &theSoundEngine;

CSoundEngine::CSoundEngine() : initialised(false)
{
    bankName[0] = 0;
}

void CSoundEngine::init(const char* name, bool)
{
    // strncpy writes no terminator when the name has 31 characters or more, so the next line sets
    // the last of the 32 bytes.
    strncpy(bankName, name ? name : "", kMaxBankNameLength);
    bankName[kMaxBankNameLength] = 0;
    debugPrintf("CSoundEngine::init(%s)\n", bankName);
    removeAllCues();
    gSampleCache->init();
    gSoundCache->init();
    if (!gSoundDevice->init()) {
        debugTextFunc(DEBUG_CHANNEL_SOUND, "CSoundEngine::init", "Could not initialize sound device\n");
        return;
    }
    initialised = true;
    // Room for 31 characters, ".snb" and the terminator, 36 bytes of the 39.
    char file[kMaxBankNameLength + 8];
    snprintf(file, sizeof file, "%s.snb", bankName);
    CInStreamFile in;
    // A missing bank is no error: the engine is already initialised and runs on with an empty cue
    // table.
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
    removeAllCues();
    gSoundCache->kill();
    gSampleCache->kill();
    gSoundDevice->kill();
    initialised = false;
}

// A package's sample is held only while it is cached: a cue that names it
// later takes its reference.
static void cacheFromPackage(const char* handler, const char* message, const char* name, CInStream& data,
                             ESampleCacheControl control)
{
    DynamicString error;
    CStrList warnings;
    HSample sample = gSampleCache->cache(data, name, control, error, warnings);
    // The message is a format that must take two strings, the name and then the error.
    if (!sample)
        debugTextFunc(DEBUG_CHANNEL_SOUND, handler, message, name, (const char*)error);
}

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
    cacheFromPackage("CSoundEngine::packageHandler_dsmp",
                     "Could not load on demand sample '%s' from package, error: %s\n", name, data,
                     eSampleCacheControl_Demand);
}

void CSoundEngine::removeUnused()
{
    gSoundCache->removeUnused();
}

namespace {

bool readCount(CInStream& in, int maximum, s32* count, const char* what, String& error)
{
    // Put together low byte first, whatever the machine's byte order: 0D 00 00 00 gives 13.
    u8 b[4];
    if (in.read(b, 4) != 4) {
        error = "The sound definition ends inside a record";
        return false;
    }
    *count = (s32)((u32)b[0] | (u32)b[1] << 8 | (u32)b[2] << 16 | (u32)b[3] << 24);
    // FF FF FF FF reads as -1 and is refused here, so the callers' loops can rely on 0 to maximum.
    if (*count < 0 || *count > maximum) {
        error.printf("The sound definition has %d %s", *count, what);
        return false;
    }
    return true;
}

// A NUL-terminated name and then bytes of fixed fields.
bool skipRecord(CInStream& in, int fieldBytes, String& error)
{
    // The loop ends on the terminator (0), on a negative result, or at the 513th character; the
    // test below accepts just the first. fieldBytes must not exceed the 64 bytes of fields; the
    // largest caller passes 44.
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
    // The widest maximum lets each non-negative version through, so that a wrong one gets the
    // clearer message below.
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
    // The 44 bytes are eleven four-byte fields, as writeSoundDefinition puts them. A size that
    // disagrees with the writer would shift all the reads after it.
    if (!readCount(in, kMaxReverbPresets, &count, "reverb presets", error))
        return false;
    for (int i = 0; i < count; i++)
        if (!skipRecord(in, 44, error))
            return false;
    if (!readCount(in, kMaxSnapshots, &count, "mix snapshots", error))
        return false;
    for (int i = 0; i < count; i++) {
        s32 entries;
        // The name must be passed before the entry count can be read; || keeps that order and
        // stops at the first failure.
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
    // The cache appends, so cues from this index on are the new ones. The loop below runs even
    // when ok is false, which lets the cues read before the damage still play.
    const int first = gSoundCache->getCueCount();
    const bool ok = gSoundCache->loadBinary(in, error, warnings);
    // The engine plays what the cache read: each cue enters its table with
    // its length (a cue whose samples are not cached yet counts none).
    for (int i = first; i < gSoundCache->getCueCount(); i++) {
        const CSoundCue* cue = gSoundCache->getCue(i);
        const float length = cue->getLengthInSeconds();
        // addCue also gives -1 for a name of more than 31 characters. Such a cue stays in
        // gSoundCache without an entry here, so an index in one table need not fit the other.
        if (addCue(cue->name, length > 0.0f ? length : 0.0f, 0.0f) < 0)
            warnings.add(FastString("The sound engine has no room for the cue ") + (const char*)cue->name);
    }
    return ok;
}

void CSoundEngine::setListener(const CVector* position, const CVector*, const CEulerAngles*, int)
{
    if (position)
        listener = *position;
}

void CSoundEngine::process(float seconds)
{
    processedSeconds += seconds;
    // Done before the initialised test, so voices end on time even without a device. Their time
    // comes from the audio clock, not from seconds.
    releaseFinishedVoices();
    if (!initialised)
        return;
    gSoundDevice->process(seconds);
    gSampleCache->process(seconds);
}

void CSoundEngine::pause(bool on, bool)
{
    paused = on;
    // The front end may clear paused by itself, so the change is judged by enginePaused, the flag
    // the voice clocks follow.
    if (on == enginePaused)
        return;
    // Bank the time played so far while the old state still holds. Once enginePaused has changed,
    // voiceCounting picks the voices to restart: none on a pause, and on a resume those not paused
    // on their own. One clock reading keeps them in step.
    for (SVoice& v : voices)
        if (v.serial)
            holdVoiceClock(v);
    enginePaused = on;
    const s64 now = getAudioClock();
    for (SVoice& v : voices)
        if (v.serial && voiceCounting(v))
            v.resumedAt = now;
}

void CSoundEngine::stop()
{
    musicPlaying = ambiencePlaying = false;
    for (int i = 0; i < kMaxVoices; i++)
        if (voices[i].serial)
            stopVoice(i, true);
}

// ---- Cues and voices ------------------------------------------------------------------------

s64 CSoundEngine::getAudioClock()
{
    return OSGetTime() * kAISampleRate / OS_TIMER_CLOCK;
}

int CSoundEngine::addCue(const char* name, float lengthSeconds, float fadeOutSeconds)
{
    // The length test keeps the strcpy below inside the 32-byte name.
    if (!name || !name[0] || strlen(name) > kMaxCueNameLength)
        return -1;
    int cue = findCue(name);
    // A known name keeps its index, even in a full table, so handles and voices of that cue stay
    // valid and take on the new length.
    if (cue < 0) {
        if (cueCount >= kMaxCues)
            return -1;
        cue = cueCount++;
    }
    strcpy(cues[cue].name, name);
    // Negative values become 0, and so does a NaN, which fails the comparison.
    cues[cue].length = lengthSeconds > 0.0f ? lengthSeconds : 0.0f;
    cues[cue].fadeOut = fadeOutSeconds > 0.0f ? fadeOutSeconds : 0.0f;
    return cue;
}

int CSoundEngine::findCue(const char* name) const
{
    if (!name)
        return -1;
    for (int i = 0; i < cueCount; i++)
        if (__zevi_stricmp(cues[i].name, name) == 0)
            return i;
    return -1;
}

void CSoundEngine::removeAllCues()
{
    // Voices refer to cues by index, so they must go before the table is emptied. An HSound kept
    // across this holds an old index and needs caching again.
    for (int i = 0; i < kMaxVoices; i++)
        if (voices[i].serial)
            stopVoice(i, true);
    cueCount = 0;
}

float CSoundEngine::getCueLength(int cue) const
{
    return cue >= 0 && cue < cueCount ? cues[cue].length : 0.0f;
}

u32 CSoundEngine::startVoice(int cue, bool startPaused)
{
    if (cue < 0 || cue >= cueCount)
        return 0;
    // Frees the slots of ended voices first, so they count as room for the new one.
    releaseFinishedVoices();
    for (int i = 0; i < kMaxVoices; i++) {
        SVoice& v = voices[i];
        if (v.serial)
            continue;
        v.serial = nextSerial;
        // Serials run from 1 to 0xFFFFF, the 20 bits left above the slot number; 0 is skipped
        // because it marks a free slot.
        nextSerial = nextSerial >= 0xFFFFF ? 1 : nextSerial + 1;
        v.cue = cue;
        v.paused = startPaused;
        v.playedFrames = 0;
        // voiceCounting reads v.paused, so this has to follow its assignment.
        v.resumedAt = voiceCounting(v) ? getAudioClock() : -1;
        v.releaseAt = -1;
        // Serial 3 in slot 5 gives 0x3005.
        return (v.serial << 12) | (u32)i;
    }
    return 0;
}

int CSoundEngine::findVoice(u32 handle) const
{
    // 0x3005 splits into slot 5 and serial 3. The low 12 bits can reach 4095, so the slot is
    // checked against kMaxVoices before it is used as an index.
    const int i = (int)(handle & 0xFFF);
    if (handle == 0 || i >= kMaxVoices || voices[i].serial != handle >> 12)
        return -1;
    return i;
}

// Moves the running stretch into playedFrames: resumed at 48000 and held at 72000 adds 24000
// frames, half a second. A second call adds nothing, because resumedAt is then -1.
void CSoundEngine::holdVoiceClock(SVoice& v)
{
    if (v.resumedAt >= 0)
        v.playedFrames += getAudioClock() - v.resumedAt;
    v.resumedAt = -1;
}

void CSoundEngine::pauseVoice(int voice, bool on)
{
    // The index is not checked; callers pass one that findVoice has just returned.
    SVoice& v = voices[voice];
    holdVoiceClock(v);
    v.paused = on;
    // While the engine is paused this only clears the voice's own flag, and pause(false) starts
    // its clock later.
    if (voiceCounting(v))
        v.resumedAt = getAudioClock();
}

void CSoundEngine::stopVoice(int voice, bool immediate)
{
    SVoice& v = voices[voice];
    const float fade = cues[v.cue].fadeOut;
    if (immediate || fade <= 0.0f) {
        // A zero serial frees the slot and makes the handle stale at once.
        v.serial = 0;
        return;
    }
    // A repeated stop does not prolong a fade under way. A fade of 0.5 s ends 24000 frames from
    // now, and pausing the voice does not move that moment.
    if (v.releaseAt < 0)
        v.releaseAt = getAudioClock() + (s64)(fade * (float)kAISampleRate);
}

float CSoundEngine::getVoicePlaybackTime(int voice) const
{
    const SVoice& v = voices[voice];
    s64 frames = v.playedFrames;
    if (v.resumedAt >= 0)
        frames += getAudioClock() - v.resumedAt;
    // Divided as doubles, since a float counts whole frames exactly only up to 16777216, about 350
    // s.
    return (float)((double)frames / (double)kAISampleRate);
}

bool CSoundEngine::isVoicePlaying(int voice) const
{
    const SVoice& v = voices[voice];
    if (!v.serial)
        return false;
    if (v.releaseAt >= 0 && getAudioClock() >= v.releaseAt)
        return false;
    // A cue of length 0 is over as soon as it starts. A paused voice's time stands still, so it
    // goes on counting as playing.
    return getVoicePlaybackTime(voice) < cues[v.cue].length;
}

void CSoundEngine::releaseFinishedVoices()
{
    for (int i = 0; i < kMaxVoices; i++)
        if (voices[i].serial && !isVoicePlaying(i))
            voices[i].serial = 0;
}

void CSoundEngine::memoryUsageReport(COutStream& out, bool detailed)
{
    int playing = 0;
    for (int i = 0; i < kMaxVoices; i++) {
        if (!voices[i].serial)
            continue;
        playing++;
        if (detailed)
            out.printf("voice %2d: %s at %.2f s\n", i, cues[voices[i].cue].name, getVoicePlaybackTime(i));
    }
    // Counts the table entries in use: at 40 bytes each, 256 cues give 10.0K.
    out.printf("%d cues, %d voices playing: %.1fK\n", cueCount, playing, (float)(cueCount * sizeof(SCue)) / 1024.0f);
}
