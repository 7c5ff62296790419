/*
 * Ties an actor to a rigid body built from a physics object definition. setupDefinition creates
 * the body, the geoms and the hit points of the components; updatePartStatus derives from the hit
 * points which parts are shown, solid or gone, and enableBodyAndGeoms applies that to the geoms.
 * Position flows both ways: setPos moves the body, and the body's moved callback moves the actor.
 * Impulses gather in two accumulators until the derivative callback spends them. process runs the
 * timers and contact sounds, and the drawing code sorts the shown parts into an opaque and a
 * translucent node.
 */
#include "actors/physics_object_base.h"
#include "actors/physics_object_net.h"

#include <math.h>
#include <string.h>

#include "actorbase/actor_base_globals.h"
#include "actorbase/physics_owner.h"
#include "actors/joint_data.h"
#include "actors/joint_from_data.h"
#include "collision/collision_info.h"
#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"
#include "core/memory/profile.h"
#include "core/script_binding.h"
#include "core/text/strlist.h"
#include "framework/dromel.h"
#include "gamebase/gamebase.h"
#include "physics/core/collision_std.h"
#include "physics/core/mass.h"
#include "physics/core/primitive_cylinder.h"
#include "physics/core/velocity.h"
#include "physics/world/geomutil.h"
#include "physics/world/physics.h"
#include "physics/world/physics_file.h"
#include "render/render_hooks.h"
#include "render/resources/material.h"
#include "render/resources/mini3d.h"
#include "render/resources/model.h"
#include "render/resources/model_display_list.h"
#include "render/scene/display_list.h"

int CPhysicsObjectBase::fileVersion = CPhysicsObjectBase::kFileVersion;
// A base only: levels place the physics objects derived from it.
CEntityClassType CPhysicsObjectBase::classType("CPhysicsObjectBase", nullptr,
                                               &CPhysicsObjectBase::fileVersion, CPhysicsObjectBase::kFileVersion,
                                               &CActor::classType, sizeof(CPhysicsObjectBase));

// While true, wakeUp activates the island at once; while false, it queues the object for
// processWakeUpList.
bool CPhysicsObjectBase::wakeUpNow = true;
// When set, setupDefinition builds the object as a chunk of this one: it takes over geoms instead
// of creating them and carries only the tossed components.
CPhysicsObjectBase* CPhysicsObjectBase::transferGeomsFromParentDuringSetup = nullptr;
int CPhysicsObjectBase::nextTransientID = 0;
bool CPhysicsObjectBase::gRenderPhysicsObjects = true;
CPhysicsObjectBase* CPhysicsObjectBase::wakeUpList[CPhysicsObjectBase::kWakeUpListSize];
int CPhysicsObjectBase::wakeUpCount = 0;

static ProfileTag gTagPhysObjCollideWithMe("CPhysicsObjectBase_collideWithMe");
static ProfileTag gTagPhysObjRender("CPhysicsObjectBase_render");
static ProfileTag gTagPhysObjRenderShadow("CPhysicsObjectBase_renderShadow");
static ProfileTag gTagPhysObjSetupDefinition("CPhysicsObjectBase_setupDefinition");
static ProfileTag gTagPhysObjAddToDisplayList("CPhysicsObjectBase_addToDisplayList");

namespace {

// The node's own callback and data, and the opacity it is drawn with.
struct SPhysicsObjectChainData {
    SDisplayListChainData chained;
    float opacity;
};

// The radius of a round geom (sphere, capsule, cylinder); 0 for the rest.
float roundGeomRadius(int type, phGeom* geom)
{
    float radius = 0.0f, length = 0.0f;
    phGeom* hull = nullptr;
    switch (type) {
    case eGeomTypeSphere: return GeomSphereGetRadius(geom);
    case eGeomTypeCapsule: GeomCapsuleGetParams(geom, &radius, &length); return radius;
    case eGeomTypeCylinder: GeomCylinderGetParams(geom, &radius, &length, &hull); return radius;
    }
    return 0.0f;
}

// The slot differs between the proxies: a return value takes slot 0 and moves the object to slot
// 1, while a void function has the object in slot 0.
CPhysicsObjectBase* scriptPhysicsObject(const CScriptArgs& args, int slot, const char* function)
{
    return static_cast<CPhysicsObjectBase*>(
        scriptActorObject(args, slot, "CPhysicsObjectBase", function, &CPhysicsObjectBase::classType));
}

// "float getHitPoints()"
void CPhysicsObjectBase_getHitPoints_proxy(void* block)
{
    CScriptArgs args(block);
    if (CPhysicsObjectBase* o = scriptPhysicsObject(args, 1, "getHitPoints"))
        args.setFloat(0, o->getHitPoints());
}

// "float getHitPointsPct()"
void CPhysicsObjectBase_getHitPointsPct_proxy(void* block)
{
    CScriptArgs args(block);
    if (CPhysicsObjectBase* o = scriptPhysicsObject(args, 1, "getHitPointsPct"))
        args.setFloat(0, o->getHitPointsPct());
}

// "void wakeUp()"
void CPhysicsObjectBase_wakeUp_proxy(void* block)
{
    CScriptArgs args(block);
    if (CPhysicsObjectBase* o = scriptPhysicsObject(args, 0, "wakeUp"))
        o->wakeUp();
}

// "void lockInPlace(bool lock)"
void CPhysicsObjectBase_lockInPlace_proxy(void* block)
{
    CScriptArgs args(block);
    if (CPhysicsObjectBase* o = scriptPhysicsObject(args, 0, "lockInPlace"))
        o->lockInPlace(args.getBool(1));
}

// "@Joint addJoint(@SJointData jointData)": slot 0 the joint.
void CPhysicsObjectBase_addJoint_proxy(void* block)
{
    CScriptArgs args(block);
    CPhysicsObjectBase* o = scriptPhysicsObject(args, 1, "addJoint");
    if (!o)
        return;
    SJointData* data = (SJointData*)args.getPointer(2);
    // An address the script system does not know for a whole SJointData is treated as null, and
    // addJoint then answers null without creating anything.
    if (data && !scriptIsKnownAddress(args.getWord(2), (int)sizeof(SJointData)))
        data = nullptr;
    args.setPointer(0, o->addJoint(data));
}

// "void removeJoint(@Joint joint)"
void CPhysicsObjectBase_removeJoint_proxy(void* block)
{
    CScriptArgs args(block);
    if (CPhysicsObjectBase* o = scriptPhysicsObject(args, 0, "removeJoint"))
        o->removeJoint((phJoint*)args.getPointer(1));
}

// "void removeAllJoints()"
void CPhysicsObjectBase_removeAllJoints_proxy(void* block)
{
    CScriptArgs args(block);
    if (CPhysicsObjectBase* o = scriptPhysicsObject(args, 0, "removeAllJoints"))
        o->removeAllJoints();
}

CVector bodyVector(const float* v)
{
    return CVector(v[0], v[1], v[2]);
}

} // namespace

