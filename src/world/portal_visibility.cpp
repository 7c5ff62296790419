// The visibility passes of a camera over the loaded level, the rooms it
// sees through the doorways, and the display list scenes' cull of a node
// by them: render/scene/visibility.h and display_list.h declare these with
// the rest of their classes; they walk the rooms of gPortalSet, and only
// the level's views call them.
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
static CPortalVisibility::SRecord* queueInfoList[CPortalVisibility::kQueueSize];

void CPortalVisibility::setVisPos(const CVector& p)
{
    visPos = p;
    visRoom = gPortalSet->findRoomForPoint(p);
}

void CPortalVisibility::setDefaultVisPos()
{
    setVisPos(position);
}

void CPortalVisibility::computeVisibility()
{
    PROFILE_ENTER(gTagComputeVisibility);
    if (visRoom < 0 || visRoom >= gPortalSet->getRoomCount())
        computeTrivialVisibility();
    else if (gPortalSet->getRoom(visRoom)->simpleVisibility)
        computeSimpleVisibility();
    else
        floodVisibility();
    PROFILE_EXIT(gTagComputeVisibility);
}

void CPortalVisibility::computeTrivialVisibility()
{
    PROFILE_ENTER(gTagComputeTrivialVisibility);
    const CPortalSet& level = *gPortalSet;
    const int roomCount = level.getRoomCount() < kMaxRooms ? level.getRoomCount() : kMaxRooms;
    visibleRoomCount = 0;
    for (int i = 0; i < roomCount; i++) {
        SRoomRecord& r = rooms[i];
        if (boxOutsideFrustum(level.getRoom(i)->box)) {
            r.state = eNotVisible;
            r.projectedRect = r.visibleRect = emptyRect();
        } else {
            seeWholeRoom(i);
        }
    }
    PROFILE_EXIT(gTagComputeTrivialVisibility);
    finishVisibility(true);
}

void CPortalVisibility::computeSimpleVisibility()
{
    if (visRoom < 0 || visRoom >= gPortalSet->getRoomCount()) {
        computeTrivialVisibility();
        return;
    }
    PROFILE_ENTER(gTagComputeSimpleVisibility);
    const CPortalSet& level = *gPortalSet;
    const int roomCount = level.getRoomCount() < kMaxRooms ? level.getRoomCount() : kMaxRooms;
    for (int i = 0; i < roomCount; i++) {
        rooms[i].state = eNotVisible;
        rooms[i].projectedRect = rooms[i].visibleRect = emptyRect();
    }
    visibleRoomCount = 0;
    seeWholeRoom(visRoom);
    const CRoom* room = level.getRoom(visRoom);
    for (int i = 0; i < room->pvsCount; i++) {
        const u32 entry = room->pvs[i];
        if ((entry & kDoorwayLinkFlag) || (int)entry >= roomCount)
            continue;
        if (!boxOutsideFrustum(level.getRoom(entry)->box))
            seeWholeRoom(entry);
    }
    PROFILE_EXIT(gTagComputeSimpleVisibility);
    finishVisibility(true);
}

void CPortalVisibility::floodVisibility()
{
    const CPortalSet& level = *gPortalSet;
    const int roomCount = level.getRoomCount() < kMaxRooms ? level.getRoomCount() : kMaxRooms;
    const int doorwayCount = level.getDoorwayCount() < kMaxDoorways ? level.getDoorwayCount() : kMaxDoorways;
    const SRect empty = emptyRect();

    // The record of a link or set entry, null for one the level does not have.
    auto record = [&](u32 entry) -> SRecord* {
        if (entry & kDoorwayLinkFlag) {
            const u32 d = entry & ~kDoorwayLinkFlag;
            return (int)d < doorwayCount ? &doorways[d] : nullptr;
        }
        return (int)entry < roomCount ? &rooms[entry] : nullptr;
    };

    // 1. Nothing seen.
    for (int i = 0; i < roomCount; i++) {
        rooms[i].state = eNotVisible;
        rooms[i].projectedRect = rooms[i].visibleRect = empty;
        rooms[i].queued = 0;
    }
    for (int i = 0; i < doorwayCount; i++) {
        doorways[i].state = eNotVisible;
        doorways[i].projectedRect = doorways[i].visibleRect = empty;
        doorways[i].queued = 0;
    }
    visibleRoomCount = 0;

    // 2. The room of the eye is seen through the whole clip region.
    seeWholeRoom(visRoom);

    // 3. Every element of its set is projected once.
    const CRoom* here = level.getRoom(visRoom);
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
            if (d->isClosed()) {
                r->state = eNotVisible;
                continue;
            }
            pointCount = d->pointCount;
            for (int k = 0; k < pointCount; k++)
                points[k] = d->points[k];
        }
        int all = -1;
        int any = 0;
        for (int k = 0; k < pointCount; k++) {
            float screen[2];
            const int code = worldToScreen(screen, &points[k].x);
            if (code >= 0)
                r->projectedRect.grow(screen[0], screen[1]);
            all &= code;
            any |= code;
        }
        if (all & ~kCodeNear) {
            r->state = eNotVisible;
            continue;
        }
        if (any & kCodeRight) r->projectedRect.x1 = clipRegion.x1;
        if (any & kCodeLeft) r->projectedRect.x0 = clipRegion.x0;
        if (any & kCodeTop) r->projectedRect.y0 = clipRegion.y0;
        if (any & kCodeBottom) r->projectedRect.y1 = clipRegion.y1;
        if (isRoom && level.getRoom(entry)->simpleVisibility) {
            r->state = eVisible;
            r->visibleRect = r->projectedRect;
            appendVisibleRoom(entry);
        } else {
            r->state = eProjected;
        }
    }

    // 4. The flood: each element passes on the part of the screen it is
    // seen through to its links, and is walked again whenever that grows.
    int head = 0, tail = 0;
    queueNodeList[tail] = (u32)visRoom;
    queueInfoList[tail] = &rooms[visRoom];
    rooms[visRoom].queued = 1;
    tail++;
    while (head != tail) {
        const u32 node = queueNodeList[head];
        SRecord* from = queueInfoList[head];
        head = (head + 1) % kQueueSize;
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
            if (cut.x0 >= cut.x1 || cut.y0 >= cut.y1)
                continue;
            SRect& v = to->visibleRect;
            const SRect before = v;
            if (cut.x0 < v.x0) v.x0 = cut.x0;
            if (cut.y0 < v.y0) v.y0 = cut.y0;
            if (cut.x1 > v.x1) v.x1 = cut.x1;
            if (cut.y1 > v.y1) v.y1 = cut.y1;
            if (v.x0 == before.x0 && v.y0 == before.y0 && v.x1 == before.x1 && v.y1 == before.y1)
                continue;
            if (to->state != eVisible) {
                to->state = eVisible;
                if (!(links[i] & kDoorwayLinkFlag))
                    appendVisibleRoom(links[i]);
            }
            if (!to->queued) {
                queueNodeList[tail] = links[i];
                queueInfoList[tail] = to;
                tail = (tail + 1) % kQueueSize;
                to->queued = 1;
                if (tail == head)
                    GTFO("CPortalSet::computeVisibleRoomList - queue full");
            }
        }
    }
    finishVisibility(false);
}

