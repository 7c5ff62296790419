/*
 * Gives a placed model its bounding box, its drawing and, on request, one physics geom for each
 * collision part; the animated kind also plays the model's frames. Setup loads the model, then
 * builds the geoms and puts them in place. With collision parts in use, later moves and animation
 * steps place the geoms again from the actor's position and the current frame's pose. Script calls
 * set the playback state (speed, ramp, pattern, waveform time), and the frame step consumes it:
 * ramp, advance, refit the geoms, then carry the attached actors. The frame and part code uses the
 * model pointer directly, so setup has to come first.
 */
#include "actors/prop.h"

#include <math.h>
#include <new>
#include <stdio.h>
#include <string.h>

#include "actorbase/actor_base_globals.h"
#include "actorbase/physics_owner.h"
#include "collision/collision_info.h"
#include "core/math/mathutil.h"
#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"
#include "core/memory/profile.h"
#include "core/script_binding.h"
#include "core/text/strlist.h"
#include "framework/dromel.h"
#include "physics/world/geomutil.h"
#include "render/resources/model.h"
#include "render/resources/model_display_list.h"
#include "render/scene/display_list.h"
#include "world/baseview.h"

int CProp::fileVersion = CProp::kFileVersion;
CEntityClassType CProp::classType("CProp", &CProp::CreateFunc, &CProp::fileVersion, CProp::kFileVersion,
                                  &CActor::classType, sizeof(CProp));

static ProfileTag gTagPropAddToDisplayList("CProp_addToDisplayList");

CProp::CProp() : useCollisionParts(false), propFlags(0)
{
    modelInstance.setModelName("placeholder.smf");
}

CProp::~CProp()
{
    // The array holds bare pointers, so the geoms are deleted before its storage is released.
    destroyGeoms();
    geoms.freeMemory();
}

void CProp::initClass(CEntityClassTypeRegistry* registry)
{
    registry->registerEntityClassType(&classType);
    classType.inheritParentProperties();
#define OFFSET(member) ENTITY_MEMBER_OFFSET(CProp, member)
    // The last argument is the member's size in bytes and has to change with the member's type.
    classType.add(CEntityProperty::eCModelInstance, "Model", "modelInstance", OFFSET(modelInstance), true,
                  sizeof(CModelInstance));
    classType.add(CEntityProperty::eBool, "Use collision parts", "useCollisionParts", OFFSET(useCollisionParts), true,
                  1);
    classType.add(CEntityProperty::eUnsigned, "Flags", "propFlags", OFFSET(propFlags), true, 4);
#undef OFFSET
    // The properties above are registered either way; only the script class depends on a running
    // virtual machine.
    if (DromelVirtualMachine::isInitialised())
        DromelVirtualMachine::exportClass("CProp", "CActor", -1);
}

// Setup and the destructor both come through here. Null slots are harmless to delete, and emptying
// the list makes a repeated call do nothing.
void CProp::destroyGeoms()
{
    for (int i = 0; i < geoms.n(); i++)
        delete geoms[i];
    geoms.empty();
}

void CProp::onEnabled(bool enable)
{
    CActor::onEnabled(enable);
    for (int i = 0; i < geoms.n(); i++) {
        // A createGeoms that failed part way leaves null slots behind.
        if (!geoms[i])
            continue;
        if (enable)
            geoms[i]->enable();
        else
            geoms[i]->disable();
    }
}

void CProp::setPos(const CVector* newPos, const CMatrix* mat)
{
    // The base move comes first because updateGeoms builds its matrix from pos and dirMat.
    CActor::setPos(newPos, mat);
    if (useCollisionParts)
        updateGeoms();
}

