// GX start-up, synchronisation and the state setters that only record.

#include <math.h>
#include <string.h>

#include "console/gx_internal.h"

// Keeps the one shared record of graphics state, gGX, together with the counters, and offers the
// calls that change them. A setter checks, clamps or masks its arguments and stores them; no
// drawing happens here, so a value matters only once other code reads the record. Light objects
// belong to the caller and reach the record only when they are loaded. The synchronising calls
// hand over queued drawing and wait for it before they report anything back. gxResetState supplies
// the defaults, once while the program starts and again from GXInit, which then adds the FIFO
// details and clears the frame buffer.
SGXState    gGX;
SGXCounters gGXCounters;

const SGXState& gxState()
{
    return gGX;
}

// Waits for the queued drawing before handing out the counters. The result refers to the live
// structure, so later calls change what the caller sees through it; copy it to keep a snapshot.
const SGXCounters& gxCounters()
{
    gxFinishDrawing();
    return gGXCounters;
}

// The wait comes first so that drawing queued earlier is finished before the counts go back to
// zero.
void gxResetCounters()
{
    gxFinishDrawing();
    memset(&gGXCounters, 0, sizeof gGXCounters);
}

// Fills a bank of rows so that a 3×4 matrix starting at any multiple of three reads as identity.
// Row 7, for example, has 7 % 3 == 1 and gets its 1 in column 1. Column 3, the translation, stays
// 0 because r % 3 never reaches 3.
static void identityRows(f32 (*rows)[4], int count)
{
    for (int r = 0; r < count; r++)
        for (int c = 0; c < 4; c++)
            rows[r][c] = r % 3 == c ? 1.0f : 0.0f;
}

void gxResetState()
{
    SGXState& s = gGX;
    // Whatever is not assigned below starts at zero. That covers the FIFO details, the draw sync
    // token and both callbacks as well, so a callback registered before a reset has to be
    // registered again.
    memset(&s, 0, sizeof s);

    for (int f = 0; f < GX_MAX_VTXFMT; f++) {
        // Every attribute first gets the general format, then normals and colours are overwritten;
        // the four lines after this loop must stay behind it.
        for (int a = 0; a < GX_VA_MAX_ATTR; a++)
            s.vtxAttrFmt[f][a] = { 1, GX_F32, 0 };
        s.vtxAttrFmt[f][GX_VA_NRM] = { GX_NRM_XYZ, GX_F32, 0 };
        s.vtxAttrFmt[f][GX_VA_NBT] = { GX_NRM_NBT, GX_F32, 0 };
        s.vtxAttrFmt[f][GX_VA_CLR0] = { GX_CLR_RGBA, GX_RGBA8, 0 };
        s.vtxAttrFmt[f][GX_VA_CLR1] = { GX_CLR_RGBA, GX_RGBA8, 0 };
    }

    identityRows(s.posTexMtxMem, 64);
    identityRows(s.postMtxMem, 64);
    for (int m = 0; m < 10; m++)
        for (int r = 0; r < 3; r++)
            for (int c = 0; c < 3; c++)
                s.nrmMtxMem[m][r][c] = r == c ? 1.0f : 0.0f;
    s.currentMtx = GX_PNMTX0;
    // The memset left the matrix zero, so setting the diagonal is enough to make it identity.
    for (int r = 0; r < 4; r++)
        s.projection[r][r] = 1.0f;
    s.projectionType = GX_ORTHOGRAPHIC;

    s.viewport[2] = 640;
    s.viewport[3] = 480;
    s.viewport[5] = 1;
    // All bits set marks a viewport that was given without a field. GXSetViewport stores the same
    // value.
    s.viewportField = ~0u;
    s.scissor[2] = 640;
    s.scissor[3] = 480;
    s.clipMode = GX_CLIP_ENABLE;
    s.cullMode = GX_CULL_BACK;
    s.lineWidth = 6;
    s.pointSize = 6;

    // All four channels start unlit, with the vertex colour as the material and the register as
    // the ambient source.
    for (int c = 0; c < 4; c++)
        s.chanCtrl[c] = { 0, GX_SRC_REG, GX_SRC_VTX, 0, GX_DF_NONE, GX_AF_NONE };
    for (int c = 0; c < 2; c++) {
        s.ambColor[c] = { 0, 0, 0, 0 };
        s.matColor[c] = { 255, 255, 255, 255 };
    }

    s.numTexGens = 1;
    // Coordinate i is generated from texture input i through the identity matrix, so texture
    // coordinates pass through unchanged. All eight are prepared although only one is switched on.
    for (int i = 0; i < GX_MAX_TEXCOORD; i++)
        s.texGens[i] = { GX_TG_MTX2x4, (u8)(GX_TG_TEX0 + i), GX_IDENTITY, 0, GX_PTIDENTITY };

    s.numTevStages = 1;
    // All stages are filled in, not just the active one, so raising the stage count later exposes
    // usable settings. Stage 3 reads coordinate 3 and map 3, while stages 8 to 15 have no
    // coordinate, map or colour channel.
    for (int i = 0; i < GX_MAX_TEVSTAGE; i++) {
        SGXTevStage& t = s.tev[i];
        t.texCoord = i < 8 ? i : GX_TEXCOORD_NULL;
        t.texMap = i < 8 ? i : GX_TEXMAP_NULL;
        t.channel = i < 8 ? GX_COLOR0A0 : GX_COLOR_NULL;
        // Pass the rasterised colour through, modulated by the texture when
        // the stage has one: the console's default is modulate.
        t.colorIn[0] = GX_CC_ZERO; t.colorIn[1] = GX_CC_TEXC; t.colorIn[2] = GX_CC_RASC; t.colorIn[3] = GX_CC_ZERO;
        t.alphaIn[0] = GX_CA_ZERO; t.alphaIn[1] = GX_CA_TEXA; t.alphaIn[2] = GX_CA_RASA; t.alphaIn[3] = GX_CA_ZERO;
        t.colorClamp = 1;
        t.alphaClamp = 1;
        t.kColorSel = GX_TEV_KCSEL_1;
        t.kAlphaSel = GX_TEV_KASEL_1;
        t.indStage = GX_INDTEXSTAGE0;
    }
    // Table 0 leaves the channels in place. Tables 1 to 3 copy red, green or blue into all three
    // colour channels and keep alpha, which lets a stage use a single channel as grey.
    static const u8 kSwap[4][4] = {
        { GX_CH_RED, GX_CH_GREEN, GX_CH_BLUE, GX_CH_ALPHA },
        { GX_CH_RED, GX_CH_RED, GX_CH_RED, GX_CH_ALPHA },
        { GX_CH_GREEN, GX_CH_GREEN, GX_CH_GREEN, GX_CH_ALPHA },
        { GX_CH_BLUE, GX_CH_BLUE, GX_CH_BLUE, GX_CH_ALPHA },
    };
    memcpy(s.swapTable, kSwap, sizeof kSwap);
    for (int i = 0; i < GX_MAX_INDTEXSTAGE; i++) {
        s.indTexOrder[i][0] = GX_TEXCOORD_NULL;
        s.indTexOrder[i][1] = GX_TEXMAP_NULL;
    }

    s.fogType = GX_FOG_NONE;
    s.blendMode = GX_BM_NONE;
    s.blendSrc = GX_BL_SRCALPHA;
    s.blendDst = GX_BL_INVSRCALPHA;
    s.logicOp = GX_LO_CLEAR;
    s.alphaComp0 = GX_ALWAYS;
    s.alphaOp = GX_AOP_AND;
    s.alphaComp1 = GX_ALWAYS;
    s.zEnable = 1;
    s.zFunc = GX_LEQUAL;
    s.zUpdate = 1;
    s.zCompBeforeTex = 1;
    s.colorUpdate = 1;
    s.alphaUpdate = 1;
    s.dither = 1;
    s.pixelFmt = GX_PF_RGB8_Z24;
    s.zFmt = GX_ZC_LINEAR;

    s.copyClearColor = { 0, 0, 0, 255 };
    // The largest 24-bit depth, the same value GXInit writes over the depth buffer.
    s.copyClearZ = 0xFFFFFF;
    s.dispCopySrc[2] = 640;
    s.dispCopySrc[3] = 480;
    s.dispCopyDst[0] = 640;
    s.dispCopyDst[1] = 480;
    s.dispCopyYScale = 1.0f;
    s.copyClamp = GX_CLAMP_TOP | GX_CLAMP_BOTTOM;
    s.texCopyFormat = GX_TF_RGBA8;
}