void CPortalVisibility::finishVisibility(bool trivial)
{
    PROFILE_ENTER(gTagFinishVisibility);
    computePvsRoomList(trivial);
    PROFILE_ENTER(gTagComputeRoomClipPlanes);
    for (int i = 0; i < visibleRoomCount; i++) {
        SRoomRecord& r = rooms[visibleRoomList[i]];
        getSideClipPlanesFor2DRegion(r.visibleRect.x0, r.visibleRect.y0, r.visibleRect.x1, r.visibleRect.y1,
                                     r.sideNormals, r.sideDists);
    }
    PROFILE_EXIT(gTagComputeRoomClipPlanes);
    computeVisibleVolume(trivial);
    PROFILE_EXIT(gTagFinishVisibility);
}

void CPortalVisibility::computePvsRoomList(bool)
{
    PROFILE_ENTER(gTagComputePvsRoomList);
    if (visRoom >= 0 && visRoom < gPortalSet->getRoomCount()) {
        const CRoom* room = gPortalSet->getRoom(visRoom);
        pvsRoomList[0] = (u32)visRoom;
        int n = room->pvsCount < kMaxListEntries - 1 ? room->pvsCount : kMaxListEntries - 1;
        if (n > 0)   // a room that sees no other may have no list at all
            memcpy(&pvsRoomList[1], room->pvs, sizeof(u32) * n);
        pvsRoomCount = n + 1;
    } else {
        for (int i = 0; i < visibleRoomCount; i++)
            pvsRoomList[i] = (u32)visibleRoomList[i];
        pvsRoomCount = visibleRoomCount;
    }
    PROFILE_EXIT(gTagComputePvsRoomList);
}

void CPortalVisibility::computeVisibleVolume(bool trivial)
{
    PROFILE_ENTER(gTagComputeVisibleVolume);
    visibleVolume = frustumVolume;
    if (!trivial) {
        CBoundingBox3D box;
        box.empty();
        for (int i = 0; i < visibleRoomCount; i++) {
            CVector points[8];
            const int n = gPortalSet->getRoom(visibleRoomList[i])->getPoints(points);
            for (int k = 0; k < n; k++)
                box.add(points[k]);
        }
        if (box.min.x <= box.max.x) {
            CConvexPolyhedron seen;
            seen.setToBox(box);
            if (seen.intersectClipVolume(frustumVolume))
                visibleVolume.setup(seen);
        }
    }
    PROFILE_EXIT(gTagComputeVisibleVolume);
}

void CPortalVisibility::copyToPortalGlobals() const
{
    CPortalSet& level = *gPortalSet;
    level.visibilityRoom = visRoom;
    level.visibleRoomCount = visibleRoomCount;
    memcpy(level.visibleRooms, visibleRoomList, sizeof(int) * visibleRoomCount);
}

// ---- The display list's scenes --------------------------------------------------------------

int CDisplayListScene::cullNode(const CDisplayListNode& node) const
{
    PROFILE_ENTER(gTagCullNode);
    int culled = visibleVolume.rejectSphere(node.centre, node.radius);
    if (!culled && !cameraOutdoors)
        culled = gPortalSet->cullOrientedBoxWithPortalVisibility(node.centre, node.orientation, node.halfExtents,
                                                                 node.radius, this) != 0;
    PROFILE_EXIT(gTagCullNode);
    return culled;
}
