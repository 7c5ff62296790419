// The set's links after loading: the scene graph the render side walks and
// the collision parts' owning breakers.
#include "core/memory/debug_print.h"
#include "world/portal_set.h"
#include "world/portbrek.h"

namespace {

bool hasLink(const u32* links, int count, u32 entry)
{
    for (int i = 0; i < count; i++)
        if (links[i] == entry)
            return true;
    return false;
}

// A duplicate, or an entry for a full array, is dropped silently, so count never passes N, which
// is taken from the array itself.
template <int N>
void appendLink(int& count, u32 (&links)[N], u32 entry)
{
    if (count < N && !hasLink(links, count, entry))
        links[count++] = entry;
}

} // namespace

// Links run both ways: doorway 5 between rooms 2 and 7 lists 2 and 7, and each of those rooms
// lists 5 with kDoorwayLinkFlag set. The flag is what tells a doorway from a plain room index in a
// room's list.
void CPortalSet::computeSceneGraph()
{
    debugPrintf("CPortalSet: computing scene graph\n");
    // Counts are cleared first because appendLink adds to what is there; a second run thus
    // rebuilds the lists and doesn't extend them.
    for (int d = 0; d < doorwayCount; d++)
        doorways[d].linkCount = 0;
    for (int r = 0; r < roomCount; r++)
        rooms[r]->linkCount = 0;
    for (int d = 0; d < doorwayCount; d++) {
        SDoorway& door = doorways[d];
        for (int k = 0; k < 2; k++) {
            const int r = door.rooms[k];
            if (r < 0 || r >= roomCount)
                continue;
            appendLink(door.linkCount, door.links, (u32)r);
            appendLink(rooms[r]->linkCount, rooms[r]->links, (u32)d | kDoorwayLinkFlag);
        }
    }
    // Outdoor rooms also link straight to adjacent outdoor rooms, without a doorway. The link goes
    // into this room's list only; the neighbour gets one back when it names this room itself.
    // Coming second, these links take the places the doorways left.
    for (int r = 0; r < roomCount; r++) {
        CRoom& room = *rooms[r];
        if (!room.outdoor)
            continue;
        for (int a = 0; a < room.adjacentRoomCount && a < CRoom::kMaxAdjacentRooms; a++) {
            const int n = room.adjacentRooms[a];
            if (n >= 0 && n < roomCount && rooms[n]->outdoor)
                appendLink(room.linkCount, room.links, (u32)n);
        }
    }
}

// All parts are first set to -1, so a part that no breaker claims has no owner. If two breakers
// map the same part, the later one in the table wins.
void CPortalSet::pointRoomPartsToBreakerParts()
{
    debugPrintf("CPortalSet: pointing room parts to breaker parts\n");
    for (int r = 0; r < roomCount; r++)
        for (int k = 0; k < rooms[r]->collisionPartCount; k++)
            rooms[r]->collisionParts[k].breakerIndex = -1;
    for (int b = 0; b < breakerCount; b++) {
        const CBreaker& breaker = *breakers[b];
        for (int i = 0; i < breaker.partMapCount; i++) {
            const SBreakerPartMapEntry& e = breaker.partMap[i];
            if (!(e.part & SBreakerPartMapEntry::kCollisionBit) || e.room >= roomCount)
                continue;
            // With the marker bit removed, the rest is the index into the room's collisionParts.
            const int part = e.part & ~SBreakerPartMapEntry::kCollisionBit;
            if (part < rooms[e.room]->collisionPartCount)
                rooms[e.room]->collisionParts[part].breakerIndex = b;
        }
    }
}
