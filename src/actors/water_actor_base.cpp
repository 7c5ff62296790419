/*
 * Simulates a water surface as a grid of heights that can rise, sink, float bodies and take
 * splashes. Two grids hold the state: current has the latest heights and previous those of the
 * step before, so their difference is the surface's speed. setup bounds the level's values and
 * fills the grids; each frame process moves the water, lets bodies and characters disturb the
 * grids, then has waveStep swap and advance them. getHurt adds splashes, while getWaterHeight and
 * the drawing read current. Heights are stored round calmH, which corresponds to the actor's own
 * y.
 */
#include "actors/water_actor_base.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include "actorbase/character_base.h"
#include "actorbase/damage_info.h"
#include "actorbase/physics_owner.h"
#include "collision/collision_info.h"
#include "core/math/mathutil.h"
#include "core/memory/gtfo.h"
#include "core/memory/profile.h"
#include "core/memory/woxiheap.h"
#include "core/text/reader_writer.h"
#include "core/text/strlist.h"
#include "core/text/strutil.h"
#include "framework/dromel.h"
#include "gamebase/gamebase.h"
#include "physics/core/collision_kernel.h"
#include "physics/core/collision_std.h"
#include "physics/core/mass.h"
#include "physics/core/primitive_cylinder.h"
#include "physics/core/velocity.h"
#include "physics/world/physics.h"
#include "render/resources/material.h"
#include "render/resources/material_cache.h"
#include "render/resources/mini3d.h"
#include "render/scene/display_list.h"
#include "world/baseview.h"

int CWaterActorBase::fileVersion = CWaterActorBase::kFileVersion;
// No creation function is given here, unlike for CWaterActor below; this class supplies the
// properties that CWaterActor inherits.
CEntityClassType CWaterActorBase::classType("CWaterActorBase", nullptr, &CWaterActorBase::fileVersion,
                                            CWaterActorBase::kFileVersion, &CActor::classType,
                                            sizeof(CWaterActorBase));
int CWaterActor::fileVersion = CWaterActor::kFileVersion;
CEntityClassType CWaterActor::classType("CWaterActor", &CWaterActor::CreateFunc, &CWaterActor::fileVersion,
                                        CWaterActor::kFileVersion,
                                        &CWaterActorBase::classType, sizeof(CWaterActor));

// Shared by all waters: named once in initClass, and cached only by waters whose basePassFlag is
// 1.
textureStruct CWaterActorBase::waterTex[CWaterActorBase::kAnimationFrames];

static ProfileTag gTagWaterProcess("CWaterActorBase_process");

namespace {

const int kConditionBytes = 8;
const float kPi = 3.1415927f;
// The wake's reach round a walking character.
const float kWakeRadius = 2.0f;
// The ripple every standing character makes, shared by all waters.
float gWakeFilter;

} // namespace

// The grids stay null until allocMemory runs, and the methods that may be called earlier test
// current or shadow for that. previousDt starts at a thirtieth of a second so that the first wave
// step has a usable ratio.
CWaterActorBase::CWaterActorBase()
    : size(10.0f, 2.0f, 10.0f), maxWaterX(8), maxWaterZ(8), circleFlag(0), underneathFlag(0), groundType(6),
      waterV(400.0f), initRandDH(0.5f), dampen(0.1f), calmH(128.0f), flowSpeed(0.0f), flowHeading(0.0f),
      renderAmbientOnly(false), basePassFlag(0), color(0x245240), opacity(0.25f), isReflective(1), autogenEnvMaps(0),
      state(eDown), heightDelta(0.0f), timeToMoveUp(1.0f), timeToMoveDown(1.0f),
      moveUpCondition("bool <actor>_shouldMoveUp(@CWaterActorBase waterActor)", kConditionBytes),
      moveDownCondition("bool <actor>_shouldMoveDown(@CWaterActorBase waterActor)", kConditionBytes), param(0.0f),
      current(nullptr), previous(nullptr), shadow(nullptr), allocW(0), allocH(0), cellWidth(1.0f), cellDepth(1.0f),
      baseHeight(0.0f), previousDt(1.0f / 30.0f), animationCounter(0), material(nullptr), floatedCount(0)
{
    materialName = "church_water";
    reflectionMap.setName("default_refmap.tga");
    flags |= kActorFlags;
}

CWaterActorBase::~CWaterActorBase()
{
    freeGrids();
    // The actor owns one reference to its material. It is given back here, when the grids are
    // reallocated, and before setup loads the material again.
    if (material)
        CMaterialCache::removeReference(material);
    material = nullptr;
}

void CWaterActorBase::initClass(CEntityClassTypeRegistry* registry)
{
    registry->registerEntityClassType(&classType);
    classType.inheritParentProperties();
    initProperties();
    if (DromelVirtualMachine::isInitialised())
        DromelVirtualMachine::exportClass("CWaterActorBase", "CActor", -1);
    // The textures are static, so naming them belongs to the class and not to each actor. Index 3
    // gives water\water03.tga.
    for (int i = 0; i < kAnimationFrames; i++) {
        char name[32];
        snprintf(name, sizeof name, "water\\water%02d.tga", i);
        waterTex[i].setName(name);
    }
}

