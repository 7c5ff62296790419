/*
 * Runs a heap of loose physics bodies that a single actor owns, draws and answers for. setup
 * caches the models, then setupStuff makes the bodies, scatters them through the actor's volume
 * and sorts them by kind; the bodies exist only after that, and until then getBoxCount gives 0 and
 * the loops do nothing. On each process call the bounding box is refitted, fallen bodies may go
 * back to their spawn points and the world's gravity may be turned. Drawing copies the poses into
 * a display-list node, and the callback later draws from that copy, not from the bodies. The
 * script functions reach process only through the static gravityHack and gravityDir, and the
 * gravity they change belongs to the whole physics world.
 */
#include "actors/box_test.h"

#include <math.h>
#include <string.h>

#include <new>
#include <utility>

#include "actorbase/physics_owner.h"
#include "collision/collision_info.h"
#include "core/math/mathutil.h"
#include "core/math/xform.h"
#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"
#include "core/memory/profile.h"
#include "core/memory/scratch.h"
#include "core/script_binding.h"
#include "core/text/strlist.h"
#include "actorbase/actor_base_globals.h"
#include "actorbase/damage_info.h"
#include "framework/dromel.h"
#include "gamebase/gamebase.h"
#include "physics/core/velocity.h"
#include "physics/world/geomutil.h"
#include "physics/world/physics.h"
#include "render/resources/mini3d.h"
#include "render/resources/model.h"
#include "render/scene/display_list.h"
#include "render/scene/render_context.h"
#include "world/portal_set.h"

int CBoxTest::fileVersion = CBoxTest::kFileVersion;
CEntityClassType CBoxTest::classType("CBoxTest", &CBoxTest::CreateFunc, &CBoxTest::fileVersion,
                                     CBoxTest::kFileVersion, &CActor::classType, sizeof(CBoxTest));
int CBoxTest::gravityHack = CBoxTest::eGravityOff;
int CBoxTest::gravityDir = 0;
const char CBoxTest::kGravityShiftSoundName1[] = "levels/0physics_demo2/gravity_pull_1";
const char CBoxTest::kGravityShiftSoundName2[] = "levels/0physics_demo2/gravity_pull_2";

static ProfileTag gTagBoxTestProcess("CBoxTest_process");
static ProfileTag gTagBoxTestProcessVisible("CBoxTest_processVisible");
static ProfileTag gTagBoxTestAddToDisplayList("CBoxTest_addToDisplayList");
static ProfileTag gTagBoxTestDisplayListCallback("CBoxTest_displayListCallback");

namespace {

const float kTestGravity = -32.0f;
// At this rate a full turn takes 6.2831855 / 0.07, about 90 seconds; the cues below fall about 22
// and 67 seconds after the start.
const float kTurnRate = 0.07f;        // radians a second
const float kFullTurn = 6.2831855f;
const float kFirstCue = 1.5707964f;   // π/2: straight down the first time
const float kSecondCue = 4.712389f;   // 3π/2: straight down again
// Larger than any coordinate in use: it stands for a box without limits, and with its signs
// reversed for an empty box that the first added point replaces.
const float kTestEmptyBound = 9.999999933815813e+36f;

CVector testBodyPosition(phBody* body)
{
    const float* p = BodyGetPosition(body);
    return CVector(p[0], p[1], p[2]);
}

// Clears the gathered force and torque as well as the velocities, since what is left in them would
// move the body again on the next step.
void stopTestBody(phBody* body)
{
    BodySetLinearVel(body, 0.0f, 0.0f, 0.0f);
    BodySetAngularVel(body, 0.0f, 0.0f, 0.0f);
    BodySetForce(body, 0.0f, 0.0f, 0.0f);
    BodySetTorque(body, 0.0f, 0.0f, 0.0f);
}

// Does nothing unless argument 0 is a CBoxTest. That object is only checked, not changed: the
// request goes into the statics, and the next CBoxTest to process acts on it.
void setGravityHack(void* block, const char* function, int hack, int dir)
{
    CScriptArgs args(block);
    if (scriptActorObject(args, 0, "CBoxTest", function, &CBoxTest::classType)) {
        CBoxTest::gravityHack = hack;
        CBoxTest::gravityDir = dir;
    }
}

void CBoxTest_messWithGravity_proxy(void* block)
{
    // Asking for the start while a turn is running begins again at angle 0, because process resets
    // the angle whenever it finds eGravityStart.
    setGravityHack(block, "messWithGravity", CBoxTest::eGravityStart, 0);
}

void CBoxTest_messWithGravity2_proxy(void* block)
{
    setGravityHack(block, "messWithGravity2", CBoxTest::eGravityStart, 1);
}

void CBoxTest_messWithGravity3_proxy(void* block)
{
    // Stops the turn where it is. process no longer writes the gravity once the state is off, so
    // the last direction stays until a setup or a destroyed CBox sets it straight down.
    setGravityHack(block, "messWithGravity3", CBoxTest::eGravityOff, 0);
}

// What the one node of the test carries: the actor and the body count,
// then a transform, a mesh and a material per body.
struct SBoxTestRenderData {
    // The arrays follow this header in the same block, each found from the end of the one before.
    // count must therefore be set before meshes() or materials() is called, and sizeFor must grow
    // with any array added. The block is plain memory cast to this type, so no constructor runs
    // for its entries.
    CBoxTest* actor;
    int count;

