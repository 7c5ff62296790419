/*
 * Picks the strongest lights for a point and loads them into the renderer. setup, reached through
 * the two node variants, fills the ambient and a list sorted by strength, using insert for each
 * candidate; setRenderState then sends that list out as light slots. count doubles as a mode: two
 * special values mean leave the lighting alone or switch it off, and they must be checked before
 * count is used as a length.
 */
#include "world/light_context.h"

#include <new>

#include "collision/collision_info.h"
#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"
#include "core/memory/scratch.h"
#include "render/resources/mini3d.h"
#include "render/scene/display_list.h"
#include "render/scene/dynamic_light_queue.h"
#include "render/scene/light_info.h"
#include "world/portal_set.h"

// True when nothing of the level lies between the point and the moon.
static bool moonReaches(const CVector& point)
{
    // The query lives on the scratch stack, so the pop must match the push in size and the result
    // is copied out before it. The ray runs against moonDirection, back towards the moon, for 1000
    // units.
    CCollisionInfo* query = new (pushScratchMemory(sizeof(CCollisionInfo))) CCollisionInfo;
    query->setupRay(point, point - gPortalSet->moonDirection * 1000.0f);
    query->ignoreAllActors();
    query->stopAtFirstHit = 1;    // any triangle ends the query
    query->purpose = 0;
    const int hit = gPortalSet->collisionDetection(*query);
    popScratchMemory(sizeof(CCollisionInfo));
    return hit == 0;
}

// With fixed or unlit lighting only count is set, so ambient and the light list hold nothing
// usable.
void SGen2SimpleLightContext::setup(const CVector& point, float, int room, CDisplayList& list, bool levelGeometry,
                                    bool shadowNode)
{
    const SRenderOptions& options = list.renderOptions;
    if (options.fixedLighting) {
        count = kLeaveLighting;
        return;
    }
    if (options.lightingMode == eLightingModeUnlit) {
        count = kLightingOff;
        return;
    }
    count = 0;
    ambient[0] = ambient[1] = ambient[2] = 0.0f;
    CPortalSet& level = *gPortalSet;
    // A room the level does not have gets the level's ambient and no lights.
    const CRoom* r = room >= 0 && room < level.getRoomCount() ? level.getRoom(room) : nullptr;

    // At strength 255 and placed first, the moon keeps slot 0, since no later light can be
    // stronger. The ray test comes last in the condition, so it is cast only for nodes that the
    // moon could light.
    if (list.moonVisible && r && r->outdoor) {
        if (levelGeometry || (level.moonLightsActors && moonReaches(point)))
            insert(&list.moonLight, 255, true);
    }

    // A shadow node only needs to know its light, so its ambient stays zero.
    if (!shadowNode) {
        if (r) {
            level.getAmbientForRoom(room, &ambient[0], &ambient[1], &ambient[2]);
        } else {
            ambient[0] = level.currentAmbient.red;
            ambient[1] = level.currentAmbient.green;
            ambient[2] = level.currentAmbient.blue;
        }
        if (options.probeAmbient && !levelGeometry && r && r->probeCount > 0) {
            for (int i = 0; i < r->probeCount; i++) {
                const CLightingProbe* probe = level.getLightingProbe(r->probes[i]);
                const u32 c = probe->sampleAmbient(probe->position - point);
                ambient[0] += (float)((c >> 16) & 0xFF) / 255.0f;
                ambient[1] += (float)((c >> 8) & 0xFF) / 255.0f;
                ambient[2] += (float)(c & 0xFF) / 255.0f;
            }
            for (float& a : ambient)
                a /= (float)r->probeCount;
        }
    }

    // Turns a falloff from 0 to 1 into a byte: 0.5 becomes 127.
    auto rank = [&](CBasicLightInfo* light) {
        insert(light, (unsigned char)(int)(255.0f * light->getStrengthBasedOnLinearFalloff(point)), false);
    };
    for (int i = 0; r && i < r->staticLightCount; i++) {
        const int index = r->staticLights[i];
        if (index < 0 || index >= level.getPortalLightCount())
            continue;
        CBasicLightInfo* light = level.getPortalLight(index);
        if ((!levelGeometry && !light->lightActorFlag) || (levelGeometry && !light->lightSetFlag) ||
            (shadowNode && !light->castActorShadows))
            continue;
        rank(light);
    }
    // Level geometry takes no dynamic lights here, and nodes take only omni ones.
    if (!levelGeometry) {
        CDynamicLightQueue& queue = *gDynamicLightQueue;
        for (int i = 0; i < queue.count; i++) {
            CDynamicLightInfo* light = &queue.lights[i];
            if (!light->lightActorFlag || (shadowNode && !light->castActorShadows) || light->lightType != eLightOmni)
                continue;
            rank(light);
        }
    }
}

