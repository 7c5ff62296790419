// Texture stages, texture coordinate generators and the TEV program: the
// middle of setRenderStates. Chooses which selected stages take part in the
// draw, loads their textures into their GX maps, shares identical coordinate
// generators, and writes the TEV program as a fixed sequence of optional
// blocks.
#include <string.h>

#include <initializer_list>

#include "core/math/mathutil.h"
#include "core/memory/gtfo.h"
#include "platform/gx/wiirend_internal.h"
#include "platform/gx/renderer_state.h"

// Turns the selected textures into a TEV program for the draw. setTextureStages fills a table from
// stage to GX map using the mode, the vertex flags and the lights, then loads the textures whose
// map contents changed. If the program's inputs match the previous draw it returns early;
// otherwise it rebuilds the coordinate generators and emits TEV stages through STevWriter.
// stageTexCoord links the two halves, so generators must be registered before stages are written.
// Within the program TEVREG0 carries the base with its details, TEVREG1 the specular colour, and
// TEVREG2 projected light or the first bump sample.
static u8 lastStageTexmap[kNumTextureStages];
static bool lastStageTexmapValid;
// Set while stage 35 holds a base texture moved there by a projected draw
// rather than one the renderer selected.
static bool goboFromBase;

// Two stages can share a generator only if all five fields match. The size counts because GX
// scales a coordinate to the dimensions of one texture.
struct STexCoordGenInfo {
    u32 type, source, matrix;
    s32 width, height;
};
static STexCoordGenInfo texCoordGenInfo[8];
static int texCoordGenCount;
static int stageTexCoord[38];   // 36: the bump generator of stage 1, 37: that of stage 13

void resetTextureStageCache()
{
    memset(lastStageTexmap, kNoTexMap, sizeof(lastStageTexmap));
    lastStageTexmapValid = false;
}

void invalidateTevProgram()
{
    // Only the program is declared stale: lastTexture is untouched, so textures already in their
    // maps are not loaded again for this.
    lastStageTexmapValid = false;
}

// ---- Texture matrices -----------------------------------------------------------------------

void loadGoboMatrix()
{
    const float* m = rendererObjectToLightMatrixWithProjection();
    // The source is column-major, and each entry lists one row of it. The x, y and w rows are
    // taken, since a 3x4 generator divides the first two results by the third; the z row serves
    // the falloff matrix in setTextureStages.
    const int rows[3][4] = {{0, 4, 8, 12}, {1, 5, 9, 13}, {3, 7, 11, 15}};
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 4; c++)
            texMat3x4[r][c] = m[rows[r][c]];
    GXLoadTexMtxImm(texMat3x4, GX_TEXMTX1, GX_MTX3x4);
}

void loadPlanarReflectionMatrix()
{
    // The view's own matrix, zoom included: a point lands where the eye's
    // projection puts it on the screen, and a reflection drawn with the same
    // zooms (a mirror's, a screen copy) lines up with it.
    const ViewStackEntry* view = rendererCurrentView();
    const float* R = view->matrix;   // rows 0-2: the rotation, columns 0 and 1 zoomed
    const CVector& p = view->origin;
    float V[16];
    for (int r = 0; r < 3; r++) {
        for (int c = 0; c < 3; c++)
            V[r * 4 + c] = R[r * 4 + c];
        V[r * 4 + 3] = 0.0f;
    }
    // Points are row vectors here, so the translation sits in the last row: the origin times the
    // rotation, negated, which puts the view origin at zero.
    for (int j = 0; j < 3; j++)
        V[12 + j] = -(p.x * R[0 * 4 + j] + p.y * R[1 * 4 + j] + p.z * R[2 * 4 + j]);
    V[15] = 1.0f;
    for (int r = 0; r < 4; r++) {
        // Row 3 is included, so the translation is mirrored together with the axes.
        if (!gUsePlanarReflectionUVMapping)
            V[r * 4 + 0] = -V[r * 4 + 0];
        V[r * 4 + 1] = -V[r * 4 + 1];
        V[r * 4 + 2] = -V[r * 4 + 2];
    }
    // Maps x/z and y/z from -1..1 to 0..1 with y flipped, leaving the divisor in column 3. A point
    // (1, 0, 2) becomes (1.5, 1, 0, 2), that is s = 0.75 and t = 0.5 after the divide.
    static const float B[16] = {0.5f, 0, 0, 0, 0, -0.5f, 0, 0, 0.5f, 0.5f, 0, 1, 0, 0, 0, 0};
    float P[16];
    matrixMult(P, V, B);
    const int cols[3] = {0, 1, 3};
    // GX works with column vectors, so the matrix is transposed on the way; column 2 is left out.
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 4; c++)
            planarTexMat3x4[r][c] = P[c * 4 + cols[r]];
    GXLoadTexMtxImm(planarTexMat3x4, GX_TEXMTX3, GX_MTX3x4);
}

