/*
 * Builds the bytes of a .bst set file from source records in memory, in the order the loader reads
 * them. writeSetFile drives the work: it takes the given BSP or plans one from the rooms' boxes,
 * writes the body once to learn its length, gives rooms their stream offsets, then writes the body
 * again and appends the streamed blocks. The record functions fill a writer of their own and
 * return its bytes, which writeSetBody strings together. The planner cuts space along the faces of
 * room boxes until a region is empty or filled by one room. Fields carry no tags, so order and
 * width of the writes are the format.
 */
#include "world/portal_set_writer.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "core/text/woxstring.h"
#include "framework/asset_build_list.h"
#include "render/resources/mesh.h"
#include "render/resources/renderpacket.h"
#include "world/navmesh_writer.h"
#include "world/set_record_writer.h"
#include "world/skybox_writer.h"

namespace {

// A texture record: the handle (its slot cleared on reading) and format.
void textureRecord(SSetRecordWriter& w, const STextureRecordSource& t)
{
    w.u32v(0);         // the handle's slot serial and slot, cleared on reading
    w.i32(-1);
    w.text(t.name, 64);
    w.i32(t.format.type);
    w.i32(t.format.width);
    w.i32(t.format.height);
    w.i32(t.format.alphaKind);
    w.i32(t.format.mipLevels);
    w.f32v(t.format.spareFloat);
    w.i32(t.format.spareInt);
}

float axisOf(const CVector& v, int axis)
{
    return axis == 0 ? v.x : axis == 1 ? v.y : v.z;
}

// Returns a reference, so the planner can move one side of a box by axis number.
float& axisOf(CVector& v, int axis)
{
    return axis == 0 ? v.x : axis == 1 ? v.y : v.z;
}

// A flat box with equal sides passes. A box turned inside out fails, and so does one with a NaN,
// since comparisons with NaN are false.
bool validBox(const CBoundingBox3D& b)
{
    return b.min.x <= b.max.x && b.min.y <= b.max.y && b.min.z <= b.max.z;
}

// The comparisons are strict: a box from 0 to 10 does not overlap a region from 10 to 20. After a
// cut along a room's face, that room therefore drops out of the half it only touches.
bool overlaps(const CBoundingBox3D& b, const CBoundingBox3D& region)
{
    for (int a = 0; a < 3; a++)
        if (!(axisOf(b.min, a) < axisOf(region.max, a) && axisOf(b.max, a) > axisOf(region.min, a)))
            return false;
    return true;
}

// Touching sides count as contained here, unlike in overlaps: a region cut exactly to a room's
// faces is filled by that room.
bool contains(const CBoundingBox3D& b, const CBoundingBox3D& region)
{
    for (int a = 0; a < 3; a++)
        if (axisOf(b.min, a) > axisOf(region.min, a) || axisOf(b.max, a) < axisOf(region.max, a))
            return false;
    return true;
}

// Builds the tree into the caller's node list; `boxes` and `nodes` are borrowed and must outlive
// the planner. `level` has to be set before build runs, as the bounds of each node are clipped to
// it.
struct SBspPlanner {
    const CBoundingBox3D* boxes;
    std::vector<SBspNodeRecord>& nodes;
    CBoundingBox3D level;
    bool overflow = false;

    int add(const SBspNodeRecord& n)
    {
        // Links are stored as s16, so the list stops at 32767 nodes, whose highest index is 32766.
        // The flag stays set, and build checks it to unwind the recursion.
        if (nodes.size() >= 0x7FFF) {
            overflow = true;
            return -1;
        }
        nodes.push_back(n);
        return (int)nodes.size() - 1;
    }

    // The region as far as the rooms reach, for the node's box.
    CBoundingBox3D bounded(const CBoundingBox3D& region) const
    {
        // Regions start out practically endless. With a level from 0 to 100, a region from -1e30
        // to 40 becomes 0 to 40, and the one beyond the last face, 100 to 1e30, becomes the flat
        // 100 to 100.
        CBoundingBox3D b = region;
        for (int a = 0; a < 3; a++) {
            axisOf(b.min, a) = std::max(axisOf(b.min, a), axisOf(level.min, a));
            axisOf(b.max, a) = std::min(axisOf(b.max, a), axisOf(level.max, a));
        }
        return b;
    }

