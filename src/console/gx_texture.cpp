// Texture objects, palettes, the console's tiled texel layouts and texture
// sampling. A map's texels are decoded into RGBA once per load (and again
// after an invalidation), like a fill of the console's texture cache.

#include <math.h>
#include <string.h>

#include <vector>

#include "console/gx_internal.h"

// ---- Layouts -----------------------------------------------------------------------

struct SGXTileShape {
    int width, height, bits;
};

static bool tileShape(u32 format, SGXTileShape& shape)
{
    switch (format) {
    case GX_TF_I4: case GX_TF_C4: case GX_TF_CMPR: case GX_CTF_R4:
        shape = { 8, 8, 4 };
        return true;
    case GX_TF_I8: case GX_TF_IA4: case GX_TF_C8: case GX_TF_Z8:
    case GX_CTF_RA4: case GX_CTF_A8: case GX_CTF_R8: case GX_CTF_G8: case GX_CTF_B8:
        shape = { 8, 4, 8 };
        return true;
    case GX_TF_IA8: case GX_TF_RGB565: case GX_TF_RGB5A3: case GX_TF_C14X2: case GX_TF_Z16:
    case GX_CTF_RA8: case GX_CTF_RG8: case GX_CTF_GB8:
        shape = { 4, 4, 16 };
        return true;
    case GX_TF_RGBA8: case GX_TF_Z24X8:
        shape = { 4, 4, 32 };
        return true;
    default:
        return false;
    }
}

u32 gxTexLevelSize(u32 format, int width, int height)
{
    SGXTileShape t;
    if (!tileShape(format, t) || width <= 0 || height <= 0)
        return 0;
    u32 tilesX = (u32)(width + t.width - 1) / t.width;
    u32 tilesY = (u32)(height + t.height - 1) / t.height;
    return tilesX * tilesY * (u32)(t.width * t.height * t.bits / 8);
}

