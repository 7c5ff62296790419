/*
 * Implements an invisible box that blocks chosen actors. Setup turns the size property into a
 * bounding box and a physics geom, and placeGeom keeps the geom on the actor whenever it moves.
 * Physics contacts and collision queries both decide through stops(), so the two agree on who may
 * pass. Camera queries depend on pushCamera alone.
 */
#include "actors/barrier.h"

#include "actorbase/physics_owner.h"
#include "collision/collision_info.h"
#include "core/text/reader_writer.h"
#include "core/text/strutil.h"
#include "framework/dromel.h"
#include "gamebase/gamebase.h"
#include "physics/core/collision_kernel.h"
#include "physics/core/collision_std.h"
#include "physics/world/physics.h"

int CBarrier::fileVersion = CBarrier::kFileVersion;
CEntityClassType CBarrier::classType("CBarrier", &CBarrier::CreateFunc, &CBarrier::fileVersion,
                                     CBarrier::kFileVersion, &CActor::classType, sizeof(CBarrier));

namespace {

const u32 kBarrierCategoryBits = 128;
// Everything but bit 0, the level's own geometry.
const u32 kBarrierCollideBits = 0xFFFFFFFE;
const float kBarrierThinnest = 0.5f;

} // namespace

CBarrier::CBarrier() {}

CBarrier::~CBarrier()
{
    if (geom)
        GeomDestroy(geom);
}

void CBarrier::initClass(CEntityClassTypeRegistry* registry)
{
    registry->registerEntityClassType(&classType);
    classType.inheritParentProperties();
#define OFFSET(member) ENTITY_MEMBER_OFFSET(CBarrier, member)
    classType.add(CEntityProperty::eCVector, "Size", "size", OFFSET(size), true, sizeof(CVector));
    classType.add(CEntityProperty::eString, "Ignored Actor Classes", "ignoredClasses", OFFSET(ignoredClasses), true,
                  sizeof(String));
    classType.add(CEntityProperty::eString, "Actor name filter wildcard", "filterBaseName", OFFSET(filterBaseName),
                  true, sizeof(String));
    classType.add(CEntityProperty::eBool, "Ignore Heroes", "ignoreHeroes", OFFSET(ignoreHeroes), true, 1);
    classType.add(CEntityProperty::eInt, "Push camera", "pushCamera", OFFSET(pushCamera), true, 4);
#undef OFFSET
    // The script class can be exported only once the script machine is running; the entity class
    // is registered either way.
    if (DromelVirtualMachine::isInitialised())
        DromelVirtualMachine::exportClass("CBarrier", "CActor", -1);
}

bool CBarrier::readPropertyText(const char* name, CInStream& in, String& error)
{
    if (!CActor::readPropertyText(name, in, error))
        return false;
    // This is a second name for the ignoredClasses property, so text that uses either one fills
    // the same string.
    if (__zevi_stricmp(name, "filterIgnoredClasses") == 0)
        return CRWBase::readText_String(in, &ignoredClasses, error);
    return true;
}

