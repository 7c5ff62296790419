// The software rasteriser against the console's frame. A 640 × 480 frame of
// a fixed set of textured, vertex-lit triangles (a wavy lit mesh filling the
// screen twice over, depth-tested, with a mip-mapped texture), copied out for
// display, on one host thread and on all of them, against a tenth of the
// console's 33.3 ms frame (all threads) and 10 ms (one thread). The empty
// frame (a full-screen clear quad and the display copy) against the memory
// floor of the same work: clearing colour and depth, copying the picture out
// and filling the display buffer. The post-effects' frame (the EFB copied
// into a texture and drawn back over the screen) against the same floor.

#include <math.h>
#include <string.h>

#include <vector>

#include "console/gx.h"
#include "console/gx_state.h"
#include "console/mtx.h"
#include "budget.h"
#include "ratio.h"

namespace {

const int kWidth = 640, kHeight = 480;
const int kGrid = 24;   // 24 × 24 quads a layer: 1152 triangles a layer

std::vector<u8> gXfb(kWidth * kHeight * 2);
std::vector<u8> gTexture;
GXTexObj gTexObj;

void setUpFrame()
{
    GXInit(nullptr, 0);
    GXSetPixelFmt(GX_PF_RGB8_Z24, GX_ZC_LINEAR);
    GXSetViewport(0, 0, kWidth, kHeight, 0, 1);
    GXSetScissor(0, 0, kWidth, kHeight);
    GXSetDispCopySrc(0, 0, kWidth, kHeight);
    GXSetDispCopyDst(kWidth, kHeight);
    GXSetCopyClear({ 0, 0, 0, 255 }, 0xFFFFFF);
}

void setUpScene()
{
    setUpFrame();
    Mtx44 p;
    C_MTXPerspective(p, 60, (f32)kWidth / kHeight, 1, 100);
    GXSetProjection(p, GX_PERSPECTIVE);
    GXSetCullMode(GX_CULL_NONE);
    GXSetZMode(GX_TRUE, GX_LEQUAL, GX_TRUE);

    // A 128 × 128 RGB565 texture with all its mip levels.
    gTexture.assign(GXGetTexBufferSize(128, 128, GX_TF_RGB565, GX_TRUE, 8), 0);
    size_t offset = 0;
    for (int s = 128; s >= 1; s /= 2) {
        std::vector<u8> rgba((size_t)s * s * 4);
        for (int i = 0; i < s * s; i++) {
            int x = i % s, y = i / s;
            rgba[i * 4 + 0] = (u8)(x * 255 / s);
            rgba[i * 4 + 1] = (u8)(y * 255 / s);
            rgba[i * 4 + 2] = ((x ^ y) & 8) ? 255 : 60;
            rgba[i * 4 + 3] = 255;
        }
        gxEncodeTexture(gTexture.data() + offset, GX_TF_RGB565, s, s, rgba.data(), nullptr);
        offset += gxTexLevelSize(GX_TF_RGB565, s, s);
    }
    GXInitTexObj(&gTexObj, gTexture.data(), 128, 128, GX_TF_RGB565, GX_REPEAT, GX_REPEAT, GX_TRUE);
    GXInitTexObjLOD(&gTexObj, GX_LIN_MIP_LIN, GX_LINEAR, 0, 7, 0, GX_FALSE, GX_FALSE, GX_ANISO_1);
    GXLoadTexObj(&gTexObj, GX_TEXMAP0);

    GXSetNumChans(1);
    GXSetChanCtrl(GX_COLOR0A0, GX_TRUE, GX_SRC_REG, GX_SRC_REG, GX_LIGHT0, GX_DF_CLAMP, GX_AF_NONE);
    GXSetChanAmbColor(GX_COLOR0A0, { 40, 40, 40, 255 });
    GXSetChanMatColor(GX_COLOR0A0, { 255, 255, 255, 255 });
    GXLightObj light;
    GXInitLightPos(&light, -500, 800, 1000);
    GXInitLightColor(&light, { 255, 240, 220, 255 });
    GXInitLightAttn(&light, 1, 0, 0, 1, 0, 0);
    GXLoadLightObjImm(&light, GX_LIGHT0);

    GXSetNumTexGens(1);
    GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY);
    GXSetNumTevStages(1);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
    GXSetTevOp(GX_TEVSTAGE0, GX_MODULATE);

    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxDesc(GX_VA_NRM, GX_DIRECT);
    GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_NRM, GX_NRM_XYZ, GX_F32, 0);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
}