    // A leaf's room is an index into `boxes`, or -1 for space that no room covers.
    int leaf(int room, const CBoundingBox3D& region)
    {
        SBspNodeRecord n;
        n.room = (s16)room;
        n.bounds = bounded(region);
        return add(n);
    }

    // Returns the index of the node that covers the region, or -1 after an overflow. Only rooms
    // that overlap the region are handed down, so the lists shrink with depth.
    int build(const std::vector<int>& candidates, const CBoundingBox3D& region)
    {
        if (overflow)
            return -1;
        std::vector<int> live;
        for (int r : candidates)
            if (overlaps(boxes[r], region))
                live.push_back(r);
        if (live.empty())
            return leaf(-1, region);
        // Candidates keep their order, so live[0] is the lowest room number. Where rooms overlap
        // each other, the lower number gets the shared space.
        if (contains(boxes[live[0]], region))
            return leaf(live[0], region);
        // The face inside the region that splits the rooms best: rooms cut
        // in two weigh most, then the difference of the two sides.
        int bestAxis = -1, bestScore = 0x7FFFFFFF;
        float bestValue = 0.0f;
        bool bestIsMax = false;
        for (int r : live)
            for (int a = 0; a < 3; a++)
                for (int face = 0; face < 2; face++) {
                    const float v = axisOf(face ? boxes[r].max : boxes[r].min, a);
                    // Only faces strictly inside the region qualify, so both halves are thinner
                    // than the whole and the recursion ends. One always exists: live[0] overlaps
                    // the region without filling it, so at least one of its faces lies inside.
                    if (!(axisOf(region.min, a) < v && v < axisOf(region.max, a)))
                        continue;
                    int low = 0, high = 0, cut = 0;
                    for (int o : live) {
                        if (axisOf(boxes[o].max, a) <= v)
                            low++;
                        else if (axisOf(boxes[o].min, a) >= v)
                            high++;
                        else
                            cut++;
                    }
                    // A face that cuts one room and leaves 3 and 1 on its sides scores 4098; one
                    // that cuts none but leaves 4 and 0 scores 4 and wins. On equal scores the
                    // first face found stays.
                    const int score = cut * 4096 + std::abs(low - high);
                    if (score < bestScore) {
                        bestScore = score;
                        bestAxis = a;
                        bestValue = v;
                        bestIsMax = face == 1;
                    }
                }
        // The slot is reserved before the children are built, so a parent comes before them and
        // the root is node 0. It is filled by index at the end, because the list may move in
        // memory while it grows.
        const int index = add(SBspNodeRecord());
        if (index < 0)
            return -1;
        // The room whose face it is stands in front: at its maximum the
        // normal points down the axis.
        SBspNodeRecord n;
        axisOf(n.normal, bestAxis) = bestIsMax ? -1.0f : 1.0f;
        // The distance changes sign with the normal, so the plane stays in place. A minimum face
        // at x = 10 gives normal +1 and distance 10, with the front at x above 10; a maximum face
        // at x = 20 gives -1 and -20, with the front at x below 20.
        n.dist = bestIsMax ? -bestValue : bestValue;
        CBoundingBox3D low = region, high = region;
        axisOf(low.max, bestAxis) = bestValue;
        axisOf(high.min, bestAxis) = bestValue;
        n.bounds = bounded(region);
        // The front child gets the half the normal points into: the low one for a maximum face,
        // the high one for a minimum face.
        const int front = build(live, bestIsMax ? low : high);
        const int back = build(live, bestIsMax ? high : low);
        // The reserved slot stays unfilled here; planBsp throws the whole list away after an
        // overflow.
        if (overflow)
            return -1;
        n.front = (s16)front;
        n.back = (s16)back;
        nodes[index] = n;
        return index;
    }
};

} // namespace