// ---- Start-up and synchronisation -------------------------------------------------

GXFifoObj* GXInit(void* fifoBase, u32 fifoSize)
{
    gxFinishDrawing();
    gxResetState();
    gxResetVertexLoader();
    gxResetCounters();
    gGX.fifo.base = fifoBase;
    gGX.fifo.size = fifoSize;
    // Clears the buffer at its maximum size, whatever the viewport or copy rectangle, to opaque
    // black.
    for (int y = 0; y < kGXEfbMaxHeight; y++) {
        for (int x = 0; x < kGXEfbMaxWidth; x++) {
            u8* p = gGXEfbColor[y][x];
            p[0] = p[1] = p[2] = 0;
            p[3] = 255;
            // At the far limit, the first fragment drawn at a pixel passes the default GX_LEQUAL
            // test.
            gGXEfbDepth[y][x] = 0xFFFFFF;
        }
    }
    return &gGX.fifo;
}

// Returns the callback it replaces, so a caller can put the earlier one back or chain to it.
GXBreakPtCallback GXSetBreakPtCallback(GXBreakPtCallback callback)
{
    GXBreakPtCallback old = gGX.breakPtCallback;
    gGX.breakPtCallback = callback;
    return old;
}

GXDrawSyncCallback GXSetDrawSyncCallback(GXDrawSyncCallback callback)
{
    GXDrawSyncCallback old = gGX.drawSyncCallback;
    gGX.drawSyncCallback = callback;
    return old;
}

