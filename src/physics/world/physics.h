// The physics driver: the main world the level's bodies live in with its
// space, and the chunk world of the level's debris with its own, each with
// a contact joint group from the level's load on; the simulation rate; the
// ground types of surfaces. The main world's broad phase is the sweep
// space (sweep_space.h, sweep_objects.h).
#pragma once

#include "console/types.h"
#include "core/math/box3d.h"
#include "core/math/vector.h"
#include "physics/world/sweep_objects.h"

struct Contact;
struct phBody;
struct phGeom;
struct phJoint;
struct phJointContact;
struct phJointContactGroup;
struct phJointGroup;
struct phJointVtable;
struct phSpace;
struct phWorld;

// What a space's collision pass hands the near callback: the world whose
// bodies the contacts act on, the space and the joint group the contact
// joints are made in.
struct SPhysicsContext {
    phWorld* world;
    phSpace* space;
    phJointGroup* contactGroup;
};

class CPhysics {
public:
    // Makes the main world (ERP 0.5) with the sweep space and the chunk world
    // (ERP 0.75) with its space, both with CFM 1e-5 and gravity (0, -32, 0),
    // at the rate of 60 steps a second. Once: a second call changes nothing.
    void init();
    // Destroys the contact groups, the spaces with their geoms and the
    // worlds with their bodies.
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

    // Pounds (clamped to 0.5 ... 10000) to physics mass, one unit of mass
    // being gPhysicsWeightScale pounds; and back.
    static float convertLbsToMass(float lbs);
    static float convertMassToLbs(float mass);
    // The simulation rate in steps a second: the factor an impulse is
    // multiplied by to become the force of one step; half of it for the
    // per-frame impulses of characters and bone-simulation actors.
    float getImpulseScalar() const { return simRate; }
    float getImpulseScalar2() const { return 0.5f * simRate; }
    // Sets the rate and the main world's ERP to suit it: 0.75 at 30 or
    // less, else 0.5. Says so at most once a second.
    void setSimRate(float rate);

    // The main world's gravity, units per second squared; (0, -32, 0) at
    // first. The chunk world keeps (0, -32, 0).
    void setGravity(const CVector& g);
    const CVector& getGravity() const { return gravity; }

    // Advances the main world by seconds in that many equal steps, each
    // colliding its space, making the contact joints, stepping and telling
    // the geoms of their contacts; then tells the bodies that moved. The
    // chunk world takes one step of 1/30 s when its contact group exists.
    // The game passes a fixed 1/30 s in 2 steps whatever the frame's length.
    // Without a contact group one is made; with no time only the space is
    // cleaned.
    void process(float seconds, int steps);

    // Turns the contacts of a pair (o1's body pushed along their normals)
    // into one contact group of contact joints in the context's group, with
    // the standard surface (mode 0x3014: bounce, soft normal, friction
    // scaled by the normal force). A locked body counts as static; a
    // sleeping one is woken; bodies joined by a joint make no contacts. The
    // joints made (n), or 0.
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
    // The geoms' contact callbacks for the groups of the step just taken,
    // each once, subject to the geoms' speed thresholds.
    void notifyContacts(phWorld* world);
    // After the frame, for each awake body: one fallen below -32667 sleeps;
    // otherwise its input flag is cleared, its moved callback called, its
    // external forces zeroed and its derivative callback told the frame is
    // over.
    void notifyMoved();
    // The bodies the last moved notification looked at.
    int getMovedBodyCount() const { return movedBodyCount; }

    // Wakes the sleeping bodies touching the geom: those with a geom in the
    // main space whose bounds overlap the geom's.
    void activateIsland(phGeom* geom);
    // A sweep pass begins: the lists of its contacts start empty.
    void beginSweepPass();
    // Each awake body of the context's world that did not move in the last
    // step (nor was given input) keeps its contacts with the level: the
    // last step's groups with the set geom are made again in the context's
    // group, without a first geom, so nothing is notified of them.
    void addSetContactsToNonMovingBodies(SPhysicsContext* context);

    // The geoms whose bodies a pass's contacts wake, and the one-geom
    // bodies' geoms that touched something in it (for the jointed-body
    // check); kMaxContactLists each.
    enum { kMaxContactLists = 600 };
    phGeom* geomsToWake[kMaxContactLists];
    int geomsToWakeCount = 0;
    phGeom* jointedGeomsInContact[kMaxContactLists];
    int jointedGeomsInContactCount = 0;

    // Every body comes to rest; the world stays.
    void stop() {}
    // Called once a level's bodies are gone: nothing may be left.
    void makeSureWorldIsEmpty() {}

private:
    CVector gravity{ 0.0f, -32.0f, 0.0f };
    float simRate = 60.0f;
    bool simRateTimeRecorded = false;
    u32 simRateTime = 0;
    int movedBodyCount = 0;
};

// The two-letter code of a ground type ("df" outside 0 to 30) and its debug
// colour (0xFFFF00FF outside 0 to 30).
const char* getGroundTypeCode(int groundType);
u32 getGroundTypeDebugColor(int groundType);

extern CPhysics* gPhysics;
// Pounds in one unit of physics mass; nothing changes it.
extern const float gPhysicsWeightScale;


struct phBody;
struct SCollisionResult;

// The inverse of the body's mass as felt at the result's point along its
// normal. The body's inertia is not yet part of it: the translational
// inverse mass, 0 for a body without positive mass.
float computeInvEffectiveMass(phBody* body, const SCollisionResult& result);

// The near callback of the physics world's spaces (data: an
// SPhysicsContext): the pair's contacts, at most 5, become contact joints.
void nearCallback(void* data, phGeom* o1, phGeom* o2);

// Releases the physics objects' shared definitions no one holds.
void resetPhysicsManager();
