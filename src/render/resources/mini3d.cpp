#include "render/resources/mini3d.h"

#include <string.h>

#include <initializer_list>

#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"
#include "core/memory/profile.h"
#include "core/memory/woxiheap.h"
#include "core/system.h"
#include "core/text/woxstring.h"
#include "platform/gx/wiirend.h"

int PIXX = 640;
int PIXY = 480;
u32 gFrameNumber;

static ProfileTag gTagMini3DToggle("mini3Dtoggle");
static ProfileTag gTagMini3DClear("mini3Dclear");
static ProfileTag gTagSetTransform("APIDLLsetTransform");

// ---- Vertex descriptions -----------------------------------------------------------------
// Slots: 0 position, 1 normal, 2 first texture coordinates, 5 tangent, 8
// binormal, 11 diffuse colour, 12 a further coordinate pair. Element types: 2
// two floats, 3 three floats, 4 four floats, 9 a packed ARGB colour.
static CVertexDesc makeDesc(u32 stride, u32 mask, std::initializer_list<SVertexComponent> slots,
                            std::initializer_list<int> slotIndex)
{
    CVertexDesc d;
    d.stride = stride;
    d.mask = mask;
    d.reserved = -1;
    for (SVertexComponent& c : d.component) {
        c.offset = -1;
        c.type = 0;
    }
    const int* index = slotIndex.begin();
    for (const SVertexComponent& c : slots)
        d.component[*index++] = c;
    return d;
}

static const CVertexDesc gVertexDescs[4] = {
    makeDesc(32, 0x19, {{0, 3}, {12, 3}, {24, 2}}, {0, 1, 2}),
    makeDesc(32, 0x811, {{0, 3}, {24, 2}, {16, 9}}, {0, 2, 11}),
    makeDesc(32, 0x814, {{0, 4}, {24, 2}, {16, 9}}, {0, 2, 11}),
    makeDesc(68, 0xC99, {{0, 3}, {12, 3}, {24, 2}, {32, 3}, {44, 3}, {64, 9}, {56, 2}}, {0, 1, 2, 5, 8, 11, 12}),
};
const CVertexDesc* kSVertexDesc = &gVertexDescs[0];
const CVertexDesc* kSD3DLVertexDesc = &gVertexDescs[1];
const CVertexDesc* kSD3DTLVertexDesc = &gVertexDescs[2];
const CVertexDesc* kSVertexBasisDesc = &gVertexDescs[3];

// ---- State ---------------------------------------------------------------------------------
void (*CMini3D::toggleCallback)();
bool CMini3D::idleCheckOnToggle = true;
u32 CMini3D::stats[5];
float CMini3D::z2d = 3.0f;
void* CMini3D::tempVertexBuffer;
ViewStackEntry CMini3D::viewStack[1 + kMaxInstances];
ViewStackEntry* CMini3D::vptr = &CMini3D::viewStack[0];
int CMini3D::iptr;
int CMini3D::newMatrixFlag = 1;
int CMini3D::wideScreenFlag;
u32 CMini3D::constantColorARGB = 0xFFFFFFFF;
float CMini3D::constantColorA = 1.0f, CMini3D::constantColorR = 1.0f, CMini3D::constantColorG = 1.0f,
      CMini3D::constantColorB = 1.0f;
int CMini3D::useLighting = 1;
u32 CMini3D::polyFlag = 0xC0;
int CMini3D::blendFlag;
int CMini3D::fogFlag;
float CMini3D::nearClip = 1.0f, CMini3D::farClip = 1600.0f;
CWiiBoneXForm CMini3D::theBoneList[kMaxBones];
int CMini3D::theBoneCount;
u32 CMini3D::boneCacheID;
CVector CMini3D::iLightDir[kMaxLights];
float CMini3D::lightRed[kMaxLights] = {1.0f}, CMini3D::lightGreen[kMaxLights] = {1.0f},
      CMini3D::lightBlue[kMaxLights] = {1.0f};
CVector CMini3D::wOmniPos;
int CMini3D::textureStageRecord[64];
const void* CMini3D::lastMaterial;

