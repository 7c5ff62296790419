// The sweep space's pass against the level's geometry, run at the start of
// every collide: composite bodies that may tunnel meet the level first,
// geom by geom from the front of their motion; the other geoms that moved
// are listed; and the listed geoms meet the level's triangles through one
// buffer of the tree leaves their bounds touch, their contacts going
// straight to contact processing.

#include <math.h>
#include <string.h>

#include <new>

#include "collision/collision_hooks.h"
#include "collision/collision_info.h"
#include "collision/portbvt.h"
#include "core/memory/gtfo.h"
#include "core/memory/profile.h"
#include "core/memory/scratch.h"
#include "core/memory/woxiheap.h"
#include "physics/core/collision_std.h"
#include "physics/core/joint.h"
#include "physics/core/primitive_set.h"
#include "physics/core/velocity.h"
#include "physics/world/physics.h"
#include "physics/world/sweep_objects.h"

static ProfileTag gTagTunnel("phSweepSpace_tunnel");

// Whether the geom collides with the level's set geom at all.
static bool meetsLevel(const phGeom* geom)
{
    return (geom->flags & kGeomEnabled) && physSetID && (geom->collideBits & physSetID->categoryBits);
}

// A body moved when input was given it, its position changed in the last
// step, or it carries no contacts from the last step to reuse.
static bool bodyMoved(const phBody* body)
{
    if (body->flags & kBodyInputPending)
        return true;
    if (memcmp(body->position, body->prevPosition, 3 * sizeof(float)) != 0)
        return true;
    return body->lastContactGroups == nullptr;
}

// ---- Composite bodies -----------------------------------------------------------------------

namespace {

struct STunnelCandidate {
    phGeom* geom;
    float projection;
};

// A composite body has a few geoms; more than this are not tested early.
const int kMaxTunnelCandidates = 32;

}   // namespace

void tunnelCompositeBodies()
{
    if (!physSetID || !gPhysics->world)
        return;
    PROFILE_ENTER(gTagTunnel);
    for (phBody* body = gPhysics->world->firstBody; body; body = body->next) {
        phGeom* firstGeom = body->firstGeom;
        if ((body->flags & kBodyDisabled) || !firstGeom || !firstGeom->bodyNext || !(firstGeom->flags & kGeomMoved) ||
            !bodyMoved(body))
            continue;
        STunnelCandidate candidates[kMaxTunnelCandidates];
        int candidateCount = 0;
        int counted = 0;
        const float* v = body->linearVel;
        for (phGeom* g = firstGeom; g; g = g->bodyNext) {
            if (!meetsLevel(g))
                continue;
            counted++;
            if (checkTunnelingTrivialReject(g, setGeomTunnelingSize(g)) || candidateCount == kMaxTunnelCandidates)
                continue;
            const float projection = g->position[0] * v[0] + g->position[1] * v[1] + g->position[2] * v[2];
            // Kept in descending order of projection, earlier ones first
            // among equals.
            int at = candidateCount++;
            while (at > 0 && candidates[at - 1].projection < projection) {
                candidates[at] = candidates[at - 1];
                at--;
            }
            candidates[at] = { g, projection };
        }
        if (counted < 2)
            continue;
        for (int i = 0; i < candidateCount; i++) {
            phGeom* g = candidates[i].geom;
            g->flags |= kGeomTunnelled;
            refreshGeomBounds(g);
            sweepCallback(&sweepData, g, physSetID);
        }
    }
    PROFILE_EXIT(gTagTunnel);
}

// ---- Moving geoms ---------------------------------------------------------------------------

int listMovingGeoms(phSpace* space)
{
    int count = 0;
    for (phGeom* g = space->firstGeom; g && (g->flags & kGeomMoved); g = g->next) {
        refreshGeomBounds(g);
        g->flags &= ~(u32)kGeomMoved;
        if (g->flags & kGeomTunnelled) {
            g->flags &= ~(u32)kGeomTunnelled;
            continue;
        }
        phBody* body = g->body;
        if (!meetsLevel(g) || !body || (body->flags & kBodyDisabled) || !bodyMoved(body))
            continue;
        if (count < CSweepObjects::kMaxMovingGeoms)
            gSweepObjects->movingGeoms[count++] = g;
    }
    gPhysics->addSetContactsToNonMovingBodies(&sweepData);
    return count;
}

