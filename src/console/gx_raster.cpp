// The software rasteriser: vertex transform and lighting, texture coordinate
// generation, clipping, triangle set-up, and per pixel the TEV combiner, fog,
// alpha test, depth and blending into the EFB. Single-threaded and in a fixed
// order, so the same calls always make the same pixels.

#include <math.h>
#include <string.h>

#include "console/gx_internal.h"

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

// One light's contribution to a channel: its colour component scaled by the
// diffuse and attenuation terms.
f32 lightTerm(const GXLightObj& light, const SGXChannel& ctrl, const f32 eye[3], const f32 n[3])
{
    f32 l[3] = { light.pos[0] - eye[0], light.pos[1] - eye[1], light.pos[2] - eye[2] };
    f32 dist = sqrtf(dot3(l, l));
    if (dist > 0) {
        l[0] /= dist;
        l[1] /= dist;
        l[2] /= dist;
    }
    f32 nl = dot3(n, l);
    f32 diffuse = 1.0f;
    if (ctrl.diffuseFn == GX_DF_SIGN)
        diffuse = nl;
    else if (ctrl.diffuseFn == GX_DF_CLAMP)
        diffuse = nl > 0 ? nl : 0;

    f32 atten = 1.0f;
    if (ctrl.attnFn == GX_AF_SPEC) {
        // The half-angle direction, kept in the light's direction.
        f32 c = 0;
        if (nl > 0) {
            c = dot3(n, light.dir);
            c = c > 0 ? c : 0;
        }
        f32 a = light.a[0] + light.a[1] * c + light.a[2] * c * c;
        f32 k = light.k[0] + light.k[1] * c + light.k[2] * c * c;
        atten = k > 0 ? a / k : 0;
        atten = atten > 0 ? atten : 0;
    } else if (ctrl.attnFn == GX_AF_SPOT) {
        f32 c = dot3(l, light.dir);
        f32 a = light.a[0] + light.a[1] * c + light.a[2] * c * c;
        a = a > 0 ? a : 0;
        f32 k = light.k[0] + light.k[1] * dist + light.k[2] * dist * dist;
        atten = k > 0 ? a / k : 0;
    }
    return diffuse * atten;
}

// Colour (components 0-2) or alpha (component 3) of channel pair `c`.
void lightChannel(int c, bool alpha, const SGXVertex& v, const f32 eye[3], const f32 n[3], f32* out)
{
    const SGXChannel& ctrl = gGX.chanCtrl[alpha ? GX_ALPHA0 + c : GX_COLOR0 + c];
    int first = alpha ? 3 : 0, last = alpha ? 4 : 3;
    const GXColor& matReg = gGX.matColor[c];
    const GXColor& ambReg = gGX.ambColor[c];
    const u8 matBytes[4] = { matReg.r, matReg.g, matReg.b, matReg.a };
    const u8 ambBytes[4] = { ambReg.r, ambReg.g, ambReg.b, ambReg.a };
    for (int i = first; i < last; i++) {
        f32 mat = ctrl.matSrc == GX_SRC_VTX ? v.clr[c][i] : matBytes[i] / 255.0f;
        if (!ctrl.enable) {
            out[i] = mat;
            continue;
        }
        f32 lit = ctrl.ambSrc == GX_SRC_VTX ? v.clr[c][i] : ambBytes[i] / 255.0f;
        for (int l = 0; l < 8; l++) {
            if (!(ctrl.lightMask & (1u << l)))
                continue;
            const GXLightObj& light = gGX.lights[l];
            const u8 colour[4] = { light.color.r, light.color.g, light.color.b, light.color.a };
            lit += colour[i] / 255.0f * lightTerm(light, ctrl, eye, n);
        }
        out[i] = mat * clamp01(lit);
    }
}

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

