// Geoms: the collision shapes of the physics core. Every shape (sphere, box,
// capsule, cylinder, convex hull, plane, the level's geometry) and every
// space derives from phGeom, whose only virtual operations are the
// destructor, computeAABB and AABBTest. A geom may move with a body (its
// pose pointers then point at the body's pose), own a pose of its own, or
// sit at an offset from either through an SGeomTransform. Pairs of geoms are
// collided through one table of pair colliders indexed by the two class ids.
//
// A geom's changes reach its spaces through GeomMoved (dirty, bounds stale,
// moved, climbing to the outermost space) and the physics world's broad
// phase through its sweep index, which mask and body changes drop at once.
#pragma once

#include "console/types.h"

struct phGeom;
struct phBody;
struct phJointContactGroup;
struct phSpace;

// Geom class ids.
enum EGeomClass {
    eGeomSphere = 0,
    eGeomBox = 1,
    eGeomCapsule = 2,
    eGeomCylinder = 3,
    eGeomConvex = 4,
    eGeomPlane = 5,
    eGeomSet = 6,        // the level's collision geometry
    eGeomSpaceFirst = 7, // ids 7 to 9 all count as spaces
    eGeomSpace = 9,      // the class id every space of this system stores
    eGeomClassCount = 10,
};

// Surface materials: the physics world's contact rules read them; a space
// always reports a conveyor second in a pair.
enum EGeomMaterial : s32 {
    eGeomMaterialDefault = 0,
    eGeomMaterialRagdoll = 1,
    eGeomMaterialSticky = 2,
    eGeomMaterialGripOnce = 3,
    eGeomMaterialSlick = 4,
    eGeomMaterialConveyor = 5,
    eGeomMaterialFresh = 6,
    eGeomMaterialUpright = 7,
    eGeomMaterialGlass = 8,
    eGeomMaterialFirm = 9,
    eGeomMaterialSkid = 10,
    eGeomMaterialRaw = 11,
    eGeomMaterialCharacter = 12,
    eGeomMaterialSkidSlope = 13,
    eGeomMaterialDead14 = 14,
    eGeomMaterialDead15 = 15,
    eGeomMaterialPlain16 = 16,
};

// Geom flags.
enum : u32 {
    kGeomDirty = 1,        // the space's clean pass has not seen its last change
    kGeomBoundsStale = 2,  // aabb needs computeAABB
    kGeomOwnsPose = 4,     // placeable: a pose of its own while it has no body
    kGeomEnabled = 8,
    kGeomTunnelled = 16,   // met the level early in this pass, from the front of its body's motion
    kGeomMoved = 32,       // the broad phase has not updated its entry
};

// An offset from a parent pose (a body's, or the geom's own pose block).
struct SGeomTransform {
    float worldRotation[12];
    float worldPosition[4];
    float prevWorldPosition[4];
    float offsetRotation[12];
    float offsetPosition[4];
    float* parentRotation;
    float* parentPosition;
};

typedef void (*phNotifyContactCallback)(void* context, const phJointContactGroup* contacts);
// False vetoes a candidate pair.
typedef bool (*phCollideFilterCallback)(void* context, phGeom* self, phGeom* other);

struct phGeom {
    // Runs initColliders, sets the defaults and, with a space, adds the geom
    // to it (before the derived constructor stores the class id). A
    // placeable geom gets a pose block of its own: identity at the origin.
    phGeom(phSpace* space, int placeable);
    // Leaves its space, frees its own pose and its transform, leaves its
    // body and gives its slot in the level tree's geom cache back.
    virtual ~phGeom();
    // Recomputes aabb from the current pose.
    virtual void computeAABB() = 0;
    // A further test, after the bounds overlap, of whether the pair can
    // touch; box holds the pair's bounds. 1: it can.
    virtual int AABBTest(phGeom* other, float* box);

    s32 classId;            // EGeomClass; -1 until the derived constructor stores it
    s32 sweepIndex;         // the broad phase's entry, -1 while none
    EGeomMaterial material;
    phGeom* next;           // in the parent space's list
    phGeom** prevLink;      // the link that points at this geom
    phSpace* parentSpace;
    u32 flags;
    float aabb[6];          // minX, maxX, minY, maxY, minZ, maxZ
    void* owner;            // the game's object the geom belongs to; never read here
    s32 groundType;
    phBody* body;           // null for a static geom
    phGeom* bodyNext;       // the body's next geom
    float* rotation;        // 12 floats: the world rotation
    float* position;        // 4 floats: the world position
    float* prevPosition;    // before the last move; null without a body or transform
    void* notifyContext;    // handed to both callbacks
    phNotifyContactCallback notifyContactCallback;
    float notifyContactThreshold;
    phCollideFilterCallback collideFilterCallback;
    SGeomTransform* transform;
    s32 treeSlot;           // the level tree's geom cache slot, -1 while none
    u32 categoryBits;
    u32 collideBits;
    s32 islandStamp;        // the broad phase's last island walk that visited it

private:
    phGeom(const phGeom&) = delete;
    phGeom& operator=(const phGeom&) = delete;
};

