// Worlds, rigid bodies, joints and joint groups of the physics core.
//
// A world holds bodies and the joints between them, its gravity and the
// global constraint parameters. A body holds a pose, velocities, mass
// properties, force accumulators and the flags that decide whether it is
// simulated: a new body is asleep; enabling one wakes every unlocked,
// sleeping body joined to it; locking one locks and sleeps its whole jointed
// group. Joints tie one body to another or to the world; each joint type
// extends phJoint and hands its constraint rows to the solver through its
// table (phJointVtable) and the row interface phJoint::Info1 / Info2.
// Joints made in bulk every step (contacts) live in a joint group's two
// arenas, used in turn, so that the last step's joints stay readable while
// the next step's are made.
//
// Vectors are 3 floats stored in 4, rotations 3 rows of 4 floats whose
// columns are the body's axes, quaternions (w, x, y, z). Velocities are per
// second; forces accumulate over a step.
#pragma once

#include "console/types.h"
#include "physics/core/mass.h"

class CVector;
struct phGeom;
struct phBody;
struct phJoint;
struct phJointContactGroup;
struct phWorld;

// ---- Worlds ---------------------------------------------------------------------------------

struct phWorld {
    phBody* firstBody;
    phJoint* firstJoint;       // every joint of the world, grouped or not
    s32 bodyCount;
    s32 jointCount;
    float gravity[4];          // units per second squared
    float globalErp;
    float globalCfm;
    phBody* firstEnabledBody;  // the awake bodies
    s32 enabledBodyCount;
    // Contact joints hung on bodies since the last step; the step sizes its
    // contact array by it and sets it back to 0.
    s32 stepContactCount;
    // A nesting count around enable, disable, lock, destroy and the step's
    // body walks; nothing refuses work because of it.
    s32 lockDepth;
    // The solver's working block, kept from step to step and grown when a
    // step needs more, so that a steady simulation allocates nothing.
    void* solverBlock;
    s32 solverBlockSize;
};

// An empty world: no gravity, ERP 0.2, CFM 1e-5. "WorldCreate - Out of
// memory" is fatal.
phWorld* WorldCreate();
// Frees every body (their geoms are not detached: destroy or detach them
// first) and every joint; a joint of a joint group only loses its world and
// bodies, with "WorldDestroy - world contains joint group" printed.
void WorldDestroy(phWorld* world);
void WorldSetGravity(phWorld* world, float x, float y, float z);
void WorldSetERP(phWorld* world, float erp);
void WorldSetCFM(phWorld* world, float cfm);

// ---- Bodies ---------------------------------------------------------------------------------

// Body flags.
enum : u32 {
    kBodyDisabled = 4,           // asleep: not in the enabled list, velocities zero
    kBodyInputPending = 16,      // set by BodyInputNextFrame, cleared by the physics world
    kBodyLocked = 32,            // held asleep; external forces ignored
    kBodyHighFidelityOnce = 64,  // the next step runs at least 100 solver iterations
    kBodyNotifyContacts = 128,   // a geom of the body has a contact-notify callback
};

// How hard the solver works on a body's island.
enum ESimFidelity : s32 {
    eSimFidelityLow = 0,
    eSimFidelityNormal = 1,
    eSimFidelityHigh = 2,        // raises the solver's iterations
};

// A link of a body's list of the contact groups made for it.
struct contactGroupLink {
    contactGroupLink* next;
    phJointContactGroup* group;
};

struct phJointNode;

typedef void (*phNotifyMovedCallback)(void* context);
// Supplies extra force and torque at the start of each step; the physics
// world also calls it with null pointers and step 0 after its frame.
typedef void (*phDerivativeCallback)(void* context, float* force, float* torque, float step);

