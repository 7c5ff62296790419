// Feeds arbitrary bytes to the GX stand-in as a display list, with the
// vertex descriptor, the attribute formats, the arrays, a texture, the TEV
// and the matrices also taken from the input. Whatever the bytes, drawing
// must neither crash nor read outside the arrays, the texture or the list.
//
// Input: 64 bytes of set-up, 96 bytes of array data (the arrays' only
// memory; every index is checked against it), 256 bytes of texture and
// palette, then the display list (after a primitive command made from the
// set-up bytes, for most inputs).

#include <stdint.h>
#include <string.h>

#include <vector>

#include "console/gx.h"
#include "console/gx_state.h"
#include "console/mtx.h"
#include "fuzz_support.h"

namespace {

struct SReader {
    const u8* p;
    size_t left;
    u8 byte()
    {
        if (!left)
            return 0;
        left--;
        return *p++;
    }
    f32 number()
    {
        u8 b[4] = { byte(), byte(), byte(), byte() };
        f32 f;
        memcpy(&f, b, 4);
        return f;
    }
};

const size_t kSetup = 64, kArrays = 96, kTexture = 256;

void setUp(SReader& r, const u8* arrays, const u8* texture)
{
    GXInit(nullptr, 0);
    // A small frame keeps each run quick; the guard band, clipping and
    // scissor paths are the same at any size.
    GXSetViewport(0, 0, 64, 48, 0, 1);
    GXSetScissor(0, 0, 64, 48);
    Mtx44 p;
    C_MTXPerspective(p, 60, 4.0f / 3.0f, 1, 1000);
    GXSetProjection(p, (r.byte() & 1) ? GX_ORTHOGRAPHIC : GX_PERSPECTIVE);

    // Descriptor: two bits an attribute.
    static const GXAttr kAttrs[] = { GX_VA_PNMTXIDX, GX_VA_TEX0MTXIDX, GX_VA_POS, GX_VA_NRM, GX_VA_CLR0,
                                     GX_VA_CLR1, GX_VA_TEX0, GX_VA_TEX1, GX_VA_TEX2 };
    for (GXAttr a : kAttrs)
        GXSetVtxDesc(a, (GXAttrType)(r.byte() & 3));
    if (r.byte() & 1)
        GXSetVtxDesc(GX_VA_NBT, (GXAttrType)(r.byte() & 3));

    // The same formats in every vertex format; fractions of up to 31 bits.
    for (int f = 0; f < GX_MAX_VTXFMT; f++) {
        GXSetVtxAttrFmt((GXVtxFmt)f, GX_VA_POS, (GXCompCnt)(r.p[0] & 1), (GXCompType)(r.p[1] % 5), r.p[2]);
        GXSetVtxAttrFmt((GXVtxFmt)f, GX_VA_NRM, (GXCompCnt)(r.p[3] % 3), (GXCompType)(r.p[4] % 5), 0);
        GXSetVtxAttrFmt((GXVtxFmt)f, GX_VA_CLR0, GX_CLR_RGBA, (GXCompType)(r.p[5] % 6), 0);
        GXSetVtxAttrFmt((GXVtxFmt)f, GX_VA_CLR1, GX_CLR_RGBA, (GXCompType)(r.p[6] % 6), 0);
        for (int t = 0; t < 3; t++)
            GXSetVtxAttrFmt((GXVtxFmt)f, (GXAttr)(GX_VA_TEX0 + t), (GXCompCnt)(r.p[7] & 1),
                            (GXCompType)(r.p[8 + t] % 5), r.p[11]);
    }
    for (int i = 0; i < 12; i++)
        r.byte();

    // Arrays: all in the one block, at fuzzed offsets and strides.
    static const GXAttr kArrayAttrs[] = { GX_VA_POS, GX_VA_NRM, GX_VA_CLR0, GX_VA_CLR1, GX_VA_TEX0, GX_VA_TEX1, GX_VA_TEX2 };
    for (GXAttr a : kArrayAttrs) {
        u8 offset = r.byte() % kArrays;
        GXSetArray(a, arrays + offset, r.byte());
        gxSetArrayLimit(a, arrays + kArrays);
    }

    // Lighting, texture coordinates and TEV.
    GXSetNumChans(r.byte() % 3);
    u8 chan = r.byte();
    GXSetChanCtrl(GX_COLOR0A0, chan & 1, (GXColorSrc)(chan >> 1 & 1), (GXColorSrc)(chan >> 2 & 1), r.byte(),
                  (GXDiffuseFn)(chan >> 3 & 3), (GXAttnFn)((chan >> 5) % 3));
    GXLightObj light;
    GXInitLightPos(&light, r.number(), r.number(), r.number());
    GXInitLightColor(&light, { 255, 200, 100, 255 });
    GXInitLightSpot(&light, 30, (GXSpotFn)(r.byte() % 7));
    GXLoadLightObjImm(&light, GX_LIGHT0);
    GXSetNumTexGens(r.byte() % 9);
    for (int i = 0; i < 3; i++) {
        u8 g = r.byte();
        GXSetTexCoordGen2((GXTexCoordID)i, (GXTexGenType)(g % 11), (GXTexGenSrc)(r.byte() % 21), r.byte(),
                          g >> 7, r.byte());
    }
    GXSetNumTevStages(r.byte());
    for (int s = 0; s < 2; s++) {
        GXSetTevOrder((GXTevStageID)s, (GXTexCoordID)(r.byte() & 7), r.byte() & 7, (GXChannelID)(r.byte() % 9));
        GXSetTevColorIn((GXTevStageID)s, (GXTevColorArg)(r.byte() & 15), (GXTevColorArg)(r.byte() & 15),
                        GX_CC_TEXA, (GXTevColorArg)(r.byte() & 15));
        GXSetTevColorOp((GXTevStageID)s, (GXTevOp)(r.byte() & 15), GX_TB_ADDHALF, (GXTevScale)(r.byte() & 3),
                        r.byte() & 1, GX_TEVPREV);
        u8 ind = r.byte();
        GXSetTevIndirect((GXTevStageID)s, GX_INDTEXSTAGE0, (GXIndTexFormat)(ind & 3), (GXIndTexBiasSel)(ind >> 2 & 7),
                         (GXIndTexMtxID)(ind >> 5), (GXIndTexWrap)(r.byte()), (GXIndTexWrap)(r.byte() & 7),
                         ind & 1, GX_FALSE, GX_ITBA_OFF);
    }
    GXSetNumIndStages(r.byte() & 1);
    GXSetIndTexOrder(GX_INDTEXSTAGE0, (GXTexCoordID)(r.byte() & 7), (GXTexMapID)(r.byte() & 7));
    f32 ind[2][3] = { { r.number(), 0.5f, 0 }, { 0, r.number(), 0 } };
    GXSetIndTexMtx(GX_ITM_0, ind, (s8)r.byte());

    // An 8 × 8 texture of any format (mip-mapped or not) and its palette.
    static const u32 kFormats[] = { GX_TF_I4, GX_TF_I8, GX_TF_IA4, GX_TF_IA8, GX_TF_RGB565, GX_TF_RGB5A3,
                                    GX_TF_RGBA8, GX_TF_C4, GX_TF_C8, GX_TF_CMPR };
    u8 t = r.byte();
    GXTexObj obj;
    GXInitTexObj(&obj, texture, 8, 8, (GXTexFmt)kFormats[t % 10], (GXTexWrapMode)(t >> 4 & 3),
                 (GXTexWrapMode)(t >> 6), (t >> 3) & 1);
    GXInitTexObjLOD(&obj, (GXTexFilter)(r.byte() % 6), GX_LINEAR, 0, r.number(), r.number(), 0, 0, GX_ANISO_1);
    GXTlutObj tlut;
    GXInitTlutObj(&tlut, texture + 128, (GXTlutFmt)(t % 3), 64);
    GXLoadTlut(&tlut, GX_TLUT0);
    for (int m = 0; m < GX_MAX_TEXMAP; m++)
        GXLoadTexObj(&obj, (GXTexMapID)m);

    GXSetCullMode((GXCullMode)(r.byte() & 3));
    GXSetFog((GXFogType)(r.byte() & 15), r.number(), r.number(), 1, 1000, { 1, 2, 3, 4 });
    GXSetBlendMode((GXBlendMode)(r.byte() & 3), (GXBlendFactor)(r.byte() & 7), (GXBlendFactor)(r.byte() & 7),
                   (GXLogicOp)(r.byte() & 15));
    GXSetZMode(r.byte() & 1, (GXCompare)(r.byte() & 7), GX_TRUE);

    // The model-view matrix from the input, any floats at all.
    Mtx m;
    PSMTXTrans(m, 0, 0, -50);
    if (r.byte() & 1)
        for (int i = 0; i < 12; i++)
            m[i / 4][i % 4] = r.number();
    GXLoadPosMtxImm(m, GX_PNMTX0);
    GXLoadNrmMtxImm(m, GX_PNMTX0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setUpFuzzTarget();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < kSetup + kArrays + kTexture)
        return 0;
    // Copies of exactly their sizes, so that a read past either end is seen.
    std::vector<u8> arrays(data + kSetup, data + kSetup + kArrays);
    // The texture's largest level set (RGBA8 with mip-maps: 256 + 3 × 64
    // bytes) fits in 448; the palette sits inside it.
    std::vector<u8> texture(448, 0);
    memcpy(texture.data(), data + kSetup + kArrays, kTexture);
    SReader r = { data, kSetup };
    setUp(r, arrays.data(), texture.data());
    std::vector<u8> list;
    // Most inputs start the list with a primitive command of their own
    // choosing, so that the vertex decoding and drawing are reached often.
    u8 head = r.byte();
    if (head & 1) {
        static const u8 kPrimitives[] = { GX_QUADS, GX_TRIANGLES, GX_TRIANGLESTRIP, GX_TRIANGLEFAN,
                                          GX_LINES, GX_LINESTRIP, GX_POINTS };
        list.push_back((u8)(kPrimitives[(head >> 1) % 7] | (head >> 4 & 7)));
        list.push_back(0);
        list.push_back(r.byte() % 48);
    }
    list.insert(list.end(), data + kSetup + kArrays + kTexture, data + size);
    GXCallDisplayList(list.data(), (u32)list.size());
    return 0;
}