void CWaterActorBase::initProperties()
{
#define OFFSET(member) ENTITY_MEMBER_OFFSET(CWaterActorBase, member)
    classType.add(CEntityProperty::eCVector, "Size", "size", OFFSET(size), true, sizeof(CVector));
    classType.add(CEntityProperty::eInt, "Size x (mult of 8)", "maxWaterX", OFFSET(maxWaterX), true, 4);
    classType.add(CEntityProperty::eInt, "Size z (mult of 8)", "maxWaterZ", OFFSET(maxWaterZ), true, 4);
    classType.add(CEntityProperty::eString, "Material", "materialName", OFFSET(materialName), true, sizeof(String));
    classType.add(CEntityProperty::eInt, "Is a circle ?", "circleFlag", OFFSET(circleFlag), true, 4);
    classType.add(CEntityProperty::eInt, "Visible from underneath ?", "underneathFlag", OFFSET(underneathFlag), true,
                  4);
    classType.add(CEntityProperty::eInt, "Ground Type", "groundType", OFFSET(groundType), true, 4);
    classType.add(CEntityProperty::eFloat, "Wave frequency (waterV)", "waterV", OFFSET(waterV), true, 4);
    classType.add(CEntityProperty::eFloat, "Wave amplitude (initRandDH)", "initRandDH", OFFSET(initRandDH), true, 4);
    classType.add(CEntityProperty::eFloat, "Wave dampen", "dampen", OFFSET(dampen), true, 4);
    classType.add(CEntityProperty::eFloat, "Calm height (calmH)", "calmH", OFFSET(calmH), true, 4);
    classType.add(CEntityProperty::eFloat, "Speed water is flowing", "flowSpeed", OFFSET(flowSpeed), true, 4);
    classType.add(CEntityProperty::eFloat, "Headind of flow", "flowHeading", OFFSET(flowHeading), true, 4);
    classType.add(CEntityProperty::eBool, "Render ambient only", "renderAmbientOnly", OFFSET(renderAmbientOnly), true,
                  1);
    classType.add(CEntityProperty::eInt, "Render mode", "basePassFlag", OFFSET(basePassFlag), true, 4);
    classType.add(CEntityProperty::eUnsigned, "Color", "color", OFFSET(color), true, 4);
    classType.add(CEntityProperty::eFloat, "Opacity", "opacity", OFFSET(opacity), true, 4);
    classType.add(CEntityProperty::eInt, "Is reflective?", "isReflective", OFFSET(isReflective), true, 4);
    classType.add(CEntityProperty::eTextureStruct, "Reflection map", "reflectionMap", OFFSET(reflectionMap), true,
                  sizeof(textureStruct));
    classType.add(CEntityProperty::eInt, "Auto-generate reflection maps", "autogenEnvMaps", OFFSET(autogenEnvMaps),
                  true, 4);
    classType.add(CEntityProperty::eInt, "State", "state", OFFSET(state), true, 4);
    classType.add(CEntityProperty::eFloat, "Height delta", "heightDelta", OFFSET(heightDelta), true, 4);
    classType.add(CEntityProperty::eFloat, "Time to move up", "timeToMoveUp", OFFSET(timeToMoveUp), true, 4);
    classType.add(CEntityProperty::eFloat, "Time to move down", "timeToMoveDown", OFFSET(timeToMoveDown), true, 4);
    classType.add(CEntityProperty::eCEventCondition, "Move up condition", "moveUpCondition", OFFSET(moveUpCondition),
                  true, sizeof(CEventCondition));
    classType.add(CEntityProperty::eCEventCondition, "Move down condition", "moveDownCondition",
                  OFFSET(moveDownCondition), true, sizeof(CEventCondition));
    classType.add(CEntityProperty::eFloat, "Raise sequence progress", "param", OFFSET(param), true, 4);
#undef OFFSET
}

void CWaterActor::initClass(CEntityClassTypeRegistry* registry)
{
    registry->registerEntityClassType(&classType);
    classType.inheritParentProperties();
    if (DromelVirtualMachine::isInitialised())
        DromelVirtualMachine::exportClass("CWaterActor", "CWaterActorBase", -1);
}

// ---- Grids ------------------------------------------------------------------------------------------------

namespace {

// A level's grid side as set-up keeps it: the next multiple of 8, at least
// one block and at most the largest grid.
int boundedGridSide(s32 side)
{
    // Sides beyond the limits are settled first, so adding 7 cannot overflow. Between the limits,
    // 13 becomes (13 + 7) & ~7 = 16 and 16 stays 16.
    if (side < CWaterActorBase::kBlock)
        return CWaterActorBase::kBlock;
    if (side > CWaterActorBase::kMaxGridSide)
        return CWaterActorBase::kMaxGridSide;
    return (side + 7) & ~7;
}

float* allocGrid(int cells)
{
    float* grid = (float*)ourMalloc(cells * (int)sizeof(float));
    if (!grid)
        GTFO("Out of memory allocating water");
    return grid;
}

} // namespace