// A node outside every room (a body flung out of the level on its way to
// being put to rest) is lit by the level's ambient alone, said once a run.
static int roomForNode(const SDisplayListCallbackInfo& info)
{
    // The -1 returned for an invalid room makes setup use the level's ambient and skip the room's
    // lights.
    const int room = gPortalSet->findRoomForPoint(info.node->centre);
    if (room < 0 || room >= gPortalSet->getRoomCount()) {
        static bool said;
        if (!said)
            debugPrintf("SGen2SimpleLightContext::setupForPoint - invalid room index %d\n", room);
        said = true;
        return -1;
    }
    return room;
}

void SGen2SimpleLightContext::setupForNode(SDisplayListCallbackInfo& info)
{
    setup(info.node->centre, info.node->radius, roomForNode(info), *info.displayList, false, false);
}

void SGen2SimpleLightContext::setupForShadowNode(SDisplayListCallbackInfo& info)
{
    setup(info.node->centre, info.node->radius, roomForNode(info), *info.displayList, false, true);
}

// Keeps the list sorted, strongest first, with equals in order of arrival: 150 put into 200, 100
// gives 200, 150, 100. When the list is full the weakest drops out, or the new light is refused
// with -1 if it ranks below them all.
int SGen2SimpleLightContext::insert(CBasicLightInfo* light, unsigned char s, bool first)
{
    int p = 0;
    if (!first) {
        p = count;
        for (int i = 0; i < count; i++)
            if (strength[i] < s) {
                p = i;
                break;
            }
    }
    if (p >= kMaxLights)
        return -1;
    if (count < kMaxLights)
        count++;
    // Runs from the end down so that no entry is overwritten before it has moved.
    for (int i = count - 1; i > p; i--) {
        lights[i] = lights[i - 1];
        strength[i] = strength[i - 1];
    }
    lights[p] = light;
    strength[p] = s;
    return p;
}

void SGen2SimpleLightContext::setRenderState(const CVector& point, bool keyLight)
{
    if (count == kLeaveLighting)
        return;
    if (count == kLightingOff) {
        CMini3D::setLightEnable(0);
        return;
    }
    // The key light needs a slot of its own, so a full list gives up its weakest light.
    int n = count;
    if (keyLight && n > kMaxLights - 1)
        n = kMaxLights - 1;
    for (int i = 0; i < n; i++) {
        const CBasicLightInfo* l = lights[i];
        const float f = (float)strength[i] / 255.0f;
        CVector direction;
        if (l->lightType == eLightDirectional) {
            direction = l->axes.getBodyZAxisInInertialSpace();
        } else {
            direction = point - l->position;
            // A light exactly at the point has no direction to normalise, so it shines straight
            // down.
            if (direction.lengthSq() > 0.0f)
                direction.normalize();
            else
                direction = CVector(0.0f, -1.0f, 0.0f);
        }
        CMini3D::setLightVector(direction, i);
        // Strength is already 0 to 1 and the second division scales the colour bytes. Full
        // strength, intensity 1.5 and a byte of 255 give 1.5; anything over 2 is cut to 2.
        const float k = f / 255.0f * l->intensity;
        float rgb[3] = {(float)((l->colour >> 16) & 0xFF) * k, (float)((l->colour >> 8) & 0xFF) * k,
                        (float)(l->colour & 0xFF) * k};
        for (float& c : rgb)
            if (c > 2.0f)
                c = 2.0f;
        CMini3D::setLightColor(rgb[0], rgb[1], rgb[2], i);
    }
    int next = n;
    if (keyLight) {
        // 27 degrees down and 112.5 degrees round from the view direction.
        const CVector inView = orient2Delta(CEulerAngles(0.4712389f, 1.9634955f, 0.0f));
        CMatrix view;
        CMini3D::getViewOrientation(&view);
        CVector key = view.xformB2I(inView);
        key.normalize();
        CMini3D::setLightVector(key, next);
        CMini3D::setLightColor(1.0f, 1.0f, 200.0f / 255.0f, next);
        next++;
    }
    // Unused slots are blacked out, or lights set for an earlier node would still shine on this
    // one.
    for (int i = next; i < kMaxLights; i++) {
        CMini3D::setLightVector(CVector(0.0f, 0.0f, 0.0f), i);
        CMini3D::setLightColor(0.0f, 0.0f, 0.0f, i);
    }
    CMini3D::setAmbientLight(ambient[0], ambient[1], ambient[2]);
    CMini3D::setLightEnable(1);
}
