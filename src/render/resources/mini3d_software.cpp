// CMini3D's software transform: single points into view and screen space,
// clip codes, sphere and box culling, segment clipping against the side
// planes, and the matrices derived from the transform stack.
#include <string.h>

#include "core/math/float4.h"
#include "core/math/mathutil.h"
#include "render/resources/mini3d.h"
#include "render/resources/mini3d_internal.h"

namespace {

const CVector kCubeFaceDirectionTable[6] = {
    CVector(1.0f, 0.0f, 0.0f),  CVector(-1.0f, 0.0f, 0.0f), CVector(0.0f, 1.0f, 0.0f),
    CVector(0.0f, -1.0f, 0.0f), CVector(0.0f, 0.0f, 1.0f),  CVector(0.0f, 0.0f, -1.0f),
};

// (p - origin) x the current entry's zoom-scaled rotation.
void toView(const float* p, float* v)
{
    const ViewStackEntry& e = *CMini3D::vptr;
    const float* m = e.matrix;
    const float dx = p[0] - e.origin.x, dy = p[1] - e.origin.y, dz = p[2] - e.origin.z;
    v[0] = dx * m[0] + dy * m[4] + dz * m[8];
    v[1] = dx * m[1] + dy * m[5] + dz * m[9];
    v[2] = dx * m[2] + dy * m[6] + dz * m[10];
}

// The side codes against |z| (perspective) or 1 (orthographic).
u32 sideCode(float x, float y, float z)
{
    const float m = CMini3D::projectionMode == 0 ? mathAbs(z) : 1.0f;
    return (x > m ? 1u : 0u) | (x < -m ? 2u : 0u) | (y > m ? 4u : 0u) | (y < -m ? 8u : 0u);
}

// The crossing of a->b with the plane where coordinate axis (0 x, 1 y)
// equals sign x z; out may be a.
void clipToPlane(const STLVertex* a, const STLVertex* b, STLVertex* out, int axis, float sign)
{
    const float ca = axis == 0 ? a->x : a->y, cb = axis == 0 ? b->x : b->y;
    const float da = a->z - sign * ca, db = b->z - sign * cb;
    const float t = da / (da - db);
    auto lerp = [t](float p, float q) { return p + t * (q - p); };
    STLVertex r;
    r.z = lerp(a->z, b->z);
    r.x = axis == 0 ? sign * r.z : lerp(a->x, b->x);
    r.y = axis == 1 ? sign * r.z : lerp(a->y, b->y);
    r.u = lerp(a->u, b->u);
    r.v = lerp(a->v, b->v);
    r.blue = lerp(a->blue, b->blue);
    r.green = lerp(a->green, b->green);
    r.red = lerp(a->red, b->red);
    r.alpha = lerp(a->alpha, b->alpha);
    r.fog = lerp(a->fog, b->fog);
    r.extra1 = lerp(a->extra1, b->extra1);
    r.extra2 = lerp(a->extra2, b->extra2);
    // rhw, the clip code and the screen position stay as out had them.
    r.rhw = out->rhw;
    r.clipCode = out->clipCode;
    r.sx = out->sx;
    r.sy = out->sy;
    *out = r;
}

void setIdentityRotation(float* m)
{
    static const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    memcpy(m, kIdentity, sizeof(kIdentity));
}

} // namespace

// ---- Points ------------------------------------------------------------------------------------------
// Both forms: view space and clip code; the screen position for a point not
// before the near plane, and for the STLVertex form only inside the view.
// The view's state is read once into locals before any store: a store
// through out could otherwise alias it, and the compiler would read it again
// after each one.
// Inlined into each form, so that the form's flag is a constant there.
template <class TVertex>
inline __attribute__((always_inline)) void rotateInto(const float* p, TVertex* out, bool screenOnlyInside)
{
    const ViewStackEntry& e = *CMini3D::vptr;
    const float* m = e.matrix;
    const bool perspective = CMini3D::projectionMode == 0;
    const float nearClip = CMini3D::nearClip;
    const float cx = CMini3D::screenCenterX, cy = CMini3D::screenCenterY;
    const float hx = CMini3D::screenSizeX, hy = CMini3D::screenSizeY;
    // x, y and z at once, each lane the scalar sum in the scalar order
    // (dx m0 + dy m4) + dz m8; the fourth lane is not used.
    const float4 d = load3(p) - load3(&e.origin.x);
    const float4 v = splat4(d[0]) * load4(m) + splat4(d[1]) * load4(m + 4) + splat4(d[2]) * load4(m + 8);
    const float x = v[0], y = v[1], z = v[2];
    // The sign bit cleared, with no branch on the sign (a point behind the
    // eye is common and would be mispredicted); side is only compared, and
    // no comparison with a NaN holds whatever its sign.
    const float side = perspective ? __builtin_fabsf(z) : 1.0f;
    u32 code = (x > side ? 1u : 0u) | (x < -side ? 2u : 0u) | (y > side ? 4u : 0u) | (y < -side ? 8u : 0u);
    const bool nearer = perspective ? z <= nearClip : z < nearClip;
    if (nearer)
        code |= 16;
    out->x = x;
    out->y = y;
    out->z = z;
    out->clipCode = code;
    if (nearer || (code != 0 && screenOnlyInside))
        return;
    const float rhw = 1.0f / z;
    out->rhw = rhw;
    if (perspective) {
        out->sx = cx + rhw * x * hx;
        out->sy = cy + rhw * y * hy;
    } else {
        out->sx = cx + x * hx;
        out->sy = cy + y * hy;
    }
}