void CWaterActorBase::freeGrids()
{
    ourFree(current);
    ourFree(previous);
    ourFree(shadow);
    // Pointers and sizes are cleared together, so the tests on current and the size comparison in
    // allocMemory never see a freed grid.
    current = previous = shadow = nullptr;
    allocW = allocH = 0;
}

void CWaterActorBase::allocMemory()
{
    const int w = boundedGridSide(maxWaterX), h = boundedGridSide(maxWaterZ);
    // Keeping a grid of the right size matters: readPropertyText may have filled shadow before
    // setup calls this again, and a new allocation would put it back to 1.
    if (shadow && w == allocW && h == allocH)
        return;
    freeGrids();
    if (material)
        CMaterialCache::removeReference(material);
    material = nullptr;
    current = allocGrid(w * h);
    previous = allocGrid(w * h);
    shadow = allocGrid(w * h);
    allocW = w;
    allocH = h;
    for (int i = 0; i < w * h; i++) {
        // A shadow of 1 applies until the level gives its own values. Equal heights in both grids
        // mean a flat surface at rest.
        shadow[i] = 1.0f;
        current[i] = previous[i] = calmH;
    }
}

// ---- Level text -------------------------------------------------------------------------------------------

bool CWaterActorBase::readPropertyText(const char* name, CInStream& in, String& error)
{
    if (__zevi_stricmp(name, "waterShadow") == 0) {
        // Only the grid that exists is read into, whatever sizes the text gave.
        allocMemory();
        // As many values are read as the grid has cells, so the size keys have to come before this
        // one in the text. If the sizes changed afterwards, setup would allocate afresh and the
        // shadow just read would be lost.
        for (int i = 0; i < allocW * allocH; i++)
            if (!CRWBase::readText_float(in, &shadow[i], error))
                return false;
        return true;
    }
    static const struct {
        const char* key;
        int shift;
    } kChannels[] = { { "waterR", 16 }, { "waterG", 8 }, { "waterB", 0 } };
    for (const auto& c : kChannels) {
        if (__zevi_stricmp(name, c.key) == 0) {
            int value;
            if (!CRWBase::readText_int(in, &value, error))
                return false;
            // Replaces one byte of the colour and keeps the others, so the three keys can come in
            // any order. With colour 0x245240, a waterG of 16 gives 0x241040. Only the low 8 bits
            // of the value count.
            color = (color & ~(0xFFu << c.shift)) | (((u32)value & 0xFFu) << c.shift);
            return true;
        }
    }
    return CActor::readPropertyText(name, in, error);
}

bool CWaterActorBase::writeText(CWriter& writer, String& error)
{
    if (!CActor::writeText(writer, error))
        return false;
    // A water that was never set up has no grid yet; this makes one, so that a full set of values
    // is written.
    allocMemory();
    COutStream* out = writer.beginProperty("waterShadow", error);
    if (!out)
        return false;
    // One value a line.
    for (int i = 0; i < allocW * allocH; i++) {
        // The line break goes before each value but the first, so none trails at the end. The
        // number of values is what readPropertyText expects for the same sizes.
        if ((i > 0 && !CRWBase::writeText_cstring(*out, "\n", error)) ||
            !CRWBase::writeText_float(*out, &shadow[i], error))
            return false;
    }
    return writer.endProperty(error);
}

// ---- Set-up -----------------------------------------------------------------------------------------------