// ---- Coordinate generators ----------------------------------------------------------------------

static int addTexCoordGen(const STexCoordGenInfo& info, bool share)
{
    if (share) {
        for (int i = 0; i < texCoordGenCount; i++) {
            const STexCoordGenInfo& g = texCoordGenInfo[i];
            if (g.type == info.type && g.source == info.source && g.matrix == info.matrix && g.width == info.width &&
                g.height == info.height)
                return i;
        }
    }
    if (texCoordGenCount >= 8)
        GTFO("Too many tex coord gens!");
    texCoordGenInfo[texCoordGenCount] = info;
    return texCoordGenCount++;
}

static void addStageGen(int stage, u32 type, u32 source, u32 matrix)
{
    const CGXTexture* t = desiredTexture[stage];
    STexCoordGenInfo info = {type, source, matrix, t ? (s32)t->width : 0, t ? (s32)t->height : 0};
    stageTexCoord[stage] = addTexCoordGen(info, true);
}

static void addBumpGen(int stage, int bumpEntry, u32 bumpType)
{
    // The source is the stage's own generator output, so addStageGen must have run for this stage
    // first.
    STexCoordGenInfo info = {bumpType, (u32)(GX_TG_TEXCOORD0 + stageTexCoord[stage]), GX_IDENTITY, -1, -1};
    stageTexCoord[bumpEntry] = addTexCoordGen(info, false);
}

// ---- TEV blocks ------------------------------------------------------------------------------------

namespace {

// One TEV stage. The colour result is (d op ((1 - c) * a + c * b)) * scale, and alpha uses the
// same formula with add. So ZERO, x, y, ZERO multiplies x by y, and x, y, w, ZERO fades from x to
// y by w. The colour and alpha inputs have no defaults; colorStage sets them.
struct STev {
    GXTevColorArg c[4];
    GXTevAlphaArg a[4];
    GXTevOp colorOp = GX_TEV_ADD;
    GXTevScale colorScale = GX_CS_SCALE_1;
    GXBool colorClamp = GX_TRUE;
    GXTevRegID colorOut = GX_TEVPREV;
    GXTevRegID alphaOut = GX_TEVPREV;
    int texStage = -1;       // texture stage whose coordinate and map are used, -1 none
    int coordOverride = -1;  // a generator index used instead of the stage's own
    GXChannelID channel = GX_COLOR_NULL;
    GXTevKColorSel kColor = GX_TEV_KCSEL_K0;
    GXTevKAlphaSel kAlpha = GX_TEV_KASEL_K0_A;
    GXTevSwapSel rasSwap = GX_TEV_SWAP0;
};

// count is both the id of the next stage and the final total, so the order of write calls is the
// order of execution.
struct STevWriter {
    const u8* stageMap;
    int count = 0;

    // Pass-through alpha: the constant alpha on stage 0, the previous one after.
    void passAlpha(STev& s) const
    {
        s.a[0] = s.a[1] = s.a[2] = GX_CA_ZERO;
        // Reads count, so passAlpha must be called after the preceding write and before this
        // stage's own.
        s.a[3] = count == 0 ? GX_CA_KONST : GX_CA_APREV;
    }

