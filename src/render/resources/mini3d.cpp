// CMini3D's state, life cycle, frame and the re-sending of the whole state.
#include "render/resources/mini3d.h"

#include <string.h>

#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"
#include "core/memory/woxiheap.h"
#include "core/text/woxstring.h"
#include "platform/system.h"
#include "render/resources/apidll.h"
#include "render/resources/font.h"
#include "render/resources/mini3d_internal.h"

// Holds the one copy of the renderer's state with its start values, and runs the renderer's life
// cycle and frame. init records the calling thread as owner and makes the mutex and scratch
// memory; setAcceleration then starts the back end and sends it the start states through
// setValidStates. A frame runs from beginScene through endScene to toggle, each forwarding to the
// back end only while APImode is set and its slot is bound. clear instead falls back to the
// software row tables when APImode is off. lockMutex and unlockMutex move the ownership that
// isOkToRender tests.
ProfileTag gMini3DTags[eMini3DTagCount] = {
    ProfileTag("APIDLLsetViewport"),       ProfileTag("APIDLLsetTransform"),
    ProfileTag("APIDLLpolyListD3DL"),      ProfileTag("APIDLLpolyListD3DL2"),
    ProfileTag("APIDLLpolyListD3DTL"),     ProfileTag("APIDLLpolyListV"),
    ProfileTag("APIDLLpolyListBasis"),     ProfileTag("APIDLLpolyListEditor"),
    ProfileTag("APIDLLpolyListBone"),      ProfileTag("APIDLLpolyListStencil"),
    ProfileTag("APIDLLpolyListMesh"),      ProfileTag("mini3DpolyListV"),
    ProfileTag("mini3DpolyListBone"),      ProfileTag("mini3DpolyListMesh"),
    ProfileTag("mini3DpolyListD3DL"),      ProfileTag("mini3DpolyListD3DL2"),
    ProfileTag("mini3DpolyListD3DTL"),     ProfileTag("mini3DpolyListBasis"),
    ProfileTag("mini3DpolyListEditor"),    ProfileTag("mini3DpolyListStencil"),
    ProfileTag("mini3DquadList"),          ProfileTag("mini3DtriList"),
    ProfileTag("mini3Dtoggle"),            ProfileTag("mini3DclearZBuffer"),
    ProfileTag("mini3DclipTL"),            ProfileTag("mini3DshadowClip"),
    ProfileTag("mini3Dclear"),             ProfileTag("mini3DlockFrame"),
    ProfileTag("mini3DunlockFrame"),       ProfileTag("mini3DbeginScene"),
    ProfileTag("mini3DendScene"),          ProfileTag("mini3Dinstance"),
    ProfileTag("mini3DsetViewOrientation"), ProfileTag("mini3Dgen4x4"),
    ProfileTag("mini3DsetClipping"),       ProfileTag("mini3DsetClippingWithFog"),
    ProfileTag("mini3DBlendVertices"),     ProfileTag("mini3dSetBoneMatrixPalette"),
    ProfileTag("APIDLLsetBoneMatrixPalette"), ProfileTag("APIDLLpolyList"),
    ProfileTag("APIDLLquadList"),          ProfileTag("APIDLLtriList"),
    ProfileTag("mini3D_lockMutex"),        ProfileTag("mini3D_unlockMutex"),
    ProfileTag("CMini3D_setOriginAndInstance"),
};

// ---- Shared screen globals ------------------------------------------------------------------
int bitsPerPixel = 32;
// Whole-pixel globals that share their names with float members of CMini3D. Inside a member
// function the plain name means the member; a free function such as clearSoftwareBuffers gets
// these.
int winX1, winY1, winX2, winY2;
// Must agree with constantColorARGB: alpha 255 in gOpacity above 0x00FFFFFF here is the same white
// as 0xFFFFFFFF there.
u32 scolor = 0x00FFFFFF;
int gOpacity = 255;
u32* rowTable[kSoftwareRows];
u32* zbufferTable[kSoftwareRows];
u32 gFrameNumber;
u32 gTextureFrame;
u32 gPolyFlag;
u32 gPolyMRGLFlag;
int gDestBlendFunction;
int fogRed, fogGreen, fogBlue;
u32 theFogColor32;

// ---- Frame and thread state ------------------------------------------------------------------
u32 CMini3D::stats[5];
float CMini3D::z2d = 3.0f;
void (*CMini3D::toggleCallback)();
bool CMini3D::idleCheckOnToggle = true;
void* CMini3D::tempVertexBuffer;
bool CMini3D::threadSafeMode;
void* CMini3D::mutex;
void* CMini3D::currentOwnerThread;
void* CMini3D::defaultOwnerThread;
// Nesting depth of lockMutex. It changes only while the mutex is held, so it needs no protection
// of its own.
static int gLockCount;

