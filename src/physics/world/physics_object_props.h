// The base part of a physics object's property record: the sounds and
// effects of breaking, sliding, rolling and impacts, and the damage tuning,
// as stored in the physics definitions file (after two floats, six padded
// names, then five numbers: the flags come before the angular damping).
// CPhysicsObjectProperties, the record the files hold, adds six fields.
#pragma once

#include "console/types.h"
#include "core/text/woxstring.h"
#include "sound/st_sound_handles.h"

class CInStream;
class CStrList;

class CPhysicsObjectPropertiesBase {
public:
    enum {
        kFlagExplode = 4,
        kFlagRandomGibs = 8,
        kFlagBreakWhole = 16,
        kFlagBody = 32,
        kDefaultFlags = 10,
    };

    // Empty names and unset sounds; the numbers are set by setDefaults.
    CPhysicsObjectPropertiesBase();
    virtual ~CPhysicsObjectPropertiesBase();
    virtual void setDefaults();
    // The base fields in file order; false when the data ends first.
    // The file stores the flags before the angular damping.
    virtual bool loadBinary(CInStream& in);
    // Caches the second and the break effect, then the four sounds; a name
    // that fails adds "Can't cache '%s'.  %s" to the warnings. Always true.
    virtual bool cache(String& error, CStrList& warnings);

    f32 firstBaseFloat;
    f32 gibChance;
    DynamicString breakSoundName;
    DynamicString breakEffectName;
    DynamicString slideSoundName;
    DynamicString rollingSoundName;
    DynamicString impactSoundName;
    DynamicString secondEffectName;
    HSound breakSound;
    HSound slideSound;
    HSound rollingSound;
    HSound impactSound;
    f32 damageThreshold;
    f32 damageScale;
    f32 gravityScale;
    f32 angularDamping;
    s32 flags;
};

class CPhysicsObjectProperties : public CPhysicsObjectPropertiesBase {
public:
    // The base's empty names, then every number at its default.
    CPhysicsObjectProperties();
    ~CPhysicsObjectProperties() override;
    void setDefaults() override;
    // The base fields, then the first derived float, the int, the effect,
    // the second float, the string and the third float.
    bool loadBinary(CInStream& in) override;
    // The base's (false ends it), then the derived effect: whether that
    // one cached.
    bool cache(String& error, CStrList& warnings) override;

    f32 firstDerivedFloat;           // the damage a whole object absorbs before it is hurt (0: none)
    DynamicString derivedEffectName; // an effect cached with the record
    f32 secondDerivedFloat;          // kept for the physics objects; no meaning yet
    DynamicString derivedString;     // likewise
    f32 thirdDerivedFloat;           // likewise (-1 by default)
    s32 derivedInt;                  // likewise
};
