// Shared insides of the GX stand-in: the recorded state, the EFB and the
// entry points between its files. Only src/console/gx_*.cpp include it.
#pragma once

#include <stddef.h>
#include <stdlib.h>

#include "console/gx.h"
#include "console/gx_state.h"
#include "console/os.h"

// Scratch of the vertex stages, kept outside the engine's heaps as the
// hardware's own memory would be: grown to `count` items when it holds
// fewer, and answered.
template <typename T>
T* grownScratch(T*& buffer, size_t& capacity, size_t count)
{
    if (count > capacity) {
        T* bigger = (T*)realloc(buffer, sizeof(T) * count);
        if (!bigger)
            OSPanic(__FILE__, __LINE__, "out of host memory for vertices");
        buffer = bigger;
        capacity = count;
    }
    return buffer;
}

// One vertex after the vertex loader: every attribute as floats, whatever the
// format it arrived in.
struct SGXVertex {
    u8  pnMtxIdx;
    u8  texMtxIdx[8];
    f32 pos[3];
    f32 nrm[9];          // normal, binormal, tangent
    f32 clr[2][4];       // 0..1
    f32 tex[8][2];
};

extern SGXState    gGX;
extern SGXCounters gGXCounters;

// The EFB, kGXEfbMaxWidth × kGXEfbMaxHeight. Drawing is queued (gx_queue.cpp):
// anything that reads or writes these arrays outside the queue's own
// rasterising and commands calls gxFinishDrawing first.
extern u8  gGXEfbColor[kGXEfbMaxHeight][kGXEfbMaxWidth][4];
extern u32 gGXEfbDepth[kGXEfbMaxHeight][kGXEfbMaxWidth];

// Resets the state to the power-on defaults (GXInit).
void gxResetState();
// Clears the vertex assembly (GXInit, and after a damaged primitive).
void gxResetVertexLoader();

// Decodes vertices first .. end − 1 of a primitive into out[first .. end − 1];
// false when one cannot be decoded. Runs on the host's threads.
typedef bool (*GXVertexDecoder)(int first, int end, SGXVertex* out, void* context);
// Decodes `count` vertices into `vertices` and transforms them, blocks of
// them on the host's threads, then clips and sets up the primitive and
// queues its triangles (gx_raster.cpp). The primitive's corners are
// `corners` of them: corner i is vertex at[i], or vertex i when `at` is null
// (corners == count then). False, drawing nothing, when a vertex cannot be
// decoded.
bool gxDrawPrimitive(u8 primitive, SGXVertex* vertices, int count, GXVertexDecoder decode, void* context,
                     const u32* at, int corners);

// The vertex lighting of a draw, taken from the state once for all its
// vertices: each channel control's lights in the order of their numbers,
// their values four to a vector, and the colours as the fractions the sums
// add (bytes / 255).
struct SGXLightControl {
    u8 enable, matFromVertex, ambFromVertex, diffuseFn, attnFn;
    int lights;                                    // the lights it enables
    alignas(16) f32 colour[8][4];                  // each one's colour
    alignas(16) f32 pos[3][8], dir[3][8], a[3][8], k[3][8];   // each one's, by component
    alignas(16) f32 mat[4], amb[4];                // the registers' colours
};

struct SGXLightPlan {
    int channels;                   // channels lit (the state's, at most 2)
    SGXLightControl control[2][2];  // by channel: the colour's, the alpha's
    bool alphaAsColour[2];          // the alpha's control is the colour's in every field
};

void gxPlanLighting(SGXLightPlan& plan);
// A vertex's lit channels: channel c's colour and alpha in out[4c .. 4c + 3],
// for the plan's channels; `eye` its place and `n` its normal in eye space.
// The same numbers, to the bit, as each light's terms and each component's
// sum worked out one at a time in the lights' order.
void gxLightVertex(const SGXLightPlan& plan, const SGXVertex& v, const f32 eye[3], const f32 n[3], f32* out);

// ---- Textures (gx_texture.cpp) ------------------------------------------------------