    CXForm* transforms() { return (CXForm*)(this + 1); }
    CMesh** meshes() { return (CMesh**)(transforms() + count); }
    CMaterial** materials() { return (CMaterial**)(meshes() + count); }
    static int sizeFor(int count)
    {
        return (int)sizeof(SBoxTestRenderData) + count * (int)(sizeof(CXForm) + sizeof(CMesh*) + sizeof(CMaterial*));
    }
};

} // namespace

// A CBox owns its body and geoms, so a copy would destroy them a second time. The null tests let
// an entry that was never filled be deleted, and let the array go after gPhysics has.
CBoxTest::CBox::~CBox()
{
    if (body)
        BodyDestroy(body);
    delete geoms;
    if (gPhysics)
        gPhysics->setGravity(CVector(0.0f, kTestGravity, 0.0f));
}

CBoxTest::CBoxTest()
    : useSphereModels(false), useCapsuleModels(false), useCylinderModels(false), useRectangleModels(false),
      boxCount(500), size(20.0f, 100.0f, 20.0f), castShadows(true), respawnAfterFalling(false),
      distanceFromBottomToRespawn(0.0f), boxes(nullptr), gravityAngle(0.0f)
{
    modelInstance.setModelName("test_block.smf");
}

CBoxTest::~CBoxTest()
{
    freeBoxes();
}

void CBoxTest::freeBoxes()
{
    delete[] boxes;
    boxes = nullptr;
}

