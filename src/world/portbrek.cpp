// Breakers: their records, damage levels, the parts each level shows, hits
// that knock pieces off or destroy them, and their script class.
#include "world/portbrek.h"

#include <math.h>
#include <new>
#include <stdio.h>
#include <string.h>

#include "actorbase/actor_base.h"
#include "actorbase/damage_info.h"
#include "collision/collision_info.h"
#include "collision/portbvt.h"
#include "core/io/woxstream.h"
#include "core/math/mathutil.h"
#include "core/math/quat.h"
#include "core/memory/gtfo.h"
#include "core/script_binding.h"
#include "framework/dromel.h"
#include "physics/core/collision_std.h"
#include "physics/core/mass.h"
#include "physics/core/velocity.h"
#include "physics/world/physics.h"
#include "render/render_hooks.h"
#include "world/chunk_list.h"
#include "world/portal_set.h"
#include "world/set_record_reader.h"

namespace {

// Keeps the default properties for the life of the program.
struct SDefaultBreakerProperties {
    CBreakerProperties properties;
    // The global pointer is good between these two points. A static initialiser in another source
    // may run earlier and see null, and after destruction it is null rather than dangling.
    SDefaultBreakerProperties() { kDefaultBreakerProperties = &properties; }
    ~SDefaultBreakerProperties() { kDefaultBreakerProperties = nullptr; }
};

// A logical part count or map past these cannot come from a real set (the
// map names logical parts in 15 bits).
const int kMaxLogicalParts = 0x8000;
// Both limits are checked before the lists are allocated, so a damaged count cannot ask for a huge
// block.
const int kMaxPartMapEntries = 0x10000;

// The result is always false, which lets a loader set the message and fail in one return
// statement. Messages are cut at 159 characters, and numbers the format does not name are ignored.
bool refuse(String& error, const char* format, int a = 0, int b = 0)
{
    char text[160];
    snprintf(text, sizeof text, format, a, b);
    error = text;
    return false;
}

// An event record: version 1, then its text. Read here rather than by the
// event itself, which treats another version as fatal: a damaged set is
// refused instead.
bool readEvent(SSetRecordReader& r, CEventCommand& event, String& error)
{
    // The version is judged only if it was read, so a stream that stops here is reported as ending
    // early and not as a bad version. The event changes only once its text has arrived.
    const u32 version = r.u32v();
    if (r.ok && version != 1)
        return refuse(error, "CBreakerProperties::loadBinary - Bad event version %d must be %d", (int)version, 1);
    FastString text;
    if (!r.ok || !text.readBinary(r.in, -4))
        return refuse(error, "CBreakerProperties::loadBinary - record ends early");
    event.setData(text);
    return true;
}

} // namespace

CBreakerProperties* kDefaultBreakerProperties;
static SDefaultBreakerProperties gDefaultBreakerProperties;

// ---- Properties ----------------------------------------------------------------------------------

CBreakerProperties::CBreakerProperties()
    : maxHitPoints(100.0f), damageThreshold(0.0f), weightInLbs(50.0f),
      hurtEvent("void <breaker>_onGetHurt(@CBreaker breaker, @SDamageInfo dInfo)", 8),
      brokenEvent("void <breaker>_onBroken(@CBreaker breaker)", 4), further(0)
{
}

CBreakerProperties::~CBreakerProperties() {}

// The numbers wait in locals until the record is complete, but the events and names are read
// straight into the object. After a failure it can therefore hold new texts beside old numbers,
// and should not be used as it stands.
bool CBreakerProperties::loadBinary(CInStream& in, String& error)
{
    SSetRecordReader r(in);
    const u32 version = r.u32v();
    if (!r.ok)
        return refuse(error, "CBreakerProperties::loadBinary - record ends early");
    if (version != kVersion)
        return refuse(error, "CBreakerProperties::loadBinary - Bad version %d must be %d", (int)version, kVersion);
    // Initialisers in one declaration run from left to right, so these reads follow the order of
    // the record. As arguments of one call they would have no fixed order.
    const float hitPoints = r.f32v(), threshold = r.f32v(), weight = r.f32v();
    if (!r.ok)
        return refuse(error, "CBreakerProperties::loadBinary - record ends early");
    if (!readEvent(r, hurtEvent, error) || !readEvent(r, brokenEvent, error))
        return false;
    if (!breakSoundName.readBinary(in, -4) ||
        !effectName.readBinary(in, -4) || !chunkSoundName.readBinary(in, -4))
        return refuse(error, "CBreakerProperties::loadBinary - record ends early");
    const u32 word = r.u32v();
    if (!r.ok)
        return refuse(error, "CBreakerProperties::loadBinary - record ends early");
    maxHitPoints = hitPoints;
    damageThreshold = threshold;
    weightInLbs = weight;
    further = word;
    // Old sounds go first, so an empty name in the new record leaves the breaker without that
    // sound instead of with the previous one.
    breakSound.release();
    chunkSound.release();
    if (breakSoundName.text[0])
        breakSound.cache(breakSoundName.text, true);
    if (chunkSoundName.text[0])
        chunkSound.cache(chunkSoundName.text, true);
    return true;
}

// ---- Logical parts -------------------------------------------------------------------------------

SBreakerLogicalPart::SBreakerLogicalPart()
    : type(0), damageLevel(-1), status(eBreakerPartInPlace), orientation(0, 0, 0), position(0, 0, 0),
      size(0, 0, 0), geom(nullptr)
{
    transform.identity();
}

// The geom container is the physics world's; this part only ever holds none.
SBreakerLogicalPart::~SBreakerLogicalPart() {}

// ---- The breaker ---------------------------------------------------------------------------------

CBreaker::CBreaker()
    : logicalPartCount(0), logicalParts(nullptr), partMapCount(0), partMap(nullptr), lastAttackId(0), further(-1),
      orientation(0, 0, 0), damageLevelCount(0), currentDamage(0.0f), broken(false), currentDamageLevel(0),
      masterEnableSwitch(true), hasIntactPart(false), soundPosition(0, 0, 0)
{
    name[0] = 0;
    box.empty();
}

CBreaker::~CBreaker()
{
    delete[] logicalParts;
    delete[] partMap;
}

// The old lists are freed and the counts zeroed before the arguments are tested, so a refused call
// leaves an empty breaker and no stale pointers. Any pointer into the old parts is invalid
// afterwards.
bool CBreaker::allocPartLists(int logicalCount, int mapCount)
{
    delete[] logicalParts;
    delete[] partMap;
    logicalParts = nullptr;
    partMap = nullptr;
    logicalPartCount = partMapCount = 0;
    if (logicalCount < 0 || mapCount < 0)
        return false;
    logicalParts = new SBreakerLogicalPart[(size_t)logicalCount];
    // The part's own constructor says in place; here it is hidden until setPartStatus works out
    // the real status.
    for (int i = 0; i < logicalCount; i++)
        logicalParts[i].status = eBreakerPartHidden;
    partMap = new SBreakerPartMapEntry[(size_t)mapCount];
    // Fills unread entries with ones, so that none names logical part 0 by accident.
    memset(partMap, 0xFF, sizeof(SBreakerPartMapEntry) * (size_t)mapCount);
    logicalPartCount = logicalCount;
    partMapCount = mapCount;
    return true;
}

