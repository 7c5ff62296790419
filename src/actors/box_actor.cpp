/*
 * Simulates a rigid prop that can be pushed, hit, anchored, floated and warped. setup builds a
 * physics body and its geoms, and from then on the physics drives the actor through callbacks:
 * movedNotify copies the body's pose back, notifyContactFunc reports touches, and fetchFM collects
 * buoyancy and stored impulses. The actor's pos is the model's origin while the body sits at the
 * centre of gravity, so code passing a pose between them converts by cog turned through dirMat.
 * activeFlag, mobile and the body's enabled state together decide whether the box reacts.
 * joints[0] is the anchor, and the later slots belong to scripts.
 */
#include "actors/box_actor.h"

#include <new>

#include <math.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include "actorbase/actor_base_globals.h"
#include "actorbase/damage_info.h"
#include "actorbase/physics_owner.h"
#include "actors/joint_from_data.h"
#include "collision/collision_info.h"
#include "core/math/mathutil.h"
#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"
#include "core/memory/profile.h"
#include "core/script_binding.h"
#include "core/text/reader_writer.h"
#include "core/text/strlist.h"
#include "core/text/strutil.h"
#include "framework/dromel.h"
#include "framework/network.h"
#include "gamebase/gamebase.h"
#include "physics/core/collision_kernel.h"
#include "physics/core/joint.h"
#include "physics/core/joint_ball_hinge_slider.h"
#include "physics/core/joint_hinge2_universal_fixed.h"
#include "physics/core/joint_limit_motor.h"
#include "physics/core/mass.h"
#include "physics/core/velocity.h"
#include "physics/world/geomutil.h"
#include "physics/world/physics.h"
#include "physics/world/spring.h"
#include "render/render_hooks.h"
#include "render/resources/model.h"
#include "render/scene/display_list.h"
#include "world/water.h"

int CBoxActor::fileVersion = CBoxActor::kFileVersion;
CEntityClassType CBoxActor::classType("CBoxActor", &CBoxActor::CreateFunc, &CBoxActor::fileVersion,
                                      CBoxActor::kFileVersion, &CActor::classType, sizeof(CBoxActor));
// Stays -1 until initClass records where the warp property sits; warpTo uses it to mark that
// property for sending.
int CBoxActor::CRPC_warpTo::propertyIndex = -1;

static ProfileTag gTagBoxProcess("CBoxActor_process");
static ProfileTag gTagBoxRender("CBoxActor_render");
static ProfileTag gTagBoxCollideWithMe("CBoxActor_collideWithMe");

namespace {

CVector boxBodyVector(const float* v)
{
    return CVector(v[0], v[1], v[2]);
}

float boxLength(const CVector& v)
{
    return sqrtf(v.x * v.x + v.y * v.y + v.z * v.z);
}

// Clears the gathered force and torque as well as the velocities, since either would set the body
// moving again at the next step. Impulses waiting in the actor's own linearImpulse and
// angularImpulse are not touched.
void stopBoxBody(phBody* body)
{
    BodySetLinearVel(body, 0.0f, 0.0f, 0.0f);
    BodySetAngularVel(body, 0.0f, 0.0f, 0.0f);
    BodySetForce(body, 0.0f, 0.0f, 0.0f);
    BodySetTorque(body, 0.0f, 0.0f, 0.0f);
}

// Warps are recorded for the peers when several hosts play and the warp is
// not itself a replayed one.
bool boxWarpIsReplicated()
{
    // The lock that unpack_exec_local holds makes the last test fail, which stops a received warp
    // from going round the peers for ever.
    return gNetwork && gNetwork->hostCount > 1 && CReplicationLock::lockCount < 1;
}

CBoxActor* scriptBox(const CScriptArgs& args, int slot, const char* function)
{
    return static_cast<CBoxActor*>(scriptActorObject(args, slot, "CBoxActor", function, &CBoxActor::classType));
}

// "void addForceFromActor(float force, @CActor actor)" and the one along
// the actor's z axis.
void pushFromActor(void* block, const char* function, bool alongActorZ)
{
    CScriptArgs args(block);
    CBoxActor* box = scriptBox(args, 0, function);
    if (!box)
        return;
    // The force is in slot 1 and the pushing actor in slot 2. addForceFromActor tests the actor
    // for null itself.
    CActorBase* actor = nullptr;
    if (!scriptActorArgument(args, 2, "CBoxActor", function, &actor))
        return;
    box->addForceFromActor(args.getFloat(1), static_cast<CActor*>(actor), alongActorZ);
}

void CBoxActor_addForceFromActor_proxy(void* block)
{
    pushFromActor(block, "addForceFromActor", false);
}

void CBoxActor_addForceFromActorAtPos_proxy(void* block)
{
    pushFromActor(block, "addForceFromActorAtPos", true);
}

// "void addVelocity(Vector velocity)"
void CBoxActor_addVelocity_proxy(void* block)
{
    CScriptArgs args(block);
    if (CBoxActor* box = scriptBox(args, 0, "dromel_addVelocity"))
        box->addVelocity(args.getVector(1));
}

// "void setVelocity(Vector velocity)"
void CBoxActor_setVelocity_proxy(void* block)
{
    CScriptArgs args(block);
    if (CBoxActor* box = scriptBox(args, 0, "dromel_setVelocity"))
        box->setInertialVelocity(args.getVector(1));
}

// "void activate(bool flag)"
void CBoxActor_activate_proxy(void* block)
{
    CScriptArgs args(block);
    if (CBoxActor* box = scriptBox(args, 0, "dromel_activate"))
        box->scriptActivate(args.getBool(1));
}

// "void removeAnchor()"
void CBoxActor_removeAnchor_proxy(void* block)
{
    CScriptArgs args(block);
    if (CBoxActor* box = scriptBox(args, 0, "dromel_removeAnchor"))
        box->removeAnchor();
}

// "void enableAnchor(bool enable)"
void CBoxActor_enableAnchor_proxy(void* block)
{
    CScriptArgs args(block);
    if (CBoxActor* box = scriptBox(args, 0, "dromel_enableAnchor"))
        box->enableAnchor(args.getBool(1));
}

// "void mobilize()"
void CBoxActor_mobilize_proxy(void* block)
{
    CScriptArgs args(block);
    if (CBoxActor* box = scriptBox(args, 0, "dromel_mobilize"))
        box->mobilize();
}

// "void immobilize()"
void CBoxActor_immobilize_proxy(void* block)
{
    CScriptArgs args(block);
    if (CBoxActor* box = scriptBox(args, 0, "dromel_immobilize"))
        box->immobilize();
}

// "void createJoint()"
void CBoxActor_createJoint_proxy(void* block)
{
    CScriptArgs args(block);
    if (CBoxActor* box = scriptBox(args, 0, "dromel_createJoint"))
        box->createAnchorJoint();
}

// "@Joint addJoint(@SJointData jointData)": slot 0 the result.
void CBoxActor_addJoint_proxy(void* block)
{
    CScriptArgs args(block);
    CBoxActor* box = scriptBox(args, 1, "dromel_addJoint");
    if (!box)
        return;
    // The result takes slot 0, which moves the box to slot 1 and the joint data to slot 2. An
    // address the script machine does not know for the full size of SJointData is turned into
    // null, and createJoint answers null for that instead of reading it.
    SJointData* data = (SJointData*)args.getPointer(2);
    if (data && !scriptIsKnownAddress(args.getWord(2), (int)sizeof(SJointData)))
        data = nullptr;
    args.setPointer(0, box->addJoint(data));
}

// "void removeJoint(@Joint joint)"
void CBoxActor_removeJoint_proxy(void* block)
{
    CScriptArgs args(block);
    if (CBoxActor* box = scriptBox(args, 0, "dromel_removeJoint"))
        box->removeJoint((phJoint*)args.getPointer(1));
}

} // namespace

