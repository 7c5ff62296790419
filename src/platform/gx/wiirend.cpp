// The GX back end's start-up, re-initialisation and shut-down, the frame flip
// with its retrace waits and 30 Hz lock, clears, the screen-space quad, and
// the operations this console does not implement.
#include "platform/gx/wiirend.h"

#include <string.h>

#include "console/sc.h"
#include "console/vi.h"
#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"
#include "core/memory/remheap.h"
#include "core/memory/woxiheap.h"
#include "platform/gcflags.h"
#include "platform/gcrun.h"
#include "platform/gcutil.h"
#include "platform/gx/wiirend_internal.h"
#include "platform/gx/renderer_state.h"

// Profile tags, created in this order at program start.
static ProfileTag gTagPackedSVertex("APIDLLpolyListGCPackedSVertex");
ProfileTag gTagBoneVertex("APIDLLpolyListGCBoneVertex");
static ProfileTag gTagBoneVertexHeader("APIDLLpolyListGCBoneVertex_header");
ProfileTag gTagBoneVertexSkin("APIDLLpolyListGCBoneVertex_skin");
static ProfileTag gTagBoneVertexPolyList("APIDLLpolyListGCBoneVertex_polyList");
static ProfileTag gTagBoneVertexVertPkt("APIDLLpolyListGCBoneVertex_polyList_vertPkt");
ProfileTag gTagBoneVertexDispPkt("APIDLLpolyListGCBoneVertex_polyList_dispPkt");
ProfileTag gTagBoneVertexCallDispList("APIDLLpolyListGCBoneVertex_polyList_callDispList");
ProfileTag gTagSetRenderStates("setRenderStates");
ProfileTag gTagSetRenderStatesLightConstants("setRenderStates_setLightConstants");
static ProfileTag gTagSetRenderStatesVertexFormat("setRenderStates_setVertexFormat");
ProfileTag gTagSetRenderStatesLightChannels("setRenderStates_lightChannels");
ProfileTag gTagSetRenderStatesTev("setRenderStates_tev");
ProfileTag gTagEndRenderToTexture("APIDLLendRenderToTexture");
ProfileTag gTagToggle("APIDLLtoggle");
ProfileTag gTagToggleDrawDone("APIDLLtoggle_GXDrawDone");
ProfileTag gTagToggleVsync("APIDLLtoggle_vsync");
ProfileTag gTagWriteEndOfFrame("writeEndOfFrame");
ProfileTag gTagSetVtxDescv("setVertexType_setVtxDescv");
ProfileTag gTagSetVariableDesc("setVertexType_setVariableDesc");
ProfileTag gTagSetVariableFormat("setVertexType_setVariableFormat");
ProfileTag gTagPacketRender("SGCPacketHeader_render");
ProfileTag gTagPacketIndexSetup("SGCPacketHeader_render_indexSetup");
ProfileTag gTagPacketDisplayList("SGCPacketHeader_render_displayList");
ProfileTag gTagQuadList("wiiRend_APIDLLquadList");
ProfileTag gTagEndOversize("wiiRendEndOversizeEFBMode");
ProfileTag gTagEndOversizeBlur("wiiRendEndOversizeEFBMode_createDepthToBlurTexture");
ProfileTag gTagEndOversizeTile("wiiRendEndOversizeEFBMode_oneTile");
ProfileTag gTagEndOversizeDepth("wiiRendEndOversizeEFBMode_saveDepth");
ProfileTag gTagEndOversizeColor("wiiRendEndOversizeEFBMode_saveColor");
ProfileTag gTagEndOversizeHalf("wiiRendEndOversizeEFBMode_saveColorHalf");
ProfileTag gTagEndOversizeQuarter("wiiRendEndOversizeEFBMode_saveColorQuarter");
ProfileTag gTagRenderQuadVertices("wiiRend_renderQuadVertices");

