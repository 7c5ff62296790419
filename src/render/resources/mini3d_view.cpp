// CMini3D's view: eye, orientation, zoom, window and the instance transform
// stack.
#include <string.h>

#include "core/math/xform.h"
#include "core/memory/gtfo.h"
#include "render/resources/font.h"
#include "render/resources/mini3d.h"
#include "render/resources/mini3d_internal.h"

// View-space side planes with normals pointing into the view. setViewOrientation rebuilds them
// from the zoom, so after setZoom alone they still describe the old field of view.
float rightClipPlane[4], leftClipPlane[4], topClipPlane[4], botClipPlane[4];

namespace {

void setPlane(float* plane, float nx, float ny, float nz)
{
    // Unit normals make a plane's product with a point a true distance. The last term is 0 because
    // these planes pass through the eye.
    const float len = mathSqrt(nx * nx + ny * ny + nz * nz);
    plane[0] = nx / len;
    plane[1] = ny / len;
    plane[2] = nz / len;
    plane[3] = 0.0f;
}

// The rotation of Euler angles; its columns are the body axes. An angle of
// exactly 0 costs no sine or cosine.
CMatrix matrixFromAngles(const CEulerAngles& a)
{
    // The starting values are the sine and cosine of 0, which a skipped angle relies on.
    float sp = 0.0f, cp = 1.0f, sh = 0.0f, ch = 1.0f, sb = 0.0f, cb = 1.0f;
    if (a.pitch != 0.0f) {
        sp = mathSin(a.pitch);
        cp = mathCos(a.pitch);
    }
    if (a.heading != 0.0f) {
        sh = mathSin(a.heading);
        ch = mathCos(a.heading);
    }
    if (a.bank != 0.0f) {
        sb = mathSin(a.bank);
        cb = mathCos(a.bank);
    }
    CMatrix m;
    // With a quarter turn of heading alone, sh is 1 and ch is 0, so the third column becomes (1,
    // 0, 0): the forward axis swings from z to x.
    m.m[0] = ch * cb + sh * sp * sb;
    m.m[1] = -ch * sb + sh * sp * cb;
    m.m[2] = sh * cp;
    m.m[3] = cp * sb;
    m.m[4] = cp * cb;
    m.m[5] = -sp;
    m.m[6] = -sh * cb + ch * sp * sb;
    m.m[7] = sh * sb + ch * sp * cb;
    m.m[8] = ch * cp;
    return m;
}

// The next entry of the stack; a fifth instance is fatal.
ViewStackEntry& pushEntry()
{
    // Entry 0 is the plain view, so instances use indices 1 to kMaxInstances. The entry returned
    // still holds old values, and the caller must fill its rotation and origin before makeCurrent.
    if (CMini3D::iptr + 1 > CMini3D::kMaxInstances)
        GTFO("Matrix overflow");
    CMini3D::iptr++;
    return CMini3D::viewStack[CMini3D::iptr];
}

void makeCurrent(ViewStackEntry& entry)
{
    CMini3D::vptr = &entry;
    CMini3D::newMatrixFlag = 1;
    // Everything derived from the previous matrix is stale now, including the omni light's
    // object-space position.
    CMini3D::matricesValid = 0;
    refreshViewStackEntry(entry);
}

// next's rotation = Rᵀ x base's rotation and next's origin = d x R, for a
// rotation R whose columns are the object's axes in the base's frame.
void instanceFrom(const ViewStackEntry& base, ViewStackEntry& next, const CVector& d, const CMatrix& r)
{
    // d is the eye relative to the object, in the base's frame. R must be a pure rotation, as its
    // transpose serves as its inverse. With no rotation, an eye at (0,0,-10) and an object at
    // (0,0,5) give origin (0,0,-15).
    next.origin = CVector(d.x * r.m[0] + d.y * r.m[3] + d.z * r.m[6], d.x * r.m[1] + d.y * r.m[4] + d.z * r.m[7],
                          d.x * r.m[2] + d.y * r.m[5] + d.z * r.m[8]);
    // base and next must be different entries, because base's rows are read again after next's
    // first row is written. Only the rotation is filled here; makeCurrent derives the rest.
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            next.matrix[i * 4 + j] = r.m[0 * 3 + i] * base.matrix[0 * 4 + j] + r.m[1 * 3 + i] * base.matrix[1 * 4 + j] +
                                     r.m[2 * 3 + i] * base.matrix[2 * 4 + j];
}

} // namespace

