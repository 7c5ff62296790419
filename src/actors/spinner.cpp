/*
 * Turns an actor about an axis, with ramps between rest and full speed. Set-up checks the level's
 * values, loads the resources and stores the starting orientation. enableSpin changes only the
 * state, the ramp timer and the sounds; process then reads these, works out the speed, advances
 * spinAngle and rebuilds the orientation from the stored start. Drawing and collision use the pose
 * that process leaves behind. Script calls arrive through small proxies that unpack the arguments
 * and call the matching method.
 */
#include "actors/spinner.h"

#include <math.h>
#include <stdio.h>

#include "actorbase/actor_base_globals.h"
#include "collision/collision_info.h"
#include "core/math/mathutil.h"
#include "core/math/quat.h"
#include "core/memory/profile.h"
#include "core/script_binding.h"
#include "core/text/strlist.h"
#include "framework/dromel.h"
#include "render/resources/mini3d.h"
#include "render/resources/model.h"
#include "render/resources/model_display_list.h"
#include "render/scene/display_list.h"
#include "render/scene/dynamic_light_queue.h"

int CSpinner::fileVersion = CSpinner::kFileVersion;
CEntityClassType CSpinner::classType("CSpinner", &CSpinner::CreateFunc, &CSpinner::fileVersion, CSpinner::kFileVersion,
                                     &CActor::classType, sizeof(CSpinner));

static ProfileTag gTagSpinnerProcess("CSpinner_process");
static ProfileTag gTagSpinnerCollide("CSpinner_collideWithMe");

namespace {

const float kTwoPi = 6.2831855f;

// Fetches the spinner from an argument slot, with the class type and function name passed along;
// the proxies do nothing when it comes back null.
CSpinner* scriptSpinner(const CScriptArgs& args, int slot, const char* function)
{
    return static_cast<CSpinner*>(scriptActorObject(args, slot, "CSpinner", function, &CSpinner::classType));
}

void getRPMProxy(void* block)
{
    CScriptArgs args(block);
    // The return value takes slot 0, so the object comes after it in slot 1. The setters return
    // nothing and have the object in slot 0 and their argument in slot 1.
    if (CSpinner* s = scriptSpinner(args, 1, "getRPM"))
        args.setFloat(0, s->getRPM());
}

void setRPMProxy(void* block)
{
    CScriptArgs args(block);
    if (CSpinner* s = scriptSpinner(args, 0, "setRPM"))
        s->setRPM(args.getFloat(1));
}

void getAxisOfRotationProxy(void* block)
{
    CScriptArgs args(block);
    // A returned vector fills slots 0 to 2, which puts the object in slot 3.
    if (CSpinner* s = scriptSpinner(args, 3, "getAxisOfRotation"))
        args.setVector(0, s->getAxisOfRotation());
}

void setAxisOfRotationProxy(void* block)
{
    CScriptArgs args(block);
    if (CSpinner* s = scriptSpinner(args, 0, "setAxisOfRotation"))
        s->setAxisOfRotation(args.getVector(1));
}

void enableSpinProxy(void* block)
{
    CScriptArgs args(block);
    if (CSpinner* s = scriptSpinner(args, 0, "enableSpin"))
        s->enableSpin(args.getBool(1));
}

} // namespace

// The state begins as eStopped and set-up does not change it, so a spinner rests until
// enableSpin(true) is called.
CSpinner::CSpinner()
    : modelType(eModelDrawn), axisOfRotationType(eAxisWorld), axisOfRotation(0.0f, 1.0f, 0.0f), rpm(0.0f),
      spinUpTime(0.0f), spinDownTime(0.0f), groundType(0), plotInShadowFlag(1), collisionType(eCollisionBox),
      emitLight(0), spotFOV(28.0f), blendMode(1), spinState(eStopped), rampTimer(0.0f), currentSpeed(0.0f),
      spinAngle(0.0f), baseOrient(0.0f, 0.0f, 0.0f), meshPart(-1)
{
    modelInstance.setModelName("placeholder.smf");
    spotTex.setName("lights\\default_light.tga");
}

