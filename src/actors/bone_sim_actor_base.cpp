/*
 * Runs a skinned prop whose bones are moved by a cloth simulation, a rigid-body soft body, or
 * both. setup caches the models and binds the simulations to modelInstance, so it has to succeed
 * before startProcessing starts the soft body. Each process call then drags the path-following
 * bone, steps the cloth with wind, steps the soft body and finally moves the actor by what the
 * soft body travelled. modelInstance is the shared state: the simulations pose it, the bounding
 * box is refitted from it or from the bone geoms, and addToDisplayList draws it. Hits go straight
 * to the simulations as forces.
 */
#include "actors/bone_sim_actor_base.h"

#include <new>
#include <string.h>

#include "actorbase/actor_base_globals.h"
#include "actorbase/damage_info.h"
#include "actorbase/physics_owner.h"
#include "actors/paths/camera_path_actor.h"
#include "animation/bonesim.h"
#include "animation/dfm_model.h"
#include "animation/pose.h"
#include "collision/collision_info.h"
#include "core/io/file_path_manip.h"
#include "core/math/mathutil.h"
#include "core/memory/gtfo.h"
#include "core/memory/profile.h"
#include "core/script_binding.h"
#include "core/text/woxstring.h"
#include "framework/dromel.h"
#include "gamebase/gamebase.h"
#include "physics/core/collision_kernel.h"
#include "physics/core/velocity.h"
#include "physics/world/physics.h"
#include "physics/world/soft_body.h"
#include "render/resources/mini3d.h"
#include "render/scene/display_list.h"

int CBoneSimActorBase::fileVersion = CBoneSimActorBase::kFileVersion;
CEntityClassType CBoneSimActorBase::classType("CBoneSimActorBase", nullptr, &CBoneSimActorBase::fileVersion,
                                              CBoneSimActorBase::kFileVersion, &CActor::classType,
                                              sizeof(CBoneSimActorBase));

ProfileTag gTagBoneSimActorRender("CBoneSimActorBase_render");
ProfileTag gTagBoneSimActorRenderShadow("CBoneSimActorBase_renderShadow");
ProfileTag gTagBoneSimActorProcess("CBoneSimActorBase_process");

namespace {

const char* const kDefaultModel = "props\\pot_plant_vase.dfm";
// The shadow bit has two uses in addToDisplayList: alone it draws the caster in the shadow pass,
// and inverted it keeps the visible model out of that pass.
const int kShadowPass = eDLNodeCastsShadow;

// Scratch space shared by the actors of this class. process fills it and reads it back in the same
// block, so nothing may rely on its contents between calls.
SPoseBone sShadowPose[CDeformableModelInstance::kMaxBones];

// Resolves argument slot 0 to the actor a script called. The proxies below do nothing when it
// comes back null, and since the object takes slot 0, the declared script arguments begin at slot
// 1.
CBoneSimActorBase* scriptBoneSim(const CScriptArgs& args, const char* function)
{
    return static_cast<CBoneSimActorBase*>(
        scriptActorObject(args, 0, "CBoneSimActorBase", function, &CBoneSimActorBase::classType));
}

void setMaxWindProxy(void* block)
{
    CScriptArgs args(block);
    if (CBoneSimActorBase* actor = scriptBoneSim(args, "setMaxWind"))
        actor->setMaxWind(args.getVector(1));
}

void setMinWindProxy(void* block)
{
    CScriptArgs args(block);
    if (CBoneSimActorBase* actor = scriptBoneSim(args, "setMinWind"))
        actor->setMinWind(args.getVector(1));
}

void followCameraPathProxy(void* block)
{
    CScriptArgs args(block);
    if (CBoneSimActorBase* actor = scriptBoneSim(args, "followCameraPath"))
        actor->followCameraPath(args.getInt(1));
}

void stopFollowingCameraPathProxy(void* block)
{
    CScriptArgs args(block);
    if (CBoneSimActorBase* actor = scriptBoneSim(args, "stopFollowingCameraPath"))
        actor->stopFollowingCameraPath();
}

} // namespace