struct phBody {
    phWorld* world;
    phBody* next;                 // in the world's body list
    phBody** prevLink;
    s32 tag;                      // the island search's mark; the index in a step
    phBody* prevEnabled;
    ESimFidelity fidelity;
    float timeFactor;             // the pose is integrated over the step times this
    contactGroupLink* lastContactGroups;   // the last step's, for notification
    u32 flags;
    phJointNode* firstJoint;
    // While not 0 a transformed geom keeps its previous position when its
    // bounds are refreshed and the level's tunnelling test always runs.
    s32 tunnelHoldCount;
    float rotation[12];
    float position[4];
    float prevPosition[4];        // before the current step
    phBody* nextEnabled;
    float invMass;
    phGeom* firstGeom;            // chained through the geoms' bodyNext
    contactGroupLink* contactGroups;       // the current step's
    s32 islandIndex;
    float autoDisableTimer;       // seconds of rest left, 0 to 1
    float gravityScale;
    Mass mass;
    float invInertia[12];         // body frame
    float quaternion[4];
    float linearVel[4];
    float angularVel[4];
    float force[4];
    float torque[4];
    float externalForce[4];       // from outside the physics world, kept over a frame
    float externalTorque[4];
    float lastLinearVel[4];       // at the start of the current step
    float lastAngularVel[4];
    float angularVelLimit;        // per component
    float linearVelLimit;
    void* owner;                  // the game's object the body belongs to; never read here
    void* notifyContext;
    phNotifyMovedCallback notifyMovedCallback;
    phDerivativeCallback derivativeCallback;
    void* worldContactList;       // the physics world's own per-body list
};

// A new body at the head of the world's list: asleep, mass 1 with identity
// inertia, at the origin, speed limits 5π and 1000. "BodyCreate - Out of
// memory" is fatal.
phBody* BodyCreate(phWorld* world);
// Sleeps the body, detaches its geoms (each keeps the last pose) and its
// joints (which survive, attached to nothing), and frees it.
void BodyDestroy(phBody* body);
int BodyGetSizeInBytes(phBody* body);
// A teleport: the previous position is the new one too. The body's geoms
// are marked moved.
void BodySetPosition(phBody* body, float x, float y, float z);
// Stored through a normalised quaternion, so it comes back orthonormal.
void BodySetRotation(phBody* body, const float* R);
float* BodyGetPosition(phBody* body);
float* BodyGetRotation(phBody* body);
// A zero mass makes the body ignore forces; an inertia that is not positive
// definite is replaced by identity with a message.
void BodySetMass(phBody* body, const Mass* mass);
void BodyGetMass(phBody* body, Mass* mass);
float BodyGetMassValue(phBody* body);

// Velocities are clamped per component to the body's limits.
void BodySetLinearVel(phBody* body, float x, float y, float z);
void BodySetAngularVel(phBody* body, float x, float y, float z);
float* BodyGetLinearVel(phBody* body);
float* BodyGetAngularVel(phBody* body);
float* BodyGetLastLinearVel(phBody* body);
// angularVel × (1 − a b).
void BodyAngularVelDamp(phBody* body, float a, float b);
void BodySetAngularVelLimit(phBody* body, float limit);
void BodySetLinearVelLimit(phBody* body, float limit);
// The velocity of the world point (x, y, z) now, and at the start of the
// step, into out (3 floats).
void BodyGetPointVel(phBody* body, float x, float y, float z, float* out);
void BodyGetLastPointVel(phBody* body, float x, float y, float z, float* out);

// Forces and torques keep the body awake (its timer goes to 1), except the
// dampening ones. External forces do nothing at all on a locked body.
void BodyAddForce(phBody* body, float fx, float fy, float fz);
void BodyAddTorque(phBody* body, float tx, float ty, float tz);
void BodyAddForceAtPos(phBody* body, float fx, float fy, float fz, float px, float py, float pz);
// Delivered over one step: the impulse times impulseScalar, the physics
// world's simulation rate (CPhysics::getImpulseScalar).
void BodyAddImpulse(phBody* body, const CVector& impulse, float impulseScalar);
void BodyAddExternalForce(phBody* body, float fx, float fy, float fz);
void BodyAddExternalTorque(phBody* body, float tx, float ty, float tz);
void BodyAddExternalForceAtPos(phBody* body, float fx, float fy, float fz, float px, float py, float pz);
void BodyAddDampeningForce(phBody* body, float fx, float fy, float fz);
void BodyAddDampeningTorque(phBody* body, float tx, float ty, float tz);
void BodySetForce(phBody* body, float fx, float fy, float fz);
void BodySetTorque(phBody* body, float tx, float ty, float tz);