// The length of the record depends on its names and lists' fields, never on the values of the
// stream offset and size. writeSetFile relies on that when it writes the rooms twice.
std::vector<u8> writeRoomRecord(const SRoomSource& room)
{
    SSetRecordWriter w;
    w.text(room.name, 64);
    w.i32(room.outdoor);
    w.i32(room.simpleVisibility);
    w.i32(room.sky);
    w.i32(room.reverbType);
    w.i32(room.renderWord);
    w.i32(0);
    w.i32(room.skyLayer);
    textureRecord(w, room.lightMap);
    w.i32((s32)room.streamedTextures.size());
    for (const STextureRecordSource& t : room.streamedTextures)
        textureRecord(w, t);
    w.list(room.probes);
    // Both counts come before either list, so they must not be moved to the head of their own
    // loops.
    w.i32((s32)room.renderParts.size());
    w.i32((s32)room.collisionParts.size());
    for (const SRenderPartSource& p : room.renderParts) {
        w.u16v(p.material);
        w.text(p.name, 32);
        w.u32v(p.flags);
        w.u32v(p.kind);
        // A part with this flag ends after its instance number. The others go on with versions,
        // box, sizes and counts, but no vertex or face data is written here.
        if (p.flags & 0x20000) {
            w.i32(p.brushInstance);
            continue;
        }
        w.i32(CMesh::kMeshVersion);
        w.box(p.box);
        w.i32(CRenderPacket::kHeaderVersion);
        w.i32(p.dataSize);
        w.i32(CRenderPacket::kPrebuilt);
        w.i32(p.vertexCount);
        w.i32(p.faceCount);
        w.i32(0);
        w.i32(0);   // no morph targets
    }
    for (const SCollisionPartSource& p : room.collisionParts) {
        w.text(p.name, 32);
        w.u32v(p.groundType);
        w.u32v(p.flags);
        w.box(p.box);
    }
    // A room without a tree still gets two words, as the lists that follow are found only by their
    // position.
    if (room.tree.empty()) {
        w.u32v(3);
        w.u32v(0);
    } else {
        w.bytes(room.tree);
    }
    w.list(room.pvs);
    w.list(room.lights);
    w.list(room.adjacentRooms);
    w.i32(room.streamOffset);
    w.i32(room.streamSize);
    w.box(room.box);
    return w.out;
}

std::vector<u8> writeDoorwayRecord(const SDoorwaySource& doorway)
{
    SSetRecordWriter w;
    w.i32(0);   // the links are rebuilt on reading
    for (int i = 0; i < 30; i++)
        w.i32(0);
    const size_t count = doorway.points.size();
    w.i32((s32)count);
    // All eleven slots are written and the count before them tells how many are used: four points
    // are followed by seven zero vectors. This gives the record the one length by which the loader
    // reads doorways.
    for (size_t i = 0; i < 11; i++)
        w.vector(i < count ? doorway.points[i] : CVector(0, 0, 0));
    w.u32v(0);
    w.i32(doorway.rooms[0]);
    w.i32(doorway.rooms[1]);
    w.i32(doorway.renderWords[0]);
    w.i32(doorway.renderWords[1]);
    return w.out;
}

std::vector<u8> writeLightRecord(const SLightSource& light)
{
    SSetRecordWriter w;
    w.text(light.name, 32);
    w.vector(light.position);
    w.f32v(light.orientation.pitch);
    w.f32v(light.orientation.heading);
    w.f32v(light.orientation.bank);
    w.f32v(light.focalLength);
    w.i32(light.type);
    w.u32v(light.colour);
    w.f32v(light.innerRange);
    w.f32v(light.range);
    // The order inside the braces is the order in the file; each flag takes a full 32-bit word.
    for (s32 flag : { light.lightSet, light.loaded, light.lightActors, light.castActorShadows, light.castSetShadows,
                      light.lightMapped })
        w.i32(flag);
    w.f32v(light.aspect);
    w.vector(light.size);
    w.f32v(light.intensity);
    w.list(light.rooms);
    w.text(light.falloffTexture, 64);
    w.text(light.goboTexture, 64);
    w.text(light.thirdTexture, 64);
    return w.out;
}