CSpinner::~CSpinner()
{
    // The instances were started with pointers to this actor and its pos, so they must not outlive
    // it.
    loopInstance.stop(true);
    spinUpInstance.stop(true);
    spinDownInstance.stop(true);
}

void CSpinner::initClass(CEntityClassTypeRegistry* registry)
{
    registry->registerEntityClassType(&classType);
    classType.inheritParentProperties();
#define OFFSET(member) ENTITY_MEMBER_OFFSET(CSpinner, member)
    classType.add(CEntityProperty::eInt, "Model Type", "modelType", OFFSET(modelType), true, 4);
    classType.add(CEntityProperty::eCModelInstance, "Model", "modelInstance", OFFSET(modelInstance), true,
                  sizeof(CModelInstance));
    classType.add(CEntityProperty::eString, "Spin up sound", "spinUpWavName", OFFSET(spinUpWavName), true,
                  sizeof(String));
    classType.add(CEntityProperty::eString, "Loop sound", "loopWavName", OFFSET(loopWavName), true, sizeof(String));
    classType.add(CEntityProperty::eString, "Spin down sound", "spinDownWavName", OFFSET(spinDownWavName), true,
                  sizeof(String));
    classType.add(CEntityProperty::eInt, "Axis coordinate space", "axisOfRotationType", OFFSET(axisOfRotationType),
                  true, 4);
    classType.add(CEntityProperty::eCVector, "Axis of rotation", "axisOfRotation", OFFSET(axisOfRotation), true,
                  sizeof(CVector));
    classType.add(CEntityProperty::eFloat, "RPM", "rpm", OFFSET(rpm), true, 4);
    classType.add(CEntityProperty::eFloat, "Spin up time", "spinUpTime", OFFSET(spinUpTime), true, 4);
    classType.add(CEntityProperty::eFloat, "Spin down time", "spinDownTime", OFFSET(spinDownTime), true, 4);
    classType.add(CEntityProperty::eInt, "Ground Type", "groundType", OFFSET(groundType), true, 4);
    classType.add(CEntityProperty::eInt, "Plot in shadow", "plotInShadowFlag", OFFSET(plotInShadowFlag), true, 4);
    classType.add(CEntityProperty::eInt, "Collision Type", "collisionType", OFFSET(collisionType), true, 4);
    classType.add(CEntityProperty::eInt, "Should emit light ?", "emitLight", OFFSET(emitLight), true, 4);
    classType.add(CEntityProperty::eTextureStruct, "Spot texture", "spotTex", OFFSET(spotTex), true,
                  sizeof(textureStruct));
    classType.add(CEntityProperty::eFloat, "Spot focal length", "spotFOV", OFFSET(spotFOV), true, 4);
    classType.add(CEntityProperty::eInt, "Blend Mode", "blendMode", OFFSET(blendMode), true, 4);
#undef OFFSET
    // Without a running virtual machine the properties are still registered, and just the script
    // exports are skipped.
    if (!DromelVirtualMachine::isInitialised())
        return;
    DromelVirtualMachine::exportClass("CSpinner", "CActor", -1);
    static const struct {
        const char* declaration;
        ScriptNativeFunction proxy;
    } kFunctions[] = {
        { "float getRPM()", getRPMProxy },
        { "void setRPM(float rpm)", setRPMProxy },
        { "vector getAxisOfRotation()", getAxisOfRotationProxy },
        { "void setAxisOfRotation(vector axis)", setAxisOfRotationProxy },
        { "void enableSpin(bool enable)", enableSpinProxy },
    };
    for (const auto& f : kFunctions)
        DromelVirtualMachine::exportNativeFunction("CSpinner", f.declaration, f.proxy);
}