// Queued drawing is handed on to the render thread where a copy or the end
// of drawing ends a batch: a flush alone would only cut the batch short.
void GXFlush()                { gGXCounters.flushes++; }
// The end of drawing. What a program can see of it is its memory that the
// queued commands use: the copies write it, and a texture made from what a
// copy writes is decoded from it in its turn (the EFB itself is read only
// through calls that wait for it, and the queued triangles keep nothing else
// of the program's memory). Those commands are waited for, so the program
// may rewrite or free that memory after; the triangles after the last one
// are drawn while the program goes on.
void GXDrawDone()
{
    // The batch still being built is handed over first, so that the wait that follows covers its
    // commands too.
    gxSubmitDrawing();
    gxAwaitMemoryUse();
    gGXCounters.drawDones++;
}
void GXSetDrawDone()          {}
void GXWaitDrawDone()         {}
void GXPixModeSync()          {}
void GXAbortFrame()           { gxResetVertexLoader(); gxFinishDrawing(); }
void GXInvalidateVtxCache()   { gGXCounters.vtxCacheInvalidations++; }
void GXInvalidateTexAll()     { gGXCounters.texInvalidations++; gxInvalidateDecodedTextures(); }

// A token is reached once the commands queued before it are done with the
// program's memory: nothing else drawn before it can be seen by the program.
void GXSetDrawSync(u16 token)
{
    gxSubmitDrawing();
    gxAwaitMemoryUse();
    // The token is stored before the callback runs, so a callback that calls GXReadDrawSync
    // already gets the new value. The callback runs on the calling thread, before GXSetDrawSync
    // returns.
    gGX.drawSyncToken = token;
    if (gGX.drawSyncCallback)
        gGX.drawSyncCallback(token);
}

u16 GXReadDrawSync()
{
    return gGX.drawSyncToken;
}

// ---- Transforms -------------------------------------------------------------------

static bool posMtxRow(u32 id, u32 rows)
{
    return id + rows <= 64;
}

// The id is a row number, not a matrix number, so neighbouring matrices lie three ids apart.
// Position and texture matrices share this memory, and a load replaces whatever occupied those
// rows. A matrix that would run past the end is ignored.
void GXLoadPosMtxImm(const Mtx m, u32 id)
{
    if (!posMtxRow(id, 3))
        return;
    memcpy(gGX.posTexMtxMem[id], m, sizeof(Mtx));
}

// Normal matrices are addressed with the same row ids as position matrices but stored in ten
// separate slots: id 6 goes to slot 2, and 27 is the last one accepted. Ids that are not multiples
// of three are ignored. Only the left 3×3 part is taken, because a translation has no meaning for
// a direction.
void GXLoadNrmMtxImm(const Mtx m, u32 id)
{
    if (id % 3 || id / 3 >= 10)
        return;
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            gGX.nrmMtxMem[id / 3][r][c] = m[r][c];
}

// Same id rule as GXLoadNrmMtxImm, but the source is already a tight 3×3 block and can be copied
// in one go.
void GXLoadNrmMtxImm3x3(const f32 m[3][3], u32 id)
{
    if (id % 3 || id / 3 >= 10)
        return;
    memcpy(gGX.nrmMtxMem[id / 3], m, sizeof(f32) * 9);
}

void GXLoadTexMtxImm(const f32 m[][4], u32 id, GXTexMtxType type)
{
    // Only this many rows are read from the caller's matrix, so a 2×4 source needs no third row.
    u32 rows = type == GX_MTX2x4 ? 2 : 3;
    // Ids from GX_PTTEXMTX0 upwards name rows of the separate post-transform memory, counted from
    // that id.
    if (id >= GX_PTTEXMTX0) {
        u32 row = id - GX_PTTEXMTX0;
        // Room for three rows is required even for a 2×4 matrix, because the third row is filled
        // in below.
        if (row + 3 > 64)
            return;
        memcpy(gGX.postMtxMem[row], m, sizeof(f32) * 4 * rows);
        // Gives the third row the value (0, 0, 1, 0), as for the ordinary matrices further down.
        // The commas join both lines into one statement, so the if governs both.
        if (rows == 2)
            gGX.postMtxMem[row + 2][0] = gGX.postMtxMem[row + 2][1] = gGX.postMtxMem[row + 2][3] = 0,
            gGX.postMtxMem[row + 2][2] = 1;
        return;
    }
    if (!posMtxRow(id, rows))
        return;
    memcpy(gGX.posTexMtxMem[id], m, sizeof(f32) * 4 * rows);
    // A 2×4 matrix leaves the third row as (0, 0, 1, 0) so that q is 1.
    if (rows == 2 && id + 3 <= 64) {
        f32* q = gGX.posTexMtxMem[id + 2];
        q[0] = q[1] = q[3] = 0;
        q[2] = 1;
    }
}

void GXSetCurrentMtx(u32 id)
{
    gGX.currentMtx = id;
}

void GXSetProjection(const Mtx44 m, GXProjectionType type)
{
    memcpy(gGX.projection, m, sizeof(Mtx44));
    gGX.projectionType = (u8)type;
}

void GXSetViewport(f32 left, f32 top, f32 width, f32 height, f32 nearZ, f32 farZ)
{
    f32 v[6] = { left, top, width, height, nearZ, farZ };
    memcpy(gGX.viewport, v, sizeof v);
    gGX.viewportField = ~0u;
}

void GXSetViewportJitter(f32 left, f32 top, f32 width, f32 height, f32 nearZ, f32 farZ, u32 field)
{
    GXSetViewport(left, top, width, height, nearZ, farZ);
    // Must follow the GXSetViewport call, which resets the field to the "none" value.
    gGX.viewportField = field;
}