// The soft body is on and the cloth is off by default, so an actor whose model has no loadable
// ".sbs" fails setup unless its properties turn hasSoftBodySim off.
CBoneSimActorBase::CBoneSimActorBase()
    : clothSim(nullptr), softBodySim(nullptr), hasClothSim(0), hasSoftBodySim(1), maxWind(0.0f, 0.0f, 0.0f),
      minWind(0.0f, 0.0f, 0.0f), collideWithActors(false), rendersShadow(true), selfCollision(false),
      collideWithSetOnly(false), cameraPath(nullptr), deleteAtEndOfPath(true), followBone(0), followTime(0.0f),
      following(false)
{
    modelInstance.setModelName(kDefaultModel);
}

// The two simulations are owned here and deleted. cameraPath is only borrowed from the actor
// behind hCameraPath, so it is left alone.
CBoneSimActorBase::~CBoneSimActorBase()
{
    delete clothSim;
    delete softBodySim;
    clothSim = nullptr;
    softBodySim = nullptr;
    hCameraPath = HActor();
}

void CBoneSimActorBase::initClass(CEntityClassTypeRegistry* registry)
{
    registry->registerEntityClassType(&classType);
    classType.inheritParentProperties();
#define OFFSET(member) ENTITY_MEMBER_OFFSET(CBoneSimActorBase, member)
    classType.add(CEntityProperty::eCDeformableModelInstance, "Model file", "modelInstance", OFFSET(modelInstance),
                  true, sizeof(CDeformableModelInstance));
    classType.add(CEntityProperty::eCDeformableModelInstance, "Shadow model file", "shadowModelInstance",
                  OFFSET(shadowModelInstance), true, sizeof(CDeformableModelInstance));
    classType.add(CEntityProperty::eInt, "Has cloth sim ?", "hasClothSim", OFFSET(hasClothSim), true, 4);
    classType.add(CEntityProperty::eInt, "Has softbody sim ?", "hasSoftBodySim", OFFSET(hasSoftBodySim), true, 4);
    classType.add(CEntityProperty::eBool, "Collides with other actors", "collideWithActors",
                  OFFSET(collideWithActors), true, 1);
    classType.add(CEntityProperty::eBool, "Render shadows?", "rendersShadow", OFFSET(rendersShadow), true, 1);
    classType.add(CEntityProperty::eBool, "Collide with self", "selfCollision", OFFSET(selfCollision), true, 1);
    classType.add(CEntityProperty::eBool, "Collide with set only", "collideWithSetOnly", OFFSET(collideWithSetOnly),
                  true, 1);
    classType.add(CEntityProperty::eHActor, "Camera path", "hCameraPath", OFFSET(hCameraPath), true, sizeof(HActor));
    classType.add(CEntityProperty::eBool, "Delete at end of path", "deleteAtEndOfPath", OFFSET(deleteAtEndOfPath),
                  true, 1);
#undef OFFSET
    // The properties above are registered with or without the script machine; only the exports
    // below need it running.
    if (!DromelVirtualMachine::isInitialised())
        return;
    DromelVirtualMachine::exportClass("CBoneSimActorBase", "CActor", -1);
    DromelVirtualMachine::exportNativeFunction("CBoneSimActorBase", "void setMaxWind(vector windVelocity)",
                                               setMaxWindProxy);
    DromelVirtualMachine::exportNativeFunction("CBoneSimActorBase", "void setMinWind(vector windVelocity)",
                                               setMinWindProxy);
    DromelVirtualMachine::exportNativeFunction("CBoneSimActorBase", "void followCameraPath(int boneIndex)",
                                               followCameraPathProxy);
    DromelVirtualMachine::exportNativeFunction("CBoneSimActorBase", "void stopFollowingCameraPath()",
                                               stopFollowingCameraPathProxy);
}

// The soft body stops colliding with the hero while the actor is disabled. setup turns that
// collision on, so this hook matters from the first disable onwards.
void CBoneSimActorBase::onEnabled(bool enable)
{
    if (hasSoftBodySim && softBodySim)
        softBodySim->setCollideWithHero(enable);
    CActor::onEnabled(enable);
}

