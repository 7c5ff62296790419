/*
 * Shows a breakable pane as one quad with a physics box, and turns it into flying pieces when
 * something breaks it. Contacts, damage and scripts all end in shatter(), which measures the
 * floor, retires the box and has spider() cut a web of cells around the hit and clip them to the
 * pane. The pieces live in a ring shared by all panes and are linked into their owner's loose or
 * framed list. process() then moves the loose ones, lets framed ones go one at a time and disables
 * the pane when both lists are empty. The display callback draws either the quad or the two lists,
 * once as glass and once as reflection.
 */
#include "actors/glass.h"

#include <math.h>
#include <string.h>

#include "actorbase/actor_base_globals.h"
#include "actorbase/damage_info.h"
#include "actorbase/physics_owner.h"
#include "collision/collision_info.h"
#include "core/math/mathutil.h"
#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"
#include "core/memory/profile.h"
#include "core/script_binding.h"
#include "core/text/reader_writer.h"
#include "core/text/strlist.h"
#include "core/text/strutil.h"
#include "framework/dromel.h"
#include "gamebase/gamebase.h"
#include "physics/core/collision_kernel.h"
#include "physics/core/collision_std.h"
#include "physics/core/velocity.h"
#include "physics/world/physics.h"
#include "render/render_hooks.h"
#include "render/resources/mini3d.h"
#include "render/scene/display_list.h"
#include "world/portal_set.h"

int CGlass::fileVersion = CGlass::kFileVersion;
CEntityClassType CGlass::classType("CGlass", &CGlass::CreateFunc, &CGlass::fileVersion, CGlass::kFileVersion,
                                   &CActor::classType, sizeof(CGlass));

// Storage for the pieces of all panes. A slot with an owner is also linked into one of that pane's
// lists, so it must be unlinked before it is reused; a null owner marks it free.
SPiece CGlass::pieceList[CGlass::kMaxPieces];
// The slot the next piece takes. It goes round the ring, so when the pool is full the longest-held
// slots are overwritten first.
int CGlass::nextPiece;
// Scratch space for spider(), filled afresh by each shatter and not read afterwards.
CVector CGlass::spiderVertex[CGlass::kSpiderRings][CGlass::kSpiderSpokes];
// Shared by all panes, these handles cap how many shard bursts run at once; the array below does
// the same for their sounds.
int CGlass::partEffectArray[CGlass::kShardSlots];
HSoundInstance CGlass::soundEffectArray[CGlass::kShardSlots];

static ProfileTag gTagGlassRender("CGlass_render");
static ProfileTag gTagGlassProcess("CGlass_process");
static ProfileTag gTagGlassDisplayListCallback("CGlass_displayListCallback");
static ProfileTag gTagGlassAddToDisplayList("CGlass_addToDisplayList");

namespace {

const float kThickness = 0.1f;
// Used when no ray finds ground: pieces then fall until their life runs out.
const float kNoFloor = -999.9f;
const float kFloorProbeLength = 64.0f;
// Compared with a piece's delay, which is a distance in feet: a piece 10 feet from the hit starts
// moving after half a second.
const float kWaveSpeed = 20.0f;          // feet a second
// The wave counter stops growing here, after 50 seconds at that speed.
const float kWaveEnd = 1000.0f;
const float kFirstRelease = 1.5f;        // seconds before the frame lets go
const float kBurstDrop = 1.5f;           // a landing this far below its start bursts
const float kPieceLife = 2.0f;
const float kTwoPi = 6.2831855f;
const char kShardCue[] = "glass/break";
const int kGroundTypeGlass = 12;         // "gl"

// The index lists of a piece of n sides: a fan over the front vertices
// (0, i, i + 1), then one over the back vertices in the other winding.
struct SPieceIndices {
    // Room for two fans of kMaxSides - 2 triangles, three indices each.
    u16 index[2 * (SPiece::kMaxSides - 2) * 3];

