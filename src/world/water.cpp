/*
 * Keeps a looping animation of water heights, builds the index lists and the far ring that the
 * water is drawn with, and answers how high the water stands at a point. Loading checks the
 * header, allocates, reads the frames and then builds the geometry; process steps the frame, and
 * height queries blend four samples of the current one. The samples, patches and distances are
 * static, so every CWater shares them and freeing them through one object empties them for all.
 * Materials are held separately, by references that cache takes and kill gives back.
 */
#include "world/water.h"

#include <stdio.h>
#include <string.h>

#include <new>

#include "core/io/dosio.h"
#include "core/io/file_path_manip.h"
#include "core/io/woxstream.h"
#include "core/io/woxstream_file.h"
#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"
#include "core/memory/profile.h"
#include "core/memory/woxiheap.h"
#include "core/text/strlist.h"
#include "render/resources/material.h"
#include "render/resources/material_cache.h"
#include "render/resources/mini3d.h"
#include "world/portal_set.h"

const char kWaterRefractionMaterialName[] = "water_refract_mask";

// In the order the profiler lists them; drawing uses three (water_render.cpp).
static ProfileTag gTagProcess("CWater_process");
ProfileTag gTagWaterRender("CWater_render");
static ProfileTag gTagGetWaterHeight("CWater_getWaterHeight");
static ProfileTag gTagDrawPatch("CWater_drawPatch");
ProfileTag gTagWaterPatch1("CWater_drawPatch1");
ProfileTag gTagWaterPatch2("CWater_drawPatch2");
static ProfileTag gTagDrawPatch3("CWater_drawPatch3");
static ProfileTag gTagBlurReflectionMap("CWater_blurReflectionMap");
static ProfileTag gTagUpdatePs2Data("CWater_updatePs2Data");

// Static pointers start as null before any constructor runs, which freeMemory relies on when the
// first allocMemory calls it.
s8* CWater::precomp;
s8 CWater::lowestSample = -128, CWater::highestSample = 127;
float CWater::pcMult;
SWaterPatch* CWater::pat[CWater::kLevels];
float CWater::lodLevel[CWater::kLevels];

CWater ourWater;
CWater* gWater = &ourWater;

CWater::CWater()
    : ringVertexCount(kRingVertices), ringTriangleCount(kRingTriangleCapacity), ringVertices(nullptr),
      ringIndices(nullptr), cameraCellX(0), cameraCellZ(0), enabled(1), stillHeight(0.0f), currentFrame(0),
      frameCount(0), gridSize(0), firstPatchX(0), firstPatchZ(0), waterMaterial(nullptr),
      refractionMaskMaterial(nullptr)
{
    level.colour = 0x00306080;
    level.opacity = 1.0f;
    level.lightDirection = CVector(0.0f, -1.0f, 0.0f);
    level.useMaterial = false;
    level.materialName[0] = 0;
}

CWater::~CWater()
{
    // The materials belong to the material cache, gone by program exit.
    freeMemory();
}

// ---- Loading ---------------------------------------------------------------------------------------------

bool CWater::loadBinary(const char* setName, String& error)
{
    // Only the base name: a set name never reaches outside "sets".
    char base[kMaxPath];
    splitFilename(setName, nullptr, nullptr, base, nullptr);
    // The eight extra bytes leave room for the extension and the ending zero after the longest
    // base name.
    char fileName[kMaxPath + 8];
    snprintf(fileName, sizeof fileName, "%s.wdf", base);
    CInStreamFile in;
    if (!in.open("sets", fileName, eFileModeBinary)) {
        error.printf("Can't open %s.", fileName);
        return false;
    }
    const bool ok = loadBinary(in, error);
    in.close();
    return ok;
}

namespace {
// The highest frame rate the disc builder gives a water animation.
const u32 kMaxFramesPerSecond = 1000;
} // namespace

