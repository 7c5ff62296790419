/*
 * Resolves small handles into the sound objects behind them. Sample and cue handles carry an index
 * into a cache and count references on the entry they name, while an instance handle is a plain
 * word that the engine looks up again on each call. A cue handle is filled by name, then its start
 * calls ask the engine for an instance and configure it through the returned handle. Calls on a
 * handle that resolves to nothing do no work and answer a neutral value. The caches and the engine
 * are reached through globals without a null test, so they must exist before handles are used. The
 * last part exports cue and instance handles to scripts.
 */
#include "sound/st_sound_handles.h"

#include <new>

#include "core/memory/debug_print.h"
#include "core/script_checks.h"
#include "core/text/strlist.h"
#include "core/text/woxstring.h"
#include "sound/st_sample.h"
#include "sound/st_sample_cache.h"
#include "sound/st_sound.h"
#include "sound/st_sound_cache.h"
#include "sound/st_sound_engine.h"

// ---- Samples --------------------------------------------------------------------------

bool HSample::isValid(int i)
{
    return i >= 0 && i < CSampleCache::kMaxSamples;
}

// Null covers both an index out of range and whatever empty result the cache gives, so callers
// need just one test.
CSample* HSample::entryAt(int i)
{
    return isValid(i) ? gSampleCache->getSample(i) : nullptr;
}

// Works on an index rather than on a held handle, and an index without an entry is skipped, so
// empty handles need no special case.
void HSample::addReferenceTo(int i)
{
    if (CSample* s = entryAt(i))
        s->addReference();
}

void HSample::removeReferenceFrom(int i)
{
    if (CSample* s = entryAt(i))
        s->removeReference();
}

// The text belongs to the sample record and is not a copy, so it must not be kept longer than the
// record.
const char* HSample::getName() const
{
    const CSample* s = dereference();
    return s ? (const char*)s->name : nullptr;
}

// A handle without a sample answers -1, which cannot be mistaken for a real length; the cue
// version below answers 0 instead.
float HSample::getLengthInSeconds() const
{
    const CSample* s = dereference();
    return s ? s->samplesToSeconds(s->sampleCount) : -1.0f;
}

// ---- Cues ------------------------------------------------------------------------------

HSound::operator bool() const
{
    // Only the range is tested: with 10 cues, indices 0 to 9 are true, while -1 and 10 are false.
    return index >= 0 && index < gSoundCache->getCueCount();
}

// The index is passed on as it stands, without the range test the sample version makes; callers
// test the result for null.
CSoundCue* HSound::entryAt(int i)
{
    return gSoundCache->getCue(i);
}

void HSound::addReferenceTo(int i)
{
    if (CSoundCue* c = entryAt(i))
        c->addReference();
}

void HSound::removeReferenceFrom(int i)
{
    if (CSoundCue* c = entryAt(i))
        c->removeReference();
}

// Looks among the cues the cache can find and has no error output. A null or empty name leaves the
// handle as it was, but any other name overwrites it, even when the lookup fails.
bool HSound::find(const char* name)
{
    if (!name || !name[0])
        return false;
    *this = gSoundCache->find(name);
    return (bool)*this;
}

bool HSound::cache(const char* name, String& error, CStrList& warnings, bool logErrors)
{
    if (!name || !name[0])
        return false;
    *this = gSoundCache->cache(name, error, warnings);
    // The result is judged by the handle, not by the error text, so text left in error by a
    // successful call is not logged.
    if (logErrors && !*this)
        debugTextFunc(DEBUG_CHANNEL_SOUND, "HSound::cache", "ERROR: %s\n", (const char*)error);
    return (bool)*this;
}

// For callers that don't want the messages: error and warnings die with this call, so with
// logErrors false a failure shows only in the result.
bool HSound::cache(const char* name, bool logErrors)
{
    DynamicString error;
    CStrList warnings;
    return cache(name, error, warnings, logErrors);
}

