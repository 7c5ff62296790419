/*
 * Simulates a hanging cloth as a grid of vertices joined by links, and draws it from both sides.
 * setup lays out the grid with its links, pins and index lists; process then moves the free
 * vertices under gravity and wind, and constrainVertex holds each to its links, the floor, nearby
 * characters and a wall. The simulation works on world positions and velocities, from which
 * worldToBody derives the body positions that drawing, hits and the bounding box use. A cloth near
 * its rest shape with nothing to disturb it is not stepped.
 */
#include "actors/curtain.h"

#include <math.h>
#include <new>
#include <string.h>

#include "collision/collision_info.h"
#include "core/math/mathutil.h"
#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"
#include "core/memory/profile.h"
#include "core/script_binding.h"
#include "actorbase/actor_base_globals.h"
#include "actorbase/character_base.h"
#include "actorbase/damage_info.h"
#include "framework/dromel.h"
#include "gamebase/gamebase.h"
#include "render/resources/material.h"
#include "render/resources/material_cache.h"
#include "render/resources/mini3d.h"
#include "render/scene/display_list.h"

int CCurtain::fileVersion = CCurtain::kFileVersion;
CEntityClassType CCurtain::classType("CCurtain", &CCurtain::CreateFunc, &CCurtain::fileVersion,
                                     CCurtain::kFileVersion, &CActor::classType, sizeof(CCurtain));

// Scratch space shared by all curtains. process refills it through buildCrashList before
// constrainVertex reads it, so the entries belong to the curtain being stepped and two curtains
// must not be stepped at the same time.
CVector CCurtain::crashCenter[CCurtain::kMaxCrashes];
SCrash CCurtain::crashList[CCurtain::kMaxCrashes];
int CCurtain::crashCount;
// Set while setup settles a cinched cloth, so that process steps it even though it is unseen and
// undisturbed.
bool CCurtain::setupSim;

static ProfileTag gTagCurtainProcess("CCurtain_process");
static ProfileTag gTagCurtainBuildCrashList("CCurtain_processBuildCrashList");
static ProfileTag gTagCurtainAddToDisplayList("CCurtain_addToDisplayList");
static ProfileTag gTagCurtainDisplayListCallback("CCurtain_displayListCallback");

namespace {

const float kSettleStep = 1.0f / 30.0f;
const int kSettleSteps = 60;
const float kRestDistance = 0.2f;   // a vertex farther from its rest place keeps the cloth awake
const float kCalmWind = 0.01f;
const float kHitTime = 0.0666667f;
const float kFloorGap = 0.1f;
const float kCharacterHeight = 6.0f;

// Closes the profile tag in the destructor, which covers the early returns of the functions that
// use it.
class CScopedCurtainTimer {
public:
    explicit CScopedCurtainTimer(ProfileTag& t) : tag(t) { PROFILE_ENTER(tag); }
    ~CScopedCurtainTimer() { PROFILE_EXIT(tag); }

private:
    ProfileTag& tag;
};

CCurtain* scriptCurtain(const CScriptArgs& args, const char* function)
{
    return static_cast<CCurtain*>(scriptActorObject(args, 0, "CCurtain", function, &CCurtain::classType));
}

void CCurtain_letGo_proxy(void* block)
{
    CScriptArgs args(block);
    if (CCurtain* curtain = scriptCurtain(args, "letGo"))
        curtain->letGo();
}

void CCurtain_setMaxWind_proxy(void* block)
{
    CScriptArgs args(block);
    if (CCurtain* curtain = scriptCurtain(args, "setMaxWind"))
        curtain->setMaxWind(args.getVector(1));
}

void CCurtain_setMinWind_proxy(void* block)
{
    CScriptArgs args(block);
    if (CCurtain* curtain = scriptCurtain(args, "setMinWind"))
        curtain->setMinWind(args.getVector(1));
}

void CCurtain_setWindTime_proxy(void* block)
{
    CScriptArgs args(block);
    if (CCurtain* curtain = scriptCurtain(args, "setWindTime"))
        curtain->setWindTime(args.getFloat(1));
}

// Tests each axis by itself rather than the length of the wind.
bool withinCalm(const CVector& v)
{
    return fabsf(v.x) <= kCalmWind && fabsf(v.y) <= kCalmWind && fabsf(v.z) <= kCalmWind;
}

} // namespace