// ---- The class ---------------------------------------------------------------------------------

CPhysicsObjectBase::CPhysicsObjectBase()
    : breakEvent("void <actor>_onBreak(@CPhysicsObject obj)", 4), definition(nullptr), body(nullptr)
{
    // Cleared here and not in setDefaults, which leaves the joints alone; the slots must be null
    // before addJoint or destroyJoints looks at them.
    for (phJoint*& j : joints)
        j = nullptr;
    setDefaults();
}

CPhysicsObjectBase::~CPhysicsObjectBase()
{
    freeSimStuff();
    // A queued wake-up must not outlive the object.
    for (int i = 0; i < wakeUpCount; i++) {
        if (wakeUpList[i] == this)
            wakeUpList[i] = nullptr;
    }
}

// Resets plain values only. The body, geoms, joints and status arrays are untouched and are
// released by freeSimStuff. A fadeIn of 1 means fully visible, and a dieTimer of 0 means no
// countdown is running.
void CPhysicsObjectBase::setDefaults()
{
    createStatus = kActorStatusEnabled;
    hitPoints = 0.0f;
    bankedDamage = 0.0f;
    dieTimer = 0.0f;
    rollTimer = 0.0f;
    fadeIn = 1.0f;
    lockFlags = 0;
    rollingPartIndex = -1;
    contactState = kContactNone;
    impactSound = 0;
    slideSound = 0;
    rollSound = 0;
    accumulatedImpulse = CVector(0.0f, 0.0f, 0.0f);
    accumulatedAngularImpulse = CVector(0.0f, 0.0f, 0.0f);
    centreOfMass = CVector(0.0f, 0.0f, 0.0f);
    goTransparent = true;
    displayBank = 0.0f;
}

void CPhysicsObjectBase::initClass(CEntityClassTypeRegistry* registry)
{
    registerPhysicsObjectPackets();
    registry->registerEntityClassType(&classType);
    // The parent's properties are taken over before this class appends its own.
    classType.inheritParentProperties();
#define OFFSET(member) ENTITY_MEMBER_OFFSET(CPhysicsObjectBase, member)
    classType.add(CEntityProperty::eString, "Definition", "definitionName", OFFSET(definitionName), true,
                  sizeof(DynamicString));
    classType.add(CEntityProperty::eBool, "Should we go transparent", "goTransparent", OFFSET(goTransparent), true,
                  sizeof(bool));
    classType.add(CEntityProperty::eCEventCommand, "On break event", "breakEvent", OFFSET(breakEvent), true,
                  sizeof(CEventCommand));
#undef OFFSET
    if (!DromelVirtualMachine::isInitialised())
        return;
    DromelVirtualMachine::exportClass("CPhysicsObjectBase", "CActor", -1);
    static const struct {
        const char* declaration;
        ScriptNativeFunction proxy;
    } kFunctions[] = {
        { "float getHitPoints()", CPhysicsObjectBase_getHitPoints_proxy },
        { "@Joint addJoint(@SJointData jointData)", CPhysicsObjectBase_addJoint_proxy },
        { "void removeJoint(@Joint joint)", CPhysicsObjectBase_removeJoint_proxy },
        { "void removeAllJoints()", CPhysicsObjectBase_removeAllJoints_proxy },
        { "float getHitPointsPct()", CPhysicsObjectBase_getHitPointsPct_proxy },
        { "void wakeUp()", CPhysicsObjectBase_wakeUp_proxy },
        { "void lockInPlace(bool lock)", CPhysicsObjectBase_lockInPlace_proxy },
    };
    for (const auto& f : kFunctions)
        DromelVirtualMachine::exportNativeFunction("CPhysicsObjectBase", f.declaration, f.proxy);
}

const CPhysicsObjectProperties* CPhysicsObjectBase::getProperties() const
{
    return definition ? definition->getProperties() : nullptr;
}

float CPhysicsObjectBase::getHitPointsPct() const
{
    // The divisor is the break threshold, not the full hit points, so the result can exceed 1: 150
    // hit points with a threshold of 50 give 3. A threshold of 0 answers 0 instead of dividing by
    // it.
    if (!definition || definition->breakThreshold == 0.0f)
        return 0.0f;
    return hitPoints / definition->breakThreshold;
}

void CPhysicsObjectBase::reset()
{
    // Queued wake-ups are dropped without being carried out. The old pointers stay in the list,
    // but nothing reads past wakeUpCount.
    nextTransientID = 0;
    wakeUpCount = 0;
}

// ---- Set-up --------------------------------------------------------------------------------------

bool CPhysicsObjectBase::setup(String& error, CStrList& warnings)
{
    if (!CActorBase::setup(error, warnings))
        return false;
    // Without a name the current definition is kept; if there is none, setupDefinition fails with
    // its own error.
    if (definitionName.text[0]) {
        definition = getPhysicsObjectDefinition(definitionName.text, error, warnings);
        if (!definition)
            return false;
    }
    flags |= kActorFlag_Collides;
    if (!setupDefinition(error) || !breakEvent.setup(error))
        return false;
    if (needsToProcess())
        flags |= kActorFlag_Processes;
    else
        flags &= ~kActorFlag_Processes;
    // The object starts asleep. An impulse or wakeUp activates it later, so a level full of
    // resting objects costs no simulation at the start.
    BodyDisable(body);
    return true;
}

void CPhysicsObjectBase::freeSimStuff()
{
    // Joints and geoms refer to the body, so they go before it. The pointers are nulled as they
    // go, which lets this run again from setupDefinition and from the destructor.
    destroyJoints();
    for (int i = 0; i < childGeoms.n(); i++) {
        GeomDestroy(childGeoms[i].geom);
        childGeoms[i].geom = nullptr;
    }
    if (body) {
        BodyDestroy(body);
        body = nullptr;
    }
    childGeoms.freeMemory();
    partStatus.freeMemory();
}