std::vector<u8> writeProbeRecord(const SProbeSource& probe)
{
    SSetRecordWriter w;
    w.vector(probe.position);
    w.f32v(probe.orientation.pitch);
    w.f32v(probe.orientation.heading);
    w.f32v(probe.orientation.bank);
    w.vector(probe.vector);
    // Both texture records are written even when the probe has no pictures. The loader takes a
    // cube with an empty name as absent.
    textureRecord(w, probe.cubeTexture);
    textureRecord(w, probe.envTexture);
    return w.out;
}

namespace {

// A terminated text padded to a multiple of 4 bytes from its start.
void binaryString(SSetRecordWriter& w, const std::string& text)
{
    const size_t start = w.out.size();
    w.out.insert(w.out.end(), text.begin(), text.end());
    w.out.push_back(0);
    // "glass" takes 5 characters and a terminator, then two zeros to make 8 bytes. An empty text
    // still takes 4. The length is counted from the text's own start, not from that of the record.
    while ((w.out.size() - start) % 4)
        w.out.push_back(0);
}

// An event: its version (1) and its function's text.
void eventRecord(SSetRecordWriter& w, const std::string& text)
{
    w.u32v(1);
    binaryString(w, text);
}

} // namespace

std::vector<u8> writeBreakerRecord(const SBreakerSource& b)
{
    SSetRecordWriter w;
    w.u32v(11);
    w.text(b.name, 32);
    w.u32v(3);
    w.f32v(b.maxHitPoints);
    w.f32v(b.damageThreshold);
    w.f32v(b.weightInLbs);
    eventRecord(w, b.hurtEvent);
    eventRecord(w, b.brokenEvent);
    binaryString(w, b.breakSound);
    binaryString(w, b.effect);
    binaryString(w, b.chunkSound);
    w.u32v(0);
    w.f32v(b.orientation.pitch);
    w.f32v(b.orientation.heading);
    w.f32v(b.orientation.bank);
    w.i32(-1);
    w.box(b.box);
    // As in the room record, both counts stand in front of the two lists.
    w.i32((s32)b.parts.size());
    w.i32((s32)b.map.size());
    for (const SBreakerPartSource& p : b.parts) {
        w.i32(p.type);
        w.i32(p.damageLevel);
        w.f32v(p.orientation.pitch);
        w.f32v(p.orientation.heading);
        w.f32v(p.orientation.bank);
        w.vector(p.position);
        w.vector(p.size);
    }
    for (const SBreakerMapSource& m : b.map) {
        w.u16v((u16)m.logicalPart);
        w.u16v((u16)m.room);
        // The top bit tells a collision part from a render part: collision part 5 is stored as
        // 0x8005. Part numbers must therefore stay below 0x8000.
        w.u16v((u16)(m.part | (m.collision ? 0x8000 : 0)));
    }
    return w.out;
}

std::vector<u8> writeBspBlock(const std::vector<SBspNodeRecord>& nodes, int root)
{
    SSetRecordWriter w;
    w.i32((s32)nodes.size());
    w.i32(root);
    for (const SBspNodeRecord& n : nodes) {
        w.vector(n.normal);
        w.f32v(n.dist);
        // The casts keep the bits, so a room or link of -1 is stored as 0xFFFF and gives -1 again
        // when read as a signed 16-bit value. The zero word after the three fills the group to
        // eight bytes.
        w.u16v((u16)n.room);
        w.u16v((u16)n.front);
        w.u16v((u16)n.back);
        w.u16v(0);
        w.box(n.bounds);
    }
    return w.out;
}

// Plans a tree over the valid boxes and returns its nodes and root. On overflow the list is
// emptied and the root is -1, so no partial tree gets out.
bool planBsp(const CBoundingBox3D* boxes, int count, std::vector<SBspNodeRecord>& nodes, int& root, String& error)
{
    nodes.clear();
    SBspPlanner planner{ boxes, nodes, {} };
    planner.level.empty();
    std::vector<int> rooms;
    for (int i = 0; i < count; i++)
        if (validBox(boxes[i])) {
            // Rooms are listed by their own index, so leaving one out does not renumber the rest:
            // if room 1 has no valid box, rooms 0 and 2 keep their numbers and room 1 gets no
            // leaf.
            rooms.push_back(i);
            planner.level.add(boxes[i]);
        }
    // Without rooms nothing was added to the level, and clipping to it would give no usable
    // bounds. The zero box does, and the plan is then a single leaf with room -1.
    if (rooms.empty())
        planner.level = CBoundingBox3D(CVector(0, 0, 0), CVector(0, 0, 0));
    // The first region reaches far past the rooms, so that the outermost faces also lie strictly
    // inside it and can be chosen as cuts.
    const float kFar = 1e30f;
    root = planner.build(rooms, CBoundingBox3D(CVector(-kFar, -kFar, -kFar), CVector(kFar, kFar, kFar)));
    if (planner.overflow) {
        error = "The rooms need more than 32767 BSP nodes";
        nodes.clear();
        root = -1;
        return false;
    }
    return true;
}