// One contact as a collider writes it. The normal is a unit vector pointing
// from the second geom of the call into the first, the depth at least 0.
struct ContactGeom {
    float position[4];
    float normal[4];
    float depth;
    // The surface met: written by the colliders that query the level,
    // otherwise left as the caller set them.
    s32 material;
    s32 breakerIndex;
    s32 groundType;
};

// A pair collider: the number of contacts written, one every stride bytes.
// The low 16 bits of flags are the most contacts the caller asks for.
typedef int (*phCollider)(phGeom* first, phGeom* second, int flags, ContactGeom* contacts, int stride);

struct ColliderEntry {
    phCollider collider;   // null: the pair never collides
    s16 swapped;           // nonzero: called with the two geoms exchanged
    u16 maxContacts;       // recorded with the entry, not consulted
};

// Indexed by the first geom's class id, then the second's.
extern ColliderEntry colliders[eGeomClassCount][eGeomClassCount];
extern int colliders_initialized;

// Builds the colliders table on the first call only.
void initColliders();
// Enters a collider for the pair (first class, second class) where that
// entry is empty, and swapped for (second, first) where that one is.
void registerCollider(int firstClass, int secondClass, phCollider collider, int maxContacts);
// The contacts of the pair through the table, every normal oriented for
// (first, second): 0 for a geom with itself, a pair without a collider, or
// a class id outside 0 to 9.
int Collide(phGeom* first, phGeom* second, int flags, ContactGeom* contacts, int stride);

// ---- Pose, body and transform -------------------------------------------------------------
// Attaches the geom to b, or with null detaches it, leaving it where the
// body is in a pose of its own.
void GeomSetBody(phGeom* geom, phBody* body);
phBody* GeomGetBody(phGeom* geom);
phGeom* GeomGetBodyNext(phGeom* geom);
// With a body these move the body and all its geoms; a geom must be
// placeable, attached or transformed to be positioned.
void GeomSetPosition(phGeom* geom, float x, float y, float z);
void GeomSetRotation(phGeom* geom, const float* R);
float* GeomGetPosition(phGeom* geom);
float* GeomGetRotation(phGeom* geom);
// A zeroed record; "CreateGeomTransform - Out of memory" is fatal.
SGeomTransform* CreateGeomTransform();
// Gives the geom an offset (null position: zero; null rotation: identity).
void GeomCreateTransform(phGeom* geom, const float* offsetPosition, const float* offsetRotation);
void GeomSetTransform(phGeom* geom, SGeomTransform* transform);
// The world rotation and position from the parent pose and the offset; the
// previous position is left to the caller.
void transformWorldPose(SGeomTransform* transform);
int GeomIsTransformed(phGeom* geom);
// The offset position of a transformed geom, and setting it.
float* GeomGetTransformPosition(phGeom* geom);
void GeomSetTransformPosition(phGeom* geom, float x, float y, float z);
// Drops the body's remembered contacts and marks the geom and its spaces
// dirty, bounds stale and moved.
void GeomMoved(phGeom* geom);
// Destroys and frees the geom; null is ignored.
void GeomDestroy(phGeom* geom);

// ---- Properties ------------------------------------------------------------------------------
int GeomGetClass(const phGeom* geom);
// Whether the geom is a space (class 7, 8 or 9).
bool GeomIsSpace(const phGeom* geom);
void GeomSetOwner(phGeom* geom, void* owner);
// The owner the geom was given; null for a null geom.
void* GeomGetOwner(const phGeom* geom);
void GeomSetMaterial(phGeom* geom, EGeomMaterial material);
EGeomMaterial GeomGetMaterial(const phGeom* geom);
void GeomSetGroundType(phGeom* geom, int groundType);
int GeomGetGroundType(const phGeom* geom);
// A changed mask drops the geom's broad-phase entry; an equal one changes
// nothing.
void GeomSetCategoryBits(phGeom* geom, u32 bits);
void GeomSetCollideBits(phGeom* geom, u32 bits);
u32 GeomGetCollideBits(const phGeom* geom);
// Enabling an enabled geom, or disabling a disabled one, does nothing.
void GeomEnable(phGeom* geom);
void GeomDisable(phGeom* geom);
// kGeomEnabled (8) or 0.
int GeomIsEnabled(const phGeom* geom);
void GeomSetNotifyContext(phGeom* geom, void* context);
// A callback on a geom with a body also marks the body as wanting contact
// notifications.
void GeomSetNotifyContactCallback(phGeom* geom, phNotifyContactCallback callback);
void GeomSetNotifyContactThreshold(phGeom* geom, float threshold);
void GeomSetCollideFilterCallback(phGeom* geom, phCollideFilterCallback callback);