// The texels of a decoded map: RGBA bytes of each level, laid out so that
// a bilinear footprint is one 16-byte read. A level of w × h keeps h rows
// of w + 1 cells; cell (x, y) holds texel (x, y) and below it texel
// (x, y + 1), the bottom row's taking the top row's (as a repeat wraps),
// and cell w repeats cell 0 (the right edge wraps the same way). Cells
// (x, y) and (x + 1, y) are then the four texels around a point, in the
// order (x, y), (x, y + 1), (x + 1, y), (x + 1, y + 1); a texel is twice
// kept, so a level takes 8·(w + 1)·h bytes (gxTexLevelBytes).
struct SGXTexLevels {
    int levels;
    int width[12], height[12];
    u8* rgba[12];
    u8 pow2[12];          // the level's sides are powers of two
};

// The texel (x, y) of a level w wide (0 <= x < w): its place in the
// level's 32-bit words. The texel below it is the next word.
inline size_t gxTexelIndex(int w, int x, int y)
{
    return ((size_t)y * (size_t)(w + 1) + (size_t)x) * 2;
}

// The bytes of a decoded level of w × h.
inline size_t gxTexLevelBytes(int w, int h)
{
    return (size_t)(w + 1) * (size_t)h * 8;
}

struct SGXTexImage;

// What sampling a texture map reads, taken when a draw is set up: the map's
// decoded image (held until the draw is rasterised) and its object's filter,
// wrap and level-of-detail settings.
struct SGXSampler {
    SGXTexImage* image;           // null when nothing is loaded or it cannot be decoded
    const SGXTexLevels* levels;   // null: every sample is 0
    int width, height;            // the object's size, for the level of detail (0 × 0 when none is loaded)
    u8 wrapS, wrapT, minFilter, magFilter;
    f32 minLod, maxLod, lodBias;
    bool lodMatters;              // false when the level of detail cannot change a sample
    // Trilinear, with no bias, over more than one level and a maximum of at
    // least 0 (gxLodRange): the pixel stages then take each lane's level and
    // blend from the 1/256 step of its level of detail, held between these
    // bounds' own steps, made once here rather than at every sample.
    bool trilinearSteps;
    s32 loStep, hiStep;           // the bounds times 256, rounded down (when trilinearSteps)
};

// The largest byte of each channel of a decoded map's texels over blocks
// of each level: step k of a level keeps, for each block of 2^k × 2^k of
// its texels (those past the level's edge left out), the four largest
// bytes packed as gxTexelAt packs a texel. Step 0 is the level's texels.
struct SGXTexMaxes {
    int levels;
    int steps[12];                 // of each level, down to one block
    int width[12][16], height[12][16];
    const u32* block[12][16];
    u32 all;                       // the largest bytes of every level
    u32 least;                     // and the smallest
    // By channel and value v: the box (x0, y0, x1, y1) of the top level's
    // texels whose byte is at least v (x0 > x1 when there are none), made
    // by gxTexBoxes.
    bool boxed;
    s16 box[4][257][4];
};

// The maxima of an image's texels, made at the first call after it was
// decoded and kept with it; null while its texels are still to be decoded
// (or none could be).
const SGXTexMaxes* gxTexMaxes(SGXTexImage* image);
// gxTexMaxes with its boxes made.
const SGXTexMaxes* gxTexBoxes(SGXTexImage* image);

// The bytes of a and b, each the larger.
inline u32 gxMaxBytes(u32 a, u32 b)
{
    u32 out = 0;
    for (int i = 0; i < 32; i += 8) {
        const u32 x = a >> i & 255, y = b >> i & 255;
        out |= (x > y ? x : y) << i;
    }
    return out;
}