void CMini3D::rotatePoint(const float* p, STLVertex* out)
{
    rotateInto(p, out, true);
}

void CMini3D::rotatePoint(const float* p, STVertex* out)
{
    // Also beyond a side plane, so that labels can sit partly off screen.
    rotateInto(p, out, false);
}

int CMini3D::returnCode(const float* p)
{
    float v[3];
    toView(p, v);
    if (v[2] < nearClip)
        return 16;
    return (int)sideCode(v[0], v[1], v[2]);
}

float CMini3D::rotateZ(const float* p)
{
    float v[3];
    toView(p, v);
    return v[2];
}

float CMini3D::getPixelHeight(float size, const float* p)
{
    const float h = 240.0f * size * zoomY;
    if (projectionMode != 0)
        return h;
    float z = p ? rotateZ(p) : vptr->matrix[14];
    if (z < nearClip)
        z = nearClip;
    return h / z;
}

// ---- Culling --------------------------------------------------------------------------------------------
int CMini3D::checkSphereVis(const float* center, float radius)
{
    const float* m = vptr->matrix;
    const float dx = center[0] - vptr->origin.x, dy = center[1] - vptr->origin.y, dz = center[2] - vptr->origin.z;
    const float z = dx * m[2] + dy * m[6] + dz * m[10];
    if (z + radius < nearClip || z - radius > farClip)
        return 0;
    const float x = (dx * m[0] + dy * m[4] + dz * m[8]) * invAspect1;
    const float y = (dx * m[1] + dy * m[5] + dz * m[9]) * invAspect2;
    const float* planes[4] = {rightClipPlane, leftClipPlane, topClipPlane, botClipPlane};
    for (const float* n : planes)
        if (n[0] * x + n[1] * y + n[2] * z + n[3] < -radius)
            return 0;
    return 1;
}

void CMini3D::rightClip(const STLVertex* a, const STLVertex* b, STLVertex* out)
{
    clipToPlane(a, b, out, 0, 1.0f);
}

void CMini3D::leftClip(const STLVertex* a, const STLVertex* b, STLVertex* out)
{
    clipToPlane(a, b, out, 0, -1.0f);
}

void CMini3D::topClip(const STLVertex* a, const STLVertex* b, STLVertex* out)
{
    clipToPlane(a, b, out, 1, 1.0f);
}

void CMini3D::botClip(const STLVertex* a, const STLVertex* b, STLVertex* out)
{
    clipToPlane(a, b, out, 1, -1.0f);
}

// The eight corners in two groups of four lanes: lane k of a group is corner
// k & 3 (x from bit 0, y from bit 1), the first group on the face at the
// box's lowest z, the second at its highest. Each lane sums its products in
// the order the corner-by-corner transform did, so each corner's view
// position, and so its code, is the same to the bit.
static int classifyBox(const CVector& boxMin, const CVector& boxMax)
{
    const float* m = CMini3D::vptr->matrix;
    const float4 cx = {boxMin.x, boxMax.x, boxMin.x, boxMax.x};
    const float4 cy = {boxMin.y, boxMin.y, boxMax.y, boxMax.y};
    const float4 nearClip = splat4(CMini3D::nearClip), farClip = splat4(CMini3D::farClip);
    // x and y of the corners before their z term, shared by both faces.
    const float4 xy[3] = {cx * splat4(m[0]) + cy * splat4(m[4]), cx * splat4(m[1]) + cy * splat4(m[5]),
                          cx * splat4(m[2]) + cy * splat4(m[6])};
    auto codes = [&](float cz) -> int4 {
        const float4 z4 = splat4(cz);
        const float4 x = xy[0] + z4 * splat4(m[8]) + splat4(m[12]);
        const float4 y = xy[1] + z4 * splat4(m[9]) + splat4(m[13]);
        const float4 z = xy[2] + z4 * splat4(m[10]) + splat4(m[14]);
        return ((z < nearClip) & 16) | ((z > farClip) & 32) | ((x > z) & 1) | ((x < -z) & 2) | ((y > z) & 4) |
               ((y < -z) & 8);
    };
    const int4 low = codes(boxMin.z), high = codes(boxMax.z);
    int4 any = low | high, all = low & high;
    any |= __builtin_shufflevector(any, any, 2, 3, 0, 1);
    all &= __builtin_shufflevector(all, all, 2, 3, 0, 1);
    any |= __builtin_shufflevector(any, any, 1, 0, 3, 2);
    all &= __builtin_shufflevector(all, all, 1, 0, 3, 2);
    CMini3D::clipFlag = any[0];
    // Every corner beyond one plane: the back end is not told.
    if (all[0])
        return 0;
    if (APImode && pAPIDLLenableClipping)
        pAPIDLLenableClipping(CMini3D::clipFlag);
    return 1;
}

