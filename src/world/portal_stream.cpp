// Room geometry streaming: each room's heavy data (its parts' packet data,
// lightmap, streamed textures and its probes' textures) stays in the set's
// file as one block and is read on demand into one compacting heap while
// the views move. Rooms are wanted by priority (5 seen, 4 in a view room's
// visible set, 3 pinned by a cinematic, 2 and 1 nearby, 0 not wanted);
// unwanted rooms are freed the farthest first when space runs short, and the
// heap is compacted only when freeing alone cannot place a visible room.
#include <stdio.h>
#include <string.h>

#include "console/os.h"
#include "core/core_hooks.h"
#include "core/io/dosio.h"
#include "core/memory/debug_print.h"
#include "core/memory/garbage.h"
#include "core/memory/gtfo.h"
#include "platform/system.h"
#include "render/resources/mini3d.h"
#include "world/portal_set.h"
#include "world/world_hooks.h"

namespace {

int gameViewCount()
{
    return gGameViews->count();
}

CGarbageHeap geomHeap;
u8* geomHeapPtr = nullptr;
int geomHeapSize = 0;
bool geomHeapPreallocated = false;
bool streamingGeometryIsEnabled = false;
SFileInfo streamFileInfo;
int streamAsyncHandle = 0;
int currentStreamingRoom = -1;
u8 roomPriorityList[CPortalSet::kMaxRooms];
float roomDistList[CPortalSet::kMaxRooms];
CVector lastViewPosition(0.0f, 0.0f, 0.0f);
int roomBytesLoaded = 0;
int roomBytesFreed = 0;
float roomBytesTimePassed = 0.0f;
float roomBytesUpdateTimer = 15.0f;
bool lastPassDemanded = false;

const int kHeapMargin = 131072;   // added on top of the largest need
const int kHeapAlignment = 64;
const int kHeapBlocks = 512;

int roundUp(int v, int to)
{
    return (v + to - 1) / to * to;
}

u32 address(const void* p)
{
    return (u32)(uintptr_t)p;
}

u8* pointer(u32 a)
{
    return (u8*)(uintptr_t)a;
}

// Walks a room's block layout; with a block, hands each piece to its owner.
// Answers the total size the layout gives.
int walkRoomBlock(CPortalSet& set, CRoom& room, u8* block, bool reloadTextures)
{
    int offset = 0;
    for (int i = 0; i < room.renderPartCount; i++) {
        CRenderPart& part = room.renderParts[i];
        if (part.flags & CRenderPart::kFlagBrushInstance)
            continue;
        if (block && part.dataSize > 0 && offset + part.dataSize <= room.streamSize)
            part.loadStreamingData(block + offset);
        offset += part.dataSize > 0 ? part.dataSize : 0;
    }
    auto texture = [&](textureStruct* t, const SAPITextureFormat& format, u32* keep) {
        if (!t->name[0])
            return;
        offset = roundUp(offset, 64);
        const int size = format.getMemorySizeInBytes();
        if (block && offset + size <= room.streamSize) {
            if (reloadTextures)
                CMini3D::freeStreamingTexture(t);
            CMini3D::loadStreamingTexture(t, block + offset);
            if (keep)
                *keep = address(block + offset);
        }
        offset += size;
    };
    if (block && reloadTextures && room.lightMap.texture.name[0])
        debugPrintf("Resetting lightmap\n");
    texture(&room.lightMap.texture, room.lightMap.format, nullptr);
    for (int i = 0; i < room.streamedTextureCount; i++)
        texture(&room.streamedTextures[i].texture, room.streamedTextures[i].format, nullptr);
    for (int i = 0; i < room.probeCount; i++) {
        CLightingProbe* probe = set.getLightingProbe(room.probes[i]);
        texture(&probe->cubeTexture.texture, probe->cubeTexture.format, &probe->streamState[0]);
        texture(&probe->envTexture.texture, probe->envTexture.format, &probe->streamState[1]);
    }
    return roundUp(offset, 32);
}

void checkLayout(CPortalSet& set, CRoom& room)
{
    const int total = walkRoomBlock(set, room, nullptr, false);
    if (total != room.streamSize)
        GTFO("Room stream data size mismatch! (expected %d, but read %d)", room.streamSize, total);
}

void finishedStreamingRoom(CPortalSet& set, CRoom& room)
{
    checkLayout(set, room);
    walkRoomBlock(set, room, room.streamAddress, false);
    room.streamLoaded = true;
}

void garbageMan(unsigned newAddress, unsigned oldAddress)
{
    debugPrintf("Moving %p -> %p\n", (void*)pointer(oldAddress), (void*)pointer(newAddress));
    CPortalSet& set = *gPortalSet;
    for (int i = 0; i < set.getRoomCount(); i++) {
        CRoom& room = *set.getRoom(i);
        if (address(room.streamAddress) != oldAddress || !room.streamAddress)
            continue;
        debugPrintf("\tFound room %d: %s\n", i, room.name);
        room.streamAddress = pointer(newAddress);
        if (room.streamLoaded)
            walkRoomBlock(set, room, room.streamAddress, true);
        return;
    }
    GTFO("garbageMan - Didn't find the old address");
}

void freeRoomBlock(CPortalSet& set, CRoom& room)
{
    // A room without a streamed block draws data it does not own (a room
    // built in memory or from a model): its parts keep it.
    for (int i = 0; room.streamSize > 0 && i < room.renderPartCount; i++)
        if (!(room.renderParts[i].flags & CRenderPart::kFlagBrushInstance))
            room.renderParts[i].freeStreamingData();
    if (room.streamLoaded) {
        if (room.lightMap.texture.name[0])
            CMini3D::freeStreamingTexture(&room.lightMap.texture);
        for (int i = 0; i < room.streamedTextureCount; i++)
            if (room.streamedTextures[i].texture.name[0])
                CMini3D::freeStreamingTexture(&room.streamedTextures[i].texture);
        for (int i = 0; i < room.probeCount; i++) {
            CLightingProbe* probe = set.getLightingProbe(room.probes[i]);
            if (probe->cubeTexture.texture.name[0])
                CMini3D::freeStreamingTexture(&probe->cubeTexture.texture);
            if (probe->envTexture.texture.name[0])
                CMini3D::freeStreamingTexture(&probe->envTexture.texture);
            probe->streamState[0] = probe->streamState[1] = 0;
        }
    }
    if (room.streamAddress) {
        roomBytesFreed += room.streamSize;
        geomHeap.freeMemory(address(room.streamAddress));
    }
    room.streamAddress = nullptr;
    room.renderCounter = 0;
    room.streamLoaded = false;
}

int findRoomToFree(CPortalSet& set, int limit)
{
    int best = -1;
    for (int i = 0; i < set.getRoomCount(); i++) {
        const CRoom& room = *set.getRoom(i);
        if (!room.streamAddress || !room.streamLoaded || room.renderCounter > 0 || i == currentStreamingRoom)
            continue;
        if (roomPriorityList[i] > limit - 1)
            continue;
        if (roomDistList[i] <= -999.9f)
            continue;
        if (best < 0 || roomPriorityList[i] < roomPriorityList[best] ||
            (roomPriorityList[i] == roomPriorityList[best] && roomDistList[i] > roomDistList[best]))
            best = i;
    }
    return best;
}

void listHeap(CPortalSet& set)
{
    for (int i = 0; i < set.getRoomCount(); i++) {
        const CRoom& room = *set.getRoom(i);
        if (room.streamSize > 0)
            debugPrintf("Room %3d PacketData = %p Loaded: %d Name: %s\n", i, (void*)room.streamAddress,
                        (int)room.streamLoaded, room.name);
    }
}

void compactHeap(CPortalSet& set)
{
    listHeap(set);
    geomHeap.garbageCollect(garbageMan);
    listHeap(set);
}

void waitForRendering(CPortalSet& set, bool renderingInFlight)
{
    if (!renderingInFlight)
        return;
    CMini3D::finishDMA();
    for (int i = 0; i < set.getRoomCount(); i++)
        set.getRoom(i)->renderCounter = 0;
}

// A demanding pass gives the drive's thread the processor until the read
// completes. It does not sleep: on a host whose clock advances with the
// main thread's sleeps, the number of polls would decide how much game time
// passed, and a reproducible run would depend on how fast the drive was.
void waitForDrive()
{
    OSYieldThread();
}

float distanceSqToBox(const CVector& p, const CBoundingBox3D& b)
{
    auto axis = [](float v, float lo, float hi) { return v < lo ? lo - v : v > hi ? v - hi : 0.0f; };
    const float dx = axis(p.x, b.min.x, b.max.x), dy = axis(p.y, b.min.y, b.max.y), dz = axis(p.z, b.min.z, b.max.z);
    return dx * dx + dy * dy + dz * dz;
}

} // namespace