void GXSetScissor(u32 left, u32 top, u32 width, u32 height)
{
    gGX.scissor[0] = left;
    gGX.scissor[1] = top;
    gGX.scissor[2] = width;
    gGX.scissor[3] = height;
}

void GXGetScissor(u32* left, u32* top, u32* width, u32* height)
{
    *left = gGX.scissor[0];
    *top = gGX.scissor[1];
    *width = gGX.scissor[2];
    *height = gGX.scissor[3];
}

void GXSetScissorBoxOffset(s32 xOffset, s32 yOffset)
{
    gGX.scissorOffset[0] = xOffset;
    gGX.scissorOffset[1] = yOffset;
}

void GXSetClipMode(GXClipMode mode)        { gGX.clipMode = (u8)mode; }
void GXSetCullMode(GXCullMode mode)        { gGX.cullMode = (u8)mode; }
void GXGetCullMode(GXCullMode* mode)       { *mode = (GXCullMode)gGX.cullMode; }

void GXSetLineWidth(u8 width, GXTexOffset texOffset)
{
    gGX.lineWidth = width;
    gGX.lineTexOffset = (u8)texOffset;
}

void GXSetPointSize(u8 size, GXTexOffset texOffset)
{
    gGX.pointSize = size;
    gGX.pointTexOffset = (u8)texOffset;
}

// ---- Lighting ----------------------------------------------------------------------

void GXInitLightColor(GXLightObj* light, GXColor color)
{
    light->color = color;
}

void GXInitLightPos(GXLightObj* light, f32 x, f32 y, f32 z)
{
    light->pos[0] = x;
    light->pos[1] = y;
    light->pos[2] = z;
}

void GXInitLightDir(GXLightObj* light, f32 nx, f32 ny, f32 nz)
{
    // The hardware keeps the negated direction: towards the light.
    light->dir[0] = -nx;
    light->dir[1] = -ny;
    light->dir[2] = -nz;
}

// A specular light: its position is the direction towards the light pushed
// very far away, and its direction the half-angle vector between the light
// and a viewer looking down -Z.
void GXInitSpecularDir(GXLightObj* light, f32 nx, f32 ny, f32 nz)
{
    f32 hx = -nx, hy = -ny, hz = -nz + 1.0f;
    f32 len = sqrtf(hx * hx + hy * hy + hz * hz);
    // For the direction (0, 0, 1) the two vectors cancel and the length is 0. The half-angle then
    // stays zero instead of becoming a division by zero.
    if (len > 0) {
        hx /= len;
        hy /= len;
        hz /= len;
    }
    const f32 kFar = 1048576.0f;
    light->pos[0] = -nx * kFar;
    light->pos[1] = -ny * kFar;
    light->pos[2] = -nz * kFar;
    light->dir[0] = hx;
    light->dir[1] = hy;
    light->dir[2] = hz;
}

void GXInitLightAttn(GXLightObj* light, f32 a0, f32 a1, f32 a2, f32 k0, f32 k1, f32 k2)
{
    GXInitLightAttnA(light, a0, a1, a2);
    GXInitLightAttnK(light, k0, k1, k2);
}

void GXInitLightAttnA(GXLightObj* light, f32 a0, f32 a1, f32 a2)
{
    light->a[0] = a0;
    light->a[1] = a1;
    light->a[2] = a2;
}

void GXInitLightAttnK(GXLightObj* light, f32 k0, f32 k1, f32 k2)
{
    light->k[0] = k0;
    light->k[1] = k1;
    light->k[2] = k2;
}

// Turns a cutoff angle in degrees into the coefficients of a0 + a1·x + a2·x², where x is the
// cosine of the angle off the light's axis. A cutoff outside 0 to 90, zero included, or GX_SP_OFF
// gives 1, 0, 0: the same brightness in every direction. Only the angular coefficients are
// replaced; the distance ones stay as they were.
void GXInitLightSpot(GXLightObj* light, f32 cutoff, GXSpotFn fn)
{
    f32 a0 = 1, a1 = 0, a2 = 0;
    if (cutoff > 0 && cutoff <= 90 && fn != GX_SP_OFF) {
        f32 cr = cosf(cutoff * 3.14159265f / 180.0f);
        f32 d;
        switch (fn) {
        // The steep slope makes this almost a step: the value is 0 at the cutoff and reaches 1
        // when the cosine is only 0.001 larger.
        case GX_SP_FLAT:  a0 = -1000 * cr; a1 = 1000; a2 = 0; break;
        // These two and GX_SP_SHARP give 1 on the axis and 0 at the cutoff. At 60 degrees cr is
        // 0.5, so GX_SP_COS has a0 = -1 and a1 = 2: x = 1 gives 1 and x = 0.5 gives 0.
        case GX_SP_COS:   a0 = -cr / (1 - cr); a1 = 1 / (1 - cr); a2 = 0; break;
        case GX_SP_COS2:  a0 = 0; a1 = -cr / (1 - cr); a2 = 1 / (1 - cr); break;
        case GX_SP_SHARP:
            d = (1 - cr) * (1 - cr);
            a0 = cr * (cr - 2) / d; a1 = 2 / d; a2 = -1 / d;
            break;
        case GX_SP_RING1:
            d = (1 - cr) * (1 - cr);
            // Zero both on the axis and at the cutoff, with the peak between. For cr = 0.5 the
            // coefficients are -8, 24 and -16, which give 1 at x = 0.75.
            a0 = -4 * cr / d; a1 = 4 * (1 + cr) / d; a2 = -4 / d;
            break;
        case GX_SP_RING2:
            d = (1 - cr) * (1 - cr);
            // Equals 1 - 2·((x - cr) / (1 - cr))², which peaks at the cutoff itself. For cr = 0.5
            // the coefficients are -1, 8 and -8.
            a0 = 1 - 2 * cr * cr / d; a1 = 4 * cr / d; a2 = -2 / d;
            break;
        default: break;
        }
    }
    GXInitLightAttnA(light, a0, a1, a2);
}