bool CWaterActorBase::setup(String& error, CStrList& warnings)
{
    // The level's values could stop the game mid-frame or divide by zero:
    // they are checked and bounded here.
    if (state < eDown || state > eLowering) {
        error.printf("CWaterActorBase '%s' has bad state %d.", getName(), (int)state);
        return false;
    }
    const int w = boundedGridSide(maxWaterX), h = boundedGridSide(maxWaterZ);
    // Plain rounding up gives no warning: 13 becomes 16 on both sides of the comparison. A warning
    // comes when a limit changed the value, as with a side of 0, which is raised to one block.
    if (w != ((maxWaterX + 7) & 0xFFF8) || h != ((maxWaterZ + 7) & 0xFFF8))
        warnings.addf("%s: water grid %d x %d is kept to %d x %d.", getName(), (int)maxWaterX, (int)maxWaterZ, w, h);
    maxWaterX = w;
    maxWaterZ = h;
    // Written as a negated comparison so that a NaN is caught too. A positive side is needed
    // because cellWidth and cellDepth, made from it below, are divisors throughout.
    if (!(size.x >= kMinSide))
        size.x = kMinSide;
    if (!(size.z >= kMinSide))
        size.z = kMinSide;
    if (!(size.y >= 0.0f))
        size.y = 0.0f;
    if (!CActor::setup(error, warnings))
        return false;
    // The level stores the position at the progress given by param, so the part already risen is
    // taken off. With y 10, heightDelta 4 and param 0.25 the base is 9, and process puts the water
    // back at 9 + 4 * 0.25 = 10.
    baseHeight = pos.y - heightDelta * param;
    allocMemory();
    // allocMemory may have kept grids from before, so the heights are levelled here whether or not
    // they are new.
    for (int i = 0; i < allocW * allocH; i++)
        current[i] = previous[i] = calmH;
    if (initRandDH != 0.0f) {
        // The border is left at calmH, where waveStep also holds it. Both grids get the same
        // random value, so the surface starts uneven but without speed.
        for (int r = 1; r < allocH - 1; r++) {
            for (int c = 1; c < allocW - 1; c++) {
                const float v = fRand(calmH - initRandDH, calmH + initRandDH);
                current[r * allocW + c] = previous[r * allocW + c] = v;
            }
        }
    }
    cellWidth = size.x / (float)allocW;
    cellDepth = size.z / (float)allocH;
    // The box is high enough for the larger of the wave amplitude and half the given height:
    // size.y 2 with initRandDH 0.5 gives 1 up and down.
    const float halfY = initRandDH > size.y * 0.5f ? initRandDH : size.y * 0.5f;
    setBoundingBox(CBoundingBox3D(CVector(-size.x * 0.5f, -halfY, -size.z * 0.5f),
                                  CVector(size.x * 0.5f, halfY, size.z * 0.5f)));
    if (!moveUpCondition.setup(error) || !moveDownCondition.setup(error))
        return false;
    if (basePassFlag == 1)
        for (textureStruct& t : waterTex)
            if (!CMini3D::cacheTexture(&t, error, warnings))
                return false;
    if (isReflective && !CMini3D::cacheTexture(&reflectionMap, error, warnings))
        return false;
    animationCounter = 0;
    if ((basePassFlag == 2 || basePassFlag == 3) && !materialName.isEmpty()) {
        // allocMemory drops the material only when it reallocates, so a repeated set-up releases
        // the old reference here before taking a new one.
        if (material)
            CMaterialCache::removeReference(material);
        material = CMaterialCache::loadByName(materialName, 1, error);
        if (!material || !material->cache(error, warnings))
            return false;
    }
    return true;
}

// ---- Frames -----------------------------------------------------------------------------------------------

void CWaterActorBase::process(float dt)
{
    // Cycles through 0 to 30, one step a call whatever dt is, and also while the water is unseen.
    if (++animationCounter > 30)
        animationCounter = 0;
    // Both conditions are asked every frame, in any state. The second one overrides the first, so
    // the water sinks when both hold.
    if (callEventConditionPassingThis(moveUpCondition) > 0)
        state = eRising;
    if (callEventConditionPassingThis(moveDownCondition) > 0)
        state = eLowering;
    switch (state) {
    case eDown:
        param = 0.0f;
        break;
    case eRising:
        // param is the share of heightDelta covered, so the time is for the whole way: with
        // timeToMoveUp 2 and dt 0.5 it grows by 0.25. A time of 0 makes the step infinite for a
        // positive dt, and the clamp below then finishes the move at once.
        param += dt / timeToMoveUp;
        if (param > 1.0f) {
            param = 1.0f;
            state = eUp;
        }
        break;
    case eUp:
        param = 1.0f;
        break;
    case eLowering:
        param -= dt / timeToMoveDown;
        if (param < 0.0f) {
            param = 0.0f;
            state = eDown;
        }
        break;
    default:
        // Set-up refuses other states; a script that writes one is stopped here.
        state = eDown;
        param = 0.0f;
        break;
    }
    // The height is worked out afresh from baseHeight instead of being added to, so rounding
    // errors don't build up. x and z stay where they are.
    const CVector at(pos.x, baseHeight + heightDelta * param, pos.z);
    setPos(&at, nullptr);
    // Water that is out of sight still rises and sinks, but its waves stand still and bodies get
    // no forces from it.
    if (!current || !wasVisible(1))
        return;
    PROFILE_ENTER(gTagWaterProcess);
    // Bodies come before the wave step, so the heights they change are spread in the same frame.
    simPhysicsBodiesOnWater(dt);
    waveStep(dt);
    PROFILE_EXIT(gTagWaterProcess);
    // Set only when a step was made, so it stays the time between the two grids even after a spell
    // out of sight.
    previousDt = dt;
}