bool CPhysicsObjectBase::setupDefinition(String& error)
{
    // Each return below has to leave this profile tag again, so a new early exit needs its own
    // PROFILE_EXIT.
    PROFILE_ENTER(gTagPhysObjSetupDefinition);
    // Whatever an earlier set-up built is released first, so a repeated call does not leak a body
    // or geoms.
    freeSimStuff();
    if (!definition) {
        error = "No physics object definition";
        PROFILE_EXIT(gTagPhysObjSetupDefinition);
        return false;
    }
    const CPhysicsObjectDefinition& def = *definition;
    if (def.collisionParts.n() == 0) {
        error.printf("Object '%s' doesn't have any geoms.  For now, we require every chunk to have a collision part",
                     def.name.text);
        PROFILE_EXIT(gTagPhysObjSetupDefinition);
        return false;
    }
    const CPhysicsObjectProperties* props = getProperties();
    const bool rolls = props && props->rollingSoundName.text[0];
    bankedDamage = 0.0f;
    body = BodyCreate(gPhysics->world);
    if (!body)
        GTFO("CPhysicsObjectBase::setupDefinition - Out of memory");
    BodySetActor(body, this);
    // The callbacks get this pointer back as void* and cast it to CPhysicsObjectBase, so it must
    // be stored as exactly that type.
    BodySetNotifyContext(body, this);
    BodySetGravityScale(body, props ? props->gravityScale : 1.0f);
    BodySetNotifyMovedCallback(body, &CPhysicsObjectBase::bodyMovedCallback);
    BodySetDerivativeCallback(body, &CPhysicsObjectBase::derivativeCallback);
    if (props && (props->flags & CPhysicsObjectPropertiesBase::kFlagBody))
        body->flags |= 0x100;
    centreOfMass = CVector(0.0f, 0.0f, 0.0f);

    const int partCount = def.collisionParts.n();
    childGeoms.n(partCount);
    // The slots are nulled before the loop because it can leave early or skip parts, and later
    // code tests each geom for null.
    for (int i = 0; i < partCount; i++)
        childGeoms[i].geom = nullptr;
    rollingPartIndex = -2;
    float largestRadius = 0.0f;
    CPhysicsObjectBase* parent = transferGeomsFromParentDuringSetup;
    for (int i = 0; i < partCount; i++) {
        const CPhysicsObjectCollisionPart& part = def.collisionParts[i];
        const SGeomInfo& info = part.geomInfo;
        if (parent) {
            // A chunk takes over the parent's geoms of the parts it carries.
            const CPhysicsObjectLogicalPart& logical = def.logicalParts[part.logicalPartIndex];
            // Parts of the whole object belong to no single component, so they are ruled out
            // before componentIndex is used.
            const bool tossed = logical.type != CPhysicsObjectLogicalPart::kTypeWholeObject &&
                                def.components[logical.componentIndex].scratchMark == kMarkToss;
            // The same index is used in both objects, so a chunk has to share its parent's
            // definition for the geoms to match their parts.
            if (tossed && i < parent->childGeoms.n() && parent->childGeoms[i].geom) {
                childGeoms[i].geom = parent->childGeoms[i].geom;
                // The geom now has one owner, the chunk. Left in the parent's slot, it would be
                // destroyed a second time when the parent frees its geoms.
                parent->childGeoms[i].geom = nullptr;
                GeomSetBody(childGeoms[i].geom, body);
            }
            continue;
        }
        // Starts from every bit except kNeverCollide, then drops one for a heavy object and one
        // for a small sphere. A chunk never gets here, so its geoms keep the bits they had on the
        // parent.
        u32 bits = ~(u32)kNeverCollide;
        if (def.totalMass.mass > kHeavyMass)
            bits &= ~(u32)kHeavyDropsBit;
        // size.x is the sphere's diameter, so half of it is compared with the radius limit.
        if (info.type == eGeomTypeSphere && info.size.x * 0.5f < kSmallSphereRadius)
            bits &= ~(u32)kSmallSphereDropsBit;
        char message[kGeomErrorSize] = "";
        phGeom* geom = info.createGeom(gPhysics->space, kCategoryBits, (int)bits, message);
        if (!geom) {
            const CPhysicsFile* file = def.file;
            const bool named = file && part.modelIndex >= 0 && part.modelIndex < file->models.n();
            error.printf("Error creating geom for collision part %d in model %s.  %s", i,
                         named ? file->models[part.modelIndex].name.text : def.name.text, message);
            // The body and the geoms made so far stay in place; the next setupDefinition or the
            // destructor releases them through freeSimStuff.
            PROFILE_EXIT(gTagPhysObjSetupDefinition);
            return false;
        }
        if (rolls) {
            const float radius = roundGeomRadius(info.type, geom);
            if (radius > largestRadius) {
                largestRadius = radius;
                rollingPartIndex = i;
            }
        }
        info.createTransform(geom);
        GeomSetBody(geom, body);
        childGeoms[i].geom = geom;
    }

    const int logicalCount = def.logicalParts.n();
    // Start values only: updatePartStatus below replaces them with a status worked out from the
    // hit points. Rebuilding the array also forgets which parts were removed before.
    partStatus.n(logicalCount);
    for (int l = 0; l < logicalCount; l++)
        partStatus[l] = def.logicalParts[l].flags & ~(u32)kPartHidden;
    componentStatus.n(def.components.n());
    // The sum is made here although updatePartStatus repeats it. That function compares the old
    // sum with the new one, and equal sums keep it from raising the break event during set-up.
    hitPoints = 0.0f;
    for (int c = 0; c < def.components.n(); c++) {
        // A chunk carries only the components being tossed.
        const bool carried = !parent || def.components[c].scratchMark == kMarkToss;
        componentStatus[c].present = carried ? 1 : 0;
        componentStatus[c].damageLevel = 0;
        componentStatus[c].hitPoints = carried ? def.components[c].maxHitPoints : 0.0f;
        hitPoints += componentStatus[c].hitPoints;
    }

    // The order counts: the part status must be settled before the masses are summed, because only
    // shown parts weigh in, and computeMassDistribution then places the body around the resulting
    // centre.
    setupContactNotify();
    updatePartStatus();
    computeMassDistribution();
    stopBody();
    PROFILE_EXIT(gTagPhysObjSetupDefinition);
    return true;
}

void CPhysicsObjectBase::setupContactNotify()
{
    const CPhysicsObjectProperties* props = getProperties();
    // Contacts are reported only when something uses them, that is a damage scale above 0 or an
    // impact, slide or rolling sound. Otherwise the callback is null.
    const bool notify = props && (props->damageScale > 0.0f || props->impactSoundName.text[0] ||
                                  props->slideSoundName.text[0] || props->rollingSoundName.text[0]);
    for (int i = 0; i < childGeoms.n(); i++) {
        phGeom* geom = childGeoms[i].geom;
        if (!geom)
            continue;
        GeomSetActor(geom, this);
        GeomSetNotifyContext(geom, this);
        GeomSetNotifyContactCallback(geom, notify ? &CActorBase::standardActorPhysContactNotify : nullptr);
        GeomSetNotifyContactThreshold(geom, notify ? 5.0f : 0.0f);
    }
}

