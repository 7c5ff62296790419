// Render textures, the back end's special textures and the oversize frame
// buffer. GX draws only into its embedded frame buffer, so drawing into a
// texture is drawing into a corner of the EFB and copying that corner out;
// the corner's previous contents are saved first and drawn back after.
//
// All render textures live in one pool: the frame-buffer save image first,
// then the user textures and after them the back-buffer copy; the
// post-effects images overlay the user textures, since a level uses one set
// or the other. The back-buffer copy is made to fill a user texture, so it
// must not lie over the other user textures, or copying the frame into one
// would destroy the rest; the post-effects images are made and used within
// the end of the oversize mode, so they may lie over it.
#include "platform/gx/wiirend_rtex.h"

#include <math.h>
#include <string.h>

#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"
#include "core/memory/woxiheap.h"
#include "platform/gx/renderer_state.h"
#include "platform/gx/render_texture_sizes.h"

CGXTexture renderTextureList[kMaxRenderTextures];
int renderTextureCount;
int frameBufferSaveTextureSlot = -1;
int backBufferAsRenderTexture = -1;
int postFxColorRenderTexture = -1;
int postFxHalfSizeColorRenderTexture = -1;
int postFxQuarterSizeColorRenderTexture = -1;
int postFxDepthRenderTexture = -1;
int depthToBlurAmountRenderTexture = -1;
u8* renderTexturePoolPtr;
int renderTextureUserSize, renderTextureSystemSize, renderTextureSaveSize;

float gWiiRendDOFStrength;
float gWiiRendDOFNearBlurry, gWiiRendDOFNearFocus, gWiiRendDOFFarFocus, gWiiRendDOFFarBlurry;

// The user textures of the pool built last (the slots 0 .. count - 1).
static int userRenderTextureCount;

// Screen quads are drawn just short of the far plane.
static const float kFarQuadZ = 0.99999f;

static GXTexFmt renderTextureGXFormat(int format)
{
    switch (format) {
    case 56: return GX_TF_I8;
    case 59: return GX_TF_IA8;
    case 4:  return GX_TF_RGB565;
    default: return GX_TF_RGBA8;
    }
}

int renderTexturesCreated()
{
    return userRenderTextureCount;
}

int renderCubeMapsCreated()
{
    return 0;
}

static bool isUserSlot(int slot)
{
    return slot >= 0 && slot < userRenderTextureCount;
}

static bool slotExists(int slot)
{
    return slot >= 0 && slot < renderTextureCount && renderTextureList[slot].image;
}

// ---- EFB copies --------------------------------------------------------------------------------

static u16 copyCoordinate(float v)
{
    return v <= 0.0f ? 0 : (u16)v;
}

static void copyFilterOff()
{
    GXSetCopyFilter(GX_FALSE, mode.sample_pattern, GX_FALSE, mode.vfilter);
}

static void copyFilterOn()
{
    GXSetCopyFilter(mode.aa, mode.sample_pattern, GX_TRUE, mode.vfilter);
}

// Copies an EFB rectangle into a texture in the given copy format; the box
// filter halves it. The copy filter must already be off.
static void copyToTextureAs(float x, float y, float w, float h, const CGXTexture& t, u32 format, bool boxFilter,
                            bool clear)
{
    GXSetTexCopySrc(copyCoordinate(x), copyCoordinate(y), copyCoordinate(w), copyCoordinate(h));
    GXSetTexCopyDst(t.width, t.height, format, boxFilter ? GX_TRUE : GX_FALSE);
    GXCopyTex(t.image, clear ? GX_TRUE : GX_FALSE);
}

static void copyToTexture(float x, float y, float w, float h, const CGXTexture& t, bool boxFilter, bool clear)
{
    copyFilterOff();
    copyToTextureAs(x, y, w, h, t, renderTextureGXFormat(t.format), boxFilter, clear);
    copyFilterOn();
}

// A copy that is drawn from at once must have reached texture memory, and
// the texture cache must read it again.
static void syncCopies()
{
    GXPixModeSync();
    GXInvalidateTexAll();
    GXFlush();
}