// Reads the fixed fields first, then sizes the lists from their counts and fills them. Parts are
// still hidden on return: resetState or another route to setPartStatus has to run before the rooms
// show them.
bool CBreaker::loadBinary(CInStream& in, String& error)
{
    SSetRecordReader r(in);
    const u32 version = r.u32v();
    if (!r.ok)
        return refuse(error, "CBreaker::loadBinary - record ends early");
    if (version != kVersion)
        return refuse(error, "CBreaker::loadBinary - Bad version %d must be %d", (int)version, kVersion);
    r.text(name, kNameSize);
    if (!r.ok)
        return refuse(error, "CBreaker::loadBinary - record ends early");
    if (!properties.loadBinary(in, error))
        return false;
    const CVector angles = r.vector();
    const s32 word = r.i32();
    const CBoundingBox3D bounds = r.box();
    const s32 logicalCount = r.i32(), mapCount = r.i32();
    if (!r.ok)
        return refuse(error, "CBreaker::loadBinary - record ends early");
    if (logicalCount < 0 || logicalCount > kMaxLogicalParts || mapCount < 0 || mapCount > kMaxPartMapEntries)
        return refuse(error, "CBreaker::loadBinary - bad part counts %d and %d", logicalCount, mapCount);
    orientation = CEulerAngles(angles.x, angles.y, angles.z);
    further = word;
    box = bounds;
    soundPosition = getCenter();
    allocPartLists(logicalCount, mapCount);
    // A failed read stops the loop, and the test after both loops turns that into a refusal.
    for (int i = 0; i < logicalCount && r.ok; i++) {
        SBreakerLogicalPart& part = logicalParts[i];
        part.type = r.i32();
        part.damageLevel = r.i32();
        const CVector o = r.vector();
        part.orientation = CEulerAngles(o.x, o.y, o.z);
        part.position = r.vector();
        part.size = r.vector();
    }
    for (int i = 0; i < mapCount && r.ok; i++) {
        partMap[i].logicalPart = r.u16v();
        partMap[i].room = r.u16v();
        partMap[i].part = r.u16v();
        // The logical part can be checked now because its count is in the same record. The room
        // and part numbers need the set, so checkPartMap tests those later.
        if (r.ok && partMap[i].logicalPart >= logicalCount)
            return refuse(error, "CBreaker::loadBinary - part map entry %d names logical part %d", i,
                          partMap[i].logicalPart);
    }
    if (!r.ok)
        return refuse(error, "CBreaker::loadBinary - record ends early");
    // Has to follow the part loop, because the level count comes from the parts' types and levels.
    slamDamageLevelStuff();
    return true;
}

// One bit of the part number selects the room's collision list or its render list, so the number
// is masked first and then held against the count of that list.
bool CBreaker::checkPartMap(const CPortalSet& set, String& error) const
{
    for (int i = 0; i < partMapCount; i++) {
        const SBreakerPartMapEntry& e = partMap[i];
        if (e.room >= set.getRoomCount())
            return refuse(error, "Breaker part map entry %d names missing room %d", i, e.room);
        const CRoom& room = *set.getRoom(e.room);
        const int part = e.part & ~SBreakerPartMapEntry::kCollisionBit;
        const int count = (e.part & SBreakerPartMapEntry::kCollisionBit) ? room.collisionPartCount : room.renderPartCount;
        if (part >= count)
            return refuse(error, "Breaker part map entry %d names missing part %d", i, part);
    }
    return true;
}

// Derives the level count from the highest level part. With highest level 2 the count is 3 and
// destroyed parts get level 4; with no level parts the count is 0 and they get 1. This matches
// what damageLevelFor returns at full damage.
void CBreaker::slamDamageLevelStuff()
{
    int highest = -1;
    for (int i = 0; i < logicalPartCount; i++)
        if (logicalParts[i].type == eBreakerPartLevel && logicalParts[i].damageLevel > highest)
            highest = logicalParts[i].damageLevel;
    damageLevelCount = highest + 1;
    hasIntactPart = false;
    for (int i = 0; i < logicalPartCount; i++) {
        SBreakerLogicalPart& part = logicalParts[i];
        if (part.type == eBreakerPartIntact) {
            part.damageLevel = 0;
            hasIntactPart = true;
        } else if (part.type == eBreakerPartDestroyed) {
            part.damageLevel = damageLevelCount + 1;
        }
    }
}

// Damage must be zero before setPartStatus runs, as pieces and loose parts return to their first
// state just at zero. The last attack id is kept, so a repeat of that attack is still ignored
// after the repair.
void CBreaker::resetState()
{
    currentDamage = 0.0f;
    currentDamageLevel = 0;
    broken = false;
    masterEnableSwitch = true;
    setPartStatus();
}

// Full damage is tested before the level count, so a breaker without levels can still reach its
// destroyed state. With 3 levels and 100 hit points, damage 10 gives ceil(0.3) = 1, 34 gives 2, 67
// gives 3 and 100 gives 4.
int CBreaker::damageLevelFor(float damage) const
{
    if (damage <= 0.0f)
        return 0;
    if (damage >= properties.maxHitPoints)
        return damageLevelCount + 1;
    if (damageLevelCount <= 0)
        return 0;
    return (int)ceilf((float)damageLevelCount * damage / properties.maxHitPoints);
}

// Changes the numbers without touching parts or rooms. getHurt relies on that: it throws its
// pieces first and refreshes the parts once afterwards.
void CBreaker::applyDamage(float amount)
{
    currentDamage = amount <= 0.0f ? 0.0f : amount >= properties.maxHitPoints ? properties.maxHitPoints : amount;
    currentDamageLevel = damageLevelFor(amount);
}

// Sets damage without events, sounds or flying pieces, and leaves broken as it was. At full damage
// the destroyed part shows, yet a later hit still goes through getHurt's breaking steps.
void CBreaker::setCurrentDamage(float amount)
{
    applyDamage(amount);
    setPartStatus();
}

// Damage and part statuses do not depend on the switch; it decides whether the mapped room parts
// are shown and collide.
void CBreaker::setMasterEnableSwitch(bool on)
{
    masterEnableSwitch = on;
    setPartStatus();
}

