/*
 * Keeps the one level set and takes it from loading to unloading. Rooms, doorways, lights and
 * probes refer to each other by index, so the two checks test those indices and the texture names,
 * and finishedLoading derives adjacency, boxes and trees from them. After that initScene and cache
 * ready the set for drawing, process advances it by a time step, and unload empties it for the
 * next set. The counts bound the loops over these arrays, so unload clears each count only after
 * freeing what it covers. Simulation distances and a memory report are worked out from the same
 * room tables.
 */
#include "world/portal_set.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <new>

#include "actorbase/actor_base.h"
#include "core/math/mathutil.h"
#include "collision/portbvt.h"
#include "core/io/woxstream.h"
#include "core/memory/gtfo.h"
#include "core/memory/profile.h"
#include "core/text/strlist.h"
#include "core/text/strutil.h"
#include "core/text/woxstring.h"
#include "physics/world/physics.h"
#include "render/resources/material_cache.h"
#include "render/scene/dynamic_light_queue.h"
#include "render/scene/editor_tools.h"
#include "render/scene/visibility.h"
#include "world/navmesh.h"
#include "world/portbrek.h"
#include "world/portbsp.h"
#include "world/portbvt_set.h"
#include "world/skybox.h"
#include "world/water.h"

// The program's only set is a static object, and gPortalSet points at it for the whole run.
// Loading and unloading change its contents and never replace the object itself.
static CPortalSet thePortalSet;
CPortalSet* gPortalSet = &thePortalSet;

// The profile tags of the set's frame work, registered at start-up.
static ProfileTag gTagProcessStreamingGeometry("CPortalSet_processStreamingGeometry");
static ProfileTag gTagUpdateSimDistancesFromPoint("CPortalSet_updateSimDistancesFromPoint");
static ProfileTag gTagProcess("CPortalSet_process");
static ProfileTag gTagCollisionPartUnpack("CCollisionPart_unpack");

// The directions run +X, -X, +Y, -Y, +Z, -Z, so an entry stands at twice its axis number, plus one
// when negative: index 3 is -Y.
CVector cubeTextureOrient[6] = { CVector(1, 0, 0), CVector(-1, 0, 0), CVector(0, 1, 0),
                                 CVector(0, -1, 0), CVector(0, 0, 1), CVector(0, 0, -1) };

// The simulation distance of a room no hero has come near.
static const float kFarSimDistance = 1.0e30f;

// Where an unqualified probe stands in a room's list.
static const float kUnqualifiedProbeDistance = 99999.9f;

