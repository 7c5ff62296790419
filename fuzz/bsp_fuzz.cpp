// Feeds outside bytes to the level BSP's block reader, over a set of eight
// rooms. A BSP that loads answers the room of points, the rooms of boxes,
// vicinity and geometry-change walks, and each answer is a room of the set.

#include <stdlib.h>

#include "core/io/woxstream_memory.h"
#include "core/text/woxstring.h"
#include "world/portal_set.h"
#include "world/portal_set_writer.h"
#include "world/portbsp.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setUpFuzzTarget();
    SSetFileSource source;
    for (int i = 0; i < 8; i++) {
        SRoomSource room;
        room.name = "room";
        room.box = CBoundingBox3D(CVector((float)i, 0, 0), CVector((float)i + 1, 1, 1));
        source.rooms.push_back(room);
    }
    loadFuzzSet(source, "fuzz");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    if (size > (1 << 20))
        return 0;
    CInStreamMemory in(data, (int)size);
    DynamicString refusal;
    CPortalSet& set = *gPortalSet;
    if (!set.loadBspBinary(in, refusal)) {
        checkFuzzRule(!refusal.isEmpty() && getBspRoot() == -1, "bsp", "a refusal has a reason and no tree");
        return 0;
    }
    const int rooms = set.getRoomCount();
    for (float x = -2.0f; x <= 10.0f; x += 1.5f) {
        const int room = set.findRoomForPoint(CVector(x, 0.5f, 0.5f));
        checkFuzzRule(room >= -1 && room < rooms, "bsp", "a point's room is one of the set's");
        int found[4];
        const int n = set.findRoomsForBoundingBox(CBoundingBox3D(CVector(x, 0, 0), CVector(x + 2, 1, 1)), found, 4);
        checkFuzzRule(n >= 0 && n <= 4, "bsp", "no more rooms than asked for");
        for (int i = 0; i < n; i++)
            checkFuzzRule(found[i] >= 0 && found[i] < rooms, "bsp", "a box's rooms are the set's");
        CActor* actors[2];
        checkFuzzRule(set.findActorsInVicinity(CVector(x, 0, 0), 3.0f, actors, 2, nullptr, 0xFFFFFFFFu) == 0, "bsp",
                      "no actor is filed");
        set.notifyActorsGeometryChanged(CVector(x, 0, 0), 1.0f);
    }
    return 0;
}