void refreshViewStackEntry(ViewStackEntry& e)
{
    float* m = e.matrix;
    float* u = e.unscaledMatrix;
    const CVector& o = e.origin;
    for (int r = 0; r < 3; r++) {
        m[r * 4 + 3] = 0.0f;
        // Takes out the zoom that setViewOrientation multiplied into the first two columns.
        u[r * 4 + 0] = m[r * 4 + 0] * CMini3D::invAspect1;
        u[r * 4 + 1] = m[r * 4 + 1] * CMini3D::invAspect2;
        u[r * 4 + 2] = m[r * 4 + 2];
        u[r * 4 + 3] = 0.0f;
    }
    for (int c = 0; c < 3; c++) {
        // The translation row maps the eye to zero, and needs the rotation rows finished above.
        // With no rotation and a zoom of 1, an origin of (0,0,-10) gives m[14] = 10, so the object
        // lies 10 ahead.
        m[12 + c] = -(o.x * m[c] + o.y * m[4 + c] + o.z * m[8 + c]);
        u[12 + c] = -(o.x * u[c] + o.y * u[4 + c] + o.z * u[8 + c]);
    }
    m[15] = 1.0f;
    u[15] = 1.0f;
}

// ---- Eye, zoom and orientation ------------------------------------------------------------------
void CMini3D::setViewPosition(const CVector& eye)
{
    // Only stored; stack entries keep their origins until setOrigin or setOriginAndInstance uses
    // the new eye.
    vx = eye.x;
    vy = eye.y;
    vz = eye.z;
}

float CMini3D::getPixelAspectRatio()
{
    // Off-screen targets are taken to have square pixels, whatever the display's shape.
    if (inCubeMapRender || renderToTextureFlag || inShadowMapRender)
        return 1.0f;
    float b = 4.0f / 3.0f;
    if (wideScreenFlag == 1)
        b *= 4.0f / 3.0f;
    else if (wideScreenFlag == 2)
        b *= 0.9f;
    // On a 640 by 480 screen this gives 1 in normal mode and 4/3 when wideScreenFlag is 1.
    return b * (float)PIXY / (float)PIXX;
}

void CMini3D::setZoom(float zoom, EZoomMethod method)
{
    // The shape of the window as seen, width over height, so the window must be set first and have
    // a height. A full 640 by 480 window gives 4/3, and zoom 1 with a fixed horizontal becomes
    // zoomY 1.333.
    const float a = getPixelAspectRatio() * (winX2 - winX1) / (winY2 - winY1);
    if (method == eZoomFixHorizontal) {
        zoomX = zoom;
        zoomY = zoom * a;
    } else if (method == eZoomFixVertical) {
        zoomY = zoom;
        zoomX = zoom / a;
    } else {
        // Wider than 4:3: the vertical field of view stays that of 4:3.
        if (a > 4.0f / 3.0f)
            zoom *= (4.0f / 3.0f) / a;
        // At 16:9, a zoom of 1 has been cut to 0.75, and 0.75 x 1.778 gives zoomY 1.333, the same
        // as at 4:3.
        zoomX = zoom;
        zoomY = zoom * a;
    }
    // Call setViewOrientation after a zoom change: it scales the view matrix, rebuilds the clip
    // planes and sends the projection. Until then the matrix and these reciprocals belong to
    // different zooms.
    invAspect1 = 1.0f / zoomX;
    invAspect2 = 1.0f / zoomY;
}

void CMini3D::setFocalLength(float focalLength, EZoomMethod method)
{
    // The factor is 1/18, so a focal length of 18 gives zoom 1 and 50 gives about 2.78.
    setZoom(focalLength * 0.055555556f, method);
}

void CMini3D::setZoomValues(float zx, float zy)
{
    zoomX = zx;
    zoomY = zy;
    invAspect1 = 1.0f / zx;
    invAspect2 = 1.0f / zy;
}

void CMini3D::setViewOrientation(const CEulerAngles& angles)
{
    setViewOrientation(matrixFromAngles(angles));
}

