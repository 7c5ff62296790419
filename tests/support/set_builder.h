// Level sets for tests and benchmarks, built the way the disc builder
// builds them: rooms, doorways, lights and probes collected in the set
// writer's source records, written as a set file and read into the level
// object by the game's own loader. The builder refuses, as the level's
// tables would, what a set cannot hold, so that a fixture fails where it is
// built rather than in the loader.
#pragma once

#include <vector>

#include "console/types.h"
#include "core/math/box3d.h"
#include "core/math/vector.h"
#include "core/text/woxstring.h"
#include "world/portal_set_writer.h"

class CBasicLightInfo;
class CLightingProbe;
class CPortalSet;

class CSetBuilder {
public:
    // An empty set with the moon on.
    CSetBuilder();

    // The new room's index; -1 (nothing added) past the level's 512 rooms.
    int addRoom(const char* name, const CBoundingBox3D& box);
    SRoomSource& room(int index) { return set.rooms[index]; }
    int roomCount() const { return (int)set.rooms.size(); }

    // A doorway between two rooms, which become adjacent; its index, or -1
    // (nothing added) for a bad room, a room joined to itself, more than 11
    // points, a full table of 1000 or a room already at 24 doorways.
    int addDoorway(int roomA, int roomB, const CVector* points, int pointCount);
    // The room's potentially visible set; false (nothing changed) for a bad
    // room or more than 200 entries.
    bool setRoomPvs(int room, const std::vector<u32>& entries);
    // Every room's set becomes what its links reach, however far, in the
    // order a breadth-first walk meets them: its doorways (each followed by
    // the room behind it), then, between outdoor rooms, its adjacent rooms.
    // False when a set would be too long.
    bool buildPvsFromLinks();

    // A plain material held in the set itself (every field at its default);
    // its index, for render parts to draw with.
    int addPlainMaterial();

    // The light's record (type, placement, shape, flags and texture names);
    // -1 past 256 lights.
    int addLight(const CBasicLightInfo& light);
    int addLight(const SLightSource& light);
    // The probe's record (placement and both texture names with their
    // formats; a named cube without a format is a 32-bit cube of six 4 x 4
    // faces, the only one a level takes); -1 past 256 probes.
    int addProbe(const CLightingProbe& probe);
    // Lists the probe in the room; false for a bad room or probe, or a full
    // list.
    bool addProbeToRoom(int room, int probe);

    // The set file's bytes; false with the reason.
    bool write(std::vector<u8>& out, String& error) const;
    // Writes the set and loads it, named name, into the level (the level
    // object by default) through its binary loader. False with the reason;
    // the level is empty then.
    bool load(String& error, const char* name = "test");
    bool load(CPortalSet& level, String& error, const char* name = "test");

    SSetFileSource set;
};
