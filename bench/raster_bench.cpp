// Frames per second of the software rasteriser: a 640 × 480 frame of a fixed
// set of textured, vertex-lit triangles (a wavy lit mesh filling the screen
// twice over, depth-tested, with a mip-mapped texture), copied out for
// display, beside a plain clear of the same EFB and XFB memory.

#include <math.h>
#include <string.h>

#include <vector>

#include "console/gx.h"
#include "console/gx_internal.h"
#include "console/mtx.h"
#include "ratio.h"

namespace {

const int kWidth = 640, kHeight = 480;
const int kGrid = 24;   // 24 × 24 quads a layer: 1152 triangles a layer

std::vector<u8> gXfb(kWidth * kHeight * 2);
std::vector<u8> gTexture;
GXTexObj gTexObj;

void setUpScene()
{
    GXInit(nullptr, 0);
    GXSetPixelFmt(GX_PF_RGB8_Z24, GX_ZC_LINEAR);
    GXSetViewport(0, 0, kWidth, kHeight, 0, 1);
    GXSetScissor(0, 0, kWidth, kHeight);
    GXSetDispCopySrc(0, 0, kWidth, kHeight);
    GXSetDispCopyDst(kWidth, kHeight);
    GXSetCopyClear({ 0, 0, 0, 255 }, 0xFFFFFF);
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

void BM_raster_frame(benchmark::State& state)
{
    setUpScene();
    GXCopyDisp(gXfb.data(), GX_TRUE);
    for (auto _ : state)
        drawFrame();
    state.counters["fps"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
    state.counters["triangles"] = (double)(2 * kGrid * kGrid * 2);
}

// The reference: clearing the same EFB colour and depth rows and the XFB.
void BM_clear_frame(benchmark::State& state)
{
    for (auto _ : state) {
        for (int y = 0; y < kHeight; y++) {
            memset(gGXEfbColor[y], 0, kWidth * 4);
            u32* depth = gGXEfbDepth[y];
            for (int x = 0; x < kWidth; x++)
                depth[x] = 0xFFFFFF;
        }
        memset(gXfb.data(), 16, gXfb.size());
        benchmark::DoNotOptimize(gXfb.data());
        benchmark::ClobberMemory();
    }
    state.counters["fps"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_raster_frame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_clear_frame)->Unit(benchmark::kMillisecond);
RUVU_BENCH_MAIN({ { "BM_raster_frame", "BM_clear_frame" } });
