// The physics driver: the main world the level's bodies live in with its
// space, and the chunk world of the level's debris with its own, each with
// a contact joint group from the level's load on; the simulation rate; the
// sweep-and-prune state's object slots and its quadtree over the level; the
// ground types of surfaces.
#pragma once

#include "console/types.h"
#include "core/math/box3d.h"
#include "core/math/vector.h"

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
    // Makes the main world (ERP 0.5) with a plain space and the chunk world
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

// A complete quadtree over the level's box in x and z (the full height in
// y): 341 nodes in 5 levels, node k's children 4k + 1 to 4k + 4, child q on
// the upper x side of its parent's centre when bit 0 of q is set and on the
// upper z side when bit 1 is; nodes 85 to 340 are the 256 leaves.
struct SQuadnode {
    s16 child[4];
    CBoundingBox3D box;
    CVector centre;
};

class CSweepObjects {
public:
    enum { kQuadtreeNodes = 341, kQuadtreeLeaves = 256, kQuadtreeLevels = 5, kMaxObjects = 1024 };

    CSweepObjects() { reset(); }
    void init() { reset(); }
    // No objects: every slot free, chained in order.
    void reset();
    int getObjectCount() const { return objectCount; }
    // Gives a geom without an entry (sweep index -1) a slot, which becomes
    // its sweep index; 1. A geom with an entry keeps it. With every slot taken the program stops ("CSweep
    // Objects::addObject - Too many objects (currently %d slots)").
    int addObject(phGeom* geom);
    // Frees the slot *index names and sets *index to -1; 1. An index above
    // 1023 (-1 included) or of a free slot changes nothing: -2.
    int removeObject(int* index);
    // The geom in a slot; null for a free or unknown one.
    phGeom* getObject(int index) const;
    // Builds the quadtree over the loaded level's box.
    void initQuadtree(const CBoundingBox3D& levelBox);
    void freeQuadtree();
    // The quadtree's nodes (null when none) and its root (-1 when none).
    const SQuadnode* getQuadtree() const { return quadtree; }
    int getQuadtreeRoot() const { return quadtree ? 0 : -1; }

private:
    struct SSlot {
        phGeom* geom;
        u8 active;
    };
    int objectCount = 0;
    int freeHead = 0;
    // Per slot: the next free slot, -1 at the end of the chain, -2 in use.
    int nextFree[kMaxObjects];
    SSlot slots[kMaxObjects];
    SQuadnode* quadtree = nullptr;
};

// The two-letter code of a ground type ("df" outside 0 to 30) and its debug
// colour (0xFFFF00FF outside 0 to 30).
const char* getGroundTypeCode(int groundType);
u32 getGroundTypeDebugColor(int groundType);

extern CPhysics* gPhysics;
// Pounds in one unit of physics mass; nothing changes it.
extern const float gPhysicsWeightScale;
extern CSweepObjects gSweepObjects;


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
