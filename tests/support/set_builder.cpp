/*
 * Collects the parts of a level in one in-memory set source, writes it out as a set file and hands
 * the bytes to the level's own loader, so tests go through the real format. The add functions
 * return the new record's index, which later calls take as a reference, so rooms come before the
 * doorways and probe lists that name them. Nothing is ever removed, which keeps those indices
 * valid. Visible sets are worked out from the doorways on request and do not follow later
 * additions.
 */
#include "support/set_builder.h"

#include <algorithm>
#include <string>

#include "core/io/woxstream_memory.h"
#include "core/text/strlist.h"
#include "core/text/woxstring.h"
#include "platform/gx/texture_formats.h"
#include "render/resources/material_writer.h"
#include "render/scene/light_info.h"
#include "world/portal_set.h"

namespace {

// Only the name and format are carried over, which is what a set record needs to refer to a
// texture.
STextureRecordSource textureSource(const SStreamingTexture& t)
{
    STextureRecordSource out;
    out.name = t.texture.name;
    out.format = t.format;
    return out;
}

std::string lightTextureName(const textureStruct* t)
{
    return t ? std::string(t->name) : std::string();
}

// How many doorways name the room.
int doorwaysAt(const SSetFileSource& set, int room)
{
    int n = 0;
    for (const SDoorwaySource& d : set.doorways)
        n += (d.rooms[0] == room) + (d.rooms[1] == room);
    return n;
}

}  // namespace

CSetBuilder::CSetBuilder()
{
    set.moonEnable = 1;
}

int CSetBuilder::addRoom(const char* name, const CBoundingBox3D& box)
{
    if (set.rooms.size() >= (size_t)CPortalSet::kMaxRooms)
        return -1;
    SRoomSource r;
    r.name = name;
    r.box = box;
    set.rooms.push_back(std::move(r));
    return (int)set.rooms.size() - 1;
}

int CSetBuilder::addDoorway(int roomA, int roomB, const CVector* points, int pointCount)
{
    const int rooms = roomCount();
    // Everything is checked before the set is touched, so a refused doorway leaves no trace. A
    // doorway with no points is accepted, but one that joins a room to itself is not.
    if (set.doorways.size() >= (size_t)CPortalSet::kMaxDoorways || roomA < 0 || roomA >= rooms || roomB < 0 ||
        roomB >= rooms || roomA == roomB || pointCount < 0 || pointCount > SDoorway::kMaxPoints)
        return -1;
    // A room's scene-graph links and adjacent doorways are both its doorways.
    const int most = std::min<int>(CRoom::kMaxLinks, CRoom::kMaxAdjacentDoorways);
    // The doorway counts towards both rooms, so either one being full refuses it.
    if (doorwaysAt(set, roomA) >= most || doorwaysAt(set, roomB) >= most)
        return -1;
    SDoorwaySource d;
    d.points.assign(points, points + pointCount);
    d.rooms[0] = roomA;
    d.rooms[1] = roomB;
    set.doorways.push_back(std::move(d));
    // Rooms a doorway joins are adjacent: the simulation-distance walk
    // passes between them.
    for (auto [from, to] : { std::pair{ roomA, roomB }, std::pair{ roomB, roomA } }) {
        // A second doorway between the same two rooms adds no second entry. When a room's list is
        // full the neighbour is left out of it, but the doorway still stands.
        std::vector<s32>& adjacent = set.rooms[from].adjacentRooms;
        if (std::find(adjacent.begin(), adjacent.end(), to) == adjacent.end() &&
            adjacent.size() < (size_t)CRoom::kMaxAdjacentRooms)
            adjacent.push_back(to);
    }
    return (int)set.doorways.size() - 1;
}

bool CSetBuilder::setRoomPvs(int room, const std::vector<u32>& entries)
{
    // An accepted list replaces the room's earlier one, and a refused one leaves it as it was. The
    // entries themselves are not checked: each is a room index, or a doorway index with
    // kDoorwayLinkFlag set.
    if (room < 0 || room >= roomCount() || entries.size() > (size_t)CRoom::kMaxPvsEntries)
        return false;
    set.rooms[room].pvs = entries;
    return true;
}