void CPhysicsObjectBase::updatePartStatus()
{
    if (!definition)
        return;
    const CPhysicsObjectDefinition& def = *definition;
    // Kept from before the new sum, so that the break event below is raised on the change from
    // above 0 to 0 and not on each later call.
    const float oldHitPoints = hitPoints;
    // Cleared first and set again below if some component still anchors the object; the script's
    // own lock bit is not touched.
    lockFlags &= ~(u32)kLockAnchored;
    hitPoints = 0.0f;
    for (int c = 0; c < def.components.n(); c++) {
        if (componentStatus[c].present)
            hitPoints += componentStatus[c].hitPoints;
    }
    if (hitPoints < 0.0f)
        hitPoints = 0.0f;
    for (int c = 0; c < def.components.n(); c++) {
        const CPhysicsObjectComponent& comp = def.components[c];
        SComponentStatus& s = componentStatus[c];
        if (!s.present)
            continue;
        const int levels = comp.damageLevelCount;
        // Rounding up keeps a component at level 0 until a full step is lost. With 4 levels and
        // 100 hit points, 80 left gives 4 - ceil(3.2) = 0, 60 left gives 4 - ceil(2.4) = 1, and 10
        // left gives 4 - ceil(0.4) = 3. At 0 the level is 4.
        if (s.hitPoints > 0.0f && comp.maxHitPoints > 0.0f)
            s.damageLevel = (u16)(levels - (int)ceilf((float)levels * s.hitPoints / comp.maxHitPoints));
        else
            s.damageLevel = (u16)levels;
    }
    if (oldHitPoints > 0.0f && hitPoints <= 0.0f)
        callEventCommandPassingThis(breakEvent);
    const bool broken = hitPoints < def.breakThreshold;
    for (int l = 0; l < def.logicalParts.n(); l++) {
        const CPhysicsObjectLogicalPart& part = def.logicalParts[l];
        const bool whole = part.type == CPhysicsObjectLogicalPart::kTypeWholeObject;
        // Removal is permanent: a removed part, or one whose component is no longer present, stays
        // removed until setupDefinition rebuilds the array.
        if ((partStatus[l] & kPartRemoved) || (!whole && !componentStatus[part.componentIndex].present)) {
            partStatus[l] = kPartRemoved;
            continue;
        }
        const CPhysicsObjectComponent* comp = whole ? nullptr : &def.components[part.componentIndex];
        const int level = whole ? 0 : componentStatus[part.componentIndex].damageLevel;
        const bool alwaysShown = comp && comp->showThreshold < 0;
        const u32 hidden = kPartHidden;
        u32 status = 0;
        // Hidden and 0 differ in what enableBodyAndGeoms does next: a hidden part keeps its geom,
        // only disabled, so it can appear later, while 0 destroys the geom. Types 1 and 2 appear
        // once the object is broken, or from the start with a negative showThreshold; type 2 goes
        // as soon as its component loses a level. Types 3 and 4 show at one damage level, and type
        // 5 until the object breaks.
        switch (part.type) {
        case 1: status = broken || alwaysShown ? part.flags : hidden; break;
        case 2: status = level != 0 ? 0 : (broken || alwaysShown ? part.flags : hidden); break;
        case 3:
        case 4: status = part.damageLevel == level ? part.flags : hidden; break;
        case 5: status = broken ? 0 : part.flags; break;
        }
        partStatus[l] = status;
    }
    for (int c = 0; c < def.components.n(); c++) {
        // Mode 1 anchors as long as the component is present, mode 2 while the object has hit
        // points left, and mode 3 until it is broken. One such component is enough to lock the
        // whole body.
        const int mode = def.components[c].anchorMode;
        if (componentStatus[c].present &&
            (mode == 1 || (mode == 2 && hitPoints > 0.0f) || (mode == 3 && hitPoints >= def.breakThreshold)))
            lockFlags |= kLockAnchored;
    }
    CBoundingBox3D box;
    box.empty();
    for (int l = 0; l < def.logicalParts.n(); l++) {
        if (partStatus[l] & (kPartDrawn | kPartCollides))
            box.add(def.logicalParts[l].box);
    }
    // The box is still inverted when no part was added, so nothing is left to see or hit. The
    // object gets a unit box in place of the inverted one and dies.
    if (box.min.x > box.max.x) {
        setBoundingBox(CBoundingBox3D(CVector(-0.5f, -0.5f, -0.5f), CVector(0.5f, 0.5f, 0.5f)));
        die();
        return;
    }
    setBoundingBox(box);
    enableBodyAndGeoms();
}

// Brings the body and geoms in line with partStatus, lockFlags and the actor's state. It has to
// run after a change to any of them, which is why enabling, attaching and detaching all end here.
void CPhysicsObjectBase::enableBodyAndGeoms()
{
    if (!definition)
        return;
    const CPhysicsObjectDefinition& def = *definition;
    // An attached object is carried by its parent, so its body is locked and its geoms are
    // disabled.
    const bool active = isEnabled() && !attachParent;
    if (body) {
        if (active && lockFlags == 0)
            BodyUnlock(body);
        else
            BodyLock(body);
    }
    const CPhysicsObjectProperties* props = getProperties();
    const bool rolls = props && props->rollingSoundName.text[0];
    // Chosen anew on each call, since the part that rolled before may have been destroyed or
    // disabled.
    rollingPartIndex = -1;
    float largestRadius = 0.0f;
    for (int i = 0; i < childGeoms.n(); i++) {
        phGeom*& geom = childGeoms[i].geom;
        const u32 s = partStatus[def.collisionParts[i].logicalPartIndex];
        // A destroyed geom is not created again here; only setupDefinition makes new ones.
        if ((s & kPartRemoved) || s == 0) {
            GeomDestroy(geom);
            geom = nullptr;
        } else if (active && (s & kPartCollides)) {
            if (!geom)
                continue;
            GeomEnable(geom);
            if (rolls) {
                const float radius = roundGeomRadius(def.collisionParts[i].geomInfo.type, geom);
                // The largest round geom wins, and the first one wins a tie.
                if (radius > largestRadius) {
                    largestRadius = radius;
                    rollingPartIndex = i;
                }
            }
        } else if (geom) {
            GeomDisable(geom);
        }
    }
    // The rolling part is gone while its sound still plays. processSounds returns early without a
    // rolling part and would not stop the sound, so it is stopped here.
    if (rolls && rollingPartIndex < 0 && rollSound.isPlaying()) {
        rollSound.stop(false);
        rollTimer = 0.0f;
    }
}