void CMini3D::setViewOrientation(const CMatrix& view)
{
    SMini3DTimed timed(eTagSetViewOrientation);
    const CEulerAngles a = view.extractPBH();
    vp = a.pitch;
    vh = a.heading;
    vb = a.bank;
    memcpy(vm, view.m, sizeof(vm));

    // Writes to the current entry, whichever instance is on top, and leaves the entries below it
    // alone.
    float* m = vptr->matrix;
    for (int r = 0; r < 3; r++) {
        m[r * 4 + 0] = view.m[r * 3 + 0] * zoomX;
        m[r * 4 + 1] = view.m[r * 3 + 1] * zoomY;
        m[r * 4 + 2] = view.m[r * 3 + 2];
    }
    // The inverse of the scaled rotation, adjugate over determinant; a
    // singular view keeps the last inverse.
    const float a00 = m[0], a01 = m[1], a02 = m[2], a10 = m[4], a11 = m[5], a12 = m[6], a20 = m[8], a21 = m[9],
                a22 = m[10];
    const float c00 = a11 * a22 - a12 * a21, c01 = a12 * a20 - a10 * a22, c02 = a10 * a21 - a11 * a20;
    // For a pure rotation its size is zoomX times zoomY, so it is zero only if a zoom is.
    const float det = a00 * c00 + a01 * c01 + a02 * c02;
    if (det != 0.0f) {
        const float r = 1.0f / det;
        im[0] = c00 * r;
        im[1] = (a02 * a21 - a01 * a22) * r;
        im[2] = (a01 * a12 - a02 * a11) * r;
        im[3] = c01 * r;
        im[4] = (a00 * a22 - a02 * a20) * r;
        im[5] = (a02 * a10 - a00 * a12) * r;
        im[6] = c02 * r;
        im[7] = (a01 * a20 - a00 * a21) * r;
        im[8] = (a00 * a11 - a01 * a10) * r;
    }
    // Has to follow the writes to m, since the refresh derives the unscaled matrix and translation
    // from them. The entry's origin is kept.
    makeCurrent(*vptr);

    // A point is inside when x times zoomX is at most z. At zoom 1, the point (2,0,1) gives about
    // -0.707 and is outside.
    setPlane(rightClipPlane, -zoomX, 0.0f, 1.0f);
    setPlane(leftClipPlane, zoomX, 0.0f, 1.0f);
    setPlane(topClipPlane, 0.0f, -zoomY, 1.0f);
    setPlane(botClipPlane, 0.0f, zoomY, 1.0f);
    // The clip distances and projection mode are merely stored by their setters and go to the back
    // end with this call.
    if (APImode && pAPIDLLsetProjection)
        pAPIDLLsetProjection(projectionMode, zoomX, zoomY, nearClip, farClip);
}

CEulerAngles CMini3D::getViewOrientation()
{
    return CEulerAngles(vp, vh, vb);
}

void CMini3D::getViewOrientation(CMatrix* out)
{
    memcpy(out->m, vm, sizeof(vm));
}

void CMini3D::setOrigin(const CVector& origin)
{
    // Entries store the eye relative to the origin: eye (10,0,0) and origin (4,0,0) give (6,0,0).
    // getOrigin undoes this with the current eye, so its answer shifts if setViewPosition is
    // called in between.
    vptr->origin = CVector(vx, vy, vz) - origin;
    makeCurrent(*vptr);
}

CVector CMini3D::getOrigin()
{
    return CVector(vx, vy, vz) - vptr->origin;
}

CVector CMini3D::getViewVector()
{
    return vptr->origin;
}

void CMini3D::setNearFarClippingPlane(float n, float f)
{
    nearClip = n;
    farClip = f;
}

void CMini3D::setProjectionMode(int mode)
{
    projectionMode = mode;
}