CCurtain::CCurtain()
    : curtainSize(4.0f, 4.0f, 0.1f), materialName("bowl_chrome1"), opacity(1.0f), transp(0), cinchedTop(1),
      cinchedLeft(0), cinchedRight(0), cinchedBottom(0), falling(0),
      letGoCondition("bool <actor>_shouldLetGo(@CCurtain curtain)", 8), simulateMe(1), patchSize(1.0f), twoSided(0),
      zigZag(0), specFlag(0.0f), centerCinch(1.0f), wallZ(0.0f), doNotDamage(0), weight(1.0f), dampen(0.99f),
      spring(0.0f), friction(0.5f), gravity(32.0f), maxWindTime(0.5f), hitFloor(0), material(nullptr),
      maxWind(0.0f, 0.0f, 0.0f), minWind(0.0f, 0.0f, 0.0f), vertexCount(0), vertices(nullptr), inverseStep(0.0f),
      quadsAcross(0), quadsDown(0), drawBuffer(nullptr), triangleCount(0), frontIndices(nullptr),
      backIndices(nullptr), floorY(0.0f), awake(0), vertexCapacity(0), hitTimer(0.0f),
      currentWind(0.0f, 0.0f, 0.0f), windTimer(0.0f)
{
    // A box for the default 4 by 4 by 0.1 cloth, with 0.1 to spare above and below; worldToBody
    // replaces it once setup has a grid.
    setBoundingBox(CBoundingBox3D(CVector(-2.0f, -0.1f, -0.05f), CVector(2.0f, 4.1f, 0.05f)));
}

CCurtain::~CCurtain()
{
    freeGrid();
}