// Works in two stages: statuses from the damage level, then those statuses into the flags of the
// mapped room parts. Call it after changing damage, the switch or a status by hand, or the rooms
// keep the old look.
void CBreaker::setPartStatus()
{
    const bool destroyed = currentDamageLevel > damageLevelCount;
    for (int i = 0; i < logicalPartCount; i++) {
        SBreakerLogicalPart& part = logicalParts[i];
        switch (part.type) {
        case eBreakerPartIntact:
            part.status = currentDamageLevel == 0 ? eBreakerPartInPlace : eBreakerPartHidden;
            break;
        case eBreakerPartLevel:
            part.status = currentDamageLevel == part.damageLevel ? eBreakerPartInPlace : eBreakerPartHidden;
            break;
        case eBreakerPartDestroyed:
            part.status = destroyed ? eBreakerPartInPlace : eBreakerPartHidden;
            break;
        case eBreakerPartPiece:
            // A piece remembers what happened to it, so partial damage leaves its status alone. At
            // zero damage it returns, hidden if an intact part stands for it. Once destroyed,
            // pieces still in place vanish, while flying ones go on.
            if (currentDamage <= 0.0f)
                part.status = hasIntactPart ? eBreakerPartHidden : eBreakerPartInPlace;
            else if (part.status == eBreakerPartInPlace && destroyed)
                part.status = eBreakerPartHidden;
            break;
        case eBreakerPartLoose:
            // Apart from the reset at zero damage the status is left as it is, which preserves the
            // random choice getHurt makes on breaking.
            if (currentDamage <= 0.0f)
                part.status = hasIntactPart ? eBreakerPartHidden : eBreakerPartInPlace;
            break;
        case eBreakerPartAlways:
            part.status = eBreakerPartInPlace;
            break;
        default:
            part.status = eBreakerPartHidden;
            break;
        }
    }
    // Without a set the statuses are still right, and a later call with a set applies them.
    if (!gPortalSet)
        return;
    for (int i = 0; i < partMapCount; i++) {
        const SBreakerPartMapEntry& e = partMap[i];
        // Entries the set lacks were refused on loading; a set swapped under
        // the breaker is skipped rather than trusted.
        if (e.logicalPart >= logicalPartCount || e.room >= gPortalSet->getRoomCount())
            continue;
        SBreakerLogicalPart& logical = logicalParts[e.logicalPart];
        CRoom& room = *gPortalSet->getRoom(e.room);
        const int part = e.part & ~SBreakerPartMapEntry::kCollisionBit;
        if (e.part & SBreakerPartMapEntry::kCollisionBit) {
            if (part >= room.collisionPartCount)
                continue;
            u32& flags = room.collisionParts[part].flags;
            const u32 was = flags;
            // Collision needs the part in place, so a flying part does not block at its old spot.
            // The render test below differs: a flying part is still drawn.
            if (masterEnableSwitch && logical.status == eBreakerPartInPlace)
                flags &= ~(u32)kRoomPartDisabled;
            else
                flags |= kRoomPartDisabled;
            // The walks' cached triangle lists were gathered under the old flags.
            if (flags != was)
                invalidateCollisionCache();
        } else {
            if (part >= room.renderPartCount)
                continue;
            CRenderPart& render = room.renderParts[part];
            if (masterEnableSwitch && logical.status != eBreakerPartHidden)
                render.flags &= ~(u32)CRenderPart::kFlagHidden;
            else
                render.flags |= CRenderPart::kFlagHidden;
            // While it flies, the room draws the part through the transform inside the logical
            // part, which the chunk updates. The pointer holds only as long as logicalParts is not
            // reallocated.
            render.instance = logical.status == eBreakerPartFlying ? &logical.transform : nullptr;
        }
    }
}

// Takes one hit and returns whether it counted. A hit short of the maximum may knock off pieces;
// one that reaches it breaks the breaker for good until resetState.
bool CBreaker::getHurt(SDamageInfo& info)
{
    // One attack may touch several parts of a breaker, and its id makes it count once. Since
    // lastAttackId starts at 0, a new breaker ignores an attack with id 0.
    if (info.attackId == lastAttackId || broken || info.strength < properties.damageThreshold)
        return false;
    u32 arguments[2] = { (u32)(uintptr_t)this, (u32)(uintptr_t)&info };
    // The script runs before the strength is added, and info is passed by address, so a strength
    // changed by the handler is the one that counts.
    properties.hurtEvent.call(arguments, sizeof arguments, nullptr);
    lastAttackId = info.attackId;
    applyDamage(currentDamage + info.strength);
    if (currentDamage < properties.maxHitPoints) {
        // Pieces are hidden behind an intact part and do not fall off one at a time; the damage
        // level alone changes the look until the break.
        if (hasIntactPart) {
            setPartStatus();
            return true;
        }
        int total = 0, inPlace = 0;
        for (int i = 0; i < logicalPartCount; i++)
            if (logicalParts[i].type == eBreakerPartPiece) {
                total++;
                inPlace += logicalParts[i].status == eBreakerPartInPlace;
            }
        // The share of pieces left follows the share of hit points left, rounded to nearest. With
        // 8 pieces, 100 hit points and damage 30, 0.5 + 5.6 gives 6, so two of eight fall if none
        // has fallen yet.
        const int stay = (int)floorf(0.5f + (float)total * (1.0f - currentDamage / properties.maxHitPoints));
        bool first = true;
        // Each round throws the piece nearest to the point of the hit. createChunkFromBreaker
        // marks it flying, which removes it from the next search and lets the loop come to an end.
        while (inPlace > stay && gPortalSet) {
            int nearest = -1;
            float best = 0.0f;
            for (int i = 0; i < partMapCount; i++) {
                const SBreakerPartMapEntry& e = partMap[i];
                if ((e.part & SBreakerPartMapEntry::kCollisionBit) || e.logicalPart >= logicalPartCount ||
                    e.room >= gPortalSet->getRoomCount())
                    continue;
                const SBreakerLogicalPart& logical = logicalParts[e.logicalPart];
                const CRoom& room = *gPortalSet->getRoom(e.room);
                if (logical.type != eBreakerPartPiece || logical.status != eBreakerPartInPlace ||
                    e.part >= room.renderPartCount)
                    continue;
                const CVector d = room.renderParts[e.part].worldBox.center() - info.notify.result.point;
                const float distance = d.dotProduct(d);
                // Squared distances order the same way as distances, so no root is needed.
                if (nearest < 0 || distance < best) {
                    nearest = e.logicalPart;
                    best = distance;
                }
            }
            // A piece with no render part in the map has no place to measure and cannot be chosen;
            // without this exit the loop would not end.
            if (nearest < 0)
                break;
            gPortalSet->createChunkFromBreaker(this, nearest, info);
            inPlace--;
            // One hit plays the sound once, even when several pieces come off.
            if (first && properties.chunkSoundName.text[0])
                startSfxTracked(properties.chunkSoundName.text, &soundPosition, this);
            first = false;
        }
        setPartStatus();
        return true;
    }

    // Set before the pieces and the broken event, so a script that hurts the breaker from its
    // handler is turned away at the top.
    broken = true;
    for (int i = 0; i < logicalPartCount; i++) {
        SBreakerLogicalPart& part = logicalParts[i];
        if (part.status == eBreakerPartFlying)
            continue;
        bool knock = part.type == eBreakerPartPiece;
        // Where an intact part hid them, loose parts either fly off or appear in place, with equal
        // chance. Without an intact part they were visible already and stay as they are.
        if (part.type == eBreakerPartLoose && hasIntactPart) {
            if (randomUnit() < 0.5f)
                knock = true;
            else
                part.status = eBreakerPartInPlace;
        }
        if (knock && gPortalSet)
            gPortalSet->createChunkFromBreaker(this, i, info);
    }
    u32 argument = (u32)(uintptr_t)this;
    properties.brokenEvent.call(&argument, sizeof argument, nullptr);
    if (properties.breakSoundName.text[0])
        startSfxTracked(properties.breakSoundName.text, &soundPosition, this);
    if (properties.effectName.text[0]) {
        const int effect = gFx->startEffect(properties.effectName.text, 0, true);
        // A zero handle means that no effect was started, so there is nothing to place.
        if (effect) {
            gFx->setEffectPosition(effect, soundPosition);
            CMatrix axes;
            axes.genMatrix(orientation);
            gFx->setEffectOrientation(effect, axes);
        }
    }
    // Half the box's diagonal is the radius of the sphere around it: a box of 6 by 8 by 0 gives 5.
    if (gPortalSet)
        gPortalSet->notifyActorsGeometryChanged(soundPosition, (box.max - box.min).length() * 0.5f);
    // Comes last so that the statuses set by the throws and the random choices reach the rooms
    // together.
    setPartStatus();
    return true;
}

