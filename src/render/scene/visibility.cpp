#include "render/scene/visibility.h"

#include <string.h>

#include "core/math/box3d.h"
#include "core/math/convex_polyhedron.h"
#include "core/math/mathutil.h"
#include "core/memory/gtfo.h"
#include "core/memory/profile.h"
#include "render/resources/mini3d.h"
#include "world/portal_set.h"

static ProfileTag gTagComputeVisibility("CPortalVisibility_computeVisibility");
static ProfileTag gTagComputeTrivialVisibility("CPortalVisibility_computeTrivialVisibility");
static ProfileTag gTagComputeSimpleVisibility("CPortalVisibility_computeSimpleVisibility");
static ProfileTag gTagFinishVisibility("CPortalVisibility_finishVisibility");
static ProfileTag gTagComputePvsRoomList("CPortalVisibility_computePvsRoomList");
static ProfileTag gTagComputeRoomClipPlanes("CPortalVisibility_computeRoomClipPlanes");
static ProfileTag gTagComputeVisibleVolume("CPortalVisibility_computeVisibleVolume");

// The flood queue, shared by every visibility: the element whose links are
// walked (a room, or a flagged doorway) and its record.
static u32 queueNodeList[CPortalVisibility::kQueueSize];
static CPortalVisibility::SRecord* queueInfoList[CPortalVisibility::kQueueSize];

// ---- Camera -------------------------------------------------------------------------------------

void CVisibilityCamera::setProjection(int mode, float zx, float zy, float n, float f)
{
    projectionMode = mode;
    zoomX = zx;
    zoomY = zy;
    nearDist = n;
    farDist = f;
    memset(proj, 0, sizeof proj);
    proj[0] = zx;
    proj[5] = zy;
    if (mode == 1) {
        proj[10] = 1.0f / (f - n);
        proj[14] = -n / (f - n);
        proj[15] = 1.0f;
    } else {
        proj[10] = f / (f - n);
        proj[11] = 1.0f;
        proj[14] = -n * f / (f - n);
    }
}

void CVisibilityCamera::setView(const CVector& p, const CMatrix& r)
{
    position = p;
    orientation = r;
    const CVector c0 = r.getBodyXAxisInInertialSpace();
    const CVector c1 = r.getBodyYAxisInInertialSpace();
    const CVector c2 = r.getBodyZAxisInInertialSpace();
    const float rows[16] = {r.m[0], r.m[1], r.m[2], 0.0f, r.m[3], r.m[4], r.m[5], 0.0f,
                            r.m[6], r.m[7], r.m[8], 0.0f, -(p * c0), -(p * c1), -(p * c2), 1.0f};
    memcpy(view, rows, sizeof view);
    float zoomed[16];
    memcpy(zoomed, view, sizeof zoomed);
    for (int row = 0; row < 4; row++) {
        zoomed[row * 4 + 0] *= zoomX;
        zoomed[row * 4 + 1] *= zoomY;
    }
    invertMatrix(inverseZoomedView, zoomed);
    matrixMult(viewProj, view, proj);
    invertMatrix(inverseViewProj, viewProj);
    nearPlaneNormal = -c2;
    nearPlaneDist = -(p * c2 + nearDist);
    farPlaneNormal = c2;
    farPlaneDist = p * c2 + farDist;
}

void CVisibilityCamera::setWindow(float x, float y, float width, float height)
{
    windowX0 = x;
    windowY0 = y;
    windowX1 = x + width;
    windowY1 = y + height;
    windowCentreX = x + width * 0.5f;
    windowCentreY = y + height * 0.5f;
    halfWidth = width * 0.5f;
    minusHalfHeight = -height * 0.5f;
}

void CVisibilityCamera::setCameraFromMini3D()
{
    float x0, y0, x1, y1;
    CMini3D::getWindow(&x0, &y0, &x1, &y1);
    setWindow(x0, y0, x1 - x0, y1 - y0);
    setProjection(CMini3D::projectionMode, CMini3D::zoomX, CMini3D::zoomY, CMini3D::nearClip, CMini3D::farClip);
    CMatrix r;
    CMini3D::getViewOrientation(&r);
    setView(CVector(CMini3D::vx, CMini3D::vy, CMini3D::vz), r);
}

void CVisibilityCamera::setCameraToMini3D() const
{
    CMini3D::setWindow(windowX0, windowY0, windowX1, windowY1);
    CMini3D::setProjectionMode(projectionMode);
    CMini3D::setZoomValues(zoomX, zoomY);
    CMini3D::setNearFarClippingPlane(nearDist, farDist);
    CMini3D::setViewPosition(position);
    CMini3D::setViewOrientation(orientation);
}

// (p, 1) · m, all four components.
static void transform4(float* out, const float* p, const float* m)
{
    for (int j = 0; j < 4; j++)
        out[j] = p[0] * m[j] + p[1] * m[4 + j] + p[2] * m[8 + j] + m[12 + j];
}