static float gOmniPosObjectSpace[3];
static float gObjectToLightMatrixWithProjection[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

static void identity4x4(float* m)
{
    for (int i = 0; i < 16; i++)
        m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

// ---- Life cycle --------------------------------------------------------------------------------
int CMini3D::init()
{
    debugPrint("CMini3D::init\n");
    tempVertexBuffer = ourMemAlign(32, kTempVertexBufferSize);
    if (!tempVertexBuffer)
        GTFO("Out of memory allocating %d bytes", (int)kTempVertexBufferSize);
    for (ViewStackEntry& e : viewStack) {
        identity4x4(e.matrix);
        identity4x4(e.unscaledMatrix);
        e.origin.zero();
    }
    vptr = &viewStack[0];
    iptr = 0;
    newMatrixFlag = 1;
    return 1;
}

void CMini3D::kill()
{
    debugPrintf("MINI3D: Shutting down...\n");
    if (tempVertexBuffer) {
        ourFree(tempVertexBuffer);
        tempVertexBuffer = nullptr;
    }
}

int CMini3D::setAcceleration(String& error)
{
    if (!initAccelerator(nullptr, error))
        return 0;
    APImode = 1;
    // The back end starts from its own defaults; the renderer's colour,
    // lights and projection are sent once so both sides agree.
    setARGB(constantColorA, constantColorR, constantColorG, constantColorB);
    setAmbientLight(0.5f, 0.5f, 0.5f);
    if (pAPIDLLsetProjection)
        pAPIDLLsetProjection(0, 1.0f, 4.0f / 3.0f, nearClip, farClip);
    newMatrixFlag = 1;
    return 1;
}

void CMini3D::restoreVideoMode()
{
    APImode = 0;
    killAccelerator();
}

void CMini3D::createSpecialTextures()
{
    if (pAPIDLLcreateSpecialTextures)
        pAPIDLLcreateSpecialTextures();
    invalidateAllTextureStages();
}

void CMini3D::freeSpecialTextures()
{
    if (pAPIDLLfreeSpecialTextures)
        pAPIDLLfreeSpecialTextures();
    invalidateAllTextureStages();
}

void CMini3D::setShaderGPRAllocation(int allocation)
{
    if (pAPIDLLsetShaderGPRAllocation)
        pAPIDLLsetShaderGPRAllocation(allocation);
}

// ---- Frame ----------------------------------------------------------------------------------------
void CMini3D::beginScene()
{
    if (APImode && pAPIDLLbeginScene)
        pAPIDLLbeginScene();
}

void CMini3D::endScene()
{
    if (APImode && pAPIDLLendScene)
        pAPIDLLendScene();
}

void CMini3D::finishDMA()
{
    if (APImode && pAPIDLLfinishDMA)
        pAPIDLLfinishDMA();
}

void CMini3D::toggle()
{
    PROFILE_ENTER(gTagMini3DToggle);
    if (toggleCallback)
        toggleCallback();
    if (pAPIDLLtoggle && APImode)
        pAPIDLLtoggle();
    else
        debugPrintf("CMini3D::toggle - Trying to use software renderer to toggle\n");
    if (idleCheckOnToggle)
        idleCheck();
    z2d = 3.0f;
    gFrameNumber++;
    memset(stats, 0, sizeof(stats));
    PROFILE_EXIT(gTagMini3DToggle);
}

void CMini3D::clear(int flags)
{
    PROFILE_ENTER(gTagMini3DClear);
    if (flags & 7) {
        u32 colour = 0;
        if (flags & 16)
            colour = constantColorARGB;
        if (APImode && pAPIDLLclear)
            pAPIDLLclear(flags, colour);
    }
    PROFILE_EXIT(gTagMini3DClear);
}

// ---- Colours and lights ------------------------------------------------------------------------------
static float clamp01(float v)
{
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

void CMini3D::setARGB(unsigned int argb)
{
    setARGB((argb >> 24) / 255.0f, ((argb >> 16) & 255) / 255.0f, ((argb >> 8) & 255) / 255.0f,
            (argb & 255) / 255.0f);
    constantColorARGB = argb;
}

void CMini3D::setARGB(float a, float r, float g, float b)
{
    constantColorA = a;
    constantColorR = r;
    constantColorG = g;
    constantColorB = b;
    constantColorARGB = ((u32)(clamp01(a) * 255.0f) << 24) | ((u32)(clamp01(r) * 255.0f) << 16) |
                        ((u32)(clamp01(g) * 255.0f) << 8) | (u32)(clamp01(b) * 255.0f);
    if (APImode && pAPIDLLsetConstantColor)
        pAPIDLLsetConstantColor(a, r, g, b);
}

void CMini3D::getARGB(float* a, float* r, float* g, float* b)
{
    *a = constantColorA;
    *r = constantColorR;
    *g = constantColorG;
    *b = constantColorB;
}

void CMini3D::setLightEnable(int on)
{
    useLighting = on;
    if (pAPIDLLenableLighting)
        pAPIDLLenableLighting(on);
}

void CMini3D::setAmbientLight(float r, float g, float b)
{
    if (APImode && pAPIDLLsetAmbientLightColor)
        pAPIDLLsetAmbientLightColor(r, g, b);
}

void CMini3D::setLightColor(int light, float r, float g, float b)
{
    if (light < 0 || light >= kMaxLights)
        return;
    lightRed[light] = r;
    lightGreen[light] = g;
    lightBlue[light] = b;
    if (pAPIDLLsetLightColor)
        pAPIDLLsetLightColor(light, r, g, b);
}

void CMini3D::setLightVector(const CVector& direction, int light)
{
    if (light < 0 || light >= kMaxLights)
        return;
    CVector d = direction;
    d.normalize();
    iLightDir[light] = d;
}

int CMini3D::isLightActive(int index)
{
    if (index < 0 || index >= kMaxLights)
        GTFO("CMini3D::isLightActive - Bad index");
    const CVector& d = iLightDir[index];
    return d.x != 0.0f || d.y != 0.0f || d.z != 0.0f;
}

// Row-vector rotation of the view entry (world to view) and of the current
// entry (object to view): world to object is R0 * Rc^T.
static CVector worldToObjectDirection(const CVector& w)
{
    const float* r0 = CMini3D::viewStack[0].unscaledMatrix;
    const float* rc = CMini3D::vptr->unscaledMatrix;
    float v[3];
    for (int j = 0; j < 3; j++)
        v[j] = w.x * r0[0 * 4 + j] + w.y * r0[1 * 4 + j] + w.z * r0[2 * 4 + j];
    // times Rc^T: component i = v . row i of Rc
    return CVector(v[0] * rc[0] + v[1] * rc[1] + v[2] * rc[2], v[0] * rc[4] + v[1] * rc[5] + v[2] * rc[6],
                   v[0] * rc[8] + v[1] * rc[9] + v[2] * rc[10]);
}

CVector CMini3D::getLightVector(int light)
{
    if (light < 0 || light >= kMaxLights)
        return CVector(0, 0, 0);
    if (iptr == 0)
        return iLightDir[light];
    return worldToObjectDirection(iLightDir[light]);
}

void CMini3D::setOmniPos(const CVector& worldPos)
{
    wOmniPos = worldPos;
}

const float* CMini3D::getOmniPosObjectSpace()
{
    // World to view with the view entry, then view to object with the
    // current entry's inverse.
    const float* r0 = viewStack[0].unscaledMatrix;
    const float* rc = vptr->unscaledMatrix;
    float v[3];
    for (int j = 0; j < 3; j++)
        v[j] = wOmniPos.x * r0[j] + wOmniPos.y * r0[4 + j] + wOmniPos.z * r0[8 + j] + r0[12 + j] - rc[12 + j];
    for (int i = 0; i < 3; i++)
        gOmniPosObjectSpace[i] = v[0] * rc[i * 4 + 0] + v[1] * rc[i * 4 + 1] + v[2] * rc[i * 4 + 2];
    return gOmniPosObjectSpace;
}

const float* CMini3D::getObjectToLightMatrixWithProjection()
{
    return gObjectToLightMatrixWithProjection;
}

void CMini3D::setObjectToLightMatrixWithProjection(const float* m)
{
    memcpy(gObjectToLightMatrixWithProjection, m, sizeof(gObjectToLightMatrixWithProjection));
}

float CMini3D::getNext2DZ()
{
    const float kStep = 0.0001f;
    z2d -= kStep;
    if (z2d < nearClip)
        z2d = nearClip;
    return z2d;
}

void CMini3D::setNearFarClippingPlane(float n, float f)
{
    nearClip = n;
    farClip = f;
}

// ---- Transform ---------------------------------------------------------------------------------------
void CMini3D::loadMatrix()
{
    if (!newMatrixFlag)
        return;
    newMatrixFlag = 0;
    if (APImode && pAPIDLLsetTransform) {
        PROFILE_ENTER(gTagSetTransform);
        pAPIDLLsetTransform(vptr);
        PROFILE_EXIT(gTagSetTransform);
    }
}

void CMini3D::setViewMatrix(const float* objectToCamera)
{
    ViewStackEntry& e = viewStack[0];
    memcpy(e.unscaledMatrix, objectToCamera, sizeof(e.unscaledMatrix));
    memcpy(e.matrix, objectToCamera, sizeof(e.matrix));
    // The eye in the object frame: -(translation) * rotation^T.
    const float* m = objectToCamera;
    for (int i = 0; i < 3; i++)
        (&e.origin.x)[i] = -(m[12] * m[i * 4 + 0] + m[13] * m[i * 4 + 1] + m[14] * m[i * 4 + 2]);
    vptr = &e;
    iptr = 0;
    newMatrixFlag = 1;
}

// ---- Texture stages ---------------------------------------------------------------------------------
void CMini3D::invalidateTextureStage(int stage)
{
    if (stage >= 0 && stage < 64)
        textureStageRecord[stage] = 0;
    if (pAPIDLLinvalidateTextureStage)
        pAPIDLLinvalidateTextureStage(stage);
}

void CMini3D::invalidateAllTextureStages()
{
    memset(textureStageRecord, 0, sizeof(textureStageRecord));
}

void CMini3D::removeTextureFromCache(void* texture)
{
    if (!texture)
        invalidateAllTextureStages();
}

void CMini3D::setDefaultMaterialStates()
{
    if (pAPIDLLsetAlphaRef)
        pAPIDLLsetAlphaRef(0);
    if (pAPIDLLsetTextureClamp)
        pAPIDLLsetTextureClamp(0, 0);   // repeat in S and T
    if (pAPIDLLsetTextureTransform)
        pAPIDLLsetTextureTransform(nullptr, 0);
    // The stages a material may have set besides the base texture.
    static const int kMaterialStages[] = {12, 21, 6, 20, 23, 1, 13, 22, 10};
    if (pAPIDLLdisableTextureStage)
        for (int stage : kMaterialStages)
            pAPIDLLdisableTextureStage(stage);
    // Material selection is not a table operation: the back end's own entry.
    APIDLLselectMaterial(nullptr);
    lastMaterial = nullptr;
}
