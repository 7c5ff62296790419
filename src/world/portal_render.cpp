// The level's render state: the visible rooms from a point, the potentially
// visible set test, fog and ambient light with their timed ramps, the moon
// handed to each frame's display list, the lighting-probe lookup and the
// volumetric fog. Members of the level object (world/portal_set.h).
#include <stdio.h>
#include <string.h>

#include <new>

#include "core/math/mathutil.h"
#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"
#include "core/memory/profile.h"
#include "core/memory/woxiheap.h"
#include "core/text/strlist.h"
#include "core/text/woxstring.h"
#include "render/resources/mini3d.h"
#include "render/scene/display_list.h"
#include "render/scene/render_switches.h"
#include "render/scene/visibility.h"
#include "render/scene/warning_timer.h"
#include "world/portal_set.h"
#include "world/portal_visibility.h"
#include "world/water.h"

static ProfileTag gTagFindLightingProbeForPoint("CPortalSet_findLightingProbeForPoint");
static ProfileTag gTagFindLightingProbesForPoint("CPortalSet_findLightingProbesForPoint");
static ProfileTag gTagRenderFog("CPortalSet_renderFog");

// The sprites of the volumetric fog and their speeds.
static CVector* fogPos;
// File statics rather than members, so all CPortalSet objects share one set of sprites: initVolFog
// on one set frees what another had allocated. Both pointers are null while there is no fog.
static float* fogVel;

// Runs during static initialisation, so it only names the texture. The loading waits for
// initVolFog, and renderFog draws nothing until the cache holds it.
static textureStruct volFogTexture()
{
    textureStruct t;
    t.setName("VOLFOG.tga");
    return t;
}
textureStruct CPortalSet::fogTex = volFogTexture();

// ---- Visible rooms --------------------------------------------------------------------------------

void CPortalSet::computeVisibleRoomList(const CVector* pos, int)
{
    // Built on first use; its volumes have no slabs and nothing here sets
    // the frustum volume, so every room box passes the frustum test.
    static CPortalVisibility* vis = nullptr;
    if (!vis) {
        vis = new (std::nothrow) CPortalVisibility;
        if (!vis)
            GTFO("CPortalSet::computeVisibleRoomList - Out of memory");
    }
    // The steps build on one another: camera, viewpoint, clip region, then the computation.
    // Nothing is returned; the result reaches the rest of the program through the portal globals,
    // which the last call overwrites.
    vis->setCameraFromMini3D();
    // A null pos means the camera's own position. A caller can pass another point to ask what is
    // visible from there.
    LevelVisibility::setVisPos(*vis, pos ? *pos : CVector(CMini3D::vx, CMini3D::vy, CMini3D::vz));
    vis->setDefaultClipRegion2D();
    LevelVisibility::computeVisibility(*vis);
    LevelVisibility::copyToPortalGlobals(*vis);
}

// Searches only room a's list, so the answer for (a, b) need not equal the one for (b, a). The
// list holds raw entries, and one that carries the doorway link flag does not match a plain room
// number.
bool CPortalSet::canPossiblySeeRoomFromOtherRoom(int a, int b) const
{
    // This check comes before the a == b test, so two equal but invalid numbers such as -1 and -1
    // give false.
    if (a < 0 || a >= roomCount)
        return false;
    // A room counts as visible from itself even if its own list does not name it.
    if (a == b)
        return true;
    if (largeAllOutdoorSetFlag)
        GTFO("You should not use the largeAllOutdoorSetFlag without defining USE_ALL_OUTDOOR_PVS!");
    const CRoom& r = *rooms[a];
    for (int i = 0; i < r.pvsCount; i++)
        if (r.pvs[i] == (u32)b)
            return true;
    return false;
}

// ---- Fog and ambient light --------------------------------------------------------------------------

