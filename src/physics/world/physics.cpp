#include "physics/world/physics.h"

#include <new>

#include "collision/portbvt.h"
#include "core/memory/gtfo.h"
#include "physics/core/ph_body.h"

static CPhysics thePhysics;
CPhysics* gPhysics = &thePhysics;
CSweepObjects gSweepObjects;
const float gPhysicsWeightScale = 1000.0f;

float CPhysics::convertLbsToMass(float lbs)
{
    if (lbs < 0.5f)
        lbs = 0.5f;
    if (lbs > 10000.0f)
        lbs = 10000.0f;
    return lbs / gPhysicsWeightScale;
}

float CPhysics::convertMassToLbs(float mass)
{
    return mass * gPhysicsWeightScale;
}

void resetPhysicsManager()
{
}

float computeInvEffectiveMass(phBody* body, const SCollisionResult&)
{
    Mass mass;
    BodyGetMass(body, &mass);
    return mass.mass > 0.0f ? 1.0f / mass.mass : 0.0f;
}

void CPhysics::process(float seconds, int steps)
{
    if (steps <= 0 || seconds <= 0.0f)
        return;
    const float step = seconds / (float)steps;
    for (int i = 0; i < steps; i++) {
        stepCount++;
        simulatedSeconds += step;
    }
}

void CPhysics::init()
{
    if (!chunkWorld) {
        chunkWorld = WorldCreate();
        WorldSetGravity(chunkWorld, 0.0f, -32.0f, 0.0f);
    }
    if (!chunkSpace)
        chunkSpace = SpaceCreate();
    initialised = true;
}

void CPhysics::kill()
{
    killSet();
    SpaceDestroy(chunkSpace);
    chunkSpace = nullptr;
    WorldDestroy(chunkWorld);
    chunkWorld = nullptr;
    initialised = false;
}

void CPhysics::initSet()
{
    if (physSetID)
        return;
    physSetID = CreateSet(nullptr);
    physSetID->flags &= ~(u32)(kGeomOwnsPose | kGeomMoved);
    GeomSetCategoryBits(physSetID, 1);
    GeomSetCollideBits(physSetID, 0xFFFFFFFFu);
}

void CPhysics::killSet()
{
    GeomDestroy(physSetID);
    physSetID = nullptr;
}

// ---- The sweep objects' quadtree --------------------------------------------------------------

void CSweepObjects::initQuadtree(const CBoundingBox3D& levelBox)
{
    freeQuadtree();
    quadtree = new (std::nothrow) SQuadnode[kQuadtreeNodes];
    if (!quadtree)
        GTFO("Out of memory");
    quadtree[0].box = levelBox;
    for (int k = 0; k < kQuadtreeNodes; k++) {
        SQuadnode& n = quadtree[k];
        n.centre = n.box.center();
        for (int q = 0; q < 4; q++) {
            const int c = 4 * k + 1 + q;
            if (c >= kQuadtreeNodes) {
                n.child[q] = -1;
                continue;
            }
            n.child[q] = (s16)c;
            CBoundingBox3D& b = quadtree[c].box;
            b = n.box;
            if (q & 1)
                b.min.x = n.centre.x;
            else
                b.max.x = n.centre.x;
            if (q & 2)
                b.min.z = n.centre.z;
            else
                b.max.z = n.centre.z;
        }
    }
}

void CSweepObjects::freeQuadtree()
{
    delete[] quadtree;
    quadtree = nullptr;
}

// ---- Ground types ---------------------------------------------------------------------------------

namespace {

struct SGroundType {
    const char* code;
    u32 debugColour;
};

const SGroundType kGroundTypes[31] = {
    { "df", 0xFFFF00FF }, { "no", 0xFFFF00FF }, { "co", 0xFF808080 }, { "di", 0xFF808080 },
    { "gr", 0xFF808080 }, { "me", 0xFF808080 }, { "wa", 0xFF0000C8 }, { "wo", 0xFF808080 },
    { "ma", 0xFF808080 }, { "mu", 0xFF808080 }, { "ca", 0xFF808080 }, { "bl", 0xFFFF0000 },
    { "gl", 0xFF808080 }, { "gv", 0xFF808080 }, { "lv", 0xFFFF00FF }, { "br", 0xFFFF00FF },
    { "fl", 0xFFB4988F }, { "sn", 0xFFC8C8C8 }, { "ra", 0xFF646464 }, { "pl", 0xFFFF00FF },
    { "sh", 0xFFFF00FF }, { "dr", 0xFFFF00FF }, { "cr", 0xFFFF00FF }, { "ta", 0xFFFF00FF },
    { "hl", 0xFFFF00FF }, { "bp", 0xFFFF00FF }, { "ws", 0xFF0000C8 }, { "as", 0xFFFF00FF },
    { "gb", 0xFFFF00FF }, { "cb", 0xFF825748 }, { "wb", 0xFF808000 },
};

} // namespace

const char* getGroundTypeCode(int groundType)
{
    return groundType >= 0 && groundType < 31 ? kGroundTypes[groundType].code : "df";
}

u32 getGroundTypeDebugColor(int groundType)
{
    return groundType >= 0 && groundType < 31 ? kGroundTypes[groundType].debugColour : 0xFFFF00FFu;
}