// The largest bytes of level `level`'s texels (x, y) with x0 <= x <= x1 and
// y0 <= y <= y1 (within the level), or of a few more around them: the
// blocks of the smallest step that cover the rectangle with at most three
// across and three down.
inline u32 gxTexMaxOver(const SGXTexMaxes& m, int level, int x0, int y0, int x1, int y1)
{
    int k = 0;
    while ((x1 >> k) - (x0 >> k) > 2 || (y1 >> k) - (y0 >> k) > 2)
        k++;
    if (k >= m.steps[level])
        return m.all;
    const u32* block = m.block[level][k];
    const int w = m.width[level][k];
    u32 most = 0;
    for (int y = y0 >> k; y <= y1 >> k; y++)
        for (int x = x0 >> k; x <= x1 >> k; x++)
            most = gxMaxBytes(most, block[y * w + x]);
    return most;
}

// The sampler of texture map `map`, decoding its texels at the first use
// after a load or an invalidation. The image is not held: gxHoldTexImage.
void gxMapSampler(int map, SGXSampler& out);
void gxHoldTexImage(SGXTexImage* image);
void gxReleaseTexImage(SGXTexImage* image);
// Samples at (s, t) in normalised coordinates with the level of detail `lod`
// (0 the top level); answers the texel's RGBA bytes as they lie in memory
// (red in the low byte). gx_sample.h has the top level's fast path.
u32 gxSample(const SGXSampler& sampler, f32 s, f32 t, f32 lod);
// Every loaded map reads its texels again at its next use.
void gxInvalidateDecodedTextures();

// ---- Queued drawing (gx_raster.cpp, gx_pixel_*, gx_queue.cpp) ----------------------

// A plane of a value over the screen: value at (0, 0), change per pixel
// across and down.
struct SGXPlane {
    f32 a0, dx, dy;
};

// The per-pixel state of a draw, compiled once for the primitives that share
// it (gx_raster.cpp) and read by the pixel stages (gx_pixel_*).
struct SGXTevStageSetup {
    u8 colorIn[4], alphaIn[4];
    u8 colorSrc[4][3], alphaSrc[4];   // the inputs as the pixel stages number their sources
    u8 colorOp, colorBias, colorScale, colorClamp, colorOut;
    u8 alphaOp, alphaBias, alphaScale, alphaClamp, alphaOut;
    u8 rasSwap[4], texSwap[4];
    s8 chan;                  // rasterised colour channel, -1 for none
    s8 coord;                 // texture coordinate, -1 for none
    u8 map;
    u8 textured, lodMatters, indirect;
    u8 colorLerpZero, alphaLerpZero;   // a and b are zero: the lerp adds nothing
    u8 colorKind, alphaKind;           // how each combines (gx_pixel_tev.cpp)
    u8 texSwapPlain;                   // the texel's channels are not swapped
    u8 colorBytes, alphaBytes;         // every input the combiner reads is 0..255 (gxCompileTevRegisters)
    u8 colorUnread, alphaUnread;       // no later stage nor the pixel reads the result (gxCompileTevRegisters)
    u8 topSampling;                    // how it samples when only the top level can be read (gxCompileSampling)
    u8 indStage, indFormat, indBias, indMatrix, indWrapS, indWrapT, indAddPrev;
    s32 konst[4];
};