void CBoxTest::initClass(CEntityClassTypeRegistry* registry)
{
    registry->registerEntityClassType(&classType);
    classType.inheritParentProperties();
#define OFFSET(member) ENTITY_MEMBER_OFFSET(CBoxTest, member)
    // The last argument of each add is the member's size in bytes: 1 for a bool, 4 for an int or
    // float. It has to change along with the member's type.
    const int model = (int)sizeof(CModelInstance);
    classType.add(CEntityProperty::eCModelInstance, "Box model", "modelInstance", OFFSET(modelInstance), true, model);
    classType.add(CEntityProperty::eBool, "Use Sphere models", "useSphereModels", OFFSET(useSphereModels), true, 1);
    classType.add(CEntityProperty::eCModelInstance, "Sphere model", "sphereModelInstance", OFFSET(sphereModelInstance),
                  true, model);
    classType.add(CEntityProperty::eBool, "Use Capsule models", "useCapsuleModels", OFFSET(useCapsuleModels), true,
                  1);
    classType.add(CEntityProperty::eCModelInstance, "Capsule model", "capsuleModelInstance",
                  OFFSET(capsuleModelInstance), true, model);
    classType.add(CEntityProperty::eBool, "Use Cylinder models", "useCylinderModels", OFFSET(useCylinderModels), true,
                  1);
    classType.add(CEntityProperty::eCModelInstance, "Cylinder model", "cylinderModelInstance",
                  OFFSET(cylinderModelInstance), true, model);
    classType.add(CEntityProperty::eBool, "Use Rectangle models", "useRectangleModels", OFFSET(useRectangleModels),
                  true, 1);
    classType.add(CEntityProperty::eCModelInstance, "Rectangle model", "rectangleModelInstance",
                  OFFSET(rectangleModelInstance), true, model);
    classType.add(CEntityProperty::eInt, "Count", "boxCount", OFFSET(boxCount), true, 4);
    classType.add(CEntityProperty::eCVector, "Size", "size", OFFSET(size), true, sizeof(CVector));
    classType.add(CEntityProperty::eBool, "Cast shadows", "castShadows", OFFSET(castShadows), true, 1);
    classType.add(CEntityProperty::eBool, "Respawn after falling", "respawnAfterFalling", OFFSET(respawnAfterFalling),
                  true, 1);
    classType.add(CEntityProperty::eFloat, "Distance from bottom to respawn", "distanceFromBottomToRespawn",
                  OFFSET(distanceFromBottomToRespawn), true, 4);
#undef OFFSET
    // The properties above are registered either way; only the script functions need the virtual
    // machine.
    if (!DromelVirtualMachine::isInitialised())
        return;
    DromelVirtualMachine::exportClass("CBoxTest", "CActor", -1);
    DromelVirtualMachine::exportNativeFunction("CBoxTest", "void messWithGravity()", CBoxTest_messWithGravity_proxy);
    DromelVirtualMachine::exportNativeFunction("CBoxTest", "void messWithGravity2()",
                                               CBoxTest_messWithGravity2_proxy);
    DromelVirtualMachine::exportNativeFunction("CBoxTest", "void messWithGravity3()",
                                               CBoxTest_messWithGravity3_proxy);
}

// The order of this table defines the kind numbers. The use arrays in setup and setupStuff and the
// geom types in setupStuff follow the same order, so a new kind has to go into all of them at the
// same place.
CModelInstance* CBoxTest::modelOfKind(int kind)
{
    CModelInstance* const models[kKinds] = { &modelInstance, &sphereModelInstance, &capsuleModelInstance,
                                             &cylinderModelInstance, &rectangleModelInstance };
    return models[kind];
}

bool CBoxTest::setup(String& error, CStrList& warnings)
{
    if (!CActorBase::setup(error, warnings))
        return false;
    // Checked before anything is allocated, as boxCount comes straight from the properties and
    // sizes the array, the loops and the render node.
    if (boxCount < 0 || boxCount > kMaxBoxes) {
        error.printf("CBoxTest::setup (%s) - boxCount %d is outside 0 to %d", name, boxCount, (int)kMaxBoxes);
        return false;
    }
    const bool use[kKinds] = { true, useSphereModels, useCapsuleModels, useCylinderModels, useRectangleModels };
    // The box model is cached even when other kinds are in use, because it is always one of the
    // choices. This must come before setupStuff, which reads the models' bounding boxes.
    for (int k = 0; k < kKinds; k++) {
        if (use[k] && !modelOfKind(k)->cache(error, warnings, true))
            return false;
    }
    if (!setupStuff())
        return false;
    flags |= kActorFlag_Collides;
    gPhysics->setGravity(CVector(0.0f, kTestGravity, 0.0f));
    // The state is static and outlives the actor, so a turn left running by an earlier CBoxTest is
    // ended here.
    gravityHack = eGravityOff;
    // Sounds that can't be cached don't fail the setup: their error and warnings go into these
    // locals and are dropped.
    DynamicString ignored;
    CStrList ignoredWarnings;
    gravitySound1.cache(kGravityShiftSoundName1, ignored, ignoredWarnings, false);
    gravitySound2.cache(kGravityShiftSoundName2, ignored, ignoredWarnings, false);
    return true;
}