void CPortalSet::setFog(int r, int g, int b, float beginDistance, float endDistance, float maxValue, float rampTime)
{
    // Shared by all calls and sets. It gates only the message; the clamp below happens whether or
    // not a warning is due.
    static CWarningTimer clampWarning;
    // A negative argument keeps the present target, so a caller can change one value alone:
    // setFog(-1, -1, -1, -1, 500, -1, 2) moves only the end distance, over two units of time.
    if (r >= 0) targetFog.red = r;
    if (g >= 0) targetFog.green = g;
    if (b >= 0) targetFog.blue = b;
    if (beginDistance >= 0.0f) targetFog.beginDistance = beginDistance;
    if (endDistance >= 0.0f) targetFog.endDistance = endDistance;
    if (maxValue > 1.0f) {
        if (clampWarning.due()) {
            char text[96];
            snprintf(text, sizeof text, "CPortalSet::setFog - Clamping maxValue of %f to 1.0\n", maxValue);
            debugPrint(text);
        }
        maxValue = 1.0f;
    }
    if (maxValue >= 0.0f) targetFog.maxValue = maxValue;
    // Without a ramp the new values are current at once. Otherwise only the time is stored, and
    // processRenderState moves currentFog towards the target. A second call during a ramp restarts
    // it from wherever currentFog has got to.
    if (rampTime <= 0.0f) {
        currentFog = targetFog;
        fogRampTime = 0.0f;
    } else {
        fogRampTime = rampTime;
    }
}

void CPortalSet::applyFog() const
{
    if (fogOn && fogAllowed) {
        CMini3D::setFog(currentFog.red, currentFog.green, currentFog.blue, currentFog.beginDistance,
                        currentFog.endDistance, currentFog.maxValue);
        CMini3D::fogFlag = 1;
    } else {
        // With fog off the colour is still passed on, but the distances lie far beyond any scene
        // and the maximum is zero, so even code that ignores fogFlag gets no visible fog.
        CMini3D::setFog(currentFog.red, currentFog.green, currentFog.blue, 1e20f, 1e30f, 0.0f);
        CMini3D::fogFlag = 0;
    }
}

// Gives the values in force now, which during a ramp lie between the old and the new target. All
// six pointers are written unconditionally and must not be null.
void CPortalSet::getFog(int* r, int* g, int* b, float* beginDistance, float* endDistance, float* maxValue) const
{
    *r = currentFog.red;
    *g = currentFog.green;
    *b = currentFog.blue;
    *beginDistance = currentFog.beginDistance;
    *endDistance = currentFog.endDistance;
    *maxValue = currentFog.maxValue;
}

// Follows setFog's conventions: negative components keep their target and a rampTime of zero or
// less applies at once. Values above 1 are stored as they are; processRenderState clamps the
// current colour, not the target.
void CPortalSet::setAmbientLight(float r, float g, float b, float rampTime)
{
    if (r >= 0.0f) targetAmbient.red = r;
    if (g >= 0.0f) targetAmbient.green = g;
    if (b >= 0.0f) targetAmbient.blue = b;
    if (rampTime <= 0.0f) {
        currentAmbient = targetAmbient;
        ambientRampTime = 0.0f;
    } else {
        ambientRampTime = rampTime;
    }
}

// Takes effect immediately, with no ramp and no clamping. Unlike in setAmbientLight, a negative
// component is stored, not skipped.
void CPortalSet::setMoonAmbient(float r, float g, float b)
{
    moonAmbient = SLevelColour{r, g, b};
}

// Outdoor rooms take the moon's ambient and the others the ramped level ambient. The room number
// is not checked, so it must be a valid index.
void CPortalSet::getAmbientForRoom(int room, float* r, float* g, float* b) const
{
    const SLevelColour& c = rooms[room]->outdoor ? moonAmbient : currentAmbient;
    *r = c.red;
    *g = c.green;
    *b = c.blue;
}

