#include "world/portal_set.h"

#include <string.h>

#include <new>

#include "core/io/woxstream.h"
#include "core/memory/gtfo.h"
#include "core/text/strutil.h"
#include "core/text/woxstring.h"
#include "framework/actor_base.h"
#include "core/text/strlist.h"
#include "render/scene/dynamic_light_queue.h"
#include "render/scene/skybox.h"
#include "render/scene/visibility.h"
#include "render/scene/water.h"

static CPortalSet thePortalSet;
CPortalSet* gPortalSet = &thePortalSet;

// The simulation distance of a room no hero has come near.
static const float kFarSimDistance = 1.0e30f;

// Where an unqualified probe stands in a room's list.
static const float kUnqualifiedProbeDistance = 99999.9f;

CPortalSet::CPortalSet()
    : initialised(false), loaded(false), roomCount(0), doorwayCount(0), lightCount(0), probeCount(0)
{
    setName[0] = 0;
    levelBox.empty();
    wireframe = 0;
    setAmbientLight(0.0f, 0.0f, 0.0f, 0.0f);
    setFog(0, 0, 0, 0.0f, 255.0f, 1.0f, 0.0f);
    fogOn = 1;
    fogAllowed = 1;
    setMoonDir(CVector(-1.0f, -1.0f, -1.0f));
    setMoonColor(0, 0, 0);
    moonLightsActors = 0;
    moonEnabled = 1;
    setMoonAmbient(0.0f, 0.0f, 0.0f);
    volFogOn = 0;
    volFogCount = 1000;
    volFogSize = 40.0f;
    volFogAlphaScale = 32.0f;
    volFogVelocity = CVector(0.0f, 0.0f, 0.0f);
    largeAllOutdoorSetFlag = 0;
    visibilityRoom = -1;
    visibleRoomCount = 0;
}

void CPortalSet::init()
{
    initialised = true;
}

void CPortalSet::kill()
{
    unload();
    initialised = false;
}

void CPortalSet::unload()
{
    freeModelRooms();
    for (int i = 0; i < roomCount; i++)
        delete[] rooms[i].pvs;
    for (int i = 0; i < lightCount; i++)
        lights[i].freeMemory();
    CBasicLightInfo::resetTextureList();
    killVolFog();
    gSkyBox->freeMemory();
    gWater->kill();
    loaded = false;
    cinematicCamera = false;
    setName[0] = 0;
    roomCount = 0;
    doorwayCount = 0;
    lightCount = 0;
    probeCount = 0;
    waterPresent = 0;
    materialCount = 0;
    materials = nullptr;
    brushInstanceCount = 0;
    brushInstances = nullptr;
    brushMeshCount = 0;
    brushMeshes = nullptr;
    usedLightContexts = 0;
    levelBox.empty();
    visibilityRoom = -1;
    visibleRoomCount = 0;
}

// ---- Loading a set ----------------------------------------------------------------

bool CPortalSet::initStreamingHeap(int, String&)
{
    return true;
}

void CPortalSet::resetState()
{
    resetSimDistances();
    streamingRefresh = true;
}

bool CPortalSet::initScene(String& error)
{
    gDynamicLightQueue->count = 0;
    resetLightContexts();
    initVolFog();
    CStrList warnings;
    return gSkyBox->reinit(error, warnings) != 0;
}

bool CPortalSet::cache(CStrList& errors, CStrList& warnings)
{
    DynamicString error;
    bool ok = true;
    if (!gSkyBox->cache(error, warnings)) {
        errors.add(error);
        ok = false;
    }
    if (getWaterEnable() && !gWater->cache(error, warnings)) {
        errors.add(error);
        ok = false;
    }
    return ok;
}

void CPortalSet::freeRoomMemory()
{
    gDynamicLightQueue->count = 0;
    killVolFog();
}

void CPortalSet::resetChunks()
{
    debrisCount = debrisNext = 0;
}

void CPortalSet::createChunkFromModel(CModelChunk* chunk, const CVector& position, const CEulerAngles& orientation,
                                      const CVector& velocity, const CVector& size)
{
    // Moving and drawing the pieces arrive with the level's breakables.
    debris[debrisNext] = SDebris{ chunk, position, orientation, velocity, size };
    debrisNext = (debrisNext + 1) % kMaxDebris;
    if (debrisCount < kMaxDebris)
        debrisCount++;
}

void CPortalSet::setupEvents(CStrList&) {}

// ---- Building a set in memory ---------------------------------------------------------

