// The level's BSP: reading its block, the room and box lookups, filing the
// actors, the vicinity queries, geometry-change notices and the culling of
// oriented boxes through the portal visibility.
#include "world/portbsp.h"

#include <math.h>
#include <new>
#include <string.h>

#include <vector>

#include "actorbase/actor_base.h"
#include "actorbase/actor_hooks.h"
#include "actorbase/damage_info.h"
#include "collision/collision_info.h"
#include "collision/portbvt.h"
#include "console/host_cpu.h"
#include "core/io/woxstream.h"
#include "core/io/woxstream_memory.h"
#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"
#include "core/memory/profile.h"
#include "core/memory/scratch.h"
#include "core/text/woxstring.h"
#include "framework/entity_class.h"
#include "render/scene/visibility.h"
#include "world/portal_set.h"
#include "world/portal_set_writer.h"
#include "world/portbrek.h"
#include "world/portbvt_set.h"
#include "world/set_record_reader.h"
#include "world/water.h"

// The module's profile tags, registered at start-up in this order; the
// collision walks of the world log the others.
static ProfileTag gTagCollisionDetection("CPortalSet_collisionDetection");
static ProfileTag gTagPutActorIntoBsp("CPortalSet_putActorIntoBsp");
static ProfileTag gTagFindActorsInVicinity1("CPortalSet_findActorsInVicinity1");
static ProfileTag gTagFindActorsInVicinity2("CPortalSet_findActorsInVicinity2");
static ProfileTag gTagIsActorVisible("CPortalSet_isActorVisible");
static ProfileTag gTagMarkVisibleBspNodes("CPortalSet_markVisibleBspNodes");
static ProfileTag gTagDamageWorld("CPortalSet_damageWorld");
static ProfileTag gTagCollideWithBspNode("CPortalSet_collideWithBspNode");
static ProfileTag gTagBoxPhys("CPortalSet_eCollisionPrimitiveBoxPhys");
static ProfileTag gTagCollideParts("CPortalSet_collideWithBspNode_collisionParts");
static ProfileTag gTagCollideActors("CPortalSet_collideWithBspNode_actors");
static ProfileTag gTagDetectMovingSphere("CPortalSet_collisionDetection_movingSphere");
static ProfileTag gTagDetectCapsule("CPortalSet_collisionDetection_capsule");
static ProfileTag gTagDetectRay("CPortalSet_collisionDetection_ray");
static ProfileTag gTagDetectMesh("CPortalSet_collisionDetection_mesh");
static ProfileTag gTagDetectConvexHull("CPortalSet_collisionDetection_convexHull");
static ProfileTag gTagCapsule("CPortalSet_collideWithBspNode_capsule");
static ProfileTag gTagCapsulePassed("CPortalSet_collideWithBspNode_capsule_passedTrivialRject");
static ProfileTag gTagCapsuleParts("CPortalSet_collideWithBspNode_capsule_collisionParts");
static ProfileTag gTagCapsuleBreakers("CPortalSet_collideWithBspNode_capsule_breakers");
static ProfileTag gTagCapsuleOneBreaker("CPortalSet_collideWithBspNode_capsule_oneBreaker");
static ProfileTag gTagCapsuleActors("CPortalSet_collideWithBspNode_capsule_actors");
static ProfileTag gTagCull("CPortalSet_cullOrientedBoxWithPortalVisibility");
static ProfileTag gTagCallCollideWithMe("CPortalSet_collisionDetection_callActorCollideWithMe");
static ProfileTag gTagCheckTypes("CPortalSet_findActorsInVicinity1_checkActorTypes");
static ProfileTag gTagCheckTypesSlow("CPortalSet_findActorsInVicinity1_checkActorTypes_slow");
static ProfileTag gTagCheckTypesFast("CPortalSet_findActorsInVicinity1_checkActorTypes_fast");
static ProfileTag gTagReallySlow("CPortalSet_findActorsInVicinity1_reallySlow");

