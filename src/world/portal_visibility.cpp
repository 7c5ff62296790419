// The visibility passes of a camera over the loaded level, the rooms it
// sees through the doorways, and the display list scenes' cull of a node
// by them (world/portal_visibility.h): they walk the rooms of gPortalSet.
#include <string.h>

#include "core/math/box3d.h"
#include "core/math/convex_polyhedron.h"
#include "core/math/mathutil.h"
#include "core/memory/gtfo.h"
#include "core/memory/profile.h"
#include "render/resources/mini3d.h"
#include "render/scene/display_list.h"
#include "render/scene/visibility.h"
#include "world/portal_set.h"
#include "world/portal_visibility.h"

// Works out which rooms of gPortalSet a camera sees and through what rectangle of the screen, by
// one of three passes chosen from the room that holds the visibility position. setVisPos has to
// run first, because the passes read visRoom and do not look it up. The passes fill the room
// records and the visible room list, then finishVisibility derives side planes, the set's room
// list and the visible volume from them. The flood's queue is static, so two floods must not
// overlap. copyToPortalGlobals publishes the result, while cullNode tests scene nodes against a
// volume and the portals.
static ProfileTag gTagComputeVisibility("CPortalVisibility_computeVisibility");
static ProfileTag gTagComputeTrivialVisibility("CPortalVisibility_computeTrivialVisibility");
static ProfileTag gTagComputeSimpleVisibility("CPortalVisibility_computeSimpleVisibility");
static ProfileTag gTagFinishVisibility("CPortalVisibility_finishVisibility");
static ProfileTag gTagComputePvsRoomList("CPortalVisibility_computePvsRoomList");
static ProfileTag gTagComputeRoomClipPlanes("CPortalVisibility_computeRoomClipPlanes");
static ProfileTag gTagComputeVisibleVolume("CPortalVisibility_computeVisibleVolume");
static ProfileTag gTagCullNode("CDisplayListScene_cullNode");

// The flood queue, shared by every visibility: the element whose links are
// walked (a room, or a flagged doorway) and its record.
static u32 queueNodeList[CPortalVisibility::kQueueSize];
// Slot i here and slot i of queueNodeList describe the same element, so both are written at the
// same index. Keeping the record saves a second lookup when the element is taken out.
static CPortalVisibility::SRecord* queueInfoList[CPortalVisibility::kQueueSize];