void CPhysicsObjectBase::computeMassDistribution()
{
    if (!definition || !body)
        return;
    const CPhysicsObjectDefinition& def = *definition;
    Mass total;
    MassSetZero(&total);
    for (int l = 0; l < def.logicalParts.n(); l++) {
        const u32 s = partStatus[l];
        // Parts that are hidden, removed or have status 0 add no weight, so both mass and balance
        // change as the object breaks up.
        if (s != 0 && !(s & (kPartRemoved | kPartHidden)))
            MassAdd(&total, &def.logicalParts[l].mass);
    }
    // Without any mass the body keeps its previous mass and centre, and the geoms stay where they
    // are.
    if (!(total.mass > 0.0f))
        return;
    centreOfMass = CVector(total.centerOfMass[0], total.centerOfMass[1], total.centerOfMass[2]);
    // The body's origin is its centre of mass, so the mass is shifted to lie around 0 and the
    // geoms move by the same offset. With the centre at (0, 0.4, 0), a geom defined at (0, 1, 0)
    // is placed at (0, 0.6, 0).
    MassTranslate(&total, -centreOfMass.x, -centreOfMass.y, -centreOfMass.z);
    BodySetMass(body, &total);
    for (int i = 0; i < childGeoms.n(); i++) {
        if (!childGeoms[i].geom)
            continue;
        const CVector at = def.collisionParts[i].geomInfo.position - centreOfMass;
        GeomSetTransformPosition(childGeoms[i].geom, at.x, at.y, at.z);
    }
    // centreOfMass has changed, so the body must be placed again or the actor would appear to jump
    // by the difference.
    positionBody();
}

// ---- The actor and its body ----------------------------------------------------------------

void CPhysicsObjectBase::positionBody()
{
    if (!body)
        return;
    // The actor's position is the model's origin and the body's is the centre of mass, so the
    // offset is turned into the world and added. notifyBodyMoved subtracts it again.
    const CVector at = pos + dirMat.xformB2I(centreOfMass);
    BodySetPosition(body, at.x, at.y, at.z);
    float R[12];
    matrixToPhysicsRotation(dirMat, R);
    BodySetRotation(body, R);
}

void CPhysicsObjectBase::notifyBodyMoved()
{
    if (!body)
        return;
    const CMatrix R = physicsRotationToMatrix(BodyGetRotation(body));
    const CVector p = bodyVector(BodyGetPosition(body)) - R.xformB2I(centreOfMass);
    const CVector d = p - pos;
    // Moves shorter than 0.01 (1e-4 is its square) with an unchanged rotation are ignored. The
    // comparison is with the actor's position and not the last reported one, so a slow drift adds
    // up until it passes the limit.
    if (d * d < 1e-4f && memcmp(&R, &dirMat, sizeof R) == 0)
        return;
    // The base's setPos is named on purpose: the override would write the position straight back
    // into the body that just reported it.
    CActorBase::setPos(&p, &R);
    // An object that fell below the world must be processed even if it normally is not, because
    // process is what makes it die.
    if (pos.y < kLowestHeight)
        flags |= kActorFlag_Processes | kActorFlag_AlwaysProcess;
}

void CPhysicsObjectBase::bodyMovedCallback(void* context)
{
    static_cast<CPhysicsObjectBase*>(context)->notifyBodyMoved();
}

void CPhysicsObjectBase::derivativeCallback(void* context, float* force, float* torque, float step)
{
    if (!force)
        return;
    // f and t start at zero because calculateFM leaves them alone when the step is not positive.
    CVector f(0.0f, 0.0f, 0.0f), t(0.0f, 0.0f, 0.0f);
    static_cast<CPhysicsObjectBase*>(context)->calculateFM(f, t, step);
    force[0] = f.x;
    force[1] = f.y;
    force[2] = f.z;
    torque[0] = t.x;
    torque[1] = t.y;
    torque[2] = t.z;
}

void CPhysicsObjectBase::calculateFM(CVector& force, CVector& torque, float dt)
{
    if (dt <= 0.0f)
        return;
    // Dividing by the step makes the force deliver the whole impulse within it: 100 over a step of
    // 0.02 is a force of 5000, and 5000 * 0.02 gives the 100 back.
    force = accumulatedImpulse / dt;
    torque = accumulatedAngularImpulse / dt;
    // Cleared once spent, or the same impulse would push again in the next step. With a step of 0
    // or less they are kept for the next call.
    accumulatedImpulse = CVector(0.0f, 0.0f, 0.0f);
    accumulatedAngularImpulse = CVector(0.0f, 0.0f, 0.0f);
    const CPhysicsObjectProperties* props = getProperties();
    if (body)
        BodyAngularVelDamp(body, dt, props ? props->angularDamping : 0.0f);
}

void CPhysicsObjectBase::receiveImpulseForce(const CVector& impulse, const CVector* at)
{
    accumulatedImpulse = accumulatedImpulse + impulse;
    // A point with a coordinate of 999999 or more counts as no point at all: the impulse then
    // pushes without turning the object.
    if (at && fabsf(at->x) < 999999.0f && fabsf(at->y) < 999999.0f && fabsf(at->z) < 999999.0f) {
        const CVector centre = pos + dirMat.xformB2I(centreOfMass);
        // The lever arm runs from the centre of mass to the point. An impulse of (0, 0, 10)
        // hitting 2 units along x from the centre adds (2, 0, 0) x (0, 0, 10) = (0, -20, 0).
        accumulatedAngularImpulse = accumulatedAngularImpulse + (*at - centre).crossProduct(impulse);
    }
    // A sleeping body would not spend the accumulators, so it has to be woken.
    wakeUp();
}

void CPhysicsObjectBase::wakeUp()
{
    if (!body || (!BodyIsLocked(body) && BodyIsEnabled(body)))
        return;
    // A full list does not lose the request: the object falls through and its island is activated
    // at once.
    if (!wakeUpNow && wakeUpCount < kWakeUpListSize) {
        wakeUpList[wakeUpCount++] = this;
        return;
    }
    gPhysics->activateIsland(body);
}

void CPhysicsObjectBase::processWakeUpList()
{
    const int count = wakeUpCount;
    wakeUpCount = 0;
    for (int i = 0; i < count; i++) {
        // An entry is null when its object was destroyed while queued, and a queued object may
        // have lost its body since.
        if (wakeUpList[i] && wakeUpList[i]->body)
            gPhysics->activateIsland(wakeUpList[i]->body);
        wakeUpList[i] = nullptr;
    }
}

void CPhysicsObjectBase::maskCollideBits(int keep, int add)
{
    for (int i = 0; i < childGeoms.n(); i++) {
        // The bits of add go in before keep is applied, so a bit missing from keep ends up cleared
        // even when add names it. Bits 0101 with add 0010 and keep 0110 become 0110.
        if (childGeoms[i].geom)
            GeomSetCollideBits(childGeoms[i].geom, (GeomGetCollideBits(childGeoms[i].geom) | (u32)add) & (u32)keep);
    }
}