// ---- The heap ---------------------------------------------------------------------------------

bool CPortalSet::initStreamingHeap(int need, String& error)
{
    if (geomHeapPreallocated || need < 1 || geomHeapPtr)
        return true;
    debugPrintf("PORTAL: Need %dKB for streaming, so we'll add %dKB on top of that\n", need / 1024,
                kHeapMargin / 1024);
    geomHeapSize = need + kHeapMargin;
    geomHeapPtr = (u8*)CRenderPacket::allocPacketMemory(geomHeapSize + 64);
    if (!geomHeapPtr) {
        error.printf("Can't allocate %dKB for streaming geometry heap", geomHeapSize / 1024);
        geomHeapSize = 0;
        return false;
    }
    geomHeap.init(address(geomHeapPtr), geomHeapSize, kHeapAlignment, kHeapBlocks);
    debugPrintf("PORTAL: Geometry heap initialized, %d bytes @ address %p\n", geomHeapSize, (void*)geomHeapPtr);
    // Sized before the set loads: later loads keep this heap.
    if (loading)
        geomHeapPreallocated = true;
    return true;
}

int CPortalSet::computeStreamingNeed() const
{
    int need = 0;
    for (int i = 0; i < roomCount; i++) {
        const CRoom& room = *rooms[i];
        int sum = room.streamSize > 0 ? room.streamSize : 0;
        for (int k = 0; k < room.pvsCount; k++) {
            const u32 entry = room.pvs[k];
            if ((entry & kDoorwayLinkFlag) || (int)entry >= roomCount || (int)entry == i)
                continue;
            sum += rooms[entry]->streamSize > 0 ? rooms[entry]->streamSize : 0;
        }
        if (sum > need)
            need = sum;
    }
    return need;
}