// ---- State --------------------------------------------------------------------------------
int   rendgcInitialized;
// The mode in use, after the overscan adjustment. setupGX and the flip read it, so APIDLLinit
// fills it before calling either.
GXRenderModeObj mode;
int   overScanY = 16;
// The normal size comes from the chosen mode and the oversized one is fixed at 640 x 528;
// APIDLLinit copies one of the two pairs into efbSizeX and efbSizeY according to
// oversizeEFBActive.
float efbSizeXNormal, efbSizeYNormal, efbSizeXOversized, efbSizeYOversized, efbSizeX, efbSizeY;
float screenScaleX, screenScaleY, scaleX = 1.0f, scaleY = 1.0f;
// The window's corner in frame-buffer pixels; APIDLLclear divides it by scaleX and scaleY to get
// screen-space units.
float windowX1, windowY1;
int   pixelsX, pixelsY;
int   desiredProjectionMode;
void* frameBuffer;
u32   frameBufferSize;
// Raised by the flip once GX has finished, lowered by the retrace callback when it hands the
// buffer to the video interface.
bool  frameReadyForDisplay;
int   enableVSync = 1;
// Takes effect only while enableVSync is set and the mode does not use field rendering.
bool  gLockTo30Hz = true;
u32   lastRetraceCount;
int   currentFrameNumber;
// While set, the flip's copy also clears the embedded frame buffer, and APIDLLclear returns
// without drawing.
bool  enableQuickClear;
bool  forceStateChanges;
OSMutex renderMutex;
bool  oversizeEFBActive;
int   curRenderTextureSlot = -1;
bool  renderTextureDepth;

// Also serves as the sign that the heap exists: while it is null, no record is added and no block
// is given back.
static void* skeletalHeapMemory;
static CRemoteHeap skeletalHeap;
// A record is in use exactly when its block is not zero; the free-record search and the frees both
// rely on this.
SSkeletalRenderCacheEntry skeletalRenderCacheEntries[kSkeletalCacheEntries];
int lastEntryIndex;
// Sum of the sizes requested since the last flip or cache clear, not of what the heap really spent
// on them.
int currentFramesLoad;
// The last frame whose drawing has finished: the flip sets it once GX is
// done, so the records of that frame (which only that frame could reuse)
// give their blocks back at the same flip.
int lastFrameRendered = -1;

// The records of the frame being drawn by key and owner, so that a packet
// finds its record without a walk over all of them: open addressing over
// twice as many slots as records, each a record's number plus one (0 is
// empty). The slots are made again from the records when the frame changes
// or records are given back; until then every record added joins them.
enum { kSkeletalSlots = 2 * kSkeletalCacheEntries };
static u16 skeletalSlots[kSkeletalSlots];
static bool skeletalSlotsMade;
static int skeletalSlotsFrame;

static u32 skeletalSlotOf(u32 key, const void* owner)
{
    // The shift binds before the xors, so the key enters twice, at bit 0 and at bit 40, along with
    // the owner's address. The slot is taken from the upper half of the product, where more of the
    // input bits have mixed.
    const u64 h = ((u64)(uintptr_t)owner ^ (u64)key << 40 ^ key) * 0x9E3779B97F4A7C15ull;
    // The mask works as a remainder only if kSkeletalSlots is a power of two, and so
    // kSkeletalCacheEntries must be one as well.
    return (u32)(h >> 40) & (kSkeletalSlots - 1);
}

static void addSkeletalSlot(int entry)
{
    const SSkeletalRenderCacheEntry& e = skeletalRenderCacheEntries[entry];
    u32 s = skeletalSlotOf(e.key, e.owner);
    // Steps to the next slot on a collision. The loop ends because at most half of the slots can
    // be filled, so an empty one is found.
    while (skeletalSlots[s])
        s = (s + 1) & (kSkeletalSlots - 1);
    // A slot is 16 bits wide, so record numbers have to stay below 65535.
    skeletalSlots[s] = (u16)(entry + 1);
}

SSkeletalRenderCacheEntry* findSkeletalRenderCacheEntry(u32 key, const void* owner)
{
    // A flip or a cache clear only lowers the flag; the first lookup afterwards pays for one walk
    // over the records.
    if (!skeletalSlotsMade || skeletalSlotsFrame != currentFrameNumber) {
        memset(skeletalSlots, 0, sizeof skeletalSlots);
        for (int i = 0; i < kSkeletalCacheEntries; i++) {
            const SSkeletalRenderCacheEntry& e = skeletalRenderCacheEntries[i];
            if (e.block && e.frameNumber == (u32)currentFrameNumber)
                addSkeletalSlot(i);
        }
        skeletalSlotsMade = true;
        skeletalSlotsFrame = currentFrameNumber;
    }
    // Stopping at the first empty slot is correct because slots are never emptied one by one, only
    // all together. Removing a single slot would hide the records that had stepped past it.
    for (u32 s = skeletalSlotOf(key, owner); skeletalSlots[s]; s = (s + 1) & (kSkeletalSlots - 1)) {
        SSkeletalRenderCacheEntry& e = skeletalRenderCacheEntries[skeletalSlots[s] - 1];
        // A slot holds only a record number, and different keys can share a run of slots, so key,
        // owner and frame are compared in full.
        if (e.block && e.key == key && e.owner == owner && e.frameNumber == (u32)currentFrameNumber)
            return &e;
    }
    return nullptr;
}