// The base stores the new place before the cloth is pumped. process also comes through here after
// a soft-body step, so an actor with both simulations pumps its cloth on those frames too.
void CBoneSimActorBase::setPos(const CVector* p, const CMatrix* mat)
{
    CActor::setPos(p, mat);
    if (clothSim)
        clothSim->pump();
}

bool CBoneSimActorBase::setup(String& error, CStrList& warnings)
{
    if (!CActor::setup(error, warnings))
        return false;
    if (!modelInstance.cache(error, warnings, false))
        return false;
    // An empty shadow model name is allowed and means there is none; process and addToDisplayList
    // then find no model pointer and use modelInstance alone.
    if (shadowModelInstance.getModelName()[0] && !shadowModelInstance.cache(error, warnings, false))
        return false;
    modelInstance.setAnimation(1, 0.0f, 0.0f, 0);
    if (hasClothSim) {
        // A second setup reuses the simulation object and just loads it again.
        if (!clothSim) {
            clothSim = new (std::nothrow) CClothSim;
            if (!clothSim)
                GTFO("CCharacter::setup - Out of memory allocating cloth sim");
        }
        // The buffer keeps room for an extension on a name that has none. With a kModelNameSize of
        // 64 it would hold 72 bytes: at most 67 characters are copied, the terminator goes to
        // index 67, and ".jug" with its own terminator fills 67 to 71. strncpy writes no
        // terminator when it fills its count, hence the explicit one.
        char name[CDeformableModelInstance::kModelNameSize + 8];
        strncpy(name, modelInstance.getModelName(), sizeof name - 5);
        name[sizeof name - 5] = 0;
        changeExtension(name, ".jug");
        if (!clothSim->load(name, error))
            return false;
        if (!clothSim->setup(&modelInstance, error)) {
            hasClothSim = 0;
            return false;
        }
        // The ground is taken as the height of the actor's origin at set-up; setPos does not pass
        // a new height on.
        clothSim->setWorldGroundHeight(pos.y);
    }
    if (hasSoftBodySim) {
        if (!softBodySim) {
            softBodySim = new (std::nothrow) CSoftBodySim;
            if (!softBodySim)
                GTFO("CBoneSimActorBase::setup - Out of memory alloc soft body sim");
        }
        char name[CDeformableModelInstance::kModelNameSize + 8];
        strncpy(name, modelInstance.getModelName(), sizeof name - 5);
        name[sizeof name - 5] = 0;
        removeLeadingDirectory(name, kSoftBodySimDirectory);
        changeExtension(name, ".sbs");
        if (!softBodySim->load(name, error)) {
            // Clearing the flag makes the hooks that test both flag and pointer skip the half-made
            // simulation, whose object stays allocated until the destructor.
            hasSoftBodySim = 0;
            return false;
        }
        // Only the off case is passed on; with selfCollision set, the simulation keeps the setting
        // it already has.
        if (!selfCollision)
            softBodySim->setSelfCollide(false);
        softBodySim->setCollideWithHero(true);
        if (!softBodySim->setup(&modelInstance, error, nullptr, nullptr)) {
            hasSoftBodySim = 0;
            return false;
        }
        if (collideWithSetOnly)
            softBodySim->maskCollideBits(3, 0);
    }
    flags |= kActorFlag_Collides;
    // Set-up empties the wind range, so a script has to call setMinWind and setMaxWind after it
    // for the gusts to have any strength.
    maxWind = minWind = CVector(0.0f, 0.0f, 0.0f);
    setBoundingBox(modelInstance.getGoodBoundingBox());
    // The handle is resolved once, so a path assigned to hCameraPath later takes effect with the
    // next setup. followCameraPath refuses to start while this pointer is null.
    cameraPath = static_cast<CCameraPathActor*>(
        CEntity::cast(hCameraPath.ptr(), CCameraPathActor::classType.getNameHash()));
    return true;
}

// Starts the simulation at the actor's present place and orientation with zero vectors for the
// motion. softBodySim is not tested here: both callers have done so.
void CBoneSimActorBase::startSoftBody()
{
    CVector zero(0.0f, 0.0f, 0.0f), hit(0.0f, 0.0f, 0.0f);
    softBodySim->startSBS(ActorAsOwner(this), &modelInstance, &pos, &dirMat, &zero, &hit, 0);
}