void transformVertex(const SGXVertex& v, SClipVertex& out)
{
    u32 pm = v.pnMtxIdx;
    const f32 (*m)[4] = matrixRows(pm, 3);
    if (!m) {
        gGXCounters.badData++;
        pm = 0;
        m = matrixRows(0, 3);
    }
    f32 eye[3];
    for (int r = 0; r < 3; r++)
        eye[r] = m[r][0] * v.pos[0] + m[r][1] * v.pos[1] + m[r][2] * v.pos[2] + m[r][3];

    const f32 (*nm)[3] = gGX.nrmMtxMem[(pm / 3) % 10];
    f32 n[3], b[3], t[3];
    for (int r = 0; r < 3; r++) {
        n[r] = nm[r][0] * v.nrm[0] + nm[r][1] * v.nrm[1] + nm[r][2] * v.nrm[2];
        b[r] = nm[r][0] * v.nrm[3] + nm[r][1] * v.nrm[4] + nm[r][2] * v.nrm[5];
        t[r] = nm[r][0] * v.nrm[6] + nm[r][1] * v.nrm[7] + nm[r][2] * v.nrm[8];
    }

    const Mtx44& p = gGX.projection;
    for (int r = 0; r < 4; r++)
        out.clip[r] = p[r][0] * eye[0] + p[r][1] * eye[1] + p[r][2] * eye[2] + p[r][3];

    memset(out.var, 0, sizeof out.var);
    for (int c = 0; c < 2 && c < gGX.numChans; c++) {
        lightChannel(c, false, v, eye, n, out.var + (c ? kVarClr1 : kVarClr0));
        lightChannel(c, true, v, eye, n, out.var + (c ? kVarClr1 : kVarClr0));
    }
    for (int i = 0; i < gGX.numTexGens && i < 8; i++)
        texGen(i, v, n, b, t, eye, out.var + kVarTex);
    out.var[kVarEyeZ] = -eye[2];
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

bool planeActive(int plane)
{
    // The near plane and w are always clipped (a point behind the eye has
    // no place on the screen); the others only with clipping on.
    return plane <= 1 || gGX.clipMode == GX_CLIP_ENABLE || plane >= 3;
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
            if (ina != inb && da == da && db == db)
                lerpVertex(a, b, da / (da - db), scratch[n++]);
        }
        memcpy(poly, scratch, sizeof(SClipVertex) * n);
        count = n;
    }
    return count;
}

// ---- Screen mapping -----------------------------------------------------------------

void toScreen(const SClipVertex& c, SScreenVertex& s)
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
    for (int i = 0; i < kVars; i++)
        s.var[i] = c.var[i] * invW;
}

// ---- Per-primitive set-up ------------------------------------------------------------

struct SPlane {
    f32 a0, dx, dy;   // value at the first vertex, change per pixel across and down
    f32 at(f32 x, f32 y) const { return a0 + dx * x + dy * y; }
};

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

struct SStageInfo {
    bool textured;
    bool lodMatters;
    int konst[4];      // the stage's constant colour and alpha
    int map;
    int coord;         // texture coordinate, -1 for none
    bool indirect;
};

struct SDrawSetup {
    int stages;
    SStageInfo stage[GX_MAX_TEVSTAGE];
    bool coordUsed[8];
    bool fog;
    bool alphaChannel;     // the pixel format keeps alpha
    bool depth16;
    int clipX0, clipY0, clipX1, clipY1;   // the scissor box within the EFB, end exclusive
};

SDrawSetup gSetup;

void prepareDraw()
{
    SDrawSetup& s = gSetup;
    memset(&s, 0, sizeof s);
    s.stages = gGX.numTevStages;
    for (int i = 0; i < s.stages; i++) {
        const SGXTevStage& t = gGX.tev[i];
        SStageInfo& info = s.stage[i];
        info.coord = t.texCoord < gGX.numTexGens ? t.texCoord : -1;
        info.textured = !(t.texMap & 0x100) && (t.texMap & 0xFF) < GX_MAX_TEXMAP;
        info.map = t.texMap & 7;
        info.lodMatters = info.textured && gxTextureLodMatters(info.map);
        for (int k = 0; k < 3; k++)
            info.konst[k] = konstColor(t.kColorSel, k);
        info.konst[3] = konstAlpha(t.kAlphaSel);
        info.indirect = t.indStage < gGX.numIndStages &&
                        (t.indMatrix != GX_ITM_OFF || t.indWrapS != GX_ITW_OFF || t.indWrapT != GX_ITW_OFF ||
                         t.indAddPrev);
        if (info.coord >= 0)
            s.coordUsed[info.coord] = true;
        if (info.indirect) {
            int c = gGX.indTexOrder[t.indStage][0];
            if (c < gGX.numTexGens)
                s.coordUsed[c] = true;
        }
    }
    s.fog = gGX.fogType != GX_FOG_NONE;
    s.alphaChannel = gGX.pixelFmt == GX_PF_RGBA6_Z24;
    s.depth16 = gGX.pixelFmt == GX_PF_RGB565_Z16;
    s32 x0 = (s32)gGX.scissor[0], y0 = (s32)gGX.scissor[1];
    s32 x1 = x0 + (s32)gGX.scissor[2], y1 = y0 + (s32)gGX.scissor[3];
    s.clipX0 = x0 < 0 ? 0 : x0;
    s.clipY0 = y0 < 0 ? 0 : y0;
    s.clipX1 = x1 > kGXEfbMaxWidth ? kGXEfbMaxWidth : x1;
    s.clipY1 = y1 > kGXEfbMaxHeight ? kGXEfbMaxHeight : y1;
}