    // Expects the front vertices at 0 to n - 1 and the back ones at n to 2n - 1, as
    // computeVertexList() lays them out. For n = 4 the front is 0 1 2, 0 2 3 and the back 7 6 4, 6
    // 5 4.
    void build(int n)
    {
        int k = 0;
        for (int i = 1; i <= n - 2; i++) {
            index[k++] = 0;
            index[k++] = (u16)i;
            index[k++] = (u16)(i + 1);
        }
        for (int j = 0; j <= n - 3; j++) {
            index[k++] = (u16)(2 * n - 1 - j);
            index[k++] = (u16)(2 * n - 2 - j);
            index[k++] = (u16)n;
        }
    }
};

const SPieceIndices* pieceIndices(int n)
{
    // Built once, on the first call, for each side count that can be drawn. Other counts give
    // null, which the two render methods treat as fatal.
    static SPieceIndices lists[SPiece::kMaxSides + 1];
    static bool built;
    if (!built) {
        for (int i = 3; i <= SPiece::kMaxSides; i++)
            lists[i].build(i);
        built = true;
    }
    return n >= 3 && n <= SPiece::kMaxSides ? &lists[n] : nullptr;
}

// A piece keeps the pane's look until its last second, then fades out:
// its life starts at two seconds, and drawn at full life it would be twice
// as opaque as the pane (and its reflection, added on top, white).
float pieceFade(float life)
{
    // A life of 1.4 gives 1, 0.25 gives 0.25, and a life that has just dipped below zero gives 0
    // instead of a negative opacity.
    return life >= 1.0f ? 1.0f : life > 0.0f ? life : 0.0f;
}

// The reflection map's coordinates of a world point: where it lies in the
// view, so that the map slides across the glass as the eye moves.
void reflectionCoordinates(const CMatrix& view, const CVector& eye, const CVector& world, float* u, float* v)
{
    CVector s = view.xformI2B(world - eye);
    // Depth is held at 1 or more, so a point beside or behind the eye neither divides by zero nor
    // flips the map. A point 2 to the right and 4 ahead gets u = 0.5 + 0.5 * 2 / 4 = 0.75; v runs
    // the other way, as texture rows go down.
    s.z = s.z < 1.0f ? 1.0f : s.z;
    *u = 0.5f + 0.5f * s.x / s.z;
    *v = 0.5f - 0.5f * s.y / s.z;
}

// A draw of the shared generator in [0, 1).
float glassRand()
{
    return fRand(0.0f, 1.0f);
}

// The Sutherland-Hodgman step shared by the four clips: keeps the part of
// the outline where inside() holds, each cut edge ending at the crossing.
template <typename Inside, typename Cross>
void clipOutline(SPiece& out, const SPiece& source, Inside inside, Cross cross)
{
    // The mark is inherited, so a piece cut by an earlier clip stays an edge piece even if this
    // one leaves it whole. The result is written while the source is read, so the two must be
    // different pieces.
    out.edge = source.edge;
    int n = 0;
    for (int i = 0; i < source.count; i++) {
        const CVector& a = source.outline[i];
        // The modulo joins the last corner to the first, closing the outline.
        const CVector& b = source.outline[(i + 1) % source.count];
        const bool ina = inside(a), inb = inside(b);
        // A kept corner goes out before the crossing that follows it, which preserves the winding.
        // A quad with one corner outside comes out with five: three kept and two crossings.
        // Corners past the array's limit are dropped.
        if (ina && n < SPiece::kMaxClipSides)
            out.outline[n++] = a;
        if (ina != inb) {
            if (n < SPiece::kMaxClipSides)
                out.outline[n++] = cross(a, b);
            // A cut means the piece touches the frame; spider() uses this to choose its list.
            out.edge = 1;
        }
    }
    out.count = n;
}

CVector crossAtX(const CVector& a, const CVector& b, float x)
{
    // Called just for an edge whose ends lie on opposite sides of the line, so the divisor is not
    // zero. From (1, 0) to (3, 4) at x = 2, t is 0.5 and the crossing (2, 2).
    const float t = (x - a.x) / (b.x - a.x);
    return CVector(x, a.y + (b.y - a.y) * t, 0.0f);
}

CVector crossAtY(const CVector& a, const CVector& b, float y)
{
    // The same guarantee holds here for y: one end passed the inside test and the other failed it.
    const float t = (y - a.y) / (b.y - a.y);
    return CVector(a.x + (b.x - a.x) * t, y, 0.0f);
}

CGlass* scriptGlass(const CScriptArgs& args, int slot, const char* function)
{
    return static_cast<CGlass*>(scriptActorObject(args, slot, "CGlass", function, &CGlass::classType));
}

// "void shatter(Vector wShatterPos)"
void CGlass_shatter_proxy(void* block)
{
    CScriptArgs args(block);
    if (CGlass* glass = scriptGlass(args, 0, "dromel_shatter")) {
        const CVector at = args.getVector(1);
        glass->shatter(&at);
    }
}

// "bool isBroken()"
void CGlass_isBroken_proxy(void* block)
{
    CScriptArgs args(block);
    // The result takes slot 0, so the actor moves to slot 1, unlike in the shatter proxy, whose
    // function returns nothing.
    if (CGlass* glass = scriptGlass(args, 1, "isBroken"))
        args.setBool(0, glass->isBroken());
}

// What a pane's display-list node carries.
struct SGlassRenderData {
    CVector position;
    CMatrix rotation;
    textureStruct* glassTexture;
    textureStruct* reflectionMap;
    // Heads of the pane's own lists, not copies of them: the callback walks the pieces as they are
    // linked when it runs.
    const SPiece* loose;
    const SPiece* framed;
    float width, height, thickness;
    float opacity;
    s32 shattered;
};

bool isCharacter(const CActor* actor)
{
    // Hashed once, on the first call, since contacts may ask often.
    static const u32 kCharacterHash = CEntityClassTypeRegistry::computeHash("CCharacter");
    return actor && actor->isOfTypeHash(kCharacterHash);
}

} // namespace

// ---- Pieces ------------------------------------------------------------------------------------

void SPiece::clipLeft(const SPiece& source, float limit)
{
    // A corner exactly on the limit counts as inside in all four clips, so a cell that merely
    // touches the border is not marked as cut.
    clipOutline(*this, source, [limit](const CVector& v) { return v.x >= limit; },
                [limit](const CVector& a, const CVector& b) { return crossAtX(a, b, limit); });
}

void SPiece::clipRight(const SPiece& source, float limit)
{
    clipOutline(*this, source, [limit](const CVector& v) { return v.x <= limit; },
                [limit](const CVector& a, const CVector& b) { return crossAtX(a, b, limit); });
}

void SPiece::clipBot(const SPiece& source, float limit)
{
    clipOutline(*this, source, [limit](const CVector& v) { return v.y >= limit; },
                [limit](const CVector& a, const CVector& b) { return crossAtY(a, b, limit); });
}

void SPiece::clipTop(const SPiece& source, float limit)
{
    clipOutline(*this, source, [limit](const CVector& v) { return v.y <= limit; },
                [limit](const CVector& a, const CVector& b) { return crossAtY(a, b, limit); });
}

void SPiece::push(const SPiece& source, const CGlass& pane)
{
    // Takes the shape and clears the motion. Delay, life, owner and the final velocities are left
    // for spider() to set.
    count = source.count;
    edge = source.edge;
    CVector c(0.0f, 0.0f, 0.0f);
    for (int i = 0; i < count; i++) {
        outline[i] = source.outline[i];
        c += outline[i];
    }
    // The centre is the mean of the corners, not of the area: (0, 0), (3, 0), (0, 3) give (1, 1).
    // An empty outline keeps the origin and avoids the division.
    if (count > 0)
        c = c / (float)count;
    position = c;
    // Remembered in world space so that process() can tell how far the piece has dropped when it
    // lands.
    wCentroidAtStart = pane.getPos() + pane.getDirMat().xformB2I(c);
    angles = CEulerAngles(0.0f, 0.0f, 0.0f);
    velocity = angularVelocity = acceleration = CVector(0.0f, 0.0f, 0.0f);
}