HSoundInstance HSound::start(void* userData, const char* sampleFilter, int speakerMask, bool force2D,
                             float startPosition, bool startPaused) const
{
    HSoundInstance h = gSound->startSound(*this, sampleFilter, speakerMask, force2D, startPosition, startPaused);
    // The engine may refuse to start the cue, so the handle has to resolve before the instance is
    // touched. The handle is returned either way, and the caller learns of a refusal by testing
    // it.
    if (CSoundCueInstance* i = h.dereference())
        i->setUserData(userData);
    return h;
}

// Always passes false for force2D, since a position is given. The position is applied just after
// the start, not as part of it.
HSoundInstance HSound::start(const CVector& position, void* userData, const char* sampleFilter, int speakerMask,
                             float startPosition, bool startPaused) const
{
    HSoundInstance h = gSound->startSound(*this, sampleFilter, speakerMask, false, startPosition, startPaused);
    if (CSoundCueInstance* i = h.dereference()) {
        i->setPosition(position);
        i->setUserData(userData);
    }
    return h;
}

// Differs from the reference version in handing the pointer itself to the instance, which lets
// callers with an optional position use one call.
HSoundInstance HSound::start(const CVector* position, void* userData, const char* sampleFilter, int speakerMask,
                             float startPosition, bool startPaused) const
{
    HSoundInstance h = gSound->startSound(*this, sampleFilter, speakerMask, false, startPosition, startPaused);
    if (CSoundCueInstance* i = h.dereference()) {
        i->setPosition(position);
        i->setUserData(userData);
    }
    return h;
}

const char* HSound::getName() const
{
    const CSoundCue* c = dereference();
    return c ? (const char*)c->name : nullptr;
}

const char* HSound::getDialogTag() const
{
    const CSoundCue* c = dereference();
    return c ? (const char*)c->dialogTag : nullptr;
}

bool HSound::isOneshot() const
{
    const CSoundCue* c = dereference();
    return c && c->isOneshot();
}

float HSound::getLengthInSeconds() const
{
    const CSoundCue* c = dereference();
    return c ? c->getLengthInSeconds() : 0.0f;
}

// ---- Instances --------------------------------------------------------------------------

u32 HSoundInstance::nextUid = 1;

// Packs the slot into the low 12 bits and a running number into the upper 20: slot 5 with number 3
// gives 0x3005. A reused slot thus gets a different word, which lets an old handle be told from
// the new one. The slot must stay below 4096 or it would spill into the number. Numbers run from 1
// to 0xFFFFE and then restart at 1; as 0 is skipped, no handle is ever 0, even for slot 0.
u32 HSoundInstance::generateHandle(int slot)
{
    const u32 h = (u32)slot | nextUid << 12;
    if (++nextUid == 0xFFFFF)
        nextUid = 1;
    return h;
}

// Looked up afresh each time because an instance can end between two calls; don't keep the pointer
// in place of the handle.
CSoundCueInstance* HSoundInstance::dereference() const
{
    return gSound->getInstance(handle);
}

bool HSoundInstance::isActive() const
{
    const CSoundCueInstance* i = dereference();
    return i && (i->flags & CSoundCueInstance::eFlagActive);
}

bool HSoundInstance::isPlaying() const
{
    const CSoundCueInstance* i = dereference();
    return i && i->isPlaying();
}

bool HSoundInstance::isPlayingSample(const HSample& sample) const
{
    const CSoundCueInstance* i = dereference();
    return i && i->isPlayingSample(sample);
}

// False also when the handle no longer resolves, so a false result does not mean that the sound is
// still playing. The same holds for the other control calls below. They are const because they
// change the instance and leave the handle word alone.
bool HSoundInstance::stop(bool immediate) const
{
    CSoundCueInstance* i = dereference();
    return i && i->stop(immediate);
}