void CBoneSimActorBase::startProcessing()
{
    CActor::startProcessing();
    if (hasSoftBodySim && softBodySim) {
        startSoftBody();
        // The same mask as in setup, put on again after the start.
        if (collideWithSetOnly)
            softBodySim->maskCollideBits(3, 0);
    }
}

void CBoneSimActorBase::stopProcessing(EStopProcessingReason reason)
{
    CActor::stopProcessing(reason);
    if (hasSoftBodySim && softBodySim)
        softBodySim->stopSBS();
}

// Picks a value between minWind and maxWind for each axis on its own, so the direction varies as
// well as the strength. The factor 2^-31 scales a 31-bit draw to the range 0 to 1: with a minimum
// of 2 and a maximum of 6, a draw of 2^30 becomes 0.5 and gives 4.
CVector CBoneSimActorBase::drawGust() const
{
    // One draw a statement: the order of a call's arguments is the compiler's.
    const float x = minWind.x + (maxWind.x - minWind.x) * (float)randomStep() * 0x1p-31f;
    const float y = minWind.y + (maxWind.y - minWind.y) * (float)randomStep() * 0x1p-31f;
    const float z = minWind.z + (maxWind.z - minWind.z) * (float)randomStep() * 0x1p-31f;
    return CVector(x, y, z);
}

void CBoneSimActorBase::process(float dt)
{
    PROFILE_ENTER(gTagBoneSimActorProcess);
    // The path comes first so that its force is already on the bone's body when the soft body is
    // stepped below.
    if (following)
        followPath(dt);
    if (clothSim) {
        // The gust is drawn even when the range is zero. Skipping the draw would shift the
        // sequence of the shared random generator for its other users.
        const CVector gust = drawGust();
        CVector wind;
        if (gGameBase && gGameBase->getWindVel(pos, &wind)) {
            // Wind is a velocity, so it is scaled by the frame time: a wind of 15 at 1/30 of a
            // second pushes with 0.5. The script's gust is scaled the same way below, and a zero
            // result is not applied.
            wind *= dt;
            if (wind.length() > 0.0f)
                clothSim->applyForceToSystem(wind);
        }
        const CVector g = gust * dt;
        if (g.length() > 0.0f)
            clothSim->applyForceToSystem(g);
        CVector zero(0.0f, 0.0f, 0.0f);
        clothSim->process(dt, &modelInstance, &zero, &pos, &dirMat, 2);
        setBoundingBox(modelInstance.getGoodBoundingBox());
    }
    // A soft body at rest costs nothing: pose, box and position keep their last values until it
    // moves again.
    if (hasSoftBodySim && softBodySim && !softBodySim->isSBSAtRest()) {
        CVector zero(0.0f, 0.0f, 0.0f);
        softBodySim->processBonesim(dt, &modelInstance, &zero, &pos, &dirMat);
        recomputeBoundingBox();
        // The pose is copied bone by bone by index, so the shadow model follows only when both
        // skeletons have the same number of bones.
        if (shadowModelInstance.getModelPtr() && shadowModelInstance.getBoneCount() == modelInstance.getBoneCount()) {
            modelInstance.getPose(sShadowPose);
            shadowModelInstance.setPose(sShadowPose, nullptr);
        }
        // The simulation reports its travel in the actor's own frame. A delta of (0, 0, 1) moves
        // the actor one unit along its own z axis, whichever way that points in the world. Copies
        // are passed so that setPos does not read its arguments from the members it updates.
        const CVector d = softBodySim->getDelta();
        const CVector moved = pos + dirMat.xformB2I(d);
        const CMatrix orientation = dirMat;
        setPos(&moved, &orientation);
    }
    // Attached actors are placed last, after any move made by the soft body in this frame.
    positionAttachedActors();
    PROFILE_EXIT(gTagBoneSimActorProcess);
}