// ---- The warp record ---------------------------------------------------------------------------

CBoxActor::CRPC_warpTo::CRPC_warpTo()
{
    memset(arguments, 0, sizeof arguments);
}

// Finds the box by stepping back from the record's own address, so this may run only on the record
// embedded as boxWarpRPC; on a free-standing CRPC_warpTo the pointer would be meaningless.
void CBoxActor::CRPC_warpTo::unpack_exec_local(void* block)
{
    CBoxActor* box =
        reinterpret_cast<CBoxActor*>(reinterpret_cast<char*>(this) - ENTITY_MEMBER_OFFSET(CBoxActor, boxWarpRPC));
    memcpy(arguments, block, sizeof arguments);
    // A received warp is not sent on again.
    CReplicationLock lock;
    CMatrix mat;
    // The first three floats are the position and the matrix follows from index 3, the layout
    // warpTo writes.
    memcpy(mat.m, &arguments[3], sizeof mat.m);
    box->warpTo(CVector(arguments[0], arguments[1], arguments[2]), mat);
}

// ---- The class ---------------------------------------------------------------------------------

CBoxActor::CBoxActor()
    : isHeavy(0), castShadows(0), simMaterial(0), activeFlag(1), weightLBS(32.0f), groundType(0),
      geomType(eGeomTypeBox), anchorType(0), bAnchorPos(0.0f, 0.0f, 0.0f), buoyEnabled(0), buoySide(0),
      buoyWaterline(0.0f), obsType(0), physCollideFlags(kDefaultCollideBits), body(nullptr), geoms(nullptr),
      cog(0.0f, 0.0f, 0.0f), mobile(1), carrier(nullptr), anchorCreated(0), nonImpactTimer(0.0f),
      tumbleTimer(0.0f), contactCount(0), linearImpulse(0.0f, 0.0f, 0.0f), angularImpulse(0.0f, 0.0f, 0.0f)
{
    modelInstance.setModelName("placeholder.smf");
    anchorJointData.setDefaults();
    for (phJoint*& j : joints)
        j = nullptr;
    timeFactor.reset();
    timeFactor.setObjType((ETimeFactorObjectType)2);
    // Floor probes miss the box as long as this is false; see collideWithMe.
    restOnActorValid = false;
}

CBoxActor::~CBoxActor()
{
    freeMemory();
    tumbleInstance = 0;
}

void CBoxActor::initClass(CEntityClassTypeRegistry* registry)
{
    registry->registerEntityClassType(&classType);
    classType.inheritParentProperties();
#define OFFSET(member) ENTITY_MEMBER_OFFSET(CBoxActor, member)
#define JOINT_OFFSET(member) (OFFSET(anchorJointData) + offsetof(SJointData, member))
    // The count before the add is the index of the property added next: with 40 inherited
    // properties the record becomes number 40. Nothing may be added between these two statements.
    CRPC_warpTo::propertyIndex = classType.getPropertyCount();
    CEntityProperty* p =
        classType.add(CEntityProperty::eRPC, "None", "CBoxActor_CRPC_warpTo", OFFSET(boxWarpRPC), true, -1);
    // Only the argument floats travel over the network, not the whole record, so the size is set
    // to that of the array.
    p->size = sizeof(CRPC_warpTo::arguments);
    p->setFlag(CEntityProperty::eNetworkData, true);
    classType.add(CEntityProperty::eCModelInstance, "Model", "modelInstance", OFFSET(modelInstance), true,
                  sizeof(CModelInstance));
    classType.add(CEntityProperty::eInt, "Is Heavy ?", "isHeavy", OFFSET(isHeavy), true, 4);
    classType.add(CEntityProperty::eInt, "Should cast shadows ?", "castShadows", OFFSET(castShadows), true, 4);
    classType.add(CEntityProperty::eInt, "Sim material", "simMaterial", OFFSET(simMaterial), true, 4);
    classType.add(CEntityProperty::eInt, "Is Active ?", "activeFlag", OFFSET(activeFlag), true, 4);
    classType.add(CEntityProperty::eFloat, "Weight (lbs)", "weightLBS", OFFSET(weightLBS), true, 4);
    classType.add(CEntityProperty::eInt, "Ground Type", "groundType", OFFSET(groundType), true, 4);
    classType.add(CEntityProperty::eInt, "Collision primitive", "geomType", OFFSET(geomType), true, 4);
    classType.add(CEntityProperty::eInt, "Anchor type", "anchorType", OFFSET(anchorType), true, 4);
    classType.add(CEntityProperty::eCVector, "bAnchorPos", "bAnchorPos", OFFSET(bAnchorPos), true, sizeof(CVector));
    classType.add(CEntityProperty::eHActor, "Actor to anchor to", "hAnchorActor", OFFSET(hAnchorActor), true,
                  sizeof(HActor));
    // These keys reach into the nested anchorJointData, so their offsets add the field's place in
    // SJointData to the member's own. The buoyData keys further down look alike but name plain
    // members of the box.
    classType.add(CEntityProperty::eInt, "Joint Type", "anchorJointData.type", JOINT_OFFSET(type), true, 4);
    classType.add(CEntityProperty::eCVector, "Joint Axis", "anchorJointData.axis", JOINT_OFFSET(axis), true,
                  sizeof(CVector));
    classType.add(CEntityProperty::eFloat, "Joint Low Stop", "anchorJointData.loStop", JOINT_OFFSET(loStop), true, 4);
    classType.add(CEntityProperty::eFloat, "Joint High Stop", "anchorJointData.hiStop", JOINT_OFFSET(hiStop), true,
                  4);
    classType.add(CEntityProperty::eFloat, "Joint Stop ERP", "anchorJointData.stopERP", JOINT_OFFSET(stopERP), true,
                  4);
    classType.add(CEntityProperty::eFloat, "Joint Stop CFM", "anchorJointData.stopCFM", JOINT_OFFSET(stopCFM), true,
                  4);
    classType.add(CEntityProperty::eInt, "Want it to float", "buoyData.enabled", OFFSET(buoyEnabled), true, 4);
    classType.add(CEntityProperty::eInt, "Float Upright", "buoyData.side", OFFSET(buoySide), true, 4);
    classType.add(CEntityProperty::eFloat, "Waterline", "buoyData.waterline", OFFSET(buoyWaterline), true, 4);
    classType.add(CEntityProperty::eString, "Impact sound", "impactSound", OFFSET(impactSound), true,
                  sizeof(DynamicString));
    classType.add(CEntityProperty::eString, "Scrape sound", "scrapeSound", OFFSET(scrapeSound), true,
                  sizeof(DynamicString));
    classType.add(CEntityProperty::eString, "Tumble sound", "tumbleSound", OFFSET(tumbleSound), true,
                  sizeof(DynamicString));
    classType.add(CEntityProperty::eString, "Impact Particle FX", "impactPfxFilename", OFFSET(impactPfxFilename), true,
                  sizeof(DynamicString));
    classType.add(CEntityProperty::eString, "Scrape Particle FX", "scrapePfxFilename", OFFSET(scrapePfxFilename), true,
                  sizeof(DynamicString));
    classType.add(CEntityProperty::eInt, "Obstacle Type", "obsType", OFFSET(obsType), true, 4);
    classType.add(CEntityProperty::eUnsigned, "Collide Flags", "physCollideFlags", OFFSET(physCollideFlags), true, 4);
#undef JOINT_OFFSET
#undef OFFSET
    classType.classFlags |= kClassFlags;
    // Properties are registered even without the script machine; the exports below need it.
    if (!DromelVirtualMachine::isInitialised())
        return;
    DromelVirtualMachine::exportClass("CBoxActor", "CActor", -1);
    static const struct {
        const char* declaration;
        ScriptNativeFunction proxy;
    } kFunctions[] = {
        { "void addForceFromActor(float force, @CActor actor)", CBoxActor_addForceFromActor_proxy },
        { "void addForceFromActorAtPos(float force, @CActor actor)", CBoxActor_addForceFromActorAtPos_proxy },
        { "void addVelocity(Vector velocity)", CBoxActor_addVelocity_proxy },
        { "void setVelocity(Vector velocity)", CBoxActor_setVelocity_proxy },
        { "void activate(bool flag)", CBoxActor_activate_proxy },
        { "void removeAnchor()", CBoxActor_removeAnchor_proxy },
        { "void enableAnchor(bool enable)", CBoxActor_enableAnchor_proxy },
        { "void mobilize()", CBoxActor_mobilize_proxy },
        { "void immobilize()", CBoxActor_immobilize_proxy },
        { "void createJoint()", CBoxActor_createJoint_proxy },
        { "@Joint addJoint(@SJointData jointData)", CBoxActor_addJoint_proxy },
        { "void removeJoint(@Joint joint)", CBoxActor_removeJoint_proxy },
    };
    for (const auto& f : kFunctions)
        DromelVirtualMachine::exportNativeFunction("CBoxActor", f.declaration, f.proxy);
}