struct SGXDrawSetup {
    int stages;
    SGXTevStageSetup stage[GX_MAX_TEVSTAGE];
    s32 tevRegs[4][4];
    s32 tevRegLanes[16][4];   // the registers' first values as the pixel stages keep them
    u32 regsRead;             // those some stage reads before a stage writes them (gxCompileTevRegisters)
    u8 rasRead;               // bit c·4 + k: a stage reads component k of rasterised channel c (gxCompileTevRegisters)
    u8 outBytes;              // the last values of the previous colour and alpha are 0..255 (gxCompileTevRegisters)
    // The stages are a chain of modulations the pixel stages run with a body
    // of their own (gxCompileTevRegisters): kChain* of gx_pixel_lanes.h, and
    // the source of the rasterised colour the first stage reads.
    u8 chain, chainRas;
    u8 chainAdds;             // bit i: stage i adds its texel weighting its constant colour to the chain's
    // The one stage passes its texel's colour through, its alpha the
    // texel's or a constant byte: kUnlit* of gx_pixel_lanes.h, and that byte.
    u8 unlit, unlitAlpha;
    int chans;                // rasterised colour channels, 0..2
    u8 coordUsed[8];
    u8 coordFootprint[8];     // a stage works out a level of detail from the coordinate's steps
    int coords;               // texture coordinates interpolated
    u8 coordList[8];
    u8 fog, alphaChannel, depth16, constantColor;
    // Indirect texturing.
    u8 indTexOrder[GX_MAX_INDTEXSTAGE][2];
    u8 indTexScale[GX_MAX_INDTEXSTAGE][2];
    f32 indMtx[3][2][3];
    s8 indMtxScale[3];
    // Fog, alpha test, depth and blending.
    u8 fogType;
    f32 fogStartZ, fogEndZ, fogNearZ, fogFarZ;
    u8 fogColor[3];
    u8 blendMode, blendSrc, blendDst, logicOp;
    u8 alphaComp0, alphaRef0, alphaOp, alphaComp1, alphaRef1;
    u8 alphaAlways;           // the alpha test passes every pixel
    u8 zEnable, zFunc, zUpdate;
    u8 colorUpdate, alphaUpdate, dstAlphaEnable, dstAlpha, pixelFmt;
    // The colour written replaces the EFB's whole, and every pixel that
    // passes the depth test is written: the last such triangle to pass at a
    // pixel decides its colour (gxMarkRows).
    u8 opaque;
    // Every pixel that passes the depth test is written (or none is): what
    // drawing it does to the depth buffer and to the count of pixels written
    // is known without shading. Plain fills are left out: they cost less to
    // draw than to mark.
    u8 markable;
    // The TEV's result when no stage reads a texture or a rasterised colour.
    s32 constant[4];
    u8 constantPasses;        // whether that result passes the alpha test
    SGXSampler samplers[GX_MAX_TEXMAP];
    // Planes of each triangle: depth, 1/w, then the colour channels' four
    // components, then s, t, q of each used coordinate, then eye depth for fog.
    int planes;
    int planeClr, planeTex, planeEyeZ;
};

// A triangle ready for the pixels: its box within the scissor, its edge
// functions at the box's first pixel centre, and its planes (the draw's
// `planes` of them follow the record).
struct SGXTriangle {
    const SGXDrawSetup* setup;
    s32 x0, y0, x1, y1;       // pixels, inclusive
    s64 e0[3], ex[3], ey[3];  // edge values, and their change per pixel across and down
    s64 threshold[3];         // a pixel is inside edge i when its value reaches this (0, or 1 for an edge that does not own its pixels)
    SGXPlane plane[1];
};

// Draws rows y0..y1 of a triangle (gx_pixel_rows.cpp); answers the pixels written.
u32 gxRasterRows(const SGXTriangle& t, int y0, int y1);

// Hidden-surface removal over a run of a band's triangles (gx_queue.cpp).
// A pixel's colour is decided from the last triangle that replaces it whole
// (SGXDrawSetup::opaque) on: the triangles before that one there can be left
// out, once the depth buffer is given the value drawing them all would have
// left. The marking pass follows the depth buffer as drawing the run in order
// would, on a copy, and marks each pixel with the last triangle that replaces
// it and the depth just after that one; the drawing pass then draws each
// triangle's pixels from their mark on, the marked triangle without its depth
// test. It takes runs of triangles that write every pixel passing the depth
// test as drawing them would (SGXDrawSetup::markable). The EFB ends as
// drawing the run in order leaves it.
struct SGXBandMarks {
    enum { kStride = kGXEfbMaxWidth + 4 };
    int top;              // the EFB row of the marks' first row
    u32* last;            // run index of the last replacing triangle, or kNone (rows of kStride)
    u32* depthAfter;      // the depth just after it
    u32* depth;           // the copy the marking pass follows (rows of kGXEfbMaxWidth)
    enum : u32 { kNone = 0xFFFFFFFFu };
};
// The marking pass of rows y0..y1 of the run's triangle `index`; answers the
// pixels drawing it in order writes.
u32 gxMarkRows(const SGXTriangle& t, int y0, int y1, u32 index, const SGXBandMarks& marks);
// The drawing pass of rows y0..y1 of the run's triangle `index`.
void gxDrawMarkedRows(const SGXTriangle& t, int y0, int y1, u32 index, const SGXBandMarks& marks);
// Numbers a stage's inputs as the pixel stages keep them (gx_pixel_tev.cpp).
void gxCompileTevSources(SGXTevStageSetup& stage, int index);
// The stages' short sampling path: where only the top level of a map can
// be read, and how it wraps (kTop*); after the samplers are taken
// (gx_pixel_tev.cpp).
enum { kTopNone, kTopClamp, kTopPow2, kTopAny };
void gxCompileSampling(SGXDrawSetup& setup);
// Finds which registers' first values the stages read (gx_pixel_tev.cpp).
void gxCompileTevRegisters(SGXDrawSetup& setup);
// Works out the colour of a draw whose stages read neither textures nor
// rasterised colours, and whether it passes the alpha test (gx_pixel_tev.cpp).
void gxConstantTev(SGXDrawSetup& setup);