bool CProp::setup(String& error, CStrList& warnings)
{
    // Setup can run again on the same prop; dropping the old geoms first keeps them from leaking
    // when the list is refilled.
    destroyGeoms();
    if (!CActor::setup(error, warnings) || !modelInstance.cache(error, warnings, false))
        return false;
    // The three flags are cleared together so that nothing from an earlier setup survives.
    // Collision comes back only at the end, once the geoms are in place, and a derived class that
    // wants processing must set its flag after this method returns.
    flags = (flags & ~(u32)(kActorFlag_Drawn | kActorFlag_Collides | kActorFlag_Processes)) | kActorFlag_Drawn;
    setBoundingBox(modelInstance.getBoundingBox());
    if (!useCollisionParts)
        return true;
    if (!createGeoms(error, warnings)) {
        // With the switch off, setPos and collideWithMe fall back to the plain actor behaviour
        // instead of relying on a half-built list.
        useCollisionParts = false;
        return false;
    }
    if (!updateGeoms()) {
        error = "Cannot update collision geoms for prop.";
        return false;
    }
    flags |= kActorFlag_Collides;
    return true;
}

// Fails on a model without collision parts and stops at the first part that cannot be built. Geoms
// made before that stay in the list, which still owns them, until destroyGeoms runs.
bool CProp::createGeoms(String& error, CStrList& warnings)
{
    const CModel* model = modelInstance.getModelPtr();
    if (model->collisionPartCount < 1) {
        error = "Model for CProp does not have any collision parts.";
        return false;
    }
    geoms.n(model->collisionPartCount);
    // Slots are cleared before any is filled, so that after an early return the remaining ones are
    // null and not stray pointers.
    for (int i = 0; i < geoms.n(); i++)
        geoms[i] = nullptr;
    for (int i = 0; i < geoms.n(); i++) {
        geoms[i] = addCollisionGeom(i, error, warnings);
        if (!geoms[i])
            return false;
    }
    return true;
}

// Matches without regard to case by raising a copy of the name to capitals, cut to kNameSize - 1
// characters. The tag may stand anywhere in the name, and the order of the table decides, not the
// order in the name: "arm_sphere_box" gives a box because "_BOX" is tried first. 0 means no tag
// was found.
int CProp::geomTypeForPartName(const char* name)
{
    char upper[CModel::kNameSize];
    int n = 0;
    for (; name[n] && n < CModel::kNameSize - 1; n++)
        upper[n] = (char)((name[n] >= 'a' && name[n] <= 'z') ? name[n] - 'a' + 'A' : name[n]);
    upper[n] = 0;
    struct SWord {
        const char* tag;
        int type;
    } const kWords[] = { { "_BOX", eGeomTypeBox },           { ".BOX", eGeomTypeBox },
                         { "_SPHERE", eGeomTypeSphere },     { ".SPHERE", eGeomTypeSphere },
                         { "_CYLINDER", eGeomTypeCylinder }, { ".CYLINDER", eGeomTypeCylinder },
                         { "_CAPSULE", eGeomTypeCapsule },   { ".CAPSULE", eGeomTypeCapsule } };
    for (const SWord& w : kWords)
        if (strstr(upper, w.tag))
            return w.type;
    return 0;
}

CGeomContainer* CProp::addCollisionGeom(int index, String& error, CStrList&)
{
    const CModel* model = modelInstance.getModelPtr();
    if (index < 0 || index >= model->collisionPartCount)
        return nullptr;
    // Collision parts are numbered after the ordinary parts: with 5 parts, collision index 2 is
    // node 7. updateGeoms uses the same sum, so the two must stay in step.
    const int node = model->parts.n() + index;
    const char* partName = model->getNodeName(node);
    int type = geomTypeForPartName(partName);
    if (type == 0) {
        debugPrintf("*** WARNING: CProp:addCollisionGeom - '%s' - Unsupported Collision Geometry Type for model "
                    "'%s', part '%s', index '%d'\n",
                    getName(), modelInstance.getModelName(), partName, index);
        // An untagged part does not fail the setup; it gets a box and a line of debug output.
        type = eGeomTypeBox;
    }
    // Thin parts are widened about their centre: the contacts need some depth.
    CBoundingBox3D box = model->getPartBoundingBox(node);
    // Indexing from x reaches y and z, which relies on the vector's three floats lying next to
    // each other in that order.
    float* lo = &box.min.x;
    float* hi = &box.max.x;
    for (int axis = 0; axis < 3; axis++) {
        const float side = hi[axis] - lo[axis];
        // A flat part with both faces at 2 ends up reaching half of kMinGeomSide to either side of
        // 2. The centre is kept because updateGeoms places the geom by the centre of the model's
        // own, unwidened box.
        if (side < kMinGeomSide) {
            const float centre = (lo[axis] + hi[axis]) * 0.5f;
            lo[axis] = centre - kMinGeomSide * 0.5f;
            hi[axis] = centre + kMinGeomSide * 0.5f;
            // The physics refuses a side a rounding short of the least.
            while (hi[axis] - lo[axis] < kMinGeomSide)
                hi[axis] = nextafterf(hi[axis], hi[axis] + 1.0f);
        }
    }
    CGeomContainer* container = new (std::nothrow) CGeomContainer;
    if (!container)
        GTFO("CProp::addCollisionGeom - Out of memory");
    char reason[kGeomErrorSize] = "";
    CVector centre;
    // The shape comes from the box alone, so no model is passed. On failure the container is
    // deleted here and the caller sees only null; on success the caller takes ownership.
    if (!container->setup((CModel*)nullptr, nullptr, 0.0f, (EGeomType)type, box, kGeomCategoryBits,
                          kGeomCollideBits, &centre, reason)) {
        delete container;
        error.printf("CProp::addCollisionGeom: %s - adding part: %ss", reason, partName);
        return nullptr;
    }
    container->setOwner(ActorAsOwner(this));
    return container;
}