void meshVertex(int i, int j, f32 z)
{
    f32 x = -4.0f + 8.0f * i / kGrid, y = -3.0f + 6.0f * j / kGrid;
    f32 h = 0.3f * sinf(x * 2) * cosf(y * 2);
    f32 nx = -0.6f * cosf(x * 2) * cosf(y * 2), ny = 0.6f * sinf(x * 2) * sinf(y * 2);
    f32 len = sqrtf(nx * nx + ny * ny + 1);
    GXPosition3f32(x, y, z + h);
    GXNormal3f32(nx / len, ny / len, 1 / len);
    GXTexCoord2f32(i * 4.0f / kGrid, j * 3.0f / kGrid);
}

// Two layers of the mesh, the far one first: every pixel is drawn twice.
void drawFrame()
{
    Mtx m;
    PSMTXIdentity(m);
    GXLoadPosMtxImm(m, GX_PNMTX0);
    GXLoadNrmMtxImm(m, GX_PNMTX0);
    for (f32 z : { -4.0f, -3.0f }) {
        for (int j = 0; j < kGrid; j++) {
            GXBegin(GX_TRIANGLESTRIP, GX_VTXFMT0, (kGrid + 1) * 2);
            for (int i = 0; i <= kGrid; i++) {
                meshVertex(i, j + 1, z * 1.5f);
                meshVertex(i, j, z * 1.5f);
            }
        }
    }
    GXCopyDisp(gXfb.data(), GX_TRUE);
}

// The frame set up for drawing in pixels: an orthographic projection of the
// screen, the identity position matrix and no lit channels.
void setUpScreenSpace()
{
    setUpFrame();
    Mtx44 o;
    C_MTXOrtho(o, 0, kHeight, 0, kWidth, 0, 1);
    GXSetProjection(o, GX_ORTHOGRAPHIC);
    Mtx m;
    PSMTXIdentity(m);
    GXLoadPosMtxImm(m, GX_PNMTX0);
    GXSetCurrentMtx(GX_PNMTX0);
    GXSetNumChans(0);
}

// Threads for a run: the argument, or 0 for all of the host's cores.
void useThreads(benchmark::State& state)
{
    gxSetRasterThreads((int)state.range(0));
    state.counters["threads"] = gxRasterThreads();
}

void BM_raster_frame(benchmark::State& state)
{
    useThreads(state);
    setUpScene();
    GXCopyDisp(gXfb.data(), GX_TRUE);
    for (auto _ : state)
        drawFrame();
    state.counters["fps"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
    state.counters["triangles"] = (double)(2 * kGrid * kGrid * 2);
    gxSetRasterThreads(0);
}

// The empty frame as the back end draws it: a full-screen quad of the clear
// colour just short of the far plane, then the display copy with the
// interlaced modes' vertical filter.
void BM_empty_frame(benchmark::State& state)
{
    useThreads(state);
    setUpScreenSpace();
    GXSetCopyFilter(GX_FALSE, nullptr, GX_TRUE, GXNtsc480IntDf.vfilter);
    GXSetNumTexGens(0);
    GXSetNumTevStages(1);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR_NULL);
    GXSetTevKColor(GX_KCOLOR0, { 20, 40, 80, 255 });
    GXSetTevKColorSel(GX_TEVSTAGE0, GX_TEV_KCSEL_K0);
    GXSetTevKAlphaSel(GX_TEVSTAGE0, GX_TEV_KASEL_K0_A);
    GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_KONST);
    GXSetTevAlphaIn(GX_TEVSTAGE0, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_KONST);
    GXSetZMode(GX_TRUE, GX_ALWAYS, GX_TRUE);
    GXSetCullMode(GX_CULL_NONE);
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    for (auto _ : state) {
        GXBegin(GX_QUADS, GX_VTXFMT0, 4);
        GXPosition3f32(0, 0, -0.99999f);
        GXPosition3f32(kWidth, 0, -0.99999f);
        GXPosition3f32(kWidth, kHeight, -0.99999f);
        GXPosition3f32(0, kHeight, -0.99999f);
        GXEnd();
        GXCopyDisp(gXfb.data(), GX_FALSE);
    }
    state.counters["fps"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
    gxSetRasterThreads(0);
}

