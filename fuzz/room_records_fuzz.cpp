// Feeds outside bytes to the readers of a level set's room, doorway, portal
// light, lighting probe and breaker records, the first byte choosing which,
// in a set of four rooms. A record that is refused leaves its object empty; one that
// loads keeps every count within its arrays and every index in range.

#include <stdlib.h>
#include <string.h>

#include <string>

#include "collision/portbvt.h"
#include "core/io/woxstream_memory.h"
#include "core/text/woxstring.h"
#include "fuzz_support.h"
#include "world/portal_set.h"
#include "world/portbrek.h"

namespace {

// The readers get this as the set's room count and the checks below use it as their bound, so both
// sides agree that valid room indices are 0 to 3.
const int kSetRooms = 4;

void checkRoom(const CRoom& room)
{
    // The counts come first because the loops below use them as bounds on the same arrays.
    checkFuzzRule(room.probeCount <= CRoom::kMaxProbes && room.pvsCount <= CRoom::kMaxPvsEntries &&
                      room.staticLightCount <= CRoom::kMaxStaticLights &&
                      room.adjacentRoomCount <= CRoom::kMaxAdjacentRooms,
                  "room_records", "a room's lists fit their arrays");
    for (int i = 0; i < room.adjacentRoomCount; i++)
        checkFuzzRule(room.adjacentRooms[i] >= 0 && room.adjacentRooms[i] < kSetRooms, "room_records",
                      "adjacent rooms are the set's");
    // An entry with the doorway-link flag set is not held to the room range; one without it must
    // be a plain room index.
    for (int i = 0; i < room.pvsCount; i++)
        checkFuzzRule((room.pvs[i] & kDoorwayLinkFlag) || (int)room.pvs[i] < kSetRooms, "room_records",
                      "visible rooms are the set's");
    checkFuzzRule(room.tree != nullptr, "room_records", "a loaded room has a tree");
}

} // namespace

// Runs once before the first input, called by libFuzzer or by the replay driver's main.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setUpFuzzTarget();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    // The selector byte must exist, and the upper limit of 1 MiB keeps the later casts of the size
    // to int exact.
    if (size < 1 || size > (1 << 20))
        return 0;
    // The remainder picks the reader: 0 room, 1 doorway, 2 portal light, 4 breaker, and 3 falls to
    // the default, the probe. A first byte of 13 gives 3, so a probe.
    const int kind = data[0] % 5;
    CInStreamMemory in(data + 1, (int)size - 1);
    DynamicString refusal;
    switch (kind) {
    case 0: {
        CRoom room;
        if (room.loadBinaryBasic(in, kSetRooms, refusal))
            checkRoom(room);
        else
            checkFuzzRule(!refusal.isEmpty() && room.renderPartCount == 0 && !room.tree, "room_records",
                          "a refused room is empty");
        break;
    }
    case 1: {
        // This reader takes a bare pointer and no length, so a whole record must be present before
        // the call. The subtraction can't wrap, since the size is at least 1 here.
        if (size - 1 < (size_t)SDoorway::kRecordSize)
            break;
        SDoorway doorway;
        if (doorway.readBinary(data + 1, kSetRooms, refusal))
            checkFuzzRule(doorway.pointCount >= 0 && doorway.pointCount <= SDoorway::kMaxPoints &&
                              doorway.rooms[0] >= 0 && doorway.rooms[0] < kSetRooms && doorway.rooms[1] >= 0 &&
                              doorway.rooms[1] < kSetRooms,
                          "room_records", "a doorway's points and rooms are in range");
        break;
    }
    // The texture list belongs to the class and not to one light, so it is reset before each load;
    // otherwise names from earlier inputs could still occupy it.
    case 2: {
        // Each light names its textures in the level's list of 128.
        CBasicLightInfo::resetTextureList();
        CPortalLight light;
        std::string fatal;
        bool loaded = false;
        // A fatal exit abandons the load partway, so only its message is examined and the light's
        // own checks are skipped.
        if (catchFatalExit([&] { loaded = light.loadBinary(in, kSetRooms, refusal); }, &fatal)) {
            expectFatalMessage(fatal, {});
            break;
        }
        if (loaded)
            for (int i = 0; i < light.roomCount; i++)
                checkFuzzRule(light.rooms[i] >= 0 && light.rooms[i] < kSetRooms, "room_records",
                              "a light's rooms are the set's");
        else
            checkFuzzRule(light.roomCount == 0, "room_records", "a refused light lists no room");
        break;
    }
    case 4: {
        CBreaker breaker;
        if (breaker.loadBinary(in, refusal)) {
            // Logical parts count from zero: with three of them, a map entry may hold 0, 1 or 2.
            for (int i = 0; i < breaker.partMapCount; i++)
                checkFuzzRule(breaker.partMap[i].logicalPart < breaker.logicalPartCount, "room_records",
                              "a breaker's map names its logical parts");
            checkFuzzRule(!breaker.name[CBreaker::kNameSize - 1], "room_records", "a breaker's name ends in its field");
        } else {
            checkFuzzRule(!refusal.isEmpty(), "room_records", "a refused breaker says why");
        }
        break;
    }
    // Only kind 3 arrives here. The load's outcome is not consulted, so the name check must hold
    // for every input, even an empty stream.
    default: {
        CLightingProbe probe;
        probe.loadBinary(in);
        checkFuzzRule(!probe.cubeTexture.texture.name[63] && !probe.envTexture.texture.name[63], "room_records",
                      "a probe's texture names end in their fields");
        break;
    }
    }
    return 0;
}