// ---- View state ----------------------------------------------------------------------------------
float CMini3D::vx, CMini3D::vy, CMini3D::vz;
float CMini3D::vp, CMini3D::vh, CMini3D::vb;
float CMini3D::vm[9];
float CMini3D::im[9];
float CMini3D::zoomX = 1.0f, CMini3D::zoomY = 1.0f;
float CMini3D::invAspect1 = 1.0f, CMini3D::invAspect2 = 1.0f;
float CMini3D::nearClip = 1.0f, CMini3D::farClip = 1600.0f;
int CMini3D::projectionMode;
float CMini3D::winX1, CMini3D::winY1, CMini3D::winX2 = 640.0f, CMini3D::winY2 = 480.0f;
float CMini3D::screenSizeX, CMini3D::screenSizeY;
float CMini3D::screenCenterX, CMini3D::screenCenterY;
float CMini3D::scale2D = 1.0f;
int CMini3D::wideScreenFlag;
int CMini3D::inCubeMapRender, CMini3D::renderToTextureFlag, CMini3D::inShadowMapRender,
    CMini3D::inShadowCubeRender;
// Entry 0 is the view and the four above it take pushed instances, so vptr starts on entry 0 to
// match an iptr of 0.
ViewStackEntry CMini3D::viewStack[1 + kMaxInstances];
ViewStackEntry* CMini3D::vptr = &CMini3D::viewStack[0];
int CMini3D::iptr;
int CMini3D::newMatrixFlag = 1;
// Starts at 0, so none of the cached matrices below counts as computed yet.
u32 CMini3D::matricesValid;

// ---- Render states ---------------------------------------------------------------------------------
u32 CMini3D::polyFlag = 0xC0;
u32 CMini3D::basePolyFlag = 0x205;
int CMini3D::blendFlag;
int CMini3D::fogFlag;
int CMini3D::srcBlend;
int CMini3D::destBlendFlag;
int CMini3D::alphaRef;
int CMini3D::zCmpFunc = eZCmpLessEqual;
int CMini3D::fillMode = eFillModeDefault;
int CMini3D::cullMode;
int CMini3D::useLighting = 1;
float CMini3D::constantColorA = 1.0f, CMini3D::constantColorR = 1.0f, CMini3D::constantColorG = 1.0f,
      CMini3D::constantColorB = 1.0f;
u32 CMini3D::constantColorARGB = 0xFFFFFFFF;
float CMini3D::ambientRed = 0.5f, CMini3D::ambientGreen = 0.5f, CMini3D::ambientBlue = 0.5f;
CVector CMini3D::iLightDir[kMaxLights];
// Only the first element is given; the language sets the rest to 0, so light 0 starts white and
// lights 1 to 7 black.
float CMini3D::lightRed[kMaxLights] = {1.0f}, CMini3D::lightGreen[kMaxLights] = {1.0f},
      CMini3D::lightBlue[kMaxLights] = {1.0f};
CVector CMini3D::wOmniPos, CMini3D::bOmniPos;
float CMini3D::fogMin, CMini3D::fogMax = 1600.0f, CMini3D::fogMaxValue = 1.0f;
float CMini3D::fogRed, CMini3D::fogGreen, CMini3D::fogBlue;
float CMini3D::invFogMaxMin;
CWiiBoneXForm CMini3D::theBoneList[kMaxBones];
int CMini3D::theBoneCount;
u32 CMini3D::boneCacheID;
const CXForm* CMini3D::kludgeBoneList;
int CMini3D::kludgeBoneCount;
const SBonePalette* CMini3D::kludgeBonePalette;
void* CMini3D::vertexListAlloc;
STLVertex* CMini3D::vertexList;
STLVertex* CMini3D::vertexListT;
bool CMini3D::allowMaterialRenderStateChanges;
int CMini3D::savePolyType, CMini3D::saveCullMode, CMini3D::saveLightEnable = 1;

// ---- Software path and texture stages ------------------------------------------------------------------
int CMini3D::clipFlag;
float CMini3D::objectToWorld4x4[16];
float CMini3D::worldToObject4x4[16];
float CMini3D::worldToLight4x4[16];
float CMini3D::worldToLightWithProjection4x4[16];
float CMini3D::objectToLightWithProjection4x4[16];
int CMini3D::textureStageRecord[kTextureStages];
int CMini3D::mtb;
int CMini3D::textureTransformActive;

static_assert(sizeof(SD3DTLVertex) == 32, "screen-space vertices are 32 bytes");
// Sixteen words of four bytes make 64; a field added to the vertex stops the build here.
static_assert(sizeof(STLVertex) == 64, "the software vertex is sixteen words");