bool CProp::updateGeoms()
{
    // CAnimatedModel::process calls this on every playing frame, with or without collision parts,
    // so an empty list counts as success.
    if (geoms.n() == 0)
        return true;
    const CModel* model = modelInstance.getModelPtr();
    CXForm actorToWorld;
    actorToWorld.setupLocalToParent(pos, dirMat);
    for (int i = 0; i < geoms.n(); i++) {
        if (!geoms[i])
            continue;
        const int node = model->parts.n() + i;
        // The left factor applies first: the part's pose at the current frame, then the actor's
        // place in the world. Geoms therefore follow the animation as well as the actor.
        const CXForm partToWorld = model->getPartToWorldMatrix(node, modelInstance.getCurrentFrame()) * actorToWorld;
        CMatrix rotation;
        partToWorld.extractDirMatrix_L2P(&rotation);
        geoms[i]->setPosition(model->getPartBoundingBox(node).center() * partToWorld);
        geoms[i]->setRotation(rotation);
    }
    return true;
}

// Turns the drawn model towards the eye on the flagged axes only; an unflagged heading or pitch
// stays the actor's own. Once either flag is set, bank is 0 even for a banked actor. Only the
// drawing turns: updateGeoms keeps using dirMat, so the collision geoms do not follow the viewer.
CMatrix CProp::drawOrientation(const CVector& eye) const
{
    if (!(propFlags & (kFlagFaceHeading | kFlagFacePitch)))
        return dirMat;
    CEulerAngles angles = delta2Orient(eye - pos);
    if (!(propFlags & kFlagFaceHeading))
        angles.heading = orient.heading;
    if (!(propFlags & kFlagFacePitch))
        angles.pitch = orient.pitch;
    angles.bank = 0.0f;
    CMatrix m;
    m.genMatrix(angles);
    return m;
}

void CProp::addToDisplayList(CDisplayList& list)
{
    // Leaving before the profile tag is entered keeps enter and exit paired.
    if (!modelInstance.isCached())
        return;
    PROFILE_ENTER(gTagPropAddToDisplayList);
    int dlFlags = modelInstance.getDisplayListFlags();
    if (!(propFlags & kFlagShadow))
        dlFlags &= ~eDLNodeCastsShadow;
    else if (dlFlags & eDLNodeHasOpaque)
        dlFlags |= eDLNodeKeepMask;
    // Without a view there is no eye to face, so the actor's own orientation is used.
    const CMatrix orientation = list.view ? drawOrientation(CBaseView::fromScene(list.view)->position) : dirMat;
    list.instance(pos, orientation);
    // The box is tested once, in the frame just pushed by instance(); that is why the model is
    // then added by the call without a reject test of its own.
    if (list.checkBox(localBox, dlFlags | eDLNodeSetGeometry) & eDLNodeKeepMask) {
        SModelRenderOptions options;
        options.setDefaults();
        modelInstance.addToDisplayListNoTrivialReject(list, dlFlags, options);
    }
    // Runs whether or not the box passed, since each instance() needs its restore.
    list.instanceRestore();
    PROFILE_EXIT(gTagPropAddToDisplayList);
}

