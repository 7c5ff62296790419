// Breakers: named groups of room parts that take damage, switch their parts
// by damage level, knock pieces off, play sounds and an effect and call the
// level script's events. The set reads them from its file, finds them by
// name and resets them with the level; scripts reach them through the class
// "CBreaker".
#pragma once

#include "collision/portbvt.h"
#include "core/math/box3d.h"
#include "core/math/vector.h"
#include "core/math/xform.h"
#include "core/timefact.h"
#include "core/text/woxstring.h"
#include "framework/eventobj.h"
#include "sound/st_sound_handles.h"

class CGeomContainer;
class CInStream;
class CModelChunk;
class CPortalSet;
struct SDamageInfo;
struct phBody;
struct phGeom;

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

class CBreaker : public IBvtBreaker {
public:
    enum { kVersion = 11, kNameSize = 32 };

    CBreaker();
    ~CBreaker();
    CBreaker(const CBreaker&) = delete;
    CBreaker& operator=(const CBreaker&) = delete;

    // The breaker a face's part names to the walks; null for none.
    static CBreaker* fromBvt(IBvtBreaker* breaker) { return static_cast<CBreaker*>(breaker); }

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

// A piece of debris: a piece knocked off a breaker or a piece of a broken
// model, flying for at most 10 seconds. A large piece is a body of the
// physics' chunk world; a small one moves by its own ballistic step, which
// predicts its landing with one world sweep a bounce and bounces it off the
// ground. A breaker piece that ends stays drawn where it came to rest.
class CChunkable : public CLocalTimeFactor {
public:
    enum { kMaxChunks = 512 };
    static constexpr float kLife = 10.0f;
    static constexpr float kNoLanding = 999.9f;

    CChunkable();
    ~CChunkable();
    CChunkable(const CChunkable&) = delete;
    CChunkable& operator=(const CChunkable&) = delete;

    // Advances the piece by the frame; false when it ended (its body, geom
    // and effect released). A small piece flies the frame's time on its
    // own clock.
    bool process(float dt);
    // The same with the seconds a small piece flies given.
    bool process(float dt, float ownDt);
    // The body, geom and effect let go; life 0, landed flag clear.
    void release();
    // The sweep of the piece's path over its remaining life: the time to
    // land, the ground normal and plane, or kNoLanding.
    void predictLanding();
    // The breaker piece it carries, when it carries one.
    struct SBreakerLogicalPart* getBreakerPart() const;

    CVector position;
    CEulerAngles orientation;
    CVector velocity;
    CVector acceleration;          // (0, -32, 0)
    CVector angularVelocity;       // radians a second about each Euler angle
    CVector groundNormal;
    float timeToLand;
    CVector rotationFactors;       // the small piece's inertia diagonal
    float groundPlane;             // groundNormal · p of the ground's plane
    phBody* body;                  // null for a small piece
    phGeom* geom;
    CBoundingBox3D localBox;       // minus to plus half the size
    CXForm parentToLocal;          // the carried logical part's
    CXForm localToWorld;
    CBreaker* breaker;             // null for a model piece
    int logicalPart;               // -1 none
    int noCollide;
    int effect;                    // an effect handle, 0 none
    CModelChunk* modelChunk;       // null for a breaker piece
    float life;                    // seconds left
    bool landed;                   // the last predicted landing surface is floor-like

private:
    bool processBody(bool& ended);
    void bounce();
    void turnTowardFlat(float dt);
    // The breaker's logical part follows the piece.
    void moveBreakerPart();
    void hideBreakerPart();
};

// The level's debris pool: the chunk in slot i (0 to 511) and the chunks
// being simulated. For the tests and the level's own frame.
CChunkable* getChunk(int slot);
int getActiveChunkCount();
CChunkable* getActiveChunk(int i);
int getChunkCount();