bool CSpinner::setup(String& error, CStrList& warnings)
{
    if (!CActor::setup(error, warnings))
        return false;
    // An unknown axis space would stop the game in the first turning frame:
    // the level is refused here instead.
    if (axisOfRotationType < eAxisWorld || axisOfRotationType > eAxisParent) {
        error.printf("CSpinner '%s' has bogus axis of rotation type %d.", getName(), (int)axisOfRotationType);
        return false;
    }
    // Both flags are cleared first, so the result depends on the two types alone and not on what
    // the base set-up left in them.
    flags &= ~(u32)(kActorFlag_Drawn | kActorFlag_Collides);
    if (collisionType != eCollisionNone)
        flags |= kActorFlag_Collides;
    if (modelType == eModelCollisionOnly)
        flags |= kActorFlag_Collides;
    else if (modelType != eModelNone)
        flags |= kActorFlag_Drawn;
    if (modelType != eModelNone && !modelInstance.cache(error, warnings, false))
        return false;
    if (modelType == eModelCollisionOnly && collisionType == eCollisionNone) {
        error.printf("CSpinner '%s' is model type 'collision only' but is set to collision type none - this will "
                     "not work.",
                     getName());
        return false;
    }
    // -1 means no collision mesh; collideWithMe then uses the box.
    meshPart = -1;
    if (collisionType == eCollisionMesh && modelType != eModelNone) {
        const CModel* model = modelInstance.getModelPtr();
        if (model->collisionPartCount > 0) {
            // The collision part is addressed by the index just past the ordinary parts: with 3
            // parts, meshPart is 3.
            meshPart = model->parts.n();
        } else {
            warnings.addf("%s does not have a 'collision' part!  Forcing box collision.", model->name);
            // Changing the property itself makes later collision tests take the box path too.
            collisionType = eCollisionBox;
        }
    }
    if (modelType != eModelNone)
        setBoundingBox(modelInstance.getBoundingBox());
    else
        setBoundingBox(CBoundingBox3D(CVector(-0.25f, 0.0f, -0.25f), CVector(0.25f, 0.5f, 0.25f)));
    // The setter replaces a zero axis before normalize runs, so there is always a length to divide
    // by.
    setAxisOfRotation(axisOfRotation);
    axisOfRotation.normalize();
    if (emitLight && !CMini3D::cacheTexture(&spotTex, error, warnings))
        return false;
    spinAngle = 0.0f;
    // Process builds every pose from this orientation and the total angle, not from the previous
    // pose, so rounding errors do not pile up in the orientation.
    baseOrient = orient;
    loopSound.cache(loopWavName, error, warnings, false);
    spinUpSound.cache(spinUpWavName, error, warnings, false);
    spinDownSound.cache(spinDownWavName, error, warnings, false);
    // Sounds are optional: the three cache results are ignored, and any reason they left is
    // cleared so that a successful set-up returns no error text.
    error = "";
    return true;
}

void CSpinner::setAxisOfRotation(const CVector& axis)
{
    axisOfRotation = axis.lengthSq() > 0.0f ? axis : CVector(0.0f, 1.0f, 0.0f);
}

// Sets up a ramp that process carries out. Asking for the state already reached, full speed or
// stopped, returns at once, so it neither restarts the ramp nor replays a sound. A ramp time of
// zero leaves the timer at zero, and the next process call with a nonzero rpm goes straight to the
// final state.
void CSpinner::enableSpin(bool enable)
{
    if (enable) {
        if (spinState == eFullSpeed)
            return;
        spinState = eSpinningUp;
        rampTimer = spinUpTime;
        if (spinUpSound && !spinUpInstance.isPlaying())
            spinUpInstance = spinUpSound.start(&pos, this, nullptr, 0, 0.0f, false);
        spinDownInstance.stop(false);
    } else {
        if (spinState == eStopped)
            return;
        spinState = eSpinningDown;
        rampTimer = spinDownTime;
        if (spinDownSound && !spinDownInstance.isPlaying())
            spinDownInstance = spinDownSound.start(&pos, this, nullptr, 0, 0.0f, false);
        // The loop has to stop here, because process starts it but does not stop it.
        loopInstance.stop(false);
        spinUpInstance.stop(false);
    }
}