int CBoxActor::getMemorySizeInBytes()
{
    int bytes = CActor::getMemorySizeInBytes() + modelInstance.getMemoryUsage() - (int)sizeof(CModelInstance);
    if (geoms)
        bytes += geoms->getSizeInBytes();
    if (body)
        bytes += BodyGetSizeInBytes(body);
    return bytes;
}

bool CBoxActor::readPropertyText(const char* name, CInStream& in, String& error)
{
    static const struct {
        const char* key;
        DynamicString CBoxActor::*field;
    } kOlderKeys[] = {
        { "impactSfxFilename", &CBoxActor::impactSound },
        { "scrapeSfxFilename", &CBoxActor::scrapeSound },
        { "tumbleSfxFilename", &CBoxActor::tumbleSound },
    };
    // The older sound keys are matched before the base sees the name and are read into the present
    // fields, so levels using either spelling load alike. Case is ignored.
    for (const auto& k : kOlderKeys) {
        if (__zevi_stricmp(name, k.key) == 0)
            return CRWBase::readText_String(in, &(this->*k.field), error);
    }
    if (!CActor::readPropertyText(name, in, error))
        return false;
    // The joint code reads the partner from anchorJointData, so the handle is copied there as soon
    // as it is read. setup copies it again for a handle set in another way.
    if (__zevi_stricmp(name, "hAnchorActor") == 0)
        anchorJointData.actor = hAnchorActor;
    return true;
}

// ---- Placement ---------------------------------------------------------------------------------

void CBoxActor::setPos(const CVector* newPos, const CMatrix* mat)
{
    // The base stores the pose first, because the body's place is worked out from the updated pos
    // and dirMat. With pos (10, 0, 0), no rotation and a cog of (0, 1, 0) the body goes to (10, 1,
    // 0).
    CActorBase::setPos(newPos, mat);
    if (!body)
        return;
    if (newPos) {
        const CVector at = pos + dirMat.xformB2I(cog);
        BodySetPosition(body, at.x, at.y, at.z);
    }
    float R[12];
    matrixToPhysicsRotation(dirMat, R);
    BodySetRotation(body, R);
}

// The body's place in the world, as opposed to pos, which is the model's origin. simUpdate does
// the reverse conversion.
CVector CBoxActor::getPhysicalCenter() const
{
    return pos + dirMat.xformB2I(cog);
}

void CBoxActor::setMyBoundingBox()
{
    // Shape 7 takes its box from the model's collision mesh instead of the drawn model. The mesh
    // is used right after the test, so a missing one has to end the program here.
    if (geomType == 7) {
        const CCollisionMesh* first = modelInstance.getModelPtr()->getCollisionPart(-1);
        if (!first)
            GTFO("CBoxActor::setMyBoundingBox '%s' - You asked for a collision mesh but didn't give me one", name);
        setBoundingBox(first->box);
        return;
    }
    setBoundingBox(modelInstance.getBoundingBox());
}

void CBoxActor::computeAndSetCog()
{
    cog = localBox.center();
}

// ---- Set-up and the frame ----------------------------------------------------------------------

void CBoxActor::freeMemory()
{
    // Joints go first, while the bodies they hold still exist, then the body, then the geoms. Each
    // pointer is cleared, so both setup and the destructor can call this whether or not anything
    // was built. Joints added by scripts are destroyed too.
    for (phJoint*& j : joints) {
        if (j)
            JointDestroy(j);
        j = nullptr;
    }
    anchorCreated = 0;
    if (body) {
        BodyDestroy(body);
        body = nullptr;
    }
    delete geoms;
    geoms = nullptr;
}

// Values no level can mean are refused at set-up, where the level's error
// screen can name the box, and not met later as a fatal exit or a body that
// falls out of the world: a weight past a million pounds or below nothing,
// a shape the box has no geom for, an anchor joint of a kind a box does not
// make, or an anchor to an actor that is missing or is the box itself.
bool CBoxActor::checkLevelValues(String& error) const
{
    // Written as a negated range so that a weight that is not a number is refused as well: both
    // comparisons are false for it, and the negation catches that.
    if (!(weightLBS >= 0.0f && weightLBS <= kMaxWeightLbs)) {
        error.printf("CBoxActor::setup (%s) - Weight %g lbs is outside 0 to %g", name, (double)weightLBS,
                     (double)kMaxWeightLbs);
        return false;
    }
    if (geomType < eGeomTypeNone || geomType > eGeomTypeConvex) {
        error.printf("CBoxActor::setup (%s) - Collision primitive %d is not one a box may have (0 to %d)", name,
                     geomType, (int)eGeomTypeConvex);
        return false;
    }
    // Without an anchor the joint data is never used to build one, so odd values in it do no harm
    // and are not checked.
    if (anchorType == 0)
        return true;
    const int jointType = (int)anchorJointData.type;
    if (jointType < ePhysicsJointBasic || jointType > ePhysicsJointSlider) {
        error.printf("CBoxActor '%s' Invalid Joint Type %d", name, jointType);
        return false;
    }
    // Only anchor type 2 demands a partner; for other types a null one passes and the joint is
    // made without it.
    const CActor* partner = anchorJointData.actor.ptr();
    if (anchorType == 2 && !partner) {
        error.printf("CBoxActor::createAnchorJoint '%s' - no anchorActor specified", name);
        return false;
    }
    if (partner == this) {
        error.printf("CBoxActor '%s' is anchored to itself", name);
        return false;
    }
    return true;
}