void CPhysicsObjectBase::lockInPlace(bool lock)
{
    if (!body)
        return;
    if (lock) {
        BodyLock(body);
        // The flag makes the lock last: enableBodyAndGeoms unlocks the body only when lockFlags is
        // 0.
        lockFlags |= kLockScript;
    } else {
        BodyUnlock(body);
        lockFlags &= ~(u32)kLockScript;
    }
}

void CPhysicsObjectBase::onEnabled(bool enable)
{
    // The base goes first, because enableBodyAndGeoms reads the enabled state and attachParent as
    // they are after the change. The same holds for attachNotify and detachMe.
    CActorBase::onEnabled(enable);
    enableBodyAndGeoms();
}

void CPhysicsObjectBase::attachNotify()
{
    CActorBase::attachNotify();
    enableBodyAndGeoms();
}

void CPhysicsObjectBase::detachMe()
{
    CActorBase::detachMe();
    enableBodyAndGeoms();
}

void CPhysicsObjectBase::setPos(const CVector* newPos, const CMatrix* mat)
{
    CActorBase::setPos(newPos, mat);
    // Only the placement is handed to the body; its velocity is kept, unlike in warpTo.
    positionBody();
}

void CPhysicsObjectBase::warpTo(const CVector& newPos, const CMatrix& mat)
{
    CActorBase::warpTo(newPos, mat);
    stopBody();
}

void CPhysicsObjectBase::stopBody()
{
    if (body) {
        BodySetLinearVel(body, 0.0f, 0.0f, 0.0f);
        BodySetAngularVel(body, 0.0f, 0.0f, 0.0f);
        BodySetForce(body, 0.0f, 0.0f, 0.0f);
        BodySetTorque(body, 0.0f, 0.0f, 0.0f);
    }
    // Pending impulses go as well, or the next step would set the stopped body moving again.
    accumulatedImpulse = CVector(0.0f, 0.0f, 0.0f);
    accumulatedAngularImpulse = CVector(0.0f, 0.0f, 0.0f);
}

void CPhysicsObjectBase::destroyJoints()
{
    for (phJoint*& j : joints) {
        if (j)
            JointDestroy(j);
        j = nullptr;
    }
}

// ---- Joints --------------------------------------------------------------------------------

phJoint* CPhysicsObjectBase::createJoint(SJointData* data)
{
    if (!data)
        return nullptr;
    // The joint code gets the actor's frame and the world centre of mass separately, since the
    // body sits at the centre and not at the actor's origin.
    const SJointOwner owner = { this, body, pos, dirMat, pos + dirMat.xformB2I(centreOfMass), true,
                                "Invalid Joint Type", "CPhysicsObjectBase::createJoint - failed" };
    return createJointFromData(owner, *data);
}

phJoint* CPhysicsObjectBase::addJoint(SJointData* data)
{
    for (phJoint*& j : joints) {
        if (!j) {
            // If the joint cannot be created, null is stored, so the slot stays free. Null is also
            // the answer when all slots are taken.
            j = createJoint(data);
            return j;
        }
    }
    return nullptr;
}

void CPhysicsObjectBase::removeJoint(phJoint* joint)
{
    if (!joint)
        return;
    for (phJoint*& j : joints) {
        // The pointer is only compared until it is found among this object's joints, so a joint of
        // another object, or one already removed, is ignored.
        if (j == joint) {
            // The bodies are woken while the joint still links to them; afterwards they could stay
            // asleep in a pose that only the joint held.
            wakeJointBodies(j);
            JointDestroy(j);
            j = nullptr;
            return;
        }
    }
}

void CPhysicsObjectBase::removeAllJoints()
{
    for (phJoint* j : joints)
        wakeJointBodies(j);
    destroyJoints();
}

bool CPhysicsObjectBase::getTagToBodyMatrix(const char* tag, CXForm* out)
{
    if (!definition || !definition->file)
        return false;
    const CPhysicsFile& file = *definition->file;
    for (int i = 0; i < file.models.n(); i++) {
        // The first model in file order that has the tag answers; entries without a loaded model
        // are skipped.
        if (file.models[i].model && file.models[i].model->getTagToBodyMatrix(tag, out, 0.0f))
            return true;
    }
    return false;
}


// ---- The frame -----------------------------------------------------------------------------

bool CPhysicsObjectBase::needsToProcess() const
{
    // Code that ends one of these conditions asks here before it clears kActorFlag_Processes,
    // since another condition may still need the frame.
    return rollingPartIndex >= 0 || dieTimer > 0.0f || fadeIn < 1.0f || contactState == kContactSliding;
}

float CPhysicsObjectBase::rollFrequency(float speed)
{
    // At kRollingSpeed the result is 0.85, and about 37.2 above that it is 1.15. Nothing is
    // clamped, so faster spins go higher still.
    return 0.85f + ((fabsf(speed) - kRollingSpeed) / 37.175514f) * 0.29999995f;
}

float CPhysicsObjectBase::rollVolume(float speed, float radius)
{
    // speed times radius is the speed at the surface: 0.2 gives a volume of 0.1, 3.1 gives 0.55
    // and 6 gives 1. The result is not clamped.
    return 0.1f + ((fabsf(speed * radius) - 0.2f) / 5.8f) * 0.9f;
}

void CPhysicsObjectBase::process(float dt)
{
    if (pos.y < kLowestHeight) {
        die();
        return;
    }
    if (dieTimer > 0.0f) {
        dieTimer -= dt;
        if (dieTimer <= 0.0f) {
            die();
            return;
        }
    }
    if (fadeIn < 1.0f) {
        // The fade advances by the frame time, so a fade from 0 lasts one second.
        fadeIn += dt;
        if (fadeIn > 1.0f) {
            fadeIn = 1.0f;
            if (!needsToProcess())
                flags &= ~kActorFlag_Processes;
        }
    }
    processSounds(dt);
    // Cleared only after processSounds has read it, so a contact must be reported again to count
    // in the next frame.
    contactState = kContactNone;
}