namespace {

// The rooms a collision walk has taken, one mark per room index: a room is
// taken in the walk when its mark is the walk's number. A walk starts by
// taking the next number, which forgets every room at once (a walk inside
// another's forgets the outer walk's rooms too); the marks are cleared only
// when the numbers come round again.
enum { kWalkRooms = 512 };
u8 roomWalkMarks[kWalkRooms];
u8 roomWalkNumber = 0;

void forgetWalkedRooms()
{
    if (++roomWalkNumber == 0) {
        memset(roomWalkMarks, 0, sizeof roomWalkMarks);
        roomWalkNumber = 1;
    }
}

// Whether the room is one a walk may take: an index in the marks' range not
// taken yet.
inline bool roomToWalk(int room)
{
    return room >= 0 && room < kWalkRooms && roomWalkMarks[room] != roomWalkNumber;
}

inline void markRoomWalked(int room)
{
    roomWalkMarks[room] = roomWalkNumber;
}

SBspNode* bspNodeList = nullptr;
int bspNodeCount = 0;
int bspRoot = -1;
// The rooms changed since the BSP was last planned or read.
bool bspStale = true;

inline float side(const SBspNode& n, const CVector& p)
{
    return n.normal.x * p.x + n.normal.y * p.y + n.normal.z * p.z - n.dist;
}

inline bool validNode(int node)
{
    return node >= 0 && node < bspNodeCount;
}

inline bool isLeaf(const SBspNode& n)
{
    return n.front < 0;
}

CActorBase* base(CActor* actor)
{
    return static_cast<CActorBase*>(actor);
}

CActor* asActor(CActorBase* actor)
{
    return static_cast<CActor*>(actor);
}

// Which side of the node's plane the actor lies on: 1 in front, -1 behind,
// 0 across (its sphere decides when it can, else the corners of its box).
int classifyActorOnPlane(const CActorBase* actor, const SBspNode* node)
{
    const float r = actor->boundingRadius;
    const float s = side(*node, actor->boundsCenter);
    if (s <= -r)
        return -1;
    if (s >= r)
        return 1;
    for (int i = 0; i < 8; i++) {
        const CVector w = actor->pos + actor->dirMat.xformB2I(actor->localBox.corner(i));
        const float c = side(*node, w);
        if (s > 0.0f ? c < 0.0f : c > 0.0f)
            return 0;
    }
    return s > 0.0f ? 1 : -1;
}

void findActorRoomsRecursive(CActorBase* actor, int node, int depth)
{
    if (!validNode(node) || depth > bspNodeCount)
        return;
    const SBspNode& n = bspNodeList[node];
    if (n.room >= 0) {
        for (int i = 0; i < actor->roomCount; i++)
            if (actor->rooms[i] == n.room)
                return;
        if (actor->roomCount < CActorBase::kMaxRooms) {
            actor->rooms[actor->roomCount++] = n.room;
            return;
        }
        // Full: the listed room farthest from the heroes gives way to a
        // nearer one.
        const float mine = gPortalSet->getRoom(n.room)->simDistance;
        int worst = -1;
        float worstDistance = mine;
        for (int i = 0; i < actor->roomCount; i++) {
            const float d = gPortalSet->getRoom(actor->rooms[i])->simDistance;
            if (d > worstDistance) {
                worstDistance = d;
                worst = i;
            }
        }
        if (worst >= 0)
            actor->rooms[worst] = n.room;
        return;
    }
    if (isLeaf(n))
        return;
    const int c = classifyActorOnPlane(actor, &n);
    if (c <= 0)
        findActorRoomsRecursive(actor, n.back, depth + 1);
    if (c >= 0)
        findActorRoomsRecursive(actor, n.front, depth + 1);
}

void findRoomsForBoundingBoxRecursive(int node, const CBoundingBox3D& box, int& count, int* rooms, int maxRooms,
                                      int depth)
{
    if (!validNode(node) || depth > bspNodeCount)
        return;
    const SBspNode& n = bspNodeList[node];
    if (n.room >= 0) {
        for (int i = 0; i < count; i++)
            if (rooms[i] == n.room)
                return;
        if (count < maxRooms)
            rooms[count++] = n.room;
        return;
    }
    const int c = box.classifyPlane(n.normal, n.dist);
    if (c >= 0)
        findRoomsForBoundingBoxRecursive(n.front, box, count, rooms, maxRooms, depth + 1);
    if (c <= 0)
        findRoomsForBoundingBoxRecursive(n.back, box, count, rooms, maxRooms, depth + 1);
}

// The walk of both vicinity queries: the actor test is the caller's.
template <typename Accept>
void findActorsInVicinityRecursive(int node, const CVector& p, float radius, CActor** out, int maxOut, int& count,
                                   Accept accept, int depth)
{
    if (!validNode(node) || count >= maxOut || depth > bspNodeCount)
        return;
    const SBspNode& n = bspNodeList[node];
    for (int i = 0; i < n.actors.n(); i++) {
        const SBspNode::SActorPosRad& e = n.actors[i];
        const float reach = radius + e.radius;
        if ((e.pos - p).lengthSq() < reach * reach && accept(e.actor)) {
            out[count++] = e.actor;
            if (count >= maxOut)
                return;
        }
    }
    if (isLeaf(n))
        return;
    const float s = side(n, p);
    if (s <= radius)
        findActorsInVicinityRecursive(n.back, p, radius, out, maxOut, count, accept, depth + 1);
    if (s >= -radius)
        findActorsInVicinityRecursive(n.front, p, radius, out, maxOut, count, accept, depth + 1);
}

void notifyActorsGeometryChangedRecursive(int node, const CVector& p, float radius, float reach, int depth)
{
    if (!validNode(node) || depth > bspNodeCount)
        return;
    const SBspNode& n = bspNodeList[node];
    for (int i = 0; i < n.actors.n(); i++) {
        const SBspNode::SActorPosRad& e = n.actors[i];
        if (sqrtf((e.pos - p).lengthSq()) < reach - e.radius)
            base(e.actor)->notifySetGeometryChanged(p, radius);
    }
    if (isLeaf(n))
        return;
    const float s = side(n, p);
    if (s > -reach)
        notifyActorsGeometryChangedRecursive(n.front, p, radius, reach, depth + 1);
    if (s < reach)
        notifyActorsGeometryChangedRecursive(n.back, p, radius, reach, depth + 1);
}

struct SCullOrientedBoxRecursiveInfo {
    CVector centre;
    const CMatrix* axes;
    CBoundingBox3D box;   // in the box's own frame
    float radius;
    float minX, minY, maxX, maxY;
    const CPortalVisibility* visibility;
};

int cullOrientedBoxWithPortalVisibilityRecursive(const SCullOrientedBoxRecursiveInfo& info, int node, int depth)
{
    // Space in no room, and a damaged descent, show nothing.
    if (!validNode(node) || depth > bspNodeCount)
        return 1;
    const SBspNode& n = bspNodeList[node];
    if (n.room >= 0) {
        const CPortalVisibility::SRect& v = info.visibility->rooms[n.room].visibleRect;
        return info.minX >= v.x1 || info.minY >= v.y1 || info.maxX <= v.x0 || info.maxY <= v.y0 ? 1 : 0;
    }
    if (isLeaf(n))
        return 1;
    const float s = side(n, info.centre);
    if (s > info.radius)
        return cullOrientedBoxWithPortalVisibilityRecursive(info, n.front, depth + 1);
    if (s < -info.radius)
        return cullOrientedBoxWithPortalVisibilityRecursive(info, n.back, depth + 1);
    const CVector local = info.axes->xformI2B(n.normal);
    const int c = info.box.classifyPlane(local, -s);
    if (c > 0)
        return cullOrientedBoxWithPortalVisibilityRecursive(info, n.front, depth + 1);
    if (c < 0)
        return cullOrientedBoxWithPortalVisibilityRecursive(info, n.back, depth + 1);
    if (!cullOrientedBoxWithPortalVisibilityRecursive(info, n.front, depth + 1))
        return 0;
    return cullOrientedBoxWithPortalVisibilityRecursive(info, n.back, depth + 1);
}

// Every node reached once from the root: a tree, so every walk ends and
// visits a node at most once. A leaf's back child is followed too: the room
// and box walks go on past a leaf of no room into whatever child it names.
// Iterative, so that a chain of 32,767 nodes cannot exhaust the stack. Each
// child reached is marked with whether its box is its parent's, and each
// node with which of its children have a room at or below them.
bool checkTree(int root, std::vector<u8>& reached)
{
    std::vector<int> pending, order;
    if (root >= 0)
        pending.push_back(root);
    while (!pending.empty()) {
        const int node = pending.back();
        pending.pop_back();
        if (reached[node])
            return false;
        reached[node] = 1;
        order.push_back(node);
        const SBspNode& n = bspNodeList[node];
        for (const int child : { n.back, n.front })
            if (child >= 0) {
                SBspNode& c = bspNodeList[child];
                c.boundsOfParent = memcmp(&c.bounds, &n.bounds, sizeof c.bounds) == 0;
                pending.push_back(child);
            }
    }
    // Every node comes after its parent in the order, so backwards each
    // node's children are done before it.
    const auto roomsAtOrBelow = [](int node) {
        return node >= 0 && (bspNodeList[node].room >= 0 || bspNodeList[node].roomsBeyond != 0);
    };
    for (auto at = order.rbegin(); at != order.rend(); ++at) {
        SBspNode& n = bspNodeList[*at];
        n.roomsBeyond = (u8)(roomsAtOrBelow(n.front) | roomsAtOrBelow(n.back) << 1);
    }
    return true;
}

} // namespace