void CPortalSet::checkStreamingHeap()
{
    int parts = 0;
    for (int i = 0; i < roomCount; i++)
        parts += rooms[i]->renderPartCount;
    const int need = computeStreamingNeed();
    if (parts < 1 || need < 1) {
        if (!geomHeapPreallocated && geomHeapPtr) {
            geomHeap.kill();
            CRenderPacket::freePacketMemory(geomHeapPtr);
            geomHeapPtr = nullptr;
            geomHeapSize = 0;
        }
        resetStreamingGeometry(false);
        return;
    }
    if (!geomHeapPtr)
        GTFO("CPortalSet::checkStreamingHeap - Didn't allocated geom heap, but we need one!");
    if (geomHeapSize < need)
        GTFO("Portal streaming heap allocated for %d bytes but needs %d bytes!", geomHeapSize, need);
    resetStreamingGeometry(true);
}

void CPortalSet::resetStreamingGeometry(bool enable)
{
    if (streamingGeometryIsEnabled)
        for (int i = 0; i < 3; i++)
            CMini3D::toggle();
    streamingGeometryIsEnabled = enable;
    for (int i = 0; i < roomCount; i++)
        freeRoomBlock(*this, *rooms[i]);
    if (streamAsyncHandle)
        asyncLoadClose(streamAsyncHandle);
    streamAsyncHandle = 0;
    currentStreamingRoom = -1;
    if (roomCount < 1 || rooms[0]->streamOffset < 0)
        streamingGeometryIsEnabled = false;
    if (!streamingGeometryIsEnabled)
        return;
    memset(&streamFileInfo, 0, sizeof streamFileInfo);
    snprintf(streamFileInfo.name, sizeof streamFileInfo.name, "sets\\%s.bst", setName);
    if (!getFileInfo(&streamFileInfo))
        streamingGeometryIsEnabled = false;
}