void CCurtain::initClass(CEntityClassTypeRegistry* registry)
{
    registry->registerEntityClassType(&classType);
    classType.inheritParentProperties();
#define OFFSET(member) ENTITY_MEMBER_OFFSET(CCurtain, member)
// The property name is the member's own name, so renaming a member also renames its property. The
// size is fixed at that of an s32, which the member has to match.
#define INT_PROPERTY(label, member) \
    classType.add(CEntityProperty::eInt, label, #member, OFFSET(member), true, sizeof(s32))
#define FLOAT_PROPERTY(label, member) \
    classType.add(CEntityProperty::eFloat, label, #member, OFFSET(member), true, sizeof(float))
    classType.add(CEntityProperty::eCVector, "Size", "curtainSize", OFFSET(curtainSize), true, sizeof(CVector));
    classType.add(CEntityProperty::eString, "Material", "materialName", OFFSET(materialName), true,
                  sizeof(DynamicString));
    FLOAT_PROPERTY("Opacity", opacity);
    INT_PROPERTY("Is transparent ?", transp);
    INT_PROPERTY("Cinched Top ?", cinchedTop);
    INT_PROPERTY("Cinched Left ?", cinchedLeft);
    INT_PROPERTY("Cinched Right ?", cinchedRight);
    INT_PROPERTY("Cinched Bottom ?", cinchedBottom);
    INT_PROPERTY("Is Falling ?", falling);
    classType.add(CEntityProperty::eCEventCondition, "Let go condition", "letGoCondition", OFFSET(letGoCondition),
                  true, sizeof(CEventCondition));
    INT_PROPERTY("Simulated ?", simulateMe);
    FLOAT_PROPERTY("Patch size", patchSize);
    INT_PROPERTY("Is Two sided ?", twoSided);
    INT_PROPERTY("Is zig-zagged ?", zigZag);
    FLOAT_PROPERTY("Specular", specFlag);
    FLOAT_PROPERTY("Center Cinch", centerCinch);
    FLOAT_PROPERTY("Wall Z", wallZ);
    INT_PROPERTY("Is invincible ?", doNotDamage);
    FLOAT_PROPERTY("Weight", weight);
    FLOAT_PROPERTY("Dampen", dampen);
    FLOAT_PROPERTY("Spring", spring);
    FLOAT_PROPERTY("Friction", friction);
    FLOAT_PROPERTY("Gravity", gravity);
    FLOAT_PROPERTY("Max wind hold time", maxWindTime);
    INT_PROPERTY("Hit Floor ?", hitFloor);
#undef FLOAT_PROPERTY
#undef INT_PROPERTY
#undef OFFSET
    if (!DromelVirtualMachine::isInitialised())
        return;
    DromelVirtualMachine::exportClass("CCurtain", "CActor", -1);
    DromelVirtualMachine::exportNativeFunction("CCurtain", "void letGo()", CCurtain_letGo_proxy);
    DromelVirtualMachine::exportNativeFunction("CCurtain", "void setMaxWind(vector windVelocity)",
                                               CCurtain_setMaxWind_proxy);
    DromelVirtualMachine::exportNativeFunction("CCurtain", "void setMinWind(vector windVelocity)",
                                               CCurtain_setMinWind_proxy);
    DromelVirtualMachine::exportNativeFunction("CCurtain", "void setWindTime(float value)",
                                               CCurtain_setWindTime_proxy);
}

int CCurtain::getMemorySizeInBytes()
{
    // Each vertex of capacity counts 32 bytes of draw buffer besides its simulation data. Each
    // quad has 6 indices of 2 bytes in both lists, which makes 24.
    return CActor::getMemorySizeInBytes() + vertexCapacity * (32 + (int)sizeof(SCurtainVertex)) +
           quadsAcross * quadsDown * 24;
}

// Returns the curtain to its state without a grid. The zero vertexCount makes process, worldToBody
// and addToDisplayList return early, and the null pointers allow another call.
void CCurtain::freeGrid()
{
    CMini3D::free32(drawBuffer);
    drawBuffer = nullptr;
    delete[] vertices;
    vertices = nullptr;
    delete[] frontIndices;
    frontIndices = nullptr;
    delete[] backIndices;
    backIndices = nullptr;
    vertexCount = vertexCapacity = triangleCount = 0;
    CMaterialCache::removeReference(material);
    material = nullptr;
}

// ---- Set-up ------------------------------------------------------------------------------------

bool CCurtain::setup(String& error, CStrList& warnings)
{
    if (!CActor::setup(error, warnings))
        return false;
    // The grid is the size over the patch: a patch of no size never fits,
    // nor does a size without end.
    if (!(patchSize > 0.0f) || !isfinite(patchSize) || !isfinite(curtainSize.x) || !isfinite(curtainSize.y)) {
        error.printf("CCurtain::setup - %s: patchSize %g for a size of %g x %g makes no grid", getName(),
                     (double)patchSize, (double)curtainSize.x, (double)curtainSize.y);
        return false;
    }
    float width, height;
    int columns, rows;
    // Doubles the patch until the grid fits in kMaxVertices, and patchSize keeps the larger value.
    // A 4 by 4 cloth with a patch of 1 has 4 quads each way and 5 * 5 = 25 vertices. The count is
    // taken in double so that a huge size cannot overflow an int.
    for (;;) {
        // A side shorter than the patch is widened to it, which leaves at least one quad each way
        // and no division by zero below.
        width = curtainSize.x > patchSize ? curtainSize.x : patchSize;
        height = curtainSize.y > patchSize ? curtainSize.y : patchSize;
        const double across = floor((double)width / patchSize), down = floor((double)height / patchSize);
        if ((across + 1.0) * (down + 1.0) <= (double)kMaxVertices) {
            quadsAcross = (int)across;
            quadsDown = (int)down;
            break;
        }
        patchSize *= 2.0f;
    }
    columns = quadsAcross + 1;
    rows = quadsDown + 1;

    // A repeated setup must release the old grid and material before the pointers are overwritten.
    freeGrid();
    vertexCount = columns * rows;
    vertexCapacity = vertexCount + kSpareVertices;
    drawBuffer = CMini3D::alloc32(vertexCapacity);
    vertices = new (std::nothrow) SCurtainVertex[vertexCapacity];
    const int indexCount = quadsAcross * quadsDown * 6;
    frontIndices = new (std::nothrow) u16[indexCount];
    backIndices = new (std::nothrow) u16[indexCount];
    if (!drawBuffer || !vertices || !frontIndices || !backIndices)
        GTFO("CCurtain::setup - Out of memory");
    // The loops below append at linkCount and set pinned only where it applies, so both must start
    // at zero.
    memset((void*)vertices, 0, sizeof(SCurtainVertex) * (size_t)vertexCount);

    // The whole quads are stretched to fill the size: a width of 4.5 with a patch of 1 gives 4
    // quads of 1.125.
    const float dx = width / (float)quadsAcross, dy = height / (float)quadsDown;
    const int middleRow = rows / 2;
    for (int j = 0; j < rows; j++) {
        for (int i = 0; i < columns; i++) {
            SCurtainVertex& v = vertices[j * columns + i];
            const float x0 = -width / 2.0f + (float)i * dx;
            float x = x0;
            // Draws the middle row in by centerCinch, about one side edge when a side is cinched
            // and about the middle otherwise. In the latter case a cinch of 0.5 moves a vertex at
            // -2 to -1.
            if (j == middleRow && centerCinch != 1.0f) {
                if (cinchedLeft)
                    x = (x0 - width / 2.0f) * centerCinch + width / 2.0f;
                else if (cinchedRight)
                    x = (x0 + width / 2.0f) * centerCinch - width / 2.0f;
                else
                    x = x0 * centerCinch;
            }
            const float y = height - (float)j * dy;
            float z = 0.0f;
            // The folds repeat every four columns: with dx at 1, z runs 0, -0.5, 0, 0.5.
            if (zigZag)
                z = i % 4 == 1 ? -dx / 2.0f : i % 4 == 3 ? dx / 2.0f : 0.0f;
            v.restPosition = CVector(x, y, z);
            // Keeps the coordinate between 1/128 and 127/128, just inside the texture's edges. It
            // is taken from x0, so cinching does not shift the picture. A two-sided cloth halves
            // it to stay in the left half.
            v.u = 1.0f / 128.0f + ((x0 + width / 2.0f) / width) * 252.0f / 256.0f;
            if (twoSided)
                v.u *= 0.5f;
            v.v = 1.0f / 128.0f + (1.0f - y / height) * 252.0f / 256.0f;
            // process skips pinned vertices. The sides are pinned only when centerCinch is 1,
            // since the settling below could not draw pinned sides in.
            if (j == 0 && cinchedTop)
                v.pinned = 1;
            else if (j == rows - 1 && cinchedBottom)
                v.pinned = 1;
            else if (i == 0 && cinchedLeft && centerCinch == 1.0f)
                v.pinned = 1;
            else if (i == columns - 1 && cinchedRight && centerCinch == 1.0f)
                v.pinned = 1;
            v.corner = (i == 0 || i == columns - 1) && (j == 0 || j == rows - 1);
        }
    }
    for (int j = 0; j < rows; j++) {
        for (int i = 0; i < columns; i++) {
            SCurtainVertex& v = vertices[j * columns + i];
            const int self = j * columns + i;
            // A vertex links to its left, right and upper neighbours but not to the one below, so
            // a vertical link is handled by its lower end alone. Vertices off the top row and the
            // side columns have three links, which getHurt relies on.
            if (i > 0)
                v.links[v.linkCount++] = self - 1;
            if (i < columns - 1)
                v.links[v.linkCount++] = self + 1;
            if (j > 0)
                v.links[v.linkCount++] = self - columns;
            // Lengths are measured on the laid-out shape, with its cinch and folds, and are not
            // measured again after settling.
            for (int l = 0; l < v.linkCount; l++)
                v.restLengths[l] = (v.restPosition - vertices[v.links[l]].restPosition).length();
            v.position = v.restPosition;
            v.velocity = CVector(0.0f, 0.0f, 0.0f);
        }
    }
    triangleCount = 0;
    int k = 0;
    for (int j = 0; j < quadsDown; j++) {
        for (int i = 0; i < quadsAcross; i++) {
            // The corners run top left, bottom left, bottom right, top right. With 5 columns the
            // first quad is 0, 5, 6, 1. The back list holds the same triangles in the opposite
            // winding.
            const u16 a = (u16)(j * columns + i), b = (u16)(a + columns), c = (u16)(b + 1), d = (u16)(a + 1);
            const u16 front[6] = { a, b, c, a, c, d };
            const u16 back[6] = { d, c, a, c, b, a };
            memcpy(frontIndices + k, front, sizeof front);
            memcpy(backIndices + k, back, sizeof back);
            k += 6;
            triangleCount += 2;
        }
    }
    // process moves worldPosition, so it has to be filled before any step; the way back then fits
    // the bounding box to the new grid.
    bodyToWorld();
    worldToBody();
    flags |= kActorFlag_Collides;
    // Must come before the settling, because process may evaluate the condition.
    if (!letGoCondition.setup(error))
        return false;

    // Lets a cinched cloth hang before it is first seen. The 60 calls of 1/30 second step half
    // that time each, one second of motion in all, and the resulting shape becomes the rest shape
    // that the sleep test compares with.
    if (centerCinch != 1.0f) {
        setupSim = true;
        for (int s = 0; s < kSettleSteps; s++)
            process(kSettleStep);
        for (int i = 0; i < vertexCount; i++)
            vertices[i].restPosition = vertices[i].position;
        setupSim = false;
    }
    // Setup clears the wind limits, so limits set before it are lost.
    maxWind = minWind = CVector(0.0f, 0.0f, 0.0f);

    material = CMaterialCache::loadByName(materialName, 1, error);
    if (!material || !material->cache(error, warnings))
        return false;
    // A random start in the hold time keeps curtains set up together from changing their wind in
    // step.
    windTimer = fRand(0.0f, 1.0f) * maxWindTime;
    return true;
}

// ---- Frames ------------------------------------------------------------------------------------

void CCurtain::bodyToWorld()
{
    for (int i = 0; i < vertexCount; i++)
        vertices[i].worldPosition = pos + dirMat.xformB2I(vertices[i].position);
}

// Derives the body positions from the world ones and refits the bounding box, so it has to follow
// each change to worldPosition.
void CCurtain::worldToBody()
{
    if (vertexCount <= 0)
        return;
    CBoundingBox3D box;
    for (int i = 0; i < vertexCount; i++) {
        vertices[i].position = dirMat.xformI2B(vertices[i].worldPosition - pos);
        if (i == 0)
            box.setToPoint(vertices[i].position);
        else
            box.add(vertices[i].position);
    }
    // A flat cloth has no depth, so any side of the box that is nearly zero is widened by 0.0001.
    if (fabsf(box.max.x - box.min.x) <= 0.0001f)
        box.max.x += 0.0001f;
    if (fabsf(box.max.y - box.min.y) <= 0.0001f)
        box.max.y += 0.0001f;
    if (fabsf(box.max.z - box.min.z) <= 0.0001f)
        box.max.z += 0.0001f;
    setBoundingBox(box);
}

void CCurtain::buildCrashList(const CBoundingBox3D& box)
{
    CScopedCurtainTimer timer(gTagCurtainBuildCrashList);
    // Cleared before the early return, so that the entries of the curtain stepped before cannot be
    // used again.
    crashCount = 0;
    if (!gGameBase)
        return;
    // Once kMaxCrashes characters are listed, the rest have no effect on the cloth in this step.
    for (int c = 0; c < gGameBase->characterCount && crashCount < kMaxCrashes; c++) {
        // The list holds the actors of the character classes, which all
        // derive from the characters' base.
        CActor* actor = gGameBase->characters[c];
        CCharacterBase* character =
            static_cast<CCharacterBase*>(CEntity::cast(actor, CCharacterBase::classType.getNameHash()));
        if (!character || character->getDeadState() >= 2)
            continue;
        const CVector centre = character->getPos();
        float height = character->getCapsuleHeight();
        // A negative capsule height is replaced by 6 feet.
        if (height < 0.0f)
            height = kCharacterHeight;
        const float radius = character->getCapsuleRadius();
        // Compares boxes in world space, taking the character's position as the bottom of its
        // capsule.
        if (centre.y > box.max.y || centre.y + height < box.min.y || centre.x + radius < box.min.x ||
            centre.x - radius > box.max.x || centre.z + radius < box.min.z || centre.z - radius > box.max.z)
            continue;
        crashCenter[crashCount] = centre;
        // A quarter of the radius is added on top: a height of 6 with a radius of 1 gives 6.25.
        crashList[crashCount].height = height + 0.25f * radius;
        crashList[crashCount].radius = radius;
        crashList[crashCount].velocity = character->getInertialVelocity();
        crashCount++;
    }
}

// Pinned vertices are left out. The distances are compared as squares, 0.04 for the limit of 0.2,
// which saves a root per vertex.
bool CCurtain::anyVertexAwayFromRest() const
{
    for (int i = 0; i < vertexCount; i++) {
        const SCurtainVertex& v = vertices[i];
        if (!v.pinned && (v.position - v.restPosition).lengthSq() > kRestDistance * kRestDistance)
            return true;
    }
    return false;
}

void CCurtain::process(float dt)
{
    CScopedCurtainTimer timer(gTagCurtainProcess);
    // A frame of no time has no step to take (the links divide by it).
    if (!(dt > 0.0f) || vertexCount <= 0)
        return;
    // Runs down before the returns below, so a hit also wears off while the curtain is unseen. The
    // clamp gives the exact 0 that the sleep test compares with.
    hitTimer -= dt;
    if (hitTimer < 0.0f)
        hitTimer = 0.0f;
    // The cloth is stepped by half the frame's time, and the wind timer runs on this halved time
    // too.
    const float h = dt / 2.0f;
    // An unseen cloth stands still unless it is falling or being settled by setup.
    if (!wasVisible(1) && !falling && !setupSim)
        return;
    if (!simulateMe)
        return;
    // A cloth with a condition is held still until the condition comes true; falling then stays
    // set, and the steps continue from there.
    if (!letGoCondition.isEmpty()) {
        if (callEventConditionPassingThis(letGoCondition) > 0)
            falling = 1;
        if (!falling)
            return;
    }
    if (hitFloor)
        floorY = getFloorHeight() + kFloorGap;
    // Turns a position correction made within the step into the matching velocity.
    inverseStep = 1.0f / h;
    CBoundingBox3D box;
    box.setToPoint(vertices[0].worldPosition);
    for (int i = 1; i < vertexCount; i++)
        box.add(vertices[i].worldPosition);
    buildCrashList(box);

    // A new wind is drawn between the limits whenever the hold time runs out. As h is half of dt,
    // a hold of 0.5 lasts about one second of frame time.
    windTimer += h;
    if (windTimer > maxWindTime) {
        windTimer -= maxWindTime;
        currentWind.x = fRand(minWind.x, maxWind.x);
        currentWind.y = fRand(minWind.y, maxWind.y);
        currentWind.z = fRand(minWind.z, maxWind.z);
    }
    // With nothing acting on it, the cloth is stepped only while some free vertex is more than 0.2
    // from its rest place.
    if (crashCount == 0 && !falling && hitTimer == 0.0f && !setupSim && withinCalm(currentWind)) {
        awake = anyVertexAwayFromRest();
        if (!awake)
            return;
    } else {
        awake = 1;
    }

    for (int i = 0; i < vertexCount; i++)
        vertices[i].touching = 0;
    // Scales the loss with the step. A dampen of 0.99 at h = 1/60 gives 1 - 3 * 0.005, or about
    // 0.985.
    const float damping = 1.0f - 180.0f * (1.0f - sqrtf(dampen)) * h;
    // Random pushes add up by the root of their number, so shorter steps need larger ones for the
    // same flutter: the scale is 1 at h = 1/60 and 2 at 1/240.
    const float gustScale = 1.0f / sqrtf(60.0f * h);
    for (int i = 0; i < vertexCount; i++) {
        SCurtainVertex& v = vertices[i];
        if (v.pinned)
            continue;
        v.velocity *= damping;
        // Gravity, the gust and a drag, the vertex's weight cancelling out
        // of force over mass.
        const float gust = 1.0f + fRand(-0.5f, 0.5f) * gustScale;
        // An upward wind of 60 at a gust of 1 gives 32 and just balances gravity. The drag grows
        // with speed and so limits how fast a vertex can fall.
        const CVector acceleration =
            (CVector(0.0f, -32.0f, 0.0f) + currentWind * (gust * 32.0f / 60.0f) - v.velocity * 3.0f) * 3.0f;
        v.velocity += acceleration * h;
        // Uses the velocity just updated. Vertices go from the top row down, so the links pull
        // towards upper and left neighbours that have already taken this step.
        v.worldPosition += v.velocity * h;
        constrainVertex(&v);
    }
    // Applied after all vertices are done, because a link can still change the velocity of an
    // earlier neighbour. A vertex in several contacts is slowed just once.
    for (int i = 0; i < vertexCount; i++)
        if (vertices[i].touching)
            vertices[i].velocity *= friction;
    // Once every vertex is at or below floorY the cloth has landed, and clearing simulateMe ends
    // the stepping.
    if (hitFloor) {
        bool allDown = true;
        for (int i = 0; i < vertexCount && allDown; i++)
            allDown = vertices[i].worldPosition.y <= floorY;
        if (allDown)
            simulateMe = 0;
    }
    worldToBody();
}

// Corrects one vertex after its move: first the links, then the floor, the characters and the
// wall. Later corrections win, so a link may end the step a little stretched where a character
// pushes the cloth.
void CCurtain::constrainVertex(SCurtainVertex* vertex)
{
    CVector& p = vertex->worldPosition;
    for (int l = 0; l < vertex->linkCount; l++) {
        SCurtainVertex& other = vertices[vertex->links[l]];
        const CVector d = p - other.worldPosition;
        const float length = d.length();
        const float rest = vertex->restLengths[l];
        if (length > rest) {
            // Moves this vertex back by the whole excess: at a length of 1.25 and a rest of 1, by
            // 0.25. The neighbour keeps its position and takes half of the velocity change, unless
            // it is pinned, when this vertex takes it all.
            const CVector c = d * ((length - rest) / length);
            p -= c;
            if (other.pinned) {
                vertex->velocity -= c * inverseStep;
            } else {
                vertex->velocity -= c * (inverseStep * 0.5f);
                other.velocity += c * (inverseStep * 0.5f);
            }
        } else if (length > 0.01f && length < rest) {
            // A short link pushes back by the spring's share of what is missing: with a length of
            // 0.5, a rest of 1 and a spring of 0.5, by 0.25. The lower limit of 0.01 avoids
            // dividing by almost nothing, and a spring of 0 gives no push.
            const CVector push = d * ((rest - length) / length * spring);
            p += push;
            vertex->velocity += push * inverseStep;
        }
    }
    if (hitFloor && p.y < floorY) {
        vertex->velocity = CVector(0.0f, 0.0f, 0.0f);
        // Set to exactly floorY, which is the value the landing test in process accepts.
        p.y = floorY;
        vertex->touching = 1;
    }
    for (int c = 0; c < crashCount; c++) {
        const CVector& b = crashCenter[c];
        const SCrash& crash = crashList[c];
        if (p.y < b.y || p.y > b.y + crash.height)
            continue;
        const float hx = p.x - b.x, hz = p.z - b.z;
        const float across = sqrtf(hx * hx + hz * hz);
        if (across > crash.radius)
            continue;
        const CVector old = p;
        // The upper end of the capsule is a half sphere. With a height of 6.25 and a radius of 1
        // its centre is 5.25 up; below that the sides are straight and the push is horizontal.
        if (p.y > b.y + crash.height - crash.radius) {
            const CVector top = b + CVector(0.0f, crash.height - crash.radius, 0.0f);
            const CVector out = p - top;
            const float distance = out.length();
            // Inside the straight column but outside the rounded top, so there is no contact.
            if (!(distance < crash.radius))
                continue;
            if (distance > 0.0f)
                p = top + out * (crash.radius / distance);
            else
                p = top + CVector(0.0f, crash.radius, 0.0f);
        } else if (across > 0.0f) {
            p.x = b.x + hx * (crash.radius / across);
            p.z = b.z + hz * (crash.radius / across);
        } else {
            // On the axis no outward direction exists, so the vertex goes out along +x.
            p.x = b.x + crash.radius;
        }
        // The push becomes velocity, and the character's own velocity is added so that the cloth
        // is swept along.
        vertex->velocity += (p - old) * inverseStep;
        vertex->touching = 1;
        vertex->velocity += crash.velocity;
    }
    // The wall is a plane in the curtain's own frame, and 0 means there is none. At a wallZ of
    // -0.5 a vertex at -0.7 is put back to -0.5; the velocity is left alone.
    if (wallZ != 0.0f) {
        CVector local = dirMat.xformI2B(p - pos);
        if ((wallZ < 0.0f && local.z < wallZ) || (wallZ > 0.0f && local.z > wallZ)) {
            local.z = wallZ;
            p = pos + dirMat.xformB2I(local);
        }
    }
}

// ---- Hits and queries --------------------------------------------------------------------------

bool CCurtain::getHurt(SDamageInfo& damage)
{
    if (doNotDamage)
        return false;
    damage.handled = 0;
    // Further hits are ignored until process has run the timer down, about 1/15 second.
    if (hitTimer > 0.0f)
        return false;
    // The vertex positions compared here are in the curtain's frame, so the point is brought there
    // first. The impulse stays in world axes, like the velocities.
    const CVector local = dirMat.xformI2B(damage.notify.result.point - pos);
    SCurtainVertex* nearest = nullptr;
    float best = 9999.9f;
    for (int i = 0; i < vertexCount; i++) {
        const float distance = (vertices[i].position - local).length();
        if (distance < best) {
            best = distance;
            nearest = &vertices[i];
        }
    }
    // The top row and the side columns hold the cloth up: they never move
    // for a hit.
    if (!nearest || nearest->linkCount < 3)
        return false;
    if (damage.damageType == eDamageBullet) {
        // A bullet replaces the velocity and leaves hitTimer alone, so the next bullet is not held
        // off.
        nearest->velocity = damage.notify.impulse;
        return true;
    }
    nearest->velocity += damage.notify.impulse * 4.0f;
    // Besides holding off further hits, the running timer keeps process from letting the cloth
    // sleep.
    hitTimer = kHitTime;
    debugPrintf("getting hurt\n");
    return true;
}

bool CCurtain::collideWithMe(CCollisionInfo& query)
{
    // Queries with these purposes pass through the cloth and leave the query unchanged.
    switch (query.purpose) {
    case 0:
    case 1:
    case kCollisionPurposeCamera:
    case kCollisionPurposeFloorProbe:
    case 12:
        return false;
    default:
        break;
    }
    const bool hit = collideWithMyBoundingBox(query);
    query.context.groundType = 0;
    return hit;
}

// ---- Drawing -------------------------------------------------------------------------------------

void CCurtain::addToDisplayList(CDisplayList& list)
{
    if (!material || vertexCount <= 0)
        return;
    CScopedCurtainTimer timer(gTagCurtainAddToDisplayList);
    const bool seeThrough = transp || opacity < 1.0f;
    // The node's data is the pointer itself rather than the curtain, which is why the callback
    // dereferences twice. The curtain must still exist when the list is drawn.
    CCurtain* self = this;
    instance(list);
    if (list.addNode(localBox, renderCallback, seeThrough ? eDLNodeHasTransparent : eDLNodeHasOpaque,
                     (int)sizeof self, &self))
        lastVisibleFrame = (s32)gFrameNumber;
    // Undoes the instance call above and has to run whether or not the node was added.
    list.instanceRestore();
}

// Rebuilds the whole draw buffer from the current body positions, draws the front, then changes
// the same buffer in place and draws the back.
void CCurtain::renderCallback(SDisplayListCallbackInfo* info)
{
    CScopedCurtainTimer timer(gTagCurtainDisplayListCallback);
    const CCurtain& c = **(CCurtain* const*)info->node->userData;
    const int columns = c.quadsAcross + 1, rows = c.quadsDown + 1;
    SVertex* buffer = (SVertex*)c.drawBuffer;
    // Each vertex's normal across its neighbours: right minus left crossed
    // with up minus down, so that the rest shape faces +z.
    for (int j = 0; j < rows; j++) {
        for (int i = 0; i < columns; i++) {
            const CVector& p = c.vertices[j * columns + i].position;
            // On an edge the missing neighbour is replaced by the vertex itself, which gives a
            // one-sided difference.
            const CVector across = c.vertices[j * columns + (i + 1 < columns ? i + 1 : i)].position -
                                   c.vertices[j * columns + (i > 0 ? i - 1 : i)].position;
            const CVector up = c.vertices[(j > 0 ? j - 1 : j) * columns + i].position -
                               c.vertices[(j + 1 < rows ? j + 1 : j) * columns + i].position;
            CVector n = across.crossProduct(up);
            const float length = n.length();
            // Folded or coinciding neighbours can give a zero cross product; +z stands in to avoid
            // dividing by zero.
            n = length > 0.0f ? n / length : CVector(0.0f, 0.0f, 1.0f);
            const SCurtainVertex& v = c.vertices[j * columns + i];
            buffer[j * columns + i] = SVertex{ p.x, p.y, p.z, n.x, n.y, n.z, v.u, v.v };
        }
    }
    // These settings are static and shared with other drawing, so they are saved before the
    // material is selected and put back at the end.
    const int saveCull = CMini3D::cullMode, saveBlend = CMini3D::blendFlag;
    const u32 saveColour = CMini3D::constantColorARGB;
    c.material->select();
    if (c.transp || c.opacity < 1.0f) {
        CMini3D::blendFlag = 1;
        CMini3D::setupFlags();
    }
    CMini3D::setOpacity(c.opacity);
    CMini3D::setCullMode(0);
    CMini3D::polyList(buffer, c.vertexCount, c.frontIndices, c.triangleCount);
    // The back: the normals turned round and, for a two-sided cloth, the
    // right half of the texture.
    for (int i = 0; i < c.vertexCount; i++) {
        // Reusing the buffer relies on polyList having finished with the front's vertices. The
        // half added to u matches the halving in setup.
        SVertex& v = buffer[i];
        v.nx = -v.nx;
        v.ny = -v.ny;
        v.nz = -v.nz;
        if (c.twoSided)
            v.u += 0.5f;
    }
    CMini3D::polyList(buffer, c.vertexCount, c.backIndices, c.triangleCount);
    CMini3D::setCullMode(saveCull);
    CMini3D::blendFlag = saveBlend;
    // The restored blend flag is applied here, just as the changed one was above.
    CMini3D::setupFlags();
    CMini3D::setARGB(saveColour);
}