int CVisibilityCamera::worldToScreen(float* screen, const float* world) const
{
    float c[4];
    transform4(c, world, viewProj);
    u32 code = 0;
    if (c[0] - c[3] >= 0.0f) code |= kCodeRight;
    if (-c[0] - c[3] >= 0.0f) code |= kCodeLeft;
    if (c[1] - c[3] >= 0.0f) code |= kCodeTop;
    if (-c[1] - c[3] >= 0.0f) code |= kCodeBottom;
    if (c[3] <= 0.0f)
        return (int)(code | kCodeNear | 0x80000000u);
    screen[0] = windowCentreX + halfWidth * c[0] / c[3];
    screen[1] = windowCentreY + minusHalfHeight * c[1] / c[3];
    if (c[2] < 0.0f) code |= kCodeNear;
    if (c[2] - c[3] >= 0.0f) code |= kCodeFar;
    return (int)code;
}

CVector CVisibilityCamera::screenToWorld(float sx, float sy, float depth) const
{
    const float w = proj[15] + depth * proj[11];
    const float z = proj[14] + depth * proj[10];
    const float nx = (sx - windowCentreX) / halfWidth;
    const float ny = (sy - windowCentreY) / minusHalfHeight;
    const float c[4] = {w * nx, w * ny, z, w};
    float out[3];
    for (int j = 0; j < 3; j++)
        out[j] = c[0] * inverseViewProj[j] + c[1] * inverseViewProj[4 + j] + c[2] * inverseViewProj[8 + j] +
                 c[3] * inverseViewProj[12 + j];
    return CVector(out[0], out[1], out[2]);
}

void CVisibilityCamera::getSideClipPlanesFor2DRegion(float x0, float y0, float x1, float y1, CVector* normals,
                                                     float* dists) const
{
    const CVector P00 = screenToWorld(x0, y0, farDist);
    const CVector P10 = screenToWorld(x1, y0, farDist);
    const CVector P01 = screenToWorld(x0, y1, farDist);
    const CVector P11 = screenToWorld(x1, y1, farDist);
    // The first factor of each edge: the eye, or for an orthographic camera
    // a near-plane point on that edge.
    CVector e[4] = {position, position, position, position};
    if (projectionMode == 1) {
        e[0] = screenToWorld(x0, 0.0f, nearDist);
        e[1] = screenToWorld(0.0f, y0, nearDist);
        e[2] = screenToWorld(x1, 0.0f, nearDist);
        e[3] = screenToWorld(0.0f, y1, nearDist);
    }
    const CVector a[4] = {P00, P10, P11, P01};   // the edge's first far point
    const CVector b[4] = {P01, P00, P10, P11};   // its second
    for (int i = 0; i < 4; i++) {
        CVector n = (e[i] - a[i]).crossProduct(a[i] - b[i]);
        n.normalize();
        normals[i] = n;
        dists[i] = n * b[i];
    }
}

void CVisibilityCamera::get3DVolumeForViewFrustum(CConvexPolyhedron* out, bool boxForm) const
{
    const CVector c0 = orientation.getBodyXAxisInInertialSpace();
    const CVector c1 = orientation.getBodyYAxisInInertialSpace();
    const CVector c2 = orientation.getBodyZAxisInInertialSpace();
    auto point = [&](float x, float y, float z) { return position + c0 * (x / zoomX) + c1 * (y / zoomY) + c2 * z; };
    if (projectionMode != 1 && !boxForm) {
        CVector p[5];
        for (int k = 0; k < 4; k++)
            p[k] = point(k & 1 ? farDist : -farDist, k & 2 ? farDist : -farDist, farDist);
        p[4] = position;
        out->setToPyramidFrustum(p);
        return;
    }
    const float side = projectionMode == 1 ? 1.0f : farDist;
    CVector p[8];
    for (int k = 0; k < 8; k++)
        p[k] = point(k & 1 ? side : -side, k & 2 ? side : -side, k & 4 ? farDist : nearDist);
    out->setToBox(p);
}

// ---- Visibility ----------------------------------------------------------------------------------

CPortalVisibility::CPortalVisibility() : visibleRoomCount(0), pvsRoomCount(0), visRoom(-1)
{
    visibleVolume.count = 0;
    frustumVolume.count = 0;
    clipRegion = SRect{0.0f, 0.0f, 0.0f, 0.0f};
}

void CPortalVisibility::setVisPos(const CVector& p)
{
    visPos = p;
    visRoom = gPortalSet->findRoomForPoint(p);
}

void CPortalVisibility::setDefaultVisPos()
{
    setVisPos(position);
}

void CPortalVisibility::setClipRegion2D(float x0, float y0, float x1, float y1)
{
    clipRegion = SRect{x0, y0, x1, y1};
}

void CPortalVisibility::setDefaultClipRegion2D()
{
    setClipRegion2D(windowX0, windowY0, windowX1, windowY1);
}

void CPortalVisibility::get3DClipVolumeFromViewFrustum(CConvexPolyhedron* out, bool boxForm) const
{
    get3DVolumeForViewFrustum(out, boxForm);
}

void CPortalVisibility::appendVisibleRoom(int room)
{
    if (visibleRoomCount < kMaxListEntries)
        visibleRoomList[visibleRoomCount++] = room;
}

void CPortalVisibility::seeWholeRoom(int room)
{
    appendVisibleRoom(room);
    rooms[room].state = eVisible;
    rooms[room].projectedRect = rooms[room].visibleRect = clipRegion;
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