static void clearSkeletalCache()
{
    // Records are dropped with their blocks, or the heap would fill with
    // blocks no record names.
    for (SSkeletalRenderCacheEntry& e : skeletalRenderCacheEntries)
        if (e.block && skeletalHeapMemory)
            skeletalHeap.freeMemory(e.block);
    // Has to follow the frees, since it wipes the block handles they need.
    memset(skeletalRenderCacheEntries, 0, sizeof(skeletalRenderCacheEntries));
    skeletalSlotsMade = false;
    lastEntryIndex = 0;
    currentFramesLoad = 0;
}

SSkeletalRenderCacheEntry* addSkeletalRenderCacheEntry(u32 key, const void* owner, int size)
{
    // The load is compared before this request is added, so the last block accepted may take the
    // total past kMaxFramesLoad. Callers have to expect null and manage without a record.
    if (key == 0 || currentFramesLoad > kMaxFramesLoad || !skeletalHeapMemory)
        return nullptr;
    int found = -1;
    for (int n = 0; n < kSkeletalCacheEntries; n++) {
        // Starts at the record claimed last and wraps around, so each record is looked at once at
        // most and the occupied ones at the front are usually skipped.
        int i = (lastEntryIndex + n) % kSkeletalCacheEntries;
        if (skeletalRenderCacheEntries[i].block == 0) {
            found = i;
            break;
        }
    }
    if (found < 0)
        return nullptr;
    lastEntryIndex = found;
    // The record is filled in only after the heap has delivered; if it fails, the record still has
    // block 0 and stays free.
    unsigned block = skeletalHeap.allocMemory(size);
    if (!block)
        return nullptr;
    SSkeletalRenderCacheEntry& e = skeletalRenderCacheEntries[found];
    e.frameNumber = (u32)currentFrameNumber;
    e.block = block;
    e.key = key;
    e.owner = owner;
    currentFramesLoad += size;
    // If the slots are out of date, nothing needs adding: the next lookup rebuilds them from the
    // records and finds this one.
    if (skeletalSlotsMade && skeletalSlotsFrame == currentFrameNumber)
        addSkeletalSlot(found);
    return &e;
}

// ---- Start-up ------------------------------------------------------------------------------
static void gxBreakPtCallback()
{
}

static void viPreRetraceCallback(u32)
{
    // Runs from the video interface just before a retrace, so it should stay short. Lowering the
    // flag makes one flip cause one handover.
    if (frameReadyForDisplay) {
        VISetNextFrameBuffer(frameBuffer);
        VIFlush();
        frameReadyForDisplay = false;
    }
}

static const GXRenderModeObj* chooseRenderMode()
{
    const u32 tvFormat = VIGetTvFormat();
    // Cable status, scan mode and the console's own setting must all agree; otherwise an
    // interlaced preset is used.
    const bool progressive = VIGetDTVStatus() == 1 && VIGetScanMode() == VI_PROGRESSIVE && SCGetProgressiveMode() == 1;
    switch (tvFormat) {
    case VI_PAL:
        // Only reported: PAL goes on with its interlaced preset.
        if (progressive)
            OSReport("Progressive mode not supported on PAL.\n");
        overScanY = 0;
        return &GXPal528IntDf;
    case VI_EURGB60:
        overScanY = 0;
        return progressive ? &GXEurgb60Hz480ProgSoft : &GXEurgb60Hz480IntDf;
    case VI_MPAL:
        // Interlaced MPAL is the one case that trims 16 lines for overscan.
        overScanY = progressive ? 0 : 16;
        return progressive ? &GXMpal480ProgSoft : &GXMpal480IntDf;
    default:
        overScanY = 0;
        return progressive ? &GXNtsc480Prog : &GXNtsc480IntDf;
    }
}

int setupScreen()
{
    // APIDLLinit takes a text buffer but ignores it, so nothing is read back from this one.
    char text[256];
    return APIDLLinit(text);
}