SBspNode::SBspNode()
    : normal(0.0f, 0.0f, 0.0f), dist(0.0f), room(0), front(0), back(0), boundsOfParent(false), roomsBeyond(0),
      bounds(CVector(0.0f, 0.0f, 0.0f), CVector(0.0f, 0.0f, 0.0f))
{
}

const SBspNode* getBspNodes()
{
    return bspNodeList;
}

int getBspNodeCount()
{
    return bspNodeCount;
}

int getBspRoot()
{
    return bspRoot;
}

void CPortalSet::markRoomsChanged()
{
    bspStale = true;
}

void planBspIfStale()
{
    if (!bspStale)
        return;
    bspStale = false;
    // The actors filed in the old tree go into the new one.
    std::vector<CActorBase*> filed;
    for (int i = 0; i < bspNodeCount; i++)
        for (int k = 0; k < bspNodeList[i].actors.n(); k++)
            filed.push_back(base(bspNodeList[i].actors[k].actor));
    CPortalSet& set = *gPortalSet;
    std::vector<CBoundingBox3D> boxes;
    for (int i = 0; i < set.getRoomCount(); i++)
        boxes.push_back(set.getRoom(i)->box);
    std::vector<SBspNodeRecord> nodes;
    int root = -1;
    DynamicString error;
    if (!planBsp(boxes.data(), (int)boxes.size(), nodes, root, error))
        GTFO("CPortalSet - The BSP of the set's rooms cannot be planned: %s", (const char*)error);
    const std::vector<u8> block = writeBspBlock(nodes, root);
    CInStreamMemory in(block.data(), (int)block.size());
    if (!set.loadBspBinary(in, error))
        GTFO("CPortalSet - %s", (const char*)error);
    buildSetBVT();
    for (CActorBase* actor : filed) {
        actor->bspNode = -1;
        set.putActorIntoBsp(actor);
    }
}

// ---- The block --------------------------------------------------------------------------------

void CPortalSet::resetBsp()
{
    for (int i = 0; i < bspNodeCount; i++) {
        // Actors still filed are told they are not.
        for (int k = 0; k < bspNodeList[i].actors.n(); k++)
            base(bspNodeList[i].actors[k].actor)->bspNode = -1;
        bspNodeList[i].actors.freeMemory();
    }
    delete[] bspNodeList;
    bspNodeList = nullptr;
    bspNodeCount = 0;
    bspRoot = -1;
}

bool CPortalSet::loadBspBinary(CInStream& in, String& refusal)
{
    resetBsp();
    bspStale = false;
    SSetRecordReader r(in);
    const int count = r.i32();
    const int root = r.i32();
    if (!r.ok) {
        refusal = "The BSP block ends early";
        return false;
    }
    debugPrintf("Reading %d BSP nodes\n", count);
    // Children are 16-bit indices.
    if (count < 0 || count > 0x7FFF) {
        refusal.printf("%d BSP nodes", count);
        return false;
    }
    if (root >= count) {
        refusal.printf("The BSP root %d is not one of its %d nodes", root, count);
        return false;
    }
    if (count > 0) {
        bspNodeList = new (std::nothrow) SBspNode[count];
        if (!bspNodeList)
            GTFO("Out of memory");
    }
    bspNodeCount = count;
    const int rooms = roomCount < kMaxRooms ? roomCount : (int)kMaxRooms;
    for (int i = 0; i < count; i++) {
        u8 record[SBspNode::kRecordSize];
        if (in.read(record, sizeof record) != (int)sizeof record) {
            refusal.printf("Corrupt reading BSP node %d", i);
            resetBsp();
            return false;
        }
        CInStreamMemory fields(record, sizeof record);
        SSetRecordReader f(fields);
        SBspNode& n = bspNodeList[i];
        n.normal = f.vector();
        n.dist = f.f32v();
        n.room = (s16)f.u16v();
        n.front = (s16)f.u16v();
        n.back = (s16)f.u16v();
        f.u16v();
        n.bounds = f.box();
        if (n.front >= count || n.back >= count || n.room >= rooms) {
            refusal.printf("BSP node %d names node %d and %d and room %d (%d nodes, %d rooms)", i, n.front, n.back,
                           n.room, count, rooms);
            resetBsp();
            return false;
        }
    }
    bspRoot = root < 0 ? -1 : root;
    std::vector<u8> reached((size_t)count, 0);
    if (!checkTree(bspRoot, reached)) {
        refusal = "The BSP reaches a node twice";
        resetBsp();
        return false;
    }
    return true;
}

// ---- Rooms ----------------------------------------------------------------------------------------

int CPortalSet::findRoomForPoint(const CVector& p) const
{
    planBspIfStale();
    int node = bspRoot;
    for (int steps = 0; validNode(node) && steps <= bspNodeCount; steps++) {
        const SBspNode& n = bspNodeList[node];
        if (n.room >= 0)
            return n.room;
        node = side(n, p) >= 0.0f ? n.front : n.back;
    }
    return -1;
}

int CPortalSet::findRoomsForBoundingBox(const CBoundingBox3D& box, int* found, int max) const
{
    planBspIfStale();
    if (roomCount < 1)
        return 0;
    int count = 0;
    findRoomsForBoundingBoxRecursive(bspRoot, box, count, found, max, 0);
    return count;
}

// ---- Actors ----------------------------------------------------------------------------------------

void CPortalSet::putActorIntoBsp(CActorBase* actor)
{
    if (!actor)
        return;
    if (actor->setupState == CActorBase::eSettingUp) {
        actor->removeFromBsp();
        return;
    }
    planBspIfStale();
    if (!validNode(bspRoot))
        return;
    PROFILE_ENTER(gTagPutActorIntoBsp);
    // The deepest node whose space holds the whole actor, or a leaf.
    int node = bspRoot;
    for (int steps = 0; steps <= bspNodeCount; steps++) {
        const SBspNode& n = bspNodeList[node];
        if (isLeaf(n))
            break;
        const int c = classifyActorOnPlane(actor, &n);
        const int next = c < 0 ? n.back : c > 0 ? n.front : -1;
        if (!validNode(next))
            break;
        node = next;
    }
    SBspNode& home = bspNodeList[node];
    if (actor->bspNode == node) {
        for (int i = 0; i < home.actors.n(); i++)
            if (base(home.actors[i].actor) == actor) {
                home.actors[i].pos = actor->boundsCenter;
                home.actors[i].radius = actor->boundingRadius;
                break;
            }
    } else {
        actor->removeFromBsp();
        actor->bspNode = node;
        home.actors.add(SBspNode::SActorPosRad{ asActor(actor), actor->boundsCenter, actor->boundingRadius });
    }
    // The room of the actor's centre, from its node down.
    int at = node, room = -1;
    for (int steps = 0; validNode(at) && steps <= bspNodeCount; steps++) {
        const SBspNode& n = bspNodeList[at];
        if (n.room >= 0) {
            room = n.room;
            break;
        }
        at = side(n, actor->boundsCenter) >= 0.0f ? n.front : n.back;
    }
    actor->room = room;
    if (home.room >= 0) {
        actor->rooms[0] = home.room;
        actor->roomCount = 1;
    } else {
        actor->roomCount = 0;
        findActorRoomsRecursive(actor, node, 0);
    }
    PROFILE_EXIT(gTagPutActorIntoBsp);
}

