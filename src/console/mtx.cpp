// Matrix and vector helpers in the console's conventions.

#include "console/mtx.h"

#include <math.h>
#include <string.h>

void PSMTXIdentity(Mtx m)
{
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 4; c++)
            m[r][c] = r == c ? 1.0f : 0.0f;
}

void PSMTXCopy(const Mtx src, Mtx dst)
{
    // memcpy must not be given overlapping memory, so copying a matrix onto itself is skipped.
    if (src != dst)
        memcpy(dst, src, sizeof(Mtx));
}

void PSMTXConcat(const Mtx a, const Mtx b, Mtx ab)
{
    Mtx t;
    for (int r = 0; r < 3; r++) {
        for (int c = 0; c < 4; c++) {
            t[r][c] = a[r][0] * b[0][c] + a[r][1] * b[1][c] + a[r][2] * b[2][c];
            // The missing fourth row counts as 0 0 0 1, so a's translation enters in the last
            // column alone.
            if (c == 3)
                t[r][c] += a[r][3];
        }
    }
    memcpy(ab, t, sizeof(Mtx));
}

void PSMTXTranspose(const Mtx src, Mtx xpose)
{
    // Built aside so that xpose may be src; writing in place would overwrite elements still to be
    // read.
    Mtx t;
    for (int r = 0; r < 3; r++) {
        for (int c = 0; c < 3; c++)
            t[r][c] = src[c][r];
        t[r][3] = 0.0f;
    }
    memcpy(xpose, t, sizeof(Mtx));
}

u32 PSMTXInverse(const Mtx src, Mtx inv)
{
    f32 a = src[0][0], b = src[0][1], c = src[0][2];
    f32 d = src[1][0], e = src[1][1], f = src[1][2];
    f32 g = src[2][0], h = src[2][1], i = src[2][2];
    f32 det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
    if (det == 0.0f)
        return 0;
    f32 k = 1.0f / det;
    Mtx t;
    // Each element is a cofactor of the 3×3 part, taken with rows and columns swapped and divided
    // by the determinant.
    t[0][0] = (e * i - f * h) * k;
    t[0][1] = (c * h - b * i) * k;
    t[0][2] = (b * f - c * e) * k;
    t[1][0] = (f * g - d * i) * k;
    t[1][1] = (a * i - c * g) * k;
    t[1][2] = (c * d - a * f) * k;
    t[2][0] = (d * h - e * g) * k;
    t[2][1] = (b * g - a * h) * k;
    t[2][2] = (a * e - b * d) * k;
    // Undoes the translation after the 3×3 part: a scale of 2 with a translation of 6 inverts to
    // 0.5 and -(0.5 * 6) = -3, so that 1 goes to 8 and back to 1.
    for (int r = 0; r < 3; r++)
        t[r][3] = -(t[r][0] * src[0][3] + t[r][1] * src[1][3] + t[r][2] * src[2][3]);
    memcpy(inv, t, sizeof(Mtx));
    return 1;
}

u32 PSMTXInvXpose(const Mtx src, Mtx invX)
{
    // The inverse goes to a local matrix, so invX is left alone when src is singular.
    Mtx inv;
    if (!PSMTXInverse(src, inv))
        return 0;
    PSMTXTranspose(inv, invX);
    return 1;
}

void PSMTXScale(Mtx m, f32 x, f32 y, f32 z)
{
    PSMTXIdentity(m);
    m[0][0] = x;
    m[1][1] = y;
    m[2][2] = z;
}

// Multiplies from the left, scale · src, so the translation is scaled too: with x = 2, a
// translation of 5 in the first row becomes 10.
void PSMTXScaleApply(const Mtx src, Mtx dst, f32 x, f32 y, f32 z)
{
    const f32 s[3] = { x, y, z };
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 4; c++)
            dst[r][c] = src[r][c] * s[r];
}

void PSMTXTrans(Mtx m, f32 x, f32 y, f32 z)
{
    PSMTXIdentity(m);
    m[0][3] = x;
    m[1][3] = y;
    m[2][3] = z;
}

// The same as translation · src. The rotation part is not involved, so adding to the last column
// is enough, and dst may be src.
void PSMTXTransApply(const Mtx src, Mtx dst, f32 x, f32 y, f32 z)
{
    PSMTXCopy(src, dst);
    dst[0][3] += x;
    dst[1][3] += y;
    dst[2][3] += z;
}