bool CWater::loadBinary(CInStream& in, String& error)
{
    // The fifth byte stays zero, so the error message can print the magic as a string even after a
    // short read.
    char magic[5] = {0};
    if (in.read(magic, 4) != 4 || memcmp(magic, "WDF2", 4) != 0) {
        error.printf("CWater::loadBinary - Invalid WDF file.  %s != WDF2\n", magic);
        return false;
    }
    u32 fps, seconds, frames, size;
    float scale;
    debugPrintf("LOADING global water...\n");
    debugPrintIndent(1);
    const bool header = readBinary(in, &fps) && readBinary(in, &seconds) && readBinary(in, &frames) &&
                        readBinary(in, &size) && readBinary(in, &scale);
    if (header) {
        debugPrintf("FPS: %d\n", (int)fps);
        debugPrintf("Length: %d seconds\n", (int)seconds);
        debugPrintf("Frames: %d\n", (int)frames);
    }
    debugPrintIndent(-1);
    if (!header) {
        error = "CWater::loadBinary - the file ends in its header";
        return false;
    }
    // A grid of 0 would make the wrap mask -1; frames of 0 would leave the
    // frame counter never wrapping and drawing reading past the animation.
    if (size == 0 || size > (u32)kMaxGridSize) {
        error.printf("Precomputed water cannot be converted from size(%i) to Gen2 size(%i)", (int)size,
                     (int)kMaxGridSize);
        return false;
    }
    if (frames == 0) {
        error = "CWater::loadBinary - the file has no frames";
        return false;
    }
    // The disc builder writes 1 to 1000 frames a second; any other rate is
    // damage no water means.
    if (fps == 0 || fps > kMaxFramesPerSecond) {
        error.printf("CWater::loadBinary - a frame rate of %u a second is outside 1 to %d", fps,
                     (int)kMaxFramesPerSecond);
        return false;
    }
    // The product is taken in 64 bits so that it cannot wrap before the test. The limit is the
    // largest int, because allocation and reading take int sizes: a grid of 16 has 256 bytes a
    // frame, so 8,388,607 frames pass and 8,388,608 are refused.
    const u64 frameBytes = (u64)size * size;
    if (frames * frameBytes > 0x7FFFFFFFu) {
        error.printf("CWater::loadBinary - %u frames of %u x %u samples are too many", frames, size, size);
        return false;
    }
    // Nothing has been changed up to this call, so a file refused by its header leaves the earlier
    // animation loaded. From here on the old one is gone, and a file that ends early leaves no
    // animation at all.
    allocMemory((int)frames, (int)size);
    pcMult = scale;
    for (u32 f = 0; f < frames; f++) {
        if (in.read(precomp + f * frameBytes, (int)frameBytes) != (int)frameBytes) {
            freeMemory();
            error.printf("CWater::loadBinary - the file ends in frame %u of %u", f, frames);
            return false;
        }
    }
    // Narrows the range to the samples really present, over all frames. Starting from the first
    // sample is valid because neither frames nor size can be zero here.
    lowestSample = highestSample = precomp[0];
    for (u64 i = 1; i < frames * frameBytes; i++) {
        const s8 v = precomp[i];
        lowestSample = v < lowestSample ? v : lowestSample;
        highestSample = v > highestSample ? v : highestSample;
    }
    setupGeometry();
    return true;
}

