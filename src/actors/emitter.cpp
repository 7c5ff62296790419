/*
 * Keeps an effect, a sound cue and a glow going at an actor's place by deciding each frame whether
 * the actor is emitting. process() makes that decision from the type, the master switch, the state
 * and two timers, then hands over to emit() or stops what a lasting type left running. activate()
 * is the shared switch: scripts call it through the proxies, and process() calls it when an emit
 * or wait time runs out. setup() has to cache the effect and the sound before either is started.
 * On a multi-host game a warp is also copied into a block that unpack_exec_local() can replay.
 */
#include "actors/emitter.h"

#include <string.h>

#include "actorbase/actor_base_globals.h"
#include "collision/collision_info.h"
#include "core/math/mathutil.h"
#include "core/memory/profile.h"
#include "core/script_binding.h"
#include "core/text/reader_writer.h"
#include "core/text/strlist.h"
#include "core/text/strutil.h"
#include "framework/dromel.h"
#include "framework/network.h"
#include "render/render_hooks.h"
#include "render/resources/mini3d.h"
#include "render/scene/display_list.h"
#include "render/scene/dynamic_light_queue.h"
#include "render/scene/light_info.h"

int CEmitter::fileVersion = CEmitter::kFileVersion;
CEntityClassType CEmitter::classType("CEmitter", &CEmitter::CreateFunc, &CEmitter::fileVersion,
                                     CEmitter::kFileVersion, &CActor::classType, sizeof(CEmitter));
// Stays -1 until initClass() learns the block's place in the property table; marking a warp dirty
// needs the real index.
int CEmitter::CRPC_warpTo::propertyIndex = -1;

static ProfileTag gTagEmitterProcess("CEmitter_process");

static const CBoundingBox3D kUnitBox(CVector(-0.5f, -0.5f, -0.5f), CVector(0.5f, 0.5f, 0.5f));

namespace {

// The actor is in argument slot 0 because the three script functions return nothing. The proxies
// test the result, so a call without a usable emitter does nothing.
CEmitter* scriptEmitter(const CScriptArgs& args, const char* function)
{
    return static_cast<CEmitter*>(scriptActorObject(args, 0, "CEmitter", function, &CEmitter::classType));
}

void startProxy(void* block)
{
    CScriptArgs args(block);
    if (CEmitter* e = scriptEmitter(args, "start"))
        e->activate(true);
}

void killProxy(void* block)
{
    CScriptArgs args(block);
    if (CEmitter* e = scriptEmitter(args, "kill"))
        e->activate(false);
}

void releaseProxy(void* block)
{
    CScriptArgs args(block);
    if (CEmitter* e = scriptEmitter(args, "release"))
        e->release();
}

// Warps are recorded for the peers when several hosts play and the warp is
// not itself a replayed one.
bool replicating()
{
    return gNetwork && gNetwork->hostCount > 1 && CReplicationLock::lockCount < 1;
}

} // namespace

// ---- The replicated warp --------------------------------------------------------------------------

CEmitter::CRPC_warpTo::CRPC_warpTo()
{
    memset(arguments, 0, sizeof arguments);
}

// Works only on the instance embedded in a CEmitter as emitterWarpRPC. A free-standing object
// would lead to a wrong emitter address.
void CEmitter::CRPC_warpTo::unpack_exec_local(void* block)
{
    // Steps back from the member's own address by its offset to reach the emitter around it.
    CEmitter* emitter =
        reinterpret_cast<CEmitter*>(reinterpret_cast<char*>(this) - ENTITY_MEMBER_OFFSET(CEmitter, emitterWarpRPC));
    // The block must hold all 12 floats: 0 to 2 are the position, 3 to 11 the rotation matrix, the
    // layout warpTo() writes.
    memcpy(arguments, block, sizeof arguments);
    if (replicating())
        emitter->setPropertyDirty(propertyIndex, true);
    CMatrix mat;
    memcpy(mat.m, &arguments[3], sizeof mat.m);
    // The qualified call bypasses CEmitter::warpTo(), which would fill the block and mark it dirty
    // a second time.
    emitter->CActorBase::warpTo(CVector(arguments[0], arguments[1], arguments[2]), mat);
}