// Wakes a sleeping, unlocked body and every unlocked sleeping body joined to
// it; only this body's timer goes to 1.
void BodyEnable(phBody* body);
// Sleeps the body (velocities zeroed); does not spread through joints.
void BodyDisable(phBody* body);
// Links the body into the enabled list and wakes its neighbours, without
// the lock test; the core's own variant.
void BodyEnableNoTest(phBody* body);
// BodyEnable and BodyDisable that leave lockDepth (and the timer) alone.
void BodyEnableAlreadyLocked(phBody* body);
void BodyDisableAlreadyLocked(phBody* body);
int BodyIsEnabled(phBody* body);
// Locks and sleeps the body's whole jointed group; unlocking unlocks the
// group and wakes nothing.
void BodyLock(phBody* body);
void BodyUnlock(phBody* body);
int BodyIsLocked(phBody* body);
// 1 when the body has been at rest during the last step (timer below 1).
int BodyIsAutoDisableCandidate(phBody* body);
void BodySetAutoDisableTimerToMax(phBody* body);
// Marks input for the next frame; the timer goes to 0.9.
void BodyInputNextFrame(phBody* body);

void BodySetFidelity(phBody* body, ESimFidelity fidelity);
void BodySetOwner(phBody* body, void* owner);
void* BodyGetOwner(const phBody* body);
void BodySetNotifyContext(phBody* body, void* context);
void BodySetNotifyMovedCallback(phBody* body, phNotifyMovedCallback callback);
void BodySetDerivativeCallback(phBody* body, phDerivativeCallback callback);
void BodySetGravityScale(phBody* body, float scale);
void BodySetTimeFactor(phBody* body, float factor);

// ---- Joints ---------------------------------------------------------------------------------

// Joint flags.
enum : u32 {
    kJointInGroup = 1,    // lives in a joint group's arena
    kJointReversed = 2,   // its one body was given as the second
};

// One end of a joint in a body's joint list: the joint and, in body, the
// body at the other end.
struct phJointNode {
    phJoint* joint;
    phBody* body;
    phJointNode* next;
};

// The changes of velocity a joint's rows gave its bodies, summed over the
// steps since its owner last cleared it.
struct JointFeedback {
    float force1[4];
    float torque1[4];
    float force2[4];
    float torque2[4];
};

struct phJointVtable;

struct phJoint {
    // What a joint type reports of its rows for a step.
    struct Info1 {
        s32 rowCount;           // 0 to 6; 0 drops the joint from the step
        s32 unboundedRowCount;  // the first rows, with unbounded multipliers
    };
    // The solver's row arrays, which the joint type fills. A row reads: the
    // first body's blocks on its velocities plus the second's on its own
    // equal rhs, the multiplier kept in [lowLimit, highLimit], softened by
    // cfm. Each Jacobian block is 3 floats; the fourth after it belongs to
    // the solver.
    struct Info2 {
        float stepRate;         // 1 / step length
        float erp;              // the world's
        float* jLinear1;
        float* jAngular1;
        float* jLinear2;
        float* jAngular2;
        s32 rowSkip;            // floats from one row's block to the next's
        float* rhs;
        float* cfm;             // preset to the world's
        float* lowLimit;        // preset to minus infinity
        float* highLimit;       // preset to plus infinity
        // Preset to -1; k >= 0 bounds the row by ±|highLimit × λk| (friction
        // on the normal row k).
        int* frictionIndex;
    };

    phWorld* world;
    phJoint* next;              // in the world's joint list
    phJoint** prevLink;
    s32 tag;                    // the island search's mark
    const phJointVtable* typeTable;
    u32 flags;
    phJointNode node0;          // the first body; threaded into the second body's list
    phJointNode node1;          // the second body; threaded into the first body's list
    JointFeedback* feedback;
    float jointErp;             // used in place of the world's when 0 or more
    float jointCfm;
    float lambda[6];            // the rows' last multipliers, the next step's start
    void* owner;                // the game's object the joint belongs to; never read here
};