void CWaterActorBase::waveStep(float dt)
{
    // The grid one step older becomes the target: each of its cells is read
    // as the previous height before it is overwritten. Afterwards current
    // holds the new heights and previous the ones they came from.
    float* n = previous;
    const float* cur = current;
    previous = current;
    current = n;
    const int W = allocW, H = allocH;
    // The edges are held at calmH, so waves are thrown back there. It also lets the loop below
    // start one cell in and read all four neighbours without bounds tests.
    for (int col = 0; col < W; col++) {
        n[col] = calmH;
        n[(H - 1) * W + col] = calmH;
    }
    for (int row = 0; row < H; row++) {
        n[row * W] = calmH;
        n[row * W + W - 1] = calmH;
    }
    // The squared wave number of an explicit wave equation. With waterV 400, calmH 128 and dt 1/30
    // it is about 0.011. Such a scheme becomes unstable above 0.5, here at a dt of about 0.23
    // seconds, so a higher waterV or a lower calmH shortens the longest usable step.
    const float k = dt * dt * waterV * waterV / (calmH * calmH);
    // Rescales the last height change to this frame's length: a change made over 0.025 seconds
    // counts double when dt is 0.05.
    const float r = previousDt > 0.0f ? dt / previousDt : 1.0f;
    const float floor = calmH - size.y * 0.5f;
    for (int row = 1; row < H - 1; row++) {
        for (int col = 1; col < W - 1; col++) {
            const int i = row * W + col;
            const float cc = cur[i], p = n[i];
            float v = cc + r * (cc - p) + k * (cur[i - 1] + cur[i + 1] + cur[i - W] + cur[i + W] - 4.0f * cc);
            // Waves within initRandDH of calm are never damped, so the surface keeps moving
            // gently. Beyond that a share of the offset is removed: an offset of 1 with dampen 0.1
            // loses 0.1 a second.
            if (fabsf(v - calmH) > initRandDH)
                v -= (v - calmH) * dampen * dt;
            // Keeps troughs from going deeper than half of size.y below calm; there is no matching
            // upper limit. A NaN fails the comparison and is replaced by the floor, so it does not
            // spread through the grid.
            n[i] = v > floor ? v : floor;
        }
    }
}

// ---- Floating bodies --------------------------------------------------------------------------------------

namespace {

const u32 kCharacterClassHash = CEntityClassTypeRegistry::computeHash("CCharacter");

// The volume of a body's first geom by its shape.
float geomVolume(phGeom* geom)
{
    // Serves only the density test for buoyancy. The capsule's length leaves out the round ends,
    // which add a full sphere: radius 1 and length 2 give about 10.5. A convex shape counts as 0.7
    // of its axis-aligned box, so its result changes as it turns. An unknown shape gets 1, which
    // makes its density equal to its mass.
    switch (GeomGetClass(geom)) {
    case eGeomSphere: {
        const float r = GeomSphereGetRadius(geom);
        return 4.0f / 3.0f * kPi * r * r * r;
    }
    case eGeomBox: {
        float sides[4];
        GeomBoxGetLengths(geom, sides);
        return sides[0] * sides[1] * sides[2];
    }
    case eGeomCapsule: {
        float r, length;
        GeomCapsuleGetParams(geom, &r, &length);
        return kPi * r * r * (length + 4.0f / 3.0f * r);
    }
    case eGeomCylinder: {
        float r, length;
        phGeom* hull;
        GeomCylinderGetParams(geom, &r, &length, &hull);
        return kPi * r * r * length;
    }
    case eGeomConvex: {
        const float* b = geom->aabb;
        return 0.7f * (b[1] - b[0]) * (b[3] - b[2]) * (b[5] - b[4]);
    }
    default:
        return 1.0f;
    }
}

CVector vec(const float* v)
{
    return CVector(v[0], v[1], v[2]);
}

} // namespace