bool CProp::collideWithMe(CCollisionInfo& query)
{
    if (useCollisionParts)
        return collideWithMyModelCollisionMeshes(query, modelInstance);
    return CActor::collideWithMe(query);
}

// ---- The animated model -------------------------------------------------------------------------------------

int CAnimatedModel::fileVersion = CAnimatedModel::kFileVersion;
CEntityClassType CAnimatedModel::classType("CAnimatedModel", &CAnimatedModel::CreateFunc, &CAnimatedModel::fileVersion,
                                           CAnimatedModel::kFileVersion, &CProp::classType, sizeof(CAnimatedModel));

void AnimatedModelGlobals::initClass()
{
    static const char* const kPatterns[] = { "eAnimatedModelPlayPattern_None", "eAnimatedModelPlayPattern_Saw",
                                             "eAnimatedModelPlayPattern_Triangle", "eAnimatedModelPlayPattern_Sine",
                                             "eAnimatedModelPlayPattern_Max" };
    scriptExportEnum("EAnimatedModelPlayPattern");
    // A name's position in the list is the value scripts see, and play() receives it as a plain
    // integer, so the order has to match the C++ enum.
    for (int i = 0; i < (int)(sizeof kPatterns / sizeof kPatterns[0]); i++)
        scriptExportEnumValue("EAnimatedModelPlayPattern", kPatterns[i], i);
}

namespace {

// The slot varies with the caller: functions that return a value use slot 0 for the result and
// find the object in slot 1, while void functions have the object in slot 0 and their arguments
// from slot 1.
CAnimatedModel* scriptModel(const CScriptArgs& args, int slot, const char* function)
{
    return static_cast<CAnimatedModel*>(
        scriptActorObject(args, slot, "CAnimatedModel", function, &CAnimatedModel::classType));
}

void playProxy(void* block)
{
    CScriptArgs args(block);
    if (CAnimatedModel* m = scriptModel(args, 0, "play"))
        m->play(args.getBool(1), args.getInt(2), args.getFloat(3), args.getFloat(4));
}

void stopProxy(void* block)
{
    CScriptArgs args(block);
    if (CAnimatedModel* m = scriptModel(args, 0, "stop"))
        m->stop(args.getFloat(1));
}

void isPlayingProxy(void* block)
{
    CScriptArgs args(block);
    if (CAnimatedModel* m = scriptModel(args, 1, "isPlaying"))
        args.setBool(0, m->isPlaying());
}

void setFrameProxy(void* block)
{
    CScriptArgs args(block);
    if (CAnimatedModel* m = scriptModel(args, 0, "setFrame"))
        m->setFrame(args.getFloat(1));
}

void getFrameProxy(void* block)
{
    CScriptArgs args(block);
    if (CAnimatedModel* m = scriptModel(args, 1, "getFrame"))
        args.setFloat(0, m->getFrame());
}

void getLastFrameProxy(void* block)
{
    CScriptArgs args(block);
    if (CAnimatedModel* m = scriptModel(args, 1, "getLastFrame"))
        args.setFloat(0, m->getLastFrame());
}

} // namespace

CAnimatedModel::CAnimatedModel()
    : playPattern(eAnimatedModelPlayPattern_Saw), playing(false), speed(1.0f), playsForward(true), targetSpeed(1.0f),
      rampRate(0.0f), waveformTime(0.0f)
{
    // This runs after the CProp constructor and so replaces the placeholder name set there.
    modelInstance.setModelName("placeholder_ani.smf");
}

CAnimatedModel::~CAnimatedModel() {}