// Releases any earlier buffers first, so loading again does not leak. The caller must have checked
// that the sample total fits an int. Index lists and ring vertices are left unfilled until
// setupGeometry runs.
void CWater::allocMemory(int frames, int size)
{
    freeMemory();
    const size_t bytes = (size_t)size * frames * size;
    precomp = (s8*)ourMalloc((int)bytes);
    if (!precomp)
        GTFO("Out of memory");
    // Any sample until the frames are read.
    lowestSample = -128;
    highestSample = 127;
    ringVertices = (SVertex*)CMini3D::alloc32(ringVertexCount * (int)sizeof(SVertex));
    if (!ringVertices)
        GTFO("Out of memory");
    ringTriangleCount = kRingTriangleCapacity;
    ringIndices = new (std::nothrow) u16[ringTriangleCount * 3];
    if (!ringIndices)
        GTFO("CWater::allocMemory - Out of it");
    for (int l = 0; l < kLevels; l++) {
        pat[l] = new (std::nothrow) SWaterPatch[kMasks];
        if (!pat[l])
            GTFO("Out of memory");
        for (int m = 0; m < kMasks; m++) {
            // (2·2^L)·(3·2^L) indices plus 50: 12·4^L + 100 bytes.
            pat[l][m].indices = new (std::nothrow) u16[(6 << (2 * l)) + 50];
            if (!pat[l][m].indices)
                GTFO("CWater::allocMemory - Couldn't allocate faceList!");
            pat[l][m].triangleCount = 0;
        }
    }
    gridSize = size;
    frameCount = frames;
    currentFrame = 0;
}

// May be called repeatedly or before any load, since each pointer is cleared once freed. The zero
// frameCount is what makes process stand still and getDynamicHeight fall back instead of reading
// freed samples.
void CWater::freeMemory()
{
    if (precomp)
        ourFree(precomp);
    precomp = nullptr;
    if (ringVertices)
        CMini3D::free32(ringVertices);
    ringVertices = nullptr;
    delete[] ringIndices;
    ringIndices = nullptr;
    for (SWaterPatch*& p : pat) {
        if (p) {
            for (int m = 0; m < kMasks; m++)
                delete[] p[m].indices;
            delete[] p;
        }
        p = nullptr;
    }
    frameCount = 0;
    gridSize = 0;
    currentFrame = 0;
}

// Unlike the destructor, this also gives back the material references, so it has to run while the
// material cache still exists.
void CWater::kill()
{
    freeMemory();
    if (waterMaterial)
        CMaterialCache::removeReference(waterMaterial);
    if (refractionMaskMaterial)
        CMaterialCache::removeReference(refractionMaskMaterial);
    waterMaterial = refractionMaskMaterial = nullptr;
}

void CWater::setupGeometry()
{
    debugPrintf("CWater: Building geometry...\n");
    for (int l = 0; l < kLevels; l++) {
        for (int m = 0; m < kMasks; m++)
            buildPatch(&pat[l][m], l, m);
    }
    // Each distance four times the one before, finest level first.
    float d = 30.0f;
    for (int l = kLevels - 1; l >= 0; l--, d *= 4.0f)
        lodLevel[l] = d * d;

    // The far ring: 21 x 21 vertices 640 apart, its middle four quads left
    // out for the patch window (-600..640 on both axes).
    for (int j = -10; j <= 10; j++) {
        for (int i = -10; i <= 10; i++) {
            SVertex& v = ringVertices[(j + 10) * 21 + (i + 10)];
            // The 40 added at and below zero fits the ring to the off-centre window: columns -1, 0
            // and 1 land at -600, 40 and 640, and the outermost at -6360 and 6400.
            v.x = 640.0f * i + (i <= 0 ? 40.0f : 0.0f);
            v.y = 127.98f;
            v.z = 640.0f * j + (j <= 0 ? 40.0f : 0.0f);
            v.nx = 0.0f;
            v.ny = 1.0f;
            v.nz = 0.0f;
            v.u = v.v = 0.5f;
        }
    }
    auto vi = [](int i, int j) { return (u16)((j + 10) * 21 + (i + 10)); };
    int t = 0;
    for (int j = -10; j < 10; j++) {
        for (int i = -10; i < 10; i++) {
            // Skipping these quads leaves 400 - 4 = 396, so t ends at 792 triangles, which
            // replaces the capacity set by allocMemory.
            if ((i == -1 || i == 0) && (j == -1 || j == 0))
                continue;
            const u16 tri[6] = {vi(i + 1, j + 1), vi(i + 1, j), vi(i, j), vi(i, j + 1), vi(i + 1, j + 1), vi(i, j)};
            memcpy(&ringIndices[t * 3], tri, sizeof tri);
            t += 2;
        }
    }
    ringTriangleCount = t;
}

