// The physics driver: the main world the level's bodies live in with its
// space, and the chunk world of the level's debris with its own, each with
// a contact joint group from the level's load on; the simulation rate; the
// ground types of surfaces. The main world's broad phase is the sweep
// space (sweep_space.h, sweep_objects.h).
#pragma once

#include "console/types.h"
#include "core/seam.h"
#include "core/math/box3d.h"
#include "core/math/vector.h"
#include "physics/core/collision_space.h"
#include "physics/world/sweep_objects.h"

struct Contact;
struct phBody;
struct phJoint;
struct phJointContact;
struct phJointContactGroup;
struct phJointGroup;
struct phJointVtable;
struct phWorld;

class CDisplayList;

// What a space's collision pass hands the near callback: the world whose
// bodies the contacts act on, the space and the joint group the contact
// joints are made in.
struct SPhysicsContext {
    phWorld* world;
    phSpace* space;
    phJointGroup* contactGroup;
};

// Room in each of the driver's per-substep geom lists; further entries are
// dropped.
enum { kMaxPhysicsListGeoms = 600 };

struct SPhysicsGeomList {
    int count;
    phGeom* geoms[kMaxPhysicsListGeoms];
};

// The space of the chunk world: each of its enabled geoms is tested against
// the level's set geom only, so debris never meets debris or actors.
struct phChunkSpace : phSpace {
    phChunkSpace();
    // Refreshes the bounds of the dirty geoms at the head of the list.
    void cleanGeoms() override;
    int getSizeInBytes() const override;
    void collide(void* data, phNearCallback callback) override;
    // Fatal: "phChunkSpace::collide2 - Not necessary".
    void collide2(void* data, phGeom* geom, phNearCallback callback) override;
};

class CPhysics {
public:
    // Makes the main world (ERP 0.5) with its space and the chunk world
    // (ERP 0.75) with a phChunkSpace, both with CFM 1e-5 and gravity
    // (0, -32, 0), at the rate of 60 steps a second. A second call is fatal
    // ("CPhysics::init - World already created").
    void init();
    // Destroys, each when present, the main contact group, the main space,
    // the main world, the chunk space, the chunk world and the chunk
    // contact group.
    void kill();
    bool isInitialised() const { return world != nullptr; }
    // A loaded set gets its level geom (physSetID: category 1, colliding
    // with everything) and both worlds their contact groups; killSet
    // destroys them.
    void initSet();
    void killSet();

    // The level's bodies live in the main world; null before init.
    phWorld* world = nullptr;
    phSpace* space = nullptr;
    phJointGroup* contactGroup = nullptr;
    // The debris of the level's breakables lives here; null before init.
    phWorld* chunkWorld = nullptr;
    phSpace* chunkSpace = nullptr;
    phJointGroup* chunkContactGroup = nullptr;
    // Filled during each main-world collision pass: geoms of sleeping
    // bodies an awake body touched (woken before the solve), and geoms of
    // awake jointed bodies that touched anything (for the jointed-body
    // check). Emptied at the start of each pass.
    SPhysicsGeomList geomsToWake;
    SPhysicsGeomList jointedGeomsInContact;

    // Pounds (clamped to 0.5 ... 10000) to physics mass, one unit of mass
    // being gPhysicsWeightScale pounds; and back.
    static float convertLbsToMass(float lbs);
    static float convertMassToLbs(float mass);
    // The simulation rate in steps a second: the factor an impulse is
    // multiplied by to become the force of one step; half of it for the
    // per-frame impulses of characters and bone-simulation actors.
    float getImpulseScalar() const { return simRate; }
    float getImpulseScalar2() const { return 0.5f * simRate; }
    float getSimRate() const { return simRate; }
    // Sets the rate and the main world's ERP to suit it: 0.75 at 30 or
    // less, else 0.5. Says so at most once a second.
    void setSimRate(float rate);

    // The main world's gravity, units per second squared; (0, -32, 0) at
    // first. The chunk world keeps (0, -32, 0). A sleeping body would not
    // feel a new gravity: a change wakes every sleeping body that is not
    // locked, at the start of the next process.
    void setGravity(const CVector& g);
    const CVector& getGravity() const { return gravity; }

    // Advances the main world by seconds in that many equal substeps, each
    // colliding its space, waking touched sleepers, stepping and telling
    // the geoms of their contacts; then tells the bodies that moved. The
    // chunk world takes one step of 1/30 s when its contact group exists,
    // whatever seconds is. The game passes 1/30 s in 2 substeps. Without a
    // main contact group one is made; with no time only the main space is
    // cleaned.
    void process(float seconds, int substeps);
    // The chunk world's step of 1/30 s alone (process ends with it): the
    // level's debris moves on while the main world's bodies stay.
    static constexpr float kChunkStepSeconds = 1.0f / 30.0f;
    void processChunkWorld();