    void write(const STev& s)
    {
        const GXTevStageID n = (GXTevStageID)count++;
        GXSetTevColorIn(n, s.c[0], s.c[1], s.c[2], s.c[3]);
        GXSetTevAlphaIn(n, s.a[0], s.a[1], s.a[2], s.a[3]);
        GXSetTevColorOp(n, s.colorOp, GX_TB_ZERO, s.colorScale, s.colorClamp, s.colorOut);
        GXSetTevAlphaOp(n, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, s.alphaOut);
        GXSetTevKColorSel(n, s.kColor);
        GXSetTevKAlphaSel(n, s.kAlpha);
        GXSetTevSwapMode(n, s.rasSwap, GX_TEV_SWAP0);
        if (s.texStage >= 0) {
            const int coord = s.coordOverride >= 0 ? s.coordOverride : stageTexCoord[s.texStage];
            GXSetTevOrder(n, (GXTexCoordID)coord, stageMap[s.texStage], s.channel);
        } else {
            GXSetTevOrder(n, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, s.channel);
        }
    }
};

STev colorStage(GXTevColorArg a, GXTevColorArg b, GXTevColorArg c, GXTevColorArg d)
{
    STev s;
    s.c[0] = a;
    s.c[1] = b;
    s.c[2] = c;
    s.c[3] = d;
    s.a[0] = s.a[1] = s.a[2] = s.a[3] = GX_CA_ZERO;
    return s;
}

void setAlpha(STev& s, GXTevAlphaArg a, GXTevAlphaArg b, GXTevAlphaArg c, GXTevAlphaArg d)
{
    s.a[0] = a;
    s.a[1] = b;
    s.a[2] = c;
    s.a[3] = d;
}

}   // namespace

// ---- The whole step ----------------------------------------------------------------------------------