bool CPortalSet::isStreamingEnabled() const
{
    return streamingGeometryIsEnabled;
}

int CPortalSet::getStreamingHeapSize()
{
    return geomHeapSize;
}

void CPortalSet::freeStreamingHeap()
{
    resetStreamingGeometry(false);
    geomHeapPreallocated = false;
    if (geomHeapPtr) {
        geomHeap.kill();
        CRenderPacket::freePacketMemory(geomHeapPtr);
    }
    geomHeapPtr = nullptr;
    geomHeapSize = 0;
}

void CPortalSet::freeRoomStreamingGeometry(int room)
{
    freeRoomBlock(*this, *rooms[room]);
}

int CPortalSet::findRoomToFree(int limit)
{
    return ::findRoomToFree(*this, limit);
}

bool CPortalSet::lastStreamingPassDemanded()
{
    return lastPassDemanded;
}

u8 CPortalSet::getRoomPriority(int room)
{
    return roomPriorityList[room];
}

// ---- The pass ---------------------------------------------------------------------------------

void CPortalSet::prioritiseRooms()
{
    memset(roomPriorityList, 0, sizeof roomPriorityList);
    const bool open = doorwayCount == 0 || largeAllOutdoorSetFlag;

    int cameraRoom = -1;
    for (int v = 0; v < gameViewCount(); v++) {
        const CVector pos = gGameViews->position(v);
        CMini3D::lockMutex();
        computeVisibleRoomList(&pos, 0);
        CMini3D::unlockMutex();
        for (int i = 0; i < visibleRoomCount; i++)
            if (visibleRooms[i] >= 0 && visibleRooms[i] < roomCount)
                roomPriorityList[visibleRooms[i]] = 5;
        if (cinematicCamera)
            continue;
        const int r = findRoomForPoint(pos);
        if (r < 0) {
            debugPrintf("CPortalSet::processStreamingGeometry - Don't know what room I'm in\n");
            continue;
        }
        if (v == 0)
            cameraRoom = r;
        if (roomPriorityList[r] < 4)
            roomPriorityList[r] = 4;
        const CRoom& room = *rooms[r];
        for (int k = 0; k < room.pvsCount; k++) {
            const u32 e = room.pvs[k];
            if (!(e & kDoorwayLinkFlag) && (int)e < roomCount && roomPriorityList[e] < 4)
                roomPriorityList[e] = 4;
        }
    }

    streamedRoomCount = 0;
    int need = 0;
    for (int i = 0; i < roomCount; i++)
        if (roomPriorityList[i] >= 4) {
            streamedRooms[streamedRoomCount++] = i;
            need += rooms[i]->streamSize > 0 ? rooms[i]->streamSize : 0;
        }

    if (!cinematicCamera) {
        if (open) {
            const float limit = 0.8f * (float)geomHeapSize;
            if (cameraRoom >= 0) {
                const CRoom& here = *rooms[cameraRoom];
                for (int a = 0; a < here.adjacentRoomCount; a++) {
                    const int n = here.adjacentRooms[a];
                    if (n < 0 || n >= roomCount || roomPriorityList[n] < 4)
                        continue;
                    const CRoom& next = *rooms[n];
                    for (int k = 0; k < next.pvsCount; k++) {
                        const u32 e = next.pvs[k];
                        if ((e & kDoorwayLinkFlag) || (int)e >= roomCount)
                            continue;
                        if (roomPriorityList[n] == 5 && (float)need <= limit) {
                            if (roomPriorityList[e] < 2)
                                roomPriorityList[e] = 2;
                        } else if (roomPriorityList[e] == 0) {
                            roomPriorityList[e] = 1;
                        }
                    }
                }
            }
        } else {
            for (int s = 0; s < streamedRoomCount; s++) {
                const int r = streamedRooms[s];
                const u8 give = roomPriorityList[r] == 5 ? 2 : 1;
                const CRoom& room = *rooms[r];
                for (int a = 0; a < room.adjacentRoomCount; a++) {
                    const int n = room.adjacentRooms[a];
                    if (n >= 0 && n < roomCount && roomPriorityList[n] < give)
                        roomPriorityList[n] = give;
                }
            }
        }
    }
    for (int i = 0; i < roomCount; i++)
        if (rooms[i]->keepResident && roomPriorityList[i] < 3)
            roomPriorityList[i] = 3;

    // The lights the wanted rooms use, in index order.
    bool used[kMaxLights] = {};
    for (int s = 0; s < streamedRoomCount; s++) {
        const CRoom& room = *rooms[streamedRooms[s]];
        for (int k = 0; k < room.staticLightCount; k++)
            if (room.staticLights[k] >= 0 && room.staticLights[k] < lightCount)
                used[room.staticLights[k]] = true;
    }
    usedLightCount = 0;
    for (int i = 0; i < lightCount; i++)
        if (used[i])
            usedLights[usedLightCount++] = i;
}