bool CSetBuilder::buildPvsFromLinks()
{
    const int rooms = roomCount();
    const int doorways = (int)set.doorways.size();
    // A room's links, as the loader's scene graph makes them: its doorways
    // in their order (flagged), then, between outdoor rooms, its adjacent
    // rooms.
    std::vector<std::vector<u32>> links(rooms);
    // Each doorway is entered under both of its rooms. The flag keeps doorway 2 apart from room 2
    // in the same list.
    for (int d = 0; d < doorways; d++)
        for (int k = 0; k < 2; k++)
            links[set.doorways[d].rooms[k]].push_back((u32)d | kDoorwayLinkFlag);
    for (int r = 0; r < rooms; r++)
        if (set.rooms[r].outdoor)
            for (s32 n : set.rooms[r].adjacentRooms)
                if (n >= 0 && n < rooms && set.rooms[n].outdoor)
                    links[r].push_back((u32)n);
    bool ok = true;
    // A breadth-first walk from every room, listing what it reaches in the order met. For the
    // corridor set, starting at Near gives doorway 0, room 1, doorway 1, room 2, doorway 2, room
    // 3. The start room is marked seen at once, so it is not in its own list.
    for (int start = 0; start < rooms; start++) {
        std::vector<u8> seenRoom(rooms), seenDoorway(doorways);
        std::vector<u32> reached;
        std::vector<int> queue{ start };
        seenRoom[start] = 1;
        auto reachRoom = [&](int room) {
            if (!seenRoom[room]) {
                seenRoom[room] = 1;
                reached.push_back((u32)room);
                queue.push_back(room);
            }
        };
        // The queue grows while it is walked, so it is indexed afresh each time; an iterator could
        // be invalidated by push_back.
        for (size_t head = 0; head < queue.size(); head++)
            for (u32 link : links[queue[head]]) {
                if (!(link & kDoorwayLinkFlag)) {
                    reachRoom((int)link);
                    continue;
                }
                const int d = (int)(link & ~kDoorwayLinkFlag);
                // A doorway is met again from its other side, and must be listed only once.
                if (seenDoorway[d])
                    continue;
                seenDoorway[d] = 1;
                reached.push_back(link);
                // Both sides are tried, since the room the walk came from is already seen and
                // drops out.
                for (int k = 0; k < 2; k++)
                    reachRoom(set.doorways[d].rooms[k]);
            }
        // A list that is too long is refused whole, so that room keeps its earlier one. The other
        // rooms are still done, and the result reports the failure.
        if (!setRoomPvs(start, reached))
            ok = false;
    }
    return ok;
}

int CSetBuilder::addPlainMaterial()
{
    // A record held in the set starts with a zero word where a name would be.
    std::vector<u8> record(4, 0);
    writePlainMaterialBinary(record);
    set.materials.push_back(std::move(record));
    return (int)set.materials.size() - 1;
}

int CSetBuilder::addLight(const CBasicLightInfo& light)
{
    // The file names a light's textures instead of holding them, so the pointers become names,
    // empty for a null one. The limit is checked in the overload this ends in.
    SLightSource l;
    l.name = light.name;
    l.position = light.position;
    l.orientation = light.orientation;
    l.focalLength = light.focalLength;
    l.type = (s32)light.lightType;
    l.colour = light.colour;
    l.innerRange = light.innerRange;
    l.range = light.range;
    l.lightSet = light.lightSetFlag;
    l.loaded = light.loadedFlag;
    l.lightActors = light.lightActorFlag;
    l.castActorShadows = light.castActorShadows;
    l.castSetShadows = light.castSetShadows;
    l.lightMapped = light.lightMapped;
    l.aspect = light.aspect;
    l.size = light.size;
    l.intensity = light.intensity;
    l.falloffTexture = lightTextureName(light.falloffTexture);
    l.goboTexture = lightTextureName(light.goboTexture);
    l.thirdTexture = lightTextureName(light.ownedTexture);
    return addLight(l);
}

int CSetBuilder::addLight(const SLightSource& light)
{
    if (set.lights.size() >= (size_t)CPortalSet::kMaxLights)
        return -1;
    set.lights.push_back(light);
    return (int)set.lights.size() - 1;
}

int CSetBuilder::addProbe(const CLightingProbe& probe)
{
    if (set.probes.size() >= (size_t)CPortalSet::kMaxProbes)
        return -1;
    SProbeSource p;
    p.position = probe.position;
    p.orientation = probe.orientation;
    p.vector = probe.vector;
    p.cubeTexture = textureSource(probe.cubeTexture);
    p.envTexture = textureSource(probe.envTexture);
    // A level takes only a 32-bit cube of six 4 x 4 faces as a probe's cube:
    // a named cube given no format of its own gets that one.
    if (!p.cubeTexture.name.empty() && !p.cubeTexture.format.type) {
        // A format type of zero counts as none given. A cube that has a type keeps its own format,
        // and an unnamed cube is left as it is.
        p.cubeTexture.format.type = eTextureTypeCubeMap32Bit;
        p.cubeTexture.format.width = p.cubeTexture.format.height = 4;
        p.cubeTexture.format.mipLevels = 0;
    }
    set.probes.push_back(std::move(p));
    return (int)set.probes.size() - 1;
}

bool CSetBuilder::addProbeToRoom(int room, int probe)
{
    if (room < 0 || room >= roomCount() || probe < 0 || probe >= (int)set.probes.size() ||
        set.rooms[room].probes.size() >= (size_t)CRoom::kMaxProbes)
        return false;
    // The room holds the probe's index, not a copy. Adding the same probe twice lists it twice.
    set.rooms[room].probes.push_back(probe);
    return true;
}

bool CSetBuilder::write(std::vector<u8>& out, String& error) const
{
    return writeSetFile(set, out, error);
}

bool CSetBuilder::load(String& error, const char* name)
{
    return load(*gPortalSet, error, name);
}

bool CSetBuilder::load(CPortalSet& level, String& error, const char* name)
{
    std::vector<u8> bytes;
    if (!write(bytes, error)) {
        // Unloading keeps a test from going on with the level loaded before, while error still
        // holds the writer's reason.
        level.unload();
        return false;
    }
    CInStreamMemory in(bytes.data(), (int)bytes.size());
    // The loader's warnings go no further than this list; the caller gets only the result and the
    // error.
    CStrList warnings;
    return level.loadBstStream(in, name, error, warnings);
}