// Needs push() to have set the centre and at least three corners, since the first two edges give
// the normal.
void SPiece::computeVertexList(const CVector& paneSize)
{
    CVector n = (outline[1] - outline[0]).crossProduct(outline[2] - outline[1]);
    const float length = n.length();
    // Corners in one line have no normal; a zero vector stands in for a division by zero.
    n = length > 0.0f ? n / length : CVector(0.0f, 0.0f, 0.0f);
    for (int i = 0; i < count; i++) {
        // Vertices are kept relative to the centre, so the piece turns about its own middle.
        const CVector p = outline[i] - position;
        // Texture coordinates come from the place in the whole pane, so the pieces together still
        // show its picture. On a pane 4 by 4, x from -2 to 2 gives u from 0 to 1, and y = 0 gives
        // v = 1.
        const float u = (outline[i].x + paneSize.x / 2.0f) / paneSize.x;
        const float v = 1.0f - outline[i].y / paneSize.y;
        SVertexBasis& front = vertices[i];
        // The back face shares the places with reversed normals, offset by count as the index
        // lists expect.
        SVertexBasis& back = vertices[count + i];
        front = SVertexBasis{ p.x, p.y, p.z, n.x, n.y, n.z, u, v, { 1.0f, 0.0f, 0.0f }, { 0.0f, 1.0f, 0.0f },
                              0.0f, 0.0f, 0xFFFFFFFFu };
        back = SVertexBasis{ p.x, p.y, p.z, -n.x, -n.y, -n.z, u, v, { -1.0f, 0.0f, 0.0f }, { 0.0f, -1.0f, 0.0f },
                             0.0f, 0.0f, 0xFFFFFFFFu };
    }
}

CVector SPiece::getWorldCentroid() const
{
    // The piece's position is in the pane's frame, so a valid owner is needed to reach world
    // space.
    return owner->getPos() + owner->getDirMat().xformB2I(position);
}

// Moves one loose piece and answers whether the pane should keep it. Framed pieces are not
// stepped, so they neither move nor age.
bool SPiece::process(float dt, float waveCounter)
{
    // The wave has not reached the piece yet: it stays in place at full life.
    if (delay > waveCounter)
        return true;
    // A piece that runs out or bursts is still kept for that step and reported as finished on the
    // next one.
    if (life <= 0.0f)
        return false;
    // Inner pieces age at half speed, so a life of 2 lasts them about 4 seconds, while edge pieces
    // get 2 once they are loose.
    life -= edge ? dt : dt / 2.0f;
    // Velocity is updated first, so the move already includes this step's fall.
    velocity += acceleration * dt;
    position += velocity * dt;
    angles.pitch += angularVelocity.x * dt;
    angles.heading += angularVelocity.y * dt;
    angles.bank += angularVelocity.z * dt;

    CXForm local;
    local.setupLocalToParent(position, angles);
    const CXForm toWorld = local * owner->getPaneToWorld();
    float lowest = 0.0f;
    // The front corners suffice, because the back ones share their places.
    for (int i = 0; i < count; i++) {
        const float y = (CVector(vertices[i].x, vertices[i].y, vertices[i].z) * toWorld).y;
        if (i == 0 || y < lowest)
            lowest = y;
    }
    // Measured once when the pane broke, so a floor that moves later is not noticed.
    const float floor = owner->floorHeight;
    if (lowest >= floor)
        return true;

    // Through the floor: lifted back onto it, then it bounces, or bursts
    // when it fell far.
    const CVector lifted = getWorldCentroid() + CVector(0.0f, floor - lowest, 0.0f);
    // Raised by exactly the overshoot, so a corner 0.2 under the floor ends on it, then turned
    // back into the pane's frame, where position is kept.
    position = owner->getDirMat().xformI2B(lifted - owner->getPos());
    // The drop is counted from where the piece started, not from its last bounce. A short one
    // reverses the motion in all directions at half speed and the spin at three quarters.
    if (wCentroidAtStart.y - lifted.y <= kBurstDrop) {
        velocity *= -0.5f;
        angularVelocity *= -0.75f;
        return true;
    }
    if (!owner->shardFxName.isEmpty()) {
        for (int s = 0; s < CGlass::kShardSlots; s++) {
            int& handle = CGlass::partEffectArray[s];
            // The first idle slot takes the burst. With all slots busy the piece vanishes without
            // effect or sound.
            if (handle && gFx->isEffectActive(handle))
                continue;
            handle = gFx->startEffect(owner->shardFxName, 0, true);
            if (handle) {
                gFx->setEffectPositionAndOrientation(handle, lifted, CEulerAngles(0.0f, 0.0f, 0.0f));
                gFx->setEffectDuration(handle, 0.1f);
            }
            // Sounds have slots of their own, since they may last longer or shorter than the
            // effects. The cue is placed at the pane, not at the piece.
            for (int k = 0; k < CGlass::kShardSlots; k++) {
                HSoundInstance& sound = CGlass::soundEffectArray[k];
                if (sound.isActive())
                    continue;
                if (owner->shardSound)
                    sound = owner->shardSound.start(owner->getPos(), this, nullptr, 0, 0.0f, false);
                break;
            }
            break;
        }
    }
    // Ends the piece; the next step returns false and the pane unlinks it.
    life = 0.0f;
    return true;
}

// Draws within the pane's transform, which renderCallback() has set up, so angles and position
// stay relative to the pane.
void SPiece::render(float opacity) const
{
    const SPieceIndices* list = pieceIndices(count);
    if (!list)
        GTFO("CPiece::render - Can't render %d sides", count);
    CMini3D::setOpacity(opacity * pieceFade(life));
    CMini3D::instance(angles, position);
    // Both faces go out together: a four-sided piece sends 8 vertices and 4 triangles.
    CMini3D::polyList(vertices, 2 * count, list->index, 2 * (count - 2));
    CMini3D::instanceRestore();
}