// ---- Life cycle ---------------------------------------------------------------------------------------
int CMini3D::init()
{
    debugPrint("CMini3D::init\n");
    currentOwnerThread = defaultOwnerThread = getCurrentThread();
    if (!mutex)
        mutex = createMutex();
    if (!tempVertexBuffer) {
        tempVertexBuffer = ourMemAlign(32, kTempVertexBufferSize);
        if (!tempVertexBuffer)
            GTFO("Out of memory allocating %d bytes", (int)kTempVertexBufferSize);
    }
    initVertexDescs();
    return 1;
}

// Nulls each pointer it frees, so a second kill does nothing and a later init allocates the
// scratch buffer afresh. The mutex stays, and init reuses it.
void CMini3D::kill()
{
    debugPrintf("MINI3D: Shutting down...\n");
    if (tempVertexBuffer) {
        ourFree(tempVertexBuffer);
        tempVertexBuffer = nullptr;
    }
    if (vertexListAlloc) {
        ourFree(vertexListAlloc);
        vertexListAlloc = nullptr;
        vertexList = vertexListT = nullptr;
    }
}

// On failure it returns before touching APImode, so the renderer stays in software mode with the
// reason in error.
int CMini3D::setAcceleration(String& error)
{
    if (!initAccelerator(nullptr, error))
        return 0;
    // Must come before setValidStates: some setters forward only while APImode is set, and their
    // start values would otherwise be stored but not sent.
    APImode = 1;
    setValidStates();
    // The texture heap needs no set-up on this back end.
    return 1;
}

void CMini3D::restoreVideoMode()
{
    // Cleared first, so calls guarded by APImode stop reaching the back end before it is shut
    // down.
    APImode = 0;
    killAccelerator();
}

bool CMini3D::isOkToRender()
{
    // Outside a lock the owner is the thread that called init. While another thread holds the
    // renderer mutex in threadSafeMode, that first thread gets false too.
    return getCurrentThread() == currentOwnerThread;
}

// ---- Frame ------------------------------------------------------------------------------------------
void CMini3D::beginScene()
{
    SMini3DTimed timed(eTagBeginScene);
    if (APImode && pAPIDLLbeginScene)
        pAPIDLLbeginScene();
}

void CMini3D::endScene()
{
    SMini3DTimed timed(eTagEndScene);
    // Batched text has to be drawn while the scene is still open, so it goes out before the back
    // end's endScene.
    flushAllFonts();
    if (APImode && pAPIDLLendScene)
        pAPIDLLendScene();
}

void CMini3D::finishDMA()
{
    // Sends the batched text first, so that the wait covers it as well.
    flushAllFonts();
    if (APImode && pAPIDLLfinishDMA)
        pAPIDLLfinishDMA();
}

// The callback runs before the flip and before the counters change, so it still sees the finished
// frame's number and its stats.
void CMini3D::toggle()
{
    SMini3DTimed timed(eTagToggle);
    if (toggleCallback)
        toggleCallback();
    if (pAPIDLLtoggle && APImode)
        pAPIDLLtoggle();
    else
        debugPrintf("CMini3D::toggle - Trying to use software renderer to toggle\n");
    if (idleCheckOnToggle)
        idleCheck();
    // Restarts the 2D depth for the new frame; otherwise it would keep creeping towards the near
    // plane from frame to frame.
    z2d = 3.0f;
    gFrameNumber++;
    gTextureFrame++;
    memset(stats, 0, sizeof(stats));
}

// The software frame buffer: the rectangle is limited to the screen and the
// rows that exist, so a window off the screen writes nothing outside them.
static void clearSoftwareBuffers(int flags, u32 colour)
{
    if (bitsPerPixel != 32)
        GTFO("Only 32-bit rendering supported!");
    // The corners are inclusive: a 640 x 480 screen gives 0..639 and 0..479.
    int x1 = 0, y1 = 0, x2 = PIXX - 1, y2 = PIXY - 1;
    if (flags & 8) {
        x1 = winX1;
        y1 = winY1;
        x2 = winX2;
        y2 = winY2;
    }
    if (x1 < 0)
        x1 = 0;
    if (y1 < 0)
        y1 = 0;
    if (x2 > PIXX - 1)
        x2 = PIXX - 1;
    if (y2 > PIXY - 1)
        y2 = PIXY - 1;
    // The row tables have 1024 entries, so a taller screen is cleared only down to row 1023.
    if (y2 > kSoftwareRows - 1)
        y2 = kSoftwareRows - 1;
    // A window wholly off the screen ends up reversed: on a 640-pixel screen, 700..800 becomes
    // 700..639. Going on would give the depth memset a count of -60, which turns into a huge
    // size_t.
    if (x2 < x1 || y2 < y1)
        return;
    // A null first row means there is no colour buffer at all; the test inside the loop also skips
    // single missing rows.
    if ((flags & 1) && rowTable[0]) {
        for (int y = y1; y <= y2; y++)
            if (rowTable[y])
                for (int x = x1; x <= x2; x++)
                    rowTable[y][x] = colour;
    }
    if ((flags & 2) && zbufferTable[0]) {
        // The size is in bytes: columns 10 to 19 are ten pixels, so 40 bytes from x1 on.
        for (int y = y1; y <= y2; y++)
            if (zbufferTable[y])
                memset(zbufferTable[y] + x1, 0, (size_t)(x2 - x1 + 1) * 4);
    }
}

