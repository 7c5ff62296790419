/*
 * Holds, loads and caches the property record of a physics object. loadBinary only fills in names
 * and numbers; cache then turns the names into sound handles and cached effects, so it has to come
 * after loading. The derived class extends each step by running the base's first and then handling
 * its own fields.
 */
#include "physics/world/physics_object_props.h"

#include <initializer_list>

#include "core/io/woxstream.h"
#include "core/text/strlist.h"
#include "render/render_hooks.h"

CPhysicsObjectPropertiesBase::CPhysicsObjectPropertiesBase()
    : firstBaseFloat(0.0f), gibChance(0.0f), damageThreshold(1e30f), damageScale(0.0f), gravityScale(1.0f),
      angularDamping(0.0f), flags(kDefaultFlags)
{
}

CPhysicsObjectPropertiesBase::~CPhysicsObjectPropertiesBase()
{
    // Only the sounds have handles to give back; effects are kept here by name alone.
    breakSound.release();
    slideSound.release();
    rollingSound.release();
    impactSound.release();
}

void CPhysicsObjectPropertiesBase::setDefaults()
{
    firstBaseFloat = 0.0f;
    gibChance = 0.0f;
    for (DynamicString* s : { &breakSoundName, &breakEffectName, &slideSoundName, &rollingSoundName,
                              &impactSoundName, &secondEffectName })
        *s = "";
    // Handles cached for the old names must go too, or a record with empty names would still hold
    // sounds.
    breakSound.release();
    slideSound.release();
    rollingSound.release();
    impactSound.release();
    damageThreshold = 1e30f;
    damageScale = 0.0f;
    gravityScale = 1.0f;
    angularDamping = 0.0f;
    flags = kDefaultFlags;
}

// The chain reads left to right and stops at the first field that fails. Fields read before that
// keep their new values, so a false result leaves a partly loaded record.
bool CPhysicsObjectPropertiesBase::loadBinary(CInStream& in)
{
    // Names are padded to a multiple of four bytes.
    return readBinary(in, &firstBaseFloat) && readBinary(in, &gibChance) && breakSoundName.readBinary(in, -4) &&
           breakEffectName.readBinary(in, -4) && slideSoundName.readBinary(in, -4) &&
           rollingSoundName.readBinary(in, -4) && impactSoundName.readBinary(in, -4) &&
           secondEffectName.readBinary(in, -4) && readBinary(in, &damageThreshold) && readBinary(in, &damageScale) &&
           readBinary(in, &gravityScale) && readBinary(in, &flags) && readBinary(in, &angularDamping);
}

bool CPhysicsObjectPropertiesBase::cache(String&, CStrList& warnings)
{
    for (const DynamicString* name : { &secondEffectName, &breakEffectName }) {
        DynamicString why;
        // An empty name means no effect and is skipped. A failure ends up in the warnings only, so
        // the object can still be used without the effect.
        if (name->text[0] && !gFx->cacheEffect(name->text, why, warnings))
            warnings.addf("Can't cache '%s'.  %s", name->text, why.text);
    }
    struct SNamedSound {
        const DynamicString* name;
        HSound* sound;
    };
    // Pairs each name with the handle it fills, so the four sounds share one loop.
    const SNamedSound sounds[] = { { &breakSoundName, &breakSound },
                                   { &slideSoundName, &slideSound },
                                   { &rollingSoundName, &rollingSound },
                                   { &impactSoundName, &impactSound } };
    for (const SNamedSound& s : sounds) {
        DynamicString why;
        if (s.name->text[0] && !s.sound->cache(s.name->text, why, warnings, true))
            warnings.addf("Can't cache '%s'.  %s", s.name->text, why.text);
    }
    return true;
}

CPhysicsObjectProperties::CPhysicsObjectProperties()
    : firstDerivedFloat(0.0f), secondDerivedFloat(0.0f), thirdDerivedFloat(-1.0f), derivedInt(0)
{
    // By now the object is of this class, so the call reaches the override below, which also runs
    // the base's defaults.
    setDefaults();
}

CPhysicsObjectProperties::~CPhysicsObjectProperties() {}

void CPhysicsObjectProperties::setDefaults()
{
    CPhysicsObjectPropertiesBase::setDefaults();
    firstDerivedFloat = 0.0f;
    derivedEffectName = "";
    secondDerivedFloat = 0.0f;
    derivedString = "";
    thirdDerivedFloat = -1.0f;
    derivedInt = 0;
}

bool CPhysicsObjectProperties::loadBinary(CInStream& in)
{
    // The base fields must be consumed first, since the derived ones follow them directly in the
    // stream.
    return CPhysicsObjectPropertiesBase::loadBinary(in) && readBinary(in, &firstDerivedFloat) &&
           readBinary(in, &derivedInt) && derivedEffectName.readBinary(in, -4) &&
           readBinary(in, &secondDerivedFloat) && derivedString.readBinary(in, -4) &&
           readBinary(in, &thirdDerivedFloat);
}

bool CPhysicsObjectProperties::cache(String& error, CStrList& warnings)
{
    if (!CPhysicsObjectPropertiesBase::cache(error, warnings))
        return false;
    // Having no derived effect counts as success.
    if (!derivedEffectName.text[0])
        return true;
    // Unlike the base's effects, a failure here reaches the caller as false, with the reason in
    // error.
    return gFx->cacheEffect(derivedEffectName.text, error, warnings) != 0;
}