// ---- The class -------------------------------------------------------------------------------------

CEmitter::CEmitter()
    : type(eContinuous), state(1), masterSwitch(1), minEmitTime(0.0f), maxEmitTime(0.0f), minWaitTime(0.0f),
      maxWaitTime(0.0f), addGlow(0), glowRadius(0.0f), shouldFlicker(0), flickerAmount(50), startColor(0x00FF8040),
      endColor(0x00FF8040), currentColor(0x00FF8040), overrideSoundVolume(0), soundVolume(0.0f),
      overrideSoundMinMaxDist(0), soundMinDist(0.0f), soundMaxDist(0.0f), effectHandle(0), emitTimer(0.0f),
      waitTimer(0.0f)
{
}

// A one-shot's effect that activate(false) has already let go of has handle 0 here, so it outlives
// the emitter and plays to its end.
CEmitter::~CEmitter()
{
    killEffect();
    soundInstance = 0;
    sound.release();
}

void CEmitter::initClass(CEntityClassTypeRegistry* registry)
{
    registry->registerEntityClassType(&classType);
    classType.inheritParentProperties();
#define OFFSET(member) ENTITY_MEMBER_OFFSET(CEmitter, member)
    // Read before the add below, the count equals the index the new property gets: with 20
    // inherited properties the warp block becomes number 20. Inheriting later, or adding another
    // property in between, would make the index wrong.
    CRPC_warpTo::propertyIndex = classType.getPropertyCount();
    CEntityProperty* p =
        classType.add(CEntityProperty::eRPC, "None", "CEmitter_CRPC_warpTo", OFFSET(emitterWarpRPC), true, -1);
    // The add was given no size (-1), so the payload is set here: 12 floats, 48 bytes, without the
    // rest of the RPC object.
    p->size = sizeof(CRPC_warpTo::arguments);
    p->setFlag(CEntityProperty::eNetworkData, true);
    // Each entry ties a name to a member by offset and size, so a member whose type changes needs
    // its entry changed too.
    classType.add(CEntityProperty::eString, "Effect", "fxName", OFFSET(fxName), true, sizeof(DynamicString));
    classType.add(CEntityProperty::eInt, "Type", "emitterActiveType", OFFSET(type), true, 4);
    classType.add(CEntityProperty::eInt, "Current State", "emitterState", OFFSET(state), true, 4);
    classType.add(CEntityProperty::eInt, "Active (Master on/off)", "emitterActive", OFFSET(masterSwitch), true, 4);
    classType.add(CEntityProperty::eFloat, "Min emit time", "minEmitTime", OFFSET(minEmitTime), true, 4);
    classType.add(CEntityProperty::eFloat, "Max emit time", "maxEmitTime", OFFSET(maxEmitTime), true, 4);
    classType.add(CEntityProperty::eFloat, "Min wait time", "minWaitTime", OFFSET(minWaitTime), true, 4);
    classType.add(CEntityProperty::eFloat, "Max wait time", "maxWaitTime", OFFSET(maxWaitTime), true, 4);
    classType.add(CEntityProperty::eInt, "Add Glow ?", "addGlow", OFFSET(addGlow), true, 4);
    classType.add(CEntityProperty::eFloat, "Glow radius", "glowRadius", OFFSET(glowRadius), true, 4);
    classType.add(CEntityProperty::eInt, "Should Flicker ?", "shouldFlicker", OFFSET(shouldFlicker), true, 4);
    classType.add(CEntityProperty::eInt, "Range to flicker", "flickerAmount", OFFSET(flickerAmount), true, 4);
    classType.add(CEntityProperty::eUnsigned, "Start color", "startColor", OFFSET(startColor), true, 4);
    classType.add(CEntityProperty::eUnsigned, "End color", "endColor", OFFSET(endColor), true, 4);
    classType.add(CEntityProperty::eUnsigned, "Current color", "currentColor", OFFSET(currentColor), true, 4);
    classType.add(CEntityProperty::eString, "Sound", "soundName", OFFSET(soundName), true, sizeof(DynamicString));
    classType.add(CEntityProperty::eInt, "Set volume ?", "overrideSoundVolume", OFFSET(overrideSoundVolume), true, 4);
    classType.add(CEntityProperty::eFloat, "Volume", "soundVolume", OFFSET(soundVolume), true, 4);
    classType.add(CEntityProperty::eInt, "Set 3D properties ?", "overrideSoundMinMaxDist",
                  OFFSET(overrideSoundMinMaxDist), true, 4);
    classType.add(CEntityProperty::eFloat, "Minimum distance", "soundMinDist", OFFSET(soundMinDist), true, 4);
    classType.add(CEntityProperty::eFloat, "Maximum distance", "soundMaxDist", OFFSET(soundMaxDist), true, 4);
#undef OFFSET
    // Without a script machine the class still has its properties; just the script exports are
    // left out.
    if (!DromelVirtualMachine::isInitialised())
        return;
    DromelVirtualMachine::exportClass("CEmitter", "CActor", -1);
    DromelVirtualMachine::exportNativeFunction("CEmitter", "void start()", startProxy);
    DromelVirtualMachine::exportNativeFunction("CEmitter", "void kill()", killProxy);
    DromelVirtualMachine::exportNativeFunction("CEmitter", "void release()", releaseProxy);
}

