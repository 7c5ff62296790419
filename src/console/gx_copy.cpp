// Copies out of the EFB: the display copy into an external frame buffer and
// the texture copy into texture memory, both optionally clearing the source.

#include <math.h>
#include <string.h>

#include <vector>

#include "console/gx_internal.h"
#include "console/host.h"

u8  gGXEfbColor[kGXEfbMaxHeight][kGXEfbMaxWidth][4];
u32 gGXEfbDepth[kGXEfbMaxHeight][kGXEfbMaxWidth];

GXColor gxEfbColor(int x, int y)
{
    if ((u32)x >= kGXEfbMaxWidth || (u32)y >= kGXEfbMaxHeight)
        return { 0, 0, 0, 0 };
    const u8* p = gGXEfbColor[y][x];
    return { p[0], p[1], p[2], p[3] };
}

u32 gxEfbDepth(int x, int y)
{
    if ((u32)x >= kGXEfbMaxWidth || (u32)y >= kGXEfbMaxHeight)
        return 0;
    return gGXEfbDepth[y][x];
}

void gxEfbPoke(int x, int y, GXColor color, u32 depth)
{
    if ((u32)x >= kGXEfbMaxWidth || (u32)y >= kGXEfbMaxHeight)
        return;
    u8* p = gGXEfbColor[y][x];
    p[0] = color.r;
    p[1] = color.g;
    p[2] = color.b;
    p[3] = color.a;
    gGXEfbDepth[y][x] = depth & 0xFFFFFF;
}

// The source rectangle clipped to the EFB.
static bool clipSource(const u16 src[4], int& x0, int& y0, int& w, int& h)
{
    x0 = src[0];
    y0 = src[1];
    w = src[2];
    h = src[3];
    if (x0 >= kGXEfbMaxWidth || y0 >= kGXEfbMaxHeight)
        return false;
    if (x0 + w > kGXEfbMaxWidth)
        w = kGXEfbMaxWidth - x0;
    if (y0 + h > kGXEfbMaxHeight)
        h = kGXEfbMaxHeight - y0;
    return w > 0 && h > 0;
}

static void clearSource(int x0, int y0, int w, int h)
{
    const GXColor c = gGX.copyClearColor;
    for (int y = y0; y < y0 + h; y++) {
        for (int x = x0; x < x0 + w; x++) {
            u8* p = gGXEfbColor[y][x];
            p[0] = c.r;
            p[1] = c.g;
            p[2] = c.b;
            p[3] = c.a;
            gGXEfbDepth[y][x] = gGX.copyClearZ;
        }
    }
}

// ---- Display copy ------------------------------------------------------------

struct SGXStoredPicture {
    const void* xfb;
    u32 copyNumber;
    int width, height;
    std::vector<u8> rgba;
};

// The last pictures by XFB address; a program uses one or two XFBs.
enum { kStoredPictures = 4 };
static SGXStoredPicture gPictures[kStoredPictures];
static int gLatestPicture = -1;
static GXDisplayCopyHook gDisplayCopyHook;
static SGXPicture gShownPicture;   // gxShowPicture's, until the next display copy

void gxSetDisplayCopyHook(GXDisplayCopyHook hook)
{
    gDisplayCopyHook = hook;
}

static SGXPicture pictureOf(const SGXStoredPicture& p)
{
    SGXPicture out = { p.width, p.height, p.rgba.empty() ? nullptr : p.rgba.data(), p.copyNumber };
    return out;
}

void gxShowPicture(const u8* rgba, int width, int height)
{
    gShownPicture = SGXPicture{ width, height, rgba, gGXCounters.dispCopies + 1 };
}

SGXPicture gxDisplayPicture(const void* xfb)
{
    if (!xfb && gShownPicture.rgba)
        return gShownPicture;
    if (!xfb)
        return gLatestPicture >= 0 ? pictureOf(gPictures[gLatestPicture]) : SGXPicture{ 0, 0, nullptr, 0 };
    for (const SGXStoredPicture& p : gPictures)
        if (p.copyNumber && p.xfb == xfb)
            return pictureOf(p);
    return SGXPicture{ 0, 0, nullptr, 0 };
}