void SPiece::renderReflection(const CVector& panePos, const CMatrix& paneRotation, const CMatrix& view,
                              const CVector& eye, float opacity) const
{
    const SPieceIndices* list = pieceIndices(count);
    if (!list)
        GTFO("CPiece::render - Can't render %d sides", count);
    // A copy, because the reflection replaces the texture coordinates and render() needs the
    // stored ones again next frame.
    SVertexBasis faces[2 * kMaxSides];
    memcpy(faces, vertices, sizeof(SVertexBasis) * 2 * count);
    CXForm local;
    local.setupLocalToParent(position, angles);
    for (int i = 0; i < 2 * count; i++) {
        // The corner is carried by hand from the piece to the pane and on to the world, just to
        // find its texture coordinates; the positions drawn stay relative to the piece.
        const CVector onPane = CVector(faces[i].x, faces[i].y, faces[i].z) * local;
        reflectionCoordinates(view, eye, panePos + paneRotation.xformB2I(onPane), &faces[i].u, &faces[i].v);
    }
    CMini3D::setOpacity(opacity * pieceFade(life));
    CMini3D::instance(angles, position);
    CMini3D::polyList(faces, 2 * count, list->index, 2 * (count - 2));
    CMini3D::instanceRestore();
}

// ---- The pane ----------------------------------------------------------------------------------

CGlass::CGlass()
    : size(4.0f, 4.0f, kThickness), materialName("Glass"), opacity(0.5f), shattered(0), mirrorFlag(0),
      breakableCondition("bool <actor>_testIsBreakable(@CGlass glass)", 8),
      eventToRaiseWhenBroken("void <actor>_onBroken(@CGlass glass)", 4), reflectInEditor(0),
      breakOnCharCollision(0), obsType(0), floorHeight(kNoFloor), loosePieces(nullptr), framedPieces(nullptr),
      waveCounter(0.0f), releaseTimer(0.0f), box(nullptr)
{
    glassTexture.setName("REDSPARK.tga");
    reflectionMap.setName("reflect.tga");
    // A pane can break unless the level gives it another condition.
    breakableCondition.setData("true");
}

CGlass::~CGlass()
{
    // A piece in flight would otherwise name a pane that is gone.
    for (SPiece& piece : pieceList)
        if (piece.owner == this)
            piece.owner = nullptr;
    // The slots were disowned above, so their next user will not look for them in lists that no
    // longer exist.
    loosePieces = framedPieces = nullptr;
    freeMemory();
}

void CGlass::initClass(CEntityClassTypeRegistry* registry)
{
    registry->registerEntityClassType(&classType);
    classType.inheritParentProperties();
#define OFFSET(member) ENTITY_MEMBER_OFFSET(CGlass, member)
    classType.add(CEntityProperty::eString, "Material (GEN3)", "materialName", OFFSET(materialName), true,
                  sizeof(DynamicString));
    classType.add(CEntityProperty::eTextureStruct, "Texture (GEN2)", "glassTexture", OFFSET(glassTexture), true,
                  sizeof(textureStruct));
    classType.add(CEntityProperty::eTextureStruct, "Reflection map (GEN2)", "reflectionMap", OFFSET(reflectionMap),
                  true, sizeof(textureStruct));
    classType.add(CEntityProperty::eFloat, "Opacity (GEN2)", "opacity", OFFSET(opacity), true, sizeof(float));
    classType.add(CEntityProperty::eInt, "Shattered ?", "shattered", OFFSET(shattered), true, sizeof(s32));
    classType.add(CEntityProperty::eInt, "Am I a mirror", "mirrorFlag", OFFSET(mirrorFlag), true, sizeof(s32));
    classType.add(CEntityProperty::eCEventCondition, "Allow shatter condition", "breakableCondition",
                  OFFSET(breakableCondition), true, sizeof(CEventCondition));
    classType.add(CEntityProperty::eCEventCommand, "Event to raise when broken", "eventToRaiseWhenBroken",
                  OFFSET(eventToRaiseWhenBroken), true, sizeof(CEventCommand));
    classType.add(CEntityProperty::eInt, "Reflect in editor", "reflectInEditor", OFFSET(reflectInEditor), true,
                  sizeof(s32));
    classType.add(CEntityProperty::eString, "Shard break effect", "shardFxName", OFFSET(shardFxName), true,
                  sizeof(DynamicString));
    classType.add(CEntityProperty::eString, "Break sound", "breakWavName", OFFSET(breakWavName), true,
                  sizeof(DynamicString));
    classType.add(CEntityProperty::eInt, "Characters break me while moving", "breakOnCharCollision",
                  OFFSET(breakOnCharCollision), true, sizeof(s32));
    classType.add(CEntityProperty::eInt, "Obstacle Type", "obsType", OFFSET(obsType), true, sizeof(s32));
#undef OFFSET
    if (!DromelVirtualMachine::isInitialised())
        return;
    DromelVirtualMachine::exportClass("CGlass", "CActor", -1);
    DromelVirtualMachine::exportNativeFunction("CGlass", "void shatter(Vector wShatterPos)", CGlass_shatter_proxy);
    DromelVirtualMachine::exportNativeFunction("CGlass", "bool isBroken()", CGlass_isBroken_proxy);
}

bool CGlass::writeText(CWriter& writer, String& error)
{
    if (!CActor::writeText(writer, error))
        return false;
    COutStream* out = writer.beginProperty("glassSize", error);
    // A null stream or a failed write stops the chain, so the property is closed just after a
    // complete write.
    return out && CRWBase::writeText_CVector(*out, &size, error) && writer.endProperty(error);
}

// The size is not in the property table, so it is read here under the name writeText() gives it.
bool CGlass::readPropertyText(const char* name, CInStream& in, String& error)
{
    if (__zevi_stricmp(name, "glassSize") == 0)
        return CRWBase::readText_CVector(in, &size, error);
    return CActor::readPropertyText(name, in, error);
}

void CGlass::onEnabled(bool enable)
{
    CActor::onEnabled(enable);
    // There is no box before set-up has made one or after freeMemory().
    if (!box)
        return;
    if (enable)
        GeomEnable(box);
    else
        GeomDisable(box);
}

void CGlass::setPos(const CVector* newPos, const CMatrix* mat)
{
    CActor::setPos(newPos, mat);
    // Follows the base call, as the box is placed from the updated pos and dirMat.
    placePhysicsBox();
}