void CWaterActorBase::simPhysicsBodiesOnWater(float dt)
{
    // Low-pass filtered noise: at dt 1/30 the line below keeps 0.85 of the old value and adds 0.15
    // of the new random one, so the ripple wanders within about 0.04 instead of jittering. Each
    // water that is simulated advances the shared value.
    const float n = fRand(-0.04f, 0.04f);
    gWakeFilter += 0.15f * (n - 30.0f * dt * gWakeFilter);
    floatedCount = 0;
    if (!gPhysics || !gPhysics->world)
        return;
    phWorld* world = gPhysics->world;
    // Paired with the decrement after the loop. The loop body uses continue and never return; an
    // early return would leave the world locked.
    world->lockDepth++;
    const CBoundingBox3D& box = localBox;
    for (phBody* body = world->firstEnabledBody; body; body = body->nextEnabled) {
        if ((body->flags & kBodyDisabled) || !body->firstGeom)
            continue;
        // The lowest point over all the body's geoms decides whether it touches the water, so a
        // tall body counts as soon as its foot is in.
        float lowest = body->firstGeom->aabb[2];
        for (phGeom* g = body->firstGeom->bodyNext; g; g = g->bodyNext)
            lowest = g->aabb[2] < lowest ? g->aabb[2] : lowest;
        const CVector local = toLocal(CVector(body->position[0], lowest, body->position[2]));
        // There is no test against the bottom of the box here; getWaterHeight limits the depth for
        // floating bodies.
        if (local.x < box.min.x || local.x > box.max.x || local.z < box.min.z || local.z > box.max.z ||
            local.y > box.max.y)
            continue;
        const int column = (int)((local.x + size.x * 0.5f) / cellWidth);
        const int row = (int)((local.z + size.z * 0.5f) / cellDepth);
        const CActor* owner = BodyGetActor(body);
        // Characters make a wake but get no floating force, so they skip the rest of the loop.
        if (owner && owner->isOfTypeHash(kCharacterClassHash)) {
            wakeOfCharacter(local, body, column, row, dt);
            continue;
        }
        const float volume = geomVolume(body->firstGeom);
        const float mass = body->mass.mass;
        const float density = volume > 1e-6f ? mass / volume : mass;
        // Only light bodies are lifted, and only until the count passes kMaxFloated. The others
        // still go through makeBodyFloat and are slowed by the water without being carried.
        const bool buoyant = floatedCount <= kMaxFloated && (density < 1e-4f || mass < 0.002f);
        CVector force, torque;
        if (makeBodyFloat(body, 1.0f, 0.55f, force, torque, buoyant, dt, 0.0f, 0.0f)) {
            floatedCount++;
            if (force.lengthSq() > 0.0f)
                BodyAddExternalForce(body, force.x, force.y, force.z);
            if (torque.lengthSq() > 0.0f)
                BodyAddExternalTorque(body, torque.x, torque.y, torque.z);
        }
        // Something falling fast into the water pushes the surface down.
        const float vy = body->linearVel[1];
        const CVector centre = toLocal(vec(body->firstGeom->position));
        float& was = cell(previous, row, column);
        const float now = cell(current, row, column);
        // Applies when the body's lowest point has reached the box while its centre is still
        // above, and the surface is not already sinking by 2 a second or more. Raising the older
        // height makes the surface look as if it were falling, and waveStep carries that speed on:
        // a fall of 10 pushes it down at 4 a second, and from 17.5 the push stays at 7.
        if (vy < -8.0f && centre.y > box.max.y && dt > 0.0f && (now - was) / dt > -2.0f) {
            const float push = -0.4f * vy;
            was += dt * (push < 7.0f ? push : 7.0f);
        }
    }
    world->lockDepth--;
}

void CWaterActorBase::wakeOfCharacter(const CVector& local, phBody* body, int column, int row, float dt)
{
    CVector v = dirMat.xformI2B(vec(body->linearVel));
    v.y = 0.0f;
    const float speed = v.length();
    if (speed <= 0.1f) {
        // Standing: a ripple at the four diagonal cells, wrapping at the edges.
        for (int dr = -1; dr <= 1; dr += 2)
            for (int dc = -1; dc <= 1; dc += 2)
                cell(current, row + dr, column + dc) += gWakeFilter;
        return;
    }
    const CVector dir = v / speed;
    // The wake is centred half a foot ahead of the character, in grid coordinates that start at
    // the box's corner.
    const float gx = local.x + 0.5f * dir.x + size.x * 0.5f, gz = local.z + 0.5f * dir.z + size.z * 0.5f;
    const int reachC = (int)(kWakeRadius / cellWidth) + 1, reachR = (int)(kWakeRadius / cellDepth) + 1;
    const int c0 = (int)(gx / cellWidth), r0 = (int)(gz / cellDepth);
    float ahead = 0.0f, behind = 0.0f;
    // The first pass sums the weights before and behind the character, the second shares out the
    // displacement by them. What is raised in front thus equals what is taken away behind, 0.4 *
    // speed * dt each: at speed 5 and dt 1/30 about 0.067, whatever the cell size.
    for (int pass = 0; pass < 2; pass++) {
        for (int r = r0 - reachR; r <= r0 + reachR; r++) {
            for (int c = c0 - reachC; c <= c0 + reachC; c++) {
                const float wx = c * cellWidth - gx, wz = r * cellDepth - gz;
                const float d = sqrtf(wx * wx + wz * wz), t = wx * dir.x + wz * dir.z;
                // The weight is 0 beside the centre and full from half a foot ahead or behind. It
                // is also full up to a distance of 0.75 and falls to 0 at the wake's radius of 2.
                const float along = 2.0f * fabsf(t) < 1.0f ? 2.0f * fabsf(t) : 1.0f;
                float across = 0.8f * (kWakeRadius - d);
                across = across < 0.0f ? 0.0f : across > 1.0f ? 1.0f : across;
                const float w = along * across;
                if (pass == 0) {
                    (t > 0.0f ? ahead : behind) += w;
                } else if (t > 0.0f) {
                    // With large cells no cell may carry weight on this side; the test avoids
                    // dividing by that zero sum.
                    if (ahead > 0.0f)
                        cell(current, r, c) += 0.4f * speed * dt * w / ahead;
                } else if (behind > 0.0f) {
                    cell(current, r, c) -= 0.4f * speed * dt * w / behind;
                }
            }
        }
    }
}