void setTextureStages(int, int vertexType, u32 F, bool prelit, bool forced, bool sameAsLast, STextureStageResult& out)
{
    u8* M = out.stageMap;
    memset(M, kNoTexMap, kNumTextureStages);
    const int mode = multiTextureBlendMode;
    auto has = [](int stage) { return desiredTexture[stage] != nullptr; };
    auto set = [&](int stage) { M[stage] = textureStageMapID[stage]; };

    // 1. Stage choice. A base texture moved to the gobo stage by an earlier
    // draw is not this draw's gobo: the base may have changed since.
    if (goboFromBase) {
        desiredTexture[35] = nullptr;
        goboFromBase = false;
    }
    for (int s : {0, 12, 21})
        if (has(s))
            set(s);
    const bool projected = mode == 2 || mode == 46 || (mode == 23 && !prelit);
    if (projected) {
        // Without a gobo the base texture is projected instead. It leaves stage 0 so that it is
        // not applied a second time as the surface texture.
        if (!has(35)) {
            desiredTexture[35] = desiredTexture[0];
            M[0] = kNoTexMap;
            goboFromBase = desiredTexture[35] != nullptr;
        }
        set(35);
        loadGoboMatrix();
        if (has(8)) {
            const float* m = rendererObjectToLightMatrixWithProjection();
            // The falloff coordinate runs along the light matrix's z row without a perspective
            // divide. The second row yields a constant t of 0.5, the middle of the texture.
            const float row0[4] = {m[2], m[6], m[10], m[14]};
            memcpy(falloffTexMat2x4[0], row0, sizeof(row0));
            const float row1[4] = {0.0f, 0.0f, 0.0f, 0.5f};
            memcpy(falloffTexMat2x4[1], row1, sizeof(row1));
            GXLoadTexMtxImm(falloffTexMat2x4, GX_TEXMTX2, GX_MTX2x4);
            set(8);
        }
    } else if (mode != 4) {
        // Specular and bump stages need light 0, and bump also needs tangents in the vertices.
        if (enableLighting && rendererLightActive(0)) {
            for (int s : {6, 20, 23})
                if (has(s))
                    set(s);
            if (F & kVtxNBT)
                for (int s : {1, 13})
                    if (has(s))
                        set(s);
        }
        if (has(10) && glowStrength > 0)
            set(10);
        if (has(3) && mode == 66 && (F & kVtxLightMap))
            set(3);
        if (has(33)) {
            loadPlanarReflectionMatrix();
            set(33);
            M[23] = kNoTexMap;
            M[13] = kNoTexMap;
        }
    }
    // Stage 1 displaces stage 21, and 13 displaces 23. This must precede the loads so that dropped
    // stages neither load nor get a generator.
    if (M[1] != kNoTexMap)
        M[21] = kNoTexMap;
    if (M[13] != kNoTexMap)
        M[23] = kNoTexMap;

    // 2. Texture loads.
    bool changed = !lastStageTexmapValid;
    for (int i = 0; i < kNumTextureStages; i++) {
        if (textureStageMapID[i] == kNoTexMap)
            continue;
        if (M[i] != kNoTexMap && desiredTexture[i]) {
            CGXTexture* t = desiredTexture[i];
            const int map = M[i];
            // A texture is loaded again if its map holds another one, its gxTexture is null, a
            // wrap mode changed or the draw is forced.
            if (!(lastTexture[map] == t && t->gxTexture && !clampModeChanged && !forced)) {
                t->load((GXTexMapID)map, (GXTlut)map, (GXTexWrapMode)clampModeS[i], (GXTexWrapMode)clampModeT[i]);
                lastTexture[map] = t;
                changed = true;
            }
        }
        // A stage that moved to another map (or in or out of use) changes the
        // program even when its texture stayed loaded.
        if (lastStageTexmap[i] != M[i])
            changed = true;
        lastStageTexmap[i] = M[i];
    }
    lastStageTexmapValid = true;

    const bool detail = M[12] != kNoTexMap || M[20] != kNoTexMap;
    bool vertexAlpha;
    // Detail stages use vertex alpha as a blend weight, so it cannot be opacity at the same time.
    if (detail || !(F & kVtxColor0Alpha))
        vertexAlpha = false;
    else if (vertexType == 1 || vertexType == 2)
        vertexAlpha = true;
    else
        vertexAlpha = materialUseVertexAlpha;
    // Mode 66 takes its light from stage 3, so it needs channel 0 only for the detail weight.
    const bool channel0 = mode == 66 ? detail : (enableLighting || prelit || detail);

    // Filled before the early out, because the light, channel and ambient steps need them on each
    // draw. The generator and stage counts are written only on a rebuild.
    out.projected = projected;
    out.detail = detail;
    out.vertexAlphaInUse = vertexAlpha;
    out.channel0InUse = channel0;
    out.changed = changed;

    // 3. Early out.
    if (!forced && !changed && sameAsLast && lastUseVertexAlphaMatches(vertexAlpha)) {
        out.skipped = true;
        return;
    }
    out.skipped = false;
    PROFILE_ENTER(gTagSetRenderStatesTev);

    // 4. Coordinate generators.
    texCoordGenCount = 0;
    for (int& c : stageTexCoord)
        c = 0;
    // Optional coordinate sets are packed after TEX0: light map, extra 1, extra 2. With all
    // present extra 1 is TEX2 and extra 2 is TEX3; without a light map both move down by one. A
    // set the vertices lack falls back to TEX0.
    const int set20 = (F & kVtxLightMap) ? GX_TG_TEX2 : GX_TG_TEX1;
    const int set40 = GX_TG_TEX1 + ((F & kVtxLightMap) ? 1 : 0) + ((F & kVtxTexExtra1) ? 1 : 0);
    auto uvSet = [&](int sel) -> u32 {
        if (sel == 1)
            return (F & kVtxTexExtra1) ? set20 : GX_TG_TEX0;
        if (sel == 2)
            return (F & kVtxTexExtra2) ? set40 : GX_TG_TEX0;
        return GX_TG_TEX0;
    };
    // Bits 8-9 choose the set for stages 12, 20 and 13, bits 14-15 that for 21 and 23. 0x8100
    // selects extra 1 for the first group and extra 2 for the second.
    const u32 setA = uvSet((materialUVChannels >> 8) & 3);
    const u32 setB = uvSet((materialUVChannels >> 14) & 3);
    auto used = [&](int s) { return M[s] != kNoTexMap; };
    // Generator indices are assigned in this order. A base and a glow texture of equal size end up
    // on one coordinate, since type, source and matrix match.
    if (used(0)) addStageGen(0, GX_TG_MTX2x4, GX_TG_TEX0, GX_TEXMTX0);
    if (used(6)) addStageGen(6, GX_TG_MTX2x4, GX_TG_TEX0, GX_TEXMTX0);
    if (used(12)) addStageGen(12, GX_TG_MTX2x4, setA, GX_TEXMTX0);
    if (used(20)) addStageGen(20, GX_TG_MTX2x4, setA, GX_TEXMTX0);
    if (used(21)) addStageGen(21, GX_TG_MTX2x4, setB, GX_TEXMTX0);
    if (used(23)) addStageGen(23, GX_TG_MTX2x4, setB, GX_TEXMTX0);
    if (used(3)) addStageGen(3, GX_TG_MTX2x4, GX_TG_TEX1, GX_TEXMTX0);
    if (used(10)) addStageGen(10, GX_TG_MTX2x4, GX_TG_TEX0, GX_TEXMTX0);
    if (projected && used(35)) addStageGen(35, GX_TG_MTX3x4, GX_TG_POS, GX_TEXMTX1);
    if (projected && used(8)) addStageGen(8, GX_TG_MTX2x4, GX_TG_POS, GX_TEXMTX2);
    if (used(33)) addStageGen(33, GX_TG_MTX3x4, GX_TG_POS, GX_TEXMTX3);
    // A bump stage samples its texture twice: at the plain coordinate and at one shifted according
    // to the light.
    if (used(1)) {
        addStageGen(1, GX_TG_MTX2x4, GX_TG_TEX0, GX_TEXMTX0);
        addBumpGen(1, 36, GX_TG_BUMP0);
    }
    if (used(13)) {
        addStageGen(13, GX_TG_MTX2x4, setA, GX_TEXMTX0);
        addBumpGen(13, 37, GX_TG_BUMP1);
    }
    for (int i = 0; i < texCoordGenCount; i++) {
        const STexCoordGenInfo& g = texCoordGenInfo[i];
        GXSetTexCoordGen2((GXTexCoordID)i, (GXTexGenType)g.type, (GXTexGenSrc)g.source, g.matrix, GX_FALSE,
                          GX_PTIDENTITY);
    }
    GXSetNumTexGens((u8)texCoordGenCount);
    out.texCoordGenCount = texCoordGenCount;

    // 5. The TEV program.
    STevWriter w;
    w.stageMap = M;
    // Running operands for the blocks below: L is the light or colour input, CH the channel to
    // bind when L or AL reads a rasterised value, AL the alpha input, and D an addend for the
    // diffuse stage.
    GXTevColorArg L = GX_CC_RASC;
    GXChannelID CH = GX_COLOR0A0;
    GXTevAlphaArg AL = GX_CA_RASA;
    const GXChannelID CS = channel0 ? GX_COLOR1A1 : GX_COLOR0A0;
    GXTevColorArg D = GX_CC_ZERO;
    // D is added before the diffuse stage scales its sum, so modes 66 and 67 scale specular by 1
    // and then by 2. In the other modes it is 2 and then 1, the same total.
    const GXTevScale diffuseScale = (mode == 66 || mode == 67) ? GX_CS_SCALE_2 : GX_CS_SCALE_1;
    const GXTevScale specularScale = (mode == 66 || mode == 67) ? GX_CS_SCALE_1 : GX_CS_SCALE_2;
    const GXTevScale omniScale = omniLightScaleFactor ? GX_CS_SCALE_2 : GX_CS_SCALE_1;
    const bool base = used(0);

    if (mode == 46) {
        STev a = colorStage(GX_CC_ZERO, GX_CC_TEXC, GX_CC_RASC, GX_CC_ZERO);
        a.colorScale = omniScale;
        w.passAlpha(a);
        a.texStage = 8;
        a.channel = CS;
        w.write(a);
        STev b = colorStage(GX_CC_ZERO, GX_CC_TEXC, GX_CC_CPREV, GX_CC_ZERO);
        b.colorOut = base ? GX_TEVREG2 : GX_TEVPREV;
        setAlpha(b, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_KONST);
        b.texStage = 35;
        w.write(b);
        L = GX_CC_C2;
        CH = GX_COLOR_NULL;
        AL = GX_CA_KONST;
    } else if (projected) {
        GXTevColorArg arg = GX_CC_ONE;
        GXChannelID argChannel = GX_COLOR_NULL;
        GXTevScale argScale = GX_CS_SCALE_1;
        if (omniRadius > 0.0f) {
            arg = GX_CC_RASC;
            argChannel = CS;
            argScale = omniScale;
        }
        if (used(8)) {
            STev f = colorStage(GX_CC_ZERO, GX_CC_TEXC, arg, GX_CC_ZERO);
            f.colorScale = argScale;
            w.passAlpha(f);
            f.texStage = 8;
            f.channel = argChannel;
            w.write(f);
            // The falloff stage has already applied the channel and the scale, so both are reset
            // to avoid applying them twice.
            arg = GX_CC_CPREV;
            argChannel = GX_COLOR_NULL;
            argScale = GX_CS_SCALE_1;
        }
        STev g = colorStage(GX_CC_ZERO, GX_CC_TEXC, arg, GX_CC_ZERO);
        g.colorScale = argScale;
        // With a base texture to come, the product waits in TEVREG2 for it. Otherwise it goes to
        // TEVPREV, the register GX takes as the pixel after the last stage.
        g.colorOut = base ? GX_TEVREG2 : GX_TEVPREV;
        setAlpha(g, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_KONST);
        g.texStage = 35;
        g.channel = argChannel;
        w.write(g);
        L = GX_CC_C2;
        CH = GX_COLOR_NULL;
        AL = GX_CA_KONST;
    } else if (!used(3)) {
        if (enableLighting || prelit) {
            if (!vertexAlpha)
                AL = GX_CA_KONST;
        } else {
            L = GX_CC_KONST;
            CH = GX_COLOR_NULL;
            AL = GX_CA_KONST;
        }
    } else {
        L = GX_CC_KONST;
        CH = GX_COLOR_NULL;
        AL = GX_CA_KONST;
    }

    bool detailBlock = false;
    if (used(12)) {
        STev s = colorStage(GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_TEXC);
        // Leaves the detail colour in CPREV and its weight, texture alpha times vertex or constant
        // alpha, in APREV for the next stage.
        setAlpha(s, GX_CA_ZERO, GX_CA_TEXA, (F & kVtxColor0Alpha) ? GX_CA_RASA : GX_CA_KONST, GX_CA_ZERO);
        s.rasSwap = (F & kVtxLightMap) ? GX_TEV_SWAP1 : GX_TEV_SWAP0;
        s.channel = (F & kVtxColor0Alpha) ? GX_COLOR0A0 : GX_COLOR_NULL;
        s.texStage = 12;
        w.write(s);
        detailBlock = true;
    }
    if (base && (used(3) || detail)) {
        // Fades from base to detail by that weight: 0.25 keeps three quarters of the base. Without
        // a light map or detail this block is skipped and the diffuse stage reads the base texture
        // directly.
        STev s = detailBlock ? colorStage(GX_CC_TEXC, GX_CC_CPREV, GX_CC_APREV, GX_CC_ZERO)
                             : colorStage(GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_TEXC);
        setAlpha(s, GX_CA_ZERO, GX_CA_TEXA, AL, GX_CA_ZERO);
        s.colorOut = s.alphaOut = GX_TEVREG0;
        s.texStage = 0;
        w.write(s);
    }
    if (used(21)) {
        // Two stages are needed because the fade weight is itself a product. The first puts it in
        // APREV, the second fades TEVREG0 towards the texture colour.
        STev a = colorStage(GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_TEXC);
        const bool c1 = (F & kVtxColor1) != 0;
        setAlpha(a, GX_CA_ZERO, GX_CA_TEXA, c1 ? GX_CA_RASA : GX_CA_KONST, GX_CA_ZERO);
        if (c1) {
            a.rasSwap = (F & kVtxLightMap) ? GX_TEV_SWAP2 : GX_TEV_SWAP0;
            a.channel = (F & kVtxLightMap) ? GX_COLOR0A0 : GX_COLOR1A1;
        }
        a.texStage = 21;
        w.write(a);
        STev b = colorStage(GX_CC_C0, GX_CC_CPREV, GX_CC_APREV, GX_CC_ZERO);
        b.colorOut = GX_TEVREG0;
        w.passAlpha(b);
        w.write(b);
    }
    bool specularDetail = false;
    if (used(20) && used(6)) {
        STev a = colorStage(GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_TEXC);
        a.colorOut = GX_TEVREG1;
        w.passAlpha(a);
        a.texStage = 6;
        w.write(a);
        const bool va = (F & kVtxColor0Alpha) != 0;
        // Fades the specular map towards stage 20 by vertex alpha. Without vertex alpha the weight
        // is one and stage 20 replaces it.
        STev b = colorStage(GX_CC_C1, GX_CC_TEXC, va ? GX_CC_RASA : GX_CC_ONE, GX_CC_ZERO);
        b.colorOut = GX_TEVREG1;
        w.passAlpha(b);
        b.rasSwap = (F & kVtxLightMap) ? GX_TEV_SWAP1 : GX_TEV_SWAP0;
        b.channel = va ? GX_COLOR0A0 : GX_COLOR_NULL;
        b.texStage = 20;
        w.write(b);
        specularDetail = true;
    }
    if (used(23)) {
        const bool c1 = (F & kVtxColor1) != 0;
        STev s = colorStage(GX_CC_C1, GX_CC_TEXC, c1 ? GX_CC_RASA : GX_CC_ONE, GX_CC_ZERO);
        s.colorOut = GX_TEVREG1;
        w.passAlpha(s);
        if (c1) {
            s.rasSwap = (F & kVtxLightMap) ? GX_TEV_SWAP2 : GX_TEV_SWAP0;
            s.channel = (F & kVtxLightMap) ? GX_COLOR0A0 : GX_COLOR1A1;
        }
        s.texStage = 23;
        w.write(s);
    }
    if (used(6)) {
        STev s = specularDetail ? colorStage(GX_CC_ZERO, GX_CC_C1, GX_CC_RASC, GX_CC_ZERO)
                                : colorStage(GX_CC_ZERO, GX_CC_TEXC, GX_CC_RASC, GX_CC_ZERO);
        s.colorOut = GX_TEVREG1;
        s.colorScale = specularScale;
        w.passAlpha(s);
        s.channel = CS;
        if (!specularDetail)
            s.texStage = 6;
        w.write(s);
        // From here the diffuse stage adds the specular colour, so this block must stay ahead of
        // it.
        D = GX_CC_C1;
    }
    if (mode == 4) {
        GXSetTevKColor(GX_KCOLOR1, GXColor{(u8)(kOmniLightMinLightLevel * omniLightColorR),
                                           (u8)(kOmniLightMinLightLevel * omniLightColorG),
                                           (u8)(kOmniLightMinLightLevel * omniLightColorB), 255});
        // Subtracts one sixteenth of the omni colour from the channel: with omniLightColorR 160, a
        // red of 200 becomes 190 before scaling. Negative results clamp to zero.
        STev s = colorStage(GX_CC_ZERO, GX_CC_KONST, GX_CC_ONE, GX_CC_RASC);
        s.colorOp = GX_TEV_SUB;
        s.colorScale = omniScale;
        setAlpha(s, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_KONST);
        s.kColor = GX_TEV_KCSEL_K1;
        s.channel = GX_COLOR1A1;
        w.write(s);
        L = GX_CC_CPREV;
        CH = GX_COLOR_NULL;
        AL = GX_CA_KONST;
    }

    bool diffuse = true;
    if (used(3)) {
        // TEVREG0 already holds the base with its details, and its alpha includes AL, so this
        // stage and the detail one below only apply light and specular.
        STev s = colorStage(GX_CC_ZERO, GX_CC_TEXC, GX_CC_C0, D);
        s.colorScale = diffuseScale;
        setAlpha(s, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_A0);
        s.texStage = 3;
        w.write(s);
    } else if (detail) {
        STev s = colorStage(GX_CC_ZERO, GX_CC_C0, L, D);
        s.colorScale = diffuseScale;
        setAlpha(s, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_A0);
        s.channel = CH;
        w.write(s);
    } else if (base) {
        STev s;
        if (mode == 23) {
            if (prelit) {
                s = colorStage(GX_CC_RASC, GX_CC_TEXC, GX_CC_RASA, D);
            } else {
                const u8 a = constantColor.a;
                GXSetTevKColor(GX_KCOLOR3, GXColor{a, a, a, a});
                s = colorStage(GX_CC_RASC, GX_CC_TEXC, GX_CC_KONST, D);
                s.kColor = GX_TEV_KCSEL_K3;
            }
            setAlpha(s, GX_CA_ZERO, GX_CA_KONST, GX_CA_KONST, GX_CA_ZERO);
        } else {
            s = colorStage(GX_CC_ZERO, GX_CC_TEXC, L, D);
            setAlpha(s, GX_CA_ZERO, GX_CA_TEXA, AL, GX_CA_ZERO);
        }
        s.colorScale = diffuseScale;
        s.channel = CH;
        s.texStage = 0;
        w.write(s);
    } else {
        diffuse = false;
    }
    // Later blocks then build on the diffuse result instead of the raw light.
    if (diffuse)
        L = GX_CC_CPREV;

    if (used(1)) {
        // Emboss in two stages: L + L * h1 goes unclamped to TEVREG2, then L * h2 is subtracted.
        // With L 0.8, h1 0.6 and h2 0.4 this is 1.28 - 0.32 = 0.96; clamping the first result to 1
        // would give 0.68. Since the first stage writes TEVREG2, TEVPREV still holds L when a
        // diffuse stage ran.
        STev a = colorStage(GX_CC_ZERO, GX_CC_TEXC, L, L);
        a.colorOut = GX_TEVREG2;
        a.colorClamp = GX_FALSE;
        w.passAlpha(a);
        a.texStage = 1;
        if (L == GX_CC_RASC)
            a.channel = CH;
        w.write(a);
        STev b = colorStage(GX_CC_ZERO, GX_CC_TEXC, GX_CC_CPREV, GX_CC_C2);
        b.colorOp = GX_TEV_SUB;
        w.passAlpha(b);
        b.texStage = 1;
        b.coordOverride = stageTexCoord[36];
        w.write(b);
        L = GX_CC_CPREV;
    }
    if (used(10)) {
        const u8 g = (u8)glowStrength;
        // K3 is also written for mode 23 without prelit, but that case is projected and never
        // selects stage 10, so the two uses cannot meet.
        GXSetTevKColor(GX_KCOLOR3, GXColor{g, g, g, 255});
        STev s = colorStage(GX_CC_ZERO, GX_CC_KONST, GX_CC_TEXC, diffuse ? L : GX_CC_ONE);
        w.passAlpha(s);
        s.kColor = GX_TEV_KCSEL_K3;
        s.texStage = 10;
        if (diffuse && L == GX_CC_RASC)
            s.channel = CH;
        w.write(s);
        L = GX_CC_CPREV;
    }
    if (used(33)) {
        // The reflection is tinted by K0, the material colour. Without a diffuse stage it starts
        // from black and takes the constant alpha.
        STev s = colorStage(GX_CC_ZERO, GX_CC_KONST, GX_CC_TEXC, diffuse ? L : GX_CC_ZERO);
        if (diffuse)
            w.passAlpha(s);
        else
            setAlpha(s, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_KONST);
        s.kColor = GX_TEV_KCSEL_K0;
        s.texStage = 33;
        w.write(s);
    }
    if (w.count == 0) {
        // Nothing textured: the lit or constant colour alone. Without this
        // stage the previous draw's program would colour the draw.
        STev s = colorStage(GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, L);
        setAlpha(s, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, AL);
        // The channel is bound only when a rasterised value is read; an unlit draw uses constants
        // alone.
        if (L == GX_CC_RASC || AL == GX_CA_RASA)
            s.channel = CH;
        w.write(s);
    }
    GXSetNumTevStages((u8)w.count);
    out.tevStageCount = w.count;
    PROFILE_EXIT(gTagSetRenderStatesTev);
}