void CBoneSimActorBase::recomputeBoundingBox()
{
    // The box starts inside out, so the first point added sets both ends.
    CBoundingBox3D box(CVector(1e37f, 1e37f, 1e37f), CVector(-1e37f, -1e37f, -1e37f));
    for (int i = 0; i < softBodySim->boneCount; i++) {
        phGeom* geom = softBodySim->bones[i]->geom;
        if (!geom)
            continue;
        // A geom that still has zero x bounds and the stale flag gets its box computed here; one
        // with other values is used as it stands. The array holds low and high in turn: x at 0 and
        // 1, y at 2 and 3, z at 4 and 5.
        if (geom->aabb[0] == 0.0f && geom->aabb[1] == 0.0f && (geom->flags & kGeomBoundsStale)) {
            geom->computeAABB();
            geom->flags &= ~(u32)kGeomBoundsStale;
        }
        const CVector lo = dirMat.xformI2B(CVector(geom->aabb[0], geom->aabb[2], geom->aabb[4]) - pos);
        const CVector hi = dirMat.xformI2B(CVector(geom->aabb[1], geom->aabb[3], geom->aabb[5]) - pos);
        box.add(lo);
        box.add(hi);
    }
    // With no geoms the box is still inside out (1e37 against -1e37), and the previous box is
    // kept.
    if (box.min.x <= box.max.x)
        setBoundingBox(box);
}

// A call during a run is ignored, so it cannot set the clock back to the start of the path.
// Otherwise the soft body is started afresh from the actor's present place.
void CBoneSimActorBase::followCameraPath(int boneIndex)
{
    if (!cameraPath || following || !hasSoftBodySim || !softBodySim || boneIndex < 0 ||
        boneIndex >= softBodySim->boneCount)
        return;
    followBone = boneIndex;
    following = true;
    followTime = 0.0f;
    startSoftBody();
}

void CBoneSimActorBase::followPath(float dt)
{
    if (!cameraPath || !softBodySim || followBone >= softBodySim->boneCount) {
        following = false;
        return;
    }
    const float end = cameraPath->getTotalTime();
    followTime += dt;
    const CVector target = cameraPath->getWPosForTime(followTime);
    phBody* body = softBodySim->bones[followBone]->body;
    const float* bp = BodyGetPosition(body);
    const CVector v = target - CVector(bp[0], bp[1], bp[2]);
    const float distance = v.length();
    // The pull is capped by the frame time and fades near the target. At 1/30 of a second a bone 5
    // units away and one 1 unit away are pulled equally hard (0.033), while one 0.01 away gets
    // 0.01, which limits overshoot.
    const float s = dt < distance ? dt : distance;
    const float k = gPhysics->getImpulseScalar2();
    const float force = softBodySim->getMass(false) * k * k * s;
    const CVector u = distance > 0.0f ? v / distance : CVector(0.0f, 0.0f, 0.0f);
    const float* lv = BodyGetLinearVel(body);
    // Damps the bone's old velocity before the new force is added. The frame time is capped at
    // 1/30, so the factor is 0.75 at 1/60 of a second and never drops below 0.5; without the cap a
    // long frame could turn the velocity round.
    const float damping = 1.0f - 15.0f * (dt < 1.0f / 30.0f ? dt : 1.0f / 30.0f);
    BodySetLinearVel(body, lv[0] * damping, lv[1] * damping, lv[2] * damping);
    const CVector f = u * force;
    BodyAddExternalForce(body, f.x, f.y, f.z);
    // Past the end either the whole actor is disabled or just the dragging stops, and then the
    // simulation carries on freely.
    if (followTime > end) {
        if (deleteAtEndOfPath)
            enable(false);
        else
            following = false;
    }
}

bool CBoneSimActorBase::collideWithMe(CCollisionInfo& query)
{
    const bool softBody = hasSoftBodySim && softBodySim;
    if (query.purpose == kCollisionPurposeCamera || query.purpose == 1 || query.purpose == 12)
        return false;
    if (query.purpose == 0 && !softBody)
        return false;
    // collideWithActors matters only for an actor without a soft body. Such an actor, with the
    // flag off, is still hit by purposes 2 and 5 and by queries that name no querying actor.
    if (query.queryingActor && !collideWithActors && !softBody && query.purpose != 5 && query.purpose != 2)
        return false;
    if (softBody)
        return softBodySim->collideWithPart(query, 0);
    return collideWithMySkeletalModel(query, modelInstance);
}

