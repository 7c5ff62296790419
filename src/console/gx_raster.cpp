// The software rasteriser's front half: vertex transform and lighting,
// texture coordinate generation, clipping and triangle set-up. Each draw's
// per-pixel state is compiled once (SGXDrawSetup) and its triangles are
// queued for the pixel stages (gx_pixel_rows.cpp), which the queue (gx_queue.cpp)
// runs in the order the triangles came, so the same calls always make the
// same pixels.

#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>

#ifdef __SSE__
#include <immintrin.h>
#endif

#include "console/frame_writer.h"
#include "console/gx_internal.h"
#include "console/gx_sample.h"
#include "console/host.h"
#include "console/os.h"

namespace {

// Interpolated values of a vertex: the two colour channels, eight texture
// coordinates (s, t, q), and the eye-space depth for fog.
enum {
    kVarClr0 = 0,
    kVarClr1 = 4,
    kVarTex = 8,
    kVarEyeZ = 32,
    kVars = 33,
};

struct SClipVertex {
    f32 clip[4];
    f32 var[kVars];
};

// A vertex in EFB pixels: x and y in sixteenths of a pixel (the console's
// sub-pixel grid), depth 0..1, 1/w, and every value divided by w.
struct SScreenVertex {
    s32 x, y;
    f32 fx, fy;
    f32 depth;
    f32 invW;
    f32 var[kVars];
};

// ---- Vertex stage --------------------------------------------------------------

// Not-a-number becomes 0: damaged vertex data must not reach an integer
// conversion.
inline f32 clamp01(f32 v)
{
    return v > 0 ? (v < 1 ? v : 1) : 0;
}

inline f32 dot3(const f32* a, const f32* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

void normalize3(f32* v)
{
    f32 len = sqrtf(dot3(v, v));
    if (len > 0) {
        v[0] /= len;
        v[1] /= len;
        v[2] /= len;
    }
}

// The rows of matrix memory at `row`, or null when they would run past it.
const f32 (*matrixRows(u32 row, u32 count))[4]
{
    if (row + count > 64)
        return nullptr;
    return &gGX.posTexMtxMem[row];
}

// ---- Lighting -------------------------------------------------------------------
// Each light's term and each component's sum are worked out in vector lanes
// (four lights at a time, then a channel's four components at a time) with
// the very operations, in the very order, of one light and one component at
// a time: every lane's add, multiply, divide and square root rounds as the
// single one does, and a choice is a lane mask.

typedef f32 v4f __attribute__((vector_size(16)));
typedef s32 v4i __attribute__((vector_size(16)));

inline v4f loadLanes(const f32* p)
{
    v4f v;
    memcpy(&v, p, sizeof v);
    return v;
}

inline v4f splat(f32 x)
{
    return v4f{ x, x, x, x };
}

// a where the mask is set, else b.
inline v4f select(v4i mask, v4f a, v4f b)
{
    return (v4f)(((v4i)a & mask) | ((v4i)b & ~mask));
}

// v where it is above 0, else 0 (not-a-number too).
inline v4f positivePart(v4f v)
{
    return select(v > 0, v, splat(0));
}

inline v4f sqrtLanes(v4f v)
{
#ifdef __SSE__
    return (v4f)_mm_sqrt_ps((__m128)v);
#else
    return v4f{ sqrtf(v[0]), sqrtf(v[1]), sqrtf(v[2]), sqrtf(v[3]) };
#endif
}

// The terms of a control's lights (diffuse and attenuation), in term[0 ..
// lights − 1]: four lights to a pass. The lanes of the last pass past the
// lights hold numbers no sum reads.
void lightTerms(const SGXLightControl& c, const f32 eye[3], const f32 n[3], f32 term[8])
{
    const v4f ex = splat(eye[0]), ey = splat(eye[1]), ez = splat(eye[2]);
    const v4f nx = splat(n[0]), ny = splat(n[1]), nz = splat(n[2]);
    for (int j = 0; j < c.lights; j += 4) {
        v4f lx = loadLanes(c.pos[0] + j) - ex, ly = loadLanes(c.pos[1] + j) - ey, lz = loadLanes(c.pos[2] + j) - ez;
        const v4f dist = sqrtLanes(lx * lx + ly * ly + lz * lz);
        const v4i away = dist > 0;
        lx = select(away, lx / dist, lx);
        ly = select(away, ly / dist, ly);
        lz = select(away, lz / dist, lz);
        const v4f nl = nx * lx + ny * ly + nz * lz;
        v4f diffuse = splat(1.0f);
        if (c.diffuseFn == GX_DF_SIGN)
            diffuse = nl;
        else if (c.diffuseFn == GX_DF_CLAMP)
            diffuse = positivePart(nl);
        v4f atten = splat(1.0f);
        const v4f dx = loadLanes(c.dir[0] + j), dy = loadLanes(c.dir[1] + j), dz = loadLanes(c.dir[2] + j);
        const v4f a0 = loadLanes(c.a[0] + j), a1 = loadLanes(c.a[1] + j), a2 = loadLanes(c.a[2] + j);
        const v4f k0 = loadLanes(c.k[0] + j), k1 = loadLanes(c.k[1] + j), k2 = loadLanes(c.k[2] + j);
        if (c.attnFn == GX_AF_SPEC) {
            // The half-angle direction, kept in the light's direction.
            const v4f cs = select(nl > 0, positivePart(nx * dx + ny * dy + nz * dz), splat(0));
            const v4f a = a0 + a1 * cs + a2 * cs * cs;
            const v4f k = k0 + k1 * cs + k2 * cs * cs;
            atten = positivePart(select(k > 0, a / k, splat(0)));
        } else if (c.attnFn == GX_AF_SPOT) {
            const v4f cs = lx * dx + ly * dy + lz * dz;
            const v4f a = positivePart(a0 + a1 * cs + a2 * cs * cs);
            const v4f k = k0 + k1 * dist + k2 * dist * dist;
            atten = select(k > 0, a / k, splat(0));
        }
        const v4f t = diffuse * atten;
        memcpy(term + j, &t, sizeof t);   // term has room for the lanes past the last light
    }
}

// The four components of a channel lit by one control: its material times
// the ambient and the lights' colours by their terms, held to 0..1; the
// material alone where the control is off.
v4f litLanes(const SGXLightControl& c, const f32 vertexColour[4], const f32 term[8])
{
    const v4f vertex = loadLanes(vertexColour);
    const v4f mat = c.matFromVertex ? vertex : loadLanes(c.mat);
    if (!c.enable)
        return mat;
    v4f lit = c.ambFromVertex ? vertex : loadLanes(c.amb);
    for (int j = 0; j < c.lights; j++)
        lit = lit + loadLanes(c.colour[j]) * splat(term[j]);
    // Held to 0..1, not-a-number to 0.
    lit = select(lit > 0, select(lit < 1, lit, splat(1)), splat(0));
    return mat * lit;
}

void planControl(const SGXChannel& ctrl, int c, SGXLightControl& out)
{
    memset(&out, 0, sizeof out);
    out.enable = ctrl.enable;
    out.matFromVertex = ctrl.matSrc == GX_SRC_VTX;
    out.ambFromVertex = ctrl.ambSrc == GX_SRC_VTX;
    out.diffuseFn = ctrl.diffuseFn;
    out.attnFn = ctrl.attnFn;
    const GXColor& mat = gGX.matColor[c];
    const GXColor& amb = gGX.ambColor[c];
    const u8 matBytes[4] = { mat.r, mat.g, mat.b, mat.a };
    const u8 ambBytes[4] = { amb.r, amb.g, amb.b, amb.a };
    for (int i = 0; i < 4; i++) {
        out.mat[i] = matBytes[i] / 255.0f;
        out.amb[i] = ambBytes[i] / 255.0f;
    }
    for (u32 mask = ctrl.lightMask & 0xFF; mask; mask &= mask - 1) {
        const GXLightObj& light = gGX.lights[__builtin_ctz(mask)];
        const int j = out.lights++;
        const u8 bytes[4] = { light.color.r, light.color.g, light.color.b, light.color.a };
        for (int i = 0; i < 4; i++)
            out.colour[j][i] = bytes[i] / 255.0f;
        for (int r = 0; r < 3; r++) {
            out.pos[r][j] = light.pos[r];
            out.dir[r][j] = light.dir[r];
            out.a[r][j] = light.a[r];
            out.k[r][j] = light.k[r];
        }
    }
}

bool sameControl(const SGXChannel& a, const SGXChannel& b)
{
    return a.enable == b.enable && a.matSrc == b.matSrc && a.ambSrc == b.ambSrc && a.lightMask == b.lightMask &&
           a.diffuseFn == b.diffuseFn && a.attnFn == b.attnFn;
}

}  // namespace

void gxPlanLighting(SGXLightPlan& plan)
{
    plan.channels = gGX.numChans < 2 ? gGX.numChans : 2;
    for (int c = 0; c < plan.channels; c++) {
        const SGXChannel& colour = gGX.chanCtrl[GX_COLOR0 + c];
        const SGXChannel& alpha = gGX.chanCtrl[GX_ALPHA0 + c];
        planControl(colour, c, plan.control[c][0]);
        plan.alphaAsColour[c] = sameControl(colour, alpha);
        if (!plan.alphaAsColour[c])
            planControl(alpha, c, plan.control[c][1]);
    }
}

void gxLightVertex(const SGXLightPlan& plan, const SGXVertex& v, const f32 eye[3], const f32 n[3], f32* out)
{
    for (int c = 0; c < plan.channels; c++) {
        const SGXLightControl& colour = plan.control[c][0];
        f32 term[8];
        if (colour.enable)
            lightTerms(colour, eye, n, term);
        const v4f lit = litLanes(colour, v.clr[c], term);
        if (plan.alphaAsColour[c]) {
            memcpy(out + 4 * c, &lit, sizeof lit);
            continue;
        }
        memcpy(out + 4 * c, &lit, 3 * sizeof(f32));
        const SGXLightControl& alpha = plan.control[c][1];
        if (alpha.enable)
            lightTerms(alpha, eye, n, term);
        out[4 * c + 3] = litLanes(alpha, v.clr[c], term)[3];
    }
}

namespace {

void texGen(int i, const SGXVertex& v, const f32 normal[3], const f32 binormal[3], const f32 tangent[3],
            const f32 eye[3], f32* tex /* 8 × 3, coordinates before i already made */)
{
    const SGXTexGen& g = gGX.texGens[i];
    f32* out = tex + i * 3;
    out[0] = out[1] = 0;
    out[2] = 1;

    if (g.type >= GX_TG_BUMP0 && g.type <= GX_TG_BUMP7) {
        // Emboss: the source coordinate moved along the binormal and tangent
        // by the light's direction.
        int src = g.src - GX_TG_TEXCOORD0;
        if (src >= 0 && src < i)
            memcpy(out, tex + src * 3, sizeof(f32) * 3);
        const GXLightObj& light = gGX.lights[g.type - GX_TG_BUMP0];
        f32 l[3] = { light.pos[0] - eye[0], light.pos[1] - eye[1], light.pos[2] - eye[2] };
        normalize3(l);
        out[0] += dot3(l, binormal) * out[2];
        out[1] += dot3(l, tangent) * out[2];
        return;
    }
    if (g.type == GX_TG_SRTG) {
        out[0] = v.clr[0][0];
        out[1] = v.clr[0][1];
        return;
    }

    f32 in[4] = { 0, 0, 1, 1 };
    switch (g.src) {
    case GX_TG_POS:     in[0] = v.pos[0]; in[1] = v.pos[1]; in[2] = v.pos[2]; break;
    case GX_TG_NRM:     in[0] = v.nrm[0]; in[1] = v.nrm[1]; in[2] = v.nrm[2]; break;
    case GX_TG_BINRM:   in[0] = v.nrm[3]; in[1] = v.nrm[4]; in[2] = v.nrm[5]; break;
    case GX_TG_TANGENT: in[0] = v.nrm[6]; in[1] = v.nrm[7]; in[2] = v.nrm[8]; break;
    case GX_TG_COLOR0:  in[0] = v.clr[0][0]; in[1] = v.clr[0][1]; break;
    case GX_TG_COLOR1:  in[0] = v.clr[1][0]; in[1] = v.clr[1][1]; break;
    default:
        if (g.src >= GX_TG_TEX0 && g.src <= GX_TG_TEX7) {
            in[0] = v.tex[g.src - GX_TG_TEX0][0];
            in[1] = v.tex[g.src - GX_TG_TEX0][1];
        }
        break;
    }
    u32 id = v.texMtxIdx[i];
    const f32 (*m)[4] = id == GX_IDENTITY ? nullptr : matrixRows(id, 3);
    if (m) {
        out[0] = m[0][0] * in[0] + m[0][1] * in[1] + m[0][2] * in[2] + m[0][3] * in[3];
        out[1] = m[1][0] * in[0] + m[1][1] * in[1] + m[1][2] * in[2] + m[1][3] * in[3];
        if (g.type == GX_TG_MTX3x4)
            out[2] = m[2][0] * in[0] + m[2][1] * in[1] + m[2][2] * in[2] + m[2][3] * in[3];
    } else {
        out[0] = in[0];
        out[1] = in[1];
        if (g.type == GX_TG_MTX3x4)
            out[2] = in[2];
    }
    if (g.normalize)
        normalize3(out);
    if (g.postMtx != GX_PTIDENTITY && g.postMtx >= GX_PTTEXMTX0 && g.postMtx - GX_PTTEXMTX0 + 3 <= 64) {
        const f32 (*p)[4] = &gGX.postMtxMem[g.postMtx - GX_PTTEXMTX0];
        f32 r[3];
        for (int k = 0; k < 3; k++)
            r[k] = p[k][0] * out[0] + p[k][1] * out[1] + p[k][2] * out[2] + p[k][3];
        memcpy(out, r, sizeof r);
    }
}

// The matrices a vertex names, by columns with the rows in lanes, so that
// each row is summed in its lane as it is summed alone. Made for one matrix
// index and kept while the vertices that follow name the same one.
struct SVertexMatrices {
    int index = -1;                  // the index they were made for
    bool good = true;                // false: it names a matrix past the memory (the first stands in)
    const f32 (*nrm)[3] = nullptr;   // the normal matrix by rows
    v4f pos[4] = {}, nrmColumn[3] = {};
};

void matricesFor(int index, SVertexMatrices& out)
{
    out.index = index;
    out.good = true;
    u32 pm = (u32)index;
    const f32 (*m)[4] = matrixRows(pm, 3);
    if (!m) {
        out.good = false;
        pm = 0;
        m = matrixRows(0, 3);
    }
    out.nrm = gGX.nrmMtxMem[(pm / 3) % 10];
    for (int k = 0; k < 4; k++)
        out.pos[k] = v4f{ m[0][k], m[1][k], m[2][k], 0.0f };
    for (int k = 0; k < 3; k++)
        out.nrmColumn[k] = v4f{ out.nrm[0][k], out.nrm[1][k], out.nrm[2][k], 0.0f };
}

// A vertex's place and normal in eye space, which its lit colours and
// coordinates are made from.
struct SEyeVertex {
    f32 eye[3], n[3];
};

// The vertex's place in eye and clip space and its normal in eye space.
// Answers false when the vertex names a matrix past the matrix memory (it
// is transformed by the first). `projection` is the projection matrix by
// columns.
bool placeVertex(const SGXVertex& v, SVertexMatrices& matrices, const v4f projection[4], SEyeVertex& e,
                 SClipVertex& out)
{
    if (matrices.index != v.pnMtxIdx)
        matricesFor(v.pnMtxIdx, matrices);
    const v4f* m = matrices.pos;
    const v4f eyeLanes = m[0] * splat(v.pos[0]) + m[1] * splat(v.pos[1]) + m[2] * splat(v.pos[2]) + m[3];
    e.eye[0] = eyeLanes[0];
    e.eye[1] = eyeLanes[1];
    e.eye[2] = eyeLanes[2];

    const v4f* nc = matrices.nrmColumn;
    const v4f nLanes = nc[0] * splat(v.nrm[0]) + nc[1] * splat(v.nrm[1]) + nc[2] * splat(v.nrm[2]);
    e.n[0] = nLanes[0];
    e.n[1] = nLanes[1];
    e.n[2] = nLanes[2];

    const v4f clip = projection[0] * splat(e.eye[0]) + projection[1] * splat(e.eye[1]) +
                     projection[2] * splat(e.eye[2]) + projection[3];
    memcpy(out.clip, &clip, sizeof clip);
    return matrices.good;
}

// The values the vertex's triangles interpolate: its lit colours, its
// texture coordinates and its eye depth. `nrm` is the vertex's normal
// matrix by rows, read where a coordinate is embossed.
void valuesOfVertex(const SGXVertex& v, const SGXLightPlan& lighting, bool bump, const f32 (*nrm)[3],
                    const SEyeVertex& e, SClipVertex& out)
{
    f32 b[3] = {}, t[3] = {};
    // The binormal and tangent move only an emboss coordinate.
    if (bump) {
        const f32 (*nm)[3] = nrm;
        for (int r = 0; r < 3; r++) {
            b[r] = nm[r][0] * v.nrm[3] + nm[r][1] * v.nrm[4] + nm[r][2] * v.nrm[5];
            t[r] = nm[r][0] * v.nrm[6] + nm[r][1] * v.nrm[7] + nm[r][2] * v.nrm[8];
        }
    }
    memset(out.var, 0, sizeof out.var);
    gxLightVertex(lighting, v, e.eye, e.n, out.var + kVarClr0);
    for (int i = 0; i < gGX.numTexGens && i < 8; i++)
        texGen(i, v, e.n, b, t, e.eye, out.var + kVarTex);
    out.var[kVarEyeZ] = -e.eye[2];
}

bool insideClipVolume(const SClipVertex& v);
void toScreenPlace(const SClipVertex& c, SScreenVertex& s);
void toScreenValues(const SClipVertex& c, SScreenVertex& s);

// Vertices of a primitive decoded and transformed in blocks on the host's
// threads: each vertex depends on its bytes, the state and itself alone.
// A vertex inside every clipping plane is also mapped to the screen once
// here, for all the triangles that share it. With `deferred`, a block
// makes only the vertices' places (and their screen places); a vertex's
// values are made when a triangle that is drawn first needs them
// (SCorners::finish), so the vertices of triangles that face away or lie
// off the screen are never lit.
struct STransformJob {
    SGXVertex* in;
    SClipVertex* out;
    SScreenVertex* screen;         // valid where inside is 1
    SEyeVertex* eye;               // with deferred: each vertex's place and normal
    int count;
    GXVertexDecoder decode;
    void* context;
    u8* bad;                       // 1 for a vertex naming a matrix past the memory
    u8* inside;                    // 1 for a vertex no clipping plane cuts away
    const SGXLightPlan* lighting;
    bool bump;                     // a coordinate is embossed: binormals and tangents are read
    bool deferred;                 // the values are made on demand (never with bump)
    v4f projection[4];             // by columns
    std::atomic<bool> undecodable;
};

const int kTransformBlock = 256;

void transformBlock(int block, void* context)
{
    STransformJob& job = *(STransformJob*)context;
    int first = block * kTransformBlock;
    int end = first + kTransformBlock < job.count ? first + kTransformBlock : job.count;
    if (!job.decode(first, end, job.in, job.context)) {
        job.undecodable = true;
        return;
    }
    SVertexMatrices matrices;
    for (int i = first; i < end; i++) {
        SEyeVertex local;
        SEyeVertex& e = job.deferred ? job.eye[i] : local;
        job.bad[i] = placeVertex(job.in[i], matrices, job.projection, e, job.out[i]) ? 0 : 1;
        if (!job.deferred)
            valuesOfVertex(job.in[i], *job.lighting, job.bump, matrices.nrm, e, job.out[i]);
        job.inside[i] = insideClipVolume(job.out[i]) ? 1 : 0;
        if (job.inside[i]) {
            toScreenPlace(job.out[i], job.screen[i]);
            if (!job.deferred)
                toScreenValues(job.out[i], job.screen[i]);
        }
    }
}

// ---- Clipping -----------------------------------------------------------------------

// The guard band: x and y may reach this many times w before they are clipped,
// which keeps the pixel coordinates small.
const f32 kGuard = 8.0f;
const f32 kMinW = 1e-6f;

f32 planeDistance(const SClipVertex& v, int plane)
{
    const f32* c = v.clip;
    switch (plane) {
    case 0: return c[3] - kMinW;            // in front of the eye
    case 1: return c[2] + c[3];             // near: z/w ≥ -1
    case 2: return -c[2];                   // far: z/w ≤ 0
    case 3: return kGuard * c[3] - c[0];
    case 4: return kGuard * c[3] + c[0];
    case 5: return kGuard * c[3] - c[1];
    default: return kGuard * c[3] + c[1];
    }
}

void lerpVertex(const SClipVertex& a, const SClipVertex& b, f32 t, SClipVertex& out)
{
    for (int i = 0; i < 4; i++)
        out.clip[i] = a.clip[i] + (b.clip[i] - a.clip[i]) * t;
    for (int i = 0; i < kVars; i++)
        out.var[i] = a.var[i] + (b.var[i] - a.var[i]) * t;
}

// Where the edge from `in` (inside the plane, distance dIn) to `out` (outside,
// dOut) crosses it. Two triangles that share an edge run along it in opposite
// directions; working from the inside end in both makes the same point to the
// bit, so their clipped edges still meet without a crack.
void edgeCrossing(const SClipVertex& in, const SClipVertex& out, f32 dIn, f32 dOut, SClipVertex& at)
{
    lerpVertex(in, out, dIn / (dIn - dOut), at);
}

bool planeActive(int plane)
{
    // The near plane and w are always clipped (a point behind the eye has
    // no place on the screen); the others only with clipping on.
    return plane <= 1 || gGX.clipMode == GX_CLIP_ENABLE || plane >= 3;
}

// Whether no active plane cuts the vertex away (a distance that is not a
// number cuts it, as clipPolygon counts it outside).
bool insideClipVolume(const SClipVertex& v)
{
    for (int plane = 0; plane < 7; plane++)
        if (planeActive(plane) && !(planeDistance(v, plane) >= 0))
            return false;
    return true;
}

// Clips a convex polygon in place; answers the new vertex count.
int clipPolygon(SClipVertex* poly, int count, SClipVertex* scratch)
{
    for (int plane = 0; plane < 7 && count > 0; plane++) {
        if (!planeActive(plane))
            continue;
        bool allInside = true;
        for (int i = 0; i < count; i++)
            if (!(planeDistance(poly[i], plane) >= 0))
                allInside = false;
        if (allInside)
            continue;
        int n = 0;
        for (int i = 0; i < count; i++) {
            const SClipVertex& a = poly[i];
            const SClipVertex& b = poly[(i + 1) % count];
            f32 da = planeDistance(a, plane), db = planeDistance(b, plane);
            bool ina = da >= 0, inb = db >= 0;
            if (ina)
                scratch[n++] = a;
            if (ina != inb && da == da && db == db) {
                if (ina)
                    edgeCrossing(a, b, da, db, scratch[n++]);
                else
                    edgeCrossing(b, a, db, da, scratch[n++]);
            }
        }
        memcpy(poly, scratch, sizeof(SClipVertex) * n);
        count = n;
    }
    return count;
}

// ---- Screen mapping -----------------------------------------------------------------

void toScreenPlace(const SClipVertex& c, SScreenVertex& s)
{
    f32 invW = 1.0f / c.clip[3];
    const f32* vp = gGX.viewport;
    f32 x = vp[0] + vp[2] * (c.clip[0] * invW + 1.0f) * 0.5f;
    f32 y = vp[1] + vp[3] * (1.0f - c.clip[1] * invW) * 0.5f;
    // Clipping keeps x/w and y/w within the guard band; a wild viewport is
    // held to a range the sub-pixel integers can take.
    const f32 kLimit = 1048576.0f;
    x = x > -kLimit ? (x < kLimit ? x : kLimit) : -kLimit;
    y = y > -kLimit ? (y < kLimit ? y : kLimit) : -kLimit;
    s.x = (s32)lrintf(x * 16.0f);
    s.y = (s32)lrintf(y * 16.0f);
    s.fx = s.x / 16.0f;
    s.fy = s.y / 16.0f;
    f32 zn = c.clip[2] * invW;
    s.depth = clamp01(vp[5] + zn * (vp[5] - vp[4]));
    s.invW = invW;
}

// Every value divided by w (toScreenPlace made 1/w).
void toScreenValues(const SClipVertex& c, SScreenVertex& s)
{
    for (int i = 0; i < kVars; i++)
        s.var[i] = c.var[i] * s.invW;
}

void toScreen(const SClipVertex& c, SScreenVertex& s)
{
    toScreenPlace(c, s);
    toScreenValues(c, s);
}

// ---- Per-draw set-up -----------------------------------------------------------------

int konstColor(u8 sel, int component)
{
    if (sel < 8)
        return (8 - sel) * 32 - 1;   // 8/8 .. 1/8: 255, 223, 191 ... 31
    if (sel < 12)
        return 0;
    const GXColor* k;
    int which;
    if (sel < 16) {
        k = &gGX.kColors[sel - 12];
        which = component;
    } else {
        k = &gGX.kColors[(sel - 16) & 3];
        which = (sel - 16) >> 2;   // 0 red, 1 green, 2 blue, 3 alpha
    }
    const u8 bytes[4] = { k->r, k->g, k->b, k->a };
    return bytes[which];
}

int konstAlpha(u8 sel)
{
    if (sel < 8)
        return konstColor(sel, 3);
    if (sel < 16)
        return 0;
    const GXColor& k = gGX.kColors[(sel - 16) & 3];
    const u8 bytes[4] = { k.r, k.g, k.b, k.a };
    return bytes[(sel - 16) >> 2];
}

bool readsRasterised(const SGXTevStageSetup& t)
{
    for (int k = 0; k < 4; k++)
        if (t.colorIn[k] == GX_CC_RASC || t.colorIn[k] == GX_CC_RASA || t.alphaIn[k] == GX_CA_RASA)
            return true;
    return false;
}

// The scissor box within the EFB, end exclusive.
struct SClipBox {
    int x0, y0, x1, y1;
};

SClipBox gClip;
const SGXDrawSetup* gSetup;
// The vertex value each of the draw's planes after the depth and 1/w
// interpolates, in the planes' order, and how many there are; the list is
// padded to whole vectors with the first value.
const int kMaxValuePlanes = 2 * 4 + 8 * 3 + 1;
u8 gPlaneVar[(kMaxValuePlanes + 3) & ~3];
int gPlaneVars;

// ---- Triangles that add nothing ----------------------------------------------------------
// A light's pass is added over the picture (the blend's destination factor
// is one), and its colour is a product of its maps: where one of them reads
// only black texels, the colour is 0 and every pixel keeps its colour. A
// haze's pieces are mixed with the picture by their alpha, a product of a
// map's alpha and the vertex's: where the map reads only clear texels, the
// alpha is 0 and every pixel keeps its colour too. The maps are clamped,
// and a triangle lying wholly past the edge of one reads that edge alone,
// at every pixel. Such a triangle is drawn as a test of depth alone
// (SZeroLookups::depthOnly): the same pixels pass and are counted, their
// alpha set full as the format keeps it, none changes colour.

// A lookup whose edges can make the draw change no pixel: the planes of its
// coordinate (s, t, q), and which edges of its map make the colour 0 (black
// in the channels the colour reads) or the alpha 0 (clear).
struct SZeroLookup {
    int plane;
    u8 edges;   // kEdge* bits
};
enum { kEdgeLeft = 1, kEdgeRight = 2, kEdgeTop = 4, kEdgeBottom = 8 };

struct SZeroLookups {
    int count;
    SZeroLookup lookup[GX_MAX_TEVSTAGE];
    // The draw's setup as a test of depth alone, and the batch it was copied
    // into (0: not yet this draw).
    const SGXDrawSetup* depthOnly;
    u64 batch;
};
SZeroLookups gZero;

// An interval of a stage's value: inputs, registers, results.
struct SSpan {
    int lo, hi;
};

// Pixels whose alpha rounds to 0 (see faintAlpha): how a draw's stages
// read their alpha.
struct SFaintStage {
    const SGXTexMaxes* maxes;   // null: the map has no texels (every sample is 0)
    const SGXSampler* sampler;
    int plane;                  // the coordinate's s plane (t and q after it); -1: any texel of the map
    u8 channel;                 // the texel's byte the stage reads as its alpha
    bool lod;                   // levels past the top may be read
};

struct SFaint {
    bool on;
    SFaintStage stage[GX_MAX_TEVSTAGE];
    // The one stage whose texel alpha the alpha reads, from the top level
    // of a map clamped both ways, when the draw is cut in bands (see
    // queueFaintBands); -1 otherwise.
    int band;
    // No stage's alpha reads a rasterised alpha: the whole map's bounds
    // give every triangle of the draw the same range (faintAlphaOfMaps),
    // kept once known.
    bool mapsAlone, mapsKnown;
    SSpan maps;
};
SFaint gFaint;

// Whether the TEV's colour (the previous register after the last stage) is
// 0 at every pixel where stage `black` reads a texel whose channels are all 0.
// A stage's result is 0 when it adds (or takes) no bias to d = 0 and a lerp
// of a = 0 towards b = 0 or by c = 0; its register then holds 0 for the
// stages after. Inputs known 0: zero, the black texel, a constant colour of
// 0, and registers holding 0.
bool colourZeroWithBlackTexel(const SGXDrawSetup& s, int black)
{
    bool zero[4];   // by register: previous, 0, 1, 2
    for (int r = 0; r < 4; r++)
        zero[r] = s.tevRegs[r][0] == 0 && s.tevRegs[r][1] == 0 && s.tevRegs[r][2] == 0;
    for (int i = 0; i < s.stages; i++) {
        const SGXTevStageSetup& st = s.stage[i];
        auto isZero = [&](u8 in) {
            if (in == GX_CC_ZERO)
                return true;
            if (in == GX_CC_TEXC)
                return i == black;
            if (in == GX_CC_KONST)
                return st.konst[0] == 0 && st.konst[1] == 0 && st.konst[2] == 0;
            if (in <= GX_CC_A2 && !(in & 1))
                return zero[in / 2];
            return false;
        };
        const bool result = (st.colorOp == GX_TEV_ADD || st.colorOp == GX_TEV_SUB) && st.colorBias == GX_TB_ZERO &&
                            isZero(st.colorIn[3]) && isZero(st.colorIn[0]) &&
                            (isZero(st.colorIn[1]) || isZero(st.colorIn[2]));
        zero[st.colorOut & 3] = result;
    }
    return zero[GX_TEVPREV];
}

// Whether the TEV's alpha (the previous register's after the last stage) is
// 0 at every pixel where stage `clear` reads a texel whose alpha is 0: as
// colourZeroWithBlackTexel, over the alpha inputs.
bool alphaZeroWithClearTexel(const SGXDrawSetup& s, int clear)
{
    bool zero[4];   // by register: previous, 0, 1, 2
    for (int r = 0; r < 4; r++)
        zero[r] = s.tevRegs[r][3] == 0;
    for (int i = 0; i < s.stages; i++) {
        const SGXTevStageSetup& st = s.stage[i];
        auto isZero = [&](u8 in) {
            switch (in) {
            case GX_CA_ZERO:  return true;
            case GX_CA_TEXA:  return i == clear;
            case GX_CA_KONST: return st.konst[3] == 0;
            case GX_CA_RASA:  return false;
            default:          return zero[in & 3];
            }
        };
        const bool result = (st.alphaOp == GX_TEV_ADD || st.alphaOp == GX_TEV_SUB) && st.alphaBias == GX_TB_ZERO &&
                            isZero(st.alphaIn[3]) && isZero(st.alphaIn[0]) &&
                            (isZero(st.alphaIn[1]) || isZero(st.alphaIn[2]));
        zero[st.alphaOut & 3] = result;
    }
    return zero[GX_TEVPREV];
}

// Whether a pixel of alpha 0 passes the draw's alpha test.
bool alphaTestPassesZero(const SGXDrawSetup& s)
{
    auto passes = [](u8 fn, int ref) {
        switch (fn) {
        case GX_NEVER:   return false;
        case GX_LESS:    return 0 < ref;
        case GX_EQUAL:   return ref == 0;
        case GX_LEQUAL:  return true;
        case GX_GREATER: return false;
        case GX_NEQUAL:  return ref != 0;
        case GX_GEQUAL:  return ref == 0;
        default:         return true;
        }
    };
    const bool a0 = passes(s.alphaComp0, s.alphaRef0), a1 = passes(s.alphaComp1, s.alphaRef1);
    switch (s.alphaOp) {
    case GX_AOP_OR:   return a0 || a1;
    case GX_AOP_XOR:  return a0 != a1;
    case GX_AOP_XNOR: return a0 == a1;
    default:          return a0 && a1;
    }
}

// The edges of the top level of a clamped map whose texels are 0 in the
// channels `swap` reads as the colour (`alpha` false) or as the alpha.
u8 zeroEdges(const SGXSampler& sampler, const u8 swap[4], bool alpha)
{
    const SGXTexLevels& d = *sampler.levels;
    const int w = d.width[0], h = d.height[0];
    const u8* texels = d.rgba[0];
    auto black = [&](int x, int y) {
        const u8* p = texels + gxTexelIndex(w, x, y) * 4;
        if (alpha)
            return p[swap[3] & 3] == 0;
        return p[swap[0] & 3] == 0 && p[swap[1] & 3] == 0 && p[swap[2] & 3] == 0;
    };
    u8 edges = 0;
    if (sampler.wrapS == GX_CLAMP) {
        bool left = true, right = true;
        for (int y = 0; y < h && (left || right); y++) {
            left = left && black(0, y);
            right = right && black(w - 1, y);
        }
        edges |= (left ? kEdgeLeft : 0) | (right ? kEdgeRight : 0);
    }
    if (sampler.wrapT == GX_CLAMP) {
        bool top = true, bottom = true;
        for (int x = 0; x < w && (top || bottom); x++) {
            top = top && black(x, 0);
            bottom = bottom && black(x, h - 1);
        }
        edges |= (top ? kEdgeTop : 0) | (bottom ? kEdgeBottom : 0);
    }
    return edges;
}

void findFaintAlpha(const SGXDrawSetup& s, bool byAlpha);

// Finds the draw's lookups whose edges make it change no pixel, in a format
// of eight bits a channel without alpha. A colour of 0 added over the
// picture leaves it as it is when no fog colours it and every pixel passes
// the alpha test. A source weighed by its alpha, added or mixed (the
// destination by one less that alpha), leaves it as it is where the alpha
// is 0: (d·255 + 127) / 255 is d, whatever the source's colour and fog,
// when a pixel of alpha 0 passes the alpha test. Only maps read at their
// top level alone count (the level of detail does not matter), so an edge
// is one row or column of texels.
void findZeroLookups(const SGXDrawSetup& s)
{
    gZero.count = 0;
    gZero.depthOnly = nullptr;
    gZero.batch = 0;
    gFaint.on = false;
    if (s.constantColor || s.pixelFmt != GX_PF_RGB8_Z24 || s.blendMode != GX_BM_BLEND)
        return;
    const bool byColour = s.blendDst == GX_BL_ONE && !s.fog && s.alphaAlways;
    const bool byAlpha = s.blendSrc == GX_BL_SRCALPHA &&
                         (s.blendDst == GX_BL_ONE || s.blendDst == GX_BL_INVSRCALPHA) && alphaTestPassesZero(s);
    findFaintAlpha(s, byAlpha);
    if (!byColour && !byAlpha)
        return;
    for (int i = 0; i < s.stages; i++) {
        const SGXTevStageSetup& st = s.stage[i];
        if (!st.textured || st.indirect || st.coord < 0 || st.lodMatters)
            continue;
        const SGXSampler& sampler = s.samplers[st.map];
        if (!sampler.levels || sampler.levels->width[0] <= 0 || sampler.levels->height[0] <= 0)
            continue;
        int slot = -1;
        for (int c = 0; c < s.coords; c++)
            if (s.coordList[c] == st.coord)
                slot = c;
        if (slot < 0)
            continue;
        u8 edges = 0;
        if (byColour && colourZeroWithBlackTexel(s, i))
            edges |= zeroEdges(sampler, st.texSwap, false);
        if (byAlpha && alphaZeroWithClearTexel(s, i))
            edges |= zeroEdges(sampler, st.texSwap, true);
        if (edges)
            gZero.lookup[gZero.count++] = { s.planeTex + slot * 3, edges };
    }
}

// The largest error of a plane's value at a pixel centre of the EFB as the
// pixel stages work it out in floats (a0 + dx·x + dy·y, in any order): a
// few roundings of its largest terms.
double planeError(const SGXPlane& p)
{
    return (fabs((double)p.a0) + fabs((double)p.dx) * 2048.0 + fabs((double)p.dy) * 2048.0) * 0x1p-20;
}

// Whether every pixel centre within the convex hull of the points `at` (in
// pixels) reads only a zero edge (black or clear) of one of the draw's
// zero lookups. A
// plane's value within the hull lies between its values at the points;
// with q above 0 there, s/q does too. The margins cover the roundings of
// the planes' values at the pixels, so that s/q at each pixel is at most 0
// or at least 1, which a clamped lookup (nearest or linear) reads from the
// first or last texel alone.
bool readsOnlyZeroEdge(const SGXTriangle& t, const double (*at)[2], int points)
{
    for (int k = 0; k < gZero.count; k++) {
        const SZeroLookup& z = gZero.lookup[k];
        const SGXPlane& q = t.plane[z.plane + 2];
        const double eq = planeError(q);
        double qAt[4], qMin = 1e300;
        for (int i = 0; i < points; i++) {
            qAt[i] = q.a0 + (double)q.dx * at[i][0] + (double)q.dy * at[i][1];
            qMin = qAt[i] < qMin ? qAt[i] : qMin;
        }
        if (!(qMin > eq))
            continue;
        for (int axis = 0; axis < 2; axis++) {
            const SGXPlane& p = t.plane[z.plane + axis];
            const double e = planeError(p);
            double most = -1e300, leastPast = 1e300;
            for (int i = 0; i < points; i++) {
                const double value = p.a0 + (double)p.dx * at[i][0] + (double)p.dy * at[i][1];
                most = value > most ? value : most;
                leastPast = value - qAt[i] < leastPast ? value - qAt[i] : leastPast;
            }
            const u8 low = axis ? kEdgeTop : kEdgeLeft, high = axis ? kEdgeBottom : kEdgeRight;
            // s ≤ 0 everywhere (q > 0), or s − q ≥ 0 everywhere.
            if (((z.edges & low) && most + e < 0) || ((z.edges & high) && leastPast > e + eq))
                return true;
        }
    }
    return false;
}

// ---- Pixels whose alpha rounds to 0 --------------------------------------------------
// Inside a haze's map, most pixels are faint: the map's alpha times a small
// vertex alpha rounds to 0 through the stage's multiply, and a pixel of
// alpha 0 keeps its colour as one past a clear edge does (mixed, the sum
// d·255 + 128 with the blend's rounding is d again for every d; added, the
// source's share is 0). Alpha 1 would not do: mixed over a destination of
// 255 a source of 0 leaves 254. A triangle all of whose pixels' alpha is
// provably 0 takes the same depth-only path, and a haze's piece is cut so
// that its faint parts do (queueFaintBands). The proof bounds the alpha:
// each stage's texel by the least and largest its pixels can read (the
// maxima of the map's levels over the footprint, SGXTexMaxes), each
// rasterised alpha by its range over the triangle, and the stages' alpha
// arithmetic by intervals through its exact roundings. Testing tiles of
// 32 × 16 pixels this way cost far more than it saved.

// Maps of at most this many texels at their top level are bounded: the
// maxima of a larger one (a render texture, as a rule, decoded again every
// frame) cost more to make than its draws could save.
const int kFaintMapTexels = 128 * 128;

// Sets gFaint up for a draw that leaves a pixel of alpha 0 as it is (see
// findZeroLookups): every stage's alpha is an operation the intervals
// follow, and each map the alpha reads is small and has its maxima.
void findFaintAlpha(const SGXDrawSetup& s, bool byAlpha)
{
    gFaint.on = false;
    gFaint.band = -1;
    if (!byAlpha)
        return;
    int readers = 0;
    for (int i = 0; i < s.stages; i++) {
        const SGXTevStageSetup& st = s.stage[i];
        if (st.alphaOp != GX_TEV_ADD && st.alphaOp != GX_TEV_SUB)
            return;
        SFaintStage& f = gFaint.stage[i];
        f = {};
        bool readsTexel = false;
        for (int k = 0; k < 4; k++)
            readsTexel = readsTexel || st.alphaIn[k] == GX_CA_TEXA;
        if (!st.textured || !readsTexel)
            continue;
        readers++;
        const SGXSampler& sampler = s.samplers[st.map];
        f.sampler = &sampler;
        f.channel = st.texSwap[3] & 3;
        f.plane = -1;
        f.lod = st.lodMatters;
        if (!sampler.levels)
            continue;
        if (sampler.levels->width[0] * sampler.levels->height[0] > kFaintMapTexels)
            return;
        f.maxes = gxTexMaxes(sampler.image);
        if (!f.maxes)
            return;
        if (st.indirect || st.coord < 0)
            continue;
        for (int c = 0; c < s.coords; c++)
            if (s.coordList[c] == st.coord)
                f.plane = s.planeTex + c * 3;
        if (f.plane >= 0 && !f.lod && sampler.wrapS == GX_CLAMP && sampler.wrapT == GX_CLAMP)
            gFaint.band = i;
    }
    if (readers != 1)
        gFaint.band = -1;
    gFaint.mapsAlone = true;
    for (int i = 0; i < s.stages; i++)
        for (int k = 0; k < 4; k++)
            if (!s.stage[i].alphaUnread && s.stage[i].alphaIn[k] == GX_CA_RASA && s.stage[i].chan >= 0)
                gFaint.mapsAlone = false;
    gFaint.mapsKnown = false;
    gFaint.on = true;
}

// The range of a value across the points `at` (in pixels) as the pixel
// stages work it out, a plane's over another's (`over`, positive there):
// a linear-fractional function of the place, whose extremes over a convex
// hull lie at its corners. Its largest size and the least of `over` come
// too. False when `over` may be 0 or less.
struct SRatioRange {
    double least, most, size, overLeast, overMost;
    double margin;   // of least and most (taken into them)
};

bool ratioRange(const SGXPlane& value, const SGXPlane& over, const double (*at)[2], int points, SRatioRange& r)
{
    const double ev = planeError(value), eo = planeError(over);
    r = { 1e300, -1e300, 0, 1e300, -1e300, 0 };
    for (int i = 0; i < points; i++) {
        const double o = over.a0 + (double)over.dx * at[i][0] + (double)over.dy * at[i][1];
        const double v = (value.a0 + (double)value.dx * at[i][0] + (double)value.dy * at[i][1]) / o;
        r.overLeast = o < r.overLeast ? o : r.overLeast;
        r.overMost = o > r.overMost ? o : r.overMost;
        r.least = v < r.least ? v : r.least;
        r.most = v > r.most ? v : r.most;
    }
    if (!(r.overLeast > 2 * eo))
        return false;
    r.size = fabs(r.least) > fabs(r.most) ? fabs(r.least) : fabs(r.most);
    // (v + δv)/(o + δo) − v/o = (δv − (v/o)·δo)/(o + δo), and the float
    // division (or multiply by the reciprocal) a few units of 2^-24 more.
    const double margin = (ev + r.size * eo) / (r.overLeast - eo) + r.size * 0x1p-20 + 0x1p-40;
    r.margin = margin;
    r.least -= margin;
    r.most += margin;
    r.size += margin;
    return true;
}

// The range a rasterised component (plane `plane`, over 1/w) takes at the
// points' hull: clamp01(c/w)·255 + 0.5, truncated.
SSpan rasterisedSpan(const SGXTriangle& t, int plane, const double (*at)[2], int points)
{
    SRatioRange r;
    if (!ratioRange(t.plane[plane], t.plane[1], at, points, r))
        return { 0, 255 };
    const double lo = r.least < 0 ? 0 : r.least > 1 ? 1 : r.least;
    const double hi = r.most < 0 ? 0 : r.most > 1 ? 1 : r.most;
    const int least = (int)(lo * 255 + 0.5 - 0x1p-12);
    return { least > 0 ? least : 0, (int)(hi * 255 + 0.5 + 0x1p-12) };
}

// The levels a coordinate's pixels can read through the sampler, from the
// ranges of its footprint: each pixel's step across and down in texels is
// (p.d − (p/q)·q.d)/q of the planes p (s or t) and q, at most its size at
// the range's ends over q's least, at least its size there (where it does
// not change sign) over q's most.
void levelsRead(const SGXSampler& o, const SGXTriangle& t, int plane, const SRatioRange* r, int& first, int& last)
{
    first = last = 0;
    const SGXTexLevels& d = *o.levels;
    if (d.levels == 1 || o.minFilter <= GX_LINEAR) {
        return;
    }
    const SGXPlane& q = t.plane[plane + 2];
    const double eq = planeError(q);
    double rho2[2][2] = {};   // least and most, across then down
    for (int dir = 0; dir < 2; dir++) {
        for (int axis = 0; axis < 2; axis++) {
            const SGXPlane& p = t.plane[plane + axis];
            const double pd = dir ? p.dy : p.dx, qd = dir ? q.dy : q.dx;
            const double a = pd - r[axis].least * qd, b = pd - r[axis].most * qd;
            double most = fabs(a) > fabs(b) ? fabs(a) : fabs(b);
            double least = (a > 0) == (b > 0) && a != 0 && b != 0 ? (fabs(a) < fabs(b) ? fabs(a) : fabs(b)) : 0;
            const double size = axis ? o.height : o.width;
            most = most * size / (r[axis].overLeast - eq) * (1 + 0x1p-18);
            least = least * size / (r[axis].overMost + eq) * (1 - 0x1p-18);
            rho2[0][dir] += least * least;
            rho2[1][dir] += most * most;
        }
    }
    const double least = rho2[0][0] > rho2[0][1] ? rho2[0][0] : rho2[0][1];
    const double most = rho2[1][0] > rho2[1][1] ? rho2[1][0] : rho2[1][1];
    f32 lo, hi;
    gxLodRange(o, d.levels, lo, hi);
    const bool between = o.minFilter == GX_NEAR_MIP_LIN || o.minFilter == GX_LIN_MIP_LIN;
    // The level the sampler starts at for a level of detail (after the
    // bias) above 0, and the last it may blend with.
    auto levelOf = [&](double lod, bool end) {
        const double l = lod < lo ? lo : lod > hi ? hi : lod;
        const int level = between ? (int)l + (end ? 1 : 0) : (int)(l + 0.5);
        return level < d.levels - 1 ? level : d.levels - 1;
    };
    const double margin = 0x1p-10;
    const double lodMost = most > 0 ? 0.5 * log2(most) + o.lodBias + margin : -1;
    if (!(lodMost > 0))
        return;
    last = levelOf(lodMost, true);
    const double lodLeast = least > 0 ? 0.5 * log2(least) + o.lodBias - margin : -1;
    if (lodLeast > 0)
        first = levelOf(lodLeast, false);
}

// The range of the texel alpha stage `f` reads at the points' hull: at
// least the map's least, at most the map's largest or, with `footprint`,
// the largest its coordinate's range reads in the levels its footprint
// selects.
SSpan texelSpan(const SFaintStage& f, const SGXTriangle& t, const double (*at)[2], int points, bool footprint)
{
    if (!f.maxes)
        return { 0, 0 };
    const SGXTexMaxes& m = *f.maxes;
    const int shift = f.channel * 8;
    const int least = m.least >> shift & 255;
    SRatioRange r[2];
    if (!footprint || f.plane < 0 || !ratioRange(t.plane[f.plane], t.plane[f.plane + 2], at, points, r[0]) ||
        !ratioRange(t.plane[f.plane + 1], t.plane[f.plane + 2], at, points, r[1]))
        return { least, (int)(m.all >> shift & 255) };
    int first = 0, last = 0;
    if (f.lod)
        levelsRead(*f.sampler, t, f.plane, r, first, last);
    const SGXSampler& o = *f.sampler;
    const SGXTexLevels& d = *o.levels;
    int most = 0;
    for (int level = first; level <= last; level++) {
        int range[2][2];
        for (int axis = 0; axis < 2; axis++) {
            const int size = axis ? d.height[level] : d.width[level];
            if ((axis ? o.wrapT : o.wrapS) != GX_CLAMP) {
                range[axis][0] = 0;
                range[axis][1] = size - 1;
                continue;
            }
            // The texels a nearest or bilinear sample reads: floor(u) or
            // floor(u − ½) and the one after, u = s·size, s held to ±1024.
            auto held = [](double v) { return v < -1024 ? -1024 : v > 1024 ? 1024 : v; };
            const double u0 = held(r[axis].least) * size, u1 = held(r[axis].most) * size;
            int a = (int)floor(u0 - 0.5 - 0x1p-10 * (1 + fabs(u0)));
            int b = (int)floor(u1 - 0.5 + 0x1p-10 * (1 + fabs(u1))) + 1;
            range[axis][0] = a < 0 ? 0 : a > size - 1 ? size - 1 : a;
            range[axis][1] = b < 0 ? 0 : b > size - 1 ? size - 1 : b;
        }
        const int v = gxTexMaxOver(m, level, range[0][0], range[1][0], range[0][1], range[1][1]) >> shift & 255;
        most = v > most ? v : most;
    }
    return { least, most };
}

// What the combiner reads of a value as a, b or c: its low byte.
SSpan byteOf(SSpan v)
{
    return v.lo >= 0 && v.hi <= 255 ? v : SSpan{ 0, 255 };
}

// The TEV's lerp of bytes: (a·(256 − c') + b·c' + 128) >> 8, c' = c + 1 from
// 128 up (lerpOf in the pixel stages). It grows with a and b, and is linear
// in c' between them, so its extremes over intervals lie at their ends.
int lerpAt(int a, int b, int c)
{
    const int w = c + (c >> 7);
    return (a * (256 - w) + b * w + 128) >> 8;
}

// The range of the alpha the stages make at the pixels within the hull of
// the points `at` (see SFaint); with `footprint`, each texel's bound is that
// of the footprint's, otherwise of the whole map (a cheaper look). With a
// `cap` below 256, the texel alpha of stage gFaint.band is taken as 0..cap.
SSpan faintAlpha(const SGXTriangle& t, const double (*at)[2], int points, bool footprint, int cap = 256)
{
    const SGXDrawSetup& s = *t.setup;
    SSpan reg[4];   // by register: previous, 0, 1, 2
    for (int r = 0; r < 4; r++)
        reg[r] = { s.tevRegs[r][3], s.tevRegs[r][3] };
    SSpan ras[8];
    for (int k = 0; k < 8; k++)
        ras[k] = { -1, -1 };
    for (int i = 0; i < s.stages; i++) {
        const SGXTevStageSetup& st = s.stage[i];
        if (st.alphaUnread)
            continue;
        SSpan in[4];
        for (int k = 0; k < 4; k++) {
            switch (st.alphaIn[k]) {
            case GX_CA_APREV: case GX_CA_A0: case GX_CA_A1: case GX_CA_A2:
                in[k] = reg[st.alphaIn[k] & 3];
                break;
            case GX_CA_TEXA:
                // An untextured stage's texel is white.
                in[k] = !st.textured ? SSpan{ 255, 255 }
                        : i == gFaint.band && cap < 256 ? SSpan{ 0, cap }
                                                        : texelSpan(gFaint.stage[i], t, at, points, footprint);
                break;
            case GX_CA_RASA: {
                if (st.chan < 0) {
                    in[k] = { 0, 0 };
                    break;
                }
                const int c = st.chan * 4 + (st.rasSwap[3] & 3);
                if (ras[c].lo < 0)
                    ras[c] = rasterisedSpan(t, s.planeClr + c, at, points);
                in[k] = ras[c];
                break;
            }
            case GX_CA_KONST: in[k] = { st.konst[3], st.konst[3] }; break;
            default:          in[k] = { 0, 0 }; break;
            }
        }
        const SSpan a = byteOf(in[0]), b = byteOf(in[1]), c = byteOf(in[2]), d = in[3];
        const int lows[2] = { lerpAt(a.lo, b.lo, c.lo), lerpAt(a.lo, b.lo, c.hi) };
        const int highs[2] = { lerpAt(a.hi, b.hi, c.lo), lerpAt(a.hi, b.hi, c.hi) };
        const int lerpLo = lows[0] < lows[1] ? lows[0] : lows[1], lerpHi = highs[0] > highs[1] ? highs[0] : highs[1];
        SSpan v = st.alphaOp == GX_TEV_SUB ? SSpan{ d.lo - lerpHi, d.hi - lerpLo }
                                           : SSpan{ d.lo + lerpLo, d.hi + lerpHi };
        const int bias = st.alphaBias == GX_TB_ADDHALF ? 128 : st.alphaBias == GX_TB_SUBHALF ? -128 : 0;
        v = { v.lo + bias, v.hi + bias };
        switch (st.alphaScale) {
        case GX_CS_SCALE_2:  v = { v.lo * 2, v.hi * 2 }; break;
        case GX_CS_SCALE_4:  v = { v.lo * 4, v.hi * 4 }; break;
        case GX_CS_DIVIDE_2: v = { v.lo / 2, v.hi / 2 }; break;
        default: break;
        }
        const int lo = st.alphaClamp ? 0 : -1024, hi = st.alphaClamp ? 255 : 1023;
        v.lo = v.lo < lo ? lo : v.lo > hi ? hi : v.lo;
        v.hi = v.hi < lo ? lo : v.hi > hi ? hi : v.hi;
        reg[st.alphaOut & 3] = v;
    }
    // The pixel's alpha is the previous register's held to 0..255.
    const SSpan a = reg[GX_TEVPREV];
    return { a.lo < 0 ? 0 : a.lo > 255 ? 255 : a.lo, a.hi < 0 ? 0 : a.hi > 255 ? 255 : a.hi };
}

// faintAlpha(t, at, points, false): the same for every triangle of a draw
// whose alpha reads no rasterised alpha.
SSpan faintAlphaOfMaps(const SGXTriangle& t, const double (*at)[2], int points)
{
    if (!gFaint.mapsAlone)
        return faintAlpha(t, at, points, false);
    if (!gFaint.mapsKnown) {
        gFaint.maps = faintAlpha(t, at, points, false);
        gFaint.mapsKnown = true;
    }
    return gFaint.maps;
}

const SGXDrawSetup* depthOnlySetup();
// A large triangle partly past a zero edge is cut into strips of tiles
// (kTileW × kTileH pixels, on a grid of the EFB): the strips of tiles whose
// pixels all read the zero edge are drawn as a test of depth alone, the
// rest as they are. The strips share the triangle's edges and planes and
// cover each of its pixels once, one after another in the queue.
const int kTileW = 32, kTileH = 16;

// Whether the triangle has no pixel centre within the rectangle: one of its
// edges is below its threshold at all four corners.
bool missesRectangle(const SGXTriangle& t, int xa, int ya, int xb, int yb)
{
    for (int i = 0; i < 3; i++) {
        s64 most = INT64_MIN;
        for (int c = 0; c < 4; c++) {
            const s64 e = t.e0[i] + t.ex[i] * ((c & 1 ? xb : xa) - t.x0) + t.ey[i] * ((c & 2 ? yb : ya) - t.y0);
            most = e > most ? e : most;
        }
        if (most < t.threshold[i])
            return true;
    }
    return false;
}

// A triangle's record with its planes, copied: queueing a strip may hand
// on the batch that holds the original.
struct STriangleCopy {
    alignas(16) u8 whole[sizeof(SGXTriangle) + sizeof(SGXPlane) * (kMaxValuePlanes + 2)];
    size_t bytes;
    int planes;