CVector CSpinner::worldAxis(const CActor* parent) const
{
    switch (axisOfRotationType) {
    case eAxisOwn:
        return dirMat.xformB2I(axisOfRotation);
    case eAxisParent:
        // With no parent, the axis is taken as a world axis, the same fallback process uses.
        return parent ? parent->getDirMat().xformB2I(axisOfRotation) : axisOfRotation;
    default:
        return axisOfRotation;
    }
}

CVector CSpinner::getPivotPoint()
{
    return getAttachParent() ? getAttachParent()->getPos() : pos;
}

CVector CSpinner::getAngularVel()
{
    // Pi times rpm over 30 turns revolutions per minute into radians per second: 30 rpm gives
    // about 3.14, half a turn each second.
    return worldAxis(getAttachParent()) * (3.1415927f * rpm / 30.0f);
}

void CSpinner::process(float dt)
{
    PROFILE_ENTER(gTagSpinnerProcess);
    // The timer counts down to zero and no further, even while rpm is zero; the state changes
    // below wait for a nonzero rpm.
    rampTimer = rampTimer - dt > 0.0f ? rampTimer - dt : 0.0f;
    if (rpm != 0.0f) {
        currentSpeed = rpm;
        // States are settled before the speed is worked out, so the frame in which a ramp ends
        // already uses full speed or rest.
        if (spinState == eSpinningUp && rampTimer <= 0.0f)
            spinState = eFullSpeed;
        else if (spinState == eSpinningDown && rampTimer <= 0.0f)
            spinState = eStopped;
        // The timer holds the time left. At 60 rpm with a spin-up of 2 seconds and 0.5 left, the
        // speed is 60 - 60 * 0.5 / 2 = 45; with a spin-down of 4 seconds and 1 left it is 60 * 1 /
        // 4 = 15. The checks on the times prevent a division by zero.
        if (spinState == eSpinningUp && spinUpTime > 0.0f)
            currentSpeed = rpm - rpm * rampTimer / spinUpTime;
        else if (spinState == eSpinningDown && spinDownTime > 0.0f)
            currentSpeed = rpm * rampTimer / spinDownTime;
        if (spinState == eStopped)
            currentSpeed = 0.0f;
        else {
            CActor* parent = getAttachParent();
            // The tag is copied before detachMe so that the attachment can be restored afterwards;
            // the buffer holds 31 characters and the terminator.
            char tag[32] = "";
            if (parent && getAttachTag())
                snprintf(tag, sizeof tag, "%s", getAttachTag());
            detachMe();
            // Adds this frame's turn in radians: 60 rpm over 0.05 seconds is about 0.314, or 18
            // degrees. Wrapping keeps the angle small however long the spinner runs.
            spinAngle = wrapPi(spinAngle + (kTwoPi / 60.0f) * currentSpeed * dt);
            CEulerAngles angles;
            if (axisOfRotationType == eAxisOwn) {
                const CEulerAngles turn = quat2euler_L2P(quatRotAxis(spinAngle, axisOfRotation));
                angles = CEulerAngles(baseOrient.pitch + turn.pitch, baseOrient.heading + turn.heading,
                                      baseOrient.bank + turn.bank);
            } else {
                // The parent's axis is converted again each frame, so it follows a parent that is
                // itself turning.
                const CVector axis = axisOfRotationType == eAxisParent && parent
                                         ? parent->getDirMat().xformB2I(axisOfRotation)
                                         : axisOfRotation;
                angles = quat2euler_L2P(euler2quat_L2P(baseOrient) * quatRotAxis(spinAngle, axis));
            }
            // The pose is set while detached, then the actor is attached again in the way it was
            // before, by tag or directly.
            warpToEulerAngles(pos, angles);
            if (parent) {
                if (tag[0] == 0)
                    parent->attachActor(this);
                else
                    parent->attachActorToTag(this, tag, true);
            }
            // The loop joins in during the spin-up as well as at full speed, and is started again
            // if it ends.
            if (spinState != eSpinningDown && loopSound && !loopInstance.isPlaying())
                loopInstance = loopSound.start(&pos, this, nullptr, 0, 0.0f, false);
        }
    }
    // Placed outside the rpm test so that a resting spinner still gives light, and after the turn
    // so that orient is this frame's.
    if (emitLight)
        addSpotNextFrame(&pos, &orient, spotFOV, &spotTex, blendMode == 0 ? 5 : 1);
    PROFILE_EXIT(gTagSpinnerProcess);
}