void CPhysicsObjectBase::processSounds(float dt)
{
    const CPhysicsObjectProperties* props = getProperties();
    if (!props)
        return;
    if (props->slideSound) {
        if (contactState == kContactSliding) {
            if (!slideSound.isPlaying())
                slideSound = props->slideSound.start(pos, this, nullptr, 0, 0.0f, false);
            else
                slideSound.setPosition(pos);
        } else if (slideSound.isPlaying()) {
            slideSound.stop(false);
            // contactState is no longer sliding here, so needsToProcess answers for the remaining
            // reasons alone.
            if (!needsToProcess())
                flags &= ~kActorFlag_Processes;
        }
    }
    if (rollingPartIndex < 0 || !definition)
        return;
    const int kind = definition->collisionParts[rollingPartIndex].geomInfo.type;
    float speed = 0.0f;
    if (contactState == kContactTouching) {
        CVector w(0.0f, 0.0f, 0.0f);
        // The angular velocity is turned into the object's own frame, because the switch below
        // picks the spin around the geom's own axis: y for a cylinder, z for a capsule. A sphere
        // has no such axis, so its three components are summed.
        if (body)
            w = dirMat.xformI2B(bodyVector(BodyGetAngularVel(body)));
        switch (kind) {
        case eGeomTypeCylinder: speed = w.y; break;
        case eGeomTypeCapsule: speed = w.z; break;
        case eGeomTypeSphere: speed = w.x + w.y + w.z; break;
        }
        // The timer climbs while the object touches something and spins fast enough, and runs down
        // otherwise. A negative value is dropped at once, so a long rest does not delay the next
        // start.
        if (fabsf(speed) > kRollingSpeed)
            rollTimer = rollTimer < 0.0f ? dt : rollTimer + dt;
        else
            rollTimer -= dt;
    } else {
        rollTimer -= dt;
    }
    const bool playing = rollSound.isPlaying();
    if (playing && rollTimer <= 0.0f) {
        rollSound.stop(false);
        return;
    }
    // The sound starts only after the timer has reached its maximum and stops once it has run back
    // to 0. This keeps short bounces from switching it on and off.
    if (rollTimer < kRollTimerMax)
        return;
    rollTimer = kRollTimerMax;
    phGeom* geom = childGeoms[rollingPartIndex].geom;
    float radius = geom ? roundGeomRadius(kind, geom) : 0.0f;
    // A volume computed with radius 0 would ignore the speed, so 1 stands in.
    if (radius <= 0.0f)
        radius = 1.0f;
    if (!playing && props->rollingSound)
        rollSound = props->rollingSound.start(pos, this, nullptr, 0, 0.0f, false);
    else
        rollSound.setPosition(pos);
    rollSound.setFrequency(rollFrequency(speed));
    rollSound.setVolume(rollVolume(speed, radius));
}

void CPhysicsObjectBase::stopProcessing(EStopProcessingReason reason)
{
    CActorBase::stopProcessing(reason);
    // Without processing the fade no longer advances, and the object would stay half transparent.
    fadeIn = 1.0f;
    rollSound.stop(false);
    slideSound.stop(false);
}

void CPhysicsObjectBase::die()
{
    CPacket_CPhysicsObjectBase_die::buildAndSend(this);
    // The base's detachMe is named so that the override does not run enableBodyAndGeoms on an
    // object about to be disabled.
    CActorBase::detachMe();
    // The neighbours in the island are woken before the joints are destroyed, while the joints
    // still link them; whatever rested on this object can then fall.
    if (body && gPhysics)
        gPhysics->activateIsland(body);
    hitPoints = 0.0f;
    destroyJoints();
    const CPhysicsObjectProperties* props = getProperties();
    if (props && props->breakEffectName.text[0]) {
        // A handle of 0 means no effect was started. Otherwise it is placed and turned like the
        // object before the handle is released.
        const int effect = gFx->startEffect(props->breakEffectName.text, 0, true);
        if (effect) {
            gFx->setEffectPosition(effect, pos);
            gFx->setEffectOrientation(effect, dirMat);
            gFx->releaseEffect(effect);
        }
    }
    if (gGameBase)
        gGameBase->enableActor(this, false);
    else
        createStatus = kActorStatusDisabled;
    rollSound.stop(false);
    slideSound.stop(false);
    if (flags & kActorFlag_Recyclable)
        addToTransientRecycler();
}

// ---- Queries -------------------------------------------------------------------------------

bool CPhysicsObjectBase::collideWithMe(CCollisionInfo& query)
{
    // An object does not block the actor that carries it.
    if (query.queryingActor && query.queryingActor == attachParent)
        return false;
    if (query.primitiveType == eCollisionPrimitiveRay || query.primitiveType == eCollisionPrimitiveParticle)
        return false;
    if (!definition)
        return false;
    PROFILE_ENTER(gTagPhysObjCollideWithMe);
    const CPhysicsObjectDefinition& def = *definition;
    // The caller's context is saved, because each tested geom writes its own part, ground type and
    // geom into it. It is put back afterwards whether or not something was hit.
    const int oldPart = query.context.partIndex;
    const int oldGround = query.context.groundType;
    phGeom* const oldGeom = query.context.geom;
    bool hit = false;
    for (int i = 0; i < childGeoms.n(); i++) {
        phGeom* geom = childGeoms[i].geom;
        if (!geom || !(partStatus[def.collisionParts[i].logicalPartIndex] & kPartCollides))
            continue;
        query.context.partIndex = i;
        query.context.groundType = GeomGetGroundType(geom);
        query.context.geom = geom;
        // The box handed on is centred on the geom, so a size of (2, 4, 2) becomes -1..1, -2..2,
        // -1..1.
        const CVector half = def.collisionParts[i].geomInfo.size * 0.5f;
        if (collideGeom(geom, GeomGetPosition(geom), GeomGetRotation(geom), query,
                        CBoundingBox3D(half * -1.0f, half))) {
            hit = true;
            // Without this flag the remaining geoms are tested too, so the query can still find a
            // better hit.
            if (query.stopAtFirstHit)
                break;
        }
    }
    query.context.partIndex = oldPart;
    query.context.groundType = oldGround;
    query.context.geom = oldGeom;
    PROFILE_EXIT(gTagPhysObjCollideWithMe);
    return hit;
}

// ---- Drawing -------------------------------------------------------------------------------

void CPhysicsObjectBase::addToDisplayList(CDisplayList& list)
{
    addNodesToDisplayList(list);
}