void CBreaker::cache()
{
    // Effects are read with the effects system's files; until then a named
    // effect has nothing to cache ahead of its first start.
}

// Adds to the caller's total instead of setting it, so one counter can run over many breakers. The
// lists are counted, the texts' and sounds' own storage is not.
void CBreaker::getMemoryUsage(int& bytes) const
{
    bytes += (int)sizeof *this + logicalPartCount * (int)sizeof(SBreakerLogicalPart) +
             partMapCount * (int)sizeof(SBreakerPartMapEntry);
}

// ---- The set's side ------------------------------------------------------------------------------

// ---- Debris -------------------------------------------------------------------------------------

namespace {

// The pool: allocated once, on the first piece, and never while pieces fly.
CChunkable* chunkList = nullptr;
int chunkCount = 0;         // slots ever used, at most 512
int nextChunk = 0;          // the ring's next slot
// Points into the pool, without gaps or duplicates, so the pool's size is enough. Removing a piece
// moves the last one into its place, so the order means nothing and an index may name another
// piece after a frame.
CChunkable* activeChunkList[CChunkable::kMaxChunks];
int activeChunkCount = 0;

const float kTwoPi = 2.0f * kPi;
// Farther than this (squared) from the origin a body is lost.
const float kLostBodyDistanceSq = 1e9f;
// Below this squared speed a bounce ends the piece's flight.
const float kRestSpeedSq = 75.0f;
// Grounds with a normal's y above this are floors.
const float kFloorNormalY = 0.8f;

CChunkable* pool()
{
    if (!chunkList) {
        chunkList = new (std::nothrow) CChunkable[CChunkable::kMaxChunks];
        if (!chunkList)
            GTFO("Out of memory");
    }
    return chunkList;
}

// fmodf keeps the sign of its input, so a negative remainder is lifted by a full turn: -1 becomes
// about 5.28.
float wrapAngle(float a)
{
    a = fmodf(a, kTwoPi);
    return a < 0.0f ? a + kTwoPi : a;
}

// Row i of the transform, in steps of four floats, is local axis i seen from the world.
CVector axisOf(const CXForm& x, int i)
{
    return CVector(x.e[4 * i], x.e[4 * i + 1], x.e[4 * i + 2]);
}

float component(const CVector& v, int i)
{
    return i == 0 ? v.x : i == 1 ? v.y : v.z;
}

// The slot for a new piece: the ring's next, taken from the piece still
// flying there (whose breaker piece disappears).
CChunkable* takeChunkSlot()
{
    // Slots are handed out in order, so after kMaxChunks pieces the oldest slot comes round again,
    // flying or not.
    CChunkable* chunk = &pool()[nextChunk];
    if (chunkCount < CChunkable::kMaxChunks)
        chunkCount++;
    nextChunk = (nextChunk + 1) % CChunkable::kMaxChunks;
    // Positive life tells a flying piece from one that has ended, whose breaker link is still set.
    // The status must reach the rooms before the link is cleared below.
    if (chunk->life > 0.0f && chunk->getBreakerPart()) {
        chunk->getBreakerPart()->status = eBreakerPartHidden;
        chunk->breaker->setPartStatus();
    }
    // Body, geom and effect are left here; setupChunk releases them. The new owner is to be set
    // after this call and before setupChunk.
    chunk->breaker = nullptr;
    chunk->logicalPart = -1;
    chunk->noCollide = 0;
    chunk->modelChunk = nullptr;
    return chunk;
}

// A slot taken from a flying piece is already listed. Listing it twice would advance it twice a
// frame.
void activate(CChunkable* chunk)
{
    for (int i = 0; i < activeChunkCount; i++)
        if (activeChunkList[i] == chunk)
            return;
    activeChunkList[activeChunkCount++] = chunk;
}

} // namespace

// Any slot in range is returned, used or not, and the first call allocates the pool.
CChunkable* getChunk(int slot)
{
    return slot >= 0 && slot < CChunkable::kMaxChunks ? &pool()[slot] : nullptr;
}

int getActiveChunkCount()
{
    return activeChunkCount;
}

CChunkable* getActiveChunk(int i)
{
    return i >= 0 && i < activeChunkCount ? activeChunkList[i] : nullptr;
}

int getChunkCount()
{
    return chunkCount;
}

CChunkable::CChunkable()
    : position(0.0f, 0.0f, 0.0f), orientation(0.0f, 0.0f, 0.0f), velocity(0.0f, 0.0f, 0.0f),
      acceleration(0.0f, -32.0f, 0.0f), angularVelocity(0.0f, 0.0f, 0.0f), groundNormal(0.0f, 1.0f, 0.0f),
      timeToLand(kNoLanding), rotationFactors(1.0f, 1.0f, 1.0f), groundPlane(0.0f), body(nullptr), geom(nullptr),
      breaker(nullptr), logicalPart(-1), noCollide(0), effect(0), modelChunk(nullptr), life(0.0f), landed(false)
{
    localBox = CBoundingBox3D(CVector(0.0f, 0.0f, 0.0f), CVector(0.0f, 0.0f, 0.0f));
    parentToLocal.identity();
    localToWorld.identity();
    setObjType(eTimeFactorChunk);
}

CChunkable::~CChunkable()
{
    release();
}

// May run twice in a row, as it does when process ends a piece and the list loop releases it
// again: the handles are cleared, so the second call finds nothing. The breaker link and the
// part's status stay, so a resting piece remains visible.
void CChunkable::release()
{
    if (geom)
        GeomDestroy(geom);
    if (body)
        BodyDestroy(body);
    if (effect)
        gFx->killEffect(effect);
    geom = nullptr;
    body = nullptr;
    effect = 0;
    life = 0.0f;
    landed = false;
}

// The breaker is borrowed, so resetChunks has to run before a breaker with flying pieces is freed.
// The range test covers a breaker reloaded with fewer parts.
SBreakerLogicalPart* CChunkable::getBreakerPart() const
{
    if (!breaker || logicalPart < 0 || logicalPart >= breaker->logicalPartCount)
        return nullptr;
    return &breaker->logicalParts[logicalPart];
}

void CChunkable::hideBreakerPart()
{
    if (SBreakerLogicalPart* part = getBreakerPart()) {
        part->status = eBreakerPartHidden;
        breaker->setPartStatus();
    }
}

// Takes the part from its resting place to the piece's own space and from there into the world. At
// launch the two cancel out. A part resting at (10, 0, 0) whose piece is now at (10, 5, 0) without
// a turn gets a plain shift of (0, 5, 0).
void CChunkable::moveBreakerPart()
{
    if (SBreakerLogicalPart* part = getBreakerPart())
        part->transform = parentToLocal * localToWorld;
}

// Sweeps the centre as a point along its arc for the rest of its life, so the box's size does not
// count. timeToLand runs from now, which means a new call is needed after each change of velocity.
// On a miss the old normal and plane remain.
void CChunkable::predictLanding()
{
    // On the stack: pieces are made from places (the chunk lists of
    // models) that may run before the scratch stack exists.
    CCollisionInfo query;
    query.setupParticle(position, velocity, acceleration, life);
    if (gPortalSet && gPortalSet->collisionDetection(query)) {
        const SCollisionResult& r = query.getResult();
        timeToLand = query.t;
        groundNormal = r.normal;
        groundPlane = r.normal.dotProduct(r.point);
    } else {
        timeToLand = kNoLanding;
    }
}