bool CEmitter::readPropertyText(const char* name, CInStream& in, String& error)
{
    if (!__zevi_stricmp(name, "wavName")) {
        char text[kRWLineBufferSize];
        if (!CRWBase::readText_cstring(in, text, kRWLineBufferSize - 1, error))
            return false;
        // The old key's value came in quotes.
        const size_t n = strlen(text);
        // Length is tested first: for an empty value n - 1 would wrap and index outside the
        // buffer. A value that is one quote mark alone is no pair and is kept as it stands.
        if (n >= 2 && text[0] == '"' && text[n - 1] == '"') {
            // For "wind" in quotes, six characters, the closing quote becomes the terminator and
            // the name starts one character in, giving wind.
            text[n - 1] = 0;
            soundName = text + 1;
        } else {
            soundName = text;
        }
        return true;
    }
    return CActor::readPropertyText(name, in, error);
}

// ---- Set-up and placement --------------------------------------------------------------------------

bool CEmitter::setup(String& error, CStrList& warnings)
{
    if (!CActor::setup(error, warnings))
        return false;
    // An emitter that is on at load therefore runs its first emit phase for the full maximum;
    // later phases draw a random length in activate().
    emitTimer = maxEmitTime;
    // An empty effect name is valid, since an emitter may be just a sound or a glow.
    if (!fxName.isEmpty() && !gFx->cacheEffect(fxName, error, warnings))
        return false;
    // The glow is a light like the level's: the set's light pass draws it
    // with the default light textures, which must be in the cache by then.
    if (addGlow) {
        textureStruct* gobo = nullptr;
        textureStruct* falloff = nullptr;
        CBasicLightInfo::getDefaultLightTextures(eLightOmni, &gobo, &falloff);
        if (!CMini3D::cacheTexture(gobo, error, warnings) || !CMini3D::cacheTexture(falloff, error, warnings))
            return false;
    }
    setBoundingBox(kUnitBox);
    // Set-up may meet an emitter that is already running, so its old effect is killed before the
    // handle is lost.
    killEffect();
    soundInstance = 0;
    if (!soundName.isEmpty()) {
        // A separate string takes the sound's message, leaving error untouched when set-up
        // succeeds.
        DynamicString soundError;
        sound.cache(soundName, soundError, warnings, true);
    }
    return true;
}

void CEmitter::setPos(const CVector* newPos, const CMatrix* mat)
{
    // The base call comes first, because the effect is placed from the pos and orient it leaves
    // behind.
    CActor::setPos(newPos, mat);
    if (!fxName.isEmpty() && effectRunning())
        gFx->setEffectPositionAndOrientation(effectHandle, pos, orient);
}