void CPortalSet::processStreamingGeometry(bool renderingInFlight)
{
    if (renderingInFlight && !CMini3D::isOkToRender())
        return;
    bool demanding = streamingRefresh;
    streamingRefresh = false;
    for (int i = 0; i < roomCount; i++)
        if (rooms[i]->renderCounter > 0)
            rooms[i]->renderCounter--;

    if (demanding) {
        roomBytesUpdateTimer = 15.0f;
        roomBytesLoaded = roomBytesFreed = 0;
        roomBytesTimePassed = 0.0f;
    }
    const float dt = gGameHooks->frameSeconds();
    roomBytesTimePassed += dt;
    roomBytesUpdateTimer -= dt;
    if (roomBytesUpdateTimer <= 0.0f) {
        const float secs = roomBytesTimePassed > 0.0f ? roomBytesTimePassed : 1.0f;
        debugPrintf("PORTAL: Streaming turnaround totals: %d bytes, load %d bytes, free %d bytes (over %.2f secs)\n",
                    roomBytesLoaded + roomBytesFreed, roomBytesLoaded, roomBytesFreed, secs);
        debugPrintf("PORTAL: Streaming turnaround avg: %d bytes/sec, load %d bytes/sec, free %d bytes/sec\n",
                    (int)((roomBytesLoaded + roomBytesFreed) / secs), (int)(roomBytesLoaded / secs),
                    (int)(roomBytesFreed / secs));
        roomBytesUpdateTimer = 15.0f;
        roomBytesLoaded = roomBytesFreed = 0;
        roomBytesTimePassed = 0.0f;
    }

    // A jump of the first view is met by reading everything it needs at once.
    const bool open = doorwayCount == 0 || largeAllOutdoorSetFlag;
    if (gameViewCount() > 0) {
        const CVector p = gGameViews->position(0);
        const CVector d = p - lastViewPosition;
        if (!demanding && !cinematicCamera && d.dotProduct(d) > (open ? 10000.0f : 400.0f)) {
            debugPrintf("PORTAL: Camera moved suddenly - demanding streaming geometry\n");
            demanding = true;
        }
        lastViewPosition = p;
    }
    lastPassDemanded = demanding;
    prioritiseRooms();
    if (!streamingGeometryIsEnabled) {
        if (demanding)
            debugPrintf("PORTAL: Finished demanding streaming geometry\n");
        return;
    }

    for (int i = 0; i < roomCount; i++) {
        roomDistList[i] = 1e30f;
        for (int v = 0; v < gameViewCount(); v++) {
            const float d = distanceSqToBox(gGameViews->position(v), rooms[i]->box);
            if (d < roomDistList[i])
                roomDistList[i] = d;
        }
    }

    int passes = 0;
    bool firstPass = true;
    for (;;) {
        passes++;
        if (!streamAsyncHandle) {
            // The room to read next, and what the seen rooms still miss.
            int chosen = -1;
            int missing = 0;
            for (int i = 0; i < roomCount; i++) {
                const CRoom& room = *rooms[i];
                if (room.streamSize < 1 || room.streamLoaded)
                    continue;
                const int p = roomPriorityList[i];
                if (p >= 4)
                    missing += room.streamSize;
                if (p < 2)
                    continue;
                // While demanding, the seen rooms in room order, whatever their distance.
                const bool seenFirst = demanding && chosen >= 0 && roomPriorityList[chosen] == 5;
                if (seenFirst)
                    continue;
                if (chosen < 0 || p > roomPriorityList[chosen] ||
                    (p == roomPriorityList[chosen] && (demanding && p == 5 ? false : roomDistList[i] < roomDistList[chosen])))
                    chosen = i;
            }
            if (demanding && firstPass) {
                waitForRendering(*this, renderingInFlight);
                while (geomHeap.totalFreeBytes() < missing) {
                    const int r = ::findRoomToFree(*this, 1);
                    if (r < 0) {
                        debugPrintf("PORTAL Streaming: **WARNING** Can't find enough stuff to free to fit "
                                    "everything we need for demand switch!\n");
                        break;
                    }
                    debugPrintf("Freeing room %s\n", rooms[r]->name);
                    freeRoomBlock(*this, *rooms[r]);
                }
                compactHeap(*this);
            }
            firstPass = false;
            if (chosen < 0)
                break;
            if (!startRoomRead(chosen, open, renderingInFlight))
                break;
            if (roomPriorityList[chosen] < 5)
                break;
        }
        const int status = asyncLoadGetStatus(streamAsyncHandle);
        if (status == eAsyncReadComplete) {
            asyncLoadClose(streamAsyncHandle);
            streamAsyncHandle = 0;
            CRoom& room = *rooms[currentStreamingRoom];
            roomBytesLoaded += room.streamSize;
            finishedStreamingRoom(*this, room);
            currentStreamingRoom = -1;
            continue;
        }
        if (status != eAsyncReadBusy) {
            // A failed read gives its block back; the room is chosen again
            // on a later pass, never in a loop within this one.
            asyncLoadClose(streamAsyncHandle);
            streamAsyncHandle = 0;
            freeRoomBlock(*this, *rooms[currentStreamingRoom]);
            currentStreamingRoom = -1;
            break;
        }
        if (!demanding)
            break;
        waitForDrive();
    }
    // Only a demanding pass waits for the drive: its frame timing restarts
    // so that the wait does not count as frame time. A pass that merely
    // found a read complete waited for nothing, and restarting there would
    // make the game's time depend on how fast the drive happened to be.
    if (demanding && passes > 1)
        gGameHooks->restartFrameClock();
    if (demanding)
        debugPrintf("PORTAL: Finished demanding streaming geometry\n");
}