// Fills one index list for a patch of 2^level quads a side. Each edge named in the mask is
// stitched to a neighbour with half as many quads: its border row or column is left out of the
// plain grid and rebuilt from triangles that skip the odd border vertices, so no crack opens
// between the two. Stitching takes three triangles or fewer where two quads took four, so the
// unmasked patch is the largest and sets the buffer size.
void CWater::buildPatch(SWaterPatch* patch, int level, int mask)
{
    // Vertices are numbered row by row, s to a row. The numbers must fit 16 bits, which holds up
    // to level 7 (129 x 129 = 16641 vertices) but not at level 8 (257 x 257 = 66049).
    const int n = 1 << level, s = n + 1;
    u16* out = patch->indices;
    int count = 0;
    auto tri = [&](int r0, int c0, int r1, int c1, int r2, int c2) {
        out[count * 3 + 0] = (u16)(r0 * s + c0);
        out[count * 3 + 1] = (u16)(r1 * s + c1);
        out[count * 3 + 2] = (u16)(r2 * s + c2);
        count++;
    };
    const int r0 = mask & kEdgeFirstRow ? 1 : 0, r1 = mask & kEdgeLastRow ? n - 2 : n - 1;
    const int c0 = mask & kEdgeFirstColumn ? 1 : 0, c1 = mask & kEdgeLastColumn ? n - 2 : n - 1;
    for (int r = r0; r <= r1; r++) {
        for (int c = c0; c <= c1; c++) {
            tri(r, c, r + 1, c, r, c + 1);
            tri(r + 1, c + 1, r + 1, c, r, c + 1);
        }
    }
    if (mask & kEdgeFirstColumn) {
        for (int k = 0; k <= n - 2; k += 2) {
            // The wide triangle spans two border quads and the next two fill the gaps beside it.
            // At a corner where two masked edges meet, the filler is skipped because the other
            // edge's wide triangle already covers that half quad. At level 1 with all four edges
            // masked, just four triangles remain, meeting at the centre vertex.
            tri(k, 0, k + 2, 0, k + 1, 1);
            if (!(k == 0 && (mask & kEdgeFirstRow)))
                tri(k, 1, k, 0, k + 1, 1);
            if (!(k == n - 2 && (mask & kEdgeLastRow)))
                tri(k + 2, 1, k + 2, 0, k + 1, 1);
        }
    }
    if (mask & kEdgeLastColumn) {
        for (int k = 0; k <= n - 2; k += 2) {
            tri(k, n, k + 2, n, k + 1, n - 1);
            if (!(k == 0 && (mask & kEdgeFirstRow)))
                tri(k, n - 1, k, n, k + 1, n - 1);
            if (!(k == n - 2 && (mask & kEdgeLastRow)))
                tri(k + 2, n - 1, k + 2, n, k + 1, n - 1);
        }
    }
    if (mask & kEdgeFirstRow) {
        for (int x = 0; x <= n - 2; x += 2) {
            tri(0, x, 0, x + 2, 1, x + 1);
            if (!(x == 0 && (mask & kEdgeFirstColumn)))
                tri(1, x, 0, x, 1, x + 1);
            if (!(x == n - 2 && (mask & kEdgeLastColumn)))
                tri(1, x + 2, 0, x + 2, 1, x + 1);
        }
    }
    if (mask & kEdgeLastRow) {
        for (int x = 0; x <= n - 2; x += 2) {
            tri(n, x, n, x + 2, n - 1, x + 1);
            if (!(x == 0 && (mask & kEdgeFirstColumn)))
                tri(n - 1, x, n, x, n - 1, x + 1);
            if (!(x == n - 2 && (mask & kEdgeLastColumn)))
                tri(n - 1, x + 2, n, x + 2, n - 1, x + 1);
        }
    }
    patch->triangleCount = count;
}