static SGXStoredPicture& pictureSlot(const void* xfb)
{
    int oldest = 0;
    for (int i = 0; i < kStoredPictures; i++) {
        if (gPictures[i].copyNumber && gPictures[i].xfb == xfb)
            return gPictures[i];
        if (gPictures[i].copyNumber < gPictures[oldest].copyNumber)
            oldest = i;
    }
    return gPictures[oldest];
}

static u8 clampByte(int v)
{
    return (u8)(v < 0 ? 0 : v > 255 ? 255 : v);
}

// The display copy's gamma: 1.0 passes values through; 1.7 and 2.2 raise
// them to 1 / gamma.
static const u8* gammaTable(u8 gamma)
{
    static u8 tables[3][256];
    static bool made;
    if (!made) {
        static const double kGamma[3] = { 1.0, 1.7, 2.2 };
        for (int g = 0; g < 3; g++)
            for (int i = 0; i < 256; i++)
                tables[g][i] = (u8)(255.0 * pow(i / 255.0, 1.0 / kGamma[g]) + 0.5);
        made = true;
    }
    return tables[gamma < 3 ? gamma : 0];
}

// Studio-range YUV of the console's video output.
static void toYuv(const u8* rgb, int& y, int& u, int& v)
{
    int r = rgb[0], g = rgb[1], b = rgb[2];
    y = (66 * r + 129 * g + 25 * b + 128) / 256 + 16;
    u = (-38 * r - 74 * g + 112 * b + 128) / 256 + 128;
    v = (112 * r - 94 * g - 18 * b + 128) / 256 + 128;
}

void GXCopyDisp(void* dest, GXBool clear)
{
    gGXCounters.dispCopies++;
    hostCountFrame();
    int x0, y0, w, h;
    if (!clipSource(gGX.dispCopySrc, x0, y0, w, h))
        return;
    // The copy writes dispCopyDst lines, scaling the source vertically.
    int lines = gGX.dispCopyDst[1] ? gGX.dispCopyDst[1] : h;
    // The XFB's rows are dispCopyDst wide (padded to 16 pixels); a source
    // wider than that is cut, so the copy never writes past the buffer the
    // destination settings describe.
    int stride = (gGX.dispCopyDst[0] + 15) & ~15;
    int xfbWidth = w < stride ? w : stride;
    f32 yScale = gGX.dispCopyYScale > 0 ? gGX.dispCopyYScale : 1.0f;

    gShownPicture = SGXPicture{ 0, 0, nullptr, 0 };
    SGXStoredPicture& pic = pictureSlot(dest);
    pic.xfb = dest;
    pic.copyNumber = gGXCounters.dispCopies;
    pic.width = w;
    pic.height = lines;
    pic.rgba.resize((size_t)w * lines * 4);
    gLatestPicture = (int)(&pic - gPictures);

    // The vertical filter weighs the line above, the line itself and the
    // line below (coefficients in 64ths; the deflicker modes soften across
    // lines); the copy clamps at the top and bottom of the source. It shapes
    // the XFB, which is what a television shows; the picture kept for
    // screenshots is the EFB's own, unsoftened.
    int above = 0, centre = 64, below = 0;
    if (gGX.copyVFilterOn) {
        const u8* f = gGX.copyVFilter;
        above = f[0] + f[1];
        centre = f[2] + f[3] + f[4];
        below = f[5] + f[6];
    }
    int total = above + centre + below;
    if (total <= 0)
        total = 1;
    const u8* gamma = gammaTable(gGX.dispCopyGamma);
    static std::vector<u8> filtered;
    filtered.resize((size_t)w * 4);
    for (int line = 0; line < lines; line++) {
        int sy = (int)(line / yScale);
        if (sy >= h)
            sy = h - 1;
        const u8* rowAbove = gGXEfbColor[y0 + (sy > 0 ? sy - 1 : 0)][x0];
        const u8* row = gGXEfbColor[y0 + sy][x0];
        const u8* rowBelow = gGXEfbColor[y0 + (sy + 1 < h ? sy + 1 : sy)][x0];
        u8* out = &pic.rgba[(size_t)line * w * 4];
        for (int x = 0; x < w; x++) {
            for (int c = 0; c < 3; c++)
                out[x * 4 + c] = gamma[row[x * 4 + c]];
            out[x * 4 + 3] = 255;
        }
        if (!dest)
            continue;
        for (int x = 0; x < xfbWidth; x++) {
            for (int c = 0; c < 3; c++) {
                int v = (rowAbove[x * 4 + c] * above + row[x * 4 + c] * centre + rowBelow[x * 4 + c] * below +
                         total / 2) / total;
                filtered[x * 4 + c] = gamma[clampByte(v)];
            }
        }
        // YUV 4:2:2: Y0 U Y1 V for each pair of pixels, chroma averaged.
        u8* xfb = (u8*)dest + (size_t)line * stride * 2;
        for (int x = 0; x < xfbWidth; x += 2) {
            int ya, ua, va, yb, ub, vb;
            toYuv(&filtered[x * 4], ya, ua, va);
            if (x + 1 < xfbWidth)
                toYuv(&filtered[(x + 1) * 4], yb, ub, vb);
            else
                yb = ya, ub = ua, vb = va;
            xfb[x * 2 + 0] = clampByte(ya);
            xfb[x * 2 + 1] = clampByte((ua + ub) / 2);
            xfb[x * 2 + 2] = clampByte(yb);
            xfb[x * 2 + 3] = clampByte((va + vb) / 2);
        }
    }
    if (clear)
        clearSource(x0, y0, w, h);
    if (gDisplayCopyHook)
        gDisplayCopyHook(pictureOf(pic));
}