void CPortalSet::removeActorFromBsp(CActorBase* actor)
{
    if (!actor || !validNode(actor->bspNode))
        return;
    Array<SBspNode::SActorPosRad>& list = bspNodeList[actor->bspNode].actors;
    for (int i = 0; i < list.n(); i++) {
        if (base(list[i].actor) != actor)
            continue;
        if (list.n() == 1) {
            list.n(0);
            list.allocate(0);
            return;
        }
        for (int k = i; k + 1 < list.n(); k++)
            list[k] = list[k + 1];
        list.n(list.n() - 1);
        return;
    }
}

int CPortalSet::findActorsInVicinity(const CVector& p, float radius, CActor** out, int maxOut, const char* typeName,
                                     u32 flags)
{
    planBspIfStale();
    PROFILE_ENTER(gTagFindActorsInVicinity1);
    auto flagsMatch = [flags](CActor* a) { return flags == 0xFFFFFFFFu || (base(a)->flags & flags) != 0; };
    if (!typeName) {
        PROFILE_ENTER(gTagReallySlow);
        int count = 0;
        findActorsInVicinityRecursive(bspRoot, p, radius, out, maxOut, count, flagsMatch, 0);
        PROFILE_EXIT(gTagReallySlow);
        PROFILE_EXIT(gTagFindActorsInVicinity1);
        return count;
    }
    // Collect first, then test the type of what was found.
    int capacity = 0;
    gActorOwner->setActors(&capacity);
    int found = 0;
    CActor** collected = nullptr;
    if (capacity > 0) {
        collected = (CActor**)pushScratchMemory(capacity * (int)sizeof(CActor*));
        findActorsInVicinityRecursive(bspRoot, p, radius, collected, capacity, found, flagsMatch, 0);
    }
    int count = 0;
    if (found > 0) {
        PROFILE_ENTER(gTagCheckTypes);
        if (strpbrk(typeName, "(|&!* ")) {
            PROFILE_ENTER(gTagCheckTypesSlow);
            for (int i = 0; i < found && count < maxOut; i++)
                if (base(collected[i])->isOfType(typeName))
                    out[count++] = collected[i];
            PROFILE_EXIT(gTagCheckTypesSlow);
        } else {
            PROFILE_ENTER(gTagCheckTypesFast);
            const u32 hash = CEntityClassTypeRegistry::computeHash(typeName);
            for (int i = 0; i < found && count < maxOut; i++)
                if (base(collected[i])->isOfTypeHash(hash))
                    out[count++] = collected[i];
            PROFILE_EXIT(gTagCheckTypesFast);
        }
        PROFILE_EXIT(gTagCheckTypes);
    }
    if (collected)
        popScratchMemory(capacity * (int)sizeof(CActor*));
    PROFILE_EXIT(gTagFindActorsInVicinity1);
    return count;
}

int CPortalSet::findActorsInVicinity(const CVector& p, float radius, CActor** out, int maxOut, u32 mask,
                                     bool (*filter)(CActor*))
{
    planBspIfStale();
    PROFILE_ENTER(gTagFindActorsInVicinity2);
    int count = 0;
    auto accept = [mask, filter](CActor* a) { return (base(a)->flags & mask) != 0 && (!filter || filter(a)); };
    findActorsInVicinityRecursive(bspRoot, p, radius, out, maxOut, count, accept, 0);
    PROFILE_EXIT(gTagFindActorsInVicinity2);
    return count;
}

void CPortalSet::notifyActorsGeometryChanged(const CVector& p, float radius)
{
    planBspIfStale();
    if (!validNode(bspRoot))
        return;
    notifyActorsGeometryChangedRecursive(bspRoot, p, radius, radius + 50.0f, 0);
}

// ---- Culling -----------------------------------------------------------------------------------------

int CPortalSet::cullOrientedBoxWithPortalVisibility(const CVector& centre, const CMatrix& axes,
                                                    const CVector& halfExtents, float radius,
                                                    const CPortalVisibility* vis) const
{
    planBspIfStale();
    PROFILE_ENTER(gTagCull);
    const CPortalVisibility::SRect& clip = vis->clipRegion;
    SCullOrientedBoxRecursiveInfo info;
    info.centre = centre;
    info.axes = &axes;
    info.box = CBoundingBox3D(-halfExtents, halfExtents);
    info.radius = radius;
    info.minX = clip.x1;
    info.minY = clip.y1;
    info.maxX = clip.x0;
    info.maxY = clip.y0;
    info.visibility = vis;
    int all = -1, any = 0;
    for (int k = 0; k < 8; k++) {
        const CVector offset(k & 4 ? -halfExtents.x : halfExtents.x, k & 2 ? -halfExtents.y : halfExtents.y,
                             k & 1 ? -halfExtents.z : halfExtents.z);
        const CVector corner = centre + axes.xformB2I(offset);
        float screen[2];
        const int code = vis->worldToScreen(screen, &corner.x);
        if (code >= 0) {
            info.minX = screen[0] < info.minX ? screen[0] : info.minX;
            info.minY = screen[1] < info.minY ? screen[1] : info.minY;
            info.maxX = screen[0] > info.maxX ? screen[0] : info.maxX;
            info.maxY = screen[1] > info.maxY ? screen[1] : info.maxY;
        }
        all &= code;
        any |= code;
    }
    int culled = 0;
    if (all) {
        culled = 1;
    } else if (any >= 0 && validNode(bspRoot) && roomCount > 0) {
        if (any & CPortalVisibility::kCodeRight)
            info.maxX = clip.x1;
        if (any & CPortalVisibility::kCodeLeft)
            info.minX = clip.x0;
        if (any & CPortalVisibility::kCodeTop)
            info.minY = clip.y0;
        if (any & CPortalVisibility::kCodeBottom)
            info.maxY = clip.y1;
        culled = cullOrientedBoxWithPortalVisibilityRecursive(info, bspRoot, 0);
    }
    PROFILE_EXIT(gTagCull);
    return culled;
}

// ---- World collision ----------------------------------------------------------------------------