// ---- The pool ---------------------------------------------------------------------------------

int APIDLLfreeSpecialTextures()
{
    // No texture map may keep sampling the pool once it is freed. The images
    // belong to the pool: release frees only the GX objects and forgets
    // every stage that still selects the record.
    for (CGXTexture& t : renderTextureList) {
        unloadTextureMapsOver(t.image, t.imageSize);
        t.release();
    }
    if (renderTexturePoolPtr) {
        ourFree(renderTexturePoolPtr);
        renderTexturePoolPtr = nullptr;
    }
    renderTextureCount = 0;
    userRenderTextureCount = 0;
    if (curRenderTextureSlot != -1) {
        // Freed while drawing into one: back to drawing the frame.
        forceZBufferOff = false;
        renderTextureDepth = false;
        scaleX = screenScaleX;
        scaleY = screenScaleY;
    }
    curRenderTextureSlot = -1;
    frameBufferSaveTextureSlot = -1;
    backBufferAsRenderTexture = -1;
    postFxColorRenderTexture = -1;
    postFxHalfSizeColorRenderTexture = -1;
    postFxQuarterSizeColorRenderTexture = -1;
    postFxDepthRenderTexture = -1;
    renderTextureUserSize = renderTextureSystemSize = renderTextureSaveSize = 0;
    return 1;
}

