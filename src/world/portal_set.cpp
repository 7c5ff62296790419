#include "world/portal_set.h"

#include <string.h>

#include "core/io/woxstream.h"
#include "core/text/strutil.h"
#include "core/text/woxstring.h"
#include "framework/actor_base.h"

static CPortalSet thePortalSet;
CPortalSet* gPortalSet = &thePortalSet;

// The simulation distance of a room no hero has come near.
static const float kFarSimDistance = 1.0e30f;

CPortalSet::CPortalSet() : initialised(false), loaded(false), roomCount(0)
{
    setName[0] = 0;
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
    loaded = false;
    cinematicCamera = false;
    setName[0] = 0;
    roomCount = 0;
}

// ---- Loading a set ----------------------------------------------------------------

bool CPortalSet::loadInitializationData(const char*, int* streamingHeapSize, bool* wantsOutdoorShadowMaps,
                                        String&)
{
    if (streamingHeapSize)
        *streamingHeapSize = 0;
    if (wantsOutdoorShadowMaps)
        *wantsOutdoorShadowMaps = false;
    return true;
}

bool CPortalSet::initStreamingHeap(int, String&)
{
    return true;
}

bool CPortalSet::load(const char* name, String& error, CStrList&)
{
    unload();
    if (!name || !name[0]) {
        error = "The level names no set";
        return false;
    }
    strncpy(setName, name, sizeof setName - 1);
    setName[sizeof setName - 1] = 0;
    loaded = true;
    return true;
}

void CPortalSet::resetState()
{
    resetSimDistances();
    streamingRefresh = true;
}

bool CPortalSet::initScene(String&)
{
    return true;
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

// ---- Rooms --------------------------------------------------------------------------

CRoom* CPortalSet::addRoom(const char* name, const CBoundingBox3D& box)
{
    if (roomCount >= kMaxRooms)
        return nullptr;
    CRoom* room = &rooms[roomCount++];
    memset(room, 0, sizeof *room);
    strncpy(room->name, name, sizeof room->name - 1);
    room->box = box;
    room->simDistance = kFarSimDistance;
    return room;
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

void CPortalSet::processStreamingGeometry(bool)
{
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

int CPortalSet::collisionDetection(CCollisionInfo&)
{
    return 0;
}