bool CPortalSet::startRoomRead(int chosen, bool open, bool renderingInFlight)
{
    CRoom& room = *rooms[chosen];
    const int priority = roomPriorityList[chosen];
    // A block kept from a read that failed is given back before a new one.
    if (room.streamAddress)
        freeRoomBlock(*this, room);
    unsigned block = geomHeap.allocMemory(room.streamSize);
    while (!block) {
        int r = ::findRoomToFree(*this, priority >= 3 ? 2 : 1);
        if (r < 0 && open && priority == 5)
            r = ::findRoomToFree(*this, 4);
        if (r < 0)
            break;
        freeRoomBlock(*this, *rooms[r]);
        block = geomHeap.allocMemory(room.streamSize);
    }
    if (!block) {
        if (priority < 3 || (open && priority < 5))
            return false;
        debugPrintf("PORTAL: **OUCH** Can't find enough free space for room without re-compacting heap.\n");
        waitForRendering(*this, renderingInFlight);
        for (int i = 0; i < roomCount; i++) {
            CRoom& other = *rooms[i];
            if (!other.streamAddress || roomPriorityList[i] >= 3)
                continue;
            debugPrintf("Freeing room %s (%d bytes) %s", other.name, other.streamSize,
                        other.renderCounter > 0 ? "(queued)\n" : "\n");
            freeRoomBlock(*this, other);
        }
        compactHeap(*this);
        block = geomHeap.allocMemory(room.streamSize);
        if (!block) {
            debugPrintf("PORTAL Streaming: **WARNING** Can't allocate room after garbage collecting heap!\n");
            return false;
        }
    }
    room.streamAddress = pointer(block);
    streamAsyncHandle = asyncLoadBegin(streamFileInfo, room.streamOffset, room.streamSize, room.streamAddress);
    if (!streamAsyncHandle) {
        // Nothing started: the block goes back at once.
        freeRoomBlock(*this, room);
        return false;
    }
    currentStreamingRoom = chosen;
    return true;
}