bool CBoxActor::setup(String& error, CStrList& warnings)
{
    // Has to precede checkLevelValues, which looks for the partner in the joint data.
    anchorJointData.actor = hAnchorActor;
    if (!CActorBase::setup(error, warnings))
        return false;
    if (!isActorGeomMaterialValid(simMaterial)) {
        error.printf("CBoxActor::setup (%s) - Sim material %d is not one a box may have (0 to 16, not 5 or 8)", name,
                     simMaterial);
        return false;
    }
    if (!checkLevelValues(error))
        return false;
    if (!modelInstance.cache(error, warnings, true))
        return false;
    // Needs the cached model, and comes before the geoms are built because they are made from
    // localBox.
    setMyBoundingBox();
    flags |= kActorFlag_Collides;
    // Lets setup run again on the same box without leaking the earlier body, geoms and joints.
    freeMemory();
    // The anchor point is given in the box's own frame and turned into the world: a box at (10, 0,
    // 0) with no rotation and bAnchorPos (0, 2, 0) is held at (10, 2, 0).
    anchorJointData.wPos = pos + dirMat.xformB2I(bAnchorPos);
    const float mass = CPhysics::convertLbsToMass(weightLBS);

    body = BodyCreate(gPhysics->world);
    if (!body)
        GTFO("Out of Memory");
    BodySetActor(body, this);
    geoms = new (std::nothrow) CGeomContainer;
    if (!geoms)
        GTFO("CBoxActor::setup (%s) - Out of memory", name);
    // A box without a shape collides with nothing. Other shapes get kAlwaysCollide whatever the
    // level's flags say.
    const int collideBits = geomType == eGeomTypeNone ? 0 : (int)(physCollideFlags | kAlwaysCollide);
    char message[kGeomErrorSize] = "";
    // Also fills in cog, so the body can be placed only after this call.
    if (!geoms->setup(&modelInstance, body, mass, (EGeomType)geomType, localBox, kCategoryBits, collideBits, &cog,
                      message)) {
        error = message;
        return false;
    }
    geoms->setOwner(ActorAsOwner(this));
    // For a box made of model parts a zero material or ground type is not written, which leaves
    // the parts with what they have; a non-zero value replaces it on them all.
    if (geomType != eGeomTypeModelParts || simMaterial != 0)
        geoms->setMaterial((EGeomMaterial)simMaterial);
    if (geomType != eGeomTypeModelParts || groundType != 0)
        geoms->setGroundType(groundType);

    // The callbacks carry a plain pointer to this box, so the body and geoms must not outlive it;
    // the destructor ensures that through freeMemory.
    BodySetNotifyContext(body, this);
    BodySetNotifyMovedCallback(body, &CBoxActor::movedNotify);
    geoms->setNotifyContext(this);
    geoms->setNotifyContactCallback(&CBoxActor::notifyContactFunc);
    BodySetDerivativeCallback(body, &CBoxActor::fetchFM);

    float R[12];
    matrixToPhysicsRotation(dirMat, R);
    BodySetRotation(body, R);
    // Read after geoms->setup, which may have changed cog. Placing the body at pos instead would
    // shift the model by that offset at the first simUpdate.
    const CVector centre = getPhysicalCenter();
    BodySetPosition(body, centre.x, centre.y, centre.z);
    BodySetLinearVel(body, 0.0f, 0.0f, 0.0f);
    BodySetAngularVel(body, 0.0f, 0.0f, 0.0f);
    // The box starts asleep. startProcessing enables the geoms but not the body, which waits for a
    // hit, an impulse, a script or a change in the set geometry around it.
    BodyDisable(body);
    geoms->disable();

    flags |= kActorFlag_Drawn;
    nonImpactTimer = 0.0f;
    tumbleTimer = 0.0f;
    contactCount = 0;
    tumbleInstance = 0;
    anchorCreated = 0;
    linearImpulse = angularImpulse = CVector(0.0f, 0.0f, 0.0f);

    const DynamicString* effects[] = { &impactPfxFilename, &scrapePfxFilename };
    // An effect that cannot be cached fails the set-up, while a sound that cannot be cached,
    // below, just adds a warning.
    for (const DynamicString* effect : effects) {
        if (effect->length() > 0 && gFx->cacheEffect(*effect, error, warnings) == 0)
            return false;
    }
    const struct {
        HSound* handle;
        const DynamicString* name;
    } sounds[] = { { &impactSfx, &impactSound }, { &scrapeSfx, &scrapeSound }, { &tumbleSfx, &tumbleSound } };
    for (const auto& s : sounds) {
        if (s.name->length() == 0)
            continue;
        DynamicString reason;
        if (!s.handle->cache(*s.name, reason, warnings, true))
            warnings.addf("Can't cache '%s'.  %s", (const char*)*s.name, (const char*)reason);
    }
    return true;
}

void CBoxActor::startProcessing()
{
    CActorBase::startProcessing();
    // The anchor is made when processing starts and not in setup, where the partner might not have
    // its own body yet. anchorCreated keeps a later start from building it again.
    if (anchorType != 0 && !anchorCreated)
        createAnchorJoint();
    if (geoms)
        geoms->enable();
    debugPrintf("CBoxActor %s started to process\n", name);
    // The partner starts with the box; a partner already processing (the
    // box itself, or a pair anchored to each other) is not started again.
    CActor* partner = anchorJointData.actor.ptr();
    if (partner && partner != this && !(partner->flags & kActorFlag_Processing))
        partner->startProcessing();
}

// Takes the box out of the simulation but keeps its body, geoms and joints, so that
// startProcessing can resume with them. The rolling sound has to be stopped here because process
// will no longer do it.
void CBoxActor::stopProcessing(EStopProcessingReason reason)
{
    CActorBase::stopProcessing(reason);
    if (geoms)
        geoms->disable();
    if (body)
        BodyDisable(body);
    tumbleInstance.stop(false);
}

void CBoxActor::process(float dt)
{
    PROFILE_ENTER(gTagBoxProcess);
    if (body) {
        BodySetTimeFactor(body, timeFactor.getTimeFactor());
        // Damping is for the shapes from sphere to model parts and for anything anchored, which
        // could otherwise roll or swing on for very long. A sleeping body is left out.
        const bool damped = (geomType >= eGeomTypeSphere && geomType <= eGeomTypeModelParts) || anchorType != 0;
        if (damped && BodyIsEnabled(body)) {
            // Angular momentum L = (R I Rᵀ) w, pulled back by the larger of
            // a quarter of it and a hundredth of its square.
            const float* R = BodyGetRotation(body);
            const CMatrix rot = physicsRotationToMatrix(R);
            Mass m;
            BodyGetMass(body, &m);
            const CVector w = boxBodyVector(BodyGetAngularVel(body));
            // The inertia belongs to the body's own frame, so the spin is turned into that frame,
            // multiplied, and turned back. The matrix is stored in rows of four, hence the indices
            // 0, 4 and 8.
            const CVector local = rot.xformI2B(w);
            const float* I = m.inertia;
            const CVector spun(I[0] * local.x + I[1] * local.y + I[2] * local.z,
                               I[4] * local.x + I[5] * local.y + I[6] * local.z,
                               I[8] * local.x + I[9] * local.y + I[10] * local.z);
            const CVector L = rot.xformB2I(spun);
            const float size = boxLength(L);
            if (size > 0.0f) {
                // The two terms meet at a size of 25. A momentum of 10 is opposed by 2.5 (the
                // quarter), one of 50 by 25 (the square term), so fast spins are braked much
                // harder. Dividing by the size turns the amount into a factor for L and needs the
                // test above against zero.
                const float pull = fmaxf(0.25f * size, 0.01f * size * size) / size;
                BodyAddDampeningTorque(body, -L.x * pull, -L.y * pull, -L.z * pull);
            }
            const CVector v = boxBodyVector(BodyGetLinearVel(body));
            // The linear drag is a quarter of the mass times the velocity, against the motion.
            const float drag = -0.25f * CPhysics::convertLbsToMass(weightLBS);
            BodyAddDampeningForce(body, v.x * drag, v.y * drag, v.z * drag);
        }
    }
    processTumble(dt);
    PROFILE_EXIT(gTagBoxProcess);
}