static float clampFloat(float v, float lo, float hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

static int clampInt(int v, int lo, int hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

// Advances both ramps by dt, then forces the current values into range. Call it once per time
// step; applyFog and getAmbientForRoom read what it leaves behind.
void CPortalSet::processRenderState(float dt)
{
    // Each step covers dt / remaining time of the remaining difference, which makes the ramp
    // linear. From 0 to 100 over 1.0 with dt 0.25 the distance goes 25, 50, 75; then the remaining
    // 0.25 is no longer greater than dt and the else branch lands on 100. The test also keeps the
    // divisor above zero for any dt that is not negative.
    if (fogRampTime > dt) {
        const float k = dt / fogRampTime;
        // The cast drops fractions, so a small difference may stand still for some steps: 3 * 0.25
        // gives 0. As the remaining time shrinks k grows and the colour catches up, and the final
        // copy of the target removes what is left.
        currentFog.red += (int)(k * (float)(targetFog.red - currentFog.red));
        currentFog.green += (int)(k * (float)(targetFog.green - currentFog.green));
        currentFog.blue += (int)(k * (float)(targetFog.blue - currentFog.blue));
        currentFog.beginDistance += k * (targetFog.beginDistance - currentFog.beginDistance);
        currentFog.endDistance += k * (targetFog.endDistance - currentFog.endDistance);
        currentFog.maxValue += k * (targetFog.maxValue - currentFog.maxValue);
        fogRampTime -= dt;
    } else {
        // Also runs on every call with no ramp active, so a value written straight into currentFog
        // lasts only until the next call. Changes have to go through the target.
        currentFog = targetFog;
        fogRampTime = 0.0f;
    }
    if (ambientRampTime > dt) {
        const float k = dt / ambientRampTime;
        currentAmbient.red += k * (targetAmbient.red - currentAmbient.red);
        currentAmbient.green += k * (targetAmbient.green - currentAmbient.green);
        currentAmbient.blue += k * (targetAmbient.blue - currentAmbient.blue);
        ambientRampTime -= dt;
    } else {
        currentAmbient = targetAmbient;
        ambientRampTime = 0.0f;
    }
    currentAmbient.red = clampFloat(currentAmbient.red, 0.0f, 1.0f);
    currentAmbient.green = clampFloat(currentAmbient.green, 0.0f, 1.0f);
    currentAmbient.blue = clampFloat(currentAmbient.blue, 0.0f, 1.0f);
    if (currentFog.beginDistance < 0.0f)
        currentFog.beginDistance = 0.0f;
    // Comes after the begin distance has been raised to zero, so the end can never lie before the
    // begin: 50 and 30 become 50 and 50.
    if (currentFog.endDistance < currentFog.beginDistance)
        currentFog.endDistance = currentFog.beginDistance;
    currentFog.red = clampInt(currentFog.red, 0, 255);
    currentFog.green = clampInt(currentFog.green, 0, 255);
    currentFog.blue = clampInt(currentFog.blue, 0, 255);
}

// ---- The moon --------------------------------------------------------------------------------------

void CPortalSet::setMoonDir(const CVector& direction)
{
    // Stored as a unit vector because getMoon multiplies it by a distance. A zero vector stays
    // zero instead of being divided by its length.
    moonDirection = direction;
    const float length = direction.length();
    if (length > 0.0f)
        moonDirection = direction / length;
    else
        moonDirection.zero();
}

void CPortalSet::setMoonColor(int r, int g, int b)
{
    moonColour[0] = r;
    moonColour[1] = g;
    moonColour[2] = b;
}

// Fills the light in the given list anew from the moon members, so changes to direction or colour
// show up the next time a list is filled.
void CPortalSet::getMoon(CDisplayList& list) const
{
    CActiveLightInfo& moon = list.moonLight;
    memset(moon.name, 0, sizeof moon.name);
    strcpy(moon.name, "moon");
    moon.lightActorFlag = moonLightsActors != 0;
    CVector c((float)moonColour[0], (float)moonColour[1], (float)moonColour[2]);
    // Splits the colour into a brightness and a unit-length hue. White (255, 255, 255) has length
    // 441.7, so the intensity is 1.73 and each packed channel is 0.577 * 255 = 147; their product
    // gives back about 255. Intensity can therefore exceed 1.
    moon.intensity = c.length() / 255.0f;
    c.normalize();
    moon.colour = (u32)(int)(255.0f * c.x) << 16 | (u32)(int)(255.0f * c.y) << 8 | (u32)(int)(255.0f * c.z);
    moon.orientation = delta2Orient(moonDirection);
    moon.axes.genMatrix(moon.orientation);
    moon.lightType = eLightDirectional;
    moon.range = 32767.0f;
    moon.size = CVector(32767.0f, 32767.0f, 32767.0f);
    moon.focalLength = 18.0f;
    moon.aspect = 1.0f;
    moon.nearPlane = 1.0f;
    moon.lightSetFlag = false;
    moon.castActorShadows = true;
    moon.castSetShadows = false;
    // Goes from the centre of the level against the light's direction and clamps to the level box,
    // so the position ends up on the side the light comes from. For direction (0, -1, 0) and a
    // level of ordinary size that is the middle of the top face.
    CVector q = levelBox.center() - moonDirection * 32767.0f;
    q.x = clampFloat(q.x, levelBox.min.x, levelBox.max.x);
    q.y = clampFloat(q.y, levelBox.min.y, levelBox.max.y);
    q.z = clampFloat(q.z, levelBox.min.z, levelBox.max.z);
    moon.position = q;
}

// ---- Lighting probes ---------------------------------------------------------------------------------

CLightingProbe* CPortalSet::findLightingProbeForPoint(const CVector& p, int room)
{
    // Each return below must pass a matching PROFILE_EXIT; a new early return needs one too.
    PROFILE_ENTER(gTagFindLightingProbeForPoint);
    // A negative room asks for a lookup by position. The second check is still needed, since that
    // lookup may find no room and a caller's number may be too large.
    if (room < 0)
        room = findRoomForPoint(p);
    if (room < 0 || room >= roomCount) {
        PROFILE_EXIT(gTagFindLightingProbeForPoint);
        return nullptr;
    }
    float best = 1e30f;
    CLightingProbe* found = nullptr;
    // Keeps the nearest valid probe seen so far in best and found. Squared distances order the
    // same as true ones and save the root, and on a tie the earlier probe wins. The pointer test
    // matters because loadBinaryBasic sets probeCount without creating probePositions.
    auto search = [&](const CRoom& r) {
        for (int i = 0; r.probePositions && i < r.probeCount; i++) {
            const float d = (r.probePositions[i].position - p).lengthSq();
            const int index = r.probePositions[i].probeIndex;
            if (d < best && index >= 0 && index < probeCount) {
                best = d;
                found = &probes[index];
            }
        }
    };
    search(*rooms[room]);
    // Neighbours are a fallback: any usable probe in the room itself wins, even if one next door
    // is closer. best is still at its start value here, so all neighbours compete on equal terms.
    if (!found) {
        const CRoom& r = *rooms[room];
        for (int i = 0; i < r.adjacentRoomCount; i++)
            if (r.adjacentRooms[i] >= 0 && r.adjacentRooms[i] < roomCount)
                search(*rooms[r.adjacentRooms[i]]);
    }
    PROFILE_EXIT(gTagFindLightingProbeForPoint);
    return found;
}

// ---- Volumetric fog ----------------------------------------------------------------------------------

void CPortalSet::initVolFog()
{
    // Freeing first allows repeated calls, and leaves the pointers null if fog is off or the count
    // is zero. The count is clamped in the member itself because processVolFog and renderFog loop
    // up to it; raising it later without calling this again would run past the arrays.
    killVolFog();
    if (!volFogOn)
        return;
    if (volFogCount > kMaxVolFogSprites)
        volFogCount = kMaxVolFogSprites;
    if (volFogCount <= 0)
        return;
    fogPos = (CVector*)ourMalloc((int)sizeof(CVector) * volFogCount);
    if (!fogPos)
        GTFO("Out of memory for volumetric fog");
    fogVel = (float*)ourMalloc((int)sizeof(float) * volFogCount);
    if (!fogVel)
        GTFO("Out of memory for volumetric fog");
    // The sprites' texture is cached with them; without it they are not drawn.
    DynamicString error;
    CStrList warnings;
    if (!CMini3D::cacheTexture(&fogTex, error, warnings))
        debugPrintf("**WARNING** No volumetric fog texture: %s\n", (const char*)error);
    const CVector& lo = levelBox.min;
    const CVector e = levelBox.max - levelBox.min;
    for (int i = 0; i < volFogCount; i++) {
        // Scales a random step by 2^-31 to a fraction of the level's extent. A step of 2^30 gives
        // 0.5, the middle of the box on that axis.
        fogPos[i].x = lo.x + (e.x * (float)randomStep()) * 0x1p-31f;
        fogPos[i].y = lo.y + (e.y * (float)randomStep()) * 0x1p-31f;
        fogPos[i].z = lo.z + (e.z * (float)randomStep()) * 0x1p-31f;
        fogVel[i] = -0.75f + (2.0f * (float)randomStep()) * 0x1p-31f;
    }
}

// The null pointers tell processVolFog and renderFog that there is nothing to move or draw.
void CPortalSet::killVolFog()
{
    ourFree(fogPos);
    ourFree(fogVel);
    fogPos = nullptr;
    fogVel = nullptr;
}

// Null until initVolFog has made sprites. The array belongs to this file and is gone after the
// next initVolFog or killVolFog, so the pointer should not be kept.
const CVector* CPortalSet::getVolFogPositions()
{
    return fogPos;
}

// Drifts all sprites by one common velocity and wraps them at the level box, which keeps their
// number and density steady.
void CPortalSet::processVolFog(float dt)
{
    if (!volFogOn || !fogPos)
        return;
    const CVector d = volFogVelocity * dt;
    const CVector& lo = levelBox.min;
    const CVector& hi = levelBox.max;
    const CVector e = hi - lo;
    for (int i = 0; i < volFogCount; i++) {
        // Treats x, y and z as an array of three floats, which relies on CVector storing them side
        // by side in that order.
        float* v = &fogPos[i].x;
        const float step[3] = {d.x, d.y, d.z};
        const float min[3] = {lo.x, lo.y, lo.z};
        const float max[3] = {hi.x, hi.y, hi.z};
        const float extent[3] = {e.x, e.y, e.z};
        for (int a = 0; a < 3; a++) {
            v[a] += step[a];
            // Leaving on one side re-enters on the other: in a box from 0 to 100, 99 plus a step
            // of 3 becomes 102, then 2. Only one extent is taken off per call, so a step must stay
            // shorter than the box.
            if (v[a] > max[a])
                v[a] -= extent[a];
            if (v[a] < min[a])
                v[a] += extent[a];
        }
    }
}

void CPortalSet::renderFog()
{
    if (!volFogOn || !fogOn || !fogAllowed || !fogPos || !CMini3D::isTextureInCache(&fogTex))
        return;
    PROFILE_ENTER(gTagRenderFog);
    CEulerAngles facing = CMini3D::getViewOrientation();
    // Dropping the bank keeps the sprites upright when the camera rolls, while they still turn to
    // face it.
    facing.bank = 0.0f;
    CMatrix r;
    r.genMatrix(facing);
    const float size = volFogSize;
    const CVector right = r.getBodyXAxisInInertialSpace() * size;
    const CVector up = r.getBodyYAxisInInertialSpace() * size;

    CMini3D::texture(&fogTex, 0);
    CMini3D::setTextureClamp(3, 0);
    CMini3D::blendFlag = 1;
    CMini3D::polyFlag = 0x40;
    CMini3D::setDestBlend(1);
    // The sprites fade through their own alpha below, so the hardware fog is off while they are
    // drawn.
    CMini3D::fogFlag = 0;
    CMini3D::setOrigin(vzero);

    enum { kBatchTriangles = 200 };
    u16 indices[kBatchTriangles * 3];
    SD3DLVertex* vertices = (SD3DLVertex*)CMini3D::tempVertexBuffer;
    int vertexCount = 0;
    int triangles = 0;
    const float far = CMini3D::fogMax;
    // The sprite's half diagonal is 1.414 * size, since its corners lie one size from the centre
    // along both axes. The box test with this reach is a cheap rejection before the square root in
    // length().
    const float reach = 1.414f * size + far;
    const CVector eye(CMini3D::vx, CMini3D::vy, CMini3D::vz);
    const float* m = CMini3D::vptr->matrix;
    const CVector& origin = CMini3D::vptr->origin;
    for (int i = 0; i < volFogCount; i++) {
        const CVector& p = fogPos[i];
        if (mathAbs(p.x - eye.x) > reach || mathAbs(p.z - eye.z) > reach || mathAbs(p.y - eye.y) > reach)
            continue;
        const float t = (p - eye).length() / far;
        if (t <= 0.0f || t >= 1.0f)
            continue;
        const CVector d = p - origin;
        // Depth along the view axis. Sprites behind the viewpoint or less than one unit in front
        // of it are left out.
        if (d.x * m[2] + d.y * m[6] + d.z * m[10] < 1.0f)
            continue;
        // Alpha rises from zero at the eye to its peak halfway to the fog distance and falls to
        // zero there, so sprites do not pop in or out. At t = 0.25 or 0.75 it is half of
        // volFogAlphaScale, at 0.5 all of it. The scale must stay within 0 to 255, as the result
        // is packed into the top byte.
        const float a = (t < 0.5f ? 2.0f * t : 2.0f * (1.0f - t)) * volFogAlphaScale;
        const u32 colour = (u32)a << 24 | 0xFFFFFF;
        const CVector corners[4] = {p + right + up, p - right + up, p - right - up, p + right - up};
        static const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        const int v = vertexCount;
        for (int k = 0; k < 4; k++) {
            SD3DLVertex& out = vertices[vertexCount++];
            out.x = corners[k].x;
            out.y = corners[k].y;
            out.z = corners[k].z;
            out.w = 0.0f;
            out.color = colour;
            out.specular = 0;
            out.u = uv[k][0];
            out.v = uv[k][1];
        }
        const u16 quad[6] = {(u16)v, (u16)(v + 3), (u16)(v + 2), (u16)v, (u16)(v + 2), (u16)(v + 1)};
        memcpy(&indices[triangles * 3], quad, sizeof quad);
        triangles += 2;
        // A full batch is 100 sprites, 400 vertices, which the temporary vertex buffer must hold.
        // Triangles grow by two and the batch size is even, so the equality test cannot be jumped
        // over. Both counters restart together because the indices count from the batch's first
        // vertex.
        if (triangles == kBatchTriangles) {
            CMini3D::polyList(vertices, vertexCount, indices, triangles);
            vertexCount = 0;
            triangles = 0;
        }
    }
    if (triangles)
        CMini3D::polyList(vertices, vertexCount, indices, triangles);

    // These are fixed values, not the ones found on entry. Fog can be switched on here because the
    // method returns early unless fog is on and allowed.
    CMini3D::fogFlag = 1;
    CMini3D::blendFlag = 0;
    CMini3D::setDestBlend(0);
    CMini3D::polyFlag = 0xC0;
    PROFILE_EXIT(gTagRenderFog);
}

// ---- The water's copy of the frame ----------------------------------------------------------------

bool CPortalSet::shouldRenderGlobalWater(const CDisplayListScene& scene) const
{
    return gRenderGlobalWater && getWaterEnable() && gWater->canBeSeen(scene);
}

// The copy is made between scenes, so this must be called while a scene is open; it closes that
// one and leaves a new one open for the caller. Material states are back at their defaults
// afterwards.
void CPortalSet::saveBackBufferForWaterRender()
{
    if (!getWaterEnable())
        return;
    CMini3D::endScene();
    CMini3D::setDefaultMaterialStates();
    CMini3D::copyBackBufferToRenderTexture(2, 0.0f, 0.0f, 0.0f, 0.0f, 0);
    CMini3D::beginScene();
}