bool CBoxTest::setupStuff()
{
    // Lets setup run again on the same actor: the old bodies leave the world before new ones are
    // made.
    freeBoxes();
    // A count of 0 still allocates one entry, which stays empty; the loops run to boxCount and
    // don't touch it.
    boxes = new (std::nothrow) CBox[boxCount > 0 ? boxCount : 1];
    if (!boxes)
        GTFO("CBoxTest::allocMemory - Out of it");
    // Packs the kinds in use without gaps, so that one random index can pick among them. With
    // spheres and cylinders on, kinds holds 0, 1, 3 and kindCount is 3.
    int kinds[kKinds];
    int kindCount = 0;
    kinds[kindCount++] = 0;
    const bool use[kKinds - 1] = { useSphereModels, useCapsuleModels, useCylinderModels, useRectangleModels };
    for (int k = 0; k < kKinds - 1; k++) {
        if (use[k])
            kinds[kindCount++] = k + 1;
    }
    const EGeomType geomOfKind[kKinds] = { eGeomTypeBox, eGeomTypeSphere, eGeomTypeCapsule, eGeomTypeCylinder,
                                           eGeomTypeBox };
    gRandomNumber = 0;
    const CBoundingBox3D& boxModelBox = modelInstance.getBoundingBox();
    const CVector diagonal = boxModelBox.max - boxModelBox.min;
    // Half the diagonal of the box model is the margin kept from the volume's sides, whatever kind
    // the body turns out to be. For a 1 by 1 by 1 model it is about 0.87.
    const float r = sqrtf(diagonal.x * diagonal.x + diagonal.y * diagonal.y + diagonal.z * diagonal.z) / 2.0f;
    const float mass = CPhysics::convertLbsToMass(32.0f);
    float identity[12] = { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0 };

    for (int i = 0; i < boxCount; i++) {
        CBox& box = boxes[i];
        box.body = BodyCreate(gPhysics->world);
        box.geoms = new (std::nothrow) CGeomContainer;
        if (!box.geoms)
            GTFO("CBoxTest::setup - Out of memory");
        box.kind = kindCount > 1 ? kinds[iRand(0, kindCount - 1)] : 0;
        CModelInstance* model = modelOfKind(box.kind);
        char message[kGeomErrorSize];
        // Fits the geoms to the model of the chosen kind and fills centreOffset, which drawing
        // needs to get from the body's centre back to the model's origin.
        if (!box.geoms->setup(model, box.body, mass, geomOfKind[box.kind], model->getBoundingBox(), kCategoryBits,
                              kCollideBits, &box.centreOffset, message))
            return false;
        // The body and its geoms stay disabled until the pose is set, so they don't take part in
        // the physics at a place they were not meant to be.
        box.geoms->disable();
        BodyDisable(box.body);
        BodySetActor(box.body, this);

        const float u1 = randomUnit(), u2 = randomUnit(), u3 = randomUnit();
        // The volume is centred on the actor in x and z but starts at its origin in y. With the
        // default size of 20, 100, 20 and a margin of 0.87, x and z run from -9.13 to 9.13 and y
        // from 0.87 to 99.13 as the random values go from 0 to 1. Bodies are not kept apart from
        // each other.
        const CVector local(-size.x / 2.0f + r + (size.x - 2.0f * r) * u1, r + (size.y - 2.0f * r) * u2,
                            -size.z / 2.0f + r + (size.z - 2.0f * r) * u3);
        // The actor's rotation turns the volume, but each body itself starts with the identity
        // rotation, lined up with the world.
        box.spawn = pos + dirMat.xformB2I(local);
        BodySetPosition(box.body, box.spawn.x, box.spawn.y, box.spawn.z);
        BodySetRotation(box.body, identity);
        BodyEnable(box.body);
        box.geoms->enable();
    }
    // Bodies of one kind together, smallest kind first.
    for (int i = 0; i < boxCount; i++) {
        // An exchange sort: kinds 2, 0, 1 become 0, 2, 1 and then 0, 1, 2. It puts equal meshes
        // side by side in the arrays later given to renderMesh.
        for (int j = i + 1; j < boxCount; j++) {
            if (boxes[j].kind < boxes[i].kind) {
                CBox& a = boxes[i];
                CBox& b = boxes[j];
                // Swapped member by member on purpose: swapping whole CBox objects would go
                // through a temporary whose destructor destroys a body still in use. A member
                // added to CBox needs its own swap here.
                std::swap(a.kind, b.kind);
                std::swap(a.body, b.body);
                std::swap(a.geoms, b.geoms);
                std::swap(a.centreOffset, b.centreOffset);
                std::swap(a.spawn, b.spawn);
            }
        }
    }
    computeBoundingBox();
    return true;
}

