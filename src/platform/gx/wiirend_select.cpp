// Texture selection (only the stage table; the draw loads), the shared
// 16-colour palette, the memory texture, texture matrices, material switches
// and the screen-space sprite.
#include <string.h>

#include "core/memory/gtfo.h"
#include "platform/gx/wiirend_internal.h"
#include "platform/gx/renderer_state.h"

// Names the palette block, the TLUT object and the TLUT that setClut fills. setClut wraps this
// index but does not advance it, so a memory texture set up straight afterwards refers to the same
// palette.
int lastTLUT;
bool gUsePlanarReflectionUVMapping;
bool materialUseVertexColor = true, materialUseVertexAlpha = true, materialUseFoliageLighting;
float materialEmbossTexelOffset = 4.0f;
int materialUVChannels;

// 16 blocks of 16 RGB5A3 entries (big-endian, as GX reads them).
alignas(32) static u8 temporaryTLUT[16][16 * 2];
static GXTlutObj tlutObj[16];
static CGXTexture memoryTexture;
static GXTexObj memoryTextureObj;
static CGXTexture fontTexture;
static GXTexObj fontTextureObj;

void resetTextureStageTables()
{
    // Stages not in the pair list below keep kNoTexMap, and the select and disable calls refuse
    // them.
    memset(textureStageMapID, kNoTexMap, sizeof(textureStageMapID));
    // Pairs of stage and texture map. Stages can share a map: 13, 23 and 33 all use map 7, so only
    // one of them can have its texture there at a time.
    static const u8 stageMaps[][2] = {{0, 0}, {1, 6}, {3, 1}, {6, 2}, {8, 3}, {10, 3}, {12, 4},
                                      {13, 7}, {20, 5}, {21, 6}, {23, 7}, {33, 7}, {35, 1}};
    for (const auto& s : stageMaps)
        textureStageMapID[s[0]] = s[1];
    memset(clampModeS, GX_CLAMP, sizeof(clampModeS));
    memset(clampModeT, GX_CLAMP, sizeof(clampModeT));
    // desiredTexture is indexed by stage, but lastTexture by texture map, so the two cannot be
    // compared with the same index.
    memset(desiredTexture, 0, sizeof(desiredTexture));
    memset(lastTexture, 0, sizeof(lastTexture));
}

static bool stageHasMap(int stage)
{
    // The range test must come first, because it guards the table lookup after it.
    return stage >= 0 && stage < kNumTextureStages && textureStageMapID[stage] != kNoTexMap;
}

int APIDLLselectTexture(int slot, int stage)
{
    if (!stageHasMap(stage) || slot < 0 || slot >= kMaxTextures)
        return 0;
    desiredTexture[stage] = &textureList[slot];
    return 1;
}

int APIDLLdisableTextureStage(int stage)
{
    if (!stageHasMap(stage))
        return 0;
    desiredTexture[stage] = nullptr;
    if (stage == 33)
        gUsePlanarReflectionUVMapping = true;
    return 1;
}

// Passing null restores the same values that the globals start with.
int APIDLLselectMaterial(const SMaterialRenderInfo* material)
{
    if (!material) {
        materialUseVertexColor = true;
        materialUseVertexAlpha = true;
        materialUseFoliageLighting = false;
        materialEmbossTexelOffset = 4.0f;
        materialUVChannels = 0;
        return 1;
    }
    // Each switch is one bit: flags of 0x180000 turn vertex colour and vertex alpha on and leave
    // foliage lighting off.
    materialUseVertexColor = (material->flags >> 20) & 1;
    materialUseVertexAlpha = (material->flags >> 19) & 1;
    materialUseFoliageLighting = (material->flags >> 16) & 1;
    materialEmbossTexelOffset = material->embossTexelOffset;
    materialUVChannels = material->uvChannels;
    return 1;
}