// Turns contacts and spin into a timer that starts and stops the rolling sound. The timer grows
// while the box rolls on something and shrinks while it is in the air or turns too slowly, so
// brief bounces neither start nor cut the sound.
void CBoxActor::processTumble(float dt)
{
    if (contactCount == 0) {
        tumbleTimer -= dt;
    } else if (tumbleSfx && geomType >= eGeomTypeSphere && geomType <= eGeomTypeCylinder) {
        // The spin in the box's own frame; a cylinder rolls about its y, a
        // capsule about its z, a sphere about any axis.
        const CVector w = body ? boxBodyVector(BodyGetAngularVel(body)) : CVector(0.0f, 0.0f, 0.0f);
        const CVector local = dirMat.xformI2B(w);
        const float rolling = geomType == eGeomTypeCylinder  ? local.y
                              : geomType == eGeomTypeCapsule ? local.z
                                                             : local.x + local.y + local.z;
        // A timer that ran below zero restarts from this frame, so a long rest does not delay the
        // next sound.
        if (rolling < -kTumbleSpin || rolling > kTumbleSpin)
            tumbleTimer = tumbleTimer < 0.0f ? dt : tumbleTimer + dt;
        else
            tumbleTimer -= dt;
    }
    if (tumbleInstance.isActive() && tumbleTimer <= 0.0f) {
        tumbleInstance.stop(false);
    } else if (tumbleTimer >= kTumbleDelay) {
        // The cap limits how long the sound outlasts the rolling: once the roll ends, the timer
        // needs at most kTumbleDelay seconds to reach zero and stop it.
        tumbleTimer = kTumbleDelay;
        if (!tumbleInstance.isActive())
            tumbleInstance = tumbleSfx.start(pos, nullptr, nullptr, 0, 0.0f, false);
        else
            tumbleInstance.setPosition(pos);
    }
    nonImpactTimer += dt;
    // Contacts are counted afresh between two calls of process, so the count is cleared only after
    // it has been used above.
    contactCount = 0;
}

void CBoxActor::simUpdate()
{
    if (!body)
        return;
    // Reverses the conversion in setPos: the origin is the body's centre less the turned cog. The
    // base's setPos is called on purpose, since the box's own would write the pose straight back
    // to the body it came from.
    const CMatrix rot = physicsRotationToMatrix(BodyGetRotation(body));
    const CVector at = boxBodyVector(BodyGetPosition(body)) - rot.xformB2I(cog);
    CActorBase::setPos(&at, &rot);
    // A box that has fallen below the lowest height is frozen, so it stops costing simulation
    // time; it is not removed.
    if (at.y < kLowestHeight) {
        BodyDisable(body);
        if (geoms)
            geoms->disable();
    }
}

void CBoxActor::movedNotify(void* context)
{
    static_cast<CBoxActor*>(context)->simUpdate();
}

void CBoxActor::notifyContactFunc(void* context, const phJointContactGroup* group)
{
    CBoxActor* box = static_cast<CBoxActor*>(context);
    if (!box)
        return;
    // Counted before the tests below, because processTumble needs the contacts even when no new
    // impact may sound yet.
    box->contactCount++;
    if (box->nonImpactTimer < kImpactInterval || !group)
        return;
    // The box can be either geom of the pair, so the partner is whichever one does not belong to
    // it.
    phGeom* partner = GeomGetActor(group->geom1) == box ? group->geom2 : group->geom1;
    phBody* partnerBody = partner ? GeomGetBody(partner) : nullptr;
    const phJointContact* contacts = contactGroupJoints(group);
    for (int i = 0; i < group->jointCount; i++) {
        const ContactGeom& c = contacts[i].contact.geom;
        const CVector point = boxBodyVector(c.position);
        CVector speed(0.0f, 0.0f, 0.0f);
        float v[3];
        if (box->body) {
            BodyGetPointVel(box->body, point.x, point.y, point.z, v);
            speed = speed - boxBodyVector(v);
        }
        if (partnerBody) {
            BodyGetPointVel(partnerBody, point.x, point.y, point.z, v);
            speed = speed - boxBodyVector(v);
        }
        const float speedSq = speed.lengthSq();
        // Contacts are taken in order and the first one above the threshold is reported; the rest
        // of the group is skipped, so one touch gives at most one impact.
        if (speedSq <= kImpactSpeedSq)
            continue;
        SImpactInfo info;
        info.point = point;
        info.speedSq = speedSq;
        // Set geometry can differ from place to place, so its ground type comes from the contact;
        // other partners have one for the whole geom.
        info.groundType = !partner || GeomGetClass(partner) == eGeomSet ? c.groundType : GeomGetGroundType(partner);
        info.partnerVelocity =
            partnerBody ? boxBodyVector(BodyGetLinearVel(partnerBody)) : CVector(0.0f, 0.0f, 0.0f);
        info.partnerSpin = partnerBody ? boxBodyVector(BodyGetAngularVel(partnerBody)) : CVector(0.0f, 0.0f, 0.0f);
        info.normal = boxBodyVector(c.normal);
        info.partner = GeomGetActor(partner);
        box->impactNotify(info);
        return;
    }
}

void CBoxActor::impactNotify(const SImpactInfo& info)
{
    CVector along = info.partnerVelocity;
    const float len = along.length();
    along = len > 0.0f ? along * (1.0f / len) : CVector(0.0f, 0.0f, 0.0f);
    // For two unit vectors the length of the cross product is the sine of their angle, so above
    // 0.95 the partner moves at more than about 72 degrees to the normal, which is along the
    // surface. A partner at rest has a zero direction, gives 0 and counts as an impact, as does
    // one spinning at 5 or more.
    const bool scrape = info.normal.crossProduct(along).length() > 0.95f && info.partnerSpin.length() < 5.0f;
    const HSound& sound = scrape ? scrapeSfx : impactSfx;
    const DynamicString& effect = scrape ? scrapePfxFilename : impactPfxFilename;
    // Leaving here does not reset nonImpactTimer, so a silent kind of contact does not hold back
    // the next one that has a sound or an effect.
    if (!sound && effect.length() == 0)
        return;
    const CEulerAngles orientation = delta2Orient(info.normal);
    sound.start(info.point, nullptr, nullptr, 0, 0.0f, false);
    if (effect.length() > 0) {
        const int handle = gFx->startEffect(effect, 0, true);
        gFx->setEffectPosition(handle, info.point);
        gFx->setEffectOrientation(handle, orientation);
    }
    // Starts the quiet time: notifyContactFunc reports no further impact until process has added
    // up kImpactInterval again.
    nonImpactTimer = 0.0f;
}