// Has three outcomes for process: true when the body moved the part, false with ended set when the
// piece is lost, and false with the body gone when the piece goes on by its own step.
bool CChunkable::processBody(bool& ended)
{
    BodySetTimeFactor(body, getTimeFactor());
    const float* p = BodyGetPosition(body);
    if (p[0] * p[0] + p[1] * p[1] + p[2] * p[2] > kLostBodyDistanceSq) {
        hideBreakerPart();
        ended = true;
        return false;
    }
    const float* r = BodyGetRotation(body);
    // The body's rotation is 3 rows of 4 floats whose columns are the
    // body's axes in the world; the transform's rows are those axes.
    for (int i = 0; i < 3; i++)
        for (int k = 0; k < 3; k++)
            localToWorld.e[4 * i + k] = r[4 * k + i];
    localToWorld.setTrans(CVector(p[0], p[1], p[2]));
    // A disabled body has come to rest, so the piece ends this frame and its part stays where it
    // lies.
    if (!BodyIsEnabled(body))
        ended = true;
    // About to fall asleep, a box may be balanced on a thin edge. The check finds that case before
    // the body freezes there.
    if (BodyIsAutoDisableCandidate(body) && GeomGetClass(geom) == eGeomBox) {
        float side[3];
        GeomBoxGetLengths(geom, side);
        int thin = 0;
        for (int i = 1; i < 3; i++)
            if (side[i] < side[thin])
                thin = i;
        // A piece as thin across two sides (a post) lies flat on either of
        // them: it stands on an edge only when neither is upright.
        bool onEdge = side[thin] < 0.75f;
        // Sides within one percent of the thinnest count as thin too. An axis with a y of 0.1 or
        // more leans over 5 degrees out of the horizontal, and the piece is left to the body. A
        // plank with its thin axis level has y 0 and counts as on edge.
        for (int i = 0; i < 3 && onEdge; i++)
            if (side[i] <= side[thin] * 1.01f && fabsf(axisOf(localToWorld, i).y) >= 0.1f)
                onEdge = false;
        if (onEdge) {
            // Standing on its edge: the piece goes on by its own step.
            position = localToWorld.extractTrans();
            orientation = localToWorld.extractPBH_L2P();
            const float* v = BodyGetLinearVel(body);
            const float* w = BodyGetAngularVel(body);
            velocity = CVector(v[0], v[1], v[2]);
            angularVelocity = CVector(w[0], w[1], w[2]);
            predictLanding();
            // The body is given up only when ground was found below; otherwise it stays in charge,
            // since a piece without a landing time could not settle.
            if (timeToLand < 999.0f) {
                GeomDestroy(geom);
                BodyDestroy(body);
                geom = nullptr;
                body = nullptr;
                position.y += 0.01f;
                // On a floor the coming landing is the last one, and process turns the piece flat
                // on the way down.
                landed = fabsf(groundNormal.y) > kFloorNormalY;
                // Life is stretched to the landing, or the piece would end in the middle of its
                // fall.
                if (timeToLand > life)
                    life = timeToLand;
                return false;
            }
        }
    }
    moveBreakerPart();
    return true;
}

// Applies a rigid body's impulse at the corner that meets the ground, in units of the piece's
// mass. Needs localToWorld and groundNormal from the landing; it changes both velocities but not
// the position.
void CChunkable::bounce()
{
    const CVector& n = groundNormal;
    const CVector h = (localBox.max - localBox.min) * 0.5f;
    // The corner that meets the ground: each box axis against the normal.
    CVector axis[3];
    CVector r(0.0f, 0.0f, 0.0f);
    for (int i = 0; i < 3; i++) {
        axis[i] = axisOf(localToWorld, i);
        // Takes the end of each axis that points against the normal. An upright box with half
        // sizes 1, 2, 3 on level ground gives (1, -2, 3); level axes have no lower end and keep
        // the positive one.
        r += axis[i] * (axis[i].dotProduct(n) > 0.0f ? -component(h, i) : component(h, i));
    }
    // I⁻¹ v = R K⁻¹ Rᵀ v with K = diag(rotation factors).
    auto inverseInertia = [&](const CVector& v) {
        CVector out(0.0f, 0.0f, 0.0f);
        for (int i = 0; i < 3; i++) {
            const float k = component(rotationFactors, i);
            // An axis with no factor takes up no spin instead of dividing by zero.
            if (k > 0.0f)
                out += axis[i] * (axis[i].dotProduct(v) / k);
        }
        return out;
    };
    const float approach = (velocity + angularVelocity.crossProduct(r)).dotProduct(n);
    const float denominator = 1.0f + n.dotProduct(inverseInertia(r.crossProduct(n)).crossProduct(r));
    // The factor 1.6 sends the corner back at 0.6 of its approach speed. Falling at 10 with the
    // corner straight below the centre, the denominator is 1, j is 16, and the speed goes from -10
    // to 6, then to 4.5 after the damping.
    const float j = denominator != 0.0f ? -1.6f * approach / denominator : 0.0f;
    velocity = (velocity + n * j) * 0.75f;
    angularVelocity += inverseInertia(r.crossProduct(n * j));
    // The corner's impulse may leave the centre still heading into the
    // ground (a spin that lifts the corner): the centre then bounces as a
    // point would, or its next flight would start into the ground and pass
    // through it.
    const float into = velocity.dotProduct(n);
    // Uses the same 1.6 for the centre: a leftover of -2 along the normal becomes 1.2.
    if (into < 0.0f)
        velocity -= n * (1.6f * into);
}