    // Turns the contacts of a pair (o1's body pushed along their normals)
    // into one contact group of contact joints in the context's group, the
    // surfaces set by the two geoms' materials. A locked body counts as
    // static; bodies joined by a joint make no contacts; sleeping bodies an
    // awake one touches are listed for waking (woken at once in the chunk
    // world). The joints made (n), or 0.
    int processContacts(SPhysicsContext* context, phGeom* o1, phGeom* o2, Contact* contacts, int n);
    // A contact group of count zeroed contact joints in the group's current
    // arena, hung on both bodies (either may be null) and counted in the
    // world's step contacts; null when the arena refuses the size.
    static phJointContactGroup* createContactJointLocal(phBody* b1, phBody* b2, phGeom* g1, phGeom* g2,
                                                        phWorld* world, phJointGroup* group,
                                                        const phJointVtable* table, int count, bool mainWorld);
    // Gives count consecutive contact joints their bodies: with b1 null, b2
    // alone as the first body, reversed.
    static void phJointAttachContactLocal(phJointContact* first, phBody* b1, phBody* b2, int count);
    // For each awake body that has not moved in the last step (and has no
    // input pending): its last step's contact groups with the level's set
    // geom, made again whole in the context's group. They have no first
    // geom, so nothing is told of them.
    void addSetContactsToNonMovingBodies(SPhysicsContext* context);
    // The geoms' contact callbacks for the groups of the step just taken,
    // each once, subject to the geoms' speed thresholds.
    void notifyContacts(phWorld* world);
    // After the frame, on a snapshot of the awake bodies: one fallen below
    // -32667 sleeps; otherwise its input flag is cleared, its moved callback
    // called, its external forces zeroed and its derivative callback told
    // the frame is over.
    void notifyMoved();
    // The bodies the last moved notification looked at.
    int getMovedBodyCount() const { return movedBodyCount; }

    // Wakes the body and the island of each of its enabled geoms, entering
    // the geoms in the sweep objects first ("Error adding object to sweep
    // and prune system" is fatal when that fails).
    void activateIsland(phBody* body);
    // Wakes the island of one geom, entering it in the sweep objects first.
    void activateIsland(phGeom* geom);
    // A sweep pass begins: the lists of its contacts start empty.
    void beginSweepPass();
    // No effect: the worlds stay as they are.
    void stop() {}
    // Called once a level's bodies, joints and geoms are gone: anything
    // left in either world, or any geom but physSetID left in either space,
    // is listed and stops the program.
    void makeSureWorldIsEmpty();
    // Draws every geom of the space (null: the main space) in a colour that
    // tells its state; nothing when the main space is empty.
    void addDebug3DToDisplayList(CDisplayList& displayList, phSpace* drawn);

private:
    CVector gravity{ 0.0f, -32.0f, 0.0f };
    bool gravityChanged = false;
    float simRate = 60.0f;
    bool simRateTimeRecorded = false;
    u32 simRateTime = 0;
    int movedBodyCount = 0;
};

// Wakes the bodies of the context's geomsToWake: an entry whose body is
// awake already is cleared; a woken one gets a full auto-disable timer and,
// when its collide bits take the level (bit 0x01), its contacts with the
// level's set geom at once.
void enableCollidedBodies(SPhysicsContext* context);
// The emptiness check of one world and its space (null world: nothing).
void isWorldEmpty(phWorld* world, phSpace* space);
// Draws one geom in the colour (ARGB) at the given pose, or its own when
// both are null: placeable geoms and planes only.
void addGeomToDisplayList(CDisplayList& displayList, phGeom* geom, u32 colour, const float* position,
                          const float* rotation);

// The two-letter code of a ground type ("df" outside 0 to 30) and its debug
// colour (0xFFFF00FF outside 0 to 30).
const char* getGroundTypeCode(int groundType);
u32 getGroundTypeDebugColor(int groundType);

extern CPhysics* gPhysics;
// Pounds in one unit of physics mass; nothing changes it.
extern const float gPhysicsWeightScale;


struct SCollisionResult;

// The inverse of the body's mass as felt at the result's point along its
// normal, the body's rotational inertia included: 1/m + n . ((I^-1 (d x n))
// x d), d the point's offset from the body. The plain inverse mass for a
// zero normal or an unset point; 1.0, with a message, for a normal that is
// not of unit length.
float computeInvEffectiveMass(phBody* body, const SCollisionResult& result);

// The near callback of the physics world's spaces (data: an
// SPhysicsContext): the pair's contacts, at most 5, become contact joints.
void nearCallback(void* data, phGeom* o1, phGeom* o2);