std::vector<u8> writeRoomBlock(const std::vector<std::vector<u8>>& partData,
                               const std::vector<std::vector<u8>>& textures)
{
    std::vector<u8> block;
    // Part data is laid end to end without padding, so each part's length must be known from the
    // room's record to find the next.
    for (const std::vector<u8>& data : partData)
        block.insert(block.end(), data.begin(), data.end());
    for (const std::vector<u8>& texels : textures) {
        if (texels.empty())
            continue;
        // Rounds up to the next multiple of 64 from the block's start: 100 becomes 128 and 128
        // stays. Empty textures are skipped before this, so they add no padding.
        block.resize((block.size() + 63) & ~(size_t)63, 0);
        block.insert(block.end(), texels.begin(), texels.end());
    }
    // The length is rounded up to a multiple of 32, so 130 bytes become 160.
    block.resize((block.size() + 31) & ~(size_t)31, 0);
    return block;
}

namespace {

// Mirrors the order in readBst; the two must change together. It alters none of its inputs, so
// calls that differ only in stream offsets and sizes give bodies of equal length.
void writeSetBody(const SSetFileSource& set, const std::vector<SRoomSource>& rooms, const std::vector<u8>& bsp,
                  SSetRecordWriter& w)
{
    for (u32 v : set.versions)
        w.u32v(v);
    // The list is empty but still written, because the loader reads past one before it comes to
    // the settings.
    appendAssetBuildDependencyList(w.out, {});
    // Settings block A.
    w.i32(set.streamingHeapSize);
    w.i32(set.initFlag);
    w.vector(set.ambient);
    w.vector(set.moonAmbient);
    w.i32(set.moonLight);
    w.i32(set.intSetting);
    // A set without a sky of its own gets a default record, since the loader reads one in every
    // case.
    if (set.sky.empty())
        writeSkyRecord(w.out, SSkySource());
    else
        w.bytes(set.sky);
    // Settings block B; the moon word is stored as the reader takes it, raw.
    w.out.insert(w.out.end(), (const u8*)&set.moonEnable, (const u8*)&set.moonEnable + 4);
    w.i32(set.fogEnabled);
    for (s32 c : set.fogColour)
        w.i32(c);
    w.f32v(set.fogNear);
    w.f32v(set.fogFar);
    w.f32v(set.fogMax);
    w.i32(set.volFogEnabled);
    w.i32(set.volFogCount);
    for (f32 v : set.volFogValues)
        w.f32v(v);
    w.i32(set.waterEnabled);
    w.f32v(set.waterHeight);
    for (s32 c : set.waterColour)
        w.i32(c);
    w.f32v(set.waterValue);
    w.i32(set.useWaterMaterial);
    binaryString(w, set.waterMaterial);
    for (f32 v : set.waterValues)
        w.f32v(v);
    for (s32 v : set.waterInts)
        w.i32(v);
    w.i32(set.largeAllOutdoorSetFlag);
    w.i32(set.lastSetting);
    // Materials and their masks.
    w.i32(set.materialCountOverride >= 0 ? set.materialCountOverride : (s32)set.materials.size());
    for (const std::vector<u8>& m : set.materials)
        w.bytes(m);
    // There must be one mask per material; those the source does not give are written as 0.
    for (size_t i = 0; i < set.materials.size(); i++)
        w.u16v(i < set.streamedTextureMasks.size() ? set.streamedTextureMasks[i] : 0);
    // An override changes only the number written. The records that follow are still those of all
    // the rooms.
    w.i32(set.roomCountOverride >= 0 ? set.roomCountOverride : (s32)rooms.size());
    for (const SRoomSource& room : rooms)
        w.bytes(writeRoomRecord(room));
    w.i32((s32)set.lights.size());
    for (const SLightSource& light : set.lights)
        w.bytes(writeLightRecord(light));
    w.i32((s32)set.probes.size());
    for (const SProbeSource& probe : set.probes)
        w.bytes(writeProbeRecord(probe));
    w.i32((s32)set.doorways.size());
    for (const SDoorwaySource& doorway : set.doorways)
        w.bytes(writeDoorwayRecord(doorway));
    w.i32((s32)set.breakers.size());
    for (const SBreakerSource& breaker : set.breakers)
        w.bytes(writeBreakerRecord(breaker));
    w.i32((s32)set.brushMeshes.size());
    w.i32((s32)set.brushInstances.size());
    for (const SBrushInstanceSource& b : set.brushInstances) {
        w.i32(b.mesh);
        w.vector(b.position);
        for (f32 v : b.matrix)
            w.f32v(v);
    }
    for (const std::vector<u8>& mesh : set.brushMeshes)
        w.bytes(mesh);
    // One byte per room, matching the loader's read by room count; rooms without a given flag get
    // 1.
    for (size_t i = 0; i < rooms.size(); i++)
        w.u8v(i < set.globalWaterVis.size() ? set.globalWaterVis[i] : 1);
    w.bytes(bsp);
    w.u32v(set.navVersion);
    // The version word is written separately above, so `navMesh` must hold the block without it.
    // An empty one is replaced by a default block.
    if (set.navMesh.empty())
        w.bytes(writeNavMeshBlock(SNavMeshSource()));
    else
        w.bytes(set.navMesh);
}

} // namespace