// ---- The moving geoms against the level's triangles -----------------------------------------

int CSweepObjects::collideGeomSet(int n)
{
    if (n <= 0)
        return 1;
    const int endsBytes = n * (int)sizeof(CBoundingVolumeNode**);
    listEnds = (CBoundingVolumeNode***)ourMalloc(endsBytes);
    if (!listEnds)
        GTFO("CSweepObjects::collide setGeomTriList - Out of memory %d bytes", endsBytes);
    // Room for the leaves of every geom; a geom may write up to the tree's
    // leaf-list limit, so the last one must start with that margin left.
    const int kMargin = CBoundingVolumeNode::kMaxLeafList;
    int capacity = 16 * n + 500;
    for (;;) {
        const int bufferBytes = capacity * (int)sizeof(CBoundingVolumeNode*);
        triListBuffer = (CBoundingVolumeNode**)ourMalloc(bufferBytes);
        if (!triListBuffer)
            GTFO("CSweepObjects::collide setTriListList - Out of memory %d bytes", bufferBytes);
        CBoundingVolumeNode** cursor = triListBuffer;
        CBoundingVolumeNode** const limit = triListBuffer + capacity - kMargin;
        bool overflow = false;
        for (int i = 0; i < n && !overflow; i++) {
            if (cursor > limit) {
                overflow = true;
                break;
            }
            CBoundingVolumeNode** end = CollideSetCreateTriList(movingGeoms[i], cursor);
            listEnds[i] = end;
            if (end)
                cursor = end;
        }
        if (!overflow)
            break;
        ourFree(triListBuffer);
        triListBuffer = nullptr;
        capacity *= 2;
    }
    CBoundingVolumeNode** previousEnd = triListBuffer;
    for (int i = 0; i < n; i++) {
        phGeom* geom = movingGeoms[i];
        CBoundingVolumeNode** end = listEnds[i];
        if (!end) {
            sweepCallback(&sweepData, geom, physSetID);
            continue;
        }
        if (end > previousEnd) {
            Contact contacts[12];
            memset(contacts, 0, sizeof contacts);
            const int count = collideGeomTriLists(geom, previousEnd, end, contacts);
            if (count > 0)
                gPhysics->processContacts(&sweepData, geom, physSetID, contacts, count);
        }
        previousEnd = end;
    }
    ourFree(listEnds);
    ourFree(triListBuffer);
    listEnds = nullptr;
    triListBuffer = nullptr;
    return 1;
}

int collideGeomTriLists(phGeom* geom, CBoundingVolumeNode** first, CBoundingVolumeNode** last, Contact* out)
{
    CCollisionInfo* query = new (pushScratchMemory(sizeof(CCollisionInfo))) CCollisionInfo;
    query->setDefaults();
    query->setupGeomPhys(geom);
    SCollisionResult results[12];
    query->setResultList(results, 0, 12);
    query->purpose = (geom->collideBits & 0x20000) ? 10 : 11;
    gLevelTree->setRoomPartFlagsToIgnore(ignoreRoomPartFlagsForPurposeTable[query->purpose]);
    gLevelTree->intersectTriLists(query, first, last);
    const int count = query->resultCount;
    opposingNormals(results, count);
    for (int i = 0; i < count; i++) {
        const SCollisionResult& r = results[i];
        ContactGeom& c = out[i].geom;
        c.position[0] = r.point.x, c.position[1] = r.point.y, c.position[2] = r.point.z;
        c.normal[0] = r.normal.x, c.normal[1] = r.normal.y, c.normal[2] = r.normal.z;
        c.depth = r.depth;
        c.material = r.context.material;
        c.breakerIndex = r.context.breakerIndex;
        c.groundType = r.context.groundType;
    }
    query->setPrimitiveType(eCollisionPrimitiveNone);
    query->setDefaults();
    query->~CCollisionInfo();
    popScratchMemory(sizeof(CCollisionInfo));
    return count;
}