bool CBarrier::setup(String& error, CStrList& warnings)
{
    if (!CActor::setup(error, warnings))
        return false;
    // Thinner than that, bodies pass through it between two steps.
    if (!(size.x >= kBarrierThinnest) || !(size.y >= kBarrierThinnest) || !(size.z >= kBarrierThinnest)) {
        // The tests are written as negated >= so that a NaN size, which fails every comparison,
        // also ends up here.
        error.printf("Invalid size: %g,%g,%g", (double)size.x, (double)size.y, (double)size.z);
        return false;
    }
    flags &= ~(kActorFlag_Drawn | kActorFlag_Processes);
    flags |= kActorFlag_Collides;
    // The actor's position is the middle of the box's floor, with 0.1 added below and above. A
    // size of 4, 2, 1 gives a box from (-2, -0.1, -0.5) to (2, 2.1, 0.5), so the geom's sides are
    // 4, 2.2 and 1.
    const CBoundingBox3D box(CVector(-0.5f * size.x, -0.1f, -0.5f * size.z),
                             CVector(0.5f * size.x, size.y + 0.1f, 0.5f * size.z));
    setBoundingBox(box);
    // Setup can run again on the same actor; the old geom must go before its pointer is
    // overwritten.
    if (geom)
        GeomDestroy(geom);
    const CVector sides = box.max - box.min;
    geom = CreateBox(gPhysics ? gPhysics->space : nullptr, sides.x, sides.y, sides.z);
    // A box geom is positioned by its centre, not its floor; for the size above the offset is (0,
    // 1, 0).
    geomOffset = box.center();
    GeomSetCategoryBits(geom, kBarrierCategoryBits);
    GeomSetCollideBits(geom, kBarrierCollideBits);
    GeomSetActor(geom, this);
    GeomSetNotifyContext(geom, this);
    // Without a filter set, stops() would answer true for every actor, so the callback is left
    // out. The choice is made here, so a filter filled in later needs another setup to take
    // effect.
    if (ignoreHeroes || !ignoredClasses.isEmpty() || !filterBaseName.isEmpty())
        GeomSetCollideFilterCallback(geom, &CBarrier::collideFilter);
    // Needs geomOffset, set above.
    placeGeom();
    GeomEnable(geom);
    return true;
}

void CBarrier::placeGeom()
{
    if (!geom)
        return;
    // The offset is in the actor's frame, so it is rotated before the position is added.
    const CVector centre = pos + dirMat.xformB2I(geomOffset);
    GeomSetPosition(geom, centre.x, centre.y, centre.z);
    const float* m = dirMat.m;
    // The physics takes three rows of four floats, so each row of the 3x3 matrix gets a zero as
    // padding.
    const float R[12] = { m[0], m[1], m[2], 0.0f, m[3], m[4], m[5], 0.0f, m[6], m[7], m[8], 0.0f };
    GeomSetRotation(geom, R);
}

void CBarrier::setPos(const CVector* newPos, const CMatrix* mat)
{
    // The base call comes first because placeGeom reads the position and matrix it updates.
    CActor::setPos(newPos, mat);
    placeGeom();
}

void CBarrier::onEnabled(bool enable)
{
    // Before setup there is no geom to switch.
    if (geom) {
        if (enable)
            GeomEnable(geom);
        else
            GeomDisable(geom);
    }
    CActor::onEnabled(enable);
}

// Any one filter is enough to let an actor through. The name pattern works the other way round
// from the class list: actors that match it are stopped and the rest pass. A hero whose name
// matches still passes when ignoreHeroes is set.
bool CBarrier::stops(const CActor* actor) const
{
    if (!actor)
        return true;
    if (ignoreHeroes && isHero(actor))
        return false;
    if (!ignoredClasses.isEmpty() && actor->isOfType(ignoredClasses))
        return false;
    if (!filterBaseName.isEmpty() && !simplePatternMatch(filterBaseName, actor->getName(), false))
        return false;
    return true;
}

// The context is the barrier given to GeomSetNotifyContext in setup. A geom with no actor has
// nothing to filter by and collides.
bool CBarrier::collideFilter(void* context, phGeom*, phGeom* other)
{
    CActor* actor = GeomGetActor(other);
    if (!context || !actor)
        return true;
    return static_cast<const CBarrier*>(context)->stops(actor);
}

bool CBarrier::collideWithMe(CCollisionInfo& query)
{
    switch (query.purpose) {
    case kCollisionPurposeCamera:
        return pushCamera != 0 && collideWithMyBoundingBox(query);
    case 0:
    case 2:
    case 5:
    case 8:
    case 12:
        // A query without an actor skips the filters and is tested against the box.
        if (query.queryingActor && !stops(actorOf(query.queryingActor)))
            return false;
        return collideWithMyBoundingBox(query);
    // Queries for any other purpose ignore the barrier.
    default:
        return false;
    }
}