bool CWaterActorBase::makeBodyFloat(phBody* body, float, float depthOffset, CVector& force, CVector& torque,
                                    bool buoyant, float, float waterVelX, float waterVelZ) const
{
    force = CVector(0.0f, 0.0f, 0.0f);
    torque = CVector(0.0f, 0.0f, 0.0f);
    const CVector at = vec(body->position);
    float h;
    if (!getWaterHeight(at, &h))
        return false;
    // The offset makes a body count as in the water while its centre is still that far above the
    // surface: with offset 0.55, surface 10 and centre 10.2 the depth is 0.35.
    float depth = depthOffset + h - at.y;
    if (depth <= 0.0f)
        return false;
    // Zero depth removes just the lift; the drag below still acts. This has to come after the test
    // above, or no heavy body would count as being in the water.
    if (!buoyant)
        depth = 0.0f;
    const float m = body->mass.mass;
    const CVector v = vec(body->linearVel), w = vec(body->angularVel);
    CVector f = v * (-0.01f * m * v.length());
    depth = depth < 1.0f ? depth : 1.0f;
    // Replaces the vertical part of the drag from the line above the cap. The lift grows with
    // depth up to 64 times the mass at depth 1, and the speed term damps the bobbing. A still body
    // at depth 0.35 gets 22.4 times its mass.
    f.y = m * (64.0f * depth - 8.0f * v.y);
    const float ux = v.x - waterVelX, uz = v.z - waterVelZ;
    const float s2 = ux * ux + uz * uz;
    // Extra sideways drag relative to the water's flow, from a speed of a little over 1. At speed
    // 5 it is 0.2 * 24 = 4.8 times the mass. The second figure takes over near speed 150, where
    // the squared one would grow beyond it.
    if (s2 > 1.1f) {
        const float s = sqrtf(s2);
        const float drag0 = 0.2f * (s2 - 1.0f), drag1 = 30.0f * s;
        const float drag = m * (drag0 < drag1 ? drag0 : drag1);
        f.x -= ux / s * drag;
        f.z -= uz / s * drag;
    }
    const float w2 = w.lengthSq();
    float k = 0.05f;
    // Spin damping rises the same way: a spin of 3 radians a second gives 0.05 + 0.01 * 5 = 0.1,
    // and for very fast spins the growth is linear.
    if (w2 > 4.2f) {
        const float a = 0.01f * (w2 - 4.0f), b = 10.0f * sqrtf(w2);
        k += a < b ? a : b;
    }
    CVector wl = dirMat.xformI2B(w);
    // Elements 0, 5 and 10 are the diagonal of a matrix stored four to a row. Scaling by inertia
    // lets heavy and light bodies lose their spin at a similar rate.
    wl.x *= body->mass.inertia[0];
    wl.y *= body->mass.inertia[5];
    wl.z *= body->mass.inertia[10];
    const CVector t = dirMat.xformB2I(wl) * -k;
    // A body at rest in still water is left alone, so that it may sleep.
    if (body->autoDisableTimer != 1.0f || f.length() > m || w2 > 0.1f) {
        force = f;
        torque = t;
    }
    // Also true when the forces were left at zero, so a resting body still counts among the
    // floated ones.
    return true;
}

bool CWaterActorBase::getWaterHeight(const CVector& point, float* height) const
{
    if (!current)
        return false;
    const CVector local = toLocal(point);
    const float gx = local.x + size.x * 0.5f, gz = local.z + size.z * 0.5f;
    // The far edges are excluded, which keeps the cell numbers below inside the grid. Points up to
    // 5 above the box and 20 below it still count as over or in this water.
    if (gx < 0.0f || gz < 0.0f || gx >= size.x || gz >= size.z || local.y > localBox.max.y + 5.0f ||
        local.y < localBox.min.y - 20.0f)
        return false;
    // Takes the height of the one cell under the point, without blending. With the actor at y 10,
    // a cell of 128.3 and calmH 128 the surface is at 10.3. A caller that passes null learns only
    // whether the point is in range.
    if (height)
        *height = pos.y + cell(current, (int)(gz / cellDepth), (int)(gx / cellWidth)) - calmH;
    return true;
}