void CBoxTest::computeBoundingBox()
{
    CBoundingBox3D bounds;
    // The limits are the room the actor stands in, else the whole portal set, else none at all.
    const int room = gPortalSet ? gPortalSet->findRoomForPoint(pos) : -1;
    if (room >= 0)
        bounds = gPortalSet->getRoom(room)->box;
    else if (gPortalSet)
        bounds = gPortalSet->getBoundingBox();
    else
        bounds = CBoundingBox3D(CVector(-kTestEmptyBound, -kTestEmptyBound, -kTestEmptyBound),
                                CVector(kTestEmptyBound, kTestEmptyBound, kTestEmptyBound));
    // Starts inside out so that the first body added sets both corners. If no body lies within the
    // limits, it is passed on in this state.
    CBoundingBox3D box(CVector(kTestEmptyBound, kTestEmptyBound, kTestEmptyBound),
                       CVector(-kTestEmptyBound, -kTestEmptyBound, -kTestEmptyBound));
    for (int i = 0; i < getBoxCount(); i++) {
        const CVector p = testBodyPosition(boxes[i].body);
        // A body that has left the room must not stretch the box, which decides both whether the
        // heap is drawn and whether a collision query looks at the bodies.
        if (p.x < bounds.min.x || p.y < bounds.min.y || p.z < bounds.min.z || p.x > bounds.max.x ||
            p.y > bounds.max.y || p.z > bounds.max.z)
            continue;
        // The box is kept in the actor's space. With an unturned actor at the origin, a body at
        // (3, 4, 0) gives -7 to 13 in x, -6 to 14 in y and -10 to 10 in z.
        box.add(dirMat.xformI2B(p - pos), 10.0f);
    }
    setBoundingBox(box);
}

void CBoxTest::process(float dt)
{
    PROFILE_ENTER(gTagBoxTestProcess);
    computeBoundingBox();
    for (int i = 0; i < getBoxCount(); i++) {
        CBox& box = boxes[i];
        // Renewed on every call so that resting bodies don't fall asleep and still follow when the
        // gravity turns.
        BodySetAutoDisableTimerToMax(box.body);
        // The limit is a world height below the actor's origin: with the actor at y 10 and a
        // distance of 50, a body goes back once it is under -40. It keeps its rotation, but its
        // motion is cleared so that it doesn't arrive at its falling speed.
        if (respawnAfterFalling && testBodyPosition(box.body).y < pos.y - distanceFromBottomToRespawn) {
            BodySetPosition(box.body, box.spawn.x, box.spawn.y, box.spawn.z);
            stopTestBody(box.body);
        }
    }
    if (gravityHack != eGravityOff) {
        if (gravityHack == eGravityStart) {
            gravityAngle = 0.0f;
            gravityHack = eGravityTurning;
        }
        // The angle before the step is kept so that a cue sounds only on the step that crosses it.
        // On the step that wraps round, this value is near a full turn and above both cues, so
        // neither sounds.
        const float before = gravityAngle;
        gravityAngle += kTurnRate * dt;
        if (gravityAngle > kFullTurn)
            gravityAngle -= kFullTurn;
        // The absolute value keeps the gravity from ever pointing up. At angle 0 it is (-32, 0,
        // 0), wholly sideways; at a quarter turn (0, -32, 0); at half a turn (32, 0, 0); at three
        // quarters straight down again.
        const float across = kTestGravity * cosf(gravityAngle), down = kTestGravity * fabsf(sinf(gravityAngle));
        gPhysics->setGravity(gravityDir == 1 ? CVector(0.0f, down, across) : CVector(across, down, 0.0f));
        if (before < kFirstCue && gravityAngle >= kFirstCue)
            gravitySound1.start(nullptr, nullptr, 0, false, 0.0f, false);
        if (before < kSecondCue && gravityAngle >= kSecondCue)
            gravitySound2.start(nullptr, nullptr, 0, false, 0.0f, false);
    }
    PROFILE_EXIT(gTagBoxTestProcess);
}