// ---- Per-pixel: TEV ----------------------------------------------------------------

struct SPixelInputs {
    int ras[2][4];              // colour channels, 0..255
    f32 s[8], t[8];             // texture coordinates (normalised)
    f32 dsdx[8], dtdx[8], dsdy[8], dtdy[8];
};

inline int clampInt(int v, int lo, int hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

f32 levelOfDetail(const SPixelInputs& in, int coord, int map)
{
    int w, h;
    gxTextureSize(map, &w, &h);
    f32 ax = in.dsdx[coord] * w, ay = in.dtdx[coord] * h;
    f32 bx = in.dsdy[coord] * w, by = in.dtdy[coord] * h;
    f32 rho2 = ax * ax + ay * ay;
    f32 other = bx * bx + by * by;
    if (other > rho2)
        rho2 = other;
    if (!(rho2 > 0))
        return 0.0f;
    return 0.5f * log2f(rho2);
}

// One TEV operation on one component: d ± lerp(a, b, c) with bias and scale.
// a, b and c are 8-bit, d and the result up to 11 bits signed.
int tevCombine(int a, int b, int c, int d, u8 op, u8 bias, u8 scale, u8 clamp)
{
    a &= 255;
    b &= 255;
    c &= 255;
    c += c >> 7;
    int lerp = (a * (256 - c) + b * c + 128) >> 8;
    int v = op == GX_TEV_SUB ? d - lerp : d + lerp;
    if (bias == GX_TB_ADDHALF)
        v += 128;
    else if (bias == GX_TB_SUBHALF)
        v -= 128;
    switch (scale) {
    case GX_CS_SCALE_2:  v *= 2; break;
    case GX_CS_SCALE_4:  v *= 4; break;
    case GX_CS_DIVIDE_2: v /= 2; break;
    default: break;
    }
    return clamp ? clampInt(v, 0, 255) : clampInt(v, -1024, 1023);
}

// The comparison operations: d + (a op b ? c : 0), compared as one channel,
// two channels (16 bits), three (24 bits) or per component.
void tevCompareColor(const int a[4], const int b[4], const int c[4], const int d[4], u8 op, int out[3])
{
    int kind = (op - GX_TEV_COMP_R8_GT) >> 1;
    bool equal = (op - GX_TEV_COMP_R8_GT) & 1;
    auto value = [&](const int* x, int k) {
        switch (k) {
        case 0: return x[0] & 255;
        case 1: return (x[1] & 255) << 8 | (x[0] & 255);
        default: return (x[2] & 255) << 16 | (x[1] & 255) << 8 | (x[0] & 255);
        }
    };
    for (int i = 0; i < 3; i++) {
        bool pass;
        if (kind == 3) {
            pass = equal ? (a[i] & 255) == (b[i] & 255) : (a[i] & 255) > (b[i] & 255);
        } else {
            int va = value(a, kind), vb = value(b, kind);
            pass = equal ? va == vb : va > vb;
        }
        out[i] = clampInt(d[i] + (pass ? (c[i] & 255) : 0), -1024, 1023);
    }
}

void sampleStageTexture(const SPixelInputs& in, int stageIndex, const SGXTevStage& t, f32* prevTexel,
                        int out[4])
{
    const SStageInfo& info = gSetup.stage[stageIndex];
    f32 s = info.coord >= 0 ? in.s[info.coord] : 0.0f;
    f32 tt = info.coord >= 0 ? in.t[info.coord] : 0.0f;
    if (info.indirect) {
        int w, h;
        gxTextureSize(info.map, &w, &h);
        f32 ts = s * w, tv = tt * h;   // in texels
        static const f32 kWrap[7] = { 0, 256, 128, 64, 32, 16, 0 };
        if (t.indWrapS == GX_ITW_0)
            ts = 0;
        else if (t.indWrapS > GX_ITW_OFF && t.indWrapS < GX_ITW_0)
            ts = fmodf(ts, kWrap[t.indWrapS]);
        if (t.indWrapT == GX_ITW_0)
            tv = 0;
        else if (t.indWrapT > GX_ITW_OFF && t.indWrapT < GX_ITW_0)
            tv = fmodf(tv, kWrap[t.indWrapT]);
        if (t.indMatrix >= GX_ITM_0 && t.indMatrix <= GX_ITM_2) {
            int coord = gGX.indTexOrder[t.indStage][0];
            int map = gGX.indTexOrder[t.indStage][1] & 7;
            f32 is = 0, it = 0;
            if (coord < 8) {
                f32 scaleS = (f32)(1 << gGX.indTexScale[t.indStage][0]);
                f32 scaleT = (f32)(1 << gGX.indTexScale[t.indStage][1]);
                is = in.s[coord] / scaleS;
                it = in.t[coord] / scaleT;
            }
            u8 texel[4];
            gxSampleTexture(map, is, it, 0.0f, texel);
            // Offsets come from alpha, blue and green, in that order.
            static const int kBits[4] = { 8, 5, 4, 3 };
            int bits = kBits[t.indFormat & 3];
            int comp[3] = { texel[3] >> (8 - bits), texel[2] >> (8 - bits), texel[1] >> (8 - bits) };
            int biasValue = t.indFormat == GX_ITF_8 ? -128 : 1;
            for (int k = 0; k < 3; k++)
                if (t.indBias & (1 << k))
                    comp[k] += biasValue;
            int m = t.indMatrix - GX_ITM_0;
            f32 scale = ldexpf(1.0f, gGX.indMtxScale[m]);
            const f32 (*mx)[3] = gGX.indMtx[m];
            ts += (mx[0][0] * comp[0] + mx[0][1] * comp[1] + mx[0][2] * comp[2]) * scale;
            tv += (mx[1][0] * comp[0] + mx[1][1] * comp[1] + mx[1][2] * comp[2]) * scale;
        }
        if (t.indAddPrev) {
            ts += prevTexel[0];
            tv += prevTexel[1];
        }
        prevTexel[0] = ts;
        prevTexel[1] = tv;
        s = w ? ts / w : 0;
        tt = h ? tv / h : 0;
    }
    u8 texel[4];
    f32 lod = info.coord >= 0 && info.lodMatters ? levelOfDetail(in, info.coord, info.map) : 0.0f;
    gxSampleTexture(info.map, s, tt, lod, texel);
    const u8* swap = gGX.swapTable[t.texSwap];
    for (int i = 0; i < 4; i++)
        out[i] = texel[swap[i]];
}

// Runs the TEV stages; answers the final colour and alpha, 0..255.
void runTev(const SPixelInputs& in, int out[4])
{
    int reg[4][4];
    for (int r = 0; r < 4; r++) {
        const GXColorS10& c = gGX.tevRegs[r];
        reg[r][0] = c.r;
        reg[r][1] = c.g;
        reg[r][2] = c.b;
        reg[r][3] = c.a;
    }
    f32 prevTexel[2] = { 0, 0 };
    for (int i = 0; i < gSetup.stages; i++) {
        const SGXTevStage& t = gGX.tev[i];
        int tex[4] = { 255, 255, 255, 255 };
        if (gSetup.stage[i].textured)
            sampleStageTexture(in, i, t, prevTexel, tex);

        int ras[4] = { 0, 0, 0, 0 };
        int chan = -1;
        switch (t.channel) {
        case GX_COLOR0: case GX_ALPHA0: case GX_COLOR0A0: chan = 0; break;
        case GX_COLOR1: case GX_ALPHA1: case GX_COLOR1A1: chan = 1; break;
        default: break;
        }
        if (chan >= 0 && chan < gGX.numChans) {
            const u8* swap = gGX.swapTable[t.rasSwap];
            for (int k = 0; k < 4; k++)
                ras[k] = in.ras[chan][swap[k]];
        }
        const int* kc = gSetup.stage[i].konst;
        int ka = kc[3];

        // Colour inputs.
        int cin[4][4];
        for (int k = 0; k < 4; k++) {
            int* v = cin[k];
            switch (t.colorIn[k]) {
            case GX_CC_CPREV: v[0] = reg[0][0]; v[1] = reg[0][1]; v[2] = reg[0][2]; break;
            case GX_CC_APREV: v[0] = v[1] = v[2] = reg[0][3]; break;
            case GX_CC_C0:    v[0] = reg[1][0]; v[1] = reg[1][1]; v[2] = reg[1][2]; break;
            case GX_CC_A0:    v[0] = v[1] = v[2] = reg[1][3]; break;
            case GX_CC_C1:    v[0] = reg[2][0]; v[1] = reg[2][1]; v[2] = reg[2][2]; break;
            case GX_CC_A1:    v[0] = v[1] = v[2] = reg[2][3]; break;
            case GX_CC_C2:    v[0] = reg[3][0]; v[1] = reg[3][1]; v[2] = reg[3][2]; break;
            case GX_CC_A2:    v[0] = v[1] = v[2] = reg[3][3]; break;
            case GX_CC_TEXC:  v[0] = tex[0]; v[1] = tex[1]; v[2] = tex[2]; break;
            case GX_CC_TEXA:  v[0] = v[1] = v[2] = tex[3]; break;
            case GX_CC_RASC:  v[0] = ras[0]; v[1] = ras[1]; v[2] = ras[2]; break;
            case GX_CC_RASA:  v[0] = v[1] = v[2] = ras[3]; break;
            case GX_CC_ONE:   v[0] = v[1] = v[2] = 255; break;
            case GX_CC_HALF:  v[0] = v[1] = v[2] = 128; break;
            case GX_CC_KONST: v[0] = kc[0]; v[1] = kc[1]; v[2] = kc[2]; break;
            default:          v[0] = v[1] = v[2] = 0; break;
            }
        }
        int ain[4];
        for (int k = 0; k < 4; k++) {
            switch (t.alphaIn[k]) {
            case GX_CA_APREV: ain[k] = reg[0][3]; break;
            case GX_CA_A0:    ain[k] = reg[1][3]; break;
            case GX_CA_A1:    ain[k] = reg[2][3]; break;
            case GX_CA_A2:    ain[k] = reg[3][3]; break;
            case GX_CA_TEXA:  ain[k] = tex[3]; break;
            case GX_CA_RASA:  ain[k] = ras[3]; break;
            case GX_CA_KONST: ain[k] = ka; break;
            default:          ain[k] = 0; break;
            }
        }

        int color[3];
        if (t.colorOp <= GX_TEV_SUB) {
            for (int k = 0; k < 3; k++)
                color[k] = tevCombine(cin[0][k], cin[1][k], cin[2][k], cin[3][k], t.colorOp, t.colorBias,
                                      t.colorScale, t.colorClamp);
        } else {
            tevCompareColor(cin[0], cin[1], cin[2], cin[3], t.colorOp, color);
        }
        int alpha;
        if (t.alphaOp <= GX_TEV_SUB) {
            alpha = tevCombine(ain[0], ain[1], ain[2], ain[3], t.alphaOp, t.alphaBias, t.alphaScale, t.alphaClamp);
        } else {
            bool equal = (t.alphaOp - GX_TEV_COMP_R8_GT) & 1;
            bool pass = equal ? (ain[0] & 255) == (ain[1] & 255) : (ain[0] & 255) > (ain[1] & 255);
            alpha = clampInt(ain[3] + (pass ? (ain[2] & 255) : 0), -1024, 1023);
        }
        int* dst = reg[t.colorOut & 3];
        dst[0] = color[0];
        dst[1] = color[1];
        dst[2] = color[2];
        reg[t.alphaOut & 3][3] = alpha;
    }
    for (int k = 0; k < 4; k++)
        out[k] = clampInt(reg[0][k], 0, 255);
}

// ---- Per-pixel: fog, alpha test, depth and blending --------------------------------

bool alphaPasses(int a)
{
    auto compare = [](u8 fn, int v, int ref) {
        switch (fn) {
        case GX_NEVER:   return false;
        case GX_LESS:    return v < ref;
        case GX_EQUAL:   return v == ref;
        case GX_LEQUAL:  return v <= ref;
        case GX_GREATER: return v > ref;
        case GX_NEQUAL:  return v != ref;
        case GX_GEQUAL:  return v >= ref;
        default:         return true;
        }
    };
    bool a0 = compare(gGX.alphaComp0, a, gGX.alphaRef0);
    bool a1 = compare(gGX.alphaComp1, a, gGX.alphaRef1);
    switch (gGX.alphaOp) {
    case GX_AOP_OR:   return a0 || a1;
    case GX_AOP_XOR:  return a0 != a1;
    case GX_AOP_XNOR: return a0 == a1;
    default:          return a0 && a1;
    }
}

bool depthPasses(u32 z, u32 stored)
{
    switch (gGX.zFunc) {
    case GX_NEVER:   return false;
    case GX_LESS:    return z < stored;
    case GX_EQUAL:   return z == stored;
    case GX_LEQUAL:  return z <= stored;
    case GX_GREATER: return z > stored;
    case GX_NEQUAL:  return z != stored;
    case GX_GEQUAL:  return z >= stored;
    default:         return true;
    }
}

void applyFog(int color[4], f32 eyeZ, f32 depth)
{
    f32 z = gGX.fogType >= GX_FOG_ORTHO_LIN ? gGX.fogNearZ + depth * (gGX.fogFarZ - gGX.fogNearZ) : eyeZ;
    f32 range = gGX.fogEndZ - gGX.fogStartZ;
    f32 x = range != 0 ? (z - gGX.fogStartZ) / range : (z >= gGX.fogEndZ ? 1.0f : 0.0f);
    x = clamp01(x);
    f32 f;
    switch (gGX.fogType & 7) {
    case 4:  f = 1.0f - exp2f(-8.0f * x); break;
    case 5:  f = 1.0f - exp2f(-8.0f * x * x); break;
    case 6:  f = exp2f(-8.0f * (1.0f - x)); break;
    case 7:  f = exp2f(-8.0f * (1.0f - x) * (1.0f - x)); break;
    default: f = x; break;
    }
    int k = (int)(f * 256.0f + 0.5f);
    const u8 fog[3] = { gGX.fogColor.r, gGX.fogColor.g, gGX.fogColor.b };
    for (int i = 0; i < 3; i++)
        color[i] = (color[i] * (256 - k) + fog[i] * k + 128) >> 8;
}

int blendFactor(u8 factor, bool source, int component, const int src[4], const u8 dst[4])
{
    switch (factor) {
    case GX_BL_ZERO:        return 0;
    case GX_BL_ONE:         return 255;
    case GX_BL_SRCCLR:      return source ? dst[component] : src[component];
    case GX_BL_INVSRCCLR:   return 255 - (source ? dst[component] : src[component]);
    case GX_BL_SRCALPHA:    return src[3];
    case GX_BL_INVSRCALPHA: return 255 - src[3];
    case GX_BL_DSTALPHA:    return dst[3];
    default:                return 255 - dst[3];
    }
}

int logicOp(u8 op, int s, int d)
{
    switch (op) {
    case GX_LO_CLEAR:   return 0;
    case GX_LO_AND:     return s & d;
    case GX_LO_REVAND:  return s & ~d;
    case GX_LO_COPY:    return s;
    case GX_LO_INVAND:  return ~s & d;
    case GX_LO_NOOP:    return d;
    case GX_LO_XOR:     return s ^ d;
    case GX_LO_OR:      return s | d;
    case GX_LO_NOR:     return ~(s | d);
    case GX_LO_EQUIV:   return ~(s ^ d);
    case GX_LO_INV:     return ~d;
    case GX_LO_REVOR:   return s | ~d;
    case GX_LO_INVCOPY: return ~s;
    case GX_LO_INVOR:   return ~s | d;
    case GX_LO_NAND:    return ~(s & d);
    default:            return 255;
    }
}

// Keeps only the bits the pixel format stores, repeated into the low bits so
// that a stored value reads back as the nearest byte.
u8 quantize(int v, int bits)
{
    int q = v >> (8 - bits);
    return (u8)(q << (8 - bits) | q >> (2 * bits - 8 > 0 ? 2 * bits - 8 : 0));
}

void writePixel(int x, int y, int src[4], u32 z, bool depthTested)
{
    u8* p = gGXEfbColor[y][x];
    u8 dst[4] = { p[0], p[1], p[2], (u8)(gSetup.alphaChannel ? p[3] : 255) };
    int out[4];
    switch (gGX.blendMode) {
    case GX_BM_BLEND:
        for (int i = 0; i < 4; i++) {
            int sf = blendFactor(gGX.blendSrc, true, i, src, dst);
            int df = blendFactor(gGX.blendDst, false, i, src, dst);
            out[i] = clampInt((src[i] * sf + dst[i] * df + 127) / 255, 0, 255);
        }
        break;
    case GX_BM_SUBTRACT:
        for (int i = 0; i < 4; i++)
            out[i] = clampInt(dst[i] - src[i], 0, 255);
        break;
    case GX_BM_LOGIC:
        for (int i = 0; i < 4; i++)
            out[i] = logicOp(gGX.logicOp, src[i], dst[i]) & 255;
        break;
    default:
        memcpy(out, src, sizeof out);
        break;
    }
    if (gGX.colorUpdate) {
        if (gGX.pixelFmt == GX_PF_RGB565_Z16) {
            p[0] = quantize(out[0], 5);
            p[1] = quantize(out[1], 6);
            p[2] = quantize(out[2], 5);
        } else if (gGX.pixelFmt == GX_PF_RGBA6_Z24) {
            for (int i = 0; i < 3; i++)
                p[i] = quantize(out[i], 6);
        } else {
            for (int i = 0; i < 3; i++)
                p[i] = (u8)out[i];
        }
    }
    if (gSetup.alphaChannel) {
        if (gGX.dstAlphaEnable)
            p[3] = quantize(gGX.dstAlpha, 6);
        else if (gGX.alphaUpdate)
            p[3] = quantize(out[3], 6);
    } else {
        p[3] = 255;
    }
    if (depthTested && gGX.zEnable && gGX.zUpdate)
        gGXEfbDepth[y][x] = z;
    gGXCounters.pixelsWritten++;
}

// ---- Triangles ------------------------------------------------------------------------

struct STriangleSetup {
    SPlane invW, depth;
    SPlane var[kVars];
};

void planeFor(const SScreenVertex* v[3], f32 a0, f32 a1, f32 a2, f32 invArea, SPlane& out)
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

void shadeAndWrite(int x, int y, const STriangleSetup& ts, bool early)
{
    f32 px = x + 0.5f, py = y + 0.5f;
    f32 depth = clamp01(ts.depth.at(px, py));
    u32 z = (u32)(depth * 16777215.0f + 0.5f);
    if (gSetup.depth16)
        z &= 0xFFFF00;
    bool test = gGX.zEnable != 0;
    if (early && test && !depthPasses(z, gGXEfbDepth[y][x]))
        return;

    f32 invW = ts.invW.at(px, py);
    f32 w = invW != 0 ? 1.0f / invW : 0.0f;
    SPixelInputs in;
    for (int c = 0; c < gGX.numChans && c < 2; c++) {
        for (int k = 0; k < 4; k++) {
            f32 v = ts.var[(c ? kVarClr1 : kVarClr0) + k].at(px, py) * w;
            in.ras[c][k] = (int)(clamp01(v) * 255.0f + 0.5f);
        }
    }
    for (int i = 0; i < 8; i++) {
        if (!gSetup.coordUsed[i])
            continue;
        const SPlane& sp = ts.var[kVarTex + i * 3];
        const SPlane& tp = ts.var[kVarTex + i * 3 + 1];
        const SPlane& qp = ts.var[kVarTex + i * 3 + 2];
        f32 s = sp.at(px, py), t = tp.at(px, py), q = qp.at(px, py);
        if (q == 0)
            q = 1e-20f;
        f32 iq = 1.0f / q;
        in.s[i] = s * iq;
        in.t[i] = t * iq;
        in.dsdx[i] = (sp.dx - in.s[i] * qp.dx) * iq;
        in.dtdx[i] = (tp.dx - in.t[i] * qp.dx) * iq;
        in.dsdy[i] = (sp.dy - in.s[i] * qp.dy) * iq;
        in.dtdy[i] = (tp.dy - in.t[i] * qp.dy) * iq;
    }
    int color[4];
    runTev(in, color);
    if (gSetup.fog)
        applyFog(color, ts.var[kVarEyeZ].at(px, py) * w, depth);
    if (!alphaPasses(color[3]))
        return;
    if (!early && test && !depthPasses(z, gGXEfbDepth[y][x]))
        return;
    writePixel(x, y, color, z, true);
}

void rasterTriangle(const SScreenVertex& a, const SScreenVertex& b, const SScreenVertex& c, bool cull)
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
    x0 = x0 < gSetup.clipX0 ? gSetup.clipX0 : x0;
    y0 = y0 < gSetup.clipY0 ? gSetup.clipY0 : y0;
    x1 = x1 >= gSetup.clipX1 ? gSetup.clipX1 - 1 : x1;
    y1 = y1 >= gSetup.clipY1 ? gSetup.clipY1 - 1 : y1;
    if (x0 > x1 || y0 > y1)
        return;

    STriangleSetup ts;
    f32 invArea = 256.0f / (f32)area;   // area is in 1/256 pixel units
    planeFor(v, v[0]->invW, v[1]->invW, v[2]->invW, invArea, ts.invW);
    planeFor(v, v[0]->depth, v[1]->depth, v[2]->depth, invArea, ts.depth);
    for (int i = 0; i < kVars; i++) {
        bool used = i < kVarTex || i == kVarEyeZ || gSetup.coordUsed[(i - kVarTex) / 3];
        if (used)
            planeFor(v, v[0]->var[i], v[1]->var[i], v[2]->var[i], invArea, ts.var[i]);
        else
            ts.var[i] = { 0, 0, 0 };
    }

    // Edge i runs from corner i to corner i+1; its function at a point is
    // positive on the inside.
    s64 ex[3], ey[3], e0[3];
    bool owns[3];
    s64 px0 = (s64)x0 * 16 + 8, py0 = (s64)y0 * 16 + 8;
    for (int i = 0; i < 3; i++) {
        const SScreenVertex* p = v[i];
        const SScreenVertex* q = v[(i + 1) % 3];
        s64 dx = q->x - p->x, dy = q->y - p->y;
        // E(x, y) = dx·(y − py) − dy·(x − px): positive on the inside of a
        // triangle that is clockwise on the y-down screen.
        e0[i] = dx * (py0 - p->y) - dy * (px0 - p->x);
        ex[i] = -dy * 16;
        ey[i] = dx * 16;
        owns[i] = ownsEdge(dx, dy);
    }
    bool early = gGX.zCompBeforeTex != 0;
    for (int y = y0; y <= y1; y++) {
        s64 e[3] = { e0[0], e0[1], e0[2] };
        for (int x = x0; x <= x1; x++) {
            bool inside = true;
            for (int i = 0; i < 3; i++) {
                if (e[i] < 0 || (e[i] == 0 && !owns[i])) {
                    inside = false;
                    break;
                }
            }
            if (inside)
                shadeAndWrite(x, y, ts, early);
            e[0] += ex[0];
            e[1] += ex[1];
            e[2] += ex[2];
        }
        e0[0] += ey[0];
        e0[1] += ey[1];
        e0[2] += ey[2];
    }
}