int APIDLLcreateSpecialTextures()
{
    APIDLLfreeSpecialTextures();
    memset(gSpecialTextures.singleWord, 0, sizeof(gSpecialTextures.singleWord));

    // The table has 16 slots and the back end needs 7 of them: a count above
    // 9 would write past it. Refuse the whole request rather than make part.
    const int users = gSpecialTextures.userTextureCount;
    if (users < 0 || users > kMaxUserRenderTextures) {
        debugPrintf("Render textures: %d user render textures asked for, at most %d fit; none made.\n", users,
                    (int)kMaxUserRenderTextures);
        return 0;
    }
    int maxW = 0, maxH = 0;
    for (int i = 0; i < users; i++) {
        const int w = gSpecialTextures.userTextureSize[i][0], h = gSpecialTextures.userTextureSize[i][1];
        if (w < 0 || h < 0 || w > 1024 || h > 1024) {
            debugPrintf("Render textures: user render texture %d has a bad size %d x %d; none made.\n", i, w, h);
            return 0;
        }
        maxW = w > maxW ? w : maxW;
        maxH = h > maxH ? h : maxH;
    }

    struct SSlotPlan {
        int width, height, format;
        bool nearest;
    };
    SSlotPlan plan[kMaxRenderTextures];
    int count = 0;
    for (int i = 0; i < users; i++)
        plan[count++] = {gSpecialTextures.userTextureSize[i][0], gSpecialTextures.userTextureSize[i][1], 4, false};
    if (maxW > 0) {
        frameBufferSaveTextureSlot = count;
        plan[count++] = {maxW, maxH, 3, true};
    }
    const int bigW = (int)efbSizeXOversized, bigH = (int)efbSizeYOversized;
    backBufferAsRenderTexture = count;
    plan[count++] = {(int)(efbSizeXOversized * 0.5f), (int)(efbSizeYOversized * 0.5f), 4, false};
    postFxColorRenderTexture = count;
    plan[count++] = {bigW, bigH, 3, false};
    postFxHalfSizeColorRenderTexture = count;
    plan[count++] = {(bigW / 2 + 3) & ~3, (bigH / 2 + 3) & ~3, 3, false};
    postFxQuarterSizeColorRenderTexture = count;
    plan[count++] = {(bigW / 4 + 3) & ~3, (bigH / 4 + 3) & ~3, 3, false};
    postFxDepthRenderTexture = count;
    plan[count++] = {bigW, bigH, 59, true};
    depthToBlurAmountRenderTexture = count;
    plan[count++] = {kDepthToBlurWidth, kDepthToBlurHeight, 59, false};

    int bufferSize[kMaxRenderTextures];
    for (int i = 0; i < count; i++) {
        CGXTexture& t = renderTextureList[i];
        t.width = (u16)plan[i].width;
        t.height = (u16)plan[i].height;
        t.format = plan[i].format;
        t.owns = 0;
        bufferSize[i] = (int)GXGetTexBufferSize(t.width, t.height, renderTextureGXFormat(t.format), GX_FALSE, 0);
        t.imageSize = bufferSize[i];
        t.gxTexture = (GXTexObj*)ourMemAlign2(64, sizeof(GXTexObj));
        if (!t.gxTexture)
            GTFO("Out of memory");
        if (i < users)
            renderTextureUserSize += bufferSize[i];
        else if (i == frameBufferSaveTextureSlot)
            renderTextureSaveSize = bufferSize[i];
        else
            renderTextureSystemSize += bufferSize[i];
    }
    renderTextureCount = count;
    userRenderTextureCount = users;

    const int backSize = bufferSize[backBufferAsRenderTexture];
    const int userPart = renderTextureUserSize + backSize, postFxPart = renderTextureSystemSize - backSize;
    const int poolSize = renderTextureSaveSize + (userPart > postFxPart ? userPart : postFxPart);
    debugPrintf("Render textures:\n");
    debugPrintf("  User render texture size . . . . : %dK\n", renderTextureUserSize / 1024);
    debugPrintf("  System render texture size . . . : %dK\n", renderTextureSystemSize / 1024);
    debugPrintf("  Frame buffer save reserve size . : %dK\n", renderTextureSaveSize / 1024);
    debugPrintf("  Total pool size  . . . . . . . . : %dK\n", poolSize / 1024);

    {
        CHeapUse counted("render texture pool");
        renderTexturePoolPtr = (u8*)ourMemAlign2(64, poolSize);
    }
    if (!renderTexturePoolPtr)
        GTFO("Out of memory");
    memset(renderTexturePoolPtr, 0, poolSize);

    int userOffset = renderTextureSaveSize, systemOffset = renderTextureSaveSize;
    for (int i = 0; i < count; i++) {
        CGXTexture& t = renderTextureList[i];
        if (i == frameBufferSaveTextureSlot) {
            t.image = renderTexturePoolPtr;
        } else if (i < users || i == backBufferAsRenderTexture) {
            t.image = renderTexturePoolPtr + userOffset;
            userOffset += bufferSize[i];
        } else {
            t.image = renderTexturePoolPtr + systemOffset;
            systemOffset += bufferSize[i];
        }
        GXInitTexObj(t.gxTexture, t.image, t.width, t.height, renderTextureGXFormat(t.format), GX_CLAMP, GX_CLAMP,
                     GX_FALSE);
        const GXTexFilter filter = plan[i].nearest ? GX_NEAR : GX_LINEAR;
        GXInitTexObjLOD(t.gxTexture, filter, filter, 0.0f, 0.0f, 0.0f, GX_FALSE, GX_FALSE, GX_ANISO_1);
    }
    return 1;
}

int APIDLLselectRenderTexture(int slot, int stage)
{
    if (!isUserSlot(slot) || stage < 0 || stage >= kNumTextureStages || textureStageMapID[stage] == kNoTexMap)
        return 0;
    desiredTexture[stage] = &renderTextureList[slot];
    return 1;
}

// ---- Drawing into a render texture ---------------------------------------------------------------

// The screen quads of this file are drawn white and unlit, without depth
// unless the flags ask to write it.
static void beginPlainQuads(int flags = 0)
{
    APIDLLsetConstantColor(1.0f, 1.0f, 1.0f, 1.0f);
    enableLighting = 0;
    setRenderStates(flags, eWiiVertexPrelit, nullptr);
}

static void endPlainQuads()
{
    rendererSetConstantColor(rendererConstantColor());
    enableLighting = rendererUseLighting() != 0;
}