// A positive angle turns x towards y about z: a quarter turn takes (1, 0, 0) to (0, 1, 0). Any
// other axis letter leaves the identity.
void PSMTXRotRad(Mtx m, char axis, f32 radians)
{
    f32 s = sinf(radians), c = cosf(radians);
    PSMTXIdentity(m);
    switch (axis) {
    case 'x': case 'X':
        m[1][1] = c; m[1][2] = -s;
        m[2][1] = s; m[2][2] = c;
        break;
    case 'y': case 'Y':
        m[0][0] = c; m[0][2] = s;
        m[2][0] = -s; m[2][2] = c;
        break;
    case 'z': case 'Z':
        m[0][0] = c; m[0][1] = -s;
        m[1][0] = s; m[1][1] = c;
        break;
    default:
        break;
    }
}

// Rotation about an axis through the origin, as cosine, sine and (1 - cosine) terms. The axis may
// have any length but zero, since it is normalised first.
void PSMTXRotAxisRad(Mtx m, const Vec* axis, f32 radians)
{
    Vec n;
    PSVECNormalize(axis, &n);
    f32 s = sinf(radians), c = cosf(radians), t = 1.0f - c;
    m[0][0] = t * n.x * n.x + c;       m[0][1] = t * n.x * n.y - s * n.z; m[0][2] = t * n.x * n.z + s * n.y;
    m[1][0] = t * n.x * n.y + s * n.z; m[1][1] = t * n.y * n.y + c;       m[1][2] = t * n.y * n.z - s * n.x;
    m[2][0] = t * n.x * n.z - s * n.y; m[2][1] = t * n.y * n.z + s * n.x; m[2][2] = t * n.z * n.z + c;
    m[0][3] = m[1][3] = m[2][3] = 0.0f;
}

void PSMTXMultVec(const Mtx m, const Vec* src, Vec* dst)
{
    // Copied first so that dst may be src; otherwise the new x would go into y and z.
    Vec v = *src;
    dst->x = m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z + m[0][3];
    dst->y = m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z + m[1][3];
    dst->z = m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z + m[2][3];
}

// Leaves out the last column, as suits directions, which must not move with the origin.
void PSMTXMultVecSR(const Mtx m, const Vec* src, Vec* dst)
{
    Vec v = *src;
    dst->x = m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z;
    dst->y = m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z;
    dst->z = m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z;
}

void C_MTXLookAt(Mtx m, const Vec* camPos, const Vec* camUp, const Vec* target)
{
    Vec look, right, up;
    // Points from the target back to the camera, so the camera looks down its own -z. camUp must
    // not be parallel to it, or the cross product below is zero and gives no right axis.
    PSVECSubtract(camPos, target, &look);
    PSVECNormalize(&look, &look);
    PSVECCrossProduct(camUp, &look, &right);
    PSVECNormalize(&right, &right);
    PSVECCrossProduct(&look, &right, &up);
    const Vec* rows[3] = { &right, &up, &look };
    for (int r = 0; r < 3; r++) {
        m[r][0] = rows[r]->x;
        m[r][1] = rows[r]->y;
        m[r][2] = rows[r]->z;
        // Moves the camera to the origin: from (0, 0, 10) looking at the origin, the last row is 0
        // 0 1 -10 and the target lands at z = -10.
        m[r][3] = -PSVECDotProduct(rows[r], camPos);
    }
}

// The console's projections map the near plane to z/w = -1 and the far plane
// to z/w = 0.
void C_MTXFrustum(Mtx44 m, f32 t, f32 b, f32 l, f32 r, f32 n, f32 f)
{
    memset(m, 0, sizeof(Mtx44));
    m[0][0] = 2 * n / (r - l);
    m[0][2] = (r + l) / (r - l);
    m[1][1] = 2 * n / (t - b);
    m[1][2] = (t + b) / (t - b);
    // With n = 1 and f = 101 these two are -0.01 and -1.01: z = -1 gives -1 over w = 1, and z =
    // -101 gives 0. w is -z, from the last row.
    m[2][2] = -n / (f - n);
    m[2][3] = -(f * n) / (f - n);
    m[3][2] = -1;
}

void C_MTXPerspective(Mtx44 m, f32 fovY, f32 aspect, f32 n, f32 f)
{
    // Half the vertical angle, turned from degrees to radians; 90 degrees gives 1. The width
    // follows from it through the aspect.
    f32 cot = 1.0f / tanf(fovY * 0.5f * 3.14159265f / 180.0f);
    memset(m, 0, sizeof(Mtx44));
    m[0][0] = cot / aspect;
    m[1][1] = cot;
    m[2][2] = -n / (f - n);
    m[2][3] = -(f * n) / (f - n);
    m[3][2] = -1;
}

