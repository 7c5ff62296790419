// The sample disc's first hall for the benchmarks that sweep through it:
// its readable set converted by the disc builder and loaded as the level
// (the rooms' collision parts, edge flags and trees as the game loads
// them), and the same rooms' collision parts, read from their models, as
// one Bullet triangle mesh in a collision world for the peer side.
// Header-only: each benchmark is its own program.
#pragma once

#include <btBulletCollisionCommon.h>

#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "core/math/box3d.h"
#include "discbuild/host_file.h"
#include "discbuild/model_build.h"
#include "discbuild/set_build.h"
#include "render/resources/model_writer.h"
#include "support/set_builder.h"
#include "world/portal_set.h"

[[noreturn]] inline void hallBenchFail(const char* bench, const std::string& why)
{
    fprintf(stderr, "%s: %s\n", bench, why.c_str());
    exit(1);
}

// A fixed sequence of numbers in [0, 1).
inline float hallBenchUnit(u32& seed)
{
    seed = seed * 1664525u + 1013904223u;
    return (float)(seed >> 8) * (1.0f / 16777216.0f);
}

// Loads the hall's set as the level; the box of its first room, the hall.
inline CBoundingBox3D loadHallLevel(const char* bench)
{
    std::string text, error;
    if (!readHostFile(RUVU_SETS "/Floor_1_Hall.set", text))
        hallBenchFail(bench, "can't read the hall's set");
    SSetFileSource set;
    if (!parseSetText(text, RUVU_SETS, "Floor_1_Hall", RUVU_PODS, set, error))
        hallBenchFail(bench, "the hall's set: " + error);
    CSetBuilder builder;
    for (const SRoomSource& source : set.rooms) {
        SRoomSource& room = builder.room(builder.addRoom(source.name.c_str(), source.box));
        room.collisionParts = source.collisionParts;
        room.tree = source.tree;
    }
    DynamicString reason;
    if (!builder.load(reason, "hall"))
        hallBenchFail(bench, (const char*)reason);
    return set.rooms[0].box;
}

// The hall's and its wing's collision triangles in one Bullet world.
struct SBulletHall {
    std::vector<float> vertices;   // x, y, z of each
    std::vector<int> indices;      // three a triangle
    btTriangleIndexVertexArray* mesh = nullptr;
    btBvhTriangleMeshShape* shape = nullptr;
    btCollisionObject* object = nullptr;
    btDefaultCollisionConfiguration* config = nullptr;
    btCollisionDispatcher* dispatcher = nullptr;
    btDbvtBroadphase* broadphase = nullptr;
    btCollisionWorld* world = nullptr;
};

inline void buildBulletHall(SBulletHall& h, const char* bench)
{
    for (const char* model : { "hall_shell", "hall_wing" }) {
        SModelFile file;
        std::string error;
        if (!readGltfModelFile(std::string(RUVU_PODS "/WIIMODEL.POD/models/") + model + ".gltf", file, error))
            hallBenchFail(bench, std::string(model) + ": " + error);
        for (const SModelFileCollision& c : file.collisions) {
            const int base = (int)h.vertices.size() / 3;
            for (const CVector& v : c.vertices)
                h.vertices.insert(h.vertices.end(), { v.x, v.y, v.z });
            for (u16 i : c.indices)
                h.indices.push_back(base + i);
        }
    }
    h.mesh = new btTriangleIndexVertexArray((int)h.indices.size() / 3, h.indices.data(), 3 * (int)sizeof(int),
                                            (int)h.vertices.size() / 3, h.vertices.data(), 3 * (int)sizeof(float));
    h.shape = new btBvhTriangleMeshShape(h.mesh, true);
    h.object = new btCollisionObject();
    h.object->setCollisionShape(h.shape);
    h.config = new btDefaultCollisionConfiguration();
    h.dispatcher = new btCollisionDispatcher(h.config);
    h.broadphase = new btDbvtBroadphase();
    h.world = new btCollisionWorld(h.dispatcher, h.broadphase, h.config);
    h.world->addCollisionObject(h.object);
    h.world->updateAabbs();
}