// Called by the physics for the forces of one step. The results are written over the output
// arrays, not added to them, and torque may be null.
void CBoxActor::fetchFM(void* context, float* force, float* torque, float dt)
{
    CBoxActor* box = static_cast<CBoxActor*>(context);
    if (!box || !force)
        return;
    CVector f(0.0f, 0.0f, 0.0f), t(0.0f, 0.0f, 0.0f);
    if (box->buoyEnabled)
        box->calculateBuoyantFM(f, t);
    // A body whose time stands still takes a step of 0: its impulses wait
    // for a step that can carry them.
    if (dt > 0.0f) {
        // Dividing by the step turns an impulse into a force that delivers it in that step: an
        // impulse of 6 over 0.02 seconds is a force of 300, and 300 times 0.02 is 6 again.
        // Clearing both afterwards keeps them from acting twice.
        f = f + box->linearImpulse * (1.0f / dt);
        t = t + box->angularImpulse * (1.0f / dt);
        box->linearImpulse = box->angularImpulse = CVector(0.0f, 0.0f, 0.0f);
    }
    force[0] = f.x;
    force[1] = f.y;
    force[2] = f.z;
    if (torque) {
        torque[0] = t.x;
        torque[1] = t.y;
        torque[2] = t.z;
    }
}

void CBoxActor::calculateBuoyantFM(CVector& force, CVector& torque)
{
    force = torque = CVector(0.0f, 0.0f, 0.0f);
    if (!buoyEnabled)
        return;
    const CVector centre = getPhysicalCenter();
    float h;
    // No water under the centre of gravity means no buoyancy at all, even if a corner of the box
    // is over some.
    if (!gWater || !gWater->getHeight(centre, &h))
        return;
    const CVector waterline = cog + CVector(0.0f, buoyWaterline, 0.0f);
    // The depth of the waterline point below the surface: with the surface at 100 and the point at
    // 98.5 it is 1.5. A point at or above the surface gives no force.
    const float depth = h - (pos + dirMat.xformB2I(waterline)).y;
    if (depth <= 0.0f)
        return;
    const float m = body ? BodyGetMassValue(body) : 0.0f;
    const CVector v = body ? boxBodyVector(BodyGetLinearVel(body)) : CVector(0.0f, 0.0f, 0.0f);
    const CVector w = body ? boxBodyVector(BodyGetAngularVel(body)) : CVector(0.0f, 0.0f, 0.0f);
    CSpring spring;
    // The spring is calibrated with the body's mass, so light and heavy boxes float in the same
    // manner.
    spring.calibrate(m, 32.0f, 0.5f, 1.0f);
    spring.maxDisplacement = 1.5f;
    const float speed = v.length();
    // Water drag grows with the square of the speed: mass 2 at speed 10 gives 0.01 * 2 * 10 * 10 =
    // 2. Just its horizontal part is used, because the spring already takes the vertical speed
    // into account.
    const CVector drag = speed > 0.0f ? v * (-0.01f * m * speed) : CVector(0.0f, 0.0f, 0.0f);
    force.x += drag.x;
    force.z += drag.z;
    force.y += spring.calculateForce(depth, v.y);
    const CVector extent = localBox.max - localBox.min;
    // Slows the spin in proportion to mass and size. With mass 2 and sides of 2 the squared extent
    // is 12, the inner product 6, and the torque -3 times the spin.
    torque = torque + w * (-0.5f * (0.25f * m * extent.lengthSq()));
    if (buoySide != 1)
        return;
    // Floating upright: springs at the waterline under the four top corners
    // turn the box back; upside down they push the other way.
    spring.calibrate(0.25f * m, 32.0f, 0.5f, 1.0f);
    const bool upsideDown = dirMat.xformB2I(CVector(0.0f, 1.0f, 0.0f)).y < 0.0f;
    static const int kTopCorners[] = { 2, 3, 6, 7 };
    for (int corner : kTopCorners) {
        // Drops the corner's height and puts it at the waterline: corner (1, 2, 1) becomes (1, 0,
        // 1) plus the waterline point.
        const CVector q = tangentComponent(CVector(0.0f, 1.0f, 0.0f), localBox.corner(corner)) + waterline;
        const CVector r = dirMat.xformB2I(q);
        const CVector at = pos + r;
        // A corner beyond the edge of the water uses the level found at the centre.
        float surface = h;
        if (!gWater->getHeight(at, &surface))
            surface = h;
        const float d = surface - at.y;
        // Corners above the surface add nothing, so a tilted box is turned by its sunken side.
        if (d <= 0.0f)
            continue;
        // The corner's own vertical speed, from the box's motion plus its spin, so that the spring
        // also damps the rocking.
        const float u = v.y + w.crossProduct(r).y;
        const float lift = spring.calculateForce(d, u);
        const CVector f(0.0f, upsideDown ? -lift : lift, 0.0f);
        // Only the turning effect is kept. The lift itself comes from the centre spring, and
        // adding the corner forces as well would raise the box too far.
        torque = torque + r.crossProduct(f);
    }
}

// ---- Drawing and queries -----------------------------------------------------------------------

// The physics debug view draws the geoms over the model, which stays: a
// shape the view cannot draw still shows its box.
void CBoxActor::addToDisplayList(CDisplayList& list)
{
    if (!modelInstance.isCached())
        return;
    PROFILE_ENTER(gTagBoxRender);
    instance(list);
    SModelRenderOptions options;
    options.setDefaults();
    modelInstance.addToDisplayList(list, options);
    list.instanceRestore();
    PROFILE_EXIT(gTagBoxRender);
}

bool CBoxActor::collideWithMe(CCollisionInfo& query)
{
    // An actor that holds or carries the box must not be stopped by it.
    if (query.queryingActor && (query.queryingActor == attachParent || query.queryingActor == carrier))
        return false;
    const int purpose = query.purpose;
    if (purpose == 1 || purpose == kCollisionPurposeCamera)
        return false;
    // Queries looking for a floor find the box only when restOnActorValid has been set.
    if (purpose == kCollisionPurposeFloorProbe && !restOnActorValid)
        return false;
    if (purpose == 12 && obsType != 1 && obsType != 2)
        return false;
    // A box without a shape still answers the actor-box purpose with its bounding box.
    if (purpose != kCollisionPurposeActorBoxes && geomType == eGeomTypeNone)
        return false;
    PROFILE_ENTER(gTagBoxCollideWithMe);
    // The ground type travels in the query's shared context during the test and is reset to 0
    // below, so that it does not stick to the next thing tested.
    query.context.groundType = groundType;
    bool hit;
    // A box of model parts is tested against its geoms, so that gaps between the parts stay open;
    // the others and the actor-box purpose use the bounding box.
    if (geomType == eGeomTypeModelParts && purpose != kCollisionPurposeActorBoxes && geoms)
        hit = geoms->collideWithMe(query);
    else
        hit = collideWithMyBoundingBox(query);
    query.context.groundType = 0;
    PROFILE_EXIT(gTagBoxCollideWithMe);
    return hit;
}