// Chooses coefficients so that k0 + k1·d + k2·d², the divisor of the brightness, equals 1 /
// refBrightness at the reference distance. For distance 10 and brightness 0.5, GX_DA_GENTLE gives
// k1 = 0.1, GX_DA_STEEP gives k2 = 0.01, and GX_DA_MEDIUM splits the drop into 0.05 and 0.005;
// each makes the divisor 2. A negative distance, or a brightness not strictly between 0 and 1,
// leaves 1, 0, 0, so distance has no effect.
void GXInitLightDistAttn(GXLightObj* light, f32 refDistance, f32 refBrightness, GXDistAttnFn fn)
{
    f32 k0 = 1, k1 = 0, k2 = 0;
    if (refDistance >= 0 && refBrightness > 0 && refBrightness < 1) {
        switch (fn) {
        case GX_DA_GENTLE: k1 = (1 - refBrightness) / (refBrightness * refDistance); break;
        case GX_DA_MEDIUM:
            k1 = 0.5f * (1 - refBrightness) / (refBrightness * refDistance);
            k2 = 0.5f * (1 - refBrightness) / (refBrightness * refDistance * refDistance);
            break;
        case GX_DA_STEEP: k2 = (1 - refBrightness) / (refBrightness * refDistance * refDistance); break;
        default: break;
        }
    }
    GXInitLightAttnK(light, k0, k1, k2);
}

// The id is a bit, not an index: 4 selects slot 2. An id with no bit or several bits among the low
// eight equals none of the tested values and loads nothing. The light is copied, so changing the
// caller's object afterwards has no effect until it is loaded again.
void GXLoadLightObjImm(const GXLightObj* light, GXLightID id)
{
    for (int i = 0; i < 8; i++)
        if ((u32)id == (1u << i))
            gGX.lights[i] = *light;
}

void GXSetNumChans(u8 count)
{
    gGX.numChans = count > 2 ? 2 : count;
}

void GXSetChanCtrl(GXChannelID chan, GXBool enable, GXColorSrc ambSrc, GXColorSrc matSrc,
                   u32 lightMask, GXDiffuseFn diffuseFn, GXAttnFn attnFn)
{
    // Only the low eight bits of the mask are kept, one for each light slot.
    SGXChannel c = { enable, (u8)ambSrc, (u8)matSrc, lightMask & 0xFF, (u8)diffuseFn, (u8)attnFn };
    switch (chan) {
    case GX_COLOR0: case GX_COLOR1: case GX_ALPHA0: case GX_ALPHA1:
        gGX.chanCtrl[chan] = c;
        break;
    // The combined ids write the same settings to the colour and the alpha channel, which are
    // stored separately and can be set apart again later.
    case GX_COLOR0A0:
        gGX.chanCtrl[GX_COLOR0] = gGX.chanCtrl[GX_ALPHA0] = c;
        break;
    case GX_COLOR1A1:
        gGX.chanCtrl[GX_COLOR1] = gGX.chanCtrl[GX_ALPHA1] = c;
        break;
    default:
        break;
    }
}

// Maps a channel id to the colour slot it shares with its partner, 0 or 1. Other ids give -1,
// which makes setChanColor leave the colours alone.
static int channelPair(GXChannelID chan)
{
    switch (chan) {
    case GX_COLOR0: case GX_ALPHA0: case GX_COLOR0A0: return 0;
    case GX_COLOR1: case GX_ALPHA1: case GX_COLOR1A1: return 1;
    default: return -1;
    }
}

// GX_COLORn sets only the colour, GX_ALPHAn only the alpha, GX_COLORnAn both.
static void setChanColor(GXColor* slots, GXChannelID chan, GXColor color)
{
    int pair = channelPair(chan);
    if (pair < 0)
        return;
    GXColor& c = slots[pair];
    if (chan != GX_ALPHA0 && chan != GX_ALPHA1) {
        c.r = color.r;
        c.g = color.g;
        c.b = color.b;
    }
    if (chan != GX_COLOR0 && chan != GX_COLOR1)
        c.a = color.a;
}

void GXSetChanAmbColor(GXChannelID chan, GXColor color) { setChanColor(gGX.ambColor, chan, color); }
void GXSetChanMatColor(GXChannelID chan, GXColor color) { setChanColor(gGX.matColor, chan, color); }

// ---- Texture coordinates ------------------------------------------------------------

void GXSetNumTexGens(u8 count)
{
    gGX.numTexGens = count > 8 ? 8 : count;
}