int APIDLLbeginRenderToTexture(int slot, int flags)
{
    if (!isUserSlot(slot))
        return 0;
    CGXTexture& t = renderTextureList[slot];
    curRenderTextureSlot = slot;
    // Without depth asked for, the corner keeps the depth of the scene the
    // pass is drawn in the middle of.
    renderTextureDepth = (flags & 1) != 0;
    forceZBufferOff = !renderTextureDepth;

    if (slotExists(frameBufferSaveTextureSlot)) {
        const CGXTexture& save = renderTextureList[frameBufferSaveTextureSlot];
        GXFlush();
        copyToTexture(0, 0, save.width, save.height, save, false, false);
    }

    const int userW = gSpecialTextures.userTextureSize[slot][0], userH = gSpecialTextures.userTextureSize[slot][1];
    scaleX = userW > 0 ? (float)t.width / (float)userW : 1.0f;
    scaleY = userH > 0 ? (float)t.height / (float)userH : 1.0f;
    APIDLLsetViewport(0, 0, userW, userH);

    if (flags & 2) {
        // The texture's previous contents become the background.
        syncCopies();
        beginPlainQuads();
        renderQuad(0, 0, (float)userW, (float)userH, kFarQuadZ * zMax, 0, 0, 1, 1, &t);
        endPlainQuads();
    }
    return 1;
}

int APIDLLendRenderToTexture()
{
    if (!isUserSlot(curRenderTextureSlot))
        return 0;
    PROFILE_ENTER(gTagEndRenderToTexture);
    CGXTexture& t = renderTextureList[curRenderTextureSlot];
    GXFlush();
    // No clear: nothing wrote depth while the pass ran, so the corner still
    // holds the scene's depth, and its colour is put back below. A clear
    // would leave the corner at the copy's clear depth, which hides or
    // exposes what the frame draws there afterwards.
    copyToTexture(0, 0, t.width, t.height, t, false, false);
    syncCopies();

    curRenderTextureSlot = -1;
    forceZBufferOff = false;
    scaleX = screenScaleX;
    scaleY = screenScaleY;

    // Put the saved corner of the frame back; a pass that drew depth there
    // leaves it at the far plane, not its own.
    beginPlainQuads(renderTextureDepth ? kRenderDepthWrite : 0);
    renderTextureDepth = false;
    if (slotExists(frameBufferSaveTextureSlot)) {
        CGXTexture& save = renderTextureList[frameBufferSaveTextureSlot];
        renderQuad(0, 0, save.width, save.height, kFarQuadZ * zMax, 0, 0, 1, 1, &save);
    }
    endPlainQuads();
    APIDLLsetViewport(0, 0, PIXX, PIXY);
    PROFILE_EXIT(gTagEndRenderToTexture);
    return 1;
}

int APIDLLcopyBackBufferToRenderTexture(int slot, float x0, float y0, float x1, float y1, int)
{
    if (!isUserSlot(slot) || !slotExists(backBufferAsRenderTexture))
        return 0;
    CGXTexture& back = renderTextureList[backBufferAsRenderTexture];
    GXFlush();
    copyToTexture(0, 0, efbSizeX, efbSizeY, back, true, false);
    syncCopies();

    APIDLLbeginRenderToTexture(slot, 0);
    beginPlainQuads();
    // The copy holds the frame at half size in the corner of the texture.
    const float fx = 0.5f * efbSizeX / back.width, fy = 0.5f * efbSizeY / back.height;
    const float w = (float)gSpecialTextures.userTextureSize[slot][0];
    const float h = (float)gSpecialTextures.userTextureSize[slot][1];
    renderQuad(0, 0, w, h, kFarQuadZ * zMax, fx * x0 / PIXX, fy * y0 / PIXY, fx * x1 / PIXX, fy * y1 / PIXY, &back);
    endPlainQuads();
    APIDLLendRenderToTexture();
    return 1;
}

// ---- The oversize frame buffer ----------------------------------------------------------------------

void wiiRendBeginOversizeEFBMode()
{
    oversizeEFBActive = true;
    efbSizeX = efbSizeXOversized;
    efbSizeY = efbSizeYOversized;
    screenScaleX = scaleX = efbSizeX / PIXX;
    screenScaleY = scaleY = efbSizeY / PIXY;
    APIDLLsetViewport(logicalWinX1, logicalWinY1, logicalWinXS, logicalWinYS);
}