CDisplayListNode* CPhysicsObjectBase::addNodesToDisplayList(CDisplayList& list)
{
    // The physics debug view draws the geoms over the model, which stays.
    if (!gRenderPhysicsObjects || !definition || !definition->file)
        return nullptr;
    PROFILE_ENTER(gTagPhysObjAddToDisplayList);
    const CPhysicsObjectDefinition& def = *definition;
    const CPhysicsFile& file = *def.file;
    instance(list);
    int pushed = 1;
    // This extra turn exists only in the display list; the body and the geoms do not follow it.
    if (displayBank != 0.0f) {
        CMatrix bank;
        bank.genMatrix(CEulerAngles(0.0f, 0.0f, displayBank));
        list.instance(CVector(0.0f, 0.0f, 0.0f), bank);
        pushed++;
    }
    // Each exit below goes through finish, which takes back as many transforms as were pushed and
    // closes the profile tag.
    auto finish = [&](CDisplayListNode* answer) {
        for (int i = 0; i < pushed; i++)
            list.instanceRestore();
        PROFILE_EXIT(gTagPhysObjAddToDisplayList);
        return answer;
    };
    const CPhysicsObjectProperties* props = getProperties();
    const int wanted = props && (props->flags & 2) ? 0x807 : 0x803;
    const int seen = list.checkBox(localBox, wanted);
    if (!(seen & 0x807) || !(seen & 3))
        return finish(nullptr);
    lastVisibleFrame = (s32)gFrameNumber;
    const bool fading = fadeIn < 1.0f;
    // Only the last second of the countdown is drawn translucent.
    const bool dying = dieTimer > 0.0f && dieTimer < 1.0f;

    // Which parts are shown and which of them are translucent.
    int nodeFlags = eDLNodeAllUnlit;
    int opaqueCount = 0, translucentCount = 0;
    auto partMaterial = [&file](const CPhysicsObjectRenderPart& r) {
        const CModel* model = file.models[r.modelIndex].model;
        return model->materialPal[model->parts[r.modelRenderPartIndex].materialIndex];
    };
    // Has to be asked before partMaterial, which dereferences the model without a test.
    auto isShown = [&](const CPhysicsObjectRenderPart& r) {
        return (partStatus[r.logicalPartIndex] & kPartDrawn) != 0 && file.models[r.modelIndex].model;
    };
    auto isTranslucent = [&](const CPhysicsObjectRenderPart& r) {
        const CMaterial* m = partMaterial(r);
        return (m && m->alphaMode > 1) || dying || fading;
    };
    // A first pass only counts, because a node's data is allocated for a fixed number of parts.
    // The second pass fills it.
    for (int i = 0; i < def.renderParts.n(); i++) {
        const CPhysicsObjectRenderPart& r = def.renderParts[i];
        if (!isShown(r))
            continue;
        const CMaterial* m = partMaterial(r);
        // One lit part and the node is lit.
        if (!m || !(m->flags & kMaterialUnlit))
            nodeFlags &= ~eDLNodeAllUnlit;
        if ((m && m->alphaMode > 1) || dying) {
            nodeFlags |= 2;
            translucentCount++;
        } else if (fading) {
            nodeFlags |= 6;
            translucentCount++;
        } else {
            nodeFlags |= 5;
            opaqueCount++;
        }
    }
    CDisplayListNode* opaque = nullptr;
    CDisplayListNode* translucent = nullptr;
    if (opaqueCount > 0) {
        // nodeFlags gathered bits from both kinds of parts, so each node clears the bit that
        // belongs to the other kind.
        opaque = list.addNodeNoTrivialReject(localBox, SModelDisplayListData::displayListCallback, nodeFlags & ~2,
                                             SModelDisplayListData::getSize(opaqueCount), nullptr);
        if (!opaque)
            return finish(nullptr);
    }
    if (translucentCount > 0) {
        translucent = list.addNodeNoTrivialReject(localBox, SModelDisplayListData::displayListCallback,
                                                  nodeFlags & ~1, SModelDisplayListData::getSize(translucentCount),
                                                  nullptr);
        if (!translucent)
            return finish(nullptr);
    }
    SModelDisplayListData* opaqueData = opaque ? SModelDisplayListData::layOut(opaque->userData, opaqueCount) : nullptr;
    SModelDisplayListData* translucentData =
        translucent ? SModelDisplayListData::layOut(translucent->userData, translucentCount) : nullptr;
    int o = 0, t = 0;
    for (int i = 0; i < def.renderParts.n(); i++) {
        const CPhysicsObjectRenderPart& r = def.renderParts[i];
        if (!isShown(r))
            continue;
        const CModel* model = file.models[r.modelIndex].model;
        // This must sort the parts exactly as the counting pass did, otherwise a slot index would
        // run past the space laid out for its node.
        SModelDisplayListData* data = isTranslucent(r) ? translucentData : opaqueData;
        const int slot = data == translucentData ? t++ : o++;
        data->parts[slot].mesh = model->parts[r.modelRenderPartIndex].mesh;
        data->parts[slot].transform = model->getPartToWorldMatrix(r.modelRenderPartIndex, 0);
        data->materials[slot] = partMaterial(r);
    }
    // While the object fades or dies every shown part is translucent, so for an opaque node this
    // call changes nothing.
    if (opaque)
        setupDisplayListChainData(list, opaque, opaqueData);
    if (translucent)
        setupDisplayListChainData(list, translucent, translucentData);
    if (opaque) {
        // Both kinds come back as one chain with the opaque node first; with only translucent
        // parts the answer is that node, and with nothing shown it is null.
        opaque->next = translucent;
        return finish(opaque);
    }
    return finish(translucent);
}

void CPhysicsObjectBase::setupDisplayListChainData(CDisplayList& list, CDisplayListNode* node, SModelDisplayListData*)
{
    const bool fading = fadeIn < 1.0f;
    const bool dying = dieTimer > 0.0f && dieTimer < 1.0f;
    if (!fading && !dying)
        return;
    SPhysicsObjectChainData* chain =
        (SPhysicsObjectChainData*)list.allocUserData((int)sizeof(SPhysicsObjectChainData), nullptr);
    // The node's own callback and data are kept in the new record before they are replaced, so
    // chainCallback can still draw the model through them.
    chain->chained.callback = node->callback;
    chain->chained.userData = node->userData;
    // In its last second dieTimer doubles as the opacity: with 0.25 s left the object is drawn at
    // a quarter. A running fade-in takes precedence.
    chain->opacity = fading ? fadeIn : dieTimer;
    node->callback = &CPhysicsObjectBase::chainCallback;
    node->userData = chain;
}

void CPhysicsObjectBase::chainCallback(SDisplayListCallbackInfo* info)
{
    const SPhysicsObjectChainData* chain = (const SPhysicsObjectChainData*)info->node->userData;
    // Depth tested but not written, blended by the constant opacity.
    const u32 polyFlag = CMini3D::polyFlag;
    const int blendFlag = CMini3D::blendFlag;
    const float alpha = CMini3D::constantColorA;
    CMini3D::polyFlag = 64;
    CMini3D::blendFlag = 1;
    CMini3D::setupFlags();
    // Multiplied with the opacity already set, so an outer fade still applies: 0.5 outside and 0.5
    // here draw at 0.25.
    CMini3D::setOpacity(alpha * chain->opacity);
    chain->chained.chain(info);
    // The render state is global, so all three values are put back and the flags set up again;
    // otherwise the nodes drawn next would inherit them.
    CMini3D::setOpacity(alpha);
    CMini3D::polyFlag = polyFlag;
    CMini3D::blendFlag = blendFlag;
    CMini3D::setupFlags();
}