u32 GXGetTexBufferSize(u16 width, u16 height, u32 format, GXBool mipmap, u8 maxLod)
{
    if (!mipmap)
        return gxTexLevelSize(format, width, height);
    u32 size = 0;
    int w = width, h = height;
    for (int level = 0; level < maxLod; level++) {
        size += gxTexLevelSize(format, w, h);
        if (w == 1 && h == 1)
            break;
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    return size;
}

// ---- Texel decoding ------------------------------------------------------------

static void rgb565(u16 v, u8* out)
{
    out[0] = (u8)(((v >> 11) & 31) * 255 / 31);
    out[1] = (u8)(((v >> 5) & 63) * 255 / 63);
    out[2] = (u8)((v & 31) * 255 / 31);
    out[3] = 255;
}

static void rgb5a3(u16 v, u8* out)
{
    if (v & 0x8000) {
        out[0] = (u8)(((v >> 10) & 31) * 255 / 31);
        out[1] = (u8)(((v >> 5) & 31) * 255 / 31);
        out[2] = (u8)((v & 31) * 255 / 31);
        out[3] = 255;
    } else {
        out[0] = (u8)(((v >> 8) & 15) * 17);
        out[1] = (u8)(((v >> 4) & 15) * 17);
        out[2] = (u8)((v & 15) * 17);
        out[3] = (u8)(((v >> 12) & 7) * 255 / 7);
    }
}

static void ia8(u8 alpha, u8 intensity, u8* out)
{
    out[0] = out[1] = out[2] = intensity;
    out[3] = alpha;
}

static void paletteEntry(const u8* tlut, u32 tlutFormat, int entries, u32 index, u8* out)
{
    if (!tlut || (int)index >= entries) {
        out[0] = out[1] = out[2] = out[3] = 0;
        return;
    }
    u16 v = gxLoadBE16(tlut + index * 2);
    switch (tlutFormat) {
    case GX_TL_IA8:    ia8((u8)(v >> 8), (u8)v, out); break;
    case GX_TL_RGB565: rgb565(v, out); break;
    default:           rgb5a3(v, out); break;
    }
}

// One 4 × 4 block of the console's compressed format (colours big-endian).
static void decodeCmprBlock(const u8* block, u8 out[16][4])
{
    u16 c0 = gxLoadBE16(block), c1 = gxLoadBE16(block + 2);
    u8 pal[4][4];
    rgb565(c0, pal[0]);
    rgb565(c1, pal[1]);
    for (int i = 0; i < 3; i++) {
        if (c0 > c1) {
            pal[2][i] = (u8)((2 * pal[0][i] + pal[1][i]) / 3);
            pal[3][i] = (u8)((pal[0][i] + 2 * pal[1][i]) / 3);
        } else {
            pal[2][i] = (u8)((pal[0][i] + pal[1][i]) / 2);
            pal[3][i] = 0;
        }
    }
    pal[2][3] = 255;
    pal[3][3] = c0 > c1 ? 255 : 0;
    for (int y = 0; y < 4; y++) {
        u8 bits = block[4 + y];
        for (int x = 0; x < 4; x++)
            memcpy(out[y * 4 + x], pal[(bits >> (6 - 2 * x)) & 3], 4);
    }
}

bool gxDecodeTexture(const void* image, u32 format, int width, int height,
                     const void* tlut, u32 tlutFormat, int tlutEntries, u8* rgbaOut)
{
    SGXTileShape t;
    if (!image || !tileShape(format, t) || width <= 0 || height <= 0)
        return false;
    const u8* src = (const u8*)image;
    const u8* pal = (const u8*)tlut;
    int tilesX = (width + t.width - 1) / t.width;
    int tilesY = (height + t.height - 1) / t.height;
    int tileBytes = t.width * t.height * t.bits / 8;

    for (int ty = 0; ty < tilesY; ty++) {
        for (int tx = 0; tx < tilesX; tx++) {
            const u8* tile = src + (size_t)(ty * tilesX + tx) * tileBytes;
            u8 texels[64][4];
            int n = t.width * t.height;
            if (format == GX_TF_CMPR) {
                // Four 4 × 4 blocks: top left, top right, bottom left, bottom right.
                for (int b = 0; b < 4; b++) {
                    u8 block[16][4];
                    decodeCmprBlock(tile + b * 8, block);
                    int bx = (b & 1) * 4, by = (b >> 1) * 4;
                    for (int i = 0; i < 16; i++)
                        memcpy(texels[(by + i / 4) * 8 + bx + i % 4], block[i], 4);
                }
            } else {
                for (int i = 0; i < n; i++) {
                    u8* o = texels[i];
                    switch (format) {
                    case GX_TF_I4: case GX_CTF_R4: {
                        u8 v = (tile[i / 2] >> (i & 1 ? 0 : 4)) & 15;
                        o[0] = o[1] = o[2] = o[3] = (u8)(v * 17);
                        break;
                    }
                    case GX_TF_I8: case GX_TF_Z8:
                    case GX_CTF_A8: case GX_CTF_R8: case GX_CTF_G8: case GX_CTF_B8:
                        o[0] = o[1] = o[2] = o[3] = tile[i];
                        break;
                    case GX_TF_IA4: case GX_CTF_RA4:
                        ia8((u8)((tile[i] >> 4) * 17), (u8)((tile[i] & 15) * 17), o);
                        break;
                    case GX_TF_IA8: case GX_TF_Z16: case GX_CTF_RA8: case GX_CTF_RG8: case GX_CTF_GB8:
                        ia8(tile[i * 2], tile[i * 2 + 1], o);
                        break;
                    case GX_TF_RGB565:
                        rgb565(gxLoadBE16(tile + i * 2), o);
                        break;
                    case GX_TF_RGB5A3:
                        rgb5a3(gxLoadBE16(tile + i * 2), o);
                        break;
                    case GX_TF_RGBA8: case GX_TF_Z24X8:
                        // Alpha and red pairs in the first half, green and blue in the second.
                        o[3] = tile[i * 2];
                        o[0] = tile[i * 2 + 1];
                        o[1] = tile[32 + i * 2];
                        o[2] = tile[32 + i * 2 + 1];
                        break;
                    case GX_TF_C4:
                        paletteEntry(pal, tlutFormat, tlutEntries, (tile[i / 2] >> (i & 1 ? 0 : 4)) & 15, o);
                        break;
                    case GX_TF_C8:
                        paletteEntry(pal, tlutFormat, tlutEntries, tile[i], o);
                        break;
                    case GX_TF_C14X2:
                        paletteEntry(pal, tlutFormat, tlutEntries, gxLoadBE16(tile + i * 2) & 0x3FFF, o);
                        break;
                    default:
                        return false;
                    }
                }
            }
            for (int y = 0; y < t.height; y++) {
                int py = ty * t.height + y;
                if (py >= height)
                    break;
                for (int x = 0; x < t.width; x++) {
                    int px = tx * t.width + x;
                    if (px < width)
                        memcpy(rgbaOut + ((size_t)py * width + px) * 4, texels[y * t.width + x], 4);
                }
            }
        }
    }
    return true;
}

// ---- Objects -----------------------------------------------------------------------

static bool isColorIndexed(u32 format)
{
    return format == GX_TF_C4 || format == GX_TF_C8 || format == GX_TF_C14X2;
}

void GXInitTexObj(GXTexObj* obj, const void* image, u16 width, u16 height, GXTexFmt format,
                  GXTexWrapMode wrapS, GXTexWrapMode wrapT, GXBool mipmap)
{
    memset(obj, 0, sizeof *obj);
    obj->image = image;
    obj->width = width;
    obj->height = height;
    obj->format = format;
    obj->wrapS = (u8)wrapS;
    obj->wrapT = (u8)wrapT;
    obj->mipmap = mipmap;
    // The console's defaults: linear filtering, trilinear with mip-maps, and
    // every level the size allows.
    obj->minFilter = mipmap ? GX_LIN_MIP_LIN : GX_LINEAR;
    obj->magFilter = GX_LINEAR;
    obj->minLod = 0;
    int levels = 0;
    for (int s = width > height ? width : height; s > 1; s /= 2)
        levels++;
    obj->maxLod = mipmap ? (f32)levels : 0;
    obj->edgeLod = 0;
    obj->biasClamp = 0;
    obj->anisotropy = GX_ANISO_1;
}

void GXInitTexObjCI(GXTexObj* obj, const void* image, u16 width, u16 height, GXCITexFmt format,
                    GXTexWrapMode wrapS, GXTexWrapMode wrapT, GXBool mipmap, u32 tlut)
{
    GXInitTexObj(obj, image, width, height, (GXTexFmt)format, wrapS, wrapT, mipmap);
    obj->tlut = tlut;
}

void GXInitTexObjLOD(GXTexObj* obj, GXTexFilter minFilter, GXTexFilter magFilter, f32 minLod, f32 maxLod,
                     f32 lodBias, GXBool biasClamp, GXBool edgeLod, GXAnisotropy anisotropy)
{
    obj->minFilter = (u8)minFilter;
    obj->magFilter = (u8)magFilter;
    obj->minLod = minLod;
    obj->maxLod = maxLod;
    obj->lodBias = lodBias;
    obj->biasClamp = biasClamp;
    obj->edgeLod = edgeLod;
    obj->anisotropy = (u8)anisotropy;
}

void GXInitTexObjWrapMode(GXTexObj* obj, GXTexWrapMode wrapS, GXTexWrapMode wrapT)
{
    obj->wrapS = (u8)wrapS;
    obj->wrapT = (u8)wrapT;
}

void GXInitTexObjFilter(GXTexObj* obj, GXTexFilter minFilter, GXTexFilter magFilter)
{
    obj->minFilter = (u8)minFilter;
    obj->magFilter = (u8)magFilter;
}

void GXInitTexObjTlut(GXTexObj* obj, u32 tlut)              { obj->tlut = tlut; }
void GXInitTexObjData(GXTexObj* obj, const void* image)     { obj->image = image; }
void GXInitTexObjUserData(GXTexObj* obj, u32 userData)      { obj->userData = userData; }
u32  GXGetTexObjUserData(const GXTexObj* obj)               { return obj->userData; }
const void* GXGetTexObjData(const GXTexObj* obj)            { return obj->image; }
u16  GXGetTexObjWidth(const GXTexObj* obj)                  { return obj->width; }
u16  GXGetTexObjHeight(const GXTexObj* obj)                 { return obj->height; }
u32  GXGetTexObjFmt(const GXTexObj* obj)                    { return obj->format; }

void GXInitTlutObj(GXTlutObj* obj, const void* lut, GXTlutFmt format, u16 entries)
{
    obj->data = lut;
    obj->format = format;
    obj->entries = entries;
}

// ---- Texture memory: decoded maps and loaded palettes ------------------------------

static const int kMaxTlutEntries = 16384;

struct SGXDecodedMap {
    bool dirty;
    int levels;
    int width[12], height[12];
    std::vector<u8> rgba[12];
};

static SGXDecodedMap gMaps[GX_MAX_TEXMAP];
static std::vector<u8> gTlutMemory[GX_MAX_TLUT];

void GXLoadTlut(const GXTlutObj* obj, u32 tlut)
{
    if (tlut >= GX_MAX_TLUT)
        return;
    gGX.tluts[tlut] = *obj;
    gGX.tlutLoaded[tlut] = 1;
    // The entries are copied now, as the console copies them into its
    // texture memory; a palette changed later needs loading again.
    int entries = obj->entries > kMaxTlutEntries ? kMaxTlutEntries : obj->entries;
    std::vector<u8>& mem = gTlutMemory[tlut];
    if (obj->data)
        mem.assign((const u8*)obj->data, (const u8*)obj->data + entries * 2);
    else
        mem.clear();
    for (int m = 0; m < GX_MAX_TEXMAP; m++)
        if (gGX.texMapLoaded[m] && isColorIndexed(gGX.texMaps[m].format) && gGX.texMaps[m].tlut == tlut)
            gMaps[m].dirty = true;
}

void GXLoadTexObj(const GXTexObj* obj, GXTexMapID map)
{
    if ((u32)map >= GX_MAX_TEXMAP)
        return;
    gGX.texMaps[map] = *obj;
    gGX.texMapLoaded[map] = 1;
    gMaps[map].dirty = true;
}

// Called by GXInvalidateTexAll's counter path too: every loaded map reads its
// texels again.
void gxInvalidateDecodedTextures()
{
    for (int m = 0; m < GX_MAX_TEXMAP; m++)
        gMaps[m].dirty = true;
}

static void decodeMap(int map)
{
    SGXDecodedMap& d = gMaps[map];
    d.dirty = false;
    d.levels = 0;
    const GXTexObj& o = gGX.texMaps[map];
    if (!gGX.texMapLoaded[map] || !o.image || !o.width || !o.height)
        return;
    const u8* tlut = nullptr;
    u32 tlutFormat = GX_TL_RGB5A3;
    int tlutEntries = 0;
    if (isColorIndexed(o.format) && o.tlut < GX_MAX_TLUT && gGX.tlutLoaded[o.tlut]) {
        tlut = gTlutMemory[o.tlut].data();
        tlutFormat = gGX.tluts[o.tlut].format;
        tlutEntries = (int)gTlutMemory[o.tlut].size() / 2;
    }
    int maxLevels = 1;
    if (o.mipmap) {
        f32 m = o.maxLod;
        maxLevels = m > 10 ? 11 : m >= 0 ? (int)m + 1 : 1;
    }
    const u8* image = (const u8*)o.image;
    int w = o.width, h = o.height;
    for (int level = 0; level < maxLevels; level++) {
        d.width[level] = w;
        d.height[level] = h;
        d.rgba[level].resize((size_t)w * h * 4);
        if (!gxDecodeTexture(image, o.format, w, h, tlut, tlutFormat, tlutEntries, d.rgba[level].data())) {
            if (level == 0)
                return;
            break;
        }
        d.levels = level + 1;
        image += gxTexLevelSize(o.format, w, h);
        if (w == 1 && h == 1)
            break;
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
}

// ---- Sampling ----------------------------------------------------------------------

static int wrapCoord(int i, int size, u8 mode)
{
    switch (mode) {
    case GX_REPEAT:
        if ((size & (size - 1)) == 0)
            return i & (size - 1);
        i %= size;
        return i < 0 ? i + size : i;
    case GX_MIRROR: {
        int period = size * 2;
        i %= period;
        if (i < 0)
            i += period;
        return i < size ? i : period - 1 - i;
    }
    default:
        return i < 0 ? 0 : i >= size ? size - 1 : i;
    }
}

static const u8* texel(const SGXDecodedMap& d, int level, int x, int y, const GXTexObj& o)
{
    int w = d.width[level], h = d.height[level];
    x = wrapCoord(x, w, o.wrapS);
    y = wrapCoord(y, h, o.wrapT);
    return &d.rgba[level][((size_t)y * w + x) * 4];
}

// One level, nearest or bilinear; the filter weights have 8 fraction bits
// so that every machine makes the same texels.
static void sampleLevel(const SGXDecodedMap& d, int level, f32 s, f32 t, bool linear, const GXTexObj& o,
                        int out[4])
{
    f32 u = s * d.width[level], v = t * d.height[level];
    if (!linear) {
        const u8* c = texel(d, level, (int)floorf(u), (int)floorf(v), o);
        for (int i = 0; i < 4; i++)
            out[i] = c[i];
        return;
    }
    int fu = (int)floorf(u * 256.0f - 128.0f), fv = (int)floorf(v * 256.0f - 128.0f);
    int x0 = fu >> 8, y0 = fv >> 8;
    int ax = fu & 255, ay = fv & 255;
    const u8* c00 = texel(d, level, x0, y0, o);
    const u8* c10 = texel(d, level, x0 + 1, y0, o);
    const u8* c01 = texel(d, level, x0, y0 + 1, o);
    const u8* c11 = texel(d, level, x0 + 1, y0 + 1, o);
    for (int i = 0; i < 4; i++) {
        int top = c00[i] * (256 - ax) + c10[i] * ax;
        int bottom = c01[i] * (256 - ax) + c11[i] * ax;
        out[i] = (top * (256 - ay) + bottom * ay + 32768) >> 16;
    }
}

static bool linearMinFilter(u8 filter)
{
    return filter == GX_LINEAR || filter == GX_LIN_MIP_NEAR || filter == GX_LIN_MIP_LIN;
}

bool gxTextureLodMatters(int map)
{
    if ((u32)map >= GX_MAX_TEXMAP)
        return false;
    SGXDecodedMap& d = gMaps[map];
    if (d.dirty)
        decodeMap(map);
    const GXTexObj& o = gGX.texMaps[map];
    return d.levels > 1 || linearMinFilter(o.minFilter) != (o.magFilter != GX_NEAR);
}

void gxSampleTexture(int map, f32 s, f32 t, f32 lod, u8 out[4])
{
    if ((u32)map >= GX_MAX_TEXMAP) {
        out[0] = out[1] = out[2] = out[3] = 0;
        return;
    }
    SGXDecodedMap& d = gMaps[map];
    if (d.dirty)
        decodeMap(map);
    if (d.levels == 0 || !(s == s) || !(t == t)) {
        out[0] = out[1] = out[2] = out[3] = 0;
        return;
    }
    // Keep far coordinates from overflowing the fixed-point texel address;
    // the limit is an even number of repeats, so wrapping is unchanged.
    const f32 kLimit = 1024.0f;
    s = s < -kLimit ? -kLimit : s > kLimit ? kLimit : s;
    t = t < -kLimit ? -kLimit : t > kLimit ? kLimit : t;

    const GXTexObj& o = gGX.texMaps[map];
    lod += o.lodBias;
    if (!(lod == lod))
        lod = 0;
    int result[4];
    bool magnify = lod <= 0 || d.levels == 1 || o.minFilter <= GX_LINEAR;
    if (lod <= 0) {
        sampleLevel(d, 0, s, t, o.magFilter != GX_NEAR, o, result);
    } else if (magnify) {
        sampleLevel(d, 0, s, t, linearMinFilter(o.minFilter), o, result);
    } else {
        f32 lo = o.minLod, hi = o.maxLod;
        if (!(hi <= d.levels - 1))
            hi = (f32)(d.levels - 1);
        if (!(lo >= 0))
            lo = 0;
        if (lo > hi)
            lo = hi;
        if (lod < lo)
            lod = lo;
        if (lod > hi)
            lod = hi;
        bool linear = o.minFilter == GX_LIN_MIP_NEAR || o.minFilter == GX_LIN_MIP_LIN;
        bool between = o.minFilter == GX_NEAR_MIP_LIN || o.minFilter == GX_LIN_MIP_LIN;
        if (!between) {
            int level = (int)(lod + 0.5f);
            sampleLevel(d, level, s, t, linear, o, result);
        } else {
            int level = (int)lod;
            int frac = (int)((lod - level) * 256.0f);
            sampleLevel(d, level, s, t, linear, o, result);
            if (frac > 0 && level + 1 < d.levels) {
                int next[4];
                sampleLevel(d, level + 1, s, t, linear, o, next);
                for (int i = 0; i < 4; i++)
                    result[i] = (result[i] * (256 - frac) + next[i] * frac + 128) >> 8;
            }
        }
    }
    for (int i = 0; i < 4; i++)
        out[i] = (u8)result[i];
}

// The size of the texture loaded in a map (0 × 0 when none), for the level
// of detail.
void gxTextureSize(int map, int* width, int* height)
{
    if ((u32)map >= GX_MAX_TEXMAP || !gGX.texMapLoaded[map]) {
        *width = *height = 0;
        return;
    }
    *width = gGX.texMaps[map].width;
    *height = gGX.texMaps[map].height;
}