namespace LevelVisibility {

// The pass's records and limits, as the class names them.
using SRect = CPortalVisibility::SRect;
using SRecord = CPortalVisibility::SRecord;
using SRoomRecord = CPortalVisibility::SRoomRecord;
enum {
    kMaxRooms = CPortalVisibility::kMaxRooms,
    kMaxDoorways = CPortalVisibility::kMaxDoorways,
    kMaxListEntries = CPortalVisibility::kMaxListEntries,
    kQueueSize = CPortalVisibility::kQueueSize,
    eNotVisible = CPortalVisibility::eNotVisible,
    eProjected = CPortalVisibility::eProjected,
    eVisible = CPortalVisibility::eVisible,
    kCodeRight = CPortalVisibility::kCodeRight,
    kCodeLeft = CPortalVisibility::kCodeLeft,
    kCodeTop = CPortalVisibility::kCodeTop,
    kCodeBottom = CPortalVisibility::kCodeBottom,
    kCodeNear = CPortalVisibility::kCodeNear,
};

// The header leaves these two out: outside callers reach the flood through computeVisibility,
// which has checked visRoom by then.
void floodVisibility(CPortalVisibility& vis);
void finishVisibility(CPortalVisibility& vis, bool trivial);

// A room index outside the level's range is kept as it is; the passes read it as "in no room".
// Call again whenever the position moves, or the pass starts from the old room.
void setVisPos(CPortalVisibility& vis, const CVector& p)
{
    vis.visPos = p;
    vis.visRoom = gPortalSet->findRoomForPoint(p);
}

void setDefaultVisPos(CPortalVisibility& vis)
{
    setVisPos(vis, vis.position);
}

// The range test comes first because the second test indexes the level with visRoom. The flood has
// no profile tag of its own, so its time is counted under this one.
void computeVisibility(CPortalVisibility& vis)
{
    PROFILE_ENTER(gTagComputeVisibility);
    if (vis.visRoom < 0 || vis.visRoom >= gPortalSet->getRoomCount())
        computeTrivialVisibility(vis);
    else if (gPortalSet->getRoom(vis.visRoom)->simpleVisibility)
        computeSimpleVisibility(vis);
    else
        floodVisibility(vis);
    PROFILE_EXIT(gTagComputeVisibility);
}

// Doorways play no part here: the frustum alone decides. A level with more than kMaxRooms rooms
// has the rest ignored, as the records end there.
void computeTrivialVisibility(CPortalVisibility& vis)
{
    PROFILE_ENTER(gTagComputeTrivialVisibility);
    const CPortalSet& level = *gPortalSet;
    const int roomCount = level.getRoomCount() < kMaxRooms ? level.getRoomCount() : kMaxRooms;
    vis.visibleRoomCount = 0;
    for (int i = 0; i < roomCount; i++) {
        SRoomRecord& r = vis.rooms[i];
        if (vis.boxOutsideFrustum(level.getRoom(i)->box)) {
            r.state = eNotVisible;
            // The records still hold the previous pass's values, so a room that is not seen must
            // have both rectangles emptied as well as its state changed.
            r.projectedRect = r.visibleRect = vis.emptyRect();
        } else {
            vis.seeWholeRoom(i);
        }
    }
    PROFILE_EXIT(gTagComputeTrivialVisibility);
    finishVisibility(vis, true);
}

void computeSimpleVisibility(CPortalVisibility& vis)
{
    // Repeats the test of computeVisibility because this pass can also be called directly, with no
    // room found.
    if (vis.visRoom < 0 || vis.visRoom >= gPortalSet->getRoomCount()) {
        computeTrivialVisibility(vis);
        return;
    }
    PROFILE_ENTER(gTagComputeSimpleVisibility);
    const CPortalSet& level = *gPortalSet;
    const int roomCount = level.getRoomCount() < kMaxRooms ? level.getRoomCount() : kMaxRooms;
    for (int i = 0; i < roomCount; i++) {
        vis.rooms[i].state = eNotVisible;
        vis.rooms[i].projectedRect = vis.rooms[i].visibleRect = vis.emptyRect();
    }
    vis.visibleRoomCount = 0;
    // The room of the eye is taken without a frustum test; the rooms of its set must pass one.
    vis.seeWholeRoom(vis.visRoom);
    const CRoom* room = level.getRoom(vis.visRoom);
    for (int i = 0; i < room->pvsCount; i++) {
        const u32 entry = room->pvs[i];
        // A set mixes rooms with flagged doorways. Doorways are of no use to this pass, and a room
        // past the clamped count has no record.
        if ((entry & kDoorwayLinkFlag) || (int)entry >= roomCount)
            continue;
        if (!vis.boxOutsideFrustum(level.getRoom(entry)->box))
            vis.seeWholeRoom(entry);
    }
    PROFILE_EXIT(gTagComputeSimpleVisibility);
    finishVisibility(vis, true);
}

// Finds the screen area of an element once, then spreads visible area from the eye's room over the
// links, cutting it at each step. With the eye's room seen over x 0 to 640, a doorway projected to
// 200 to 300 gets 200 to 300, and a room behind it projected to 0 to 400 also gets 200 to 300. The
// flood ends because visible rectangles only grow and take their edges from a finite set of
// projected ones.
void floodVisibility(CPortalVisibility& vis)
{
    const CPortalSet& level = *gPortalSet;
    const int roomCount = level.getRoomCount() < kMaxRooms ? level.getRoomCount() : kMaxRooms;
    const int doorwayCount = level.getDoorwayCount() < kMaxDoorways ? level.getDoorwayCount() : kMaxDoorways;
    const SRect empty = vis.emptyRect();

    // The record of a link or set entry, null for one the level does not have.
    auto record = [&](u32 entry) -> SRecord* {
        // Links and set entries share one number space: the flag marks a doorway, and the
        // remaining bits are its index. Both users of this lookup skip a null.
        if (entry & kDoorwayLinkFlag) {
            const u32 d = entry & ~kDoorwayLinkFlag;
            return (int)d < doorwayCount ? &vis.doorways[d] : nullptr;
        }
        return (int)entry < roomCount ? &vis.rooms[entry] : nullptr;
    };

    // 1. Nothing seen.
    for (int i = 0; i < roomCount; i++) {
        vis.rooms[i].state = eNotVisible;
        vis.rooms[i].projectedRect = vis.rooms[i].visibleRect = empty;
        vis.rooms[i].queued = 0;
    }
    for (int i = 0; i < doorwayCount; i++) {
        vis.doorways[i].state = eNotVisible;
        vis.doorways[i].projectedRect = vis.doorways[i].visibleRect = empty;
        vis.doorways[i].queued = 0;
    }
    vis.visibleRoomCount = 0;

    // 2. The room of the eye is seen through the whole clip region.
    vis.seeWholeRoom(vis.visRoom);

    // 3. Every element of its set is projected once.
    const CRoom* here = level.getRoom(vis.visRoom);
    // An element outside this set keeps eNotVisible, and the flood refuses such elements, so the
    // set bounds how far the flood can reach even where links lead on.
    for (int i = 0; i < here->pvsCount; i++) {
        const u32 entry = here->pvs[i];
        SRecord* r = record(entry);
        if (!r)
            continue;
        CVector points[SDoorway::kMaxPoints > 8 ? SDoorway::kMaxPoints : 8];
        int pointCount;
        bool isRoom = !(entry & kDoorwayLinkFlag);
        if (isRoom) {
            pointCount = level.getRoom(entry)->getPoints(points);
        } else {
            const SDoorway* d = level.getDoorway(entry & ~kDoorwayLinkFlag);
            // A closed doorway stays not visible, which stops the flood there; rooms behind it can
            // still be reached by another way.
            if (d->isClosed()) {
                r->state = eNotVisible;
                continue;
            }
            pointCount = d->pointCount;
            for (int k = 0; k < pointCount; k++)
                points[k] = d->points[k];
        }
        // all keeps the codes shared by the whole outline, any those of at least one point.
        // Starting all at -1 lets the first AND keep that point's code, and makes an element
        // without points fail the test below.
        int all = -1;
        int any = 0;
        for (int k = 0; k < pointCount; k++) {
            float screen[2];
            const int code = vis.worldToScreen(screen, &points[k].x);
            if (code >= 0)
                r->projectedRect.grow(screen[0], screen[1]);
            all &= code;
            any |= code;
        }
        // Sharing one side puts the whole outline off the screen. Two points off the left and two
        // off the right share nothing, so that element stays. The near code is masked out, so it
        // alone drops nothing.
        if (all & ~kCodeNear) {
            r->state = eNotVisible;
            continue;
        }
        // A point past a side moves that edge to the clip region. With a region ending at x 640
        // and points at 500 and 900, x1 becomes 640. This also covers points that gave no screen
        // position and so did not grow the rectangle.
        if (any & kCodeRight) r->projectedRect.x1 = vis.clipRegion.x1;
        if (any & kCodeLeft) r->projectedRect.x0 = vis.clipRegion.x0;
        if (any & kCodeTop) r->projectedRect.y0 = vis.clipRegion.y0;
        if (any & kCodeBottom) r->projectedRect.y1 = vis.clipRegion.y1;
        // Such a room is seen by its projection alone, with no doorway needed. Since its visible
        // rectangle is already its whole projection, no later cut can grow it, so it is not queued
        // and the flood does not pass through it.
        if (isRoom && level.getRoom(entry)->simpleVisibility) {
            r->state = eVisible;
            r->visibleRect = r->projectedRect;
            vis.appendVisibleRoom(entry);
        } else {
            r->state = eProjected;
        }
    }

    // 4. The flood: each element passes on the part of the screen it is
    // seen through to its links, and is walked again whenever that grows.
    int head = 0, tail = 0;
    queueNodeList[tail] = (u32)vis.visRoom;
    queueInfoList[tail] = &vis.rooms[vis.visRoom];
    vis.rooms[vis.visRoom].queued = 1;
    tail++;
    // Equal indices mean an empty queue, which is why the ring must not be filled completely.
    while (head != tail) {
        const u32 node = queueNodeList[head];
        SRecord* from = queueInfoList[head];
        head = (head + 1) % kQueueSize;
        // Cleared before the links are walked, so that a loop leading back here can queue the
        // element again.
        from->queued = 0;
        int linkCount;
        const u32* links;
        if (node & kDoorwayLinkFlag) {
            const SDoorway* d = level.getDoorway(node & ~kDoorwayLinkFlag);
            linkCount = d->linkCount;
            links = d->links;
        } else {
            const CRoom* room = level.getRoom(node);
            linkCount = room->linkCount;
            links = room->links;
        }
        for (int i = 0; i < linkCount; i++) {
            SRecord* to = record(links[i]);
            if (!to || to->state == eNotVisible)
                continue;
            SRect cut;
            cut.x0 = from->visibleRect.x0 > to->projectedRect.x0 ? from->visibleRect.x0 : to->projectedRect.x0;
            cut.y0 = from->visibleRect.y0 > to->projectedRect.y0 ? from->visibleRect.y0 : to->projectedRect.y0;
            cut.x1 = from->visibleRect.x1 < to->projectedRect.x1 ? from->visibleRect.x1 : to->projectedRect.x1;
            cut.y1 = from->visibleRect.y1 < to->projectedRect.y1 ? from->visibleRect.y1 : to->projectedRect.y1;
            // Rectangles that merely touch, such as 200 to 300 against 300 to 400, leave no width
            // and pass nothing on.
            if (cut.x0 >= cut.x1 || cut.y0 >= cut.y1)
                continue;
            SRect& v = to->visibleRect;
            const SRect before = v;
            if (cut.x0 < v.x0) v.x0 = cut.x0;
            if (cut.y0 < v.y0) v.y0 = cut.y0;
            if (cut.x1 > v.x1) v.x1 = cut.x1;
            if (cut.y1 > v.y1) v.y1 = cut.y1;
            // Without this stop, two rooms linked to each other would hand the same area back and
            // forth for ever.
            if (v.x0 == before.x0 && v.y0 == before.y0 && v.x1 == before.x1 && v.y1 == before.y1)
                continue;
            // The change of state happens once, so the flood lists a room once however often its
            // area grows. Doorways change state too but do not enter the room list.
            if (to->state != eVisible) {
                to->state = eVisible;
                if (!(links[i] & kDoorwayLinkFlag))
                    vis.appendVisibleRoom(links[i]);
            }
            // An element already waiting needs no second entry: its rectangle is read when it is
            // taken out, and by then includes this growth.
            if (!to->queued) {
                queueNodeList[tail] = links[i];
                queueInfoList[tail] = to;
                tail = (tail + 1) % kQueueSize;
                to->queued = 1;
                // After a push, equal indices mean full, yet the loop above would take them for
                // empty and drop the waiting elements. The usable capacity is therefore kQueueSize
                // - 1.
                if (tail == head)
                    GTFO("CPortalSet::computeVisibleRoomList - queue full");
            }
        }
    }
    finishVisibility(vis, false);
}

// Runs after the rectangles are final, since the side planes come from them. Planes are written
// for listed rooms alone; do not read those of other rooms.
void finishVisibility(CPortalVisibility& vis, bool trivial)
{
    PROFILE_ENTER(gTagFinishVisibility);
    computePvsRoomList(vis, trivial);
    PROFILE_ENTER(gTagComputeRoomClipPlanes);
    for (int i = 0; i < vis.visibleRoomCount; i++) {
        SRoomRecord& r = vis.rooms[vis.visibleRoomList[i]];
        vis.getSideClipPlanesFor2DRegion(r.visibleRect.x0, r.visibleRect.y0, r.visibleRect.x1, r.visibleRect.y1,
                                     r.sideNormals, r.sideDists);
    }
    PROFILE_EXIT(gTagComputeRoomClipPlanes);
    computeVisibleVolume(vis, trivial);
    PROFILE_EXIT(gTagFinishVisibility);
}

// With a room, the list is that room followed by its set, copied raw, so readers meet flagged
// doorways in it. Without one, it is the visible rooms.
void computePvsRoomList(CPortalVisibility& vis, bool)
{
    PROFILE_ENTER(gTagComputePvsRoomList);
    if (vis.visRoom >= 0 && vis.visRoom < gPortalSet->getRoomCount()) {
        const CRoom* room = gPortalSet->getRoom(vis.visRoom);
        vis.pvsRoomList[0] = (u32)vis.visRoom;
        // One entry is held back for the visibility room in slot 0; a longer set is cut off at the
        // end.
        int n = room->pvsCount < kMaxListEntries - 1 ? room->pvsCount : kMaxListEntries - 1;
        if (n > 0)   // a room that sees no other may have no list at all
            memcpy(&vis.pvsRoomList[1], room->pvs, sizeof(u32) * n);
        vis.pvsRoomCount = n + 1;
    } else {
        for (int i = 0; i < vis.visibleRoomCount; i++)
            vis.pvsRoomList[i] = (u32)vis.visibleRoomList[i];
        vis.pvsRoomCount = vis.visibleRoomCount;
    }
    PROFILE_EXIT(gTagComputePvsRoomList);
}

// Narrows the frustum to the box around the visible rooms after a flood; the other two passes keep
// the frustum as it is.
void computeVisibleVolume(CPortalVisibility& vis, bool trivial)
{
    PROFILE_ENTER(gTagComputeVisibleVolume);
    vis.visibleVolume = vis.frustumVolume;
    if (!trivial) {
        CBoundingBox3D box;
        box.empty();
        for (int i = 0; i < vis.visibleRoomCount; i++) {
            CVector points[8];
            const int n = gPortalSet->getRoom(vis.visibleRoomList[i])->getPoints(points);
            for (int k = 0; k < n; k++)
                box.add(points[k]);
        }
        // With no room listed the box is still inside out, and the frustum volume stays. The same
        // holds when the intersection fails, so culling then falls back to the wider volume.
        if (box.min.x <= box.max.x) {
            CConvexPolyhedron seen;
            seen.setToBox(box);
            if (seen.intersectClipVolume(vis.frustumVolume))
                vis.visibleVolume.setup(seen);
        }
    }
    PROFILE_EXIT(gTagComputeVisibleVolume);
}

// Copies the list alone, not the rectangles or planes. Run it after a pass, or the level receives
// the previous list.
void copyToPortalGlobals(const CPortalVisibility& vis)
{
    CPortalSet& level = *gPortalSet;
    level.visibilityRoom = vis.visRoom;
    level.visibleRoomCount = vis.visibleRoomCount;
    memcpy(level.visibleRooms, vis.visibleRoomList, sizeof(int) * vis.visibleRoomCount);
}

// ---- The display list's scenes --------------------------------------------------------------

int cullNode(const CDisplayListScene& scene, const CDisplayListNode& node)
{
    PROFILE_ENTER(gTagCullNode);
    // The sphere test goes first, so the oriented box is tried against the portals just for nodes
    // that pass it.
    int culled = scene.visibleVolume.rejectSphere(node.centre, node.radius);
    if (!culled && !scene.cameraOutdoors)
        culled = gPortalSet->cullOrientedBoxWithPortalVisibility(node.centre, node.orientation, node.halfExtents,
                                                                 node.radius, &scene) != 0;
    PROFILE_EXIT(gTagCullNode);
    return culled;
}

} // namespace LevelVisibility