    explicit STriangleCopy(const SGXTriangle* t)
    {
        planes = t->setup->planes;
        bytes = sizeof(SGXTriangle) + sizeof(SGXPlane) * (planes > 1 ? planes - 1 : 0);
        memcpy(whole, t, bytes);
    }
    const SGXTriangle& triangle() const { return *(const SGXTriangle*)whole; }
    // The record for the next strip: the original for the first, else a
    // new one in the queue made from the copy.
    SGXTriangle* strip(SGXTriangle* original, bool first) const
    {
        if (first)
            return original;
        SGXTriangle* next = gxQueueSpace(planes);
        memcpy(next, whole, bytes);
        return next;
    }
};

// Queues the triangle as strips when some of its tiles read only a zero edge;
// false (nothing queued) when none does or it lies within one tile.
bool queueStripsPastZeroEdge(SGXTriangle* t)
{
    const int tx0 = t->x0 / kTileW, tx1 = t->x1 / kTileW, ty0 = t->y0 / kTileH, ty1 = t->y1 / kTileH;
    if (tx0 == tx1 && ty0 == ty1)
        return false;
    const int across = tx1 - tx0 + 1;
    static u8 black[(kGXEfbMaxWidth / kTileW + 1) * (kGXEfbMaxHeight / kTileH + 1)];
    bool any = false;
    for (int ty = ty0; ty <= ty1; ty++) {
        for (int tx = tx0; tx <= tx1; tx++) {
            const int xa = tx * kTileW > t->x0 ? tx * kTileW : t->x0;
            const int xb = tx * kTileW + kTileW - 1 < t->x1 ? tx * kTileW + kTileW - 1 : t->x1;
            const int ya = ty * kTileH > t->y0 ? ty * kTileH : t->y0;
            const int yb = ty * kTileH + kTileH - 1 < t->y1 ? ty * kTileH + kTileH - 1 : t->y1;
            const double corners[4][2] = { { xa + 0.5, ya + 0.5 }, { xb + 0.5, ya + 0.5 },
                                           { xa + 0.5, yb + 0.5 }, { xb + 0.5, yb + 0.5 } };
            const bool b = readsOnlyZeroEdge(*t, corners, 4);
            black[(ty - ty0) * across + (tx - tx0)] = b;
            any = any || b;
        }
    }
    if (!any)
        return false;
    // The record as it was: queueing a strip may hand on the batch holding it.
    const STriangleCopy copy(t);
    const SGXTriangle& w = copy.triangle();
    bool first = true;
    for (int ty = ty0; ty <= ty1; ty++) {
        const int ya = ty * kTileH > w.y0 ? ty * kTileH : w.y0;
        const int yb = ty * kTileH + kTileH - 1 < w.y1 ? ty * kTileH + kTileH - 1 : w.y1;
        for (int tx = tx0; tx <= tx1;) {
            const u8 b = black[(ty - ty0) * across + (tx - tx0)];
            int end = tx;
            while (end + 1 <= tx1 && black[(ty - ty0) * across + (end + 1 - tx0)] == b)
                end++;
            const int xa = tx * kTileW > w.x0 ? tx * kTileW : w.x0;
            const int xb = end * kTileW + kTileW - 1 < w.x1 ? end * kTileW + kTileW - 1 : w.x1;
            tx = end + 1;
            if (missesRectangle(w, xa, ya, xb, yb))
                continue;
            SGXTriangle* strip = copy.strip(t, first);
            first = false;
            strip->x0 = xa;
            strip->y0 = ya;
            strip->x1 = xb;
            strip->y1 = yb;
            for (int i = 0; i < 3; i++)
                strip->e0[i] = w.e0[i] + w.ex[i] * (xa - w.x0) + w.ey[i] * (ya - w.y0);
            if (b) {
                strip->setup = depthOnlySetup();
                gGXCounters.depthOnly++;
            }
            gxQueueTriangle(strip);
        }
    }
    return true;
}

// A haze's piece: its alpha rounds to 0 wherever its map's alpha is below a
// threshold (for its vertex alpha), and the texels at or above it lie in a
// box of the map (SGXTexMaxes::box). A pixel whose bilinear footprint (or
// nearest texel) lies wholly past one of the box's sides is faint: with u
// = s·w, left of the box where u < x0 − ½, right of it where u ≥ x1 + 3/2
// (a side at the map's edge has no such pixel, the lookup being clamped).
// s = S/Q with Q above 0, so each side's pixels are a half-plane of the
// screen, S − s'·Q < 0 (s' the side's s, moved out by the error of the
// pixel stages' s). The triangle is cut into bands of kTileH rows, and
// each band's pixels into a strip that may read the box, between the
// half-planes, and strips either side that cannot, which are drawn as a
// depth test alone.

// The largest texel alpha of stage gFaint.band at which every pixel of the
// triangle (its corners `at`) takes an alpha of 0; -1 for none.
int faintBelow(const SGXTriangle& t, const double (*at)[2])
{
    int lo = -1, hi = 255;   // faint at lo (none), not known past it
    if (faintAlpha(t, at, 3, false, 255).hi == 0)
        return 255;
    while (hi - lo > 1) {
        const int mid = (lo + hi) / 2;
        if (faintAlpha(t, at, 3, false, mid).hi == 0)
            lo = mid;
        else
            hi = mid;
    }
    return lo;
}

// The half-planes a ≥ 0 of the screen (a = ax·x + ay·y + a0 at a pixel
// centre) that hold wherever a pixel of the triangle may read the box of
// texels of alpha `threshold` and up; false when none can: then the
// triangle is faint everywhere.
struct SHalfPlane {
    double ax, ay, a0;
};

bool boxPlanes(const SGXTriangle& t, const double (*at)[2], int threshold, SHalfPlane* planes, int& count)
{
    count = 0;
    const SFaintStage& f = gFaint.stage[gFaint.band];
    const s16* box = gxTexBoxes(f.sampler->image)->box[f.channel][threshold];
    if (box[0] > box[2])
        return false;
    const SGXTexLevels& d = *f.sampler->levels;
    const SGXPlane& q = t.plane[f.plane + 2];
    for (int axis = 0; axis < 2; axis++) {
        const SGXPlane& p = t.plane[f.plane + axis];
        SRatioRange r;
        if (!ratioRange(p, q, at, 3, r))
            return true;
        const int size = axis ? d.height[0] : d.width[0];
        const double slack = 0x1p-10 / size + r.margin;
        // s ≥ (x0 − ½)/w and s ≤ (x1 + 3/2)/w, each moved out by the slack.
        if (box[axis] > 0) {
            const double edge = (box[axis] - 0.5) / size - slack;
            planes[count++] = { p.dx - edge * q.dx, p.dy - edge * q.dy, p.a0 - edge * q.a0 };
        }
        if (box[axis + 2] < size - 1) {
            const double edge = (box[axis + 2] + 1.5) / size + slack;
            planes[count++] = { edge * q.dx - p.dx, edge * q.dy - p.dy, edge * q.a0 - p.a0 };
        }
    }
    return true;
}

// Queues the triangle in bands cut by the half-planes, their strips past
// them as a depth test alone; false (nothing queued) when no strip is.
bool queueFaintBands(SGXTriangle* t, const SHalfPlane* planes, int count)
{
    if (!count)
        return false;
    const STriangleCopy copy(t);
    const SGXTriangle& w = copy.triangle();
    struct SStrip {
        int xa, ya, xb, yb;
        bool faint;
    };
    // The strips, then queued once some is faint.
    static SStrip strips[3 * (kGXEfbMaxHeight / kTileH + 2)];
    int n = 0;
    bool any = false;
    for (int ya = w.y0; ya <= w.y1;) {
        const int yb = (ya / kTileH + 1) * kTileH - 1 < w.y1 ? (ya / kTileH + 1) * kTileH - 1 : w.y1;
        // The pixels x0..x1 of the band that may read the box: for each
        // half-plane, those on its side at one of the band's rows or the
        // other (a half-plane's edge is a line: between the two).
        double lo = w.x0, hi = w.x1;
        for (int i = 0; i < count && lo <= hi; i++) {
            const SHalfPlane& h = planes[i];
            const double g0 = h.ay * (ya + 0.5) + h.a0, g1 = h.ay * (yb + 0.5) + h.a0;
            if (h.ax == 0) {
                if (g0 < 0 && g1 < 0)
                    lo = hi + 1;
                continue;
            }
            // ax·(x + ½) + g ≥ 0 at some row: x ≥ −g/ax − ½ (ax > 0) or ≤.
            const double x0 = -g0 / h.ax - 0.5, x1 = -g1 / h.ax - 0.5;
            if (h.ax > 0) {
                const double least = (x0 < x1 ? x0 : x1) - 1;
                lo = least > lo ? least : lo;
            } else {
                const double most = (x0 > x1 ? x0 : x1) + 1;
                hi = most < hi ? most : hi;
            }
        }
        const int a = lo > hi ? w.x1 + 1 : (int)ceil(lo), b = lo > hi ? w.x1 : (int)floor(hi);
        if (a > w.x0)
            strips[n++] = { w.x0, ya, a - 1 < w.x1 ? a - 1 : w.x1, yb, true };
        if (a <= b)
            strips[n++] = { a, ya, b, yb, false };
        if (a <= b && b < w.x1)
            strips[n++] = { b + 1, ya, w.x1, yb, true };
        any = any || a > w.x0 || b < w.x1;
        ya = yb + 1;
    }
    if (!any)
        return false;
    bool first = true;
    for (int i = 0; i < n; i++) {
        const SStrip& k = strips[i];
        if (missesRectangle(w, k.xa, k.ya, k.xb, k.yb))
            continue;
        SGXTriangle* strip = copy.strip(t, first);
        first = false;
        strip->x0 = k.xa;
        strip->y0 = k.ya;
        strip->x1 = k.xb;
        strip->y1 = k.yb;
        for (int e = 0; e < 3; e++)
            strip->e0[e] = w.e0[e] + w.ex[e] * (k.xa - w.x0) + w.ey[e] * (k.ya - w.y0);
        if (k.faint) {
            strip->setup = depthOnlySetup();
            gGXCounters.depthOnly++;
        }
        gxQueueTriangle(strip);
    }
    return true;
}

// The draw's setup as a test of depth alone: a constant colour that is not
// written, over the same depth test, kept with the batch being filled.
const SGXDrawSetup* depthOnlySetup()
{
    if (gZero.depthOnly && gZero.batch == gxQueueFillingBatch())
        return gZero.depthOnly;
    SGXDrawSetup d;
    memset(&d, 0, sizeof d);
    const SGXDrawSetup& s = *gSetup;
    d.constantColor = 1;
    d.constantPasses = 1;
    d.alphaAlways = 1;
    d.alphaComp0 = d.alphaComp1 = GX_ALWAYS;
    d.zEnable = s.zEnable;
    d.zFunc = s.zFunc;
    d.zUpdate = s.zUpdate;
    d.depth16 = s.depth16;
    d.pixelFmt = s.pixelFmt;
    d.blendMode = s.blendMode;
    d.blendSrc = s.blendSrc;
    d.blendDst = s.blendDst;
    d.stages = 1;
    d.planes = 2;
    d.planeClr = d.planeTex = d.planeEyeZ = 2;
    gZero.depthOnly = gxQueueBatchSetup(d);
    gZero.batch = gxQueueFillingBatch();
    return gZero.depthOnly;
}

void compileTevStage(int i, SGXDrawSetup& s)
{
    const SGXTevStage& t = gGX.tev[i];
    SGXTevStageSetup& st = s.stage[i];
    st.coord = (s8)(t.texCoord < gGX.numTexGens ? t.texCoord : -1);
    st.textured = !(t.texMap & 0x100) && (t.texMap & 0xFF) < GX_MAX_TEXMAP;
    st.map = (u8)(t.texMap & 7);
    for (int k = 0; k < 3; k++)
        st.konst[k] = konstColor(t.kColorSel, k);
    st.konst[3] = konstAlpha(t.kAlphaSel);
    st.indirect = t.indStage < gGX.numIndStages &&
                  (t.indMatrix != GX_ITM_OFF || t.indWrapS != GX_ITW_OFF || t.indWrapT != GX_ITW_OFF || t.indAddPrev);
    int chan = -1;
    switch (t.channel) {
    case GX_COLOR0: case GX_ALPHA0: case GX_COLOR0A0: chan = 0; break;
    case GX_COLOR1: case GX_ALPHA1: case GX_COLOR1A1: chan = 1; break;
    default: break;
    }
    st.chan = (s8)(chan < s.chans ? chan : -1);
    memcpy(st.rasSwap, gGX.swapTable[t.rasSwap & 3], 4);
    memcpy(st.texSwap, gGX.swapTable[t.texSwap & 3], 4);
    memcpy(st.colorIn, t.colorIn, 4);
    memcpy(st.alphaIn, t.alphaIn, 4);
    st.colorOp = t.colorOp;
    st.colorBias = t.colorBias;
    st.colorScale = t.colorScale;
    st.colorClamp = t.colorClamp;
    st.colorOut = t.colorOut & 3;
    st.alphaOp = t.alphaOp;
    st.alphaBias = t.alphaBias;
    st.alphaScale = t.alphaScale;
    st.alphaClamp = t.alphaClamp;
    st.alphaOut = t.alphaOut & 3;
    st.indStage = t.indStage;
    st.indFormat = t.indFormat;
    st.indBias = t.indBias;
    st.indMatrix = t.indMatrix;
    st.indWrapS = t.indWrapS;
    st.indWrapT = t.indWrapT;
    st.indAddPrev = t.indAddPrev;
    gxCompileTevSources(st, i);

    // Coordinates are read only by the texture lookups (and their indirect
    // offsets): an untextured stage's are not interpolated.
    if (st.textured && st.coord >= 0)
        s.coordUsed[st.coord] = 1;
    if (st.textured && st.indirect) {
        int c = gGX.indTexOrder[t.indStage][0];
        if (c < gGX.numTexGens)
            s.coordUsed[c] = 1;
    }
}

// Compiles the state the pixels of the next primitive read, and the scissor.
void prepareDraw()
{
    static SGXDrawSetup s;
    memset(&s, 0, sizeof s);
    s.chans = gGX.numChans < 2 ? gGX.numChans : 2;
    s.stages = gGX.numTevStages;
    for (int i = 0; i < s.stages; i++)
        compileTevStage(i, s);
    for (int r = 0; r < 4; r++) {
        const GXColorS10& c = gGX.tevRegs[r];
        s.tevRegs[r][0] = c.r;
        s.tevRegs[r][1] = c.g;
        s.tevRegs[r][2] = c.b;
        s.tevRegs[r][3] = c.a;
        for (int k = 0; k < 4; k++)
            for (int lane = 0; lane < 4; lane++)
                s.tevRegLanes[r * 4 + k][lane] = s.tevRegs[r][k];
    }
    gxCompileTevRegisters(s);
    // Rasterised colours past the last one a stage reads are not
    // interpolated (a stage may name a channel and read none of it).
    int chansRead = 0;
    for (int i = 0; i < s.stages; i++) {
        const SGXTevStageSetup& st = s.stage[i];
        if (st.chan >= 0 && readsRasterised(st) && st.chan + 1 > chansRead)
            chansRead = st.chan + 1;
    }
    s.chans = chansRead;
    for (int i = 0; i < 8; i++)
        if (s.coordUsed[i])
            s.coordList[s.coords++] = (u8)i;
    memcpy(s.indTexOrder, gGX.indTexOrder, sizeof s.indTexOrder);
    memcpy(s.indTexScale, gGX.indTexScale, sizeof s.indTexScale);
    memcpy(s.indMtx, gGX.indMtx, sizeof s.indMtx);
    memcpy(s.indMtxScale, gGX.indMtxScale, sizeof s.indMtxScale);

    // The maps the stages read, decoded now as the console's texture cache
    // would be filled.
    bool sampled[GX_MAX_TEXMAP] = {};
    for (int i = 0; i < s.stages; i++) {
        SGXTevStageSetup& st = s.stage[i];
        if (!st.textured)
            continue;
        sampled[st.map] = true;
        if (st.indirect && st.indMatrix >= GX_ITM_0 && st.indMatrix <= GX_ITM_2)
            sampled[gGX.indTexOrder[st.indStage][1] & 7] = true;
    }
    for (int m = 0; m < GX_MAX_TEXMAP; m++)
        if (sampled[m])
            gxMapSampler(m, s.samplers[m]);
    for (int i = 0; i < s.stages; i++) {
        SGXTevStageSetup& st = s.stage[i];
        st.lodMatters = st.textured && s.samplers[st.map].lodMatters;
        if (st.lodMatters && st.coord >= 0)
            s.coordFootprint[st.coord] = 1;
    }
    gxCompileSampling(s);

    s.fog = gGX.fogType != GX_FOG_NONE;
    s.alphaChannel = gGX.pixelFmt == GX_PF_RGBA6_Z24;
    s.depth16 = gGX.pixelFmt == GX_PF_RGB565_Z16;
    s.fogType = gGX.fogType;
    s.fogStartZ = gGX.fogStartZ;
    s.fogEndZ = gGX.fogEndZ;
    s.fogNearZ = gGX.fogNearZ;
    s.fogFarZ = gGX.fogFarZ;
    s.fogColor[0] = gGX.fogColor.r;
    s.fogColor[1] = gGX.fogColor.g;
    s.fogColor[2] = gGX.fogColor.b;
    s.blendMode = gGX.blendMode;
    s.blendSrc = gGX.blendSrc;
    s.blendDst = gGX.blendDst;
    s.logicOp = gGX.logicOp;
    s.alphaComp0 = gGX.alphaComp0;
    s.alphaRef0 = gGX.alphaRef0;
    s.alphaOp = gGX.alphaOp;
    s.alphaComp1 = gGX.alphaComp1;
    s.alphaRef1 = gGX.alphaRef1;
    // Two comparisons that always pass pass together, unless only one may.
    s.alphaAlways = s.alphaComp0 == GX_ALWAYS && s.alphaComp1 == GX_ALWAYS && s.alphaOp != GX_AOP_XOR;
    s.zEnable = gGX.zEnable;
    s.zFunc = gGX.zFunc;
    s.zUpdate = gGX.zUpdate;
    s.colorUpdate = gGX.colorUpdate;
    s.alphaUpdate = gGX.alphaUpdate;
    s.dstAlphaEnable = gGX.dstAlphaEnable;
    s.dstAlpha = gGX.dstAlpha;
    s.pixelFmt = gGX.pixelFmt;

    // Stages that read neither a texture nor a rasterised colour make the
    // same colour at every pixel: it is worked out once.
    s.constantColor = 1;
    for (int i = 0; i < s.stages; i++) {
        const SGXTevStageSetup& st = s.stage[i];
        if (st.textured || (st.chan >= 0 && readsRasterised(st)))
            s.constantColor = 0;
    }
    if (s.constantColor)
        gxConstantTev(s);

    // Blending, a format that keeps fewer bits or alpha, a colour left
    // unwritten or an alpha test that can fail make the EFB's colour
    // depend on more than the last triangle to pass the depth test.
    bool replaces = s.blendMode != GX_BM_BLEND && s.blendMode != GX_BM_SUBTRACT && s.blendMode != GX_BM_LOGIC &&
                    s.colorUpdate && s.pixelFmt != GX_PF_RGB565_Z16 && s.pixelFmt != GX_PF_RGBA6_Z24;
    // A fill of one colour (without fog) costs less to draw than to mark.
    s.markable = s.constantColor ? s.fog != 0 : s.alphaAlways;
    s.opaque = replaces && (s.constantColor ? s.constantPasses : s.alphaAlways);

    s.planes = 2;
    s.planeClr = s.planes;
    if (!s.constantColor)
        s.planes += s.chans * 4;
    s.planeTex = s.planes;
    s.planes += s.coords * 3;
    s.planeEyeZ = s.planes;
    if (s.fog)
        s.planes++;
    gSetup = gxQueueSetup(s);
    findZeroLookups(*gSetup);
    gPlaneVars = 0;
    if (!s.constantColor)
        for (int i = 0; i < s.chans * 4; i++)
            gPlaneVar[gPlaneVars++] = (u8)(kVarClr0 + i);
    for (int i = 0; i < s.coords; i++)
        for (int k = 0; k < 3; k++)
            gPlaneVar[gPlaneVars++] = (u8)(kVarTex + s.coordList[i] * 3 + k);
    if (s.fog)
        gPlaneVar[gPlaneVars++] = kVarEyeZ;
    for (int i = gPlaneVars; i < (int)sizeof gPlaneVar; i++)
        gPlaneVar[i] = 0;

    s32 x0 = (s32)gGX.scissor[0], y0 = (s32)gGX.scissor[1];
    s32 x1 = x0 + (s32)gGX.scissor[2], y1 = y0 + (s32)gGX.scissor[3];
    gClip.x0 = x0 < 0 ? 0 : x0;
    gClip.y0 = y0 < 0 ? 0 : y0;
    gClip.x1 = x1 > kGXEfbMaxWidth ? kGXEfbMaxWidth : x1;
    gClip.y1 = y1 > kGXEfbMaxHeight ? kGXEfbMaxHeight : y1;
}

// ---- Triangles ------------------------------------------------------------------------

void planeFor(const SScreenVertex* v[3], f32 a0, f32 a1, f32 a2, f32 invArea, SGXPlane& out)
{
    f32 x1 = v[1]->fx - v[0]->fx, y1 = v[1]->fy - v[0]->fy;
    f32 x2 = v[2]->fx - v[0]->fx, y2 = v[2]->fy - v[0]->fy;
    f32 d1 = a1 - a0, d2 = a2 - a0;
    out.dx = (d1 * y2 - d2 * y1) * invArea;
    out.dy = (d2 * x1 - d1 * x2) * invArea;
    out.a0 = a0 - out.dx * v[0]->fx - out.dy * v[0]->fy;
}

// True for an edge that owns the pixels exactly on it (the top and left
// edges of a clockwise triangle on the screen, y downwards).
bool ownsEdge(s64 dx, s64 dy)
{
    return dy < 0 || (dy == 0 && dx > 0);
}

struct SCorners;
void finishCorners(const SCorners& v, u32 a, u32 b, u32 c);

// `corners` (with the corners' vertices a, b and c): the triangle's
// corners are v.screen's, whose values are made here once it is drawn.
void rasterTriangle(const SScreenVertex& a, const SScreenVertex& b, const SScreenVertex& c, bool cull,
                    const SCorners* corners = nullptr, const u32* at = nullptr)
{
    gGXCounters.triangles++;
    s64 area = (s64)(b.x - a.x) * (c.y - a.y) - (s64)(c.x - a.x) * (b.y - a.y);
    if (area == 0) {
        gGXCounters.trianglesCulled++;
        return;
    }
    if (cull) {
        // Clockwise on the screen (y downwards) is the front.
        bool front = area > 0;
        if (gGX.cullMode == GX_CULL_ALL || (gGX.cullMode == GX_CULL_BACK && !front) ||
            (gGX.cullMode == GX_CULL_FRONT && front)) {
            gGXCounters.trianglesCulled++;
            return;
        }
    }
    // Order the corners clockwise so every edge function is positive inside.
    const SScreenVertex* v[3] = { &a, &b, &c };
    if (area < 0) {
        v[1] = &c;
        v[2] = &b;
        area = -area;
    }

    s32 minX = v[0]->x, maxX = v[0]->x, minY = v[0]->y, maxY = v[0]->y;
    for (int i = 1; i < 3; i++) {
        minX = v[i]->x < minX ? v[i]->x : minX;
        maxX = v[i]->x > maxX ? v[i]->x : maxX;
        minY = v[i]->y < minY ? v[i]->y : minY;
        maxY = v[i]->y > maxY ? v[i]->y : maxY;
    }
    // Pixels whose centre (16·p + 8) lies within the box.
    int x0 = (minX - 8 + 15) >> 4, x1 = (maxX - 8) >> 4;
    int y0 = (minY - 8 + 15) >> 4, y1 = (maxY - 8) >> 4;
    x0 = x0 < gClip.x0 ? gClip.x0 : x0;
    y0 = y0 < gClip.y0 ? gClip.y0 : y0;
    x1 = x1 >= gClip.x1 ? gClip.x1 - 1 : x1;
    y1 = y1 >= gClip.y1 ? gClip.y1 - 1 : y1;
    if (x0 > x1 || y0 > y1)
        return;
    if (corners)
        finishCorners(*corners, at[0], at[1], at[2]);

    const SGXDrawSetup& s = *gSetup;
    SGXTriangle* t = gxQueueSpace(s.planes);
    t->setup = gSetup;
    t->x0 = x0;
    t->y0 = y0;
    t->x1 = x1;
    t->y1 = y1;
    f32 invArea = 256.0f / (f32)area;   // area is in 1/256 pixel units
    planeFor(v, v[0]->depth, v[1]->depth, v[2]->depth, invArea, t->plane[0]);
    planeFor(v, v[0]->invW, v[1]->invW, v[2]->invW, invArea, t->plane[1]);
    // The values' planes (the colours, the coordinates, the eye depth: the
    // planes after the first two), four at a time, each lane as planeFor.
    {
        const v4f x1 = splat(v[1]->fx - v[0]->fx), y1 = splat(v[1]->fy - v[0]->fy);
        const v4f x2 = splat(v[2]->fx - v[0]->fx), y2 = splat(v[2]->fy - v[0]->fy);
        const v4f fx0 = splat(v[0]->fx), fy0 = splat(v[0]->fy), scale = splat(invArea);
        SGXPlane* out = t->plane + 2;
        for (int p = 0; p < gPlaneVars; p += 4) {
            const u8* var = gPlaneVar + p;
            const v4f a0 = { v[0]->var[var[0]], v[0]->var[var[1]], v[0]->var[var[2]], v[0]->var[var[3]] };
            const v4f a1 = { v[1]->var[var[0]], v[1]->var[var[1]], v[1]->var[var[2]], v[1]->var[var[3]] };
            const v4f a2 = { v[2]->var[var[0]], v[2]->var[var[1]], v[2]->var[var[2]], v[2]->var[var[3]] };
            const v4f d1 = a1 - a0, d2 = a2 - a0;
            const v4f dx = (d1 * y2 - d2 * y1) * scale;
            const v4f dy = (d2 * x1 - d1 * x2) * scale;
            const v4f at0 = a0 - dx * fx0 - dy * fy0;
            const int lanes = gPlaneVars - p < 4 ? gPlaneVars - p : 4;
            for (int l = 0; l < lanes; l++)
                out[p + l] = { at0[l], dx[l], dy[l] };
        }
    }

    // Edge i runs from corner i to corner i+1; its function at a point is
    // positive on the inside.
    s64 px0 = (s64)x0 * 16 + 8, py0 = (s64)y0 * 16 + 8;
    for (int i = 0; i < 3; i++) {
        const SScreenVertex* p = v[i];
        const SScreenVertex* q = v[(i + 1) % 3];
        s64 dx = q->x - p->x, dy = q->y - p->y;
        // E(x, y) = dx·(y − py) − dy·(x − px): positive on the inside of a
        // triangle that is clockwise on the y-down screen.
        t->e0[i] = dx * (py0 - p->y) - dy * (px0 - p->x);
        t->ex[i] = -dy * 16;
        t->ey[i] = dx * 16;
        t->threshold[i] = ownsEdge(dx, dy) ? 0 : 1;
    }
    if (gZero.count || gFaint.on) {
        const double corners[3][2] = { { v[0]->fx, v[0]->fy }, { v[1]->fx, v[1]->fy }, { v[2]->fx, v[2]->fy } };
        // A triangle whose alpha is above 0 at every pixel has no faint
        // tile; the whole map's bounds tell most such at once.
        SSpan alpha = { 1, 1 };
        if (gFaint.on) {
            alpha = faintAlphaOfMaps(*t, corners, 3);
            if (alpha.lo == 0 && alpha.hi > 0)
                alpha = faintAlpha(*t, corners, 3, true);
        }
        SHalfPlane planes[4];
        int count = 0;
        // A haze's piece is cut in bands where some of it may be faint
        // (which takes in its map's clear edges); other draws in tiles past
        // their zero edges.
        const bool bands = gFaint.band >= 0 && alpha.lo == 0 && alpha.hi > 0;
        if (alpha.hi == 0 || (bands && !boxPlanes(*t, corners, faintBelow(*t, corners) + 1, planes, count)) ||
            (gZero.count && readsOnlyZeroEdge(*t, corners, 3))) {
            t->setup = depthOnlySetup();
            gGXCounters.depthOnly++;
        } else if (bands ? queueFaintBands(t, planes, count) : gZero.count && queueStripsPastZeroEdge(t)) {
            return;
        }
    }
    gxQueueTriangle(t);
}

// The transformed corners of a primitive, by vertex: their clip-space
// values, and where no plane cuts them, their screen places. With `job`'s
// deferred, a vertex's values are made at its first use (done 1 after).
struct SCorners {
    SClipVertex* clip;
    SScreenVertex* screen;
    const u8* inside;
    const STransformJob* job;
    u8* done;
};

void finishVertex(const SCorners& v, u32 i)
{
    if (v.done[i])
        return;
    v.done[i] = 1;
    const STransformJob& job = *v.job;
    valuesOfVertex(job.in[i], *job.lighting, false, nullptr, job.eye[i], v.clip[i]);
    if (v.inside[i])
        toScreenValues(v.clip[i], v.screen[i]);
}

void finishCorners(const SCorners& v, u32 a, u32 b, u32 c)
{
    finishVertex(v, a);
    finishVertex(v, b);
    finishVertex(v, c);
}

void drawTriangle(const SCorners& v, u32 a, u32 b, u32 c)
{
    // A triangle no plane cuts is its three corners as they are: clipping
    // would leave them untouched, and each one's screen place is made once.
    if (v.inside[a] & v.inside[b] & v.inside[c]) {
        const u32 at[3] = { a, b, c };
        rasterTriangle(v.screen[a], v.screen[b], v.screen[c], true, v.done ? &v : nullptr, at);
        return;
    }
    if (v.done)
        finishCorners(v, a, b, c);
    SClipVertex poly[16], scratch[16];
    poly[0] = v.clip[a];
    poly[1] = v.clip[b];
    poly[2] = v.clip[c];
    int n = clipPolygon(poly, 3, scratch);
    if (n < 3) {
        gGXCounters.triangles++;
        gGXCounters.trianglesCulled++;
        return;
    }
    SScreenVertex s[16];
    for (int i = 0; i < n; i++)
        toScreen(poly[i], s[i]);
    for (int i = 1; i + 1 < n; i++)
        rasterTriangle(s[0], s[i], s[i + 1], true);
}

// A line or point becomes a screen-space rectangle `width` pixels wide.
void drawWideSegment(const SClipVertex& a, const SClipVertex& b, f32 width)
{
    SClipVertex seg[2] = { a, b };
    // Clip the segment against the same planes as triangles.
    for (int plane = 0; plane < 7; plane++) {
        if (!planeActive(plane))
            continue;
        f32 da = planeDistance(seg[0], plane), db = planeDistance(seg[1], plane);
        if (!(da >= 0) && !(db >= 0))
            return;
        if (da >= 0 && db >= 0)
            continue;
        SClipVertex cut;
        if (da < 0) {
            edgeCrossing(seg[1], seg[0], db, da, cut);
            seg[0] = cut;
        } else {
            edgeCrossing(seg[0], seg[1], da, db, cut);
            seg[1] = cut;
        }
    }
    SScreenVertex s0, s1;
    toScreen(seg[0], s0);
    toScreen(seg[1], s1);
    f32 dx = s1.fx - s0.fx, dy = s1.fy - s0.fy;
    f32 len = sqrtf(dx * dx + dy * dy);
    f32 nx, ny;
    if (len > 0) {
        nx = -dy / len * width * 0.5f;
        ny = dx / len * width * 0.5f;
    } else {
        // A point: a square around it.
        nx = 0;
        ny = width * 0.5f;
        s0.fx -= width * 0.5f;
        s1.fx += width * 0.5f;
        s0.x = (s32)lrintf(s0.fx * 16);
        s1.x = (s32)lrintf(s1.fx * 16);
    }
    SScreenVertex q[4] = { s0, s1, s1, s0 };
    const f32 off[4][2] = { { nx, ny }, { nx, ny }, { -nx, -ny }, { -nx, -ny } };
    for (int i = 0; i < 4; i++) {
        q[i].fx += off[i][0];
        q[i].fy += off[i][1];
        q[i].x = (s32)lrintf(q[i].fx * 16);
        q[i].y = (s32)lrintf(q[i].fy * 16);
        q[i].fx = q[i].x / 16.0f;
        q[i].fy = q[i].y / 16.0f;
    }
    rasterTriangle(q[0], q[1], q[2], false);
    rasterTriangle(q[0], q[2], q[3], false);
}

}  // namespace

namespace {
int gDrawFrom;   // gxSetDrawFrom's frame
int gDrawNear;   // gxSetDrawNear's count

// Whether the picture being drawn, the one the next display copy counts, is
// drawn at all.
bool drawsThisPicture()
{
    const int frame = hostFrameCount() + 1;
    if (gDrawFrom > 0 && frame < gDrawFrom)
        return false;
    return gDrawNear <= 0 || frameWriterWritesBetween(frame, frame + gDrawNear - 1);
}
}  // namespace

void gxSetDrawFrom(int frame)
{
    gDrawFrom = frame > 0 ? frame : 0;
}

void gxSetDrawNear(int frames)
{
    gDrawNear = frames > 0 ? frames : 0;
}

bool gxDrawPrimitive(u8 primitive, SGXVertex* vertices, int count, GXVertexDecoder decode, void* context,
                     const u32* at, int corners)
{
    if (count <= 0 || corners <= 0)
        return true;
    // The picture being drawn is the one the next display copy counts.
    if (!drawsThisPicture())
        return true;
    // Grown by the corners, as it was when every corner was transformed, so
    // that the engine heap sees the same requests.
    static SClipVertex* transformed = nullptr;
    static int capacity = 0;
    if (corners > capacity) {
        delete[] transformed;
        capacity = corners < 1024 ? 1024 : corners;
        transformed = new SClipVertex[capacity];
    }
    // The vertices' marks and screen places and the corners' vertices, kept
    // outside the engine's heaps.
    static u8 *bad = nullptr, *inside = nullptr;
    static u32* corner = nullptr;
    static SScreenVertex* screen = nullptr;
    static SEyeVertex* eye = nullptr;
    static u8* done = nullptr;
    static size_t badCapacity = 0, insideCapacity = 0, cornerCapacity = 0, screenCapacity = 0, eyeCapacity = 0,
                  doneCapacity = 0;
    grownScratch(bad, badCapacity, (size_t)capacity);   // count ≤ corners ≤ capacity
    grownScratch(inside, insideCapacity, (size_t)capacity);
    grownScratch(corner, cornerCapacity, (size_t)capacity);
    grownScratch(screen, screenCapacity, (size_t)capacity);
    STransformJob job;
    job.in = vertices;
    job.out = transformed;
    job.screen = screen;
    job.eye = nullptr;
    job.count = count;
    job.decode = decode;
    job.context = context;
    job.bad = bad;
    job.inside = inside;
    static SGXLightPlan lighting;
    gxPlanLighting(lighting);
    job.lighting = &lighting;
    for (int k = 0; k < 4; k++) {
        const Mtx44& p = gGX.projection;
        job.projection[k] = v4f{ p[0][k], p[1][k], p[2][k], p[3][k] };
    }
    job.bump = false;
    for (int i = 0; i < gGX.numTexGens && i < 8; i++)
        job.bump |= gGX.texGens[i].type >= GX_TG_BUMP0 && gGX.texGens[i].type <= GX_TG_BUMP7;
    job.undecodable = false;
    const int blocks = (count + kTransformBlock - 1) / kTransformBlock;
    // Triangles' vertices are lit as the triangles that are drawn need them,
    // unless the helpers share the work (or a coordinate is embossed).
    const bool triangles = primitive == GX_QUADS || primitive == GX_TRIANGLES || primitive == GX_TRIANGLESTRIP ||
                           primitive == GX_TRIANGLEFAN;
    job.deferred = triangles && !job.bump && !gxParallelShares(blocks, (u64)count * 2);
    if (job.deferred) {
        job.eye = grownScratch(eye, eyeCapacity, (size_t)capacity);
        memset(grownScratch(done, doneCapacity, (size_t)capacity), 0, (size_t)count);
    }
    // Waking the helpers costs the caller about as much as transforming a
    // few thousand vertices itself: a vertex is counted as two pixels, so
    // that only primitives of 4096 vertices or more are shared (the
    // hundreds-of-vertices primitives of a room, dozens a frame, draw
    // their frames faster on the caller's thread alone).
    gxParallelFor(blocks, transformBlock, &job, (u64)count * 2);
    if (job.undecodable)
        return false;
    // Each corner counts, as it would were every corner transformed anew.
    u32 badCorners = 0;
    for (int i = 0; i < corners; i++) {
        const u32 v = at ? at[i] : (u32)i;
        corner[i] = v;
        badCorners += bad[v];
    }
    gGXCounters.badData += badCorners;
    prepareDraw();
    const SCorners v = { transformed, screen, inside, &job, job.deferred ? done : nullptr };
    const u32* k = corner;
    const SClipVertex* const clip = transformed;
    count = corners;

    switch (primitive) {
    case GX_QUADS:
        for (int i = 0; i + 3 < count; i += 4) {
            drawTriangle(v, k[i], k[i + 1], k[i + 2]);
            drawTriangle(v, k[i], k[i + 2], k[i + 3]);
        }
        break;
    case GX_TRIANGLES:
        for (int i = 0; i + 2 < count; i += 3)
            drawTriangle(v, k[i], k[i + 1], k[i + 2]);
        break;
    case GX_TRIANGLESTRIP:
        // Every second triangle of a strip is turned round to keep the winding.
        for (int i = 0; i + 2 < count; i++) {
            if (i & 1)
                drawTriangle(v, k[i + 1], k[i], k[i + 2]);
            else
                drawTriangle(v, k[i], k[i + 1], k[i + 2]);
        }
        break;
    case GX_TRIANGLEFAN:
        for (int i = 1; i + 1 < count; i++)
            drawTriangle(v, k[0], k[i], k[i + 1]);
        break;
    case GX_LINES:
        for (int i = 0; i + 1 < count; i += 2)
            drawWideSegment(clip[k[i]], clip[k[i + 1]], gGX.lineWidth / 6.0f);
        break;
    case GX_LINESTRIP:
        for (int i = 0; i + 1 < count; i++)
            drawWideSegment(clip[k[i]], clip[k[i + 1]], gGX.lineWidth / 6.0f);
        break;
    case GX_POINTS:
        for (int i = 0; i < count; i++)
            drawWideSegment(clip[k[i]], clip[k[i]], gGX.pointSize / 6.0f);
        break;
    default:
        break;
    }
    return true;
}