// ---- Texture copy --------------------------------------------------------------

static u8 intensity(const u8* p)
{
    return (u8)((p[0] * 77 + p[1] * 150 + p[2] * 29 + 128) >> 8);
}

// Writes one texel of a copy format at tile position i of `tile`.
static void encodeTexel(u8* tile, int i, u32 format, const u8* c, u32 z)
{
    switch (format) {
    case GX_TF_I4: case GX_CTF_R4: {
        u8 v = (u8)((format == GX_TF_I4 ? intensity(c) : c[0]) >> 4);
        u8& b = tile[i / 2];
        b = i & 1 ? (u8)((b & 0xF0) | v) : (u8)((b & 0x0F) | v << 4);
        break;
    }
    case GX_TF_I8:   tile[i] = intensity(c); break;
    case GX_CTF_R8:  tile[i] = c[0]; break;
    case GX_CTF_G8:  tile[i] = c[1]; break;
    case GX_CTF_B8:  tile[i] = c[2]; break;
    case GX_CTF_A8:  tile[i] = c[3]; break;
    case GX_TF_Z8:   tile[i] = (u8)(z >> 16); break;
    case GX_TF_IA4:  tile[i] = (u8)((c[3] & 0xF0) | intensity(c) >> 4); break;
    case GX_CTF_RA4: tile[i] = (u8)((c[3] & 0xF0) | c[0] >> 4); break;
    case GX_TF_IA8:  tile[i * 2] = c[3]; tile[i * 2 + 1] = intensity(c); break;
    case GX_CTF_RA8: tile[i * 2] = c[3]; tile[i * 2 + 1] = c[0]; break;
    case GX_CTF_RG8: tile[i * 2] = c[1]; tile[i * 2 + 1] = c[0]; break;
    case GX_CTF_GB8: tile[i * 2] = c[2]; tile[i * 2 + 1] = c[1]; break;
    // The 16 high bits of depth: the low byte where IA8 keeps alpha, the high
    // byte where it keeps intensity, so that an indirect lookup reads the
    // high byte as its main offset.
    case GX_TF_Z16:  tile[i * 2] = (u8)(z >> 8); tile[i * 2 + 1] = (u8)(z >> 16); break;
    case GX_TF_RGB565:
        gxStoreBE16(tile + i * 2, (u16)((c[0] >> 3) << 11 | (c[1] >> 2) << 5 | c[2] >> 3));
        break;
    case GX_TF_RGB5A3:
        if (c[3] >= 224)
            gxStoreBE16(tile + i * 2, (u16)(0x8000 | (c[0] >> 3) << 10 | (c[1] >> 3) << 5 | c[2] >> 3));
        else
            gxStoreBE16(tile + i * 2, (u16)((c[3] >> 5) << 12 | (c[0] >> 4) << 8 | (c[1] >> 4) << 4 | c[2] >> 4));
        break;
    case GX_TF_Z24X8:
        tile[i * 2] = 0xFF;
        tile[i * 2 + 1] = (u8)(z >> 16);
        tile[32 + i * 2] = (u8)(z >> 8);
        tile[32 + i * 2 + 1] = (u8)z;
        break;
    default:   // GX_TF_RGBA8
        tile[i * 2] = c[3];
        tile[i * 2 + 1] = c[0];
        tile[32 + i * 2] = c[1];
        tile[32 + i * 2 + 1] = c[2];
        break;
    }
}