int APIDLLinit(char*)
{
    // A second call changes nothing and reports success.
    if (rendgcInitialized)
        return 1;
    // The picture stays black until setupGX has flipped twice, so leftover memory is not shown
    // while the mode changes.
    VISetBlack(TRUE);
    VIFlush();
    VIWaitForRetrace();
    rendgcInitialized = 1;
    overScanY = 16;

    const GXRenderModeObj* preset = chooseRenderMode();
    GXRenderModeObj local = *preset;
    // The preset is copied to a local and the result goes to mode, so the library's shared preset
    // stays untouched.
    GXAdjustForOverscan(&local, &mode, 0, (u16)overScanY);
    mode.viWidth = 640;
    // Compares the address of the preset, not its contents, so it must test preset and not the
    // local copy.
    if (preset == &GXEurgb60Hz480IntDf)
        mode.viXOrigin += 8;
    VIConfigure(&mode);

    efbSizeXNormal = mode.fbWidth;
    efbSizeYNormal = mode.efbHeight;
    efbSizeXOversized = 640.0f;
    efbSizeYOversized = 528.0f;
    PIXX = 640;
    PIXY = 480;
    efbSizeX = oversizeEFBActive ? efbSizeXOversized : efbSizeXNormal;
    efbSizeY = oversizeEFBActive ? efbSizeYOversized : efbSizeYNormal;
    // Scales from the virtual 640 x 480 screen to the embedded frame buffer: the oversized 640 x
    // 528 gives 1.0 across and 1.1 down.
    screenScaleX = scaleX = efbSizeX / 640.0f;
    screenScaleY = scaleY = efbSizeY / 480.0f;

    debugPrintf("External frame buffer . . . : %3d x %3d\n", (int)efbSizeXNormal, (int)efbSizeYNormal);
    debugPrintf("Embedded frame buffer . . . : %3d x %3d\n", (int)efbSizeXOversized, (int)efbSizeYOversized);
    debugPrintf("Virtual resolution  . . . . : %3d x %3d\n", PIXX, PIXY);

    // The width is rounded up to a multiple of 16 and a pixel takes two bytes: 640 x 480 needs
    // 614400 bytes.
    frameBufferSize = (u32)((mode.fbWidth + 15) & ~15) * mode.xfbHeight * 2;
    {
        CHeapUse counted("frame buffer");
        frameBuffer = ourMemAlign2(64, (int)frameBufferSize);
    }
    if (!frameBuffer)
        GTFO("Out of memory");
    memset(frameBuffer, 0, frameBufferSize);

    {
        CHeapUse counted("skinned vertex heap");
        skeletalHeapMemory = ourMemAlign2(64, kSkeletalHeapSize);
    }
    if (!skeletalHeapMemory)
        GTFO("Out of memory");
    skeletalHeap.init((unsigned)(uintptr_t)skeletalHeapMemory, kSkeletalHeapSize, 32, 512);
    clearSkeletalCache();

    // Needed before setupGX, whose two first flips already lock this mutex.
    OSInitMutex(&renderMutex);
    setupGX(true);
    VISetBlack(FALSE);
    return 1;
}