// The queue of triangles waiting for the pixels (gx_queue.cpp). Triangles
// and commands are drawn and run in their order on the render thread while
// the caller goes on; the caller waits only where it reads what they make.
// Space for a triangle with `planes` planes; gxQueueTriangle commits it.
SGXTriangle* gxQueueSpace(int planes);
void gxQueueTriangle(SGXTriangle* triangle);
// A draw setup that lives until no queued triangle can read it; answers a
// copy equal to the last one when nothing changed, and holds its images.
const SGXDrawSetup* gxQueueSetup(const SGXDrawSetup& setup);
// A copy of a draw setup that lives as long as the batch being filled, for
// its triangles alone; it must sample no map.
const SGXDrawSetup* gxQueueBatchSetup(const SGXDrawSetup& setup);
// The number of the batch being filled: a copy gxQueueBatchSetup made while
// it is the same may be used again.
u64 gxQueueFillingBatch();
// Queues run(a copy of payload) after the triangles queued so far; it runs
// on the render thread, and may use gxParallelFor. It may use host memory
// (memory, memoryBytes; or none), which it writes (a copy: gxAwaitWritesTo
// waits for it) or only reads; gxAwaitMemoryUse and gxAwaitRelease wait for
// either. Answers the number of the batch it ends, for gxAwaitBatch.
enum { kGXCommandBytes = 256 };
u64 gxQueueCommand(void (*run)(void* payload), const void* payload, size_t bytes, const void* memory,
                   size_t memoryBytes, bool writes);
// Waits until the batch numbered (and those before it) are drawn.
void gxAwaitBatch(u64 number);
// The same for a batch already handed on, touching nothing else of the
// queue: any thread may call it.
void gxAwaitDrawn(u64 number);
// Waits until no queued command still to run writes the bytes p .. p + bytes − 1.
void gxAwaitWritesTo(const void* p, size_t bytes);
// Whether a queued command still to run writes any of those bytes.
bool gxWritesPending(const void* p, size_t bytes);
// Whether the batch numbered (and those before it) are drawn.
bool gxBatchDrawn(u64 number);
// Waits until every queued command that writes or reads host memory has run.
void gxAwaitMemoryUse();
// Hands what is queued on to be drawn, without waiting.
void gxSubmitDrawing();
// Rasterises everything queued and runs every command; returns when the EFB
// holds every pixel drawn so far.
void gxFinishDrawing();
// Runs run(item, context) for items 0 .. items − 1 on the host's threads
// (the caller's among them) and returns when all are done; work of fewer
// than a few thousand pixels, and a loop started inside an item, stays on
// the calling thread. Items must not share what they write.
void gxParallelFor(int items, void (*run)(int item, void* context), void* context, u64 pixels);
// Whether gxParallelFor would share such items among the host's threads.
bool gxParallelShares(int items, u64 pixels);