void CAnimatedModel::initClass(CEntityClassTypeRegistry* registry)
{
    registry->registerEntityClassType(&classType);
    classType.inheritParentProperties();
#define OFFSET(member) ENTITY_MEMBER_OFFSET(CAnimatedModel, member)
    classType.add(CEntityProperty::eInt, "Wave Form", "playPattern", OFFSET(playPattern), true, 4);
    classType.add(CEntityProperty::eBool, "Play", "playing", OFFSET(playing), true, 1);
    classType.add(CEntityProperty::eFloat, "Speed", "speed", OFFSET(speed), true, 4);
    classType.add(CEntityProperty::eBool, "Play forward", "playsForward", OFFSET(playsForward), true, 1);
#undef OFFSET
    if (!DromelVirtualMachine::isInitialised())
        return;
    DromelVirtualMachine::exportClass("CAnimatedModel", "CProp", -1);
    // The default arguments live in these declarations. A script that calls play() without a
    // pattern gets None, a single run to the end, whereas a newly constructed model starts out
    // with Saw.
    static const struct {
        const char* declaration;
        ScriptNativeFunction proxy;
    } kFunctions[] = {
        { "void play(bool forward = true, EAnimatedModelPlayPattern pattern = eAnimatedModelPlayPattern_None, "
          "float newSpeed = 1.0f, float rampTime = 0.0f)",
          playProxy },
        { "void stop(float rampTime = 0.0f)", stopProxy },
        { "bool isPlaying()", isPlayingProxy },
        { "void setFrame(float frame)", setFrameProxy },
        { "float getFrame()", getFrameProxy },
        { "float getLastFrame()", getLastFrameProxy },
    };
    for (const auto& f : kFunctions)
        DromelVirtualMachine::exportNativeFunction("CAnimatedModel", f.declaration, f.proxy);
}

bool CAnimatedModel::setup(String& error, CStrList& warnings)
{
    if (!CProp::setup(error, warnings))
        return false;
    // CProp::setup clears this flag, so it is set afterwards. It is set even for a model that is
    // not playing, because process also moves the attached actors.
    flags |= kActorFlag_Processes;
    waveform.reset();
    setupWaveform();
    // Overrides the time setupWaveform has just derived from the current frame: a fresh setup
    // starts its waveform at 0.
    waveformTime = 0.0f;
    return true;
}

// Frames count from 0, so a model of 31 frames ends at 30.
float CAnimatedModel::getLastFrame() const
{
    return (float)(modelInstance.getModelPtr()->frameCount - 1);
}

// Rebuilds the wave from the model's length and the pattern, and must run again whenever the
// pattern or the frame is changed from outside. Pattern None sets no shape, as advanceAnimation
// then steps the percentage directly.
void CAnimatedModel::setupWaveform()
{
    const CModel* model = modelInstance.getModelPtr();
    // The length counts the gaps between frames: 31 frames at 30 a second last 30 / 30 = 1 second,
    // giving a frequency of 1. A single frame or a zero rate gives length 0, and the frequency is
    // then 0 rather than a division by zero.
    const float duration = model->frameRate > 0.0f ? (float)(model->frameCount - 1) / model->frameRate : 0.0f;
    waveform.frequency = duration > 0.0f ? 1.0f / duration : 0.0f;
    waveformTime = speed * duration * modelInstance.getCurrentPercent();
    switch (playPattern) {
    case eAnimatedModelPlayPattern_Saw:
        waveform.type = eWaveType_Saw;
        waveform.amplitude = 1.0f;
        break;
    case eAnimatedModelPlayPattern_Triangle:
        waveform.type = eWaveType_Triangle;
        // One cycle runs out and back, so it takes twice the model's length: a 1 second model gets
        // a frequency of 0.5.
        waveform.frequency *= 0.5f;
        waveform.amplitude = 1.0f;
        waveformTime *= 0.5f;
        break;
    case eAnimatedModelPlayPattern_Sine:
        waveform.type = eWaveType_Sine;
        waveform.frequency *= 0.5f;
        waveform.phaseShift = 0.75f;
        // A sine swings from -1 to 1; half of that plus 0.5 keeps the result between 0 and 1, the
        // range setToPercent is given.
        waveform.amplitude = 0.5f;
        waveform.bias = 0.5f;
        waveformTime *= 0.5f;
        break;
    default:
        break;
    }
}