static void tileOf(u32 format, int& tw, int& th, int& bytes)
{
    switch (format) {
    case GX_TF_I4: case GX_CTF_R4:
        tw = 8; th = 8; bytes = 32; return;
    case GX_TF_I8: case GX_TF_IA4: case GX_TF_Z8: case GX_CTF_RA4:
    case GX_CTF_A8: case GX_CTF_R8: case GX_CTF_G8: case GX_CTF_B8:
        tw = 8; th = 4; bytes = 32; return;
    case GX_TF_RGBA8: case GX_TF_Z24X8:
        tw = 4; th = 4; bytes = 64; return;
    default:
        tw = 4; th = 4; bytes = 32; return;
    }
}

void gxEncodeTexture(u8* dest, u32 format, int width, int height, const u8* rgba, const u32* depth)
{
    int tw, th, bytes;
    tileOf(format, tw, th, bytes);
    int tilesX = (width + tw - 1) / tw;
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            u8* tile = dest + (size_t)((y / th) * tilesX + x / tw) * bytes;
            int i = (y % th) * tw + x % tw;
            size_t at = (size_t)y * width + x;
            encodeTexel(tile, i, format, rgba + at * 4, depth ? depth[at] : 0);
        }
    }
}

void GXCopyTex(void* dest, GXBool clear)
{
    gGXCounters.texCopies++;
    int x0, y0, w, h;
    if (!clipSource(gGX.texCopySrc, x0, y0, w, h))
        return;
    int dstW = gGX.texCopyDst[0], dstH = gGX.texCopyDst[1];
    if (dest && dstW > 0 && dstH > 0) {
        // The box filter averages 2 × 2 source pixels into one.
        int step = gGX.texCopyMipmap ? 2 : 1;
        int outW = w / step, outH = h / step;
        if (outW > dstW)
            outW = dstW;
        if (outH > dstH)
            outH = dstH;
        bool alpha = gGX.pixelFmt == GX_PF_RGBA6_Z24;
        int tw, th, bytes;
        tileOf(gGX.texCopyFormat, tw, th, bytes);
        int tilesX = (dstW + tw - 1) / tw;
        // Texels outside the copied area keep what the texture held.
        for (int y = 0; y < outH; y++) {
            for (int x = 0; x < outW; x++) {
                int sum[4] = { 0, 0, 0, 0 };
                u64 zsum = 0;
                for (int dy = 0; dy < step; dy++) {
                    for (int dx = 0; dx < step; dx++) {
                        const u8* p = gGXEfbColor[y0 + y * step + dy][x0 + x * step + dx];
                        for (int c = 0; c < 4; c++)
                            sum[c] += c == 3 && !alpha ? 255 : p[c];
                        zsum += gGXEfbDepth[y0 + y * step + dy][x0 + x * step + dx];
                    }
                }
                int n = step * step;
                u8 texel[4];
                for (int c = 0; c < 4; c++)
                    texel[c] = (u8)((sum[c] + n / 2) / n);
                u8* tile = (u8*)dest + (size_t)((y / th) * tilesX + x / tw) * bytes;
                encodeTexel(tile, (y % th) * tw + x % tw, gGX.texCopyFormat, texel, (u32)(zsum / n));
            }
        }
    }
    if (clear)
        clearSource(x0, y0, w, h);
}