void CEmitter::warpTo(const CVector& newPos, const CMatrix& mat)
{
    // The block is filled before it is marked dirty, so whoever reads the property finds the new
    // place. With a single host the block is left alone.
    if (replicating()) {
        memcpy(&emitterWarpRPC.arguments[0], &newPos, sizeof(float) * 3);
        memcpy(&emitterWarpRPC.arguments[3], mat.m, sizeof mat.m);
        setPropertyDirty(CRPC_warpTo::propertyIndex, true);
    }
    CActor::warpTo(newPos, mat);
}

// ---- Effect and sound ------------------------------------------------------------------------------

bool CEmitter::effectRunning() const
{
    // A non-zero handle alone proves nothing: the effect may have run out by itself, so the effect
    // system is asked as well.
    return effectHandle != 0 && gFx->isEffectActive(effectHandle);
}

void CEmitter::startEffect()
{
    // Overwrites the handle without killing what it named, so callers first check that
    // effectRunning() is false.
    effectHandle = gFx->startEffect(fxName, 0, true);
    if (type != eOneShot)
        gFx->setEffectDuration(effectHandle, 0.0f);
    gFx->setEffectPositionAndOrientation(effectHandle, pos, orient);
}

// Can be repeated freely: the handle is cleared, so the second call finds nothing to kill.
// process() relies on this on each idle frame of a lasting type.
void CEmitter::killEffect()
{
    if (effectHandle)
        gFx->killEffect(effectHandle);
    effectHandle = 0;
}

void CEmitter::startSound()
{
    // The lasting types get a copy of the place, which emit() refreshes each emitting frame
    // through setPosition().
    if (type == eOneShot)
        soundInstance = sound.start(&pos, this, nullptr, 0, 0.0f, false);
    else
        soundInstance = sound.start(pos, this, nullptr, 0, 0.0f, false);
    // The overrides act on the started instance, so they have to follow the start and be applied
    // again for each new one.
    if (overrideSoundVolume)
        soundInstance.setCueVolume(soundVolume);
    if (overrideSoundMinMaxDist)
        soundInstance.setMinMaxDist(soundMinDist, soundMaxDist);
}

void CEmitter::stopSound()
{
    soundInstance.stop(false);
}

void CEmitter::activate(bool on)
{
    if (on) {
        masterSwitch = 1;
        state = 1;
        // Drawn on each call, so switching on an emitter that is already on renews its emit time
        // without doubling the sound or the effect, which are checked below.
        emitTimer = fRand(minEmitTime, maxEmitTime);
        if (sound && !soundInstance.isActive()) {
            startSound();
            // With the switch off, process() just clears the state and leaves the cue to finish. A
            // one-shot with neither sound nor effect, a glow alone, keeps its switch and is timed
            // by process().
            if (type == eOneShot)
                masterSwitch = 0;
        }
        if (!fxName.isEmpty() && !effectRunning()) {
            startEffect();
            if (type == eOneShot)
                masterSwitch = 0;
        }
        return;
    }
    emitTimer = 0.0f;
    state = 0;
    masterSwitch = 0;
    // A one-shot's effect plays out on its own.
    if (type != eOneShot) {
        stopSound();
        killEffect();
    }
    // For a one-shot this gives up control of the effect: neither killEffect() nor the destructor
    // can reach it afterwards.
    effectHandle = 0;
}

void CEmitter::release()
{
    // Differs from activate(false) just for the lasting types, whose effect is released instead of
    // killed. As the handle is forgotten, a new start can overlap with the old effect while it
    // finishes.
    emitTimer = 0.0f;
    state = 0;
    masterSwitch = 0;
    if (type != eOneShot) {
        stopSound();
        if (effectHandle)
            gFx->releaseEffect(effectHandle);
    }
    effectHandle = 0;
}

// The switch and the state are left as they were, so a continuous emitter starts its sound and
// effect again once processing resumes.
void CEmitter::stopProcessing(EStopProcessingReason reason)
{
    CActor::stopProcessing(reason);
    killEffect();
    stopSound();
}

