#include "actors/box_actor.h"

#include <new>

#include <math.h>
#include <stddef.h>
#include <string.h>

#include "collision/collision_info.h"
#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"
#include "core/memory/profile.h"
#include "core/script_binding.h"
#include "core/text/reader_writer.h"
#include "core/text/strlist.h"
#include "core/text/strutil.h"
#include "actorbase/actor_base_globals.h"
#include "actorbase/damage_info.h"
#include "framework/dromel.h"
#include "gamebase/gamebase.h"
#include "framework/network.h"
#include "physics/core/mass.h"
#include "physics/core/velocity.h"
#include "physics/world/geomutil.h"
#include "physics/world/physics.h"
#include "render/resources/model.h"
#include "render/scene/display_list.h"
#include "render/scene/particle_fx.h"

int CBoxActor::fileVersion = CBoxActor::kFileVersion;
CEntityClassType CBoxActor::classType("CBoxActor", &CBoxActor::CreateFunc, &CBoxActor::fileVersion,
                                      CBoxActor::kFileVersion, &CActor::classType, sizeof(CBoxActor));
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

// "void removeAnchor()" and "void enableAnchor(bool enable)": no anchor
// joint is made yet, so there is none to remove or attach.
void CBoxActor_removeAnchor_proxy(void* block)
{
    CScriptArgs args(block);
    scriptBox(args, 0, "dromel_removeAnchor");
}