void CGlass::placePhysicsBox()
{
    if (!box)
        return;
    // The pane's origin is the middle of its bottom edge, while the box is placed by its centre: a
    // pane 4 high needs it 2 up along its own y axis, whichever way it leans.
    const CVector centre = pos + dirMat.getBodyYAxisInInertialSpace() * (size.y / 2.0f);
    GeomSetPosition(box, centre.x, centre.y, centre.z);
    const float* m = dirMat.m;
    // The physics takes three rows of four floats; the fourth in each row is padding.
    const float R[12] = { m[0], m[1], m[2], 0.0f, m[3], m[4], m[5], 0.0f, m[6], m[7], m[8], 0.0f };
    GeomSetRotation(box, R);
}

CBoundingBox3D CGlass::unbrokenBox() const
{
    // For a pane 4 by 4 and 0.1 thick this runs from (-2, 0, -0.05) to (2, 4, 0.05).
    return CBoundingBox3D(CVector(-size.x / 2.0f, 0.0f, -size.z / 2.0f), CVector(size.x / 2.0f, size.y, size.z / 2.0f));
}

CXForm CGlass::getPaneToWorld() const
{
    CXForm x;
    x.setupLocalToParent(pos, dirMat);
    return x;
}

void CGlass::clearPiecePool()
{
    // Panes forget their lists before the pool is wiped; done afterwards, the owners would already
    // be zero and their heads would still point into it.
    for (SPiece& piece : pieceList) {
        if (piece.owner)
            piece.owner->loosePieces = piece.owner->framedPieces = nullptr;
    }
    memset((void*)pieceList, 0, sizeof pieceList);
    nextPiece = 0;
}

void CGlass::freeMemory()
{
    GeomDestroy(box);
    // Cleared so that placePhysicsBox(), onEnabled() and shatter() see that there is no box.
    box = nullptr;
}

bool CGlass::setup(String& error, CStrList& warnings)
{
    // The thickness is fixed, whatever depth glassSize was read with.
    size.z = kThickness;
    if (!CActor::setup(error, warnings))
        return false;
    // The texture coordinates divide by both.
    if (!(size.x > 0.0f) || !(size.y > 0.0f)) {
        // Because the test asks for "not greater than zero", it also refuses a size that is not a
        // number.
        error.printf("CGlass::setup - %s: glassSize %g x %g has no area", getName(), (double)size.x, (double)size.y);
        return false;
    }
    setBoundingBox(unbrokenBox());
    // As the pool is shared, this empties the lists of the other panes too, not just those of this
    // one.
    clearPiecePool();
    if (!shardFxName.isEmpty() && !gFx->cacheEffect(shardFxName, error, warnings))
        return false;
    for (int i = 0; i < kShardSlots; i++) {
        partEffectArray[i] = 0;
        soundEffectArray[i] = 0u;
    }
    timeFactor.reset();
    timeFactor.setObjType(eTimeFactorGlobal);
    // A repeated set-up would otherwise leave the previous box behind in the physics space.
    freeMemory();

    // Each side is a hundredth larger than the visible pane.
    box = CreateBox(gPhysics ? gPhysics->space : nullptr, size.x + 0.01f, size.y + 0.01f, size.z + 0.01f);
    GeomSetMaterial(box, eGeomMaterialGlass);
    GeomSetCategoryBits(box, 4);
    GeomSetCollideBits(box, 0x10DF);
    GeomSetGroundType(box, kGroundTypeGlass);
    GeomEnable(box);
    placePhysicsBox();
    GeomSetActor(box, this);
    GeomSetNotifyContext(box, this);
    GeomSetNotifyContactCallback(box, &CActorBase::standardActorPhysContactNotify);
    GeomSetNotifyContactThreshold(box, 0.0f);

    if (!breakableCondition.setup(error) || !eventToRaiseWhenBroken.setup(error))
        return false;
    // A missing sound is only logged.
    DynamicString soundError;
    breakSound.cache(breakWavName, soundError, warnings, true);
    shardSound.cache(kShardCue, soundError, warnings, true);

    // A pane naming this texture gets the constructor's default instead; the swap has to come
    // before the texture is cached.
    if (__zevi_stricmp(glassTexture.getName(), "HEADLITE.RAW") == 0)
        glassTexture.setName("REDSPARK.tga");
    if (!CMini3D::cacheTexture(&glassTexture, error, warnings) || !CMini3D::cacheTexture(&reflectionMap, error, warnings))
        return false;

    // A whole pane has nothing to step, so processing stays off until shatter() turns it on.
    flags |= kActorFlag_Drawn | kActorFlag_Collides;
    flags &= ~(u32)kActorFlag_Processes;
    return true;
}

// ---- Breaking --------------------------------------------------------------------------------------

int CGlass::convertCollisionToDamage(int count, SCollisionNotify* notes)
{
    // The condition is asked once for the whole batch of contacts, and just a positive answer
    // allows breaking.
    if (shattered || callEventConditionPassingThis(breakableCondition) <= 0)
        return 0;
    for (int i = 0; i < count && !shattered; i++) {
        // Skips this contact alone: another object touching in the same batch can still break the
        // pane.
        if (!breakOnCharCollision && isCharacter(actorOf(notes[i].other.actor)))
            continue;
        shatter(&notes[i].result.point);
    }
    // An already broken pane returned early, so 1 here means that this batch broke it.
    return shattered != 0;
}

bool CGlass::getHurt(SDamageInfo& damage)
{
    // The damage counts as handled even when the condition keeps the pane whole.
    damage.handled = 1;
    if (!shattered && callEventConditionPassingThis(breakableCondition) > 0)
        shatter(&damage.notify.result.point);
    return true;
}