CPortalSet::CPortalSet()
    : initialised(false), loaded(false), roomCount(0), doorwayCount(0), lightCount(0), probeCount(0)
{
    setName[0] = 0;
    for (CRoom*& room : rooms)
        room = nullptr;
    levelBox.empty();
    wireframe = 0;
    setAmbientLight(0.0f, 0.0f, 0.0f, 0.0f);
    // These are the values unload sets again; a change here has to be made there too, or the
    // second set loaded would start with other fog than the first.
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

// The set is emptied while it still counts as initialised, and the flag falls last.
void CPortalSet::kill()
{
    unload();
    initialised = false;
}

// Frees what the loaded set owns and returns its fields to the empty state. The loops need the old
// counts, so each count is zeroed after its loop. The physics, sky box, water and navigation mesh
// objects are called without a test and so must still exist.
void CPortalSet::unload()
{
    resetChunks();
    gPhysics->killSet();
    // The breakers are deleted, but the pointer array is kept: addBreaker allocates it once and
    // fills it again for the next set.
    for (int i = 0; i < breakerCount; i++)
        delete breakers[i];
    breakerCount = 0;
    resetStreamingGeometry(false);
    deleteRooms();
    // Only the first ownedMaterialCount entries of the table hold references that the set must
    // give back to the cache.
    for (int i = 0; i < ownedMaterialCount; i++)
        CMaterialCache::removeReference(setMaterialTable[i]);
    ownedMaterialCount = 0;
    setMaterialCount = 0;
    waterHeight = 0.0f;
    memset(streamedTextureMasks, 0, sizeof streamedTextureMasks);
    memset(globalWaterVis, 0, sizeof globalWaterVis);
    delete[] ownedBrushInstances;
    ownedBrushInstances = nullptr;
    delete[] ownedBrushMeshes;
    ownedBrushMeshes = nullptr;
    streamingHeapPreset = 0;
    largeAllOutdoorSetFlag = 0;
    streamedRoomCount = 0;
    usedLightCount = 0;
    // This runs before lightCount is cleared further down; with the count at zero the lights would
    // keep their memory.
    for (int i = 0; i < lightCount; i++) {
        lights[i].freeRooms();
        lights[i].freeMemory();
    }
    CBasicLightInfo::resetTextureList();
    killVolFog();
    gSkyBox->freeMemory();
    gWater->kill();
    gNavMesh->empty();
    loaded = false;
    cinematicCamera = false;
    setName[0] = 0;
    roomCount = 0;
    doorwayCount = 0;
    lightCount = 0;
    probeCount = 0;
    waterPresent = 0;
    // A level script's fog lasts while its set is loaded: the next set
    // starts from the fog a new set object has.
    setFog(0, 0, 0, 0.0f, 255.0f, 1.0f, 0.0f);
    // The lists themselves are not freed here. They belong either to the caller that supplied them
    // or to the set's own tables, which were released above, so forgetting the pointers is enough.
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
    resetBsp();
    markRoomsChanged();
}

void CPortalSet::deleteRooms()
{
    // The set-level tree and the sweep quadtree point into the rooms.
    freeSetBVT();
    gSweepObjects->freeQuadtree();
    for (int i = 0; i < roomCount; i++) {
        // The slot is cleared at once so that no pointer to a deleted room stays in the table.
        delete rooms[i];
        rooms[i] = nullptr;
    }
    roomCount = 0;
}

// ---- Loading a set ----------------------------------------------------------------

void CPortalSet::finishedLoading()
{
    // Adjacency is rebuilt from the doorways, so the counts start at zero; otherwise a second run
    // would append the same doorways again.
    for (int i = 0; i < roomCount; i++)
        rooms[i]->adjacentDoorwayCount = 0;
    for (int d = 0; d < doorwayCount; d++)
        for (int k = 0; k < 2; k++) {
            // A doorway has two sides, and a side whose index is outside the room table is passed
            // over. A valid side records the doorway in its room, and a room whose list is full
            // stops the load.
            const int r = doorways[d].rooms[k];
            if (r >= 0 && r < roomCount && !rooms[r]->addAdjacentDoorway(d))
                GTFO("Too many adjacent doorways in room %s", rooms[r]->name);
        }
    levelBox.empty();
    for (int i = 0; i < roomCount; i++) {
        rooms[i]->computeBoundingBox(*this);
        const CBoundingBox3D& b = rooms[i]->box;
        // A box whose minimum exceeds its maximum on some axis encloses nothing, and adding it
        // could stretch the level's box to places where no room is.
        if (b.min.x <= b.max.x && b.min.y <= b.max.y && b.min.z <= b.max.z)
            levelBox.add(b);
    }
    // With no rooms the level's box would stay empty, so a fixed large cube stands in and the
    // sweep quadtree below still gets a real extent.
    if (roomCount == 0)
        levelBox = CBoundingBox3D(CVector(-8191.75f, -8191.75f, -8191.75f), CVector(8191.75f, 8191.75f, 8191.75f));
    computeSceneGraph();
    largeAllOutdoorSetFlag = 0;
    // The set's file brought its BSP; the set-level tree is built over the
    // rooms' trees.
    buildSetBVT();
    pointRoomPartsToBreakerParts();
    // The quadtree is laid out over levelBox, which therefore has to be complete by now.
    gSweepObjects->initQuadtree(levelBox);
    resetState();
}

// Tests the indices stored in each room and, on the same pass, builds the room's table of probe
// positions. It stops at the first bad reference with the text in error; rooms before that one
// already have their tables.
bool CPortalSet::checkRoomReferences(String& error)
{
    // Holds for each probe the room that listed it, or -1 while none has. It is indexed only after
    // the probe number has passed its range test.
    int probeOwner[kMaxProbes];
    for (int& owner : probeOwner)
        owner = -1;
    for (int i = 0; i < roomCount; i++) {
        CRoom& r = *rooms[i];
        for (int k = 0; k < r.staticLightCount; k++)
            if (r.staticLights[k] < 0 || r.staticLights[k] >= lightCount) {
                error.printf("Room '%s' names light %d of %d", r.name, r.staticLights[k], lightCount);
                return false;
            }
        for (int k = 0; k < r.probeCount; k++) {
            if (r.probes[k] < 0 || r.probes[k] >= probeCount) {
                error.printf("Room '%s' names probe %d of %d", r.name, r.probes[k], probeCount);
                return false;
            }
            // A probe's pictures come with the block of the one room that
            // lists it: a second listing would load them twice.
            int& owner = probeOwner[r.probes[k]];
            if (owner >= 0) {
                error.printf("Probe %d is listed twice, by room '%s' and room '%s'", r.probes[k], rooms[owner]->name,
                             r.name);
                return false;
            }
            owner = i;
        }
        // An entry with kDoorwayLinkFlag set carries a doorway index in its other bits, so the
        // flag is masked off before the comparison with doorwayCount.
        for (int k = 0; k < r.pvsCount; k++)
            if ((r.pvs[k] & kDoorwayLinkFlag) && (int)(r.pvs[k] & ~kDoorwayLinkFlag) >= doorwayCount) {
                error.printf("Room '%s' sees doorway %d of %d", r.name, (int)(r.pvs[k] & ~kDoorwayLinkFlag),
                             doorwayCount);
                return false;
            }
        // The old table is released first, so running the check again does not leak it.
        delete[] r.probePositions;
        r.probePositions = nullptr;
        if (r.probeCount > 0) {
            // The non-throwing form returns null on failure, which lets the shortage be reported
            // through GTFO instead of an exception.
            r.probePositions = new (std::nothrow) SLightingProbePosAndIndex[r.probeCount];
            if (!r.probePositions)
                GTFO("CPortalSet::loadBst - Out of memory");
            for (int k = 0; k < r.probeCount; k++) {
                const CLightingProbe& p = probes[r.probes[k]];
                // An unqualified probe keeps its entry, so that entry k still matches probes[k],
                // but it is placed at 99999.9 on each axis, far from the rooms.
                r.probePositions[k].position =
                    p.qualifies() ? p.position
                                  : CVector(kUnqualifiedProbeDistance, kUnqualifiedProbeDistance,
                                            kUnqualifiedProbeDistance);
                r.probePositions[k].probeIndex = r.probes[k];
            }
        }
    }
    return true;
}

namespace {

// Borrows a texture name from a room or probe and remembers which room it streams with, for the
// error text. The name is not copied, so its owner must outlive the array.
struct SStreamedName {
    const char* name;
    int room;
};

// Orders names without regard to case. The duplicate search uses the same comparison; if the two
// differed, equal names might not end up side by side.
bool nameBefore(const SStreamedName& a, const SStreamedName& b)
{
    return __zevi_stricmp(a.name, b.name) < 0;
}

} // namespace

// Refuses a set in which two streamed textures share a name, ignoring case. It looks up probes
// through the rooms' lists, so checkRoomReferences has to succeed first.
bool CPortalSet::checkStreamedTextureNames(String& error)
{
    int total = 0;
    // Counts the most names a room can add: one light map, its streamed textures and two per
    // probe. A room with three textures and two probes reserves 1 + 3 + 4 = 8 entries.
    for (int i = 0; i < roomCount; i++)
        total += 1 + rooms[i]->streamedTextureCount + 2 * rooms[i]->probeCount;
    if (total == 0)
        return true;
    SStreamedName* names = new (std::nothrow) SStreamedName[total];
    if (!names)
        GTFO("CPortalSet::loadBst - Out of memory");
    int count = 0;
    auto add = [&](const char* name, int room) {
        // Textures without a name are left out, so count may end below total; otherwise two
        // unnamed ones would be taken for duplicates.
        if (name[0])
            names[count++] = SStreamedName{ name, room };
    };
    for (int i = 0; i < roomCount; i++) {
        const CRoom& r = *rooms[i];
        add(r.lightMap.texture.name, i);
        for (int k = 0; k < r.streamedTextureCount; k++)
            add(r.streamedTextures[k].texture.name, i);
        for (int k = 0; k < r.probeCount; k++) {
            add(probes[r.probes[k]].cubeTexture.texture.name, i);
            add(probes[r.probes[k]].envTexture.texture.name, i);
        }
    }
    // Sorting brings equal names together, so comparing neighbours is enough. The stable sort
    // keeps equal names in room order, and the message therefore names the lower room index first.
    std::stable_sort(names, names + count, nameBefore);
    bool ok = true;
    for (int k = 1; k < count && ok; k++)
        if (__zevi_stricmp(names[k - 1].name, names[k].name) == 0) {
            error.printf("The texture '%s' streams twice, with room '%s' and room '%s'", names[k].name,
                         rooms[names[k - 1].room]->name, rooms[names[k].room]->name);
            // The loop ends through the flag rather than a return, so the array is still freed
            // below.
            ok = false;
        }
    delete[] names;
    return ok;
}

// Puts a loaded set back to its starting state without reloading it; finishedLoading ends with the
// same call. The simulation distances go back to far, so they must be worked out again from the
// points of interest.
void CPortalSet::resetState()
{
    for (int i = 0; i < roomCount; i++)
        rooms[i]->resetState();
    resetBreakers();
    resetSimDistances();
    CBoundingVolumeNode::resetGeomCache();
    streamingRefresh = true;
}

// Prepares physics, dynamic lights, volumetric fog and sky, then hands out the probes. The rooms
// need their boxes from finishedLoading by this time. If the sky fails, the return comes before
// any part has been given a probe.
bool CPortalSet::initScene(String& error)
{
    gPhysics->initSet();
    gDynamicLightQueue->count = 0;
    resetLightContexts();
    initVolFog();
    CStrList warnings;
    if (!gSkyBox->reinit(error, warnings))
        return false;
    // Each room's parts take the probe nearest to the room's centre.
    for (int i = 0; i < roomCount; i++) {
        CRoom& room = *rooms[i];
        // One search serves the whole room, and its parts share the result. Parts installed later
        // through setRoomRenderParts are not given a probe there.
        CLightingProbe* probe = findLightingProbeForPoint(room.box.center(), -1);
        for (int k = 0; k < room.renderPartCount; k++)
            room.renderParts[k].lightingProbe = probe;
    }
    return true;
}

// A failure is noted in ok and the work goes on, so one call gathers the errors of all rooms,
// materials and probes instead of just the first.
bool CPortalSet::cache(CStrList& errors, CStrList& warnings)
{
    DynamicString error;
    bool ok = true;
    // The rooms' streamed textures first, by header: a material stage that
    // streams finds its texture there, and the room's block brings its
    // texels when it is read.
    for (int i = 0; i < roomCount; i++)
        if (!rooms[i]->cache(errors, warnings))
            ok = false;
    // The set's materials come from its file by name or whole: their
    // textures are cached here, before the first frame draws the rooms. The
    // masks belong to the file's materials only.
    for (int i = 0; i < materialCount; i++) {
        // The masks are matched to the set's own table by index. When the list came from
        // elsewhere, entry i would describe another material, so the mask is zero.
        const u16 streamed = materials == setMaterialTable ? streamedTextureMasks[i] : 0;
        if (materials[i] && !materials[i]->cache(error, warnings, streamed)) {
            errors.add(error);
            ok = false;
        }
    }
    if (!gSkyBox->cache(error, warnings)) {
        errors.add(error);
        ok = false;
    }
    if (getWaterEnable() && !gWater->cache(error, warnings)) {
        errors.add(error);
        ok = false;
    }
    for (int i = 0; i < probeCount; i++)
        if (!probes[i].cache(errors, warnings))
            ok = false;
    return ok;
}

// Undoes part of what initScene started: the physics set, the queued dynamic lights and the
// volumetric fog. The rooms themselves stay; deleteRooms removes them.
void CPortalSet::freeRoomMemory()
{
    gPhysics->killSet();
    gDynamicLightQueue->count = 0;
    killVolFog();
}

void CPortalSet::setupEvents(CStrList&) {}

// ---- What the rooms draw ----------------------------------------------------------------

bool CPortalSet::setRoomRenderParts(int room, CRenderPart* parts, int count)
{
    // A refused call leaves the room as it was. A null array is accepted only with a count of
    // zero, which empties the room.
    if (room < 0 || room >= roomCount || count < 0 || (count > 0 && !parts))
        return false;
    CRoom& r = *rooms[room];
    // Only an array the room owns is freed. The new one stays the caller's, so it must live as
    // long as the room uses it.
    if (r.ownsRenderParts)
        delete[] r.renderParts;
    r.ownsRenderParts = false;
    r.renderParts = parts;
    r.renderPartCount = count;
    for (int i = 0; i < count; i++) {
        // The parts may have been used before, so they get this room's index and lose any old
        // light context and list link.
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
    // The list is kept by pointer, not copied, so the caller must keep it alive until another list
    // is set or the set is unloaded.
    materials = list;
    materialCount = count;
    return true;
}

void CPortalSet::setBrushInstances(SBrushInstance* instances, int count, CMesh* meshes, int meshCount)
{
    brushInstances = instances;
    // A null array forces its count to zero, whatever the caller passed, so loops over the count
    // do not reach a null pointer.
    brushInstanceCount = instances ? count : 0;
    brushMeshes = meshes;
    brushMeshCount = meshes ? meshCount : 0;
}

void CPortalSet::resetLightContexts()
{
    // The number of contexts in use and the parts' pointers are cleared together; a pointer left
    // behind could refer to a context that is handed out again to another part.
    usedLightContexts = 0;
    for (int r = 0; r < roomCount; r++)
        for (int i = 0; i < rooms[r]->renderPartCount; i++)
            rooms[r]->renderParts[i].lightContext = nullptr;
}

// ---- Rooms --------------------------------------------------------------------------

void CPortalSet::resetSimDistances()
{
    for (int i = 0; i < roomCount; i++)
        rooms[i]->simDistance = kFarSimDistance;
}

// Lowers distances and never raises them. Called for several points after one resetSimDistances,
// it leaves each room with the distance to the nearest of them; without the reset, old distances
// would remain.
void CPortalSet::updateSimDistancesFromPoint(const CVector& point)
{
    // A shortest-path walk over adjacent rooms: a room's distance is the
    // length of the path from the point through the entry points of the
    // rooms on the way, each entry the previous one clamped into the room.
    const int start = findRoomForPoint(point);
    // A starting room already at zero was the start of an earlier walk, so a second point in the
    // same room changes nothing.
    if (start < 0 || start >= roomCount || rooms[start]->simDistance <= 0.0f)
        return;
    rooms[start]->simDistance = 0.0f;
    rooms[start]->simEntryPoint = point;
    for (int i = 0; i < roomCount; i++)
        rooms[i]->inSimList = false;
    // An unsorted list of rooms waiting to be expanded. The inSimList flag keeps a room from being
    // listed twice, so the list needs no more places than there are rooms.
    int open[kMaxRooms];
    int openCount = 0;
    open[openCount++] = start;
    rooms[start]->inSimList = true;
    while (openCount > 0) {
        // The nearest waiting room is found by a plain scan. Steps cannot be negative, so no later
        // path can shorten the distance of the room chosen.
        int best = 0;
        for (int i = 1; i < openCount; i++)
            if (rooms[open[i]]->simDistance < rooms[open[best]]->simDistance)
                best = i;
        CRoom& c = *rooms[open[best]];
        // The last entry fills the gap; order does not matter because each round scans the whole
        // list.
        open[best] = open[--openCount];
        c.inSimList = false;
        for (int a = 0; a < c.adjacentRoomCount && a < CRoom::kMaxAdjacentRooms; a++) {
            const int ni = c.adjacentRooms[a];
            if (ni < 0 || ni >= roomCount)
                continue;
            CRoom& n = *rooms[ni];
            if (n.simDistance <= c.simDistance)
                continue;
            // Clamping gives the point of the neighbour's box closest to the current entry point.
            // With an entry at x = 4 and a box from 10 to 20, the new x is 10, a step of 6 if y
            // and z already lie inside.
            const CVector q(limit(n.box.min.x, c.simEntryPoint.x, n.box.max.x),
                            limit(n.box.min.y, c.simEntryPoint.y, n.box.max.y),
                            limit(n.box.min.z, c.simEntryPoint.z, n.box.max.z));
            const CVector step = q - c.simEntryPoint;
            const float stepSq = step.dotProduct(step);
            // A cheap test before the square root: the true sum is at least the root of the sum of
            // squares. With c at 3 and a step of 4, a neighbour at 5 is rejected since 25 <= 25.
            // One at 6 passes, but the exact sum of 7 then fails below. An untouched room's
            // squared distance overflows to infinity and passes.
            if (n.simDistance * n.simDistance <= stepSq + c.simDistance * c.simDistance)
                continue;
            const float d = c.simDistance + sqrtf(stepSq);
            if (d < n.simDistance) {
                n.simDistance = d;
                n.simEntryPoint = q;
                // A room already waiting just keeps its new distance, which the next scan will
                // see.
                if (!n.inSimList && openCount < kMaxRooms) {
                    open[openCount++] = ni;
                    n.inSimList = true;
                }
            }
        }
    }
}

// ---- Each frame -------------------------------------------------------------------------

void CPortalSet::process(float dt)
{
    processRenderState(dt);
    processVolFog(dt);
    gSkyBox->process(dt);
    // Water advances only if the set has it enabled and the water object's own flag is on as well.
    if (getWaterEnable() && gWater->enabled)
        gWater->process(dt);
    processChunks(dt);
}

// ---- Actors and queries -------------------------------------------------------------------

bool CPortalSet::addBreaker(CBreaker* breaker)
{
    // The set takes the breaker over in either case: when the table is full it is deleted here, so
    // the caller must not use it after a false result.
    if (breakerCount >= kMaxBreakers) {
        delete breaker;
        return false;
    }
    // The array is allocated at full size on first use, so it never has to grow or move.
    if (!breakers)
        breakers = new CBreaker*[kMaxBreakers];
    breakers[breakerCount++] = breaker;
    return true;
}

void CPortalSet::resetBreakers()
{
    // The pieces in flight are dropped first; the breakers then put them back.
    resetChunks();
    for (int i = 0; i < breakerCount; i++)
        breakers[i]->resetState();
}

int CPortalSet::findBreakerByName(const char* name)
{
    // Returns the first match, ignoring case, or -1. The name is compared without a null test
    // here; the script binding makes that test before calling.
    for (int i = 0; i < getBreakerCount(); i++)
        if (__zevi_stricmp(getBreaker(i)->name, name) == 0)
            return i;
    return -1;
}

namespace {

void formatSize(double bytes, char* out)
{
    CEditorTools::formatMemorySizeStringApprox(bytes, out);
}

} // namespace

// Prints totals for the set, preceded by a row for each room when perRoom is set. The rooms are
// summed in both cases, because the summary needs the totals.
void CPortalSet::getMemoryUsageReport(COutStream& out, bool perRoom)
{
    // The heading, the room rows and the TOTAL row share this format, a name and nine columns, so
    // a new column has to be added in all three.
    static const char kFormat[] = "%-40s  %9s %9s %13s %20s %10s %20s %9s %9s %11s\n";
    auto kb = [](char* text, size_t size, int bytes) { snprintf(text, size, "%7.1fK", bytes / 1024.0f); };
    auto partsColumn = [](char* text, size_t size, int parts, int polygons, int bytes) {
        snprintf(text, size, "%3d/%6d/%7.1fK", parts, polygons, bytes / 1024.0f);
    };
    if (perRoom)
        out.printf(kFormat, "Room", "Static", "Streamed", "PVS Streamed", "Col #/poly/sz", "Overhead",
                   "Ren #/poly/sz", "Lightmap", "Envmap", "Stream tex");
    // What stays in memory (collision and the room's own records) and what a
    // room brings in when it streams (render geometry, light map, textures).
    auto streamedBytes = [](const CRoom::SStats& s) {
        return s.renderBytes + s.lightMapBytes + s.streamedTextureBytes;
    };
    CRoom::SStats total;
    // Zeroing the bytes is enough only while SStats holds plain numbers.
    memset(&total, 0, sizeof total);
    int largestPvs = 0;
    for (int i = 0; i < roomCount; i++) {
        CRoom::SStats stats;
        rooms[i]->getMemoryUsage(&stats, *this);
        total.renderParts += stats.renderParts;
        total.renderPolygons += stats.renderPolygons;
        total.renderBytes += stats.renderBytes;
        total.collisionParts += stats.collisionParts;
        total.collisionPolygons += stats.collisionPolygons;
        total.collisionBytes += stats.collisionBytes;
        total.overhead += stats.overhead;
        total.lightMapBytes += stats.lightMapBytes;
        total.probeBytes += stats.probeBytes;
        total.streamedTextureBytes += stats.streamedTextureBytes;
        // The room's own data comes first, then that of each room it sees. A room of 100K that
        // sees rooms of 50K and 30K shows 180K.
        int pvs = streamedBytes(stats);
        const CRoom& room = *rooms[i];
        for (int k = 0; k < room.pvsCount && k < CRoom::kMaxPvsEntries; k++) {
            const u32 entry = room.pvs[k];
            // Doorway links and indices beyond the table name no room to count, and the room
            // itself is already in the sum.
            if (entry & kDoorwayLinkFlag || (int)entry >= roomCount || (int)entry == i)
                continue;
            CRoom::SStats seen;
            rooms[entry]->getMemoryUsage(&seen, *this);
            pvs += streamedBytes(seen);
        }
        if (pvs > largestPvs)
            largestPvs = pvs;
        if (perRoom) {
            char cols[9][32];
            // Static is what stays in memory for the room, its collision data plus its overhead.
            // The columns that follow are filled in the order of the heading.
            kb(cols[0], sizeof cols[0], stats.collisionBytes + stats.overhead);
            kb(cols[1], sizeof cols[1], streamedBytes(stats));
            kb(cols[2], sizeof cols[2], pvs);
            partsColumn(cols[3], sizeof cols[3], stats.collisionParts, stats.collisionPolygons, stats.collisionBytes);
            kb(cols[4], sizeof cols[4], stats.overhead);
            partsColumn(cols[5], sizeof cols[5], stats.renderParts, stats.renderPolygons, stats.renderBytes);
            kb(cols[6], sizeof cols[6], stats.lightMapBytes);
            kb(cols[7], sizeof cols[7], stats.probeBytes);
            kb(cols[8], sizeof cols[8], stats.streamedTextureBytes);
            out.printf(kFormat, room.name, cols[0], cols[1], cols[2], cols[3], cols[4], cols[5], cols[6], cols[7],
                       cols[8]);
        }
    }
    if (perRoom) {
        char cols[9][32];
        kb(cols[0], sizeof cols[0], total.collisionBytes + total.overhead);
        kb(cols[1], sizeof cols[1], streamedBytes(total));
        // The TOTAL row shows the largest visible set rather than a sum, since rooms seen from
        // several places would be counted many times over.
        kb(cols[2], sizeof cols[2], largestPvs);
        partsColumn(cols[3], sizeof cols[3], total.collisionParts, total.collisionPolygons, total.collisionBytes);
        kb(cols[4], sizeof cols[4], total.overhead);
        partsColumn(cols[5], sizeof cols[5], total.renderParts, total.renderPolygons, total.renderBytes);
        kb(cols[6], sizeof cols[6], total.lightMapBytes);
        kb(cols[7], sizeof cols[7], total.probeBytes);
        kb(cols[8], sizeof cols[8], total.streamedTextureBytes);
        out.printf(kFormat, "TOTAL", cols[0], cols[1], cols[2], cols[3], cols[4], cols[5], cols[6], cols[7],
                   cols[8]);
        out.printf("\n");
    }

    int breakerParts = 0, breakerBytes = 0;
    for (int i = 0; i < breakerCount; i++) {
        breakerParts += breakers[i]->logicalPartCount;
        breakers[i]->getMemoryUsage(breakerBytes);
    }
    const int lightBytes = lightCount * (int)sizeof(CPortalLight);
    // Doorways are charged at their record size, not at the size of the structure in memory.
    const int doorwayBytes = doorwayCount * (int)SDoorway::kRecordSize;
    const int navBytes = gNavMesh->getMemoryUsage();
    // Only the pointers in the list are counted, not the materials they lead to.
    const int materialBytes = materialCount * (int)sizeof(CMaterial*);
    const int nonStreamed = total.collisionBytes + total.overhead + lightBytes + doorwayBytes + navBytes +
                            breakerBytes + materialBytes;
    // One buffer serves all the lines below, so each size has to be printed before the next is
    // formatted.
    char a[CEditorTools::kMemorySizeTextLength];
    formatSize(nonStreamed, a);
    out.printf("Non-streamed data: %s\n", a);
    formatSize(total.overhead, a);
    out.printf("\tPart overhead for %d rooms and %d parts: %s\n", roomCount,
               total.renderParts + total.collisionParts, a);
    formatSize(total.collisionBytes, a);
    out.printf("\tCollision geometry: %d parts, %d polys, %s\n", total.collisionParts, total.collisionPolygons, a);
    formatSize(lightBytes, a);
    out.printf("\t%d lights: %s\n", lightCount, a);
    formatSize(doorwayBytes, a);
    out.printf("\t%d doorways: %s\n", doorwayCount, a);
    formatSize(navBytes, a);
    out.printf("\tNavMesh: %s\n", a);
    out.printf("\t%d breakers: %d parts, %.1fK overhead\n", breakerCount, breakerParts, breakerBytes / 1024.0f);
    formatSize(materialBytes, a);
    out.printf("\t%d materials: %s\n", materialCount, a);
    // Uses the same sum as the Streamed column. Probe bytes are not in it and appear only under
    // Envmap in the table.
    formatSize(streamedBytes(total), a);
    out.printf("Streamed data: %s\n", a);
    formatSize(total.renderBytes, a);
    out.printf("\tRender geometry: %d parts, %d polys, %s\n", total.renderParts, total.renderPolygons, a);
    formatSize(total.lightMapBytes, a);
    out.printf("\tLightmaps: %s\n", a);
    // This is the size of the heap itself, reported beside the two totals and added to neither.
    formatSize(getStreamingHeapSize(), a);
    out.printf("Streaming geometry heap: %s\n", a);
}