// One per joint type.
struct phJointVtable {
    s32 size;                   // the type's record: the base and its own fields
    void (*init)(phJoint* joint);
    void (*getInfo1)(phJoint* joint, phJoint::Info1* info);
    void (*getInfo2)(phJoint* joint, phJoint::Info2* info);
    s32 type;                   // the type number
};

// Joint type numbers (2 is not used).
enum {
    kJointTypeBall = 1,
    kJointTypeHinge = 3,
    kJointTypeSlider = 4,
    kJointTypeContact = 5,
    kJointTypeUniversal = 6,
    kJointTypeHinge2 = 7,
    kJointTypeFixed = 8,
    kJointTypeAMotor = 9,
    kJointTypeLMotor = 10,
};

struct phJointGroup;

// A joint of the table's type, detached, in the world's joint list: from
// the engine heap ("createJoint - Out of memory" is fatal) or, with a group,
// from its current arena (null when the record is too large for an arena).
phJoint* createJoint(phWorld* world, phJointGroup* group, const phJointVtable* table);
// The base fields' defaults, linked at the head of the world's joint list.
void JointInit(phWorld* world, phJoint* joint);
// Attaches to two bodies; with b1 null, to b2 alone as the first body
// (reversed). A locked body joined to an unlocked one is unlocked with its
// group, with a message.
void JointAttach(phJoint* joint, phBody* b1, phBody* b2);
// Detaches and frees a joint; a joint of a group is left alone.
void JointDestroy(phJoint* joint);
// Takes the joint out of both bodies' lists and clears its two bodies.
void removeJointReferencesFromAttachedBodies(phJoint* joint);
int JointGetType(phJoint* joint);
// Index 0 or 1 as given to JointAttach (a reversed joint answers null for
// 0); null for any other index.
phBody* JointGetBody(phJoint* joint, int index);
void JointSetOwner(phJoint* joint, void* owner);
void* JointGetOwner(const phJoint* joint);
int JointGetSizeInBytes(phJoint* joint);
void JointSetFeedback(phJoint* joint, JointFeedback* feedback);
// 1 when a joint other than of that type joins a to b.
int AreConnectedExcluding(phBody* a, phBody* b, int type);

// ---- Joint groups ---------------------------------------------------------------------------

// A bump allocator over a chain of blocks. A block starts with a header
// {next block, used bytes, block size}; objects follow from 16 bytes in,
// each on a 16-byte boundary of the block. Blocks are kept and reused.
struct phObjectStack {
    enum {
        kBlockSize = 16384,
        kHeaderSize = 16,
        kMaxObjectSize = 16357,   // the largest request an arena serves
    };
    struct SBlock {
        SBlock* next;
        s32 used;
        s32 size;
    };
    SBlock* firstBlock;
    SBlock* currentBlock;
    SBlock* iterBlock;
    s32 iterOffset;

    // size bytes at the used mark; a request over kMaxObjectSize prints its
    // message and answers null. Growing prints a warning.
    void* alloc(int size);
    // The current block becomes the first, refilled from its start.
    void reset();
    // Frees every block.
    void freeBlocks();
};

struct phJointGroup {
    s32 allocatedCount;         // joints allocated since the last clear
    phObjectStack* currentStack;
    phObjectStack* stackA;
    phObjectStack* stackB;
};

// The contact joints made for one geom pair in one step, allocated in one
// piece: the links into the two bodies' contactGroups lists, the fields,
// then jointCount contact joint records back to back.
struct phJointContactGroup {
    contactGroupLink links[2];
    phGeom* geom1;
    s32 jointCount;
    phGeom* geom2;
};

// A group whose arenas each start with a block of that many bytes (0: blocks
// come at first use). "JointGroupCreate - Out of memory" is fatal.
phJointGroup* JointGroupCreate(int preallocationSize);
// Empties the group, then frees it with its arenas.
void JointGroupDestroy(phJointGroup* group);
// Detaches and unlinks from its world every joint of the current arena (it
// must hold joint records only), then clears.
void JointGroupEmpty(phJointGroup* group);
// Switches to the other arena and resets it; the joints just made stay
// valid until the clear after next. Nothing is detached: clearing suits
// records in no list of the world (the physics world's contact groups); a
// group of joints made by createJoint is emptied instead.
void JointGroupClear(phJointGroup* group);