void CAnimatedModel::play(bool forward, int pattern, float newSpeed, float rampTime)
{
    playing = true;
    playsForward = forward;
    playPattern = pattern;
    // A ramp only stores its goal and slope here; process does the changing. From speed 1 to 3
    // over 2 seconds the slope is 1 a second. A negative newSpeed skips the ramp, is taken at once
    // and is then raised to 0 below.
    if (rampTime > 0.0f && newSpeed >= 0.0f) {
        targetSpeed = newSpeed;
        rampRate = (newSpeed - speed) / rampTime;
    } else {
        speed = newSpeed;
    }
    if (speed < 0.0f)
        speed = 0.0f;
    setupWaveform();
}

// With a ramp time the model goes on playing while it slows, and process clears playing once the
// speed reaches 0; isPlaying stays true until then. Without one it halts on the current frame and
// keeps its speed.
void CAnimatedModel::stop(float rampTime)
{
    if (rampTime > 0.0f) {
        rampRate = -speed / rampTime;
        targetSpeed = 0.0f;
    } else {
        playing = false;
    }
}

void CAnimatedModel::setFrame(float frame)
{
    const float before = modelInstance.getCurrentFrame();
    modelInstance.setToFrame(frame);
    setBoundingBox(modelInstance.getBoundingBox());
    // Derives the waveform time anew from the new frame; otherwise the next step would carry on
    // from the old one.
    setupWaveform();
    // Placing the geoms is skipped when the frame did not actually change.
    if (modelInstance.getCurrentFrame() != before && useCollisionParts)
        updateGeoms();
}

void CAnimatedModel::process(float dt)
{
    if (playing) {
        if (fabsf(rampRate) > kRampEpsilon) {
            speed += rampRate * dt;
            // The test depends on the slope's sign, so a step past the goal is caught from either
            // side and set exactly to it. After stop(2) at speed 1 the slope is -0.5: steps of 0.5
            // seconds give 0.75, 0.5, 0.25 and 0, where the ramp ends.
            if ((rampRate > 0.0f && speed >= targetSpeed) || (rampRate < 0.0f && speed <= targetSpeed)) {
                speed = targetSpeed;
                rampRate = 0.0f;
            }
        }
        if (speed < 0.0f)
            speed = 0.0f;
        advanceAnimation(dt);
        // Has to follow advanceAnimation, since the geoms are placed from the frame it has just
        // set.
        updateGeoms();
        // Tested after the ramp has been applied, so a model started from speed 0 with a rising
        // ramp is not stopped on its first frame.
        if (speed <= 0.0f)
            playing = false;
    }
    // Outside the playing test, so attached actors keep up with a model that stands still in its
    // animation.
    positionAttachedActors();
}

// Sets the new pose and returns its place as a fraction from 0 to 1. Pattern None runs once and
// clears playing when it passes an end; the other patterns read the waveform and go on until
// stopped.
float CAnimatedModel::advanceAnimation(float dt)
{
    const CModel* model = modelInstance.getModelPtr();
    const float step = speed > 0.0f ? dt * speed : dt;
    float percent;
    if (playPattern == eAnimatedModelPlayPattern_None) {
        // The share of the whole run covered by this step. At speed 1, 0.1 seconds of a 31-frame
        // model at 30 frames a second is 0.1 * 30 / 30 = 0.1. A single frame has no run to divide
        // by and stays put.
        const float change =
            model->frameCount > 1 ? step * speed * model->frameRate / (float)(model->frameCount - 1) : 0.0f;
        percent = modelInstance.getCurrentPercent();
        if (playsForward) {
            percent += change;
            if (percent > 1.0f) {
                percent = 1.0f;
                playing = false;
            }
        } else {
            percent -= change;
            if (percent < 0.0f) {
                percent = 0.0f;
                playing = false;
            }
        }
    } else {
        waveformTime += step;
        percent = waveform.compute(waveformTime);
        // Backward play mirrors the wave instead of running time back: 0.25 becomes 0.75.
        if (!playsForward)
            percent = 1.0f - percent;
    }
    modelInstance.setToPercent(percent);
    // The pose has changed, so the actor's box is taken again from the model.
    setBoundingBox(modelInstance.getBoundingBox());
    return percent;
}