bool writeSetFile(const SSetFileSource& set, std::vector<u8>& out, String& error)
{
    // A copy, because the stream offsets and sizes are written into the rooms while the source
    // stays const.
    std::vector<SRoomSource> rooms = set.rooms;
    std::vector<u8> bsp = set.bsp;
    // A BSP supplied by the source is written unchanged; only without one is a tree planned from
    // the boxes.
    if (bsp.empty()) {
        std::vector<CBoundingBox3D> boxes;
        for (const SRoomSource& room : rooms)
            boxes.push_back(room.box);
        std::vector<SBspNodeRecord> nodes;
        int root = -1;
        if (!planBsp(boxes.data(), (int)boxes.size(), nodes, root, error))
            return false;
        bsp = writeBspBlock(nodes, root);
    }
    // The records do not change size with the offsets they hold: the body
    // is written once to find where the blocks begin, then again with them.
    SSetRecordWriter w;
    writeSetBody(set, rooms, bsp, w);
    size_t offset = w.out.size();
    for (size_t i = 0; i < rooms.size(); i++) {
        if (i < set.roomBlocks.size() && !set.roomBlocks[i].empty()) {
            // Blocks start at multiples of 32: a body of 1000 bytes puts the first at 1024, and if
            // that holds 96 bytes the next starts at 1120. Rooms without a block keep the offset
            // and size from the source.
            offset = (offset + 31) & ~(size_t)31;
            rooms[i].streamOffset = (s32)offset;
            rooms[i].streamSize = (s32)set.roomBlocks[i].size();
            offset += set.roomBlocks[i].size();
        }
    }
    SSetRecordWriter final;
    writeSetBody(set, rooms, bsp, final);
    for (size_t i = 0; i < rooms.size(); i++) {
        if (i >= set.roomBlocks.size() || set.roomBlocks[i].empty())
            continue;
        // Fills the gap up to the offset with zeros. The rooms come in the same order as in the
        // loop above, so this only ever lengthens the output and never cuts it.
        final.out.resize((size_t)rooms[i].streamOffset, 0);
        final.bytes(set.roomBlocks[i]);
    }
    // The caller's buffer is touched only here, so a failed plan leaves it as it was.
    out.swap(final.out);
    return true;
}