void setupGX(bool first)
{
    if (first) {
        // The length passed is 2 MiB, so fifoBuffer must be at least that large.
        GXInit(fifoBuffer, 0x200000);
        GXSetBreakPtCallback(gxBreakPtCallback);
        VISetPreRetraceCallback(viPreRetraceCallback);
    }
    resetTextureStageTables();
    setIdentity3x4(posMatrix[0]);
    setIdentity3x4(posMatrix[1]);
    setIdentity3x4(nrmMatrix[0]);
    setIdentity3x4(nrmMatrix[1]);
    setIdentity3x4(texMat3x4);
    // Gives back the blocks of all records, so a record pointer obtained before this call must not
    // be used after it.
    clearSkeletalCache();
    setupVertexDescs();

    windowX1 = windowY1 = 0.0f;
    pixelsX = (int)efbSizeX;
    pixelsY = (int)efbSizeY;
    desiredProjectionMode = 0;
    // The viewport is given in the virtual 640 x 480 units, while pixelsX and pixelsY above count
    // real frame-buffer pixels.
    APIDLLsetViewport(0, 0, PIXX, PIXY);

    GXSetDispCopySrc(0, 0, mode.fbWidth, mode.efbHeight);
    GXSetDispCopyDst(mode.fbWidth, mode.xfbHeight);
    GXSetAlphaUpdate(GX_TRUE);
    GXSetColorUpdate(GX_TRUE);
    // Stretches the copy when the display has more lines than the embedded buffer: 528 from 480 is
    // a factor of 1.1.
    GXSetDispCopyYScale((f32)mode.xfbHeight / (f32)mode.efbHeight);
    GXSetCopyFilter(mode.aa, mode.sample_pattern, GX_TRUE, mode.vfilter);
    if (mode.aa) {
        // GX antialiasing works only with this 16-bit colour and 16-bit depth format.
        GXSetPixelFmt(GX_PF_RGB565_Z16, GX_ZC_LINEAR);
        GXSetDither(GX_FALSE);
    } else {
        GXSetPixelFmt(GX_PF_RGB8_Z24, GX_ZC_LINEAR);
    }
    GXSetDispCopyGamma(GX_GM_1_0);
    VISetGamma(7);
    GXSetNumChans(1);
    // Tables 1-3 copy blue, green or red into alpha.
    GXSetTevSwapModeTable(GX_TEV_SWAP1, GX_CH_RED, GX_CH_GREEN, GX_CH_BLUE, GX_CH_BLUE);
    GXSetTevSwapModeTable(GX_TEV_SWAP2, GX_CH_RED, GX_CH_GREEN, GX_CH_BLUE, GX_CH_GREEN);
    GXSetTevSwapModeTable(GX_TEV_SWAP3, GX_CH_RED, GX_CH_GREEN, GX_CH_BLUE, GX_CH_RED);
    GXSetCopyClear(GXColor{0, 0, 0, 255}, 0);
    GXSetCullMode(GX_CULL_BACK);
    GXSetClipMode(GX_CLIP_ENABLE);
    GXSetAlphaCompare(GX_ALWAYS, 0, GX_AOP_AND, GX_ALWAYS, 0);
    // Comparing depth before texturing fits the alpha test above, which passes everything. With a
    // real alpha test, rejected texels would still write their depth.
    GXSetZCompLoc(GX_TRUE);
    zCompare = GX_LEQUAL;
    rendererInvalidateTextureStage(0);
    rendererSetWideScreenFlag(0);
    setRenderStates(0xC1, eWiiVertexPrelit, nullptr);
    if (first) {
        // Two flips are needed: the first copy clears the embedded buffer after showing its old
        // contents, the second copies the cleared picture out. Quick clear is forced on for both
        // and then put back.
        const bool saved = enableQuickClear;
        enableQuickClear = true;
        APIDLLtoggle();
        APIDLLtoggle();
        enableQuickClear = saved;
    }
}

int wiiReInit(bool full)
{
    // With full set, GXInit, the callbacks and the two flips run again; otherwise only the state
    // is rewritten.
    setupGX(full);
    forceStateChanges = true;
    return 1;
}

GXRenderModeObj* getGXRenderModeObj()
{
    return &mode;
}

int APIDLLinitCard(int, const SInitCardInfo*, char* errorText)
{
    // The message needs 60 bytes with its terminator, which the caller's buffer must have.
    if (errorText)
        strcpy(errorText, "You should not call initCard on the GC if you can avoid it.");
    return -1;
}

int APIDLLkill()
{
    // GX must have finished before the textures and the skinned-vertex heap go, since queued draws
    // may still read them.
    GXDrawDone();
    VISetBlack(TRUE);
    VIFlush();
    VIWaitForRetrace();
    releaseAllTextures();
    APIDLLfreeSpecialTextures();
    if (skeletalHeapMemory) {
        skeletalHeap.kill();
        ourFree(skeletalHeapMemory);
        skeletalHeapMemory = nullptr;
    }
    // The heap pointer is null by now, so this only wipes the records and does not call into the
    // heap that was just shut down.
    clearSkeletalCache();
    return 1;
}

int APIDLLresetTextureCache()
{
    // The flag drops before the wait; in the other order the home button code could start again
    // between the two steps.
    enableWiiHomeButtonThreaded = false;
    while (inWiiHomeButtonThreaded)
        OSYieldThread();
    releaseAllTextures();
    // Forgets the released textures, so that no stage is compared with, or bound to, a pointer
    // that is gone.
    memset(lastTexture, 0, sizeof(lastTexture));
    memset(desiredTexture, 0, sizeof(desiredTexture));
    enableWiiHomeButtonThreaded = true;
    return 1;
}