float CGlass::findFloorHeight()
{
    // Probing two feet before and behind the pane finds the ground on both sides, as they may
    // differ in height.
    const CVector front = dirMat.getBodyZAxisInInertialSpace() * 2.0f;
    float lowest = 0.0f;
    for (int side = 0; side < 2; side++) {
        const CVector start = side == 0 ? pos + front : pos - front;
        float height = kNoFloor;
        if (gPortalSet) {
            CCollisionInfo query;
            query.setupRay(start, start - CVector(0.0f, kFloorProbeLength, 0.0f));
            query.purpose = kCollisionPurposeFloorProbe;
            query.ignoreActor(this);
            // t is the fraction of the 64-foot ray: starting at height 10 with t = 0.125, the
            // floor is at 10 - 8 = 2.
            if (gPortalSet->collisionDetection(query))
                height = start.y - kFloorProbeLength * query.t;
            query.setDefaults();
        }
        // The lower side wins, so floors at 0 and -3 give -3; a side without ground gives the
        // no-floor value, which is lower still.
        if (side == 0 || height < lowest)
            lowest = height;
    }
    return lowest;
}

void CGlass::shatter(const CVector* worldPoint)
{
    // A pane breaks once; later hits, and calls without a point, are ignored.
    if (shattered || !worldPoint)
        return;
    callEventCommandPassingThis(eventToRaiseWhenBroken);
    // Needed before any piece moves, because SPiece::process() compares with it from the first
    // step.
    floorHeight = findFloorHeight();
    shattered = 1;
    if (box) {
        // The box's island is activated while the box still collides, so that bodies at rest
        // against it do not stay asleep in mid-air.
        if (gPhysics)
            gPhysics->activateIsland(box);
        GeomSetCollideBits(box, 0);
        GeomDisable(box);
    }
    // The two flags swap roles from set-up: queries stop and processing begins.
    flags &= ~(u32)kActorFlag_Collides;
    flags |= kActorFlag_Processes;
    obsType = 0;
    // The web is laid out in the pane's frame, so the hit point is brought there first.
    const CVector local = dirMat.xformI2B(*worldPoint - pos);
    spider(&local);
    if (breakSound)
        breakSoundInstance = breakSound.start(pos, this, nullptr, 0, 0.0f, false);
    releaseTimer = kFirstRelease;
    // Nothing rests on a pane that is gone.
    for (CActor* rester = firstRester; rester;) {
        // Fetched before the notice goes out, since the rester may leave the list in response.
        CActor* next = static_cast<CActorBase*>(rester)->getNextRester();
        SRestingOnActorNotify notify;
        notify.type = SRestingOnActorNotify::eHostGone;
        // Old and new places are equal: the host disappears but has not moved anyone.
        notify.hostOldPos = notify.resterNewPos = pos;
        notify.hostOldMat = notify.resterNewMat = dirMat;
        static_cast<CActorBase*>(rester)->restingOnActorNotify(notify);
        rester = next;
    }
}

void CGlass::spider(const CVector* localPoint)
{
    const CVector p = *localPoint;
    // The pane's diagonal sets the scale of the web, so large panes break into larger cells.
    const float d = size.length();
    for (int i = 0; i < kSpiderRings; i++) {
        for (int k = 0; k < kSpiderSpokes; k++) {
            // Spokes are 15 degrees apart, each ring is twisted by 1 degree, and the jitter is at
            // most 7.5 degrees either way, so neighbouring spokes of a ring do not cross.
            const float a = (float)i * 0.017453292f + (float)k * 0.2617994f + (-0.1308997f + 0.2617994f * glassRand());
            // Rings lie a sixteenth of the diagonal apart, give or take 1/128. On a pane 4 by 4
            // the diagonal is about 5.66, so the first ring lies near 0.35, within 0.04.
            const float rho = d * (float)(i + 1) / 16.0f + (-d / 128.0f + d / 64.0f * glassRand());
            spiderVertex[i][k] = CVector(p.x + cosf(a) * rho, p.y + sinf(a) * rho, 0.0f);
        }
    }
    const CVector centre(p.x, p.y, 0.0f);
    for (int i = 0; i < kSpiderRings; i++) {
        for (int k = 0; k < kSpiderSpokes; k++) {
            // Joins the last spoke to the first, so the web closes.
            const int k1 = (k + 1) % kSpiderSpokes;
            SPiece cell, b;
            cell.edge = 0;
            // The innermost cells are triangles meeting at the hit; further out a cell is a quad
            // between two rings and two spokes. The corners go round the cell in order, as
            // clipping needs.
            if (i == 0) {
                cell.count = 3;
                cell.outline[0] = centre;
                cell.outline[1] = spiderVertex[0][k];
                cell.outline[2] = spiderVertex[0][k1];
            } else {
                cell.count = 4;
                cell.outline[0] = spiderVertex[i - 1][k];
                cell.outline[1] = spiderVertex[i][k];
                cell.outline[2] = spiderVertex[i][k1];
                cell.outline[3] = spiderVertex[i - 1][k1];
            }
            // Cells wholly outside the pane are dropped, so the number of pieces depends on where
            // it was hit.
            if (!clipCellToPane(cell, &b))
                continue;

            SPiece piece;
            // Order matters: push() finds the centre the vertices are relative to and clears the
            // velocities, which are set below.
            piece.push(b, *this);
            piece.computeVertexList(size);
            // Distance from the hit, in feet, read against the wave counter: at 20 feet a second a
            // piece 3 feet away waits 0.15 seconds.
            piece.delay = (p - piece.position).length();
            // The direction back to the hit, taken as angles and scaled by 2 to 4, gives each
            // piece a tumble that depends on its side of the web.
            const CEulerAngles turn = delta2Orient(p - piece.position);
            const float spin = 2.0f + 2.0f * glassRand();
            piece.angularVelocity = CVector(turn.pitch, turn.heading, turn.bank) * spin;
            // The constant 1 along z sends pieces near the hit almost straight out of the pane and
            // distant ones mostly sideways. At a distance of 1 foot the two parts are equal. The
            // speed is then 4 to 8 feet a second.
            CVector out(piece.position.x - p.x, piece.position.y - p.y, 1.0f);
            const float outLength = out.length();
            out = outLength > 0.0f ? out / outLength : CVector(0.0f, 0.0f, 0.0f);
            piece.velocity = out * (4.0f + 4.0f * glassRand());
            const float g = 31.0f + 2.0f * glassRand();
            // Gravity of 31 to 33 is turned into the pane's frame, where the pieces move, so they
            // fall straight down even from a leaning pane.
            piece.acceleration = dirMat.xformI2B(CVector(0.0f, -g, 0.0f));
            piece.life = kPieceLife;

            SPiece* slot = &pieceList[nextPiece];
            nextPiece = (nextPiece + 1) % kMaxPieces;
            // The slot may still hold a piece of this pane or another. Overwriting it while linked
            // would break that pane's list.
            if (slot->owner)
                slot->owner->removePiece(slot);
            *slot = piece;
            // Owner and link are set after the copy, which would otherwise overwrite them.
            slot->owner = this;
            SPiece** head = slot->edge ? &framedPieces : &loosePieces;
            slot->next = *head;
            *head = slot;
        }
    }
}