bool CWaterActorBase::getHurt(SDamageInfo& damage)
{
    // Set before the base class sees the damage, so it is in place for that call.
    damage.flags[0] = true;
    if (!CActor::getHurt(damage) || !current)
        return false;
    const CVector local = toLocal(damage.notify.result.point);
    const float hx = size.x * 0.5f, hz = size.z * 0.5f;
    const float gx = local.x + hx, gz = local.z + hz;
    if (gx <= 0.0f || gx > size.x || gz <= 0.0f || gz > size.z)
        return false;
    // For round water the hit has to lie in the ellipse that fits the rectangle: a point at 0.8 of
    // both half sides gives 1.28 and misses.
    if (circleFlag && (local.x / hx) * (local.x / hx) + (local.z / hz) * (local.z / hz) > 1.0f)
        return false;
    int column = (int)(gx / cellWidth), row = (int)(gz / cellDepth);
    // A hit exactly on the far edge passes the range test and would give a number one past the
    // last cell, so both are clamped.
    column = column < allocW - 1 ? column : allocW - 1;
    row = row < allocH - 1 ? row : allocH - 1;
    const float strength = damage.strength < 20.0f ? damage.strength : 20.0f;
    const float I = 0.3f * strength + damage.continuousStrength;
    float c = fRand(I, 2.0f * I);
    const float r = fRand(-I * 0.5f, I * 0.5f);
    const float T = gGameBase ? gGameBase->frameSeconds : 1.0f / 30.0f;
    const int i = row * allocW + column;
    const float s = (current[i] - previous[i]) / T;
    // s is how fast the cell already rises. c is cut so that the two together reach at most 2 * I,
    // which keeps repeated hits from building an ever higher spike: with I 6 and s 5, c is at most
    // 7.
    if (c + s > 2.0f * I)
        c = 2.0f * I - s;
    // A speed times the frame time is a height. Changing current but not previous also leaves that
    // speed behind for the next wave step.
    current[i] += (c + r) * T;
    for (int dr = -1; dr <= 1; dr++) {
        for (int dc = -1; dc <= 1; dc++) {
            const int rr = row + dr, cc = column + dc;
            if ((dr == 0 && dc == 0) || rr < 0 || rr >= allocH || cc < 0 || cc >= allocW)
                continue;
            // Straight neighbours get only the random part and diagonal ones half of the full
            // splash, which makes the ring uneven. Neighbours outside the grid are skipped, not
            // wrapped.
            current[rr * allocW + cc] += (dr == 0 || dc == 0) ? r * T : (c + r) * T * 0.5f;
        }
    }
    return true;
}

// ---- Queries ----------------------------------------------------------------------------------------------

bool CWaterActorBase::collideWithMe(CCollisionInfo& query)
{
    // Written before the purpose is looked at, so the query carries this ground type even when the
    // result is false.
    query.context.groundType = groundType;
    switch (query.purpose) {
    case kCollisionPurposeCamera:
    case 5:
        return collideWithVisibleWater(query);
    case kCollisionPurposeActorBoxes:
        return collideWithMyBoundingBox(query);
    default:
        return false;
    }
}

bool CWaterActorBase::collideWithVisibleWater(CCollisionInfo& query)
{
    CCollisionInfo local;
    query.instance(pos, dirMat, &local);
    CBoundingBox3D visible = localBox;
    // Lowers the top of the tested box to half a foot above the middle: with size.y 10 it drops by
    // 4.5, from 5 to 0.5. A height of 1 or less leaves the box as it is.
    const float lower = size.y * 0.5f - 0.5f;
    if (lower > 0.0f)
        visible.max.y -= lower;
    if (!local.intersectBox(visible))
        return false;
    if (circleFlag) {
        // The test is on the point where the box was hit. A hit in a corner outside the ellipse
        // counts as a miss.
        const CVector& p = local.getResult().point;
        const float hx = size.x * 0.5f, hz = size.z * 0.5f;
        if ((p.x / hx) * (p.x / hx) + (p.z / hz) * (p.z / hz) > 1.0f)
            return false;
    }
    // The result is carried back to the caller's space only for a hit, so a miss leaves no hit in
    // the query.
    query.instanceRestore(pos, dirMat, local);
    return true;
}

// ---- Drawing ----------------------------------------------------------------------------------------------

void CWaterActorBase::fillRenderData(SWaterRenderData* d) const
{
    d->position = pos;
    d->orientation = dirMat;
    d->animationCounter = animationCounter;
    // Unlike the plain values, heights, shadow, material and reflectionMap are pointers to what
    // the actor holds, so these must stay alive until the node has been drawn.
    d->heights = current;
    d->size = size;
    d->cellWidth = cellWidth;
    d->cellDepth = cellDepth;
    d->gridW = allocW;
    d->gridH = allocH;
    d->calmH = calmH;
    d->initRandDH = initRandDH;
    d->shadow = shadow;
    d->color = color;
    d->renderMode = basePassFlag;
    d->isReflective = isReflective;
    d->circleFlag = circleFlag;
    d->opacity = opacity;
    d->material = material;
    d->reflectionMap = const_cast<textureStruct*>(&reflectionMap);
}

void CWaterActorBase::addToDisplayList(CDisplayList& list)
{
    // Nothing is drawn before the grids exist, nor in lists of lighting generation 3.
    if (!current || list.renderOptions.lightingGeneration == 3)
        return;
    // Water not meant to be seen from below is dropped once the camera is at or under the wave
    // troughs: with the actor at y 10 and initRandDH 0.5, from 9.5 down. A list without a view
    // skips this test.
    if (!underneathFlag && list.view && CBaseView::fromScene(list.view)->position.y <= pos.y - initRandDH)
        return;
    SWaterRenderData data;
    fillRenderData(&data);
    instance(list);
    // The frame is noted only when a node was really added, so water that the list turned away
    // does not count as seen.
    if (list.addNode(localBox, waterActorRenderCallbackGen2, eDLNodeOwnTransform | eDLNodeHasTransparent,
                     (int)sizeof data, &data))
        lastVisibleFrame = (s32)gFrameNumber;
    list.instanceRestore();
}
