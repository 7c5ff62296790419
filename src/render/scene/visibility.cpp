/*
 * Holds a camera's projection, view and window, converts points between world and screen, and
 * builds clip planes and volumes from them. Matrices are row-vector style, so a point is
 * multiplied from the left and translation sits in the last row. The view step combines values
 * left by the projection step, so projection has to be set first. The visibility part adds a clip
 * rectangle and a list of visible rooms on top of the camera.
 */
#include "render/scene/visibility.h"

#include <string.h>

#include "core/math/box3d.h"
#include "core/math/convex_polyhedron.h"
#include "core/math/mathutil.h"
#include "core/memory/gtfo.h"
#include "core/memory/profile.h"
#include "render/resources/mini3d.h"


// ---- Camera -------------------------------------------------------------------------------------

void CVisibilityCamera::setProjection(int mode, float zx, float zy, float n, float f)
{
    // Refreshes only the projection; viewProj, its inverse and the near and far planes stay old
    // until setView runs again. f must differ from n, as both forms divide by f - n.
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
        // Maps depth to 0 at the near plane and 1 at the far one after division by w, which is the
        // view depth. With n = 1 and f = 101, depth 101 gives z = 102.01 - 1.01 = 101 and w = 101.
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
    // Scaling the first two columns by the zooms before inverting yields a matrix that undoes view
    // and zoom together.
    for (int row = 0; row < 4; row++) {
        zoomed[row * 4 + 0] *= zoomX;
        zoomed[row * 4 + 1] *= zoomY;
    }
    invertMatrix(inverseZoomedView, zoomed);
    matrixMult(viewProj, view, proj);
    invertMatrix(inverseViewProj, viewProj);
    // Both planes face outwards: a point q is between them when q * normal <= dist. For an eye at
    // the origin looking along +z with near 1, the near plane is (0, 0, -1) with distance -1.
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
    // Negative because clip y points up while screen y grows downwards.
    minusHalfHeight = -height * 0.5f;
}

void CVisibilityCamera::setCameraFromMini3D()
{
    float x0, y0, x1, y1;
    CMini3D::getWindow(&x0, &y0, &x1, &y1);
    setWindow(x0, y0, x1 - x0, y1 - y0);
    // Before setView, which uses the zooms, the projection matrix and the clip distances.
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
    // Points exactly on a side edge count as outside, since the tests include equality.
    if (c[0] - c[3] >= 0.0f) code |= kCodeRight;
    if (-c[0] - c[3] >= 0.0f) code |= kCodeLeft;
    if (c[1] - c[3] >= 0.0f) code |= kCodeTop;
    if (-c[1] - c[3] >= 0.0f) code |= kCodeBottom;
    // At or behind the eye there is no valid division, so screen is left unwritten and the top bit
    // makes the result negative. Callers have to check the sign before using the coordinates.
    if (c[3] <= 0.0f)
        return (int)(code | kCodeNear | 0x80000000u);
    // In a 640 by 480 window at the origin, x/w = 0.5 and y/w = 0.25 give (480, 180). Points
    // outside the window but in front of the eye get coordinates too.
    screen[0] = windowCentreX + halfWidth * c[0] / c[3];
    screen[1] = windowCentreY + minusHalfHeight * c[1] / c[3];
    if (c[2] < 0.0f) code |= kCodeNear;
    if (c[2] - c[3] >= 0.0f) code |= kCodeFar;
    return (int)code;
}

CVector CVisibilityCamera::screenToWorld(float sx, float sy, float depth) const
{
    // Depth is a distance along the view axis, not a 0 to 1 value. Rebuilding the w and z that the
    // projection would give makes the inverse return a point whose own w is 1, so no final
    // division is needed.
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
        // The planes come out in the order x0, y0, x1, y1. The region needs both width and height,
        // because two equal corners make the cross product zero.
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
    // Dividing by zoom turns a clip extent into a view-space one: at far distance 1000 with zoomX
    // 2, the half width is 500.
    auto point = [&](float x, float y, float z) { return position + c0 * (x / zoomX) + c1 * (y / zoomY) + c2 * z; };
    // The pyramid has its tip at the eye, so it ignores the near plane and also covers the space
    // in front of it.
    if (projectionMode != 1 && !boxForm) {
        CVector p[5];
        for (int k = 0; k < 4; k++)
            p[k] = point(k & 1 ? farDist : -farDist, k & 2 ? farDist : -farDist, farDist);
        p[4] = position;
        out->setToPyramidFrustum(p);
        return;
    }
    // A perspective box uses the far extents at its near end too, so it encloses the frustum; an
    // orthographic one is exact, and always takes this path.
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

void CPortalVisibility::setClipRegion2D(float x0, float y0, float x1, float y1)
{
    clipRegion = SRect{x0, y0, x1, y1};
}

void CPortalVisibility::setDefaultClipRegion2D()
{
    // Copies the window as it is now, so it has to be called again after the window changes.
    setClipRegion2D(windowX0, windowY0, windowX1, windowY1);
}

void CPortalVisibility::get3DClipVolumeFromViewFrustum(CConvexPolyhedron* out, bool boxForm) const
{
    // Uses the full camera frustum; the 2D clip region does not narrow it.
    get3DVolumeForViewFrustum(out, boxForm);
}

void CPortalVisibility::appendVisibleRoom(int room)
{
    // A full list drops the room silently, and a room appended twice is listed twice.
    if (visibleRoomCount < kMaxListEntries)
        visibleRoomList[visibleRoomCount++] = room;
}

void CPortalVisibility::seeWholeRoom(int room)
{
    // The room index must be valid for rooms. Its state and rectangles are set even if the list
    // was full, and they copy the clip region, which must be set beforehand.
    appendVisibleRoom(room);
    rooms[room].state = eVisible;
    rooms[room].projectedRect = rooms[room].visibleRect = clipRegion;
}