// ---- The frame ----------------------------------------------------------------------------------------

void CEmitter::flickerColour()
{
    // Alpha is forced to full; the loop then fills red, green and blue at shifts 16, 8 and 0.
    u32 colour = 0xFF000000u;
    for (int shift = 16; shift >= 0; shift -= 8) {
        // A random walk: each draw starts from the last colour, not from startColor. With a
        // channel at 128 and an amount of 50 the draw lies between about 78 and 178 before
        // clamping.
        int v = (int)((currentColor >> shift) & 0xFF) + iRand(-flickerAmount, flickerAmount);
        // startColor is the lower bound and endColor the upper, channel by channel. With both
        // equal, as by default, the clamp undoes each draw and the glow stays steady.
        const int low = (int)((startColor >> shift) & 0xFF), high = (int)((endColor >> shift) & 0xFF);
        if (v < low)
            v = low;
        else if (v > high)
            v = high;
        colour |= (u32)v << shift;
    }
    currentColor = colour;
}

void CEmitter::emit()
{
    if (addGlow) {
        if (shouldFlicker)
            flickerColour();
        // The glow lasts one frame, so it ends by itself as soon as emit() is no longer called.
        addGlowNextFrame(&pos, glowRadius, currentColor, 0, 0, 0);
    }
    // An effect that ran out is started anew, which is how a short effect fills a long emit time.
    if (!fxName.isEmpty() && !effectRunning())
        startEffect();
    soundInstance.setPosition(pos);
}

void CEmitter::process(float dt)
{
    PROFILE_ENTER(gTagEmitterProcess);
    bool emitting = false;
    if (masterSwitch == 1) {
        // Counts down for all types, though a continuous emitter never looks at it.
        emitTimer -= dt;
        switch (type) {
        case eOneShot:
            // With no maximum emit time a one-shot emits for a single frame: the first pass finds
            // state 1 and clears it, and later passes find 0.
            if (maxEmitTime == 0.0f) {
                emitting = state == 1;
                state = 0;
            } else if (emitTimer > 0.0f) {
                emitting = true;
                state = 1;
            } else {
                activate(false);
            }
            break;
        case eCycle:
            if (state == 1) {
                if (emitTimer > 0.0f) {
                    emitting = true;
                } else {
                    activate(false);
                    // activate(false) has just cleared the switch. Unless it is set again here,
                    // the next frame would take the outer else and the cycle would never wake.
                    masterSwitch = 1;
                    waitTimer = fRand(minWaitTime, maxWaitTime);
                }
            } else {
                // Runs down just while the state is off. Any overshoot is dropped, so with times
                // of 2 and 1 seconds a round takes slightly more than 3.
                waitTimer -= dt;
                if (waitTimer <= 0.0f) {
                    activate(true);
                    emitting = true;
                }
            }
            break;
        case eContinuous:
            // Restarts the cue once it has ended; testing for an active instance keeps a second
            // one from piling up each frame.
            if (sound && !soundInstance.isActive())
                startSound();
            state = 1;
            emitting = true;
            break;
        default:
            break;
        }
    } else {
        state = 0;
    }
    if (emitting) {
        emit();
    } else if (type != eOneShot) {
        // One-shots are left out, because their switch goes off while their sound and effect are
        // still playing.
        stopSound();
        killEffect();
    }
    PROFILE_EXIT(gTagEmitterProcess);
}

void CEmitter::addToDisplayList(CDisplayList& list)
{
    instance(list);
    if (list.checkBox(localBox, 0x42) & eDLNodeKeepMask)
        lastVisibleFrame = (s32)gFrameNumber;
    // Pairs with instance() above and must run whether or not the box was visible, or the list
    // keeps this actor's transform.
    list.instanceRestore();
}

bool CEmitter::collideWithMe(CCollisionInfo& query)
{
    return query.getPrimitiveType() == eCollisionPrimitiveCylinder && collideWithMyBoundingBox(query);
}