void CMini3D::clear(int flags)
{
    SMini3DTimed timed(eTagClear);
    // At least one buffer bit (1, 2 or 4) is needed; the window and colour bits alone do nothing.
    if (!(flags & 7))
        return;
    u32 colour = 0;
    // 16 wins when both colour bits are given, and with neither the colour is 0. The fog channels
    // here are the 0..1 members, not the 0..255 globals: 1.0, 0.5, 0.0 packs to 0x00FF7F00, as
    // 127.5 is cut to 127.
    if (flags & 16)
        colour = constantColorARGB;
    else if (flags & 32)
        colour = ((u32)(fogRed * 255.0f) << 16) | ((u32)(fogGreen * 255.0f) << 8) | (u32)(fogBlue * 255.0f);
    // With the back end started, an unbound slot means no clear; the software rows are not used in
    // its place.
    if (APImode) {
        if (pAPIDLLclear)
            pAPIDLLclear(flags, colour);
        return;
    }
    clearSoftwareBuffers(flags, colour);
}

void CMini3D::setValidStates()
{
    // The projection values are stored directly and the zoom only takes effect later, so all of
    // them must be set before setViewOrientation below, which passes them on. Likewise setOrigin
    // follows setViewPosition, because the stack entries pick up the eye there.
    projectionMode = 0;
    nearClip = 1.0f;
    farClip = 2550.0f;
    setWindow(0.0f, 0.0f, (float)PIXX, (float)PIXY);
    setZoom(1.0f, eZoomKeep4x3);
    setAmbientLight(0.5f, 0.5f, 0.5f);
    setViewPosition(CVector(0.0f, 0.0f, 0.0f));
    setViewOrientation(CEulerAngles(0.0f, 0.0f, 0.0f));
    setOrigin(CVector(0.0f, 0.0f, 0.0f));
    // Light 0 keeps its colour; the others go dark.
    CVector down(-1.0f, -1.0f, 1.0f);
    // Written straight into iLightDir, so it must be normalised here: each component becomes about
    // 0.577 in size.
    down.normalize();
    iLightDir[0] = down;
    // Starts at 1 to spare light 0. A zero direction also makes isLightActive false for these
    // lights.
    for (int i = 1; i < kMaxLights; i++) {
        setLightColor(0.0f, 0.0f, 0.0f, i);
        iLightDir[i].zero();
    }
    // Fog would be half strength at 550, midway between 100 and 1000, but the fogFlag of 0 set
    // below keeps it switched off.
    setFog(0, 0, 0, 100.0f, 1000.0f, 1.0f);
    setOpacity(1.0f);
    setAlphaRef(0);
    setDestBlend(0);
    setSrcBlend(eSrcBlendSourceAlpha);
    blendFlag = 0;
    setMultiTextureBlend(0);
    fogFlag = 0;
    setFillMode(eFillModeDefault);
    setCullMode(0);
    setTextureClamp(0, 0);
    setTextureTransform(nullptr, -1);
    setZCmpFunc(eZCmpLessEqual);
    setARGB(1.0f, 1.0f, 1.0f, 1.0f);
}

// ---- Renderer mutex ---------------------------------------------------------------------------------------
bool CMini3D::lockMutex()
{
    // False tells the caller that no lock was taken. threadSafeMode must not change between a lock
    // and its unlock, since unlockMutex tests it again and would return without releasing.
    if (!threadSafeMode)
        return false;
    SMini3DTimed timed(eTagLockMutex);
    ::lockMutex(mutex);
    // Only the outermost lock takes ownership. Two nested locks count 1, 2 and then 1, 0 on the
    // way out, and the owner changes only at the first and last step.
    if (gLockCount == 0)
        currentOwnerThread = getCurrentThread();
    gLockCount++;
    return true;
}

void CMini3D::unlockMutex()
{
    if (!threadSafeMode)
        return;
    SMini3DTimed timed(eTagUnlockMutex);
    gLockCount--;
    // Ownership goes back to the default thread before the mutex is released; done afterwards, it
    // could overwrite the owner set by the next thread to lock.
    if (gLockCount == 0)
        currentOwnerThread = defaultOwnerThread;
    ::unlockMutex(mutex);
}

// ---- The console's font and the bitmap fonts' batches --------------------------------------------------------
int COSFont::DrawText(const char*, int, int, u32, u32)
{
    return 0;
}

// Nothing to send, since DrawText keeps no text.
void COSFont::flush()
{
}