// Earlier references are dropped first, so calling this again does not pile them up. A level
// without a water material succeeds with both pointers null. If a later step fails, references
// already taken stay held until the next cache or kill.
bool CWater::cache(String& error, CStrList&)
{
    if (waterMaterial)
        CMaterialCache::removeReference(waterMaterial);
    if (refractionMaskMaterial)
        CMaterialCache::removeReference(refractionMaskMaterial);
    waterMaterial = refractionMaskMaterial = nullptr;
    if (!level.useMaterial)
        return true;
    waterMaterial = CMaterialCache::loadByName(level.materialName, 1, error);
    if (!waterMaterial)
        return false;
    refractionMaskMaterial = CMaterialCache::loadByName(kWaterRefractionMaterialName, 1, error);
    if (!refractionMaskMaterial)
        return false;
    CStrList warnings;
    return waterMaterial->cache(error, warnings) && refractionMaskMaterial->cache(error, warnings);
}

// ---- Each frame ------------------------------------------------------------------------------------------

void CWater::process(float)
{
    PROFILE_ENTER(gTagProcess);
    if (frameCount > 0 && ++currentFrame >= frameCount)
        currentFrame = 0;
    PROFILE_EXIT(gTagProcess);
}

// Samples lie frame by frame, then by z row, then by x. The masks repeat the grid endlessly in
// both directions, which needs a power-of-two size: with 64, x = -1 reads column 63 and x = 64
// reads column 0. An animation must be loaded.
int CWater::sample(int x, int z) const
{
    const int n = gridSize;
    return precomp[((size_t)currentFrame * n + (z & (n - 1))) * n + (x & (n - 1))];
}

// The grid cell holding a coordinate: toward zero, one less below zero, so
// that x = -2.5 lies in cell -2 at fraction 1, as the start of cell -1.
static int cellOf(float v)
{
    const int c = (int)(v / 2.5f);
    return v < 0.0f ? c - 1 : c;
}

// Without enabled water or a loaded animation the answer is the bottom of the portal set's
// bounding box. The portal set itself must exist, as it is used unchecked.
float CWater::getDynamicHeight(const CVector* p) const
{
    if (!gPortalSet->getWaterEnable() || frameCount <= 0 || !precomp)
        return gPortalSet->getBoundingBox().min.y;
    const int cx = cellOf(p->x), cz = cellOf(p->z);
    // Fractions run from 0 to 1 inside the cell: x = 6 gives cell 2 and 0.4, x = -1 gives cell -1
    // and 0.6. The four weights sum to 1, so neighbouring cells agree along their shared edge and
    // the surface has no steps.
    const float fx = (p->x - 2.5f * cx) / 2.5f, fz = (p->z - 2.5f * cz) / 2.5f;
    return stillHeight + pcMult * ((1 - fx) * (1 - fz) * sample(cx, cz) + fx * (1 - fz) * sample(cx + 1, cz) +
                                   (1 - fx) * fz * sample(cx, cz + 1) + fx * fz * sample(cx + 1, cz + 1));
}

// The result says whether water is enabled, not whether an animation is loaded. When it is off,
// height is left untouched; a null height just asks the question. The height is taken from gWater,
// whichever object is called.
bool CWater::getHeight(const CVector& p, float* height) const
{
    PROFILE_ENTER(gTagGetWaterHeight);
    const bool on = gPortalSet->getWaterEnable();
    if (on && height)
        *height = gWater->getDynamicHeight(&p);
    PROFILE_EXIT(gTagGetWaterHeight);
    return on;
}

// Takes the nearer of the two distances, but the 1024 cap applies only when the far clip is the
// nearer. With a far clip of 1500, a fog end of 1200 stays 1200, while one of 2000 gives 1024.
float waterFogWallDistance(float fogEnd, float farClip)
{
    float d = fogEnd;
    if (d > farClip) {
        d = farClip;
        if (farClip > 1024.0f)
            d = 1024.0f;
    }
    return d;
}