// ---- The frame ------------------------------------------------------------------------------
int APIDLLtoggle()
{
    PROFILE_ENTER(gTagToggle);
    enableWiiHomeButtonThreaded = false;
    // A main scene whose oversize mode was not ended (post-processing off)
    // is brought into the normal frame before it is shown, not cut off.
    if (oversizeEFBActive)
        wiiRendEndOversizeEFBMode();
    OSLockMutex(&renderMutex);
    checkTheDamnResetButton2();

    PROFILE_ENTER(gTagToggleDrawDone);
    // Finishing the drawing before the retrace wait lets the copy start as soon as the retrace
    // arrives.
    GXDrawDone();
    PROFILE_EXIT(gTagToggleDrawDone);
    // Taken only after GXDrawDone, because from here on GX no longer reads that frame's skinned
    // blocks and they can be freed below.
    lastFrameRendered = currentFrameNumber;
    frameReadyForDisplay = true;

    if (enableVSync) {
        PROFILE_ENTER(gTagToggleVsync);
        VIWaitForRetrace();
        // Unsigned subtraction keeps the difference right when the counter wraps. If the last flip
        // saw 100 and this one sees 101, one more wait follows, giving 30 frames at 60 retraces a
        // second, or 25 at 50.
        if (!mode.field_rendering && gLockTo30Hz && VIGetRetraceCount() - lastRetraceCount < 2)
            VIWaitForRetrace();
        PROFILE_EXIT(gTagToggleVsync);
    }
    lastRetraceCount = VIGetRetraceCount();

    PROFILE_ENTER(gTagWriteEndOfFrame);
    if (enableQuickClear) {
        // GX clears during a copy only what the current write settings allow, so the state is set
        // before the copy. 0xFFFFFF is the largest 24-bit depth.
        setRenderStates(0x81, eWiiVertexPrelit, nullptr);
        GXSetCopyClear(fogColor, 0xFFFFFF);
    }
    // There is one frame buffer, the one on display, so with vertical sync on the copy is placed
    // right after a retrace to keep the change out of sight.
    GXCopyDisp(frameBuffer, enableQuickClear ? GX_TRUE : GX_FALSE);
    GXFlush();
    currentFrameNumber++;
    PROFILE_EXIT(gTagWriteEndOfFrame);

    for (SSkeletalRenderCacheEntry& e : skeletalRenderCacheEntries) {
        // currentFrameNumber has already moved on, so this takes the records of the frame just
        // finished and of earlier ones.
        if (e.block && (int)e.frameNumber <= lastFrameRendered) {
            skeletalHeap.freeMemory(e.block);
            memset(&e, 0, sizeof(e));
        }
    }
    // The slots still name the records wiped above, so they must be rebuilt before the next
    // lookup.
    skeletalSlotsMade = false;
    currentFramesLoad = 0;
    OSUnlockMutex(&renderMutex);
    enableWiiHomeButtonThreaded = true;
    PROFILE_EXIT(gTagToggle);
    return 1;
}

int APIDLLbeginScene()
{
    // Lets the home button code run once between frames, waits until it is out, then holds it off;
    // the end of the flip allows it again.
    giveHomeButtonThreadItsTurn();
    while (inWiiHomeButtonThreaded)
        OSYieldThread();
    enableWiiHomeButtonThreaded = false;
    return 1;
}

int APIDLLendScene()
{
    // Nothing to do here: the end of a frame is handled in APIDLLtoggle.
    return 1;
}

int APIDLLfinishDMA()
{
    GXDrawDone();
    return 1;
}

void setQuickClear(bool on)
{
    enableQuickClear = on;
}

bool getQuickClear()
{
    return enableQuickClear;
}