void drawTriangle(const SClipVertex& a, const SClipVertex& b, const SClipVertex& c)
{
    SClipVertex poly[16], scratch[16];
    poly[0] = a;
    poly[1] = b;
    poly[2] = c;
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
        lerpVertex(seg[0], seg[1], da / (da - db), cut);
        if (da < 0)
            seg[0] = cut;
        else
            seg[1] = cut;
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

void gxDrawPrimitive(u8 primitive, const SGXVertex* vertices, int count)
{
    if (count <= 0)
        return;
    prepareDraw();
    static SClipVertex* clip = nullptr;
    static int capacity = 0;
    if (count > capacity) {
        delete[] clip;
        capacity = count < 1024 ? 1024 : count;
        clip = new SClipVertex[capacity];
    }
    for (int i = 0; i < count; i++)
        transformVertex(vertices[i], clip[i]);

    switch (primitive) {
    case GX_QUADS:
        for (int i = 0; i + 3 < count; i += 4) {
            drawTriangle(clip[i], clip[i + 1], clip[i + 2]);
            drawTriangle(clip[i], clip[i + 2], clip[i + 3]);
        }
        break;
    case GX_TRIANGLES:
        for (int i = 0; i + 2 < count; i += 3)
            drawTriangle(clip[i], clip[i + 1], clip[i + 2]);
        break;
    case GX_TRIANGLESTRIP:
        // Every second triangle of a strip is turned round to keep the winding.
        for (int i = 0; i + 2 < count; i++) {
            if (i & 1)
                drawTriangle(clip[i + 1], clip[i], clip[i + 2]);
            else
                drawTriangle(clip[i], clip[i + 1], clip[i + 2]);
        }
        break;
    case GX_TRIANGLEFAN:
        for (int i = 1; i + 1 < count; i++)
            drawTriangle(clip[0], clip[i], clip[i + 1]);
        break;
    case GX_LINES:
        for (int i = 0; i + 1 < count; i += 2)
            drawWideSegment(clip[i], clip[i + 1], gGX.lineWidth / 6.0f);
        break;
    case GX_LINESTRIP:
        for (int i = 0; i + 1 < count; i++)
            drawWideSegment(clip[i], clip[i + 1], gGX.lineWidth / 6.0f);
        break;
    case GX_POINTS:
        for (int i = 0; i < count; i++)
            drawWideSegment(clip[i], clip[i], gGX.pointSize / 6.0f);
        break;
    default:
        break;
    }
}