bool HSoundInstance::pause(bool paused) const
{
    CSoundCueInstance* i = dereference();
    return i && i->pause(paused, false);
}

bool HSoundInstance::keyOff() const
{
    CSoundCueInstance* i = dereference();
    return i && i->keyOff();
}

bool HSoundInstance::setVolume(float volume) const
{
    CSoundCueInstance* i = dereference();
    return i && i->setVolume(volume);
}

bool HSoundInstance::setFrequency(float frequency) const
{
    CSoundCueInstance* i = dereference();
    return i && i->setFrequency(frequency);
}

bool HSoundInstance::setPosition(const CVector& position) const
{
    CSoundCueInstance* i = dereference();
    return i && i->setPosition(position);
}

bool HSoundInstance::setVelocity(const CVector& velocity) const
{
    CSoundCueInstance* i = dereference();
    return i && i->setVelocity(velocity);
}

bool HSoundInstance::setOrientation(const CMatrix& orientation) const
{
    CSoundCueInstance* i = dereference();
    return i && i->setOrientation(orientation);
}

bool HSoundInstance::setCueVolume(float volume) const
{
    CSoundCueInstance* i = dereference();
    return i && i->setCueVolume(volume);
}

bool HSoundInstance::setMinMaxDist(float minimum, float maximum) const
{
    CSoundCueInstance* i = dereference();
    return i && i->setMinMaxDist(minimum, maximum);
}

// 0 is also the answer for an instance that has gone, so use isActive or isPlaying to tell that
// from a sound at its beginning.
int HSoundInstance::getPlaybackPosition() const
{
    const CSoundCueInstance* i = dereference();
    return i ? i->getPlaybackPosition() : 0;
}

float HSoundInstance::getPlaybackTime() const
{
    const CSoundCueInstance* i = dereference();
    return i ? i->getPlaybackTime() : 0.0f;
}

float HSoundInstance::getPlaybackPercent() const
{
    const CSoundCueInstance* i = dereference();
    return i ? i->getPlaybackPercent() : 0.0f;
}

float HSoundInstance::getLengthInSeconds() const
{
    const CSoundCueInstance* i = dereference();
    return i ? i->getLengthInSeconds() : 0.0f;
}

// Caches the cue by name, logging a failure, and starts it unpaused. The cue handle is local and
// released on return, so the caller is left with just the instance handle, a default one if
// caching failed.
HSoundInstance startSfxTracked(const char* name, const CVector* position, void* owner)
{
    HSound cue;
    if (!cue.cache(name, true))
        return HSoundInstance();
    return cue.start(position, owner, nullptr, 0, 0.0f, false);
}

// ---- Script classes ------------------------------------------------------------------------

