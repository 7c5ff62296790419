/*
 * Turns the belt's direction and speed into a step of travel each frame and passes that step on to
 * the actors it holds. setup checks the values, then makes the bounding box and the geom from
 * size; process works out the step, and updateActorsRestingOnMe applies it to attached and resting
 * actors in different ways. The belt's own pos is not written here, so every step is measured from
 * the same place. Scripts change the speed through a field that process reads afresh each frame.
 */
#include "actors/conbelt.h"

#include "actorbase/physics_owner.h"
#include "collision/collision_info.h"
#include "core/script_binding.h"
#include "core/text/reader_writer.h"
#include "core/text/strutil.h"
#include "actorbase/actor_base_globals.h"
#include "framework/dromel.h"
#include "physics/core/collision_kernel.h"
#include "physics/core/collision_std.h"
#include "physics/world/physics.h"

int CConbelt::fileVersion = CConbelt::kFileVersion;
CEntityClassType CConbelt::classType("CConbelt", &CConbelt::CreateFunc, &CConbelt::fileVersion,
                                     CConbelt::kFileVersion, &CActor::classType, sizeof(CConbelt));

namespace {

const u32 kBeltCategoryBits = 0x40;
const u32 kBeltCollideBits = 0x4016;
// The query purpose that, like the camera's push test, passes through.
const int kPurposePassingThrough = 1;

} // namespace

CConbelt::CConbelt() {}

CConbelt::~CConbelt()
{
    destroyGeom();
}

void CConbelt::initClass(CEntityClassTypeRegistry* registry)
{
    registry->registerEntityClassType(&classType);
    classType.inheritParentProperties();
#define OFFSET(member) ENTITY_MEMBER_OFFSET(CConbelt, member)
    classType.add(CEntityProperty::eFloat, "Movement Speed Ft/Sec", "movementSpeed", OFFSET(movementSpeed), true, 4);
    classType.add(CEntityProperty::eInt, "Current Direction", "currentDirection", OFFSET(currentDirection), true, 4);
#undef OFFSET
    // The properties above are registered whether or not the script machine is up; without it just
    // the script class is left out.
    if (!DromelVirtualMachine::isInitialised())
        return;
    DromelVirtualMachine::exportClass("CConbelt", "CActor", -1);
    initClass_IMPL();
}

int CConbelt::getMemorySizeInBytes()
{
    return CActor::getMemorySizeInBytes() + (geom ? GeomGetSizeInBytes(geom) : 0);
}

bool CConbelt::writeText(CWriter& writer, String& error)
{
    // If the base part fails, size is not written and error keeps the base's message.
    return CActor::writeText(writer, error) && writer.write_CVector("size", &size, error);
}

bool CConbelt::readPropertyText(const char* name, CInStream& in, String& error)
{
    if (__zevi_stricmp(name, "size") == 0)
        return CRWBase::readText_CVector(in, &size, error);
    return CActor::readPropertyText(name, in, error);
}

void CConbelt::destroyGeom()
{
    if (geom)
        GeomDestroy(geom);
    // The null lets setup and the destructor both call this without destroying a geom twice.
    geom = nullptr;
}

bool CConbelt::setup(String& error, CStrList& warnings)
{
    if (!CActor::setup(error, warnings))
        return false;
    // A side of 0 or less would make a degenerate static box that every
    // body's contacts misjudge.
    if (!(size.x > 0.0f) || !(size.y > 0.0f) || !(size.z > 0.0f)) {
        // The tests are written as !(side > 0), so a NaN side is refused too; the speed test below
        // does the same.
        error.printf("CConbelt::setup - %s: invalid size %g,%g,%g", getName(), (double)size.x, (double)size.y,
                     (double)size.z);
        return false;
    }
    // A belt faster than a thousand feet a second flings what it carries
    // out of the world in a frame.
    if (!(movementSpeed >= -kMaxSpeed && movementSpeed <= kMaxSpeed)) {
        error.printf("CConbelt::setup - %s: movement speed %g ft/s is outside +-%g", getName(),
                     (double)movementSpeed, (double)kMaxSpeed);
        return false;
    }
    flags |= kActorFlag_Collides | kActorFlag_Processes;
    // The belt's origin is the middle of its bottom face. A size of 4,1,4 gives a box from -2,0,-2
    // to 2,1,2.
    setBoundingBox(CBoundingBox3D(CVector(-0.5f * size.x, 0.0f, -0.5f * size.z),
                                  CVector(0.5f * size.x, size.y, 0.5f * size.z)));
    flags &= ~kActorFlag_Drawn;
    // A repeated setup replaces the old geom instead of leaving it in the space.
    destroyGeom();
    geom = CreateBox(gPhysics ? gPhysics->space : nullptr, size.x, size.y, size.z);
    GeomSetMaterial(geom, eGeomMaterialConveyor);
    GeomSetActor(geom, this);
    // The geom is placed by its centre, not by the belt's origin: for a height of 1 that is half a
    // foot up the belt's own y axis from pos.
    const CVector centre = pos + dirMat.xformB2I(localBox.center());
    GeomSetPosition(geom, centre.x, centre.y, centre.z);
    const float* m = dirMat.m;
    // The geom takes rows of four floats, so each row of the 3x3 matrix gets a zero after it.
    const float R[12] = { m[0], m[1], m[2], 0.0f, m[3], m[4], m[5], 0.0f, m[6], m[7], m[8], 0.0f };
    GeomSetRotation(geom, R);
    GeomSetCategoryBits(geom, kBeltCategoryBits);
    GeomSetCollideBits(geom, kBeltCollideBits);
    GeomEnable(geom);
    return true;
}