CRoom* CPortalSet::addRoom(const char* name, const CBoundingBox3D& box)
{
    if (roomCount >= kMaxRooms)
        return nullptr;
    CRoom* room = &rooms[roomCount++];
    memset((void*)room, 0, sizeof *room);
    strncpy(room->name, name, sizeof room->name - 1);
    room->box = box;
    room->simDistance = kFarSimDistance;
    levelBox.add(box);
    return room;
}

bool CPortalSet::setRoomRenderParts(int room, CRenderPart* parts, int count)
{
    if (room < 0 || room >= roomCount || count < 0 || (count > 0 && !parts))
        return false;
    rooms[room].renderParts = parts;
    rooms[room].renderPartCount = count;
    for (int i = 0; i < count; i++) {
        parts[i].roomIndex = (u16)room;
        parts[i].lightContext = nullptr;
        parts[i].next = nullptr;
    }
    return true;
}

bool CPortalSet::setMaterials(CMaterial** list, int count)
{
    // The opaque pass's material lists hold 768 materials.
    if (count < 0 || count > kMaxMaterials || (count > 0 && !list))
        return false;
    materials = list;
    materialCount = count;
    return true;
}

void CPortalSet::setBrushInstances(SBrushInstance* instances, int count, CMesh* meshes, int meshCount)
{
    brushInstances = instances;
    brushInstanceCount = instances ? count : 0;
    brushMeshes = meshes;
    brushMeshCount = meshes ? meshCount : 0;
}

void CPortalSet::resetLightContexts()
{
    usedLightContexts = 0;
    for (int r = 0; r < roomCount; r++)
        for (int i = 0; i < rooms[r].renderPartCount; i++)
            rooms[r].renderParts[i].lightContext = nullptr;
}

int CPortalSet::addDoorway(int roomA, int roomB, const CVector* points, int pointCount)
{
    if (doorwayCount >= kMaxDoorways || roomA < 0 || roomA >= roomCount || roomB < 0 || roomB >= roomCount ||
        roomA == roomB || pointCount < 0 || pointCount > SDoorway::kMaxPoints)
        return -1;
    if (rooms[roomA].linkCount >= CRoom::kMaxLinks || rooms[roomB].linkCount >= CRoom::kMaxLinks)
        return -1;
    const int index = doorwayCount++;
    SDoorway& d = doorways[index];
    memset((void*)&d, 0, sizeof d);
    d.linkCount = 2;
    d.links[0] = (u32)roomA;
    d.links[1] = (u32)roomB;
    d.pointCount = pointCount;
    for (int i = 0; i < pointCount; i++)
        d.points[i] = points[i];
    rooms[roomA].addLink((u32)index | kDoorwayLinkFlag);
    rooms[roomB].addLink((u32)index | kDoorwayLinkFlag);
    return index;
}

bool CPortalSet::setRoomPvs(int room, const u32* entries, int count)
{
    if (room < 0 || room >= roomCount || count < 0 || count > CRoom::kMaxPvsEntries)
        return false;
    CRoom& r = rooms[room];
    delete[] r.pvs;
    r.pvs = count ? new (std::nothrow) u32[count] : nullptr;
    if (count && !r.pvs)
        GTFO("CPortalSet::setRoomPvs - Out of memory");
    if (count)
        memcpy(r.pvs, entries, sizeof(u32) * count);
    r.pvsCount = count;
    return true;
}

bool CPortalSet::buildPvsFromLinks()
{
    // A breadth-first walk over rooms and doorways from each room.
    static u32 reached[kMaxRooms + kMaxDoorways];
    static u8 seenRoom[kMaxRooms];
    static u8 seenDoorway[kMaxDoorways];
    bool ok = true;
    for (int start = 0; start < roomCount; start++) {
        memset(seenRoom, 0, sizeof seenRoom);
        memset(seenDoorway, 0, sizeof seenDoorway);
        int count = 0;
        seenRoom[start] = 1;
        u32 queue[kMaxRooms];
        int head = 0, tail = 0;
        queue[tail++] = (u32)start;
        while (head < tail) {
            const CRoom& r = rooms[queue[head++]];
            for (int i = 0; i < r.linkCount; i++) {
                const u32 link = r.links[i];
                if (link & kDoorwayLinkFlag) {
                    const u32 d = link & ~kDoorwayLinkFlag;
                    if ((int)d >= doorwayCount || seenDoorway[d])
                        continue;
                    seenDoorway[d] = 1;
                    reached[count++] = link;
                    for (int k = 0; k < doorways[d].linkCount; k++) {
                        const u32 other = doorways[d].links[k];
                        if ((int)other < roomCount && !seenRoom[other]) {
                            seenRoom[other] = 1;
                            reached[count++] = other;
                            queue[tail++] = other;
                        }
                    }
                } else if ((int)link < roomCount && !seenRoom[link]) {
                    seenRoom[link] = 1;
                    reached[count++] = link;
                    queue[tail++] = link;
                }
            }
        }
        if (!setRoomPvs(start, reached, count))
            ok = false;
    }
    return ok;
}