bool CGlass::clipCellToPane(const SPiece& cell, SPiece* out) const
{
    // Each clip needs a source other than its target, so the outline goes back and forth between
    // cut and out and ends in out.
    SPiece cut;
    cut.clipRight(cell, size.x / 2.0f);
    out->clipTop(cut, size.y);
    cut.clipLeft(*out, -size.x / 2.0f);
    out->clipBot(cut, 0.0f);
    // Fewer than three corners means nothing is left inside; more than kMaxSides has no index list
    // to draw with.
    return out->count >= 3 && out->count <= SPiece::kMaxSides;
}

void CGlass::removePiece(SPiece* piece)
{
    for (SPiece** list : { &loosePieces, &framedPieces }) {
        // Following the links themselves, not the pieces, lets the head and a middle entry be
        // removed the same way. The owner is left as it is, for the caller to set.
        for (SPiece** link = list; *link; link = &(*link)->next) {
            if (*link == piece) {
                *link = piece->next;
                piece->next = nullptr;
                return;
            }
        }
    }
    GTFO("CGlass::removePiece - Can't find it and shouldn't get here");
}

void CGlass::process(float)
{
    PROFILE_ENTER(gTagGlassProcess);
    // The pane steps by its own time factor and ignores the frame time passed in.
    const float dt = timeFactor.getDt();
    if (waveCounter < kWaveEnd)
        waveCounter += kWaveSpeed * dt;
    // Starts from the whole pane each frame and grows to take in the centres of the loose pieces,
    // so pieces far from the pane still count as visible.
    CBoundingBox3D bounds = unbrokenBox();
    for (SPiece** link = &loosePieces; *link;) {
        SPiece* piece = *link;
        bounds.add(piece->position);
        if (piece->process(dt, waveCounter)) {
            // Moves on just past a piece that stays. After a removal the same link already leads
            // to the next one.
            link = &piece->next;
            continue;
        }
        *link = piece->next;
        piece->next = nullptr;
        // Frees the slot, so spider() can later reuse it without searching this pane's lists.
        piece->owner = nullptr;
    }
    setBoundingBox(bounds);

    releaseTimer -= dt;
    if (releaseTimer < 0.0f) {
        // After the first 1.5 seconds one framed piece goes every 0.1 to 0.25 seconds; twenty of
        // them take about three and a half seconds.
        releaseTimer = 0.1f + 0.15f * glassRand();
        if (SPiece* piece = framedPieces) {
            framedPieces = piece->next;
            piece->next = loosePieces;
            loosePieces = piece;
            // Sideways and upward speed are cleared but the outward part stays, so the piece tips
            // out of the frame and drops. It spins within the pane's plane by at most one turn a
            // second either way.
            piece->velocity.x = piece->velocity.y = 0.0f;
            piece->angularVelocity = CVector(0.0f, 0.0f, -kTwoPi + 2.0f * kTwoPi * glassRand());
        }
    }
    // With no piece left there is nothing to move or draw, so the pane takes itself out of play.
    if (!loosePieces && !framedPieces && gGameBase)
        gGameBase->enableActor(this, false);
    PROFILE_EXIT(gTagGlassProcess);
}

// ---- Queries -------------------------------------------------------------------------------------

bool CGlass::collideWithMe(CCollisionInfo& query)
{
    if (shattered)
        return false;
    const int type = query.getPrimitiveType();
    // Rays go through whole glass as well; particles below meet the plain box without the ground
    // type.
    if (type == eCollisionPrimitiveRay)
        return false;
    if (type == eCollisionPrimitiveParticle)
        return collideWithMyBoundingBox(query);
    if (type == eCollisionPrimitiveReserved12 && obsType != kObstacleForQueries)
        return false;
    const int groundType = query.context.groundType;
    // Lent to the query just for this test and then put back, so the caller's own value survives
    // for whatever it meets next.
    query.context.groundType = kGroundTypeGlass;
    const bool hit = collideWithMyBoundingBox(query);
    query.context.groundType = groundType;
    return hit;
}

// ---- Drawing -------------------------------------------------------------------------------------

void CGlass::addToDisplayList(CDisplayList& list)
{
    // A broken pane whose pieces are all gone adds no node.
    if (shattered && !loosePieces && !framedPieces)
        return;
    PROFILE_ENTER(gTagGlassAddToDisplayList);
    SGlassRenderData data;
    data.position = pos;
    data.rotation = dirMat;
    data.glassTexture = &glassTexture;
    data.reflectionMap = &reflectionMap;
    data.loose = loosePieces;
    data.framed = framedPieces;
    data.width = size.x;
    data.height = size.y;
    data.thickness = size.z;
    data.opacity = opacity;
    data.shattered = shattered;
    instance(list);
    if (list.addNode(localBox, renderCallback, eDLNodeHasTransparent | eDLNodeOwnTransform | eDLNodeAllUnlit,
                     (int)sizeof data, &data))
        lastVisibleFrame = (s32)gFrameNumber;
    list.instanceRestore();
    PROFILE_EXIT(gTagGlassAddToDisplayList);
}