bool CBoneSimActorBase::getHurt(SDamageInfo& damage)
{
    // An attack the game does not count loses its strength but still pushes the prop, with the
    // weak values chosen below.
    if (gGameBase && !gGameBase->actorDamagedByAttack(this, (int)damage.attackId))
        damage.strength = 0.0f;
    const CVector& point = damage.notify.result.point;
    // The cloth takes both the place and the impulse in the actor's own frame, so both are turned
    // out of world space.
    if (clothSim)
        clothSim->applyForceToLocation(dirMat.xformI2B(point - pos), dirMat.xformI2B(damage.notify.impulse));
    if (hasSoftBodySim && softBodySim) {
        // Strength above 10 reaches 2 units with a force of 5; exactly 10 or less reaches 1 unit
        // with 2.5. The force does not fall off with distance: each body whose centre lies inside
        // the radius gets the same push.
        const bool strong = damage.strength > 10.0f;
        const float radius = strong ? 2.0f : 1.0f, force = strong ? 5.0f : 2.5f;
        CVector u = point - damage.wSourceOfDamage;
        u.normalize();
        const CVector f = u * force;
        for (int i = 0; i < softBodySim->boneCount; i++) {
            phBody* body = softBodySim->bones[i]->body;
            if (!body)
                continue;
            const float* bp = BodyGetPosition(body);
            if ((CVector(bp[0], bp[1], bp[2]) - point).lengthSq() >= radius * radius)
                continue;
            // The body is enabled before the force is added so that a sleeping one responds. The
            // force acts at the hit point, not at the body's centre, so it can also spin the body.
            BodyEnable(body);
            BodyAddExternalForceAtPos(body, f.x, f.y, f.z, point.x, point.y, point.z);
        }
    }
    return true;
}

phBody* CBoneSimActorBase::getPhysBody(CVector* point)
{
    if (!softBodySim || !point)
        return nullptr;
    return softBodySim->getClosestBodyToPoint(*point);
}

float CBoneSimActorBase::getMass()
{
    return softBodySim ? softBodySim->getMass(false) : 0.0f;
}

// The body of bone 0 stands for the whole prop; without one the velocity is zero.
CVector CBoneSimActorBase::getInertialVelocity()
{
    if (!softBodySim || softBodySim->boneCount < 1 || !softBodySim->bones[0]->body)
        return CVector(0.0f, 0.0f, 0.0f);
    const float* v = BodyGetLinearVel(softBodySim->bones[0]->body);
    return CVector(v[0], v[1], v[2]);
}

void CBoneSimActorBase::addToDisplayList(CDisplayList& list)
{
    PROFILE_ENTER(gTagBoneSimActorRender);
    instance(list);
    const int visible = list.checkBox(localBox, modelInstance.getDisplayListFlags());
    if (visible & eDLNodeKeepMask) {
        lastVisibleFrame = (s32)gFrameNumber;
        SDeformableModelRenderOptions options;
        options.setDefaults();
        // The caster is drawn separately so that a shadow model can stand in for the visible one.
        // The box was tested above, hence the calls that skip the trivial reject.
        if (rendersShadow && modelInstance.getModelPtr()) {
            PROFILE_ENTER(gTagBoneSimActorRenderShadow);
            CDeformableModelInstance& caster =
                shadowModelInstance.getModelPtr() ? shadowModelInstance : modelInstance;
            caster.addToDisplayListNoTrivialReject(list, kShadowPass, options);
            PROFILE_EXIT(gTagBoneSimActorRenderShadow);
        }
        // The shadow bit is removed here; otherwise the model would cast a second shadow, or cast
        // one with rendersShadow off.
        if (modelInstance.getModelPtr())
            modelInstance.addToDisplayListNoTrivialReject(list, visible & ~kShadowPass, options);
    }
    // Balances instance above and must run for a culled actor too.
    list.instanceRestore();
    PROFILE_EXIT(gTagBoneSimActorRender);
}