bool CBoxActor::getHurt(SDamageInfo& damage)
{
    // The base handles the damage first, even for an inactive box, which then refuses the hit.
    if (!CActorBase::getHurt(damage) || !activeFlag)
        return false;
    damage.handled = 1;
    timeFactor.resetStartTime();
    convertDamageToCollision(damage);
    if (body) {
        // Waking a sleeping body also takes its geoms and the island around it, or a box resting
        // against this one could stay asleep in mid-air.
        if (!BodyIsEnabled(body)) {
            BodyEnable(body);
            if (geoms) {
                geoms->enable();
                if (gPhysics && geoms->getSingleGeom())
                    gPhysics->activateIsland(geoms->getSingleGeom());
            }
        }
        BodyEnable(body);
        BodySetAutoDisableTimerToMax(body);
    }
    return true;
}

// Wakes the box when set geometry changes near it, since what it rests on may be gone and a
// sleeping body would hang where it was.
void CBoxActor::notifySetGeometryChanged(const CVector& point, float radius)
{
    const CVector local = dirMat.xformI2B(point - pos);
    float distSq = 0.0f;
    const float p[3] = { local.x, local.y, local.z };
    const float lo[3] = { localBox.min.x, localBox.min.y, localBox.min.z };
    const float hi[3] = { localBox.max.x, localBox.max.y, localBox.max.z };
    for (int k = 0; k < 3; k++) {
        // The distance from the point to the box along one axis, 0 when the point lies between the
        // two sides. For a box from -1 to 1 and a point at (3, 0, 0) the sum is 4, so a radius of
        // 2 just reaches it.
        const float d = p[k] < lo[k] ? lo[k] - p[k] : p[k] > hi[k] ? p[k] - hi[k] : 0.0f;
        distSq += d * d;
    }
    if (distSq > radius * radius)
        return;
    debugPrintf("Boxactor %s notified set geometry changed\n", name);
    activeFlag = 1;
    if (geoms)
        geoms->enable();
    if (body) {
        BodyEnable(body);
        BodySetAutoDisableTimerToMax(body);
    }
}

void CBoxActor::attachNotify()
{
    if (!attachParent)
        GTFO("CBoxActor::attachNotify '%s'- no parent actor", name);
    CActorBase::attachNotify();
}

// ---- Motion ------------------------------------------------------------------------------------

CVector CBoxActor::getInertialVelocity()
{
    return body ? boxBodyVector(BodyGetLinearVel(body)) : CVector(0.0f, 0.0f, 0.0f);
}

void CBoxActor::setInertialVelocity(const CVector& velocity)
{
    if (!body)
        return;
    // A zero velocity is stored without waking the body, so stopping a sleeping box leaves it
    // asleep.
    if (velocity.x != 0.0f || velocity.y != 0.0f || velocity.z != 0.0f) {
        BodyEnable(body);
        if (geoms)
            geoms->enable();
    }
    BodySetLinearVel(body, velocity.x, velocity.y, velocity.z);
}

void CBoxActor::addVelocity(const CVector& velocity)
{
    // Goes through setInertialVelocity for its waking rule, which looks at the sum and not at the
    // added part.
    setInertialVelocity(getInertialVelocity() + velocity);
}

// Stores the push instead of applying it; fetchFM hands it to the physics at the next step with a
// length above zero. An immobilized box ignores it, so nothing piles up for later.
void CBoxActor::receiveImpulseForce(const CVector& impulse, const CVector* atPoint)
{
    if (!mobile || !body)
        return;
    linearImpulse = linearImpulse + impulse;
    if (atPoint) {
        const CVector centre = pos + dirMat.xformB2I(getBodyCog());
        // The push turns the box by the arm from the centre of gravity crossed with the impulse:
        // an arm of (1, 0, 0) and an impulse of (0, 0, 4) give (0, -4, 0). Without a point there
        // is no spin.
        angularImpulse = angularImpulse + (*atPoint - centre).crossProduct(impulse);
    }
    activeFlag = 1;
    if (!BodyIsEnabled(body)) {
        BodyEnable(body);
        if (geoms)
            geoms->enable();
        if (gPhysics)
            gPhysics->activateIsland(body);
    }
    // Restarts the sleep countdown, so that the body does not doze off before the stored impulse
    // is used.
    BodySetAutoDisableTimerToMax(body);
}

void CBoxActor::scriptActivate(bool on)
{
    if (!on) {
        activeFlag = 0;
        if (body) {
            stopBoxBody(body);
            BodyDisable(body);
        }
        if (geoms)
            geoms->disable();
        return;
    }
    // A script cannot wake an immobilized box this way; mobilize has to come first.
    if (!mobile)
        return;
    activeFlag = 1;
    if (body) {
        BodyEnable(body);
        BodySetAutoDisableTimerToMax(body);
    }
    if (geoms)
        geoms->enable();
}

void CBoxActor::addForceFromActor(float force, CActor* actor, bool alongActorZ)
{
    if (!body) {
        debugPrintf("Box actor %s has no body ID.  Can't add force.\n", name);
        return;
    }
    // A push from no one has no direction.
    if (!actor)
        return;
    // Either the way the actor faces, or the line from its centre to the box's, which pushes the
    // box away from it.
    CVector direction = alongActorZ ? actor->getDirMat().getBodyZAxisInInertialSpace()
                                    : getWorldBoundsCentre() - actor->getWorldBoundsCentre();
    const float len = boxLength(direction);
    // Scales the direction to the wanted force: (0, 3, 4) has length 5 and with a force of 10
    // becomes (0, 6, 8). Coinciding centres give a zero push, though the box is still activated.
    direction = len > 0.0f ? direction * (force / len) : CVector(0.0f, 0.0f, 0.0f);
    scriptActivate(true);
    BodyAddImpulse(body, direction, gPhysics->getImpulseScalar());
}

void CBoxActor::immobilize()
{
    if (!mobile)
        return;
    mobile = 0;
    activeFlag = 0;
    if (!geoms || !body)
        return;
    BodySetLinearVel(body, 0.0f, 0.0f, 0.0f);
    BodySetAngularVel(body, 0.0f, 0.0f, 0.0f);
    // Taken off the body, the geoms stand by themselves and go on blocking others. They no longer
    // follow the body, so their place and rotation are set by hand, around the centre of gravity.
    geoms->setBody(nullptr);
    geoms->setPosition(getPhysicalCenter());
    geoms->setRotation(dirMat);
    BodyDisable(body);
    // Impulses still waiting are dropped; otherwise they would fire when the box is mobilized much
    // later.
    linearImpulse = angularImpulse = CVector(0.0f, 0.0f, 0.0f);
}

void CBoxActor::mobilize()
{
    if (mobile)
        return;
    mobile = 1;
    activeFlag = 1;
    if (!geoms || !body)
        return;
    // Undoes immobilize: the geoms follow the body again, the rotation is written back to it by
    // setPos with two nulls, and it starts from rest.
    geoms->setBody(body);
    geoms->enable();
    BodyEnable(body);
    setPos(nullptr, nullptr);
    stopBoxBody(body);
}

// ---- Joints ------------------------------------------------------------------------------------