int CPortalSet::addLight(const CBasicLightInfo& light)
{
    if (lightCount >= kMaxLights)
        return -1;
    CPortalLight& l = lights[lightCount];
    l.CBasicLightInfo::operator=(light);
    l.on = true;
    return lightCount++;
}

int CPortalSet::addLightingProbe(const CLightingProbe& probe)
{
    if (probeCount >= kMaxProbes)
        return -1;
    probes[probeCount] = probe;
    return probeCount++;
}

bool CPortalSet::addProbeToRoom(int room, int probe)
{
    if (room < 0 || room >= roomCount || probe < 0 || probe >= probeCount)
        return false;
    CRoom& r = rooms[room];
    if (r.probeCount >= CRoom::kMaxProbes)
        return false;
    const CLightingProbe& p = probes[probe];
    SLightingProbePosAndIndex& entry = r.probePositions[r.probeCount];
    entry.position = p.qualifies()
                         ? p.position
                         : CVector(kUnqualifiedProbeDistance, kUnqualifiedProbeDistance, kUnqualifiedProbeDistance);
    entry.probeIndex = probe;
    r.probes[r.probeCount++] = probe;
    return true;
}

// ---- Rooms --------------------------------------------------------------------------

int CRoom::getPoints(CVector* points) const
{
    if (box.min.x > box.max.x || box.min.y > box.max.y || box.min.z > box.max.z)
        return 0;
    for (int i = 0; i < 8; i++)
        points[i] = box.corner(i);
    return 8;
}

bool CRoom::addLink(u32 entry)
{
    if (linkCount >= kMaxLinks)
        return false;
    links[linkCount++] = entry;
    return true;
}

bool CRoom::addAdjacentRoom(int room)
{
    if (adjacentRoomCount >= kMaxAdjacentRooms)
        return false;
    adjacentRooms[adjacentRoomCount++] = room;
    return true;
}

bool CRoom::addStaticLight(int light)
{
    if (staticLightCount >= kMaxStaticLights)
        return false;
    staticLights[staticLightCount++] = light;
    return true;
}

void CPortalSet::resetSimDistances()
{
    for (int i = 0; i < roomCount; i++)
        rooms[i].simDistance = kFarSimDistance;
}

static float distanceToBox(const CBoundingBox3D& box, const CVector& p)
{
    auto axis = [](float v, float lo, float hi) { return v < lo ? lo - v : v > hi ? v - hi : 0.0f; };
    const CVector d(axis(p.x, box.min.x, box.max.x), axis(p.y, box.min.y, box.max.y),
                    axis(p.z, box.min.z, box.max.z));
    return d.length();
}

void CPortalSet::updateSimDistancesFromPoint(const CVector& point)
{
    for (int i = 0; i < roomCount; i++) {
        const float d = distanceToBox(rooms[i].box, point);
        if (d < rooms[i].simDistance)
            rooms[i].simDistance = d;
    }
}

// ---- Each frame -------------------------------------------------------------------------

void CPortalSet::process(float dt)
{
    processRenderState(dt);
    processVolFog(dt);
    gSkyBox->process(dt);
    if (getWaterEnable() && gWater->enabled)
        gWater->process(dt);
}

void CPortalSet::processStreamingGeometry(bool)
{
    computeVisibleRoomList(nullptr, 0);
    streamingRefresh = false;
}

// ---- Actors and queries -------------------------------------------------------------------

void CPortalSet::putActorIntoBsp(CActorBase* actor)
{
    if (actor->bspNode >= 0)
        removeActorFromBsp(actor);
    actor->bspNode = 0;
    actor->room = findRoomForPoint(actor->boundsCenter);
    actor->roomCount = 0;
    if (actor->room >= 0)
        actor->rooms[actor->roomCount++] = actor->room;
}

void CPortalSet::removeActorFromBsp(CActorBase* actor)
{
    actor->bspNode = -1;
}

int CPortalSet::findBreakerByName(const char* name)
{
    for (int i = 0; i < getBreakerCount(); i++)
        if (__zevi_stricmp(getBreaker(i)->name, name) == 0)
            return i;
    return -1;
}