// A matrix is eight floats, copied into slot 0 to 2. With a null matrix, the slot goes back to
// identity, and a negative index resets all the slots. A refused index changes nothing and
// requests no reload.
int APIDLLsetTextureTransform(const float* matrix, int index)
{
    static const float kIdentity2x4[2][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}};
    if (matrix) {
        // Indices outside the three matrices would write past them.
        if (index < 0 || index > 2)
            return 0;
        memcpy(texMat2x4[index], matrix, sizeof(texMat2x4[index]));
    } else if (index < 0) {
        for (auto& m : texMat2x4)
            memcpy(m, kIdentity2x4, sizeof(m));
    } else if (index <= 2) {
        memcpy(texMat2x4[index], kIdentity2x4, sizeof(kIdentity2x4));
    } else {
        return 0;
    }
    reloadMatrices = true;
    return 1;
}

int APIDLLsetClut(int count, int, const u32* colours)
{
    if (!colours)
        GTFO("Palette not supplied for setClut()");
    // Wait until the GPU has finished with the palette it is replacing.
    GXSetDrawSync(0xFEED);
    // The number of polls is bounded, so a token that does not arrive delays the call but cannot
    // hang it.
    for (int i = 0; i < 10000 && GXReadDrawSync() != 0xFEED; i++) {
    }
    // A second, different token replaces the first; otherwise the next call would read the old
    // 0xFEED and not wait at all.
    GXSetDrawSync(0xBEEF);
    for (int i = 0; i < 10000 && GXReadDrawSync() != 0xBEEF; i++) {
    }
    if (lastTLUT >= 16)
        lastTLUT = 0;
    u8* entries = temporaryTLUT[lastTLUT];
    // All 16 colours are read whatever the count, so the array must hold 16.
    for (int i = 0; i < 16; i++) {
        const u32 c = colours[i];
        u16 e = 0;
        // Zero alpha gives entry 0, which is fully transparent; any other alpha becomes opaque
        // with five bits per channel. For example, 0xFFFF8000 gives red 31, green 16 and blue 0,
        // stored as 0xFE00.
        if (c >> 24)
            e = (u16)(0x8000 | ((c >> 19) & 31) << 10 | ((c >> 11) & 31) << 5 | ((c >> 3) & 31));
        gxStoreBE16(entries + 2 * i, e);
    }
    // At most 16 entries live in a block.
    const u16 n = (u16)(count < 0 ? 0 : (count > 16 ? 16 : count));
    GXInitTlutObj(&tlutObj[lastTLUT], entries, GX_TL_RGB5A3, n);
    GXLoadTlut(&tlutObj[lastTLUT], (u32)lastTLUT);
    // A new palette changes how a paletted texture looks while its record stays the same, so what
    // the maps hold is forgotten.
    memset(lastTexture, 0, sizeof(lastTexture));
    return 1;
}

// The pixels are not copied, so the image must stay valid while the texture is in use. They are
// 4-bit indices into the palette lastTLUT names at this moment.
int APIDLLsetMemoryTextureInPlace(int, void* image, int width, int height)
{
    memoryTexture.forget();
    memset(&memoryTexture, 0, sizeof(memoryTexture));
    memoryTexture.gxTexture = &memoryTextureObj;
    memoryTexture.owns = 0;
    memoryTexture.width = (u16)width;
    memoryTexture.height = (u16)height;
    memoryTexture.format = 42;
    memoryTexture.image = (u8*)image;
    GXInitTexObjCI(&memoryTextureObj, image, (u16)width, (u16)height, GX_TF_C4, GX_CLAMP, GX_CLAMP, GX_FALSE,
                   (u32)lastTLUT);
    GXInitTexObjLOD(&memoryTextureObj, GX_NEAR, GX_NEAR, 0.0f, 0.0f, 0.0f, GX_FALSE, GX_FALSE, GX_ANISO_1);
    rendererInvalidateAllTextureStages();
    desiredTexture[0] = &memoryTexture;
    // Every memory image reuses this one record, so its address alone cannot show that the image
    // changed.
    lastTexture[0] = nullptr;
    return 1;
}