static float clampUnit(float v)
{
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

void fillDepthToBlurTexture()
{
    if (!slotExists(depthToBlurAmountRenderTexture))
        return;
    CGXTexture& t = renderTextureList[depthToBlurAmountRenderTexture];
    const float A = perspectiveProjectionMatrix[2][2], B = perspectiveProjectionMatrix[2][3];
    const int tilesAcross = (t.width + 3) / 4;
    for (int c = 0; c < t.width; c++) {
        // The stored depth d of this column back to an eye distance.
        const float d = (float)c / (float)(t.width - 1);
        const float denominator = (1.0f - d) - A;
        const float e = denominator != 0.0f ? -B / denominator : 3.4028235e38f;
        float b;
        if (e < gWiiRendDOFNearBlurry || e > gWiiRendDOFFarBlurry)
            b = 1.0f;
        else if (e < gWiiRendDOFNearFocus)
            b = (e - gWiiRendDOFNearFocus) / (gWiiRendDOFNearBlurry - gWiiRendDOFNearFocus);
        else if (e > gWiiRendDOFFarFocus)
            b = (e - gWiiRendDOFFarFocus) / (gWiiRendDOFFarBlurry - gWiiRendDOFFarFocus);
        else
            b = 0.0f;
        b = clampUnit(b * gWiiRendDOFStrength);
        // Alpha weighs the half-size image, intensity the quarter-size one.
        const u8 alpha = (u8)(255.0f * clampUnit(2.0f * b) + 0.5f);
        const u8 intensity = (u8)(255.0f * clampUnit(2.0f * b - 1.0f) + 0.5f);
        for (int row = 0; row < t.height; row++) {
            // IA8 texels in 4 x 4 tiles of 32 bytes.
            u8* texel = t.image + ((row / 4) * tilesAcross + c / 4) * 32 + ((row % 4) * 4 + c % 4) * 2;
            texel[0] = alpha;
            texel[1] = intensity;
        }
    }
    GXInvalidateTexAll();
}

static void loadRenderTexture(CGXTexture& t, int map)
{
    loadTextureMap(t, (GXTexMapID)map);
    lastTexture[map] = &t;
}

// One stage: the colour of its texture, the constant colour's alpha.
static void tevTextureColourConstantAlpha(GXTevStageID stage, GXTexCoordID coord, GXTexMapID map)
{
    GXSetTevDirect(stage);
    GXSetTevOrder(stage, coord, map, GX_COLOR_NULL);
    GXSetTevKAlphaSel(stage, GX_TEV_KASEL_K0_A);
    GXSetTevColorIn(stage, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_TEXC);
    GXSetTevAlphaIn(stage, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_KONST);
    GXSetTevColorOp(stage, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
    GXSetTevAlphaOp(stage, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
}

static void texCoordGens(int count)
{
    for (int i = 0; i < count; i++)
        GXSetTexCoordGen2((GXTexCoordID)i, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY, GX_FALSE, GX_PTIDENTITY);
    GXSetNumTexGens((u8)count);
}

// The depth-of-field composite: each pixel's 16-bit depth (map 0) looks up
// the depth-to-blur table (map 1) through the indirect unit; the table's
// alpha blends the sharp image (map 2) towards the half-size one (map 3), its
// intensity that towards the quarter-size one (map 4).
static void setUpDepthOfFieldComposite()
{
    CGXTexture& depthToBlur = renderTextureList[depthToBlurAmountRenderTexture];
    loadRenderTexture(renderTextureList[postFxDepthRenderTexture], 0);
    loadRenderTexture(depthToBlur, 1);
    loadRenderTexture(renderTextureList[postFxColorRenderTexture], 2);
    loadRenderTexture(renderTextureList[postFxHalfSizeColorRenderTexture], 3);
    loadRenderTexture(renderTextureList[postFxQuarterSizeColorRenderTexture], 4);
    texCoordGens(5);

    GXSetIndTexOrder(GX_INDTEXSTAGE0, GX_TEXCOORD0, GX_TEXMAP0);
    GXSetIndTexCoordScale(GX_INDTEXSTAGE0, GX_ITS_1, GX_ITS_1);
    // The depth's high byte moves k texels, its low byte k / 256, times 2^3:
    // the whole depth range spans the table.
    const float k = 0.125f * depthToBlur.width / 256.0f;
    const f32 matrix[2][3] = {{k / 256.0f, k, 0.0f}, {0.0f, 0.0f, 0.0f}};
    GXSetIndTexMtx(GX_ITM_0, matrix, 3);
    GXSetTevIndirect(GX_TEVSTAGE0, GX_INDTEXSTAGE0, GX_ITF_8, GX_ITB_NONE, GX_ITM_0, GX_ITW_0, GX_ITW_0, GX_FALSE,
                     GX_FALSE, GX_ITBA_OFF);
    GXSetNumIndStages(1);

    // Stage 0: the blur amounts into register 0.
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD1, GX_TEXMAP1, GX_COLOR_NULL);
    GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_TEXC);
    GXSetTevAlphaIn(GX_TEVSTAGE0, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_TEXA);
    GXSetTevColorOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVREG0);
    GXSetTevAlphaOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVREG0);
    // Stage 1: the sharp image.
    tevTextureColourConstantAlpha(GX_TEVSTAGE1, GX_TEXCOORD2, GX_TEXMAP2);
    // Stages 2 and 3: towards the half by register 0's alpha, towards the
    // quarter by its colour.
    const GXTevStageID blends[2] = {GX_TEVSTAGE2, GX_TEVSTAGE3};
    const GXTevColorArg weights[2] = {GX_CC_A0, GX_CC_C0};
    for (int i = 0; i < 2; i++) {
        const GXTevStageID stage = blends[i];
        GXSetTevDirect(stage);
        GXSetTevOrder(stage, (GXTexCoordID)(GX_TEXCOORD3 + i), GX_TEXMAP3 + i, GX_COLOR_NULL);
        GXSetTevColorIn(stage, GX_CC_CPREV, GX_CC_TEXC, weights[i], GX_CC_ZERO);
        GXSetTevAlphaIn(stage, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_APREV);
        GXSetTevColorOp(stage, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
        GXSetTevAlphaOp(stage, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
    }
    GXSetNumTevStages(4);
}

void wiiRendEndOversizeEFBMode()
{
    if (!oversizeEFBActive)
        return;
    PROFILE_ENTER(gTagEndOversize);
    oversizeEFBActive = false;
    efbSizeX = efbSizeXNormal;
    efbSizeY = efbSizeYNormal;
    screenScaleX = scaleX = efbSizeX / 640.0f;
    screenScaleY = scaleY = efbSizeY / 480.0f;
    rendererSetDefaultMaterialStates();
    APIDLLsetViewport(0, 0, PIXX, PIXY);
    beginPlainQuads();

    const bool haveTextures = slotExists(postFxColorRenderTexture) && slotExists(postFxDepthRenderTexture) &&
                              slotExists(postFxHalfSizeColorRenderTexture) &&
                              slotExists(postFxQuarterSizeColorRenderTexture) &&
                              slotExists(depthToBlurAmountRenderTexture);
    if (!haveTextures) {
        // Without the pool the scene cannot be copied out; the top of the
        // oversized frame stays as drawn.
        debugPrint("wiiRendEndOversizeEFBMode: no post-effects render textures\n");
        endPlainQuads();
        PROFILE_EXIT(gTagEndOversize);
        return;
    }
    copyFilterOff();

    CGXTexture& colour = renderTextureList[postFxColorRenderTexture];
    CGXTexture& depth = renderTextureList[postFxDepthRenderTexture];
    CGXTexture& half = renderTextureList[postFxHalfSizeColorRenderTexture];
    CGXTexture& quarter = renderTextureList[postFxQuarterSizeColorRenderTexture];

    // As many tiles as the colour texture needs to hold the oversized frame,
    // a power of two each way. Destinations are in virtual-screen units and
    // cover exactly the normal frame in every video mode.
    int tilesX = 1, tilesY = 1;
    while (tilesX * colour.width < (int)efbSizeXOversized)
        tilesX *= 2;
    while (tilesY * colour.height < (int)efbSizeYOversized)
        tilesY *= 2;
    const float tileW = efbSizeXOversized / tilesX, tileH = efbSizeYOversized / tilesY;
    const float destW = efbSizeXNormal / tilesX / scaleX, destH = efbSizeYNormal / tilesY / scaleY;

    const bool depthOfField = gWiiRendDOFStrength > 0.0f;
    if (depthOfField) {
        PROFILE_ENTER(gTagEndOversizeBlur);
        fillDepthToBlurTexture();
        PROFILE_EXIT(gTagEndOversizeBlur);
    }

    GXSetProjection(screenSpaceOrthoProjectionMatrix, GX_ORTHOGRAPHIC);
    GXSetCurrentMtx(GX_PNMTX1);
    const float z = kFarQuadZ * zMax;
    for (int tx = 0; tx < tilesX; tx++) {
        for (int ty = 0; ty < tilesY; ty++) {
            const float sx = tx * tileW, sy = ty * tileH;
            const float dx = tx * destW, dy = ty * destH;
            PROFILE_ENTER(gTagEndOversizeTile);
            PROFILE_ENTER(gTagEndOversizeColor);
            copyToTextureAs(sx, sy, tileW, tileH, colour, GX_TF_RGBA8, false, false);
            PROFILE_EXIT(gTagEndOversizeColor);
            if (depthOfField) {
                PROFILE_ENTER(gTagEndOversizeDepth);
                copyToTextureAs(sx, sy, tileW, tileH, depth, GX_TF_Z16, false, false);
                PROFILE_EXIT(gTagEndOversizeDepth);
                PROFILE_ENTER(gTagEndOversizeHalf);
                copyToTextureAs(sx, sy, tileW, tileH, half, GX_TF_RGBA8, true, false);
                syncCopies();
                // The half image drawn back 1:1 and copied again through the
                // box filter makes the quarter image.
                GXInitTexObjFilter(half.gxTexture, GX_NEAR, GX_NEAR);
                loadRenderTexture(half, 0);
                tevTextureColourConstantAlpha(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0);
                GXSetNumTevStages(1);
                texCoordGens(1);
                renderQuadVertices(dx, dy, dx + half.width / scaleX, dy + half.height / scaleY, z, 0, 0, 1, 1);
                PROFILE_EXIT(gTagEndOversizeHalf);
                PROFILE_ENTER(gTagEndOversizeQuarter);
                // From where the half image was drawn (the tile's source
                // corner when there is one tile).
                copyToTextureAs(dx * scaleX, dy * scaleY, half.width, half.height, quarter, GX_TF_RGBA8, true, false);
                syncCopies();
                PROFILE_EXIT(gTagEndOversizeQuarter);
                setUpDepthOfFieldComposite();
            } else {
                syncCopies();
                loadRenderTexture(colour, 0);
                tevTextureColourConstantAlpha(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0);
                GXSetNumTevStages(1);
                texCoordGens(1);
            }
            renderQuadVertices(dx, dy, dx + destW, dy + destH, z, 0, 0, (tileW - 0.5f) / colour.width,
                               (tileH - 0.5f) / colour.height);
            rendererStats()[0] += 2;
            rendererStats()[1] += 4;
            PROFILE_EXIT(gTagEndOversizeTile);
        }
    }

    endPlainQuads();
    copyFilterOn();
    GXSetCurrentMtx(GX_PNMTX0);
    if (desiredProjectionMode == 1)
        GXSetProjection(orthoProjectionMatrix, GX_ORTHOGRAPHIC);
    else
        GXSetProjection(perspectiveProjectionMatrix, GX_PERSPECTIVE);
    GXSetNumIndStages(0);
    GXSetTevDirect(GX_TEVSTAGE0);
    // This wrote its own TEV program, generators and maps.
    invalidateTevProgram();
    PROFILE_EXIT(gTagEndOversize);
}
