/*
 * Keeps a named sound cue running at an actor's position. Set-up loads the cue into sound, and
 * each process call starts a new instance when playingInstance is no longer playing, then applies
 * the enabled overrides to it. Set-up has to come first, since without a loaded cue nothing is
 * started.
 */
#include "actors/sound_emitter.h"

#include "core/text/strlist.h"
#include "framework/dromel.h"

int CSoundEmitter::fileVersion = CSoundEmitter::kFileVersion;
CEntityClassType CSoundEmitter::classType("CSoundEmitter", &CSoundEmitter::CreateFunc, &CSoundEmitter::fileVersion,
                                          CSoundEmitter::kFileVersion, &CActor::classType, sizeof(CSoundEmitter));

#define OFFSET(field) ENTITY_MEMBER_OFFSET(CSoundEmitter, field)

CSoundEmitter::CSoundEmitter()
    : overrideSoundVolume(0), soundVolume(0.0f), overrideSoundMinMaxDist(0), soundMinDist(0.0f), soundMaxDist(0.0f)
{
}

// The instance was started with this actor's address, so it is stopped before the object goes, and
// before the cue it plays is released.
CSoundEmitter::~CSoundEmitter()
{
    playingInstance.stop(false);
    playingInstance = HSoundInstance::kInvalidHandle;
    sound.release();
}

void CSoundEmitter::initClass(CEntityClassTypeRegistry* registry)
{
    registry->registerEntityClassType(&classType);
    classType.inheritParentProperties();
    // Each property is tied to its field by offset and size, so changing a field's type means
    // changing its entry here.
    classType.add(CEntityProperty::eString, "Sound", "soundName", OFFSET(soundName), true, sizeof(DynamicString));
    classType.add(CEntityProperty::eInt, "Set volume ?", "overrideSoundVolume", OFFSET(overrideSoundVolume), true, 4);
    classType.add(CEntityProperty::eFloat, "Volume", "soundVolume", OFFSET(soundVolume), true, 4);
    classType.add(CEntityProperty::eInt, "Set 3D properties ?", "overrideSoundMinMaxDist",
                  OFFSET(overrideSoundMinMaxDist), true, 4);
    classType.add(CEntityProperty::eFloat, "Minimum distance", "soundMinDist", OFFSET(soundMinDist), true, 4);
    classType.add(CEntityProperty::eFloat, "Maximum distance", "soundMaxDist", OFFSET(soundMaxDist), true, 4);
#undef OFFSET
    if (DromelVirtualMachine::isInitialised())
        DromelVirtualMachine::exportClass("CSoundEmitter", "CActor", -1);
}

bool CSoundEmitter::setup(String& error, CStrList& warnings)
{
    if (!CActor::setup(error, warnings))
        return false;
    setBoundingBox(CBoundingBox3D(CVector(-0.5f, 0.0f, -0.5f), CVector(0.5f, 1.0f, 0.5f)));
    playingInstance = HSoundInstance::kInvalidHandle;
    if (!soundName.isEmpty()) {
        // The emitter goes on without its cue: the cache's reason is kept
        // as a warning, not as the set-up's error.
        DynamicString soundError;
        // A failure that leaves no reason text adds no warning.
        if (!sound.cache(soundName, soundError, warnings, true) && soundError.text[0])
            warnings.addf("%s - %s", getName(), soundError.text);
    }
    return true;
}

void CSoundEmitter::process(float)
{
    if (sound && !playingInstance.isPlaying())
        playingInstance = sound.start(pos, this, nullptr, 0, 0.0f, false);
    // The overrides follow the start so that a restarted cue gets them in the same call, and they
    // are repeated every call, which lets changed property values take effect while it plays.
    if (overrideSoundVolume)
        playingInstance.setCueVolume(soundVolume);
    if (overrideSoundMinMaxDist)
        playingInstance.setMinMaxDist(soundMinDist, soundMaxDist);
}
