// Breakers: named groups of room parts that take damage, switch their parts
// by damage level, knock pieces off, play sounds and an effect and call the
// level script's events. The set reads them from its file, finds them by
// name and resets them with the level; scripts reach them through the class
// "CBreaker".
#pragma once

#include "core/math/box3d.h"
#include "core/math/vector.h"
#include "core/math/xform.h"
#include "core/text/woxstring.h"
#include "framework/eventobj.h"
#include "sound/st_sound_handles.h"

class CGeomContainer;
class CInStream;
class CPortalSet;
struct SDamageInfo;

// The designer's settings of a breaker.
class CBreakerProperties {
public:
    enum { kVersion = 3 };

    CBreakerProperties();
    ~CBreakerProperties();
    CBreakerProperties(const CBreakerProperties&) = delete;
    CBreakerProperties& operator=(const CBreakerProperties&) = delete;

    // The version word (3), three floats, the hurt and broken events, the
    // break sound, effect and chunk sound names (binary strings padded to 4
    // bytes) and the further word; then the two sounds are cached. False
    // with the reason.
    bool loadBinary(CInStream& in, String& error);

    float maxHitPoints;
    float damageThreshold;
    float weightInLbs;
    CEventCommand hurtEvent;     // "void <breaker>_onGetHurt(@CBreaker breaker, @SDamageInfo dInfo)"
    CEventCommand brokenEvent;   // "void <breaker>_onBroken(@CBreaker breaker)"
    DynamicString breakSoundName;
    HSound breakSound;
    DynamicString effectName;
    DynamicString chunkSoundName;
    HSound chunkSound;
    u32 further;   // kept as read
};

// The defaults every new breaker's properties start from.
extern CBreakerProperties* kDefaultBreakerProperties;

// The kinds of logical part, and what each shows (CBreaker::setPartStatus).
enum EBreakerPartType {
    eBreakerPartIntact = 1,      // shown at level 0
    eBreakerPartLevel = 2,       // shown at its own level
    eBreakerPartDestroyed = 3,   // shown once the breaker is past its levels
    eBreakerPartPiece = 4,       // knocked off one by one
    eBreakerPartLoose = 5,       // may fall off when destroyed
    eBreakerPartAlways = 6,
};

// What a logical part's pieces show.
enum EBreakerPartStatus {
    eBreakerPartHidden = 0,
    eBreakerPartInPlace = 1,
    eBreakerPartFlying = 2,   // moved by a debris chunk, drawn with its transform
};

struct SBreakerLogicalPart {
    SBreakerLogicalPart();
    ~SBreakerLogicalPart();
    SBreakerLogicalPart(const SBreakerLogicalPart&) = delete;
    SBreakerLogicalPart& operator=(const SBreakerLogicalPart&) = delete;

    int type;
    int damageLevel;
    int status;                  // EBreakerPartStatus
    CXForm transform;            // identity until a chunk carries the part
    CEulerAngles orientation;
    CVector position;
    CVector size;                // the piece's box extents
    CGeomContainer* geom;        // owned; kept as the file leaves it
};

// A room part a logical part switches: bit 15 of part picks the room's
// collision part (part & 0x7fff), clear its render part.
struct SBreakerPartMapEntry {
    enum { kCollisionBit = 0x8000 };
    u16 logicalPart;
    u16 room;
    u16 part;
};

class CBreaker {
public:
    enum { kVersion = 11, kNameSize = 32 };

    CBreaker();
    ~CBreaker();
    CBreaker(const CBreaker&) = delete;
    CBreaker& operator=(const CBreaker&) = delete;

    // Frees both lists and allocates new ones: logical parts of type 0,
    // level -1, hidden; map entries of 0xFFFF words. False for a negative
    // count.
    bool allocPartLists(int logicalPartCount, int partMapCount);
    // The breaker record (version 11); the damage levels are derived at the
    // end. False with the reason; a logical part index in the map outside
    // the logical parts is refused.
    bool loadBinary(CInStream& in, String& error);
    // False with the reason when a map entry names a room the set lacks or
    // a part its room lacks.
    bool checkPartMap(const CPortalSet& set, String& error) const;
    // The number of levels from the type-2 parts, type-1 parts at level 0
    // (and the intact flag), type-3 parts one past the levels.
    void slamDamageLevelStuff();
    // Undamaged, unbroken and enabled, its parts shown accordingly.
    void resetState();
    // Applies every logical part's status rule, then switches the rooms'
    // parts through the map.
    void setPartStatus();
    // Damage from a hit; false when ignored (the same attack again, broken
    // already, or below the threshold).
    bool getHurt(SDamageInfo& info);
    // Damage set directly, the level derived; no events, no pieces.
    void setCurrentDamage(float amount);
    void setMasterEnableSwitch(bool on);
    // Caches the effect when one is named.
    void cache();
    void getMemoryUsage(int& bytes) const;
    CVector getCenter() const { return (box.min + box.max) * 0.5f; }

    // The damage, clamped to [0, maxHitPoints], and its level.
    void applyDamage(float amount);
    // The level the damage gives: 0 at none, one past the levels at
    // maxHitPoints, else ceil(levels × damage / maxHitPoints).
    int damageLevelFor(float damage) const;

    static void initClass();

    char name[kNameSize];
    CBreakerProperties properties;
    int logicalPartCount;
    SBreakerLogicalPart* logicalParts;
    int partMapCount;
    SBreakerPartMapEntry* partMap;
    u32 lastAttackId;
    int further;                 // kept as read
    CBoundingBox3D box;
    CEulerAngles orientation;
    int damageLevelCount;
    float currentDamage;
    bool broken;
    int currentDamageLevel;
    bool masterEnableSwitch;
    bool hasIntactPart;
    CVector soundPosition;       // the box centre the sounds play at
};