namespace {

// The ground type of water surfaces in the physics' list of ground types.
const int kGroundTypeWater = 6;

// What a node's contents answered: nothing, a hit, or a hit that ends the
// walk (the first-hit-only flag).
enum EContents { eNoHit = 0, eHit = 1, eStop = 2 };

// The context fields a room query fills, back to their reset values.
void clearRoomContext(SCollisionContext& c)
{
    c.roomIndex = -1;
    c.breakerIndex = -1;
    c.partIndex = -1;
    c.groundType = -1;
    c.partFlags = 0;
}

// The ray's reach to the actor's sphere, tested without a square root.
bool rayMissesSphere(const CCollisionInfo& q, const SBspNode::SActorPosRad& e)
{
    const SCollisionRay& ray = q.getRay();
    const CVector d = e.pos - ray.start;
    const float c = e.radius * e.radius - d.lengthSq();
    if (c > 0.0f)
        return false;
    const float b = d.dotProduct(ray.dir());
    if (b < 0.0f || c + b * b < 0.0f)
        return true;
    const float reach = ray.length() * q.t;
    return b > reach && c + b * b < (b - reach) * (b - reach);
}

// The room's tree a query walks: a ray the one kept for its walk.
CBoundingVolumeNode* roomTreeFor(const CCollisionInfo& q, const CBoundingVolumeTree& tree)
{
    return q.getPrimitiveType() == eCollisionPrimitiveRay ? tree.getRayWalkTree() : tree.getTree();
}

EContents collideWithNodeContents(const SBspNode& n, CCollisionInfo& q)
{
    PROFILE_ENTER(gTagCollideWithBspNode);
    EContents answer = eNoHit;
    if (!q.skipLevelGeometry) {
        const int roomIndex = n.room;
        if (roomToWalk(roomIndex)) {
            markRoomWalked(roomIndex);
            const CRoom* room = roomIndex < gPortalSet->getRoomCount() ? gPortalSet->getRoom(roomIndex) : nullptr;
            if (room && room->tree && !room->tree->isEmpty()) {
                PROFILE_ENTER(gTagCollideParts);
                bvt_setRoomPartFlagsToIgnore(ignoreRoomPartFlagsForPurposeTable[q.purpose & 15]);
                q.context.roomIndex = roomIndex;
                const bool hit = q.intersectBVT(roomTreeFor(q, *room->tree));
                PROFILE_EXIT(gTagCollideParts);
                if (hit) {
                    answer = eHit;
                    if (q.stopAtFirstHit) {
                        clearRoomContext(q.context);
                        PROFILE_EXIT(gTagCollideWithBspNode);
                        return eStop;
                    }
                }
            }
        }
        clearRoomContext(q.context);
    }
    if (!q.areAllActorsIgnored() && q.purpose != 3 && n.actors.n() > 0) {
        PROFILE_ENTER(gTagCollideActors);
        for (int i = 0; i < n.actors.n(); i++) {
            const SBspNode::SActorPosRad& e = n.actors[i];
            const bool reject = q.getPrimitiveType() == eCollisionPrimitiveRay ? rayMissesSphere(q, e)
                                                                                : q.trivialRejectSphere(e.pos, e.radius);
            if (reject)
                continue;
            CActorBase* actor = base(e.actor);
            if (!(actor->flags & kActorFlag_Collides) || q.isActorIgnored(e.actor))
                continue;
            q.context.actor = e.actor;
            PROFILE_ENTER(gTagCallCollideWithMe);
            const bool hit = actor->collideWithMe(q);
            PROFILE_EXIT(gTagCallCollideWithMe);
            q.context.actor = nullptr;
            if (hit) {
                answer = eHit;
                if (q.stopAtFirstHit) {
                    answer = eStop;
                    break;
                }
            }
        }
        PROFILE_EXIT(gTagCollideActors);
    }
    PROFILE_EXIT(gTagCollideWithBspNode);
    return answer;
}

// Whether the node's contents can give the query nothing: no room of the
// level left to walk there and no actor it would test.
inline __attribute__((always_inline)) bool holdsNothingFor(const SBspNode& n, const CCollisionInfo& q)
{
    const bool noRoom = q.skipLevelGeometry || !roomToWalk(n.room);
    return noRoom && (q.areAllActorsIgnored() || q.purpose == 3 || n.actors.n() == 0);
}

// Whether the query walks rooms and tests no actor: then no actor's
// collideWithMe runs under the walk, and nothing else under it changes the
// query's actor settings, purpose or room switch, so holdsNothingFor
// reduces to the room's test for the whole walk.
inline bool roomsAlone(const CCollisionInfo& q)
{
    return !q.skipLevelGeometry && (q.areAllActorsIgnored() || q.purpose == 3);
}

// holdsNothingFor, where the walk knows roomsAlone held when it began.
template <bool RoomsAlone>
inline __attribute__((always_inline)) bool holdsNothingIn(const SBspNode& n, const CCollisionInfo& q)
{
    if constexpr (RoomsAlone)
        return !roomToWalk(n.room);
    else
        return holdsNothingFor(n, q);
}

// Each walker answers nonzero when something under the node was hit; the
// depth bound keeps a damaged tree from walking forever (the walk of one
// side first needs none: a BSP is read only once its nodes are found to be
// a tree).
//
// The walk of the queries that take one side of a plane first (a ray, a
// sphere still or moving, a particle): the nearer child first (the side of
// the query's first point), then the node's own contents, then the far
// child when the query, as far as it now reaches, reaches past the plane.
// Nothing can be hit but in a node's contents, and the first-hit-only flag
// ends the whole walk at the first hit, so one answer serves the walk.
// Without recursion: the nodes whose far side is still to come wait on a
// stack (the near side's walk is all that happens between a node's push and
// its pop, as a recursive walk would have it); a set deeper than the stack
// walks the near side in a walk of its own.
//
// What the walk asks of its query (one of the four below, made from the
// collision query as the walk begins):
//   kBoxTest          whether nodes whose box the query misses are passed
//                     over (the ray's alone: a leaf holding nothing is then
//                     passed over as if missed, its contents not called;
//                     the others' walks call them, and so clear the room
//                     context there, which the walk does in their stead)
//   nearPoint()       the point whose side of a plane is the nearer
//   misses(n)         whether the node is passed over (kBoxTest)
//   timeLowered(q)    told after a node's contents, which may lower q.t
//   reachesFar(n, f)  whether the query reaches the far side of the node's
//                     plane (f: the near side is the front)
template <class Query>
int collideWithBspNode(int node, CCollisionInfo& q);

// The ray: the segment cut at the best time so far. Kept in the walk, where
// the box tests and plane sides of every node can read it without reloading;
// read a component at a time: a copy of the whole vectors went through the
// stack and back.
struct SRayBspQuery {
    static constexpr bool kBoxTest = true;
    explicit SRayBspQuery(const CCollisionInfo& q)
        : start(q.getRay().start.x, q.getRay().start.y, q.getRay().start.z),
          delta(q.getRay().delta.x, q.getRay().delta.y, q.getRay().delta.z), end(start + delta * q.t)
    {
    }
    const CVector& nearPoint() const { return start; }
    bool misses(const SBspNode& n) const { return !n.boundsOfParent && n.bounds.rayMisses(start, delta); }
    // The end is made again only after a node's contents (or a walk of its
    // own), the only things that lower the time, rather than at every node
    // backed up to.
    void timeLowered(const CCollisionInfo& q) { end = start + delta * q.t; }
    bool reachesFar(const SBspNode& n, bool frontFirst) const
    {
        const float s = side(n, end);
        return frontFirst ? s <= 0.0f : s >= 0.0f;
    }
    CVector start, delta, end;
};

// A still sphere: the far side when the sphere crosses the plane.
struct SSphereBspQuery {
    static constexpr bool kBoxTest = false;
    explicit SSphereBspQuery(const CCollisionInfo& q) : q(q) {}
    const CVector& nearPoint() const { return q.getSphere().centre; }
    bool misses(const SBspNode&) const { return false; }
    void timeLowered(const CCollisionInfo&) {}
    bool reachesFar(const SBspNode& n, bool frontFirst) const
    {
        const SCollisionSphere& sphere = q.getSphere();
        const float s = side(n, sphere.centre);
        return frontFirst ? s < sphere.radius : s > -sphere.radius;
    }
    const CCollisionInfo& q;
};

// A moving sphere: the far side as far as the motion now reaches.
struct SMovingSphereBspQuery {
    static constexpr bool kBoxTest = false;
    explicit SMovingSphereBspQuery(const CCollisionInfo& q) : q(q) {}
    const CVector& nearPoint() const { return q.getSphere().centre; }
    bool misses(const SBspNode&) const { return false; }
    void timeLowered(const CCollisionInfo&) {}
    bool reachesFar(const SBspNode& n, bool frontFirst) const
    {
        const SCollisionSphere& sphere = q.getSphere();
        const float sign = frontFirst ? -1.0f : 1.0f;
        return !(sign * side(n, sphere.centre + q.getDelta() * q.t) + sphere.radius < 0.0f);
    }
    const CCollisionInfo& q;
};

// A particle: the far side when some corner of its reject box lies strictly
// on it.
struct SParticleBspQuery {
    static constexpr bool kBoxTest = false;
    explicit SParticleBspQuery(const CCollisionInfo& q) : q(q) {}
    const CVector& nearPoint() const { return q.primitive.particle.position; }
    bool misses(const SBspNode&) const { return false; }
    void timeLowered(const CCollisionInfo&) {}
    bool reachesFar(const SBspNode& n, bool frontFirst) const
    {
        for (int k = 0; k < 8; k++) {
            const float s = side(n, q.rejectBox.corner(k));
            if (frontFirst ? s < 0.0f : s > 0.0f)
                return true;
        }
        return false;
    }
    const CCollisionInfo& q;
};

// The walk, built into each copy of it (below); RoomsAlone where roomsAlone
// held as it began, so that a node's test for contents is its room's alone
// and the walk keeps its count of nodes in a register.
template <class Query, bool RoomsAlone>
inline __attribute__((always_inline)) int sideFirstBspWalk(int node, CCollisionInfo& q)
{
    enum { kStack = 64 };
    struct SPending {
        const SBspNode* node;
        bool frontFirst;
    } pending[kStack];
    int waiting = 0;
    int hit = 0;
    // A node holding nothing for the query leaves the room context cleared,
    // as its contents' walk would have; whether it is so already, so that a
    // run of such nodes clears it once (any contents' walk may change it).
    bool contextClear = false;
    // A walk of rooms alone leaves the room context cleared after every
    // node's contents: they clear it after the room's walk and test no
    // actor after that.
    constexpr bool kContentsClear = RoomsAlone;
    const auto clearContext = [&]() __attribute__((always_inline)) {
        if (!contextClear && (RoomsAlone || !q.skipLevelGeometry)) {
            clearRoomContext(q.context);
            contextClear = true;
        }
    };
    // A walk of rooms alone does not keep a node whose own contents and far
    // side name no room (most often a split with space outside the rooms
    // beyond it): taken from the stack, it would only have cleared the room
    // context. The deepest stack place such a node would have held (-1 for
    // none) owes that clearing, paid when the walk backs up to that place,
    // where the node would have been taken (a shallower one's clearing then
    // finds the context clear: a room's walk leaves it so).
    int clearOwedAt = -1;
    Query query(q);
    // The nodes, read once: nothing under the walk plans the BSP again.
    const SBspNode* const nodes = bspNodeList;
    // The callers set the flag before the query; nothing under the walk
    // changes it.
    const bool stopAtFirstHit = q.stopAtFirstHit;
    // The nodes walked, added to the query's count as the walk ends where
    // only rooms are walked (nothing under the walk reads the count).
    int visited = 0;
    const auto countNode = [&]() __attribute__((always_inline)) {
        if constexpr (RoomsAlone)
            visited++;
        else
            q.nodesVisited++;
    };
    const auto finish = [&](int answer) __attribute__((always_inline)) {
        if constexpr (RoomsAlone)
            q.nodesVisited += visited;
        return answer;
    };
    // The far side of a node whose near side is done: its contents, then
    // the child beyond the plane if the query still reaches it (-1 for
    // none); -2 when the walk is over.
    const auto afterNear = [&](const SBspNode& n, bool frontFirst) __attribute__((always_inline)) {
        if (holdsNothingIn<RoomsAlone>(n, q)) {
            clearContext();
        } else {
            const EContents c = collideWithNodeContents(n, q);
            contextClear = kContentsClear;
            if (c == eStop)
                return -2;
            hit |= c != eNoHit;
            query.timeLowered(q);
        }
        if (!query.reachesFar(n, frontFirst))
            return -1;
        // The reader keeps only children below the node count, so a child
        // index is a node when it is not negative.
        const int farChild = frontFirst ? n.back : n.front;
        if (farChild < 0)
            return -1;
        // A leaf holding nothing is counted and passed over here, as the
        // walk down would pass it over, without a turn of the walk's loop.
        const SBspNode& f = nodes[farChild];
        if (isLeaf(f) && holdsNothingIn<RoomsAlone>(f, q)) {
            countNode();
            if constexpr (!Query::kBoxTest)
                clearContext();
            return -1;
        }
        return farChild;
    };
    for (;;) {
        // Down the near sides.
        while (node >= 0) {
            const SBspNode& n = nodes[node];
            countNode();
            // A node with nothing for the query (space outside the rooms, or
            // a room already walked, and no actors to test) answers no hit
            // whatever the query does: a leaf is passed over (before its box
            // test), an inner node's own contents are not called.
            if (isLeaf(n) && holdsNothingIn<RoomsAlone>(n, q)) {
                if constexpr (!Query::kBoxTest)
                    clearContext();
                break;
            }
            if constexpr (Query::kBoxTest)
                if (query.misses(n))
                    break;
            if (isLeaf(n)) {
                const EContents c = collideWithNodeContents(n, q);
                contextClear = kContentsClear;
                if (c != eNoHit) {
                    if (stopAtFirstHit)
                        return finish(1);
                    hit = 1;
                }
                query.timeLowered(q);
                break;
            }
            const bool frontFirst = side(n, query.nearPoint()) > 0.0f;
            const int nearChild = frontFirst ? n.front : n.back;
            if (waiting < kStack) {
                if (RoomsAlone && n.room < 0 && !(n.roomsBeyond & (frontFirst ? 2 : 1)))
                    clearOwedAt = waiting > clearOwedAt ? waiting : clearOwedAt;
                else
                    pending[waiting++] = SPending{ &n, frontFirst };
                node = nearChild;
                continue;
            }
            if (collideWithBspNode<Query>(nearChild, q)) {
                if (stopAtFirstHit)
                    return finish(1);
                hit = 1;
            }
            // Whatever the walk of its own left in the room context.
            contextClear = false;
            query.timeLowered(q);
            node = afterNear(n, frontFirst);
            if (node == -2)
                return finish(1);
        }
        // Back up to the next node whose far side is reached. (A hit under
        // the first-hit-only flag has ended the walk where it was found.)
        for (;;) {
            if (waiting <= clearOwedAt) {
                clearContext();
                clearOwedAt = -1;
            }
            if (waiting == 0)
                return finish(hit);
            const SPending& p = pending[--waiting];
            node = afterNear(*p.node, p.frontFirst);
            if (node == -2)
                return finish(1);
            if (node >= 0)
                break;
        }
    }
}

// Whether the ray's walk takes its copy built for x86-64-v3 hosts, whose
// three-operand forms drop the register copies of the plane and box tests
// (the same single-precision operations: both copies answer alike).
bool bspRayWalkCopy = hostTakesX86V3Copy(true);

#if defined(__x86_64__)
__attribute__((target("avx2,bmi,bmi2"))) int collideWithBspNode_rayX86V3(int node, CCollisionInfo& q)
{
    return roomsAlone(q) ? sideFirstBspWalk<SRayBspQuery, true>(node, q)
                         : sideFirstBspWalk<SRayBspQuery, false>(node, q);
}
#endif

template <class Query>
int collideWithBspNode(int node, CCollisionInfo& q)
{
#if defined(__x86_64__)
    if constexpr (Query::kBoxTest)
        if (bspRayWalkCopy)
            return collideWithBspNode_rayX86V3(node, q);
#endif
    return roomsAlone(q) ? sideFirstBspWalk<Query, true>(node, q) : sideFirstBspWalk<Query, false>(node, q);
}

int collideWithBspNode_recursive_mesh(int node, CCollisionInfo& q, int depth = 0)
{
    if (!validNode(node) || depth > bspNodeCount)
        return 0;
    const SBspNode& n = bspNodeList[node];
    q.nodesVisited++;
    if (isLeaf(n))
        return collideWithNodeContents(n, q) != eNoHit;
    const int c = q.rejectBox.classifyPlane(n.normal, n.dist);
    int hit = 0;
    if (c >= 0) {
        hit |= collideWithBspNode_recursive_mesh(n.front, q, depth + 1);
        if (hit && q.stopAtFirstHit)
            return 1;
    }
    if (c <= 0) {
        hit |= collideWithBspNode_recursive_mesh(n.back, q, depth + 1);
        if (hit && q.stopAtFirstHit)
            return 1;
    }
    const EContents contents = collideWithNodeContents(n, q);
    return contents == eStop ? 1 : hit | (contents != eNoHit);
}

int collideWithBspNode_recursive_capsule(int node, CCollisionInfo& q)
{
    int hit = 0;
    for (int depth = 0; validNode(node) && depth <= bspNodeCount; depth++) {
        const SBspNode& n = bspNodeList[node];
        q.nodesVisited++;
        const EContents contents = collideWithNodeContents(n, q);
        if (contents == eStop)
            return 1;
        hit |= contents != eNoHit;
        if (isLeaf(n))
            return hit;
        const int c = q.rejectBox.classifyPlane(n.normal, n.dist);
        if (c == 0) {
            hit |= collideWithBspNode_recursive_capsule(n.back, q);
            if (hit && q.stopAtFirstHit)
                return 1;
        }
        node = c < 0 ? n.back : n.front;
    }
    return hit;
}

// The walker of a primitive type and the profile tag it is timed under (the
// sphere and particle walks are not timed); no walker for a type the BSP
// does not collide with.
struct SBspWalker {
    int (*walk)(int node, CCollisionInfo& q);
    ProfileTag* tag;
};

SBspWalker walkerOf(int type)
{
    const auto mesh = [](int node, CCollisionInfo& q) { return collideWithBspNode_recursive_mesh(node, q); };
    switch (type) {
    case 1: return { collideWithBspNode<SRayBspQuery>, &gTagDetectRay };
    case 2: case 5: case 14: return { collideWithBspNode<SSphereBspQuery>, nullptr };
    case 3: case 19: return { collideWithBspNode<SMovingSphereBspQuery>, &gTagDetectMovingSphere };
    case 4: return { collideWithBspNode<SParticleBspQuery>, nullptr };
    case 6: case 7: case 8: case 15: case 16: return { collideWithBspNode_recursive_capsule, &gTagDetectCapsule };
    case 23: return { mesh, &gTagDetectConvexHull };
    case 9: case 10: case 11: case 12: case 13: case 17: case 18: case 24: return { mesh, &gTagDetectMesh };
    default: return { nullptr, nullptr };
    }
}

// The scratch copy of a query that a damage call works on.
struct SScratchQuery {
    explicit SScratchQuery(const CCollisionInfo& src)
        : query(new (pushScratchMemory((int)sizeof(CCollisionInfo))) CCollisionInfo(src))
    {
    }
    ~SScratchQuery()
    {
        query->~CCollisionInfo();
        popScratchMemory((int)sizeof(CCollisionInfo));
    }
    CCollisionInfo* query;
};

} // namespace