// ---- Window ----------------------------------------------------------------------------------------------
void CMini3D::setWindow(float x1, float y1, float x2, float y2)
{
    // Comes first so that text still waiting in the fonts is drawn with the old window.
    flushAllFonts();
    x1 *= scale2D;
    y1 *= scale2D;
    x2 *= scale2D;
    y2 *= scale2D;
    winX1 = x1;
    winY1 = y1;
    winX2 = x2;
    winY2 = y2;
    screenSizeX = (x2 - x1) * 0.5f;
    // Negative because screen y runs down while view y runs up. A 480 high window at the top gives
    // -240, with its centre at 240.
    screenSizeY = -(y2 - y1) * 0.5f;
    screenCenterX = x1 + screenSizeX;
    screenCenterY = y1 + (y2 - y1) * 0.5f;
    ::winX1 = (int)x1;
    ::winY1 = (int)y1;
    ::winX2 = (int)x2 - 1;
    ::winY2 = (int)y2 - 1;
    if (APImode && pAPIDLLsetViewport) {
        SMini3DTimed timed(eTagAPIsetViewport);
        // The globals are inclusive edges, hence the added 1: 639 - 0 + 1 is a width of 640.
        pAPIDLLsetViewport(::winX1, ::winY1, ::winX2 - ::winX1 + 1, ::winY2 - ::winY1 + 1);
    }
}

void CMini3D::getWindow(float* x1, float* y1, float* x2, float* y2)
{
    *x1 = winX1 / scale2D;
    *y1 = winY1 / scale2D;
    *x2 = winX2 / scale2D;
    *y2 = winY2 / scale2D;
}

void CMini3D::setCustomClipPlaneEnable(int plane, bool enable)
{
    if (pAPIDLLsetCustomClipPlaneEnable)
        pAPIDLLsetCustomClipPlaneEnable(plane, enable);
}

void CMini3D::setCustomClipPlane(int plane, const CVector& normal, float distance)
{
    if (pAPIDLLsetCustomClipPlane)
        pAPIDLLsetCustomClipPlane(plane, normal, distance);
}

// ---- Instance transform stack --------------------------------------------------------------------------------
void CMini3D::instance(const CMatrix& rotation, const CVector& position)
{
    SMini3DTimed timed(eTagInstance);
    // cur stays the parent after the push, because vptr doesn't move until makeCurrent.
    const ViewStackEntry& cur = *vptr;
    ViewStackEntry& next = pushEntry();
    instanceFrom(cur, next, cur.origin - position, rotation);
    makeCurrent(next);
}

void CMini3D::instance(const CEulerAngles& angles, const CVector& position)
{
    instance(matrixFromAngles(angles), position);
}

void CMini3D::instance(const CXForm& x)
{
    SMini3DTimed timed(eTagInstance);
    const ViewStackEntry& cur = *vptr;
    ViewStackEntry& next = pushEntry();
    // The transform's rows are the object's axes: its rotation is the
    // transpose of the CMatrix form.
    const CVector d = cur.origin - CVector(x.e[12], x.e[13], x.e[14]);
    CMatrix r;
    // Element 1 of the first row of x, for example, lands in r.m[3], the first column of r.
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            r.m[j * 3 + i] = x.e[i * 4 + j];
    instanceFrom(cur, next, d, r);
    makeCurrent(next);
}

void CMini3D::setOriginAndInstance(const CVector& origin, const CMatrix& rotation)
{
    SMini3DTimed timed(eTagSetOriginAndInstance);
    // Drops any nested instances and builds straight on the base view, so a single instanceRestore
    // returns to entry 0.
    iptr = 1;
    instanceFrom(viewStack[0], viewStack[1], CVector(vx, vy, vz) - origin, rotation);
    makeCurrent(viewStack[1]);
}

void CMini3D::translate(const CVector& offset)
{
    const ViewStackEntry& cur = *vptr;
    ViewStackEntry& next = pushEntry();
    // The copy keeps the rotation; the copied translation is out of date until makeCurrent works
    // it out again.
    next = cur;
    next.origin = cur.origin - offset;
    makeCurrent(next);
}

int CMini3D::instanceRestore()
{
    if (iptr == 0)
        return 0;
    iptr--;
    // No refresh is needed, as the entry's matrices were finished when it was current and later
    // pushes wrote above it.
    vptr = &viewStack[iptr];
    newMatrixFlag = 1;
    matricesValid = 0;
    return 1;
}

void CMini3D::loadMatrix()
{
    if (!newMatrixFlag)
        return;
    // Several instance changes between draws cost one upload, because only the entry current at
    // this call is sent. The flag is cleared even when there is no back end to receive it.
    newMatrixFlag = 0;
    if (APImode && pAPIDLLsetTransform) {
        SMini3DTimed timed(eTagAPIsetTransform);
        pAPIDLLsetTransform(vptr);
    }
}
