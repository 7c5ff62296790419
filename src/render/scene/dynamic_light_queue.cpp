/*
 * Collects short-lived lights for the renderer and unlinks texture decals by kind. The glow and
 * spot helpers fill a local light, pass it to addDynamicLightNextFrame, which assigns it to the
 * next free slot of a fixed array, and then free the local's own memory. Nothing here lowers the
 * count, so whoever starts a new frame must reset it. Decal lists are indexed by kind less one.
 */
#include "render/scene/dynamic_light_queue.h"

#include <string.h>

#include "core/memory/debug_print.h"
#include "render/scene/warning_timer.h"

static CDynamicLightQueue theDynamicLightQueue;
CDynamicLightQueue* gDynamicLightQueue = &theDynamicLightQueue;

static CTextureDecalManager ourTextureDecalManager;
CTextureDecalManager* gTextureDecalManager = &ourTextureDecalManager;

CDynamicLightQueue::~CDynamicLightQueue()
{
    for (CDynamicLightInfo& l : lights)
        l.freeMemory();
}

void addDynamicLightNextFrame(const CDynamicLightInfo& light)
{
    // Static, so every caller shares one limit on the warning.
    static CWarningTimer fullWarning;
    if (light.range < 0.01f)
        return;
    CDynamicLightQueue& q = *gDynamicLightQueue;
    if (q.count >= CDynamicLightQueue::kMaxLights) {
        if (fullWarning.due())
            debugPrint("**WARNING** Too many dynamic lights\n");
        return;
    }
    q.lights[q.count] = light;
    q.count++;
}

void addGlowNextFrame(const CVector* position, float radius, unsigned int colour, int lightWhat, int castShadows,
                      int blendFlag)
{
    CDynamicLightInfo l;
    l.setDefaults();
    l.lightType = eLightOmni;
    l.position = *position;
    l.innerRange = 0.0f;
    l.range = radius;
    // The sphere's diameter on each axis: radius 50 gives 100.
    l.size = CVector(2.0f * radius, 2.0f * radius, 2.0f * radius);
    l.colour = colour;
    l.setDefaultGoboTexture();
    l.setDefaultFalloffTexture();
    l.lightSetFlag = lightWhat != 2;
    l.lightActorFlag = lightWhat != 1;
    l.blendMode = blendFlag ? 1 : 2;
    // Each shadow flag needs its matching light flag: with lightWhat 1 and castShadows set,
    // castActorShadows is false and castSetShadows true.
    l.castActorShadows = castShadows && l.lightActorFlag;
    l.castSetShadows = castShadows && l.lightSetFlag;
    l.lightMapped = false;
    l.computeWorldToLightMatrix(nullptr);
    addDynamicLightNextFrame(l);
    l.freeMemory();
}

void addSpotNextFrame(const CVector* position, const CEulerAngles* angles, float focalLength, float range,
                      unsigned int colour, textureStruct* gobo, int blendFlag, bool)
{
    CDynamicLightInfo l;
    l.setDefaults();
    l.lightType = eLightSpot;
    l.position = *position;
    l.orientation = *angles;
    l.axes.genMatrix(*angles);
    l.nearPlane = 1.0f;
    l.innerRange = 0.0f;
    l.focalLength = focalLength;
    l.range = range;
    l.colour = colour;
    l.deriveSize();
    l.setDefaultFalloffTexture();
    l.goboTexture = gobo;
    l.blendMode = blendFlag ? 1 : 0;
    addDynamicLightNextFrame(l);
    l.freeMemory();
}

void addSpotNextFrame(const CVector* position, const CEulerAngles* angles, float focalLength, textureStruct* gobo,
                      int blendFlag)
{
    addSpotNextFrame(position, angles, focalLength, 255.0f, 0xFFFFFFFF, gobo, blendFlag, false);
}

// ---- Texture decals ---------------------------------------------------------------------------

CTextureDecalManager::CTextureDecalManager() : decalCount(0), listedCount(0)
{
    memset(decals, 0, sizeof decals);
    memset(lists, 0, sizeof lists);
}

void CTextureDecalManager::kill(int kind)
{
    // Keeps the low 16 bits: 65537 becomes kind 1, while 65536 becomes 0 and is refused.
    const u16 k = (u16)kind;
    if (k == 0 || k > kKinds)
        return;
    for (SDecal* d = lists[k - 1]; d;) {
        // Read before the link is cleared, or the walk would end after one record.
        SDecal* next = d->next;
        d->next = nullptr;
        d->owner = nullptr;
        d = next;
    }
}