void bsp_takeRayWalkCopy(bool asked)
{
    bspRayWalkCopy = hostTakesX86V3Copy(asked);
}

int CPortalSet::collisionDetection(CCollisionInfo& q)
{
    planBspIfStale();
    const int type = q.getPrimitiveType();
    if (q.purpose == 1 && type == eCollisionPrimitiveRay && q.stopAtFirstHit) {
        const int from = findRoomForPoint(q.getRay().start);
        const int to = findRoomForPoint(q.getRay().end);
        if (!canPossiblySeeRoomFromOtherRoom(from, to))
            return 1;
    }
    PROFILE_ENTER(gTagCollisionDetection);
    forgetWalkedRooms();
    int hit = 0;
    const SBspWalker walker = walkerOf(type);
    if (validNode(bspRoot) && walker.walk) {
        if (walker.tag)
            PROFILE_ENTER(*walker.tag);
        hit = walker.walk(bspRoot, q);
        if (walker.tag)
            PROFILE_EXIT(*walker.tag);
    }
    if (q.testWater && getWaterEnable() && type == eCollisionPrimitiveRay) {
        const SCollisionRay& ray = q.getRay();
        const float dy = ray.delta.y;
        if (fabsf(dy) > 1e-6f) {
            const float tw = (getWaterSurfaceHeight() - ray.start.y) / dy;
            if (tw < q.t && tw >= 0.0f && tw <= 1.0f) {
                q.updateIntersectT(tw);
                // The current result, left uncounted.
                SCollisionResult& r = q.resultList ? q.resultList[0] : q.ownResult;
                r.point = ray.start + ray.delta * tw;
                r.normal = CVector(0.0f, 1.0f, 0.0f);
                r.context.groundType = kGroundTypeWater;
                q.context.groundType = kGroundTypeWater;
                r.context.roomIndex = findRoomForPoint(r.point);
                hit = 1;
            }
        }
    }
    PROFILE_EXIT(gTagCollisionDetection);
    return hit;
}