int CMini3D::setClipping(const CVector& boxMin, const CVector& boxMax)
{
    SMini3DTimed timed(eTagSetClipping);
    return classifyBox(boxMin, boxMax);
}

int CMini3D::setClippingWithFog(const CVector& boxMin, const CVector& boxMax)
{
    SMini3DTimed timed(eTagSetClippingWithFog);
    return classifyBox(boxMin, boxMax);
}

void CMini3D::enableClipping()
{
    clipFlag = 31;
    if (APImode && pAPIDLLenableClipping)
        pAPIDLLenableClipping(31);
}

void CMini3D::disableClipping()
{
    clipFlag = 0;
    if (APImode && pAPIDLLenableClipping)
        pAPIDLLenableClipping(0);
}

int CMini3D::getClipEnable()
{
    return clipFlag;
}

// ---- Derived matrices ------------------------------------------------------------------------------------
const float* CMini3D::getObjectToWorldMatrix()
{
    if (matricesValid & kObjectToWorldValid)
        return objectToWorld4x4;
    float* o = objectToWorld4x4;
    setIdentityRotation(o);
    if (iptr == 0) {
        o[12] = vx - vptr->origin.x;
        o[13] = vy - vptr->origin.y;
        o[14] = vz - vptr->origin.z;
    } else {
        // Object to view, then view to world through the view's inverse.
        const float* m = vptr->matrix;
        for (int r = 0; r < 3; r++)
            for (int c = 0; c < 3; c++)
                o[r * 4 + c] = m[r * 4 + 0] * im[0 * 3 + c] + m[r * 4 + 1] * im[1 * 3 + c] + m[r * 4 + 2] * im[2 * 3 + c];
        const float eye[3] = {vx, vy, vz};
        for (int c = 0; c < 3; c++)
            o[12 + c] = eye[c] + m[12] * im[c] + m[13] * im[3 + c] + m[14] * im[6 + c];
    }
    matricesValid |= kObjectToWorldValid;
    return o;
}

const float* CMini3D::getWorldToObjectMatrix()
{
    if (matricesValid & kWorldToObjectValid)
        return worldToObject4x4;
    if (iptr == 0) {
        setIdentityRotation(worldToObject4x4);
        worldToObject4x4[12] = vptr->origin.x - vx;
        worldToObject4x4[13] = vptr->origin.y - vy;
        worldToObject4x4[14] = vptr->origin.z - vz;
    } else {
        invertMatrix3x4(worldToObject4x4, getObjectToWorldMatrix());
    }
    matricesValid |= kWorldToObjectValid;
    return worldToObject4x4;
}

const float* CMini3D::getObjectToLightMatrixWithProjection()
{
    if (!(matricesValid & kObjectToLightValid)) {
        matrixMult(objectToLightWithProjection4x4, getObjectToWorldMatrix(), worldToLightWithProjection4x4);
        matricesValid |= kObjectToLightValid;
    }
    return objectToLightWithProjection4x4;
}

void CMini3D::setWorldToLightMatrix(const float* worldToLight, const float* projection, float nearPlane,
                                    float farPlane)
{
    float defaultProjection[16];
    if (!projection) {
        // Light space to texture coordinates 0..1 after the divide by depth.
        const float k = 1.0f / (farPlane - nearPlane);
        const float p[16] = {0.5f, 0, 0, 0, 0, -0.5f, 0, 0, 0.5f, 0.5f, k, 1, 0, 0, -nearPlane * k, 0};
        memcpy(defaultProjection, p, sizeof(p));
        projection = defaultProjection;
    }
    matrixMult(worldToLightWithProjection4x4, worldToLight, projection);
    memcpy(worldToLight4x4, worldToLight, sizeof(worldToLight4x4));
    matricesValid &= ~(u32)(4 | kObjectToLightValid);
}

void CMini3D::getOrientationForCubeMapFace(int face, CMatrix* out)
{
    if (face < 0 || face > 5)
        return;
    const CVector d = kCubeFaceDirectionTable[face];
    CVector right, up;
    const float s = mathSqrt(d.x * d.x + d.z * d.z);
    if (s < 0.0001f) {
        right = CVector(1.0f, 0.0f, 0.0f);
        up = CVector(0.0f, 0.0f, -d.y);
    } else {
        right = CVector(d.z, 0.0f, -d.x) / s;
        up = d.crossProduct(right);
    }
    out->setBodyXAxisInInertialSpace(right);
    out->setBodyYAxisInInertialSpace(up);
    out->setBodyZAxisInInertialSpace(d);
}
