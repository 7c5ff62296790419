#include "physics/world/physics.h"

#include <new>
#include <string.h>

#include "core/io/woxstream.h"
#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"
#include "core/system.h"
#include "physics/core/collision_space.h"
#include "physics/core/primitive_set.h"
#include "physics/core/velocity.h"
#include "physics/core/collision_kernel.h"
#include "world/portbvt.h"

static CPhysics thePhysics;
CPhysics* gPhysics = &thePhysics;
CSweepObjects gSweepObjects;
const float gPhysicsWeightScale = 1000.0f;

u8 InfinityValueBytes[4] = { 0x00, 0x00, 0x80, 0x7F };

namespace {

// Puts the infinity's little-endian bytes into the host's order once, at
// start-up, before any physics runs.
struct SInfinityValueOrder {
    SInfinityValueOrder()
    {
        u32 word;
        memcpy(&word, InfinityValueBytes, sizeof word);
        FixBytes(word);
        memcpy(InfinityValueBytes, &word, sizeof word);
    }
} infinityValueOrder;

} // namespace

float getInfinityValue()
{
    float value;
    memcpy(&value, InfinityValueBytes, sizeof value);
    return value;
}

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
    const float mass = BodyGetMassValue(body);
    return mass > 0.0f ? 1.0f / mass : 0.0f;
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

// A world with the driver's constraint parameters and gravity.
static phWorld* createWorld(float erp)
{
    phWorld* world = WorldCreate();
    WorldSetCFM(world, 0.00001f);
    WorldSetERP(world, erp);
    WorldSetGravity(world, 0.0f, -32.0f, 0.0f);
    return world;
}

void CPhysics::init()
{
    if (world)
        return;
    world = createWorld(0.5f);
    space = SimpleSpaceCreate(nullptr);
    WorldSetGravity(world, gravity.x, gravity.y, gravity.z);
    chunkWorld = createWorld(0.5f);
    chunkSpace = SimpleSpaceCreate(nullptr);
    WorldSetERP(chunkWorld, 0.75f);
    setSimRate(60.0f);
}

void CPhysics::kill()
{
    killSet();
    if (space)
        SpaceDestroy(space);
    if (world)
        WorldDestroy(world);
    if (chunkSpace)
        SpaceDestroy(chunkSpace);
    if (chunkWorld)
        WorldDestroy(chunkWorld);
    space = chunkSpace = nullptr;
    world = chunkWorld = nullptr;
}

void CPhysics::setSimRate(float rate)
{
    simRate = rate;
    const float erp = rate <= 30.0f ? 0.75f : 0.5f;
    if (world)
        WorldSetERP(world, erp);
    // Said at most once a second of engine time; the first call only
    // starts the count.
    const u32 now = getTime();
    const u32 kOneSecond = 1179648;
    if (!simRateTimeRecorded) {
        simRateTimeRecorded = true;
        simRateTime = now;
    } else if ((s32)(now - simRateTime) < 0) {
        simRateTime = now;
    } else if (now - simRateTime >= kOneSecond) {
        debugPrintf("CPhysics::setSimRate: %.1f fps, %.2f erp\n", rate, erp);
        simRateTime = now;
    }
}

void CPhysics::setGravity(const CVector& g)
{
    gravity = g;
    if (world)
        WorldSetGravity(world, g.x, g.y, g.z);
}

void CPhysics::initSet()
{
    if (!physSetID) {
        physSetID = CreateSet(nullptr);
        physSetID->flags &= ~(u32)(kGeomOwnsPose | kGeomMoved);
        GeomSetCategoryBits(physSetID, 1);
        GeomSetCollideBits(physSetID, 0xFFFFFFFFu);
    }
    if (!contactGroup)
        contactGroup = JointGroupCreate(0);
    if (!chunkContactGroup)
        chunkContactGroup = JointGroupCreate(0);
}

void CPhysics::killSet()
{
    if (physSetID)
        GeomDestroy(physSetID);
    if (contactGroup)
        JointGroupDestroy(contactGroup);
    if (chunkContactGroup)
        JointGroupDestroy(chunkContactGroup);
    physSetID = nullptr;
    contactGroup = chunkContactGroup = nullptr;
}

// ---- The sweep objects' slots ----------------------------------------------------------------

void CSweepObjects::reset()
{
    objectCount = 0;
    freeHead = 0;
    for (int i = 0; i < kMaxObjects; i++) {
        nextFree[i] = i + 1 < kMaxObjects ? i + 1 : -1;
        slots[i].geom = nullptr;
        slots[i].active = 0;
    }
}

int CSweepObjects::addObject(phGeom* geom)
{
    if (geom->sweepIndex >= 0)
        return 1;   // entered already: a second slot would never be freed
    if (freeHead < 0)
        GTFO("CSweepObjects::addObject - Too many objects (currently %d slots)", (int)kMaxObjects);
    const int slot = freeHead;
    freeHead = nextFree[slot];
    objectCount++;
    nextFree[slot] = -2;
    geom->sweepIndex = slot;
    slots[slot].geom = geom;
    slots[slot].active = 1;
    return 1;
}

int CSweepObjects::removeObject(int* index)
{
    const u32 slot = (u32)*index;
    if (slot >= (u32)kMaxObjects || !slots[slot].active)
        return -2;
    nextFree[slot] = freeHead;
    freeHead = (int)slot;
    objectCount--;
    slots[slot].geom = nullptr;
    slots[slot].active = 0;
    *index = -1;
    return 1;
}

phGeom* CSweepObjects::getObject(int index) const
{
    return (u32)index < (u32)kMaxObjects && slots[index].active ? slots[index].geom : nullptr;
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