void selectSystemFont(void* sheet, u16 sheetWidth, u16 sheetHeight, u32 sheetFormat, int)
{
    SRenderLock lock;
    fontTexture.forget();
    memset(&fontTexture, 0, sizeof(fontTexture));
    fontTexture.gxTexture = &fontTextureObj;
    fontTexture.owns = 0;   // the sheet is the ROM font's; the object is static
    fontTexture.width = sheetWidth;
    fontTexture.height = sheetHeight;
    fontTexture.image = (u8*)sheet;
    GXInitTexObj(&fontTextureObj, sheet, sheetWidth, sheetHeight, (GXTexFmt)sheetFormat, GX_CLAMP, GX_CLAMP,
                 GX_FALSE);
    GXInitTexObjLOD(&fontTextureObj, GX_LINEAR, GX_LINEAR, 0.0f, 0.0f, 0.0f, GX_FALSE, GX_FALSE, GX_ANISO_1);
    // Both blend factors stay set after the return.
    APIDLLsetSrcBlend(4);
    APIDLLsetDestBlend(0);
    rendererInvalidateAllTextureStages();
    desiredTexture[0] = &fontTexture;
    lastTexture[0] = nullptr;
}

int APIDLLdrawSprite(const int* screenRect, const int* textureRect, int, int flags)
{
    const float source[4] = {(float)textureRect[0], (float)textureRect[1], (float)textureRect[2],
                             (float)textureRect[3]};
    const float destination[4] = {(float)screenRect[0], (float)screenRect[1], (float)screenRect[2],
                                  (float)screenRect[3]};
    // The float version takes the source first, so the rectangles change places here.
    return APIDLLdrawSpriteFloat(source, destination, flags);
}

// Both rectangles are x, y, width and height, with the source in texels. Mirroring is applied
// before turning, and of the turn flags 4 wins over 16, and 16 over 8.
int APIDLLdrawSpriteFloat(const float* source, const float* destination, int flags)
{
    // Without a usable texture size the source is taken as 128 texels each way, so 64 maps to 0.5.
    float scaleS = 0.0078125f, scaleT = 0.0078125f;
    const CGXTexture* t = desiredTexture[0];
    if (t && t->width && t->height) {
        scaleS = 1.0f / t->width;
        scaleT = 1.0f / t->height;
    }
    float s0 = source[0] * scaleS, t0 = source[1] * scaleT;
    float s1 = (source[0] + source[2]) * scaleS, t1 = (source[1] + source[3]) * scaleT;
    float tmp;
    if (flags & 1) {
        tmp = s0; s0 = s1; s1 = tmp;
    }
    if (flags & 2) {
        tmp = t0; t0 = t1; t1 = tmp;
    }
    // Flag 4 turns the image a quarter counterclockwise: the source's top right corner lands at
    // the top left. Flag 16 turns it clockwise, flag 8 by half. The destination is not turned, so
    // a 32 x 16 source needs a 16 x 32 destination to keep its shape.
    const bool swapped = (flags & 4) || (flags & 16);
    if (flags & 4) {
        const float a = t0, b = s1, c = t1, d = s0;
        s0 = a; t0 = b; s1 = c; t1 = d;
    } else if (flags & 16) {
        const float a = t1, b = s0, c = t0, d = s1;
        s0 = a; t0 = b; s1 = c; t1 = d;
    } else if (flags & 8) {
        const float a = s1, b = t1, c = s0, d = t0;
        s0 = a; t0 = b; s1 = c; t1 = d;
    }
    const float left = destination[0], top = destination[1];
    const float right = destination[0] + destination[2], bottom = destination[1] + destination[3];
    const float z = rendererNext2DZ();
    const u32 colour = rendererConstantColor();
    const float uv[4][2] = {{s0, t0}, {s1, t0}, {s1, t1}, {s0, t1}};
    const float xy[4][2] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
    SD3DTLVertex v[4];
    for (int i = 0; i < 4; i++) {
        v[i].x = xy[i][0];
        v[i].y = xy[i][1];
        v[i].z = z;
        // The depth must not be zero here.
        v[i].rhw = 1.0f / z;
        v[i].color = colour;
        v[i].specular = 0;
        // After a quarter turn s0 and s1 hold vertical coordinates and t0 and t1 horizontal ones,
        // so each pair is exchanged back.
        v[i].u = swapped ? uv[i][1] : uv[i][0];
        v[i].v = swapped ? uv[i][0] : uv[i][1];
    }
    static const u16 indices[6] = {0, 1, 2, 0, 2, 3};
    return APIDLLpolyList(kSD3DTLVertexDesc, v, 4, indices, 2, kRenderBlend);
}
