// The level's BSP over its rooms: which room holds a point, which rooms a
// box reaches, the actors filed node by node, the actors near a point, and
// the culling of boxes through the portal visibility. Its operations are
// members of CPortalSet (world/portal_set.h); the tree itself lives in this
// module, one per program, that of the loaded set.
//
// The block in a level set file (little-endian):
//   i32 node count, i32 root index (negative: no tree), then per node 48
//   bytes: plane normal (3 f32), plane distance d (f32; the plane is
//   normal · p = d), i16 room (negative: none), i16 front child (the side
//   normal · p >= d; negative in a leaf), i16 back child, 2 bytes padding,
//   the box of the node's space (6 f32, minimum then maximum).
// A leaf stands for the space of its room, or for space in no room when its
// room is negative. Room lookups stop at the first node with a room; actor
// walks stop at leaves; a negative child is empty space.
#pragma once

#include "console/types.h"
#include "core/containers/woxarray.h"
#include "core/math/box3d.h"
#include "core/math/vector.h"

class CActor;
class CCollisionInfo;
struct SDamageInfo;

struct SBspNode {
    // An actor filed at the node, with its bounding sphere when filed.
    struct SActorPosRad {
        CActor* actor;
        CVector pos;
        float radius;
    };
    enum { kRecordSize = 48 };

    SBspNode();

    CVector normal;
    float dist;
    s16 room;
    s16 front;
    s16 back;
    // Set when the node's box is its parent's bit for bit (never at the
    // root): a ray that met the parent's box meets this one, untested.
    bool boundsOfParent;
    // Bit 0 set when the front child or one below it names a room, bit 1
    // the same for the back child: a walk of rooms alone finds nothing
    // beyond a side without its bit.
    u8 roomsBeyond;
    CBoundingBox3D bounds;
    Array<SActorPosRad> actors;
};

// The nodes of the loaded BSP (for the collision walks and the tests): null
// and 0 when there is none; the root is -1 then.
const SBspNode* getBspNodes();
int getBspNodeCount();
int getBspRoot();

// Whether a ray's walk of the BSP takes its copy built for x86-64-v3 hosts:
// when asked and the host runs it (as it does from the start). The tests
// run both copies.
void bsp_takeRayWalkCopy(bool asked);

// Plans the BSP from the set's room boxes when the rooms changed since the
// last plan (in-memory and readable sets), filing the filed actors again.
void planBspIfStale();

// Hands the damage to every actor and enabled breaker that the query touches
// under the node: each actor whose collideWithMe answers a hit and each
// breaker whose faces the query hits gets getHurt with a copy of the damage
// carrying the hit, when accept (if given) agrees. Answers how many took
// it. out is handed down unchanged. Rooms the walk already took are skipped:
// CPortalSet::damageWorld forgets them and starts at the root.
int damageWorldRecursive(int node, const CCollisionInfo& query, CCollisionInfo& out, const SDamageInfo& damage,
                         bool (*accept)(const CCollisionInfo&, SDamageInfo*, void*), void* context);