void CBoxActor_enableAnchor_proxy(void* block)
{
    CScriptArgs args(block);
    scriptBox(args, 0, "dromel_enableAnchor");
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

void CBoxActor::CRPC_warpTo::unpack_exec_local(void* block)
{
    CBoxActor* box =
        reinterpret_cast<CBoxActor*>(reinterpret_cast<char*>(this) - ENTITY_MEMBER_OFFSET(CBoxActor, boxWarpRPC));
    memcpy(arguments, block, sizeof arguments);
    if (boxWarpIsReplicated())
        box->setPropertyDirty(propertyIndex, true);
    CMatrix mat;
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
    CRPC_warpTo::propertyIndex = classType.getPropertyCount();
    CEntityProperty* p =
        classType.add(CEntityProperty::eRPC, "None", "CBoxActor_CRPC_warpTo", OFFSET(boxWarpRPC), true, -1);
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
    for (const auto& k : kOlderKeys) {
        if (__zevi_stricmp(name, k.key) == 0)
            return CRWBase::readText_String(in, &(this->*k.field), error);
    }
    if (!CActor::readPropertyText(name, in, error))
        return false;
    if (__zevi_stricmp(name, "hAnchorActor") == 0)
        anchorJointData.actor = hAnchorActor;
    return true;
}

// ---- Placement ---------------------------------------------------------------------------------

void CBoxActor::setPos(const CVector* newPos, const CMatrix* mat)
{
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

CVector CBoxActor::getPhysicalCenter() const
{
    return pos + dirMat.xformB2I(cog);
}

void CBoxActor::setMyBoundingBox()
{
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
    for (phJoint*& j : joints) {
        if (j)
            removeJoint(j);
        j = nullptr;
    }
    if (body) {
        BodyDestroy(body);
        body = nullptr;
    }
    delete geoms;
    geoms = nullptr;
}

bool CBoxActor::setup(String& error, CStrList& warnings)
{
    anchorJointData.actor = hAnchorActor;
    if (!CActorBase::setup(error, warnings))
        return false;
    if (!isActorGeomMaterialValid(simMaterial)) {
        error.printf("CBoxActor::setup (%s) - Sim material %d is not one a box may have (0 to 16, not 5 or 8)", name,
                     simMaterial);
        return false;
    }
    if (!modelInstance.cache(error, warnings, true))
        return false;
    setMyBoundingBox();
    flags |= kActorFlag_Collides;
    freeMemory();
    anchorJointData.wPos = pos + dirMat.xformB2I(bAnchorPos);
    const float mass = CPhysics::convertLbsToMass(weightLBS);

    body = BodyCreate(gPhysics->world);
    if (!body)
        GTFO("Out of Memory");
    BodySetActor(body, this);
    geoms = new (std::nothrow) CGeomContainer;
    if (!geoms)
        GTFO("CBoxActor::setup (%s) - Out of memory", name);
    const int collideBits = geomType == eGeomTypeNone ? 0 : (int)(physCollideFlags | kAlwaysCollide);
    char message[kGeomErrorSize] = "";
    if (!geoms->setup(&modelInstance, body, mass, (EGeomType)geomType, localBox, kCategoryBits, collideBits, &cog,
                      message)) {
        error = message;
        return false;
    }
    geoms->setActor(this);
    if (geomType != eGeomTypeModelParts || simMaterial != 0)
        geoms->setMaterial((EGeomMaterial)simMaterial);
    if (geomType != eGeomTypeModelParts || groundType != 0)
        geoms->setGroundType(groundType);

    BodySetNotifyContext(body, this);
    BodySetNotifyMovedCallback(body, &CBoxActor::movedNotify);
    geoms->setNotifyContext(this);
    geoms->setNotifyContactCallback(&CBoxActor::contactNotify);
    BodySetDerivativeCallback(body, &CBoxActor::derivativeNotify);

    float R[12];
    matrixToPhysicsRotation(dirMat, R);
    BodySetRotation(body, R);
    const CVector centre = getPhysicalCenter();
    BodySetPosition(body, centre.x, centre.y, centre.z);
    BodySetLinearVel(body, 0.0f, 0.0f, 0.0f);
    BodySetAngularVel(body, 0.0f, 0.0f, 0.0f);
    BodyDisable(body);
    geoms->disable();

    flags |= kActorFlag_Drawn;
    nonImpactTimer = 0.0f;
    tumbleTimer = 0.0f;
    contactCount = 0;
    tumbleInstance = 0;
    anchorCreated = 0;

    const DynamicString* effects[] = { &impactPfxFilename, &scrapePfxFilename };
    for (const DynamicString* effect : effects) {
        if (effect->length() > 0 && gFx && gFx->cacheEffect(*effect, error, warnings) == 0)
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
    if (anchorType != 0 && !anchorCreated)
        createAnchorJoint();
    if (geoms)
        geoms->enable();
    debugPrintf("CBoxActor %s started to process\n", name);
    if (CActor* partner = anchorJointData.actor.ptr())
        partner->startProcessing();
}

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
        const bool damped = (geomType >= eGeomTypeSphere && geomType <= eGeomTypeModelParts) || anchorType != 0;
        if (damped && BodyIsEnabled(body)) {
            // Angular momentum L = (R I Rᵀ) w, pulled back by the larger of
            // a quarter of it and a hundredth of its square.
            const float* R = BodyGetRotation(body);
            const CMatrix rot = physicsRotationToMatrix(R);
            Mass m;
            BodyGetMass(body, &m);
            const CVector w = boxBodyVector(BodyGetAngularVel(body));
            const CVector local = rot.xformI2B(w);
            const float* I = m.inertia;
            const CVector spun(I[0] * local.x + I[1] * local.y + I[2] * local.z,
                               I[4] * local.x + I[5] * local.y + I[6] * local.z,
                               I[8] * local.x + I[9] * local.y + I[10] * local.z);
            const CVector L = rot.xformB2I(spun);
            const float size = boxLength(L);
            if (size > 0.0f) {
                const float pull = fmaxf(0.25f * size, 0.01f * size * size) / size;
                BodyAddDampeningTorque(body, -L.x * pull, -L.y * pull, -L.z * pull);
            }
            const CVector v = boxBodyVector(BodyGetLinearVel(body));
            const float drag = -0.25f * CPhysics::convertLbsToMass(weightLBS);
            BodyAddDampeningForce(body, v.x * drag, v.y * drag, v.z * drag);
        }
    }
    processTumble(dt);
    PROFILE_EXIT(gTagBoxProcess);
}

void CBoxActor::processTumble(float dt)
{
    nonImpactTimer += dt;
    contactCount = 0;
}

void CBoxActor::simUpdate()
{
    if (!body)
        return;
    const CMatrix rot = physicsRotationToMatrix(BodyGetRotation(body));
    const CVector at = boxBodyVector(BodyGetPosition(body)) - rot.xformB2I(cog);
    CActorBase::setPos(&at, &rot);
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

void CBoxActor::contactNotify(void* context, const phJointContactGroup*)
{
    static_cast<CBoxActor*>(context)->contactCount++;
}

void CBoxActor::derivativeNotify(void*, float*, float*, float) {}

// ---- Drawing and queries -----------------------------------------------------------------------

void CBoxActor::addToDisplayList(CDisplayList& list)
{
    if (gGameBase && gGameBase->getDeveloperSwitch(CGameBase::eSwitchShowPhysicsDebug))
        return;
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
    if (query.queryingActor && (query.queryingActor == attachParent || query.queryingActor == carrier))
        return false;
    const int purpose = query.purpose;
    if (purpose == 1 || purpose == kCollisionPurposeCamera)
        return false;
    if (purpose == kCollisionPurposeFloorProbe && !restOnActorValid)
        return false;
    if (purpose == 12 && obsType != 1 && obsType != 2)
        return false;
    if (purpose != kCollisionPurposeActorBoxes && geomType == eGeomTypeNone)
        return false;
    PROFILE_ENTER(gTagBoxCollideWithMe);
    query.context.groundType = groundType;
    bool hit;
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
    if (!CActorBase::getHurt(damage) || !activeFlag)
        return false;
    damage.handled = 1;
    timeFactor.resetStartTime();
    convertDamageToCollision(damage);
    if (body) {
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

void CBoxActor::notifySetGeometryChanged(const CVector& point, float radius)
{
    const CVector local = dirMat.xformI2B(point - pos);
    float distSq = 0.0f;
    const float p[3] = { local.x, local.y, local.z };
    const float lo[3] = { localBox.min.x, localBox.min.y, localBox.min.z };
    const float hi[3] = { localBox.max.x, localBox.max.y, localBox.max.z };
    for (int k = 0; k < 3; k++) {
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
    if (velocity.x != 0.0f || velocity.y != 0.0f || velocity.z != 0.0f) {
        BodyEnable(body);
        if (geoms)
            geoms->enable();
    }
    BodySetLinearVel(body, velocity.x, velocity.y, velocity.z);
}

void CBoxActor::addVelocity(const CVector& velocity)
{
    setInertialVelocity(getInertialVelocity() + velocity);
}

void CBoxActor::receiveImpulseForce(const CVector& impulse, const CVector*)
{
    linearImpulse = linearImpulse + impulse;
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
    CVector direction = alongActorZ ? actor->getDirMat().getBodyZAxisInInertialSpace()
                                    : getWorldBoundsCentre() - actor->getWorldBoundsCentre();
    const float len = boxLength(direction);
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
    geoms->setBody(nullptr);
    geoms->setPosition(getPhysicalCenter());
    geoms->setRotation(dirMat);
    BodyDisable(body);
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
    geoms->setBody(body);
    geoms->enable();
    BodyEnable(body);
    setPos(nullptr, nullptr);
    stopBoxBody(body);
}

// ---- Joints ------------------------------------------------------------------------------------

void CBoxActor::createAnchorJoint()
{
    anchorCreated = 1;
}

phJoint* CBoxActor::addJoint(SJointData*)
{
    return nullptr;
}

void CBoxActor::removeJoint(phJoint* joint)
{
    for (phJoint*& j : joints) {
        if (j == joint)
            j = nullptr;
    }
}