// A frame as the post-effects draw it: the EFB copied into an RGBA8
// texture, loaded again and drawn back over the screen as a full-screen
// quad, then the display copy. A few of the EFB's pixels change each frame,
// as a scene's do where little moves: the copy rewrites the texture memory
// in place and the texture is decoded again at its load.
void BM_render_texture_frame(benchmark::State& state)
{
    useThreads(state);
    setUpScreenSpace();
    std::vector<u8> texture(GXGetTexBufferSize(kWidth, kHeight, GX_TF_RGBA8, GX_FALSE, 0));
    for (int y = 0; y < kHeight; y++)
        for (int x = 0; x < kWidth; x++)
            gxEfbPoke(x, y, { (u8)x, (u8)y, (u8)(x ^ y), 255 }, 0xFFFFFF);
    GXSetNumTexGens(1);
    GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY);
    GXSetNumTevStages(1);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR_NULL);
    GXSetTevOp(GX_TEVSTAGE0, GX_REPLACE);
    GXSetZMode(GX_FALSE, GX_ALWAYS, GX_FALSE);
    GXSetCullMode(GX_CULL_NONE);
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
    GXSetTexCopySrc(0, 0, kWidth, kHeight);
    GXSetTexCopyDst(kWidth, kHeight, GX_TF_RGBA8, GX_FALSE);
    int frame = 0;
    for (auto _ : state) {
        frame++;
        for (int i = 0; i < 16; i++)
            gxEfbPoke((frame * 37 + i * 41) % kWidth, (frame * 11 + i * 29) % kHeight, { (u8)frame, 0, 0, 255 },
                      0xFFFFFF);
        GXCopyTex(texture.data(), GX_FALSE);
        GXTexObj obj;
        GXInitTexObj(&obj, texture.data(), kWidth, kHeight, GX_TF_RGBA8, GX_CLAMP, GX_CLAMP, GX_FALSE);
        GXLoadTexObj(&obj, GX_TEXMAP0);
        GXBegin(GX_QUADS, GX_VTXFMT0, 4);
        GXPosition3f32(0, 0, -0.5f);           GXTexCoord2f32(0, 0);
        GXPosition3f32(kWidth, 0, -0.5f);      GXTexCoord2f32(1, 0);
        GXPosition3f32(kWidth, kHeight, -0.5f); GXTexCoord2f32(1, 1);
        GXPosition3f32(0, kHeight, -0.5f);      GXTexCoord2f32(0, 1);
        GXEnd();
        GXCopyDisp(gXfb.data(), GX_FALSE);
    }
    state.counters["fps"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
    gxSetRasterThreads(0);
}

// The floor: the same bytes written and read by the plainest loops.
void BM_memory_floor(benchmark::State& state)
{
    std::vector<u32> color(kWidth * kHeight), depth(kWidth * kHeight), picture(kWidth * kHeight);
    for (auto _ : state) {
        memset(color.data(), 0x40, color.size() * 4);
        std::fill(depth.begin(), depth.end(), 0xFFFFFFu);
        memcpy(picture.data(), color.data(), picture.size() * 4);
        memset(gXfb.data(), 16, gXfb.size());
        benchmark::DoNotOptimize(picture.data());
        benchmark::DoNotOptimize(depth.data());
        benchmark::DoNotOptimize(gXfb.data());
        benchmark::ClobberMemory();
    }
}

}  // namespace

BENCHMARK(BM_raster_frame)->ArgName("threads")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_empty_frame)->ArgName("threads")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_render_texture_frame)->ArgName("threads")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_memory_floor)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    initializeForRatios(argc, argv);
    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    fputs(ratioTable(reporter, { { "BM_empty_frame/threads:1/real_time", "BM_memory_floor" },
                                 { "BM_empty_frame/threads:0/real_time", "BM_memory_floor" },
                                 { "BM_render_texture_frame/threads:1/real_time", "BM_memory_floor" },
                                 { "BM_render_texture_frame/threads:0/real_time", "BM_memory_floor" } })
              .c_str(),
          stdout);
    // A tenth of the console's frame on all the host's cores, 10 ms on one.
    fputs(budgetTable(reporter, { { "BM_raster_frame/threads:0/real_time", 33.3 / 10 },
                                  { "BM_raster_frame/threads:1/real_time", 10.0 } })
              .c_str(),
          stdout);
    benchmark::Shutdown();
    return 0;
}