void CBoxTest::onEnabled(bool enable)
{
    CActorBase::onEnabled(enable);
    debugPrintf(enable ? "Enabling CBoxTest actor : %s\n" : "Disabling CBoxTest actor : %s\n", name);
    for (int i = 0; i < getBoxCount(); i++) {
        if (enable) {
            BodyEnable(boxes[i].body);
            boxes[i].geoms->enable();
        } else {
            BodyDisable(boxes[i].body);
            boxes[i].geoms->disable();
        }
    }
}

void CBoxTest::addToDisplayList(CDisplayList& list)
{
    // Leaves before the profile tag is entered and the instance set, so both stay paired with
    // their ends below.
    if (!boxes || boxCount == 0)
        return;
    PROFILE_ENTER(gTagBoxTestAddToDisplayList);
    instance(list);
    // The same flags go to the check and to the node, so a change to one must reach both.
    const int nodeFlags = castShadows ? 21 : 17;
    if (list.checkBox(localBox, nodeFlags)) {
        CDisplayListNode* node = list.addNodeNoTrivialReject(localBox, &CBoxTest::displayListCallback, nodeFlags,
                                                             SBoxTestRenderData::sizeFor(boxCount), nullptr);
        // Without a node the heap is not drawn this time; the instance is still restored below.
        if (node) {
            SBoxTestRenderData* data = (SBoxTestRenderData*)node->userData;
            data->actor = this;
            data->count = boxCount;
            for (int i = 0; i < boxCount; i++) {
                const CBox& box = boxes[i];
                const float* R = BodyGetRotation(box.body);
                CXForm& x = data->transforms()[i];
                // Fills the elements that the rotation loops below leave alone.
                x.identity();
                // Rows of the transform are the body's axes (its rotation's columns).
                for (int row = 0; row < 3; row++)
                    for (int col = 0; col < 3; col++)
                        x.e[row * 4 + col] = R[col * 4 + row];
                // Turns the centre offset into world space; taking it from the body's position
                // gives the model's origin. With an offset of (0, 1, 0) and the body a quarter
                // turn about z, it becomes (-1, 0, 0), so the model is drawn 1 further along x
                // than the body's centre.
                const CVector offset(R[0] * box.centreOffset.x + R[1] * box.centreOffset.y + R[2] * box.centreOffset.z,
                                     R[4] * box.centreOffset.x + R[5] * box.centreOffset.y + R[6] * box.centreOffset.z,
                                     R[8] * box.centreOffset.x + R[9] * box.centreOffset.y +
                                         R[10] * box.centreOffset.z);
                x.setTrans(testBodyPosition(box.body) - offset);
                CModel* model = modelOfKind(box.kind)->getModelPtr();
                // Only the first part of a model is drawn. A model without parts leaves a null
                // mesh, which the callback takes as the sign to skip the body.
                data->meshes()[i] = model->parts.n() > 0 ? model->parts[0].mesh : nullptr;
                data->materials()[i] =
                    model->parts.n() > 0 && model->materialCount > 0 ? model->materialPal[model->parts[0].materialIndex]
                                                                     : nullptr;
            }
        }
    }
    list.instanceRestore();
    PROFILE_EXIT(gTagBoxTestAddToDisplayList);
}