int APIDLLclear(int flags, u32 argb)
{
    // With quick clear on, the flip has already cleared the buffer, and drawing a quad would only
    // cost fill time.
    if (enableQuickClear || flags == 0)
        return 0;
    // The top byte of argb is ignored and alpha is always 1: 0x00FF8000 gives red 1, green 128 /
    // 255 and blue 0.
    APIDLLsetConstantColor(1.0f, ((argb >> 16) & 255) / 255.0f, ((argb >> 8) & 255) / 255.0f, (argb & 255) / 255.0f);
    enableLighting = 0;
    setRenderStates((flags & 2) ? 0x80 : 0, eWiiVertexPrelit, nullptr);
    // Without flag 1 the quad must leave the picture alone, so colour and alpha writes are off
    // while it is drawn.
    if (!(flags & 1)) {
        GXSetColorUpdate(GX_FALSE);
        GXSetAlphaUpdate(GX_FALSE);
    }
    // The window's own rectangle in the screen-space units: a window that
    // does not start at the origin is cleared where it lies. 0.99999: the
    // float 0x3F7FFF58, just short of the far plane.
    renderQuad(windowX1 / scaleX, windowY1 / scaleY, (windowX1 + pixelsX) / scaleX, (windowY1 + pixelsY) / scaleY,
               0.99999f * zMax, 0.0f, 0.0f, 1.0f, 1.0f, nullptr);
    GXSetColorUpdate(GX_TRUE);
    GXSetAlphaUpdate(GX_TRUE);
    // The clear overwrote the back end's constant colour and lighting behind the renderer's back,
    // so both are loaded again from the renderer's own values.
    rendererSetConstantColor(rendererConstantColor());
    enableLighting = rendererUseLighting() != 0;
    return 1;
}

// ---- Screen quad ---------------------------------------------------------------------------------
void renderQuadVertices(float x0, float y0, float x1, float y1, float z, float s0, float t0, float s1, float t1)
{
    SRenderLock lock;
    PROFILE_ENTER(gTagRenderQuadVertices);
    // GX waits for exactly the announced four vertices, each as position, colour and coordinates
    // in that order; a change here has to match vertex format 0.
    GXBegin(GX_QUADS, GX_VTXFMT0, 4);
    // The corners run around the rectangle, as GX_QUADS needs; swapping two of them would fold the
    // quad or turn its face to the culled side.
    const float v[4][4] = {{x0, y0, s0, t0}, {x1, y0, s1, t0}, {x1, y1, s1, t1}, {x0, y1, s0, t1}};
    for (const float* p : v) {
        GXPosition3f32(p[0], p[1], z);
        GXColor4u8(255, 255, 255, 255);
        GXTexCoord2f32(p[2], p[3]);
    }
    GXEnd();
    GXFlush();
    PROFILE_EXIT(gTagRenderQuadVertices);
}

void renderQuad(float x0, float y0, float x1, float y1, float z, float s0, float t0, float s1, float t1,
                CGXTexture* texture)
{
    // renderQuadVertices takes the same lock again while this one is held, so the lock has to
    // allow nesting in one thread.
    SRenderLock lock;
    // Without a texture the quad is filled from constant register K0, which must be loaded
    // beforehand, as APIDLLclear does through APIDLLsetConstantColor.
    GXTevColorArg colorIn = GX_CC_KONST;
    GXTevAlphaArg alphaIn = GX_CA_KONST;
    if (texture) {
        texture->load(GX_TEXMAP0, GX_TLUT0, GX_CLAMP, GX_CLAMP);
        lastTexture[0] = texture;
        colorIn = GX_CC_TEXC;
        alphaIn = GX_CA_TEXA;
    } else {
        GXSetTevKColorSel(GX_TEVSTAGE0, GX_TEV_KCSEL_K0);
        GXSetTevKAlphaSel(GX_TEVSTAGE0, GX_TEV_KASEL_K0_A);
    }
    GXSetTevColorOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
    GXSetTevAlphaOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
    // The stage computes d + (1 - c) * a + c * b; with a, b and c zero the result is simply the
    // fourth input.
    GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, colorIn);
    GXSetTevAlphaIn(GX_TEVSTAGE0, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, alphaIn);
    GXSetNumTevStages(1);
    if (texture) {
        GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR_NULL);
        GXSetTexCoordGen2(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_TEXMTX0, GX_FALSE, GX_PTIDENTITY);
        GXSetNumTexGens(1);
    } else {
        GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR_NULL);
        GXSetNumTexGens(0);
    }
    GXSetProjection(screenSpaceOrthoProjectionMatrix, GX_ORTHOGRAPHIC);
    // The quad uses the second matrix slot, so the object matrix in slot 0 survives; the slot and
    // the projection are switched back after drawing.
    GXSetCurrentMtx(GX_PNMTX1);

    renderQuadVertices(x0, y0, x1, y1, z, s0, t0, s1, t1);

    GXSetCurrentMtx(GX_PNMTX0);
    if (desiredProjectionMode == 1)
        GXSetProjection(orthoProjectionMatrix, GX_ORTHOGRAPHIC);
    else
        GXSetProjection(perspectiveProjectionMatrix, GX_PERSPECTIVE);
    // The quad wrote its own TEV stage, generators and map 0: the next draw
    // must write its program again even when its state did not change.
    invalidateTevProgram();
    // Map 0 holds this quad's texture, so the record is emptied to make the next draw load its own
    // again.
    if (texture)
        lastTexture[0] = nullptr;
    rendererStats()[0] += 2;
    rendererStats()[1] += 4;
}

