// The world the character tests run in: a game object with the actor
// classes, the physics driver, and a level: the sample disc's first hall as
// the disc builder converts it, or a floor the test lays out. The test
// character is the plain character class with a standing figure's capsule
// (radius 1, 5 tall) and no model.
#pragma once

#include <string.h>

#include <vector>

#include "actors/box_actor.h"
#include "characters/character.h"
#include "physics/core/joint.h"
#include "support/actor_support.h"
#include "support/tree_support.h"
#include "world/navmesh.h"

class CTestCharacter : public CCharacter {
public:
    explicit CTestCharacter(float height = 5.0f, float radius = 1.0f)
    {
        capsuleHeight = height;
        capsuleRadius = radius;
    }
    // Counts the deaths the collision step causes.
    void dieNow() override
    {
        deaths++;
        CCharacter::dieNow();
    }
    int deaths = 0;
    // Counts the game's passes after posing.
    void processPresentationPostPose(float dt) override
    {
        postPoses++;
        CCharacter::processPresentationPostPose(dt);
    }
    int postPoses = 0;
};

// A solid box standing in the level at the origin of its actor: every
// query but the camera's meets its box; it may let others rest on it.
class CTestBlock : public CLevelActor {
public:
    bool setup(String& error, CStrList& warnings) override
    {
        flags |= kActorFlag_Collides;
        return CActorBase::setup(error, warnings);
    }
    bool collideWithMe(CCollisionInfo& query) override;
};

// The same as a box actor, the kind whose top is never kept as a floor.
class CTestBoxActor : public CBoxActor {
public:
    bool setup(String& error, CStrList& warnings) override
    {
        flags |= kActorFlag_Collides;
        return CActorBase::setup(error, warnings);
    }
    bool collideWithMe(CCollisionInfo& query) override;
};

// A contact group of the two geoms, each contact with its normal (pointing
// into the first geom) and, when given, its point, kept in its own zeroed
// memory.
struct SContactGroup {
    std::vector<u64> memory;
    phJointContactGroup* group;

    SContactGroup(phGeom* g1, phGeom* g2, const std::vector<CVector>& normals, const std::vector<CVector>& points = {})
        : memory((sizeof(phJointContactGroup) + normals.size() * sizeof(phJointContact)) / sizeof(u64) + 1, 0)
    {
        group = reinterpret_cast<phJointContactGroup*>(memory.data());
        group->geom1 = g1;
        group->geom2 = g2;
        group->jointCount = (int)normals.size();
        phJointContact* joints = contactGroupJoints(group);
        for (size_t i = 0; i < normals.size(); i++) {
            const float n[3] = { normals[i].x, normals[i].y, normals[i].z };
            memcpy(joints[i].contact.geom.normal, n, sizeof n);
            if (i < points.size()) {
                const float p[3] = { points[i].x, points[i].y, points[i].z };
                memcpy(joints[i].contact.geom.position, p, sizeof p);
            }
        }
    }
};

class CharacterTest : public ActorTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The hall and its wing from disc-src, as the level; the hall's floor
    // lies at y = 0 between its walls at x = -20 and 20.
    void loadHall();
    // The hall's walkable mesh, as the disc builder converts it, becomes the
    // level's navigation mesh (until the test ends).
    void loadHallMesh();
    // One room from -50 to 50 on every axis holding the triangles, loaded
    // as the named set.
    void loadFloor(const std::vector<STreeTri>& tris, const char* name = "floor");
    // A listed, set-up test character standing at the point in the mode.
    CTestCharacter* makeCharacter(const char* name, const CVector& at, EPhysicsMode mode = ePhysicsModeLocked,
                                  float height = 5.0f, float radius = 1.0f);
    void setFrameTime(float seconds);
    // Listed, set-up and enabled blocks with the box (world frame).
    CTestBlock* makeBlock(const char* name, const CBoundingBox3D& box, bool restable = true);
    CTestBoxActor* makeBoxActor(const char* name, const CBoundingBox3D& box);

    CNavMesh hallMesh;
    CNavMesh* savedNavMesh = nullptr;
};