namespace {

// The handle a member call runs on; null, with the script error raised
// ("<class>::<function> - called on a NULL object"), for a null object or
// one outside the memory scripts may reach.
template <typename H>
H* scriptHandle(const CScriptArgs& args, int slot, const char* className, const char* function)
{
    // Scripts pass addresses as 32-bit words; the word becomes a native pointer only after both
    // tests pass. Each proxy must still check for null, because raising the error does not replace
    // the return.
    const u32 address = args.getWord(slot);
    if (address == 0 || !scriptReachableRecord<H>(address)) {
        scriptRaise(className, function, address == 0 ? "called on a NULL object" : "called on an invalid object");
        return nullptr;
    }
    return (H*)(uintptr_t)address;
}

// Script memory holds a handle's word as it stands: the constructor sets it
// without the reference rules, the destructor undoes them.
void HSound_constructor_proxy(void* block)
{
    CScriptArgs args(block);
    if (HSound* h = scriptHandle<HSound>(args, 0, "HSound", "constructor"))
        new (h) HSound();
}

void HSound_destructor_proxy(void* block)
{
    CScriptArgs args(block);
    if (HSound* h = scriptHandle<HSound>(args, 0, "HSound", "destructor"))
        h->~HSound();
}

// The bool result takes slot 0, which moves the object to slot 1 and the name to slot 2; proxies
// without a result find the object in slot 0. The result is written on every path, so a bad object
// or name gives the script false.
void HSound_cache_proxy(void* block)
{
    CScriptArgs args(block);
    HSound* h = scriptHandle<HSound>(args, 1, "HSound", "cache");
    const char* name = h ? scriptStringArgument(args, 2, "HSound", "cache") : nullptr;
    args.setBool(0, h && name && h->cache(name, true));
}

void HSound_release_proxy(void* block)
{
    CScriptArgs args(block);
    if (HSound* h = scriptHandle<HSound>(args, 0, "HSound", "release"))
        h->release();
}

void HSoundInstance_constructor_proxy(void* block)
{
    CScriptArgs args(block);
    if (HSoundInstance* h = scriptHandle<HSoundInstance>(args, 0, "HSoundInstance", "constructor"))
        new (h) HSoundInstance();
}

void HSoundInstance_destructor_proxy(void* block)
{
    // The instance plays on: the handle is only a word.
    CScriptArgs args(block);
    if (HSoundInstance* h = scriptHandle<HSoundInstance>(args, 0, "HSoundInstance", "destructor"))
        *h = HSoundInstance::kInvalidHandle;
}

// The handle is written only after the object, cue and position have been accepted; on an error it
// keeps its old word. A successful call overwrites that word without stopping the instance it
// named.
void HSoundInstance_start_proxy(void* block)
{
    CScriptArgs args(block);
    HSoundInstance* h = scriptHandle<HSoundInstance>(args, 0, "HSoundInstance", "start");
    const HSound* cue = h ? scriptHandle<HSound>(args, 1, "HSoundInstance", "start") : nullptr;
    if (!cue)
        return;
    // The position is optional: a zero word picks the start overload without a position, and any
    // other word must point to a reachable vector.
    const u32 position = args.getWord(2);
    if (position && !scriptReachableRecord<CVector>(position)) {
        scriptRaise("HSoundInstance", "start", "invalid vector argument");
        return;
    }
    *h = position ? cue->start((const CVector*)(uintptr_t)position, nullptr, nullptr, 0, 0.0f, false)
                  : cue->start(nullptr, nullptr, 0, false, 0.0f, false);
}

void HSoundInstance_stop_proxy(void* block)
{
    CScriptArgs args(block);
    if (HSoundInstance* h = scriptHandle<HSoundInstance>(args, 0, "HSoundInstance", "stop"))
        h->stop(false);
}

} // namespace

// The declared signatures must agree with the slots the proxies read: adding a return value to one
// of the void functions would shift its object from slot 0 to slot 1.
void HSound::initClass()
{
    scriptExportClass("HSound", nullptr, sizeof(HSound));
    scriptExportNativeFunction("HSound", "void constructor()", HSound_constructor_proxy);
    scriptExportNativeFunction("HSound", "void destructor()", HSound_destructor_proxy);
    scriptExportNativeFunction("HSound", "bool cache(String name)", HSound_cache_proxy);
    scriptExportNativeFunction("HSound", "void release()", HSound_release_proxy);
}

// The NULL default for pos reaches the start proxy as a zero word, its case without a position.
void HSoundInstance::initClass()
{
    scriptExportClass("HSoundInstance", nullptr, sizeof(HSoundInstance));
    scriptExportNativeFunction("HSoundInstance", "void constructor()", HSoundInstance_constructor_proxy);
    scriptExportNativeFunction("HSoundInstance", "void destructor()", HSoundInstance_destructor_proxy);
    scriptExportNativeFunction("HSoundInstance", "void start(@HSound handle, @Vector pos = NULL)",
                               HSoundInstance_start_proxy);
    scriptExportNativeFunction("HSoundInstance", "void stop()", HSoundInstance_stop_proxy);
}