float CPortalSet::getWaterSurfaceHeight() const
{
    return gWater ? gWater->getStillHeight() : waterHeight;
}

int damageWorldRecursive(int node, const CCollisionInfo& query, CCollisionInfo& out, const SDamageInfo& damage,
                         bool (*accept)(const CCollisionInfo&, SDamageInfo*, void*), void* context)
{
    if (!validNode(node))
        return 0;
    const SBspNode& n = bspNodeList[node];
    int count = 0;
    if (!query.areAllActorsIgnored() && n.actors.n() > 0) {
        enum { kMaxCandidates = 256 };
        CActorBase* candidates[kMaxCandidates];
        int found = 0;
        for (int i = 0; i < n.actors.n(); i++) {
            const SBspNode::SActorPosRad& e = n.actors[i];
            if (query.trivialRejectSphere(e.pos, e.radius))
                continue;
            CActorBase* actor = base(e.actor);
            if (!(actor->flags & kActorFlag_Collides) || !actor->isEnabled() || query.isActorIgnored(e.actor))
                continue;
            if (found == kMaxCandidates) {
                debugPrintf("damageWorldRecursive - candidate list full\n");
                break;
            }
            candidates[found++] = actor;
        }
        for (int i = 0; i < found; i++) {
            SScratchQuery scratch(query);
            scratch.query->context.actor = asActor(candidates[i]);
            if (!candidates[i]->collideWithMe(*scratch.query))
                continue;
            SDamageInfo copy(damage);
            copy.notify.setResult(scratch.query->getResult());
            if ((!accept || accept(*scratch.query, &copy, context)) && candidates[i]->getHurt(copy))
                count++;
        }
    }
    if (!query.skipLevelGeometry && roomToWalk(n.room)) {
        markRoomWalked(n.room);
        const CRoom* room = n.room < gPortalSet->getRoomCount() ? gPortalSet->getRoom(n.room) : nullptr;
        if (room && room->tree && !room->tree->isEmpty()) {
            SScratchQuery scratch(query);
            bvt_setDamageWorldFlag(true);
            CBoundingVolumeTree::resetIntersectedBreakerCount();
            scratch.query->context.roomIndex = n.room;
            if (scratch.query->intersectBVT(roomTreeFor(*scratch.query, *room->tree))) {
                SDamageInfo copy(damage);
                copy.notify.setResult(scratch.query->getResult());
                if (!accept || accept(*scratch.query, &copy, context))
                    for (int i = 0; i < CBoundingVolumeTree::getIntersectedBreakerCount(); i++) {
                        CBreaker* breaker = CBreaker::fromBvt(CBoundingVolumeTree::getIntersectedBreaker(i));
                        count += breaker->getHurt(copy) ? 1 : 0;
                    }
            }
            bvt_setDamageWorldFlag(false);
        }
    }
    if (isLeaf(n))
        return count;
    bool front = false, back = false;
    auto take = [&](const CVector& p) { (side(n, p) > 0.0f ? front : back) = true; };
    const int type = query.getPrimitiveType();
    if (type == eCollisionPrimitiveRay) {
        take(query.getRay().start);
        take(query.getRay().start + query.getRay().delta);
    } else if (type == eCollisionPrimitiveSphere || type == eCollisionPrimitiveMovingSphere ||
               type == eCollisionPrimitiveReserved19) {
        const SCollisionSphere& sphere = query.getSphere();
        const CVector ends[2] = { sphere.centre, sphere.centre + query.getDelta() };
        const int endCount = type == eCollisionPrimitiveSphere ? 1 : 2;
        for (int k = 0; k < endCount; k++) {
            const float s = side(n, ends[k]);
            front |= s >= -sphere.radius;
            back |= s <= sphere.radius;
        }
    } else if ((type >= 10 && type <= 13) || type == 17 || type == 18 || type == 24) {
        // A mesh: its centre at the start and the end of its motion and its
        // faces all lie in the query's trivial-reject box, which bounds the
        // mesh over its motion, so the sides the box reaches are the sides
        // the mesh reaches.
        const int c = query.rejectBox.classifyPlane(n.normal, n.dist);
        front = c >= 0;
        back = c <= 0;
    }
    // Every other type descends nowhere.
    if (front)
        count += damageWorldRecursive(n.front, query, out, damage, accept, context);
    if (back)
        count += damageWorldRecursive(n.back, query, out, damage, accept, context);
    return count;
}

int CPortalSet::damageWorld(const CCollisionInfo& query, const SDamageInfo& damage,
                            bool (*accept)(const CCollisionInfo&, SDamageInfo*, void*), void* context)
{
    planBspIfStale();
    PROFILE_ENTER(gTagDamageWorld);
    forgetWalkedRooms();
    CCollisionInfo* out = new (pushScratchMemory((int)sizeof(CCollisionInfo))) CCollisionInfo(query);
    const int count = damageWorldRecursive(bspRoot, query, *out, damage, accept, context);
    out->~CCollisionInfo();
    popScratchMemory((int)sizeof(CCollisionInfo));
    PROFILE_EXIT(gTagDamageWorld);
    return count;
}