void CBoxTest::displayListCallback(SDisplayListCallbackInfo* info)
{
    PROFILE_ENTER(gTagBoxTestDisplayListCallback);
    SBoxTestRenderData* data = (SBoxTestRenderData*)info->node->userData;
    // The transforms already hold world positions, so nothing may be added to them.
    CMini3D::setOrigin(CVector(0.0f, 0.0f, 0.0f));
    // Bodies of a kind whose model has no drawn part are left out.
    int drawn = 0;
    for (int i = 0; i < data->count; i++) {
        if (!data->meshes()[i])
            continue;
        // Closes the gaps in place. drawn never exceeds i, so no entry is overwritten before it is
        // read, and the order by kind is kept: meshes A, null, B become A, B with drawn at 2.
        data->transforms()[drawn] = data->transforms()[i];
        data->meshes()[drawn] = data->meshes()[i];
        data->materials()[drawn] = data->materials()[i];
        drawn++;
    }
    info->renderMesh(data->meshes(), data->materials(), drawn, data->transforms());
    PROFILE_EXIT(gTagBoxTestDisplayListCallback);
}

bool CBoxTest::collideWithMe(CCollisionInfo& query)
{
    if (query.purpose == 1 || query.purpose == kCollisionPurposeCamera)
        return false;
    // The tests work on a copy, so a query that misses goes back to the caller unchanged.
    CCollisionInfo* copy = new (pushScratchMemory((int)sizeof(CCollisionInfo))) CCollisionInfo(query);
    bool hit = collideWithMyBoundingBox(*copy);
    // For these two purposes touching the common box is not enough: a body must be hit too, each
    // taken as a sphere of radius 1 whatever its shape. For the other purposes the box alone
    // decides.
    if (hit && (query.purpose == 2 || query.purpose == 5)) {
        hit = false;
        for (int i = 0; i < getBoxCount() && !hit; i++)
            hit = copy->intersectSphere(testBodyPosition(boxes[i].body), 1.0f);
    }
    if (hit)
        query = *copy;
    // Scratch memory runs no destructors, so the copy is destroyed by hand, then popped with the
    // size it was pushed with.
    copy->~CCollisionInfo();
    popScratchMemory((int)sizeof(CCollisionInfo));
    return hit;
}

bool CBoxTest::getHurt(SDamageInfo& damage)
{
    // Happens before the game is asked, so even damage it refuses wakes the whole heap.
    for (int i = 0; i < getBoxCount(); i++) {
        BodyEnable(boxes[i].body);
        boxes[i].geoms->enable();
    }
    if (gGameBase && !gGameBase->actorDamagedByAttack(this, (int)damage.attackId))
        return false;
    damage.handled = 1;
    // Measured from the hit point to a body's centre; a body exactly at this distance is left out.
    const float reach = damage.strength > 20.0f ? 4.0f : 1.0f;
    const CVector& impulse = damage.notify.impulse;
    float push = sqrtf(impulse.x * impulse.x + impulse.y * impulse.y + impulse.z * impulse.z);
    // Damage without an impulse still pushes, with a force of length 1.
    if (push == 0.0f)
        push = 1.0f;
    const CVector hitPoint = damage.notify.result.point;
    for (int i = 0; i < getBoxCount(); i++) {
        const CVector p = testBodyPosition(boxes[i].body);
        const CVector d = p - hitPoint;
        if (sqrtf(d.x * d.x + d.y * d.y + d.z * d.z) >= reach)
            continue;
        // The direction runs from the source to the hit point and is the same for every body in
        // reach. With the source at the origin, the hit at (0, 0, 10) and an impulse of length 5,
        // the force is (0, 0, 5). A source at the hit point itself gives no direction and so no
        // force.
        CVector dir = hitPoint - damage.wSourceOfDamage;
        const float len = sqrtf(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
        dir = len > 0.0f ? dir * (push / len) : CVector(0.0f, 0.0f, 0.0f);
        BodyEnable(boxes[i].body);
        // Applied at the hit point rather than the body's centre, so a body struck off centre also
        // spins.
        BodyAddExternalForceAtPos(boxes[i].body, dir.x, dir.y, dir.z, hitPoint.x, hitPoint.y, hitPoint.z);
    }
    return true;
}