void GXSetTexCoordGen2(GXTexCoordID dst, GXTexGenType type, GXTexGenSrc src, u32 mtx,
                       GXBool normalize, u32 postMtx)
{
    if ((u32)dst >= GX_MAX_TEXCOORD)
        return;
    gGX.texGens[dst] = { (u8)type, (u8)src, mtx, normalize, postMtx };
}

void GXSetTexCoordGen(GXTexCoordID dst, GXTexGenType type, GXTexGenSrc src, u32 mtx)
{
    GXSetTexCoordGen2(dst, type, src, mtx, GX_FALSE, GX_PTIDENTITY);
}

void GXSetTexCoordScaleManually(GXTexCoordID, GXBool, u16, u16)
{
    // Coordinates are normalised per texture on the host; nothing to scale.
}

// ---- TEV ------------------------------------------------------------------------------

static SGXTevStage* tevStage(GXTevStageID stage)
{
    return (u32)stage < GX_MAX_TEVSTAGE ? &gGX.tev[stage] : nullptr;
}

// At least one stage is always active, unlike the channel and coordinate counts, which may be 0: a
// count of 0 becomes 1 and 20 becomes 16.
void GXSetNumTevStages(u8 count)
{
    gGX.numTevStages = count < 1 ? 1 : count > 16 ? 16 : count;
}

void GXSetTevOrder(GXTevStageID stage, GXTexCoordID coord, u32 map, GXChannelID chan)
{
    if (SGXTevStage* t = tevStage(stage)) {
        t->texCoord = (u8)coord;
        // Kept in 16 bits where the other two are cut to 8, so bits above the low byte of the map
        // survive.
        t->texMap = (u16)map;
        t->channel = (u8)chan;
    }
}