void CPortalSet::getMemoryUsageReport(COutStream& out, bool detailed)
{
    // The set's geometry, lights and trees arrive with their loading; so far
    // it holds its rooms.
    const int bytes = roomCount * (int)sizeof(CRoom);
    if (detailed)
        out.printf("Set '%s': %d rooms, %d bytes\n", setName, roomCount, bytes);
    else
        out.printf("Set: %.1fK\n", bytes / 1024.0f);
}

int CPortalSet::findRoomForPoint(const CVector& p) const
{
    for (int i = 0; i < roomCount; i++) {
        const CBoundingBox3D& b = rooms[i].box;
        if (p.x >= b.min.x && p.x <= b.max.x && p.y >= b.min.y && p.y <= b.max.y && p.z >= b.min.z &&
            p.z <= b.max.z)
            return i;
    }
    return -1;
}

int CPortalSet::findRoomsForBoundingBox(const CBoundingBox3D& box, int* found, int max) const
{
    int n = 0;
    for (int i = 0; i < roomCount && n < max; i++) {
        const CBoundingBox3D& b = rooms[i].box;
        // Rooms that only touch the box at a face, edge or corner are not
        // reached: a room's own box would otherwise reach its neighbours.
        if (box.min.x < b.max.x && box.max.x > b.min.x && box.min.y < b.max.y && box.max.y > b.min.y &&
            box.min.z < b.max.z && box.max.z > b.min.z)
            found[n++] = i;
    }
    return n;
}

int CPortalSet::cullOrientedBoxWithPortalVisibility(const CVector& centre, const CMatrix& axes,
                                                    const CVector& halfExtents, float,
                                                    const CPortalVisibility* vis) const
{
    const CPortalVisibility::SRect& clip = vis->clipRegion;
    CPortalVisibility::SRect rect = vis->emptyRect();
    int all = -1;
    int any = 0;
    CBoundingBox3D world;
    world.empty();
    for (int k = 0; k < 8; k++) {
        const CVector local(k & 1 ? halfExtents.x : -halfExtents.x, k & 2 ? halfExtents.y : -halfExtents.y,
                            k & 4 ? halfExtents.z : -halfExtents.z);
        const CVector corner = centre + axes.xformB2I(local);
        world.add(corner);
        float screen[2];
        const int code = vis->worldToScreen(screen, &corner.x);
        all &= code;
        any |= code;
        if (code >= 0)
            rect.grow(screen[0], screen[1]);
    }
    if (all & ~CPortalVisibility::kCodeNear)
        return 1;
    if (any & CPortalVisibility::kCodeRight)
        rect.x1 = clip.x1;
    if (any & CPortalVisibility::kCodeLeft)
        rect.x0 = clip.x0;
    if (any & CPortalVisibility::kCodeTop)
        rect.y0 = clip.y0;
    if (any & CPortalVisibility::kCodeBottom)
        rect.y1 = clip.y1;
    if (roomCount == 0)
        return 0;
    int reached[kMaxRooms];
    const int n = findRoomsForBoundingBox(world, reached, kMaxRooms);
    if (n == 0)
        return 0;
    for (int i = 0; i < n; i++) {
        const CPortalVisibility::SRect& v = vis->rooms[reached[i]].visibleRect;
        if (!(rect.x0 >= v.x1 || rect.y0 >= v.y1 || rect.x1 <= v.x0 || rect.y1 <= v.y0))
            return 0;
    }
    return 1;
}

int CPortalSet::collisionDetection(CCollisionInfo&)
{
    return 0;
}

// ---- Lighting probes ---------------------------------------------------------------------

u32 CLightingProbe::sampleAmbient(const CVector& direction) const
{
    CVector d = direction;
    d.normalize();
    const float w[3] = {d.x * d.x, d.y * d.y, d.z * d.z};
    const u32 face[3] = {faceAmbient[d.x >= 0.0f ? 0 : 1], faceAmbient[d.y >= 0.0f ? 2 : 3],
                         faceAmbient[d.z >= 0.0f ? 4 : 5]};
    float sum[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int a = 0; a < 3; a++)
        for (int c = 0; c < 4; c++)
            sum[c] += w[a] * (float)((face[a] >> (24 - 8 * c)) & 0xFF);
    if (w[0] + w[1] + w[2] <= 0.0f)
        return faceAmbient[2];
    u32 out = 0;
    for (int c = 0; c < 4; c++) {
        int v = (int)(sum[c] + 0.5f);
        v = v > 255 ? 255 : v;
        out |= (u32)v << (24 - 8 * c);
    }
    return out;
}