void CGlass::renderCallback(SDisplayListCallbackInfo* info)
{
    PROFILE_ENTER(gTagGlassDisplayListCallback);
    const SGlassRenderData& d = *(const SGlassRenderData*)info->node->userData;
    // The place goes into the origin and the instance carries just the rotation, so drawing
    // coordinates stay relative to the pane.
    CMini3D::setOrigin(d.position);
    CMini3D::instance(d.rotation, CVector(0.0f, 0.0f, 0.0f));

    // The glass is lit evenly: the first three lights join the ambient by
    // how squarely they face the pane, and no light is directional.
    float ambient[3], saveAmbient[3], saveColour[CMini3D::kMaxLights][3];
    CVector saveVector[CMini3D::kMaxLights];
    CMini3D::getAmbientLight(&ambient[0], &ambient[1], &ambient[2]);
    memcpy(saveAmbient, ambient, sizeof ambient);
    // All lights are saved, not just the three changed below, because the vectors of all of them
    // are cleared.
    for (int l = 0; l < CMini3D::kMaxLights; l++) {
        CMini3D::getLightColor(&saveColour[l][0], &saveColour[l][1], &saveColour[l][2], l);
        saveVector[l] = CMini3D::iLightDir[l];
    }
    for (int l = 0; l < 3; l++) {
        if (!CMini3D::isLightActive(l))
            continue;
        // The absolute value lights the pane alike from front and back. A light of 0.6 at a facing
        // of 0.5 adds 0.3 to the ambient.
        const float facing = fabsf(CMini3D::getLightVector(l).z);
        for (int c = 0; c < 3; c++)
            ambient[c] += saveColour[l][c] * facing;
        // Its share is now in the ambient, so leaving its colour on would count it twice.
        CMini3D::setLightColor(0.0f, 0.0f, 0.0f, l);
    }
    for (int c = 0; c < 3; c++)
        ambient[c] = ambient[c] > 1.0f ? 1.0f : ambient[c];
    CMini3D::setAmbientLight(ambient[0], ambient[1], ambient[2]);
    for (int l = 0; l < CMini3D::kMaxLights; l++)
        CMini3D::setLightVector(CVector(0.0f, 0.0f, 0.0f), l);

    const u32 saveColourARGB = CMini3D::constantColorARGB;
    const int saveCull = CMini3D::cullMode, saveBlend = CMini3D::blendFlag, saveLighting = CMini3D::useLighting;
    const int saveDest = CMini3D::destBlendFlag, saveMtb = CMini3D::mtb;
    CMini3D::setARGB(0xFFFFFFFFu);
    CMini3D::setTextureTransform(nullptr, -1);
    // The whole pane is one quad seen from either side; a piece has a face
    // for each side, and drawing both would lay the glass on twice.
    CMini3D::setCullMode(d.shattered ? 0 : 2);
    CMini3D::blendFlag = 1;
    CMini3D::setupFlags();
    CMini3D::setLightEnable(1);
    CMini3D::setDestBlend(0);
    CMini3D::setMultiTextureBlend(0);
    CMini3D::texture(d.glassTexture, 0);
    CMini3D::setTextureClamp(0, 0);

    // Two triangles over the corners listed below: top right, top left, bottom left, bottom right.
    static const u16 kQuadIndices[6] = { 2, 1, 0, 2, 0, 3 };
    SVertex quad[4] = {
        { d.width / 2.0f, d.height, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f },
        { -d.width / 2.0f, d.height, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f },
        { -d.width / 2.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f },
        { d.width / 2.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f },
    };
    PROFILE_ENTER(gTagGlassRender);
    if (!d.shattered) {
        CMini3D::setOpacity(d.opacity);
        CMini3D::polyList(quad, 4, kQuadIndices, 2);
    } else {
        for (const SPiece* p = d.loose; p; p = p->next)
            p->render(d.opacity);
        for (const SPiece* p = d.framed; p; p = p->next)
            p->render(d.opacity);
    }

    // The reflection: each corner takes its texture coordinates from where
    // it lies in the view, so the map slides across the pane as the eye
    // moves.
    CMatrix view;
    CMini3D::getViewOrientation(&view);
    const CVector eye(CMini3D::vx, CMini3D::vy, CMini3D::vz);
    // Overwrites the quad's texture coordinates, so it has to come after the glass itself is
    // drawn; the positions stay the same.
    for (SVertex& v : quad)
        reflectionCoordinates(view, eye, d.position + d.rotation.xformB2I(CVector(v.x, v.y, v.z)), &v.u, &v.v);
    // The second pass lays the map over the same shapes unlit, at a fixed opacity of 0.5 that does
    // not follow the pane's own.
    CMini3D::setLightEnable(0);
    CMini3D::setDestBlend(1);
    CMini3D::texture(d.reflectionMap, 0);
    CMini3D::setTextureClamp(3, 0);
    if (!d.shattered) {
        CMini3D::setOpacity(0.5f);
        CMini3D::polyList(quad, 4, kQuadIndices, 2);
    } else {
        for (const SPiece* p = d.loose; p; p = p->next)
            p->renderReflection(d.position, d.rotation, view, eye, 0.5f);
        for (const SPiece* p = d.framed; p; p = p->next)
            p->renderReflection(d.position, d.rotation, view, eye, 0.5f);
    }
    PROFILE_EXIT(gTagGlassRender);

    // Undoes the changes made above, since nodes drawn later share this renderer state; leaving
    // the lights cleared would darken them.
    CMini3D::instanceRestore();
    CMini3D::setMultiTextureBlend(saveMtb);
    CMini3D::setDestBlend(saveDest);
    CMini3D::setLightEnable(saveLighting);
    CMini3D::blendFlag = saveBlend;
    CMini3D::setupFlags();
    CMini3D::setCullMode(saveCull);
    CMini3D::setARGB(saveColourARGB);
    CMini3D::setAmbientLight(saveAmbient[0], saveAmbient[1], saveAmbient[2]);
    for (int l = 0; l < CMini3D::kMaxLights; l++) {
        CMini3D::setLightColor(saveColour[l][0], saveColour[l][1], saveColour[l][2], l);
        CMini3D::setLightVector(saveVector[l], l);
    }
    PROFILE_EXIT(gTagGlassDisplayListCallback);
}