void CSpinner::addToDisplayList(CDisplayList& list)
{
    // This return comes before instance, so no instanceRestore is owed.
    if (modelType == eModelNone || !modelInstance.isCached())
        return;
    instance(list);
    int dlFlags = modelInstance.getDisplayListFlags();
    if (plotInShadowFlag == 0)
        dlFlags &= ~eDLNodeCastsShadow;
    // The box is tested here in the actor's own space, which is why the model is then added
    // through the call that skips its own rejection test.
    if (list.checkBox(localBox, dlFlags) & eDLNodeKeepMask) {
        SModelRenderOptions options;
        options.setDefaults();
        modelInstance.addToDisplayListNoTrivialReject(list, dlFlags, options);
    }
    list.instanceRestore();
}

bool CSpinner::collideWithMyMesh(CCollisionInfo& query)
{
    const CModel* model = modelInstance.getModelPtr();
    CXForm actorToWorld;
    actorToWorld.setupLocalToParent(pos, dirMat);
    // The part's transform is applied first and the actor's second, taking mesh points from part
    // space through the model to the world.
    const CXForm partToWorld = model->getPartToWorldMatrix(meshPart, 0) * actorToWorld;
    CMatrix rotation;
    partToWorld.extractDirMatrix_L2P(&rotation);
    const CVector origin = partToWorld.extractTrans();
    CCollisionInfo local;
    // The query is moved into the mesh's space, so the mesh's vertices need no transforming. On a
    // hit, instanceRestore takes the local result back to the caller's query.
    query.instance(origin, rotation, &local);
    local.context.partIndex = meshPart;
    if (local.trivialRejectBox(localBox) || !intersectCollisionMesh(local, model->getCollisionPart(meshPart)))
        return false;
    query.instanceRestore(origin, rotation, local);
    // The newest result gets this spinner's ground type; the count is checked first because an
    // empty list has no last entry.
    if (query.resultCount > 0)
        query.resultList[query.resultCount - 1].context.groundType = groundType;
    return true;
}

bool CSpinner::collideWithMe(CCollisionInfo& query)
{
    // A spinner without collision still answers queries for actor boxes.
    if (collisionType == eCollisionNone && query.purpose != kCollisionPurposeActorBoxes)
        return false;
    PROFILE_ENTER(gTagSpinnerCollide);
    query.context.groundType = groundType;
    bool hit;
    // The mesh is used only if set-up found one and the query's purpose is none of the three
    // listed; otherwise the box answers, as it does for mesh collision on a spinner with no model,
    // where meshPart stays -1.
    if (collisionType == eCollisionMesh && meshPart > 0 && query.purpose != 1 && query.purpose != 4 &&
        query.purpose != kCollisionPurposeActorBoxes)
        hit = collideWithMyMesh(query);
    else
        hit = collideWithMyBoundingBox(query);
    // The ground type was lent to the query for this test, and is reset so that it does not carry
    // over to whatever the same query tests next.
    query.context.groundType = 0;
    PROFILE_EXIT(gTagSpinnerCollide);
    return hit;
}