phJoint* CBoxActor::createJoint(SJointData* data)
{
    if (!data || !body)
        return nullptr;
    // Both messages are written beforehand because createJointFromData takes them with the owner
    // and may need either.
    char invalidType[160], failed[160];
    snprintf(invalidType, sizeof invalidType, "CBoxActor '%s' Invalid Joint Type", name);
    snprintf(failed, sizeof failed, "CBoxActor::createJoint '%s' - failed", name);
    // A box makes the first five kinds only.
    if (data->type < ePhysicsJointBasic || data->type > ePhysicsJointSlider)
        GTFO("%s", invalidType);
    const SJointOwner owner = { this, body, pos, dirMat, getPhysicalCenter(), false, invalidType, failed };
    return createJointFromData(owner, *data);
}

phJoint* CBoxActor::createAnchorJoint()
{
    // Cleared first, so that a failure below leaves the box marked unanchored and the next
    // startProcessing tries again. An anchor already in slot 0 is destroyed and replaced.
    anchorCreated = 0;
    if (joints[0]) {
        JointDestroy(joints[0]);
        joints[0] = nullptr;
    }
    // Set-up refuses a level's anchor without its actor; one that has gone
    // since (removed by a script) leaves the box unanchored.
    if (anchorType == 2 && !anchorJointData.actor.ptr()) {
        debugPrintf("CBoxActor::createAnchorJoint '%s' - no anchorActor specified\n", name);
        return nullptr;
    }
    joints[0] = createJoint(&anchorJointData);
    if (joints[0])
        anchorCreated = 1;
    return joints[0];
}

phJoint* CBoxActor::addJoint(SJointData* data)
{
    // Starts at slot 1, as slot 0 belongs to the anchor. With the slots full the result is null,
    // and a joint that could not be made leaves its slot free.
    for (int slot = 1; slot < kMaxJoints; slot++) {
        if (!joints[slot]) {
            joints[slot] = createJoint(data);
            return joints[slot];
        }
    }
    return nullptr;
}

void CBoxActor::removeJoint(phJoint* joint)
{
    if (!joint)
        return;
    // The pointer is only compared until it is found in a slot, so one already removed or made
    // elsewhere is ignored. The anchor in slot 0 cannot be removed this way; removeAnchor does
    // that.
    for (int slot = 1; slot < kMaxJoints; slot++) {
        if (joints[slot] == joint) {
            JointDestroy(joint);
            joints[slot] = nullptr;
            return;
        }
    }
}

// Switches the anchor off by detaching its joint, which stays in slot 0 for later. A joint with no
// bodies therefore is the off state. The result says whether there is an anchor joint, not whether
// anything changed.
bool CBoxActor::enableAnchor(bool enable)
{
    phJoint* joint = joints[0];
    if (!joint)
        return false;
    // Noted before the joint is detached, because the nodes are emptied then and the released
    // bodies still have to be woken.
    phBody* held[2] = { joint->node0.body, joint->node1.body };
    if (!held[0] && !held[1]) {
        if (enable) {
            CActor* partner = anchorJointData.actor.ptr();
            JointAttach(joint, body, partner ? partner->getPhysBody(nullptr) : nullptr);
        }
        return true;
    }
    if (!enable) {
        JointAttach(joint, nullptr, nullptr);
        for (phBody* b : held) {
            if (b)
                BodyEnable(b);
        }
    }
    return true;
}

void CBoxActor::removeAnchor()
{
    phJoint* joint = joints[0];
    // A joint that belongs to a joint group is left to that group.
    if (anchorType == 0 || !joint || (joint->flags & kJointInGroup))
        return;
    JointDestroy(joint);
    joints[0] = nullptr;
    // Without this the next setup and start would build the anchor again.
    anchorType = 0;
    if (body)
        BodyEnable(body);
}

// ---- Save state and warp -----------------------------------------------------------------------

void CBoxActor::saveState(COutStream& out)
{
    CActorBase::saveState(out);
    out.write(&nonImpactTimer, 4);
    out.write(&tumbleTimer, 4);
    // A box never set up has no body: its record keeps its size, the
    // body's part zero.
    static const float kNoBody[12] = {};
    // The zero block has 12 floats, enough for the longest field, the 48-byte rotation.
    out.write(body ? BodyGetPosition(body) : kNoBody, 12);
    out.write(body ? BodyGetRotation(body) : kNoBody, 48);
    out.write(body ? BodyGetLinearVel(body) : kNoBody, 12);
    out.write(body ? BodyGetAngularVel(body) : kNoBody, 12);
    const s32 enabled = body && BodyIsEnabled(body) ? 1 : 0;
    out.write(&enabled, 4);
}

bool CBoxActor::loadState(CInStream& in, String& error)
{
    // The actor's part read short leaves the stream before the box's part:
    // reading on would take the box's fields from the wrong bytes.
    if (!CActorBase::loadState(in, error))
        return false;
    // Returns true when the read came up short, with the field named in the error. Values already
    // applied by then stay in place.
    const auto readShort = [&](void* into, int bytes, const char* field) {
        if (in.read(into, bytes) == bytes)
            return false;
        error.printf("CBoxActor::loadState - error reading %s", field);
        return true;
    };
    float timer;
    if (readShort(&timer, 4, "nonImpactTimer"))
        return false;
    nonImpactTimer = timer;
    if (readShort(&timer, 4, "tumbleTimer"))
        return false;
    tumbleTimer = timer;
    // Without a body (a box never set up) the body's part is read and
    // dropped.
    float v[3];
    if (readShort(v, 12, "t"))
        return false;
    if (body)
        BodySetPosition(body, v[0], v[1], v[2]);
    float R[12];
    if (readShort(R, 48, "r"))
        return false;
    // The rotation is stored as three rows of four; the fourth value of each row is no part of it
    // and is forced to zero.
    R[3] = R[7] = R[11] = 0.0f;
    if (body)
        BodySetRotation(body, R);
    if (readShort(v, 12, "t"))
        return false;
    if (body)
        BodySetLinearVel(body, v[0], v[1], v[2]);
    if (readShort(v, 12, "t"))
        return false;
    if (body)
        BodySetAngularVel(body, v[0], v[1], v[2]);
    s32 enabled;
    if (readShort(&enabled, 4, "bodyEnabled"))
        return false;
    if (body && enabled)
        BodyEnable(body);
    else if (body)
        BodyDisable(body);
    return true;
}

void CBoxActor::warpTo(const CVector& position, const CMatrix& rotation)
{
    if (boxWarpIsReplicated()) {
        // Marks the record for sending and fills it with the pose as given. unpack_exec_local on
        // the peers unpacks the same layout and calls this method under the lock.
        setPropertyDirty(CRPC_warpTo::propertyIndex, true);
        memcpy(&boxWarpRPC.arguments[0], &position, sizeof(float) * 3);
        memcpy(&boxWarpRPC.arguments[3], rotation.m, sizeof rotation.m);
    }
    CActorBase::warpTo(position, rotation);
    if (!body)
        return;
    // Uses the pose the base has just stored, so the base call must stay above.
    const CVector centre = getPhysicalCenter();
    BodySetPosition(body, centre.x, centre.y, centre.z);
    float R[12];
    matrixToPhysicsRotation(dirMat, R);
    BodySetRotation(body, R);
    // A warp ends all motion: velocities and waiting impulses are dropped and the body sleeps
    // until something wakes it. setPos, in contrast, leaves the velocities alone.
    BodySetLinearVel(body, 0.0f, 0.0f, 0.0f);
    BodySetAngularVel(body, 0.0f, 0.0f, 0.0f);
    linearImpulse = angularImpulse = CVector(0.0f, 0.0f, 0.0f);
    BodyDisable(body);
}