void GXSetTevOp(GXTevStageID stage, GXTevMode mode)
{
    // The console's shorthand for the common stages; the first stage has no
    // previous colour and takes the rasterised one instead.
    GXTevColorArg carg = stage == GX_TEVSTAGE0 ? GX_CC_RASC : GX_CC_CPREV;
    GXTevAlphaArg aarg = stage == GX_TEVSTAGE0 ? GX_CA_RASA : GX_CA_APREV;
    // The four inputs a, b, c, d combine as d + (1 - c)·a + c·b. Modulate therefore leaves b·c,
    // decal moves from the incoming colour to the texture by the texture's alpha, and blend moves
    // from the incoming colour to white by the texture's colour. Replace and pass-through use d
    // alone. A mode not listed is treated as GX_PASSCLR.
    switch (mode) {
    case GX_MODULATE:
        GXSetTevColorIn(stage, GX_CC_ZERO, GX_CC_TEXC, carg, GX_CC_ZERO);
        GXSetTevAlphaIn(stage, GX_CA_ZERO, GX_CA_TEXA, aarg, GX_CA_ZERO);
        break;
    case GX_DECAL:
        GXSetTevColorIn(stage, carg, GX_CC_TEXC, GX_CC_TEXA, GX_CC_ZERO);
        GXSetTevAlphaIn(stage, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, aarg);
        break;
    case GX_BLEND:
        GXSetTevColorIn(stage, carg, GX_CC_ONE, GX_CC_TEXC, GX_CC_ZERO);
        GXSetTevAlphaIn(stage, GX_CA_ZERO, GX_CA_TEXA, aarg, GX_CA_ZERO);
        break;
    case GX_REPLACE:
        GXSetTevColorIn(stage, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_TEXC);
        GXSetTevAlphaIn(stage, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_TEXA);
        break;
    case GX_PASSCLR:
    default:
        GXSetTevColorIn(stage, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, carg);
        GXSetTevAlphaIn(stage, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, aarg);
        break;
    }
    // The shorthand also resets the operation, so a bias, scale or output register set earlier for
    // this stage is lost.
    GXSetTevColorOp(stage, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
    GXSetTevAlphaOp(stage, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
}

void GXSetTevColorIn(GXTevStageID stage, GXTevColorArg a, GXTevColorArg b, GXTevColorArg c, GXTevColorArg d)
{
    if (SGXTevStage* t = tevStage(stage)) {
        // The masks keep each selector within its range: 16 choices for a colour input, and 8 for
        // an alpha input below.
        t->colorIn[0] = (u8)(a & 15);
        t->colorIn[1] = (u8)(b & 15);
        t->colorIn[2] = (u8)(c & 15);
        t->colorIn[3] = (u8)(d & 15);
    }
}

void GXSetTevAlphaIn(GXTevStageID stage, GXTevAlphaArg a, GXTevAlphaArg b, GXTevAlphaArg c, GXTevAlphaArg d)
{
    if (SGXTevStage* t = tevStage(stage)) {
        t->alphaIn[0] = (u8)(a & 7);
        t->alphaIn[1] = (u8)(b & 7);
        t->alphaIn[2] = (u8)(c & 7);
        t->alphaIn[3] = (u8)(d & 7);
    }
}

void GXSetTevColorOp(GXTevStageID stage, GXTevOp op, GXTevBias bias, GXTevScale scale, GXBool clamp,
                     GXTevRegID out)
{
    if (SGXTevStage* t = tevStage(stage)) {
        t->colorOp = (u8)op;
        t->colorBias = (u8)bias;
        t->colorScale = (u8)scale;
        t->colorClamp = clamp;
        t->colorOut = (u8)(out & 3);
    }
}

void GXSetTevAlphaOp(GXTevStageID stage, GXTevOp op, GXTevBias bias, GXTevScale scale, GXBool clamp,
                     GXTevRegID out)
{
    if (SGXTevStage* t = tevStage(stage)) {
        t->alphaOp = (u8)op;
        t->alphaBias = (u8)bias;
        t->alphaScale = (u8)scale;
        t->alphaClamp = clamp;
        t->alphaOut = (u8)(out & 3);
    }
}

void GXSetTevColor(GXTevRegID reg, GXColor color)
{
    // Widens the 8-bit colour to the signed form the registers hold. Negative values, or values
    // above 255, have to come through GXSetTevColorS10.
    GXColorS10 c = { color.r, color.g, color.b, color.a };
    GXSetTevColorS10(reg, c);
}

void GXSetTevColorS10(GXTevRegID reg, GXColorS10 color)
{
    if ((u32)reg < 4)
        gGX.tevRegs[reg] = color;
}

void GXSetTevKColor(GXTevKColorID id, GXColor color)
{
    if ((u32)id < GX_MAX_KCOLOR)
        gGX.kColors[id] = color;
}

void GXSetTevKColorSel(GXTevStageID stage, GXTevKColorSel sel)
{
    if (SGXTevStage* t = tevStage(stage))
        t->kColorSel = (u8)(sel & 31);
}

void GXSetTevKAlphaSel(GXTevStageID stage, GXTevKAlphaSel sel)
{
    if (SGXTevStage* t = tevStage(stage))
        t->kAlphaSel = (u8)(sel & 31);
}

void GXSetTevSwapMode(GXTevStageID stage, GXTevSwapSel rasSel, GXTevSwapSel texSel)
{
    if (SGXTevStage* t = tevStage(stage)) {
        t->rasSwap = (u8)(rasSel & 3);
        t->texSwap = (u8)(texSel & 3);
    }
}

void GXSetTevSwapModeTable(GXTevSwapSel table, GXTevColorChan red, GXTevColorChan green,
                           GXTevColorChan blue, GXTevColorChan alpha)
{
    if ((u32)table >= GX_MAX_TEVSWAP)
        return;
    gGX.swapTable[table][0] = (u8)(red & 3);
    gGX.swapTable[table][1] = (u8)(green & 3);
    gGX.swapTable[table][2] = (u8)(blue & 3);
    gGX.swapTable[table][3] = (u8)(alpha & 3);
}

void GXSetNumIndStages(u8 count)
{
    gGX.numIndStages = count > 4 ? 4 : count;
}

void GXSetIndTexOrder(GXIndTexStageID stage, GXTexCoordID coord, GXTexMapID map)
{
    if ((u32)stage >= GX_MAX_INDTEXSTAGE)
        return;
    gGX.indTexOrder[stage][0] = (u8)coord;
    gGX.indTexOrder[stage][1] = (u8)map;
}

void GXSetIndTexCoordScale(GXIndTexStageID stage, GXIndTexScale scaleS, GXIndTexScale scaleT)
{
    if ((u32)stage >= GX_MAX_INDTEXSTAGE)
        return;
    gGX.indTexScale[stage][0] = (u8)scaleS;
    gGX.indTexScale[stage][1] = (u8)scaleT;
}

void GXSetIndTexMtx(GXIndTexMtxID id, const f32 offset[2][3], s8 scaleExp)
{
    if (id < GX_ITM_0 || id > GX_ITM_2)
        return;
    // The slots count from 0 while the ids start at GX_ITM_0. The scale exponent is stored next to
    // the matrix and not multiplied in.
    int i = id - GX_ITM_0;
    memcpy(gGX.indMtx[i], offset, sizeof(f32) * 6);
    gGX.indMtxScale[i] = scaleExp;
}

void GXSetTevIndirect(GXTevStageID stage, GXIndTexStageID indStage, GXIndTexFormat format,
                      GXIndTexBiasSel bias, GXIndTexMtxID matrix, GXIndTexWrap wrapS, GXIndTexWrap wrapT,
                      GXBool addPrev, GXBool unmodifiedLod, GXIndTexAlphaSel alphaSel)
{
    if (SGXTevStage* t = tevStage(stage)) {
        t->indStage = (u8)indStage;
        t->indFormat = (u8)format;
        t->indBias = (u8)bias;
        t->indMatrix = (u8)matrix;
        t->indWrapS = (u8)wrapS;
        t->indWrapT = (u8)wrapT;
        t->indAddPrev = addPrev;
        t->indUtcLod = unmodifiedLod;
        t->indAlphaSel = (u8)alphaSel;
    }
}

// Switches the indirect lookup off for one stage by overwriting all its indirect settings. They
// are not remembered, so GXSetTevIndirect has to give them again in full.
void GXSetTevDirect(GXTevStageID stage)
{
    GXSetTevIndirect(stage, GX_INDTEXSTAGE0, GX_ITF_8, GX_ITB_NONE, GX_ITM_OFF, GX_ITW_OFF, GX_ITW_OFF,
                     GX_FALSE, GX_FALSE, GX_ITBA_OFF);
}

// ---- Pixel engine ----------------------------------------------------------------------

void GXSetFog(GXFogType type, f32 startZ, f32 endZ, f32 nearZ, f32 farZ, GXColor color)
{
    gGX.fogType = (u8)type;
    gGX.fogStartZ = startZ;
    gGX.fogEndZ = endZ;
    gGX.fogNearZ = nearZ;
    gGX.fogFarZ = farZ;
    gGX.fogColor = color;
}

void GXSetBlendMode(GXBlendMode mode, GXBlendFactor src, GXBlendFactor dst, GXLogicOp op)
{
    gGX.blendMode = (u8)mode;
    gGX.blendSrc = (u8)src;
    gGX.blendDst = (u8)dst;
    gGX.logicOp = (u8)op;
}

void GXSetAlphaCompare(GXCompare comp0, u8 ref0, GXAlphaOp op, GXCompare comp1, u8 ref1)
{
    gGX.alphaComp0 = (u8)comp0;
    gGX.alphaRef0 = ref0;
    gGX.alphaOp = (u8)op;
    gGX.alphaComp1 = (u8)comp1;
    gGX.alphaRef1 = ref1;
}

void GXSetZMode(GXBool enable, GXCompare func, GXBool update)
{
    gGX.zEnable = enable;
    gGX.zFunc = (u8)func;
    gGX.zUpdate = update;
}

void GXSetZCompLoc(GXBool beforeTexturing) { gGX.zCompBeforeTex = beforeTexturing; }
void GXSetColorUpdate(GXBool enable)       { gGX.colorUpdate = enable; }
void GXSetAlphaUpdate(GXBool enable)       { gGX.alphaUpdate = enable; }
void GXSetDither(GXBool enable)            { gGX.dither = enable; }

void GXSetDstAlpha(GXBool enable, u8 alpha)
{
    gGX.dstAlphaEnable = enable;
    gGX.dstAlpha = alpha;
}

void GXSetPixelFmt(GXPixelFmt pixelFormat, GXZFmt16 zFormat)
{
    gGX.pixelFmt = (u8)pixelFormat;
    gGX.zFmt = (u8)zFormat;
}

// ---- Copy settings ---------------------------------------------------------------------

void GXSetCopyClear(GXColor color, u32 z)
{
    gGX.copyClearColor = color;
    // Depth has 24 bits, so higher bits are dropped.
    gGX.copyClearZ = z & 0xFFFFFF;
}

void GXSetCopyFilter(GXBool aa, const u8 samplePattern[12][2], GXBool vf, const u8 vfilter[7])
{
    gGX.copyAA = aa;
    gGX.copyVFilterOn = vf;
    // A null table keeps the pattern or filter set before, while the two switches are updated in
    // any case.
    if (samplePattern)
        memcpy(gGX.copySamplePattern, samplePattern, sizeof gGX.copySamplePattern);
    if (vfilter)
        memcpy(gGX.copyVFilter, vfilter, sizeof gGX.copyVFilter);
}

void GXSetDispCopySrc(u16 left, u16 top, u16 width, u16 height)
{
    gGX.dispCopySrc[0] = left;
    gGX.dispCopySrc[1] = top;
    gGX.dispCopySrc[2] = width;
    gGX.dispCopySrc[3] = height;
}

void GXSetDispCopyDst(u16 width, u16 height)
{
    gGX.dispCopyDst[0] = width;
    gGX.dispCopyDst[1] = height;
}

// An empty source height gives a factor of 1 instead of a division by zero.
f32 GXGetYScaleFactor(u16 efbHeight, u16 xfbHeight)
{
    return efbHeight ? (f32)xfbHeight / (f32)efbHeight : 1.0f;
}

// Returns the number of output lines, computed from the source height recorded at that moment, so
// GXSetDispCopySrc has to come first. With 448 source lines and a factor of 528 / 448 the result
// is 528. Adding 0.5 rounds to the nearest line; otherwise a product slightly under 528 would be
// cut to 527. The destination height is not changed.
u32 GXSetDispCopyYScale(f32 yScale)
{
    gGX.dispCopyYScale = yScale;
    return (u32)(gGX.dispCopySrc[3] * yScale + 0.5f);
}

void GXSetDispCopyGamma(GXGamma gamma)      { gGX.dispCopyGamma = (u8)gamma; }
void GXSetDispCopyFrame2Field(u32 mode)     { gGX.dispCopyFrame2Field = mode; }
void GXSetCopyClamp(GXFBClamp clamp)        { gGX.copyClamp = (u8)clamp; }

void GXSetTexCopySrc(u16 left, u16 top, u16 width, u16 height)
{
    gGX.texCopySrc[0] = left;
    gGX.texCopySrc[1] = top;
    gGX.texCopySrc[2] = width;
    gGX.texCopySrc[3] = height;
}

void GXSetTexCopyDst(u16 width, u16 height, u32 format, GXBool mipmapFilter)
{
    gGX.texCopyDst[0] = width;
    gGX.texCopyDst[1] = height;
    gGX.texCopyFormat = format;
    gGX.texCopyMipmap = mipmapFilter;
}

// The state has its power-on values even before GXInit.
static struct SGXStartState {
    // Runs during static initialisation. It must stay below the definition of gGX, since objects
    // in one source file are initialised in the order they are written. It sets only the state;
    // the frame buffer is cleared in GXInit.
    SGXStartState() { gxResetState(); }
} gGXStartState;