// ---- Not implemented on this console ----------------------------------------------------------------
static int notImplemented(const char* text, int result)
{
    debugPrint(text);
    return result;
}

// The second argument is the entry's fixed answer, 0 or -1. Some printed names differ from the
// function's name, which matters when searching the log.
int APIDLLlockFrame() { return notImplemented("APIDLLlockFrame -- not implemented\n", 0); }
int APIDLLunlockFrame() { return notImplemented("APIDLLunlockFrame -- not implemented\n", 0); }
int APIDLLcreateDynamicMeshBasis() { return notImplemented("APIDLLcreateDynamicMeshBasis -- not implemented\n", -1); }
int APIDLLrenderDynamicMeshBasis() { return notImplemented("APIDLrenderDynamicMeshBasis -- not implemented\n", -1); }
int APIDLLpolyListStencil() { return notImplemented("APIDLLpolyListStencil -- not implemented\n", -1); }
void APIDLLsetMatrixPalette() { notImplemented("APIDLLsetMatrixPalette -- not implemented\n", 0); }
int APIDLLdotListD3DL() { return notImplemented("APIDLLdotListD3DL -- not implemented\n", 0); }
int APIDLLdotListD3DTL() { return notImplemented("APIDLLdotListD3DTL -- not implemented\n", 0); }
int APIDLLlineListD3DTL(const void*, int, int, int) { return notImplemented("APIDLLlineListD3DTL -- not implemented\n", 0); }
int APIDLLsetFillMode(int) { return notImplemented("APIDLLsetFillMode -- not implemented\n", 0); }
int APIDLLdrawPixels() { return notImplemented("APIDLLdrawPixels -- not implemented\n", 0); }
int APIDLLbeginCubeMapRender() { return notImplemented("APIDLLbeginCubeMapRender -- not implemented\n", 0); }
int APIDLLendCubeMapRender() { return notImplemented("APIDLLendCubeMapRender -- not implemented\n", 0); }
int APIDLLselectCubeTexture() { return notImplemented("APIDLLselectCubeTexture -- not implemented\n", 0); }
int APIDLLbeginShadowMapRender() { return notImplemented("APIDLbeginShadowMapRender -- yeah, right.\n", -1); }
int APIDLLendShadowMapRender() { return notImplemented("APIDLLendShadowMapRender -- yeah, right.\n", -1); }
int APIDLLselectShadowMapTexture() { return notImplemented("APIDLLselectShadowMapTexture -- yeah, right.\n", -1); }
int APIDLLsetStencilEnable() { return notImplemented("APIDLLsetStencilEnable -- not implemented\n", 0); }
int APIDLLsetStencilPass() { return notImplemented("APIDLLsetStencilPass -- not implemented\n", 0); }
int APIDLLsetStencilFunc() { return notImplemented("APIDLLsetStencilFunc -- not implemented\n", 0); }
int APIDLLallocVertexBuffer() { return notImplemented("APIDLLallocVertexBuffer -- not implemented\n", -1); }
int APIDLLfreeVertexBuffer() { return notImplemented("APIDLLfreeVertexBuffer -- not implemented\n", -1); }
int APIDLLunregisterVertexBuffer() { return notImplemented("APIDLunregisterVertexBuffer -- not implemented\n", -1); }
int APIDLLallocIndexBuffer() { return notImplemented("APIDLLallocIndexBuffer -- not implemented\n", -1); }
int APIDLLfreeIndexBuffer() { return notImplemented("APIDLLfreeIndexBuffer -- not implemented\n", -1); }
int APIDLLunregisterIndexBuffer() { return notImplemented("APIDLLunregisterIndexBuffer -- not implemented\n", -1); }
int APIDLLsetWaterConstants() { return notImplemented("APIDLLsetWaterConstants -- not implemented\n", -1); }
// Unlike the entries above, this and the next one answer 0 without printing a message.
int APIDLLgetVertexBuffer() { return 0; }
int APIDLLgetIndexBuffer() { return 0; }