// Turns the thinnest side's axis onto the ground normal, a share at a time, so that the piece lies
// flat when it lands. It reads localToWorld as it was before this step and writes orientation
// alone; the caller rebuilds the transform.
void CChunkable::turnTowardFlat(float dt)
{
    const CVector size = localBox.max - localBox.min;
    int thin = 0;
    if (size.y < component(size, thin))
        thin = 1;
    if (size.z < component(size, thin))
        thin = 2;
    CVector axis = axisOf(localToWorld, thin);
    // Either face may lie down, so the upward end of the axis is used and the piece takes the
    // shorter turn.
    if (axis.y < 0.0f)
        axis = axis * -1.0f;
    const CQuat now = euler2quat_L2P(orientation);
    const CQuat target = now * quatRotVectorIntoVector(axis, groundNormal);
    // process has already taken dt off timeToLand. With 0.3 left after a step of 0.1 the piece
    // turns a third of the way; with nothing left it turns fully.
    const float fraction = timeToLand > 0.0f ? dt / timeToLand : 1.0f;
    CQuat q = slerp(now, target, fraction > 1.0f ? 1.0f : fraction);
    const float length = sqrtf(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
    if (length > 0.0f)
        q = CQuat(q.w / length, q.x / length, q.y / length, q.z / length);
    orientation = quat2euler_L2P(q);
}

// Motion uses the object's own time step, while life runs on the frame's.
bool CChunkable::process(float frameDt)
{
    return process(frameDt, getDt());
}

// Advances one piece by its body or by its own arc, then carries the result to the mapped room
// parts and the model record. False means that it has ended and released its resources; the caller
// must take it off the active list.
bool CChunkable::process(float frameDt, float ownDt)
{
    bool ended = false;
    bool ownStep = !body;
    // A piece that lost its body inside processBody moves by its own step in the same frame, so it
    // does not hang still for one.
    if (body)
        ownStep = !processBody(ended) && !ended && !body;
    if (ownStep) {
        const float dt = ownDt;
        // The time the piece flies freely this frame: after a landing, the
        // rest of the frame from the landing point, whose new landing time
        // counts from there.
        float step = dt;
        // The landing falls inside this step, so the piece goes exactly to the landing point
        // first. With dt 0.05 and a landing at 0.02, the bounce happens there and 0.03 is left to
        // fly.
        if (dt > timeToLand) {
            const float tl = timeToLand;
            position += velocity * tl + acceleration * (0.5f * tl * tl);
            orientation = CEulerAngles(wrapAngle(orientation.pitch + angularVelocity.x * tl),
                                       wrapAngle(orientation.heading + angularVelocity.y * tl),
                                       wrapAngle(orientation.bank + angularVelocity.z * tl));
            // bounce reads the axes from this transform, so it must describe the moment of
            // contact.
            localToWorld.setupLocalToParent(position, orientation);
            bounce();
            // A piece already marked as landed stops at this contact. On ground too steep to lie
            // on, its part disappears instead of resting there.
            if (landed) {
                ended = true;
                if (fabsf(groundNormal.y) < kFloorNormalY)
                    hideBreakerPart();
            }
            const float below = groundPlane - groundNormal.dotProduct(position);
            // Lifts the centre back onto the ground plane, so that the next sweep does not start
            // behind it.
            if (below > 0.0f)
                position += groundNormal * below;
            // The limit is a squared speed, so it stands for about 8.7 units a second. Below it,
            // the next contact with a floor is to be the last.
            if (velocity.lengthSq() < kRestSpeedSq) {
                if (landed) {
                    ended = true;
                } else {
                    // Kept before predictLanding, which may replace the normal with that of the
                    // next surface.
                    const bool onFloor = fabsf(groundNormal.y) > kFloorNormalY;
                    predictLanding();
                    landed = fabsf(groundNormal.y) > kFloorNormalY && timeToLand < 999.0f;
                    if (onFloor && timeToLand >= 999.0f) {
                        // Too slow to leave the floor it met: it rests there.
                        landed = true;
                        ended = true;
                    }
                }
            } else {
                // Still fast enough for a full bounce, so it gets a new landing time and is not
                // marked as landed.
                predictLanding();
            }
            step = dt - tl;
            if (ended) {
                // At rest where it landed; the last frame turns the piece
                // all the way.
                step = 0.0f;
                timeToLand = 0.0f;
            } else if (step > timeToLand) {
                // It meets the ground again within the frame: there it waits
                // for the next frame's bounce rather than fly through.
                step = timeToLand;
                timeToLand = 0.0f;
            } else {
                timeToLand -= step;
            }
        } else {
            timeToLand -= dt;
        }
        // With constant acceleration this is the exact arc, provided that the position moves
        // before the velocity changes below.
        position += velocity * step + acceleration * (0.5f * step * step);
        if (landed)
            turnTowardFlat(step);
        else
            orientation = CEulerAngles(wrapAngle(orientation.pitch + angularVelocity.x * step),
                                       wrapAngle(orientation.heading + angularVelocity.y * step),
                                       wrapAngle(orientation.bank + angularVelocity.z * step));
        velocity += acceleration * step;
        localToWorld.setupLocalToParent(position, orientation);
        moveBreakerPart();
    }

    // The parts mapped to a breaker piece follow it, for culling and
    // collision.
    if (breaker && getBreakerPart() && gPortalSet) {
        CBoundingBox3D world;
        world.empty();
        // A turned box reaches beyond its two extreme corners, so all eight are transformed to
        // find the upright box around it.
        for (int k = 0; k < 8; k++)
            world.add(localBox.corner(k) * localToWorld);
        // The mapped parts share the box of the whole piece, though one may cover just a portion
        // of it: wide enough for culling, but not tight.
        for (int i = 0; i < breaker->partMapCount; i++) {
            const SBreakerPartMapEntry& e = breaker->partMap[i];
            if (e.logicalPart != logicalPart || e.room >= gPortalSet->getRoomCount())
                continue;
            CRoom& room = *gPortalSet->getRoom(e.room);
            const int part = e.part & ~SBreakerPartMapEntry::kCollisionBit;
            if (e.part & SBreakerPartMapEntry::kCollisionBit) {
                if (part < room.collisionPartCount)
                    room.collisionParts[part].box = world;
            } else if (part < room.renderPartCount) {
                room.renderParts[part].worldBox = world;
            }
        }
    }

    // Fallen more than 10 below the level (or under its water) it is lost;
    // a set without rooms has no box to fall out of.
    if (gPortalSet) {
        const CBoundingBox3D& level = gPortalSet->getBoundingBox();
        const bool hasBox = level.min.y <= level.max.y;
        // Water, when enabled, takes the place of the level's floor. With its surface at 0, a
        // piece is lost below -10.
        const float kill = gPortalSet->getWaterEnable() ? gPortalSet->getWaterSurfaceHeight() : level.min.y;
        if ((hasBox || gPortalSet->getWaterEnable()) && localToWorld.extractTrans().y < kill - 10.0f)
            ended = true;
    }
    if (modelChunk) {
        modelChunk->position = localToWorld.extractTrans();
        // A body does not update the Euler angles, so they are taken from the matrix; on its own
        // flight the piece keeps them itself.
        modelChunk->orientation = body ? localToWorld.extractPBH_L2P() : orientation;
    }
    life -= frameDt;
    if (life <= 0.0f || ended) {
        release();
        return false;
    }
    return true;
}

// Prepares a slot for flight. Breaker, modelChunk and noCollide must be set beforehand, since the
// collide bits are chosen here and moving starts with the next process. release comes first
// because a reused slot may still own a body.
void CPortalSet::setupChunk(CChunkable* chunk, const CVector& size, const CVector& position,
                            const CEulerAngles& orientation, const CVector& velocity)
{
    chunk->release();
    chunk->setObjType(eTimeFactorSoftBody);
    chunk->resetStartTime();
    chunk->velocity = velocity;
    chunk->acceleration = CVector(0.0f, -32.0f, 0.0f);

    // One draw a statement: the order of a call's arguments is the
    // compiler's choice, and the draws' order is the pieces' flights. z is
    // drawn first, then y, then x, as the game's builds always have.
    const float spinZ = -kPi + kTwoPi * randomUnit();
    const float spinY = -kPi + kTwoPi * randomUnit();
    const float spinX = -kPi + kTwoPi * randomUnit();
    CVector spin(spinX, spinY, spinZ);
    // The drawn direction gets a speed of 90 to 180 degrees a second, then the components are cut
    // to 45. At such speeds at least one component is over the cut, so the direction shifts: (1.5,
    // 0.5, 0) becomes (0.785, 0.5, 0).
    const float magnitude = kPi * 0.5f + kPi * 0.5f * randomUnit();
    const float length = spin.length();
    spin = length > 0.0f ? spin * (magnitude / length) : CVector(0.0f, 0.0f, 0.0f);
    const float limit = kPi * 0.25f;
    spin.x = spin.x < -limit ? -limit : spin.x > limit ? limit : spin.x;
    spin.y = spin.y < -limit ? -limit : spin.y > limit ? limit : spin.y;
    spin.z = spin.z < -limit ? -limit : spin.z > limit ? limit : spin.z;
    chunk->angularVelocity = spin;

    chunk->rotationFactors = CVector(1.0f, 1.0f, 1.0f);
    CVector extent = size;
    chunk->localBox = CBoundingBox3D(extent * -0.5f, extent * 0.5f);
    chunk->position = position;
    chunk->orientation = orientation;
    chunk->localToWorld.setupLocalToParent(position, orientation);
    // Set before predictLanding runs below, because the sweep lasts as long as the life.
    chunk->life = CChunkable::kLife;

    // The diagonal decides: a cube with side 1 has 3 and flies on its own arc, while 2 by 1 by 1
    // has 6 and goes to the physics.
    if (size.lengthSq() > 4.0f) {
        // A large piece: a body of the chunk world.
        float* e[3] = { &extent.x, &extent.y, &extent.z };
        // Sides under 0.5 are padded to between 0.5 and 0.6. The local box must be rebuilt from
        // them, so it matches the geom and not the visible part.
        for (float* c : e)
            if (*c < 0.5f)
                *c = 0.5f + 0.1f * randomUnit();
        chunk->localBox = CBoundingBox3D(extent * -0.5f, extent * 0.5f);
        if (gPhysics && gPhysics->chunkWorld) {
            chunk->body = BodyCreate(gPhysics->chunkWorld);
            chunk->geom = CreateBox(gPhysics->chunkSpace, extent.x, extent.y, extent.z);
            GeomSetCategoryBits(chunk->geom, 8);
            GeomSetCollideBits(chunk->geom, chunk->noCollide ? 0 : 1);
            float smallest = extent.x < extent.y ? extent.x : extent.y;
            smallest = smallest < extent.z ? smallest : extent.z;
            float largest = extent.x > extent.y ? extent.x : extent.y;
            largest = largest > extent.z ? largest : extent.z;
            // For the mass alone, no side counts as less than half the longest. A post of 4 by 0.5
            // by 0.5 gets the inertia of 4 by 2 by 2, which keeps it from spinning wildly about
            // its long axis; the geom keeps its real size.
            const float least = smallest > largest * 0.5f ? smallest : largest * 0.5f;
            Mass mass;
            MassSetBoxTotal(&mass, 1.0f, extent.x > least ? extent.x : least, extent.y > least ? extent.y : least,
                            extent.z > least ? extent.z : least);
            BodySetMass(chunk->body, &mass);
            GeomSetBody(chunk->geom, chunk->body);
            BodyEnable(chunk->body);
            GeomEnable(chunk->geom);
            BodySetPosition(chunk->body, position.x, position.y, position.z);
            // 3 rows of 4 floats whose columns are the piece's axes: the
            // transpose of the transform's block.
            float rotation[12] = {};
            for (int i = 0; i < 3; i++)
                for (int k = 0; k < 3; k++)
                    rotation[4 * k + i] = chunk->localToWorld.e[4 * i + k];
            BodySetRotation(chunk->body, rotation);
            BodySetLinearVel(chunk->body, velocity.x, velocity.y, velocity.z);
            BodySetAngularVel(chunk->body, spin.x, spin.y, spin.z);
            BodySetFidelity(chunk->body, eSimFidelityLow);
        }
    } else {
        const CVector h = size * 0.5f;
        CVector factors(h.y * h.y + h.z * h.z, h.x * h.x + h.z * h.z, h.x * h.x + h.y * h.y);
        float smallest = factors.x < factors.y ? factors.x : factors.y;
        smallest = smallest < factors.z ? smallest : factors.z;
        // Factors follow a box's inertia and are scaled to a smallest value of 2. A cube gets 2 on
        // each axis; 0.2 by 1 by 1 gets about 3.85, 2 and 2. A shape with no thickness about an
        // axis would divide by zero and gets ones.
        chunk->rotationFactors = smallest > 0.0f ? factors * (2.0f / smallest) : CVector(1.0f, 1.0f, 1.0f);
        chunk->predictLanding();
    }
    activate(chunk);
}

// Turns one logical part into a flying piece. The rooms do not show the change until setPartStatus
// runs, which getHurt does once after its throws.
void CPortalSet::createChunkFromBreaker(CBreaker* breaker, int index, SDamageInfo& info)
{
    if (!breaker || index < 0 || index >= breaker->logicalPartCount)
        return;
    SBreakerLogicalPart& part = breaker->logicalParts[index];
    // Status and transform come before the slot is taken, because emptying a reused slot may
    // refresh this same breaker, and its part must then count as flying with a valid transform.
    part.status = eBreakerPartFlying;
    part.transform.identity();
    CChunkable* chunk = takeChunkSlot();
    // Built from the same place and orientation that setupChunk receives, so the part starts
    // exactly where it stood.
    chunk->parentToLocal.setupParentToLocal(part.position, part.orientation);
    chunk->breaker = breaker;
    chunk->logicalPart = index;
    const CVector& push = info.notify.otherVelocity;
    CVector velocity;
    // The hit's velocity is spread by up to 5 either way on the ground axes; upward it is replaced
    // by 10 to 20. The draws run x, z, y, and changing their order changes the flights that a
    // given random sequence produces.
    velocity.x = push.x + (-5.0f + 10.0f * randomUnit());
    velocity.z = push.z + (-5.0f + 10.0f * randomUnit());
    velocity.y = 10.0f + 10.0f * randomUnit();
    setupChunk(chunk, part.size, part.position, part.orientation, velocity);
}

// The record is borrowed and written on each process call, so it must outlive the piece.
void CPortalSet::createChunkFromModel(CModelChunk* record, const CVector& position, const CEulerAngles& orientation,
                                      const CVector& velocity, const CVector& size)
{
    CChunkable* chunk = takeChunkSlot();
    chunk->modelChunk = record;
    setupChunk(chunk, size, position, orientation, velocity);
}

namespace {

// Each active piece advanced by advance(piece); those that ended leave the
// list.
template <typename Advance>
void advanceActiveChunks(Advance advance)
{
    // The index stays put after a removal, because the last piece has moved into this place and
    // has not been advanced yet.
    int i = 0;
    while (i < activeChunkCount) {
        CChunkable* chunk = activeChunkList[i];
        if (advance(chunk)) {
            i++;
            continue;
        }
        chunk->release();
        activeChunkList[i] = activeChunkList[--activeChunkCount];
    }
}

} // namespace

// Large pieces just read their bodies here; the chunk world itself has to be stepped elsewhere in
// the frame.
void CPortalSet::processChunks(float dt)
{
    advanceActiveChunks([dt](CChunkable* chunk) { return chunk->process(dt); });
}

// Runs the debris ahead without frames and returns how many pieces are still moving, so 0 means
// that everything settled in time. It stops early once the list is empty.
int CPortalSet::settleChunks(float seconds)
{
    // The chunk world's bodies and the small pieces' own flights move on
    // together, a chunk step at a time, as the frames would move them.
    const float step = CPhysics::kChunkStepSeconds;
    for (float t = 0.0f; t < seconds && activeChunkCount > 0; t += step) {
        // The bodies move first, so the pieces read their new positions in the same step.
        if (gPhysics)
            gPhysics->processChunkWorld();
        advanceActiveChunks([step](CChunkable* chunk) { return chunk->process(step, step); });
    }
    return activeChunkCount;
}

// Ends flights without touching breaker statuses: a part that was flying keeps its last transform
// until its breaker is reset. The pool's memory stays for reuse.
void CPortalSet::resetChunks()
{
    for (int i = 0; i < activeChunkCount; i++)
        activeChunkList[i]->release();
    activeChunkCount = 0;
    chunkCount = 0;
    nextChunk = 0;
}

// ---- Script bindings -----------------------------------------------------------------------------

namespace {

// The result comes first in the block, so the object's slot depends on its size: 0 for void, 1
// after one value, 3 after a vector. On null a script exception is raised and the callers return
// without writing a result.
CBreaker* breakerOf(const CScriptArgs& a, int slot, const char* function)
{
    CBreaker* breaker = (CBreaker*)a.getPointer(slot);
    if (breaker)
        return breaker;
    char message[128];
    snprintf(message, sizeof message, "CBreaker::%s - called on NULL object", function);
    scriptNativeFunctionException(message, kScriptNativeExceptionCode);
    return nullptr;
}

void CBreaker_getCurrentDamage_proxy(void* block)
{
    CScriptArgs a(block);
    if (CBreaker* b = breakerOf(a, 1, "getCurrentDamage"))
        a.setFloat(0, b->currentDamage);
}

void CBreaker_setCurrentDamage_proxy(void* block)
{
    const CScriptArgs a(block);
    if (CBreaker* b = breakerOf(a, 0, "setCurrentDamage"))
        b->setCurrentDamage(a.getFloat(1));
}

void CBreaker_resetState_proxy(void* block)
{
    if (CBreaker* b = breakerOf(CScriptArgs(block), 0, "resetState"))
        b->resetState();
}

void CBreaker_getMasterEnableSwitch_proxy(void* block)
{
    CScriptArgs a(block);
    if (CBreaker* b = breakerOf(a, 1, "getMasterEnableSwitch"))
        a.setBool(0, b->masterEnableSwitch);
}

void CBreaker_setMasterEnableSwitch_proxy(void* block)
{
    const CScriptArgs a(block);
    if (CBreaker* b = breakerOf(a, 0, "setMasterEnableSwitch"))
        b->setMasterEnableSwitch(a.getBool(1));
}

void CBreaker_getDistanceFromActor_proxy(void* block)
{
    CScriptArgs a(block);
    CBreaker* b = breakerOf(a, 1, "getDistanceFromActor");
    if (!b)
        return;
    const CActorBase* actor = (const CActorBase*)a.getPointer(2);
    // Unlike a null breaker, a null actor also writes a result of 0.
    if (!actor) {
        scriptNativeFunctionException("CBreaker::getDistanceFromActor() called with NULL pointer",
                                      kScriptNativeExceptionCode);
        a.setFloat(0, 0.0f);
        return;
    }
    a.setFloat(0, (b->getCenter() - actor->getPos()).length());
}

void CBreaker_getPosAtCenter_proxy(void* block)
{
    CScriptArgs a(block);
    if (CBreaker* b = breakerOf(a, 3, "getPosAtCenter"))
        a.setVector(0, b->getCenter());
}

void CBreaker_getName_proxy(void* block)
{
    CScriptArgs a(block);
    if (CBreaker* b = breakerOf(a, 1, "getName"))
        a.setString(0, b->name);
}

void CBreaker_die_proxy(void* block)
{
    CBreaker* b = breakerOf(CScriptArgs(block), 0, "die");
    if (!b)
        return;
    SDamageInfo info;   // a fresh record: a new attack id, its contact reset
    // The larger of the two values passes the threshold test and reaches full damage in one hit.
    // With 100 hit points and a threshold of 150, a strength of 100 would be ignored.
    info.strength = fmaxf(b->properties.maxHitPoints, b->properties.damageThreshold);
    b->getHurt(info);
}

void CBreaker_dromel_getHurt_proxy(void* block)
{
    const CScriptArgs a(block);
    CBreaker* b = breakerOf(a, 0, "dromel_getHurt");
    if (!b)
        return;
    SDamageInfo* info = (SDamageInfo*)a.getPointer(1);
    if (!info) {
        scriptNativeFunctionException("CBreaker::getHurt() called with NULL pointer", kScriptNativeExceptionCode);
        return;
    }
    // The pointer comes from a script, and getHurt reads and hands it on. An address the script
    // system does not know is dropped without an exception, unlike null.
    if (scriptIsKnownAddress((u32)(uintptr_t)info, (int)sizeof *info))
        b->getHurt(*info);
}

void CBreaker_getHealth_proxy(void* block)
{
    CScriptArgs a(block);
    if (CBreaker* b = breakerOf(a, 1, "getHealth"))
        a.setFloat(0, b->properties.maxHitPoints - b->currentDamage);
}

void CBreaker_getHealthPct_proxy(void* block)
{
    CScriptArgs a(block);
    // Returns a fraction, not a percentage: 25 damage out of 100 gives 0.75.
    if (CBreaker* b = breakerOf(a, 1, "getHealthPct"))
        a.setFloat(0, (b->properties.maxHitPoints - b->currentDamage) / b->properties.maxHitPoints);
}

void CBreaker_getOrient_proxy(void* block)
{
    CScriptArgs a(block);
    if (CBreaker* b = breakerOf(a, 3, "getOrient"))
        a.setVector(0, CVector(b->orientation.pitch, b->orientation.heading, b->orientation.bank));
}

} // namespace

// The class is exported before its members, and SDamageInfo is declared ahead because a function
// below takes one. Script names need not match the C++ ones: fixIt runs resetState.
void CBreaker::initClass()
{
    scriptExportClass("CBreaker", nullptr, -1);
    DromelVirtualMachine::forwardDeclareClass("SDamageInfo");
    static const struct {
        const char* declaration;
        ScriptNativeFunction proxy;
    } functions[] = {
        { "float getCurrentDamage()", CBreaker_getCurrentDamage_proxy },
        { "void setCurrentDamage(float amount)", CBreaker_setCurrentDamage_proxy },
        { "void fixIt()", CBreaker_resetState_proxy },
        { "bool isEnabled()", CBreaker_getMasterEnableSwitch_proxy },
        { "void enable(bool flag)", CBreaker_setMasterEnableSwitch_proxy },
    };
    for (const auto& f : functions)
        scriptExportNativeFunction("CBreaker", f.declaration, f.proxy);
    // The three settings as members of the breaker object scripts hold.
    static const CBreaker layout;
    // Offsets are measured on a real object from the start of the breaker, not of its properties,
    // because scripts hold the breaker. They follow when fields are added or moved.
    const char* base = (const char*)&layout;
    scriptExportMemberVariable("CBreaker", "float maxHitPoints",
                               (int)((const char*)&layout.properties.maxHitPoints - base));
    scriptExportMemberVariable("CBreaker", "float damageThreshold",
                               (int)((const char*)&layout.properties.damageThreshold - base));
    scriptExportMemberVariable("CBreaker", "float weightInLbs",
                               (int)((const char*)&layout.properties.weightInLbs - base));
    static const struct {
        const char* declaration;
        ScriptNativeFunction proxy;
    } more[] = {
        { "float getDistanceFromActor(@CActor a)", CBreaker_getDistanceFromActor_proxy },
        { "vector getPosAtCenter()", CBreaker_getPosAtCenter_proxy },
        { "string getName()", CBreaker_getName_proxy },
        { "void die()", CBreaker_die_proxy },
        { "void dromel_getHurt(@SDamageInfo info)", CBreaker_dromel_getHurt_proxy },
        { "float getHealth()", CBreaker_getHealth_proxy },
        { "float getHealthPct()", CBreaker_getHealthPct_proxy },
        { "vector getOrient()", CBreaker_getOrient_proxy },
    };
    for (const auto& f : more)
        scriptExportNativeFunction("CBreaker", f.declaration, f.proxy);
}