CVector CConbelt::getLocalDirection() const
{
    switch (currentDirection) {
    case eDirectionForward:
        return CVector(0.0f, 0.0f, 1.0f);
    case eDirectionBackward:
        return CVector(0.0f, 0.0f, -1.0f);
    case eDirectionLeft:
        return CVector(-1.0f, 0.0f, 0.0f);
    case eDirectionRight:
        return CVector(1.0f, 0.0f, 0.0f);
    default:
        return CVector(0.0f, 0.0f, 0.0f);
    }
}

void CConbelt::process(float dt)
{
    // At 6 ft/s and a dt of 1/30 the step is 0.2 feet, turned from the belt's frame into the
    // world's. Direction 0 gives a zero step, but the call below is still made.
    const CVector travel = dirMat.xformB2I(getLocalDirection() * (movementSpeed * dt));
    updateActorsRestingOnMe(pos + travel, orient);
}

void CConbelt::updateActorsRestingOnMe(const CVector& newPosition, const CEulerAngles& orientation)
{
    CXForm moved;
    moved.setupLocalToParent(newPosition, orientation);
    for (CActor* child = getFirstAttachedChild(); child;) {
        // The next sibling is read before the warp, so the walk does not depend on the child's
        // links afterwards.
        CActor* next = child->getNextAttachedSibling();
        child->warpToObjectToWorld(child->getAttachOffset() * moved);
        child = next;
    }
    if (!getFirstRester())
        return;
    CXForm worldToBelt;
    worldToBelt.setupParentToLocal(pos, dirMat);
    // Takes a world placement into the belt's real frame and out again through the moved one, so a
    // rester keeps its place relative to the belt.
    const CXForm carry = worldToBelt * moved;
    // Every frame, also without travel: the resters learn their support
    // is still there.
    for (CActor* rester = getFirstRester(); rester;) {
        CActor* next = rester->getNextRester();
        CXForm now;
        now.setupLocalToParent(rester->getPos(), rester->getDirMat());
        const CXForm after = now * carry;
        // Resters are not warped as the children are: each is told the belt's old placement and
        // its own proposed one, and its handler acts on them.
        SRestingOnActorNotify notify;
        notify.type = SRestingOnActorNotify::eHostMoved;
        notify.hostOldPos = pos;
        notify.hostOldMat = dirMat;
        notify.resterNewPos = after.extractTrans();
        after.extractDirMatrix_L2P(&notify.resterNewMat);
        rester->restingOnActorNotify(notify);
        rester = next;
    }
}

bool CConbelt::collideWithMe(CCollisionInfo& query)
{
    if (query.purpose == kPurposePassingThrough || query.purpose == kCollisionPurposeCamera)
        return false;
    const bool hit = collideWithMyBoundingBox(query);
    // The belt's surface has no ground type of its own.
    query.context.groundType = 0;
    // The ground type is also held in the result entry, so it is cleared there too: index 2 for a
    // count of 3, index 0 for a count of 0.
    if (hit)
        query.resultList[query.resultCount > 0 ? query.resultCount - 1 : 0].context.groundType = 0;
    return hit;
}

// ---- Script functions ------------------------------------------------------------------------

namespace {

void setSpeedProxy(void* block)
{
    CScriptArgs args(block);
    CConbelt* belt = static_cast<CConbelt*>(
        scriptActorObject(args, 0, "CConbelt", "setConveyorSpeed", &CConbelt::classType));
    // The next process call uses the new speed; the geom needs no rebuilding.
    if (belt)
        belt->movementSpeed = args.getFloat(1);
}

} // namespace

void CConbelt::initClass_IMPL()
{
    DromelVirtualMachine::exportNativeFunction("CConbelt", "void setSpeed(float speed)", setSpeedProxy);
}
