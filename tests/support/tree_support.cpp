/*
 * Turns loose triangles into a tree block with the tree writer and gives it to a room. Both
 * giveRoomTree forms go through treeBlock: one reads the block into a live room at once, the other
 * stores it in a room source. addFloor makes triangles to feed them.
 */
#include "support/tree_support.h"

#include "collision/portbvt.h"
#include "collision/portbvt_writer.h"
#include "core/io/woxstream_memory.h"
#include "core/text/woxstring.h"
#include "world/portal_set.h"
#include "world/portal_set_writer.h"

std::vector<u8> treeBlock(const std::vector<STreeTri>& tris, int leafTriangles, ETreeSplit split)
{
    std::vector<CVector> vertices;
    std::vector<u16> indices, parts;
    std::vector<u8> flags;
    for (const STreeTri& t : tris) {
        for (const CVector* v : { &t.a, &t.b, &t.c }) {
            // The index is taken before the push and no vertex is shared, so the second triangle
            // gets 3, 4, 5. With u16 indices that holds for up to 21845 triangles.
            indices.push_back((u16)vertices.size());
            vertices.push_back(*v);
        }
        parts.push_back((u16)t.part);
        flags.push_back((u8)t.flags);
    }
    STriangleTreeOptions options;
    options.parts = parts.data();
    options.flags = flags.data();
    options.leafTriangles = leafTriangles;
    options.split = split;
    return writeTriangleTree(vertices.data(), (int)vertices.size(), indices.data(), (int)tris.size(), options);
}

bool giveRoomTree(CRoom* room, const std::vector<STreeTri>& tris, int partCount, int leafTriangles, ETreeSplit split)
{
    if (!room->allocGeometryMemory(0, partCount))
        return false;
    for (int i = 0; i < partCount; i++) {
        CCollisionPart& p = room->collisionParts[i];
        p.groundType = 0;
        p.flags = 0;
        p.breakerIndex = -1;
        p.nameHash = 0;
        // Every part gets the whole room's box, not the bounds of its own triangles, so the room's
        // box must be set beforehand.
        p.box = room->box;
    }
    const std::vector<u8> block = treeBlock(tris, leafTriangles, split);
    CInStreamMemory in(block.data(), (int)block.size());
    DynamicString error;
    return room->tree->readBinary(in, room, error);
}

void giveRoomTree(SRoomSource& room, const std::vector<STreeTri>& tris, int partCount, int leafTriangles)
{
    room.collisionParts.assign(partCount, SCollisionPartSource());
    for (SCollisionPartSource& p : room.collisionParts)
        p.box = room.box;
    room.tree = treeBlock(tris, leafTriangles);
}

void addFloor(std::vector<STreeTri>& tris, float x0, float z0, float x1, float z1, float y, int part)
{
    // Wound so that (b - a) x (c - a) points up.
    STreeTri t;
    // Needs x0 < x1 and z0 < z1; swapping one pair turns the floor face down. The flags keep their
    // default.
    t.part = part;
    t.a = CVector(x0, y, z0);
    t.b = CVector(x0, y, z1);
    t.c = CVector(x1, y, z1);
    tris.push_back(t);
    t.b = CVector(x1, y, z1);
    t.c = CVector(x1, y, z0);
    tris.push_back(t);
}