void C_MTXOrtho(Mtx44 m, f32 t, f32 b, f32 l, f32 r, f32 n, f32 f)
{
    memset(m, 0, sizeof(Mtx44));
    m[0][0] = 2 / (r - l);
    m[0][3] = -(r + l) / (r - l);
    m[1][1] = 2 / (t - b);
    m[1][3] = -(t + b) / (t - b);
    // No division by depth here, as w stays 1: with n = 0 and f = 10, z = 0 gives -1 and z = -10
    // gives 1 - 1 = 0.
    m[2][2] = -1 / (f - n);
    m[2][3] = -f / (f - n);
    m[3][3] = 1;
}

void C_MTXLightFrustum(Mtx m, f32 t, f32 b, f32 l, f32 r, f32 n, f32 scaleS, f32 scaleT, f32 transS, f32 transT)
{
    memset(m, 0, sizeof(Mtx));
    m[0][0] = 2 * n / (r - l) * scaleS;
    // The shift is subtracted because this column is multiplied by z and the result then divided
    // by -z, which turns it into an addition. Scale and shift of 0.5 take -1..1 to 0..1.
    m[0][2] = (r + l) / (r - l) * scaleS - transS;
    m[1][1] = 2 * n / (t - b) * scaleT;
    m[1][2] = (t + b) / (t - b) * scaleT - transT;
    m[2][2] = -1;
}

void C_MTXLightPerspective(Mtx m, f32 fovY, f32 aspect, f32 scaleS, f32 scaleT, f32 transS, f32 transT)
{
    f32 cot = 1.0f / tanf(fovY * 0.5f * 3.14159265f / 180.0f);
    memset(m, 0, sizeof(Mtx));
    m[0][0] = cot / aspect * scaleS;
    // Negative for the same reason as in C_MTXLightFrustum: the divisor is -z.
    m[0][2] = -transS;
    m[1][1] = cot * scaleT;
    m[1][2] = -transT;
    m[2][2] = -1;
}

void C_MTXLightOrtho(Mtx m, f32 t, f32 b, f32 l, f32 r, f32 scaleS, f32 scaleT, f32 transS, f32 transT)
{
    memset(m, 0, sizeof(Mtx));
    m[0][0] = 2 / (r - l) * scaleS;
    m[0][3] = -(r + l) / (r - l) * scaleS + transS;
    m[1][1] = 2 / (t - b) * scaleT;
    m[1][3] = -(t + b) / (t - b) * scaleT + transT;
    // The divisor is a constant 1, so the shifts above are added as they are, in the last column.
    m[2][3] = 1;
}

void PSMTX44Identity(Mtx44 m)
{
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            m[r][c] = r == c ? 1.0f : 0.0f;
}

void PSMTX44Copy(const Mtx44 src, Mtx44 dst)
{
    if (src != dst)
        memcpy(dst, src, sizeof(Mtx44));
}

void PSMTX44Concat(const Mtx44 a, const Mtx44 b, Mtx44 ab)
{
    // All four rows are multiplied out, as a projection's last row is not 0 0 0 1. The local
    // result lets ab be a or b.
    Mtx44 t;
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            t[r][c] = a[r][0] * b[0][c] + a[r][1] * b[1][c] + a[r][2] * b[2][c] + a[r][3] * b[3][c];
    memcpy(ab, t, sizeof(Mtx44));
}

void PSVECAdd(const Vec* a, const Vec* b, Vec* ab)
{
    *ab = { a->x + b->x, a->y + b->y, a->z + b->z };
}

void PSVECSubtract(const Vec* a, const Vec* b, Vec* ab)
{
    *ab = { a->x - b->x, a->y - b->y, a->z - b->z };
}

void PSVECScale(const Vec* src, Vec* dst, f32 scale)
{
    *dst = { src->x * scale, src->y * scale, src->z * scale };
}

void PSVECNormalize(const Vec* src, Vec* unit)
{
    f32 len = PSVECMag(src);
    // Checked before the division below, which would otherwise give infinities and NaNs.
    if (len == 0.0f) {
        *unit = { 0, 0, 0 };
        return;
    }
    PSVECScale(src, unit, 1.0f / len);
}

f32 PSVECMag(const Vec* v)
{
    return sqrtf(PSVECDotProduct(v, v));
}

f32 PSVECDotProduct(const Vec* a, const Vec* b)
{
    return a->x * b->x + a->y * b->y + a->z * b->z;
}

void PSVECCrossProduct(const Vec* a, const Vec* b, Vec* axb)
{
    // Right-handed, x × y = z. Computed in full before the store, so axb may be a or b.
    Vec t = { a->y * b->z - a->z * b->y, a->z * b->x - a->x * b->z, a->x * b->y - a->y * b->x };
    *axb = t;
}
