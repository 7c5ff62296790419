// Glass panes: the web cut to the pane, the pieces tiling it, the border
// pieces held by the frame and let go one at a time, the wave that starts
// each piece, landings that bounce or burst, the condition and the
// characters' flag, the shared pool of 128 pieces, the floor looked for
// under the pane, and the pictures of a whole and a breaking pane.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "actorbase/physics_owner.h"
#include "support/actor_kinds_fixture.h"
#include "actorbase/damage_info.h"
#include "actors/glass.h"
#include "core/text/strlist.h"
#include "effects/vizarovev.h"
#include "physics/core/collision_std.h"
#include "physics/core/joint.h"
#include "physics/world/physics.h"
#include "render/render_hooks.h"
#include "render/scene/display_list.h"
#include "world/portal_set.h"

namespace {

// Copies a piece list into a vector of pointers; a null head gives an empty one. The pointers name
// slots of the shared pool, so they are good only until a later break reuses those slots.
std::vector<SPiece*> piecesOf(SPiece* head)
{
    std::vector<SPiece*> out;
    for (SPiece* p = head; p; p = p->next)
        out.push_back(p);
    return out;
}

// Adds up the cross products of neighbouring corners, the last one pairing with the first, and
// halves the sum. A unit square sums to 2 and gives 1. The absolute value makes the direction
// round the outline irrelevant.
float outlineArea(const SPiece& p)
{
    float twice = 0.0f;
    for (int i = 0; i < p.count; i++) {
        const CVector& a = p.outline[i];
        const CVector& b = p.outline[(i + 1) % p.count];
        twice += a.x * b.y - b.x * a.y;
    }
    return fabsf(twice) / 2.0f;
}

// Outlines are in the pane's own frame, whose origin is the middle of the bottom edge. A 4 x 4
// pane thus has its borders at x = -2 and 2 and at y = 0 and 4. The tolerance allows for rounding
// where a side was cut.
bool touchesBorder(const SPiece& p, const CVector& size)
{
    const float eps = 1e-4f;
    for (int i = 0; i < p.count; i++) {
        const CVector& v = p.outline[i];
        if (fabsf(v.x - size.x / 2) < eps || fabsf(v.x + size.x / 2) < eps || fabsf(v.y) < eps ||
            fabsf(v.y - size.y) < eps)
            return true;
    }
    return false;
}

// Counts over the whole pool and not along a pane's lists, so comparing the two shows up a slot
// that is owned but no longer listed, or the reverse.
int slotsOwnedBy(const CGlass* pane)
{
    int n = 0;
    for (const SPiece& p : CGlass::pieceList)
        n += p.owner == pane;
    return n;
}

// The helpers drive a pane without running the physics world: contacts are made by hand and only
// the pane's own frames are run.
class GlassTest : public ActorKindsTest {
protected:
    CGlass* pane(const char* name = "Pane", const CVector& at = CVector(0, 0, 0), const CVector& size = CVector(4, 4, 0.1f))
    {
        CGlass* glass = new CGlass;
        // The size goes in before the set-up, which refuses a pane without width or height and
        // leaves the collision box ready.
        glass->size = size;
        return setUpActor(glass, name, at);
    }
    // A contact of the other actor's box with the pane at the point, as the
    // physics step reports it to the pane's box, delivered as the game base
    // delivers its queue.
    void contact(CGlass* glass, CActor* other, const CVector& point)
    {
        // This box only carries the other actor. The contact point is filled in by hand below, so
        // where the box stands and how large it is don't matter.
        phGeom* otherBox = CreateBox(nullptr, 1, 1, 1);
        GeomSetActor(otherBox, other);
        // The group's contact joints follow it, as in the world's arena.
        struct SOneContact {
            phJointContactGroup group;
            phJointContact joint;
        } one = {};
        // The joints are found by their place behind the group. If this layout didn't hold, the
        // callback would read its contact from the wrong memory.
        ASSERT_EQ((void*)contactGroupJoints(&one.group), (void*)&one.joint);
        one.group.geom1 = glass->getPhysicsBox();
        one.group.geom2 = otherBox;
        one.group.jointCount = 1;
        ContactGeom& c = one.joint.contact.geom;
        c.position[0] = point.x, c.position[1] = point.y, c.position[2] = point.z;
        c.normal[2] = -1.0f;   // from the other box into the pane
        ASSERT_EQ(glass->getPhysicsBox()->notifyContactCallback, &CActorBase::standardActorPhysContactNotify);
        glass->getPhysicsBox()->notifyContactCallback(glass->getPhysicsBox()->notifyContext, &one.group);
        // The callback only queues the contact, and the pane hears of it here. The other box is
        // destroyed after that, because the contact group names it.
        game->processCollisionNotify();
        GeomDestroy(otherBox);
    }
    // Frames of the pane's own clock.
    void frames(CGlass* glass, int n, float dt)
    {
        // The frame time is set as well as passed to process, so the two agree whichever of them
        // the code reads.
        setFrameTime(dt);
        for (int i = 0; i < n; i++)
            glass->process(dt);
    }
};

TEST_F(GlassTest, AnUnbrokenPaneIsABoxOfGlassThatIsDrawnAndCollidesButNotProcessed)
{
    CGlass* glass = pane("Pane", CVector(3, 1, -2));
    phGeom* box = glass->getPhysicsBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(GeomGetMaterial(box), eGeomMaterialGlass);
    EXPECT_EQ(GeomGetGroundType(box), 12);
    EXPECT_EQ(box->categoryBits, 4u);
    EXPECT_EQ(GeomGetCollideBits(box), 0x10DFu);
    EXPECT_EQ(GeomGetActor(box), glass);
    EXPECT_EQ(box->notifyContext, glass);
    EXPECT_TRUE(GeomIsEnabled(box));
    float sides[3];
    GeomBoxGetLengths(box, sides);
    // The box is 0.01 larger than the pane along each axis, so 4 becomes 4.01 and 0.1 becomes
    // 0.11.
    EXPECT_FLOAT_EQ(sides[0], 4.01f);
    EXPECT_FLOAT_EQ(sides[1], 4.01f);
    EXPECT_FLOAT_EQ(sides[2], 0.11f);
    // Centred half the height up: it follows the pane.
    EXPECT_FLOAT_EQ(GeomGetPosition(box)[1], 3.0f);
    const CVector moved(0, 5, 0);
    glass->setPos(&moved, nullptr);
    EXPECT_FLOAT_EQ(GeomGetPosition(box)[0], 0.0f);
    EXPECT_FLOAT_EQ(GeomGetPosition(box)[1], 7.0f);
    EXPECT_EQ(glass->flags & (kActorFlag_Drawn | kActorFlag_Collides | kActorFlag_Processes),
              (u32)(kActorFlag_Drawn | kActorFlag_Collides));
    glass->onEnabled(false);
    EXPECT_FALSE(GeomIsEnabled(box));
}

TEST_F(GlassTest, ACornerImpactKeepsOnlyTheCellsInsideAndFramesTheCutOnes)
{
    CGlass* glass = pane();
    // The point is 0.1 from both the right and the bottom border, so much of the web falls outside
    // the pane and is dropped.
    const CVector impact(1.9f, 0.1f, 0.0f);
    glass->shatter(&impact);
    ASSERT_TRUE(glass->isBroken());
    const std::vector<SPiece*> loose = piecesOf(glass->getLoosePieces());
    const std::vector<SPiece*> framed = piecesOf(glass->getFramedPieces());
    ASSERT_FALSE(loose.empty());
    ASSERT_FALSE(framed.empty());
    const int total = (int)(loose.size() + framed.size());
    // This has to hold for the next two checks: past 128 pieces the pool would wrap round, and the
    // next slot would no longer equal the total. The count starts from 0 because setting up the
    // pane emptied the pool.
    EXPECT_LT(total, CGlass::kMaxPieces);
    EXPECT_EQ(CGlass::nextPiece, total);
    EXPECT_EQ(slotsOwnedBy(glass), total);
    for (const std::vector<SPiece*>* list : { &loose, &framed }) {
        for (const SPiece* p : *list) {
            EXPECT_GE(p->count, 3);
            EXPECT_LE(p->count, 6);
            EXPECT_EQ(p->owner, glass);
            for (int i = 0; i < p->count; i++) {
                EXPECT_GE(p->outline[i].x, -2.0f - 1e-4f);
                EXPECT_LE(p->outline[i].x, 2.0f + 1e-4f);
                EXPECT_GE(p->outline[i].y, -1e-4f);
                EXPECT_LE(p->outline[i].y, 4.0f + 1e-4f);
            }
            // The frame holds exactly the pieces the border cut.
            EXPECT_EQ(touchesBorder(*p, glass->size), list == &framed);
            EXPECT_EQ(p->edge != 0, list == &framed);
        }
    }
    // The pane stops colliding, starts being processed, and its box goes.
    EXPECT_EQ(glass->flags & (kActorFlag_Collides | kActorFlag_Processes), (u32)kActorFlag_Processes);
    EXPECT_FALSE(GeomIsEnabled(glass->getPhysicsBox()));
    EXPECT_EQ(GeomGetCollideBits(glass->getPhysicsBox()), 0u);
}

TEST_F(GlassTest, ThePiecesOfACentreHitTileThePane)
{
    // A long low pane: its web's cells, under the pool's 128, cover it all.
    CGlass* glass = pane("Pane", CVector(0, 0, 0), CVector(8, 1, 0.1f));
    const CVector impact(0.0f, 0.5f, 0.0f);
    glass->shatter(&impact);
    float area = 0.0f;
    int count = 0;
    for (SPiece* head : { glass->getLoosePieces(), glass->getFramedPieces() })
        for (SPiece* p = head; p; p = p->next, count++)
            area += outlineArea(*p);
    // Were the pool to wrap, the pane would lose some of its own pieces and the area would come
    // out short.
    EXPECT_LT(count, CGlass::kMaxPieces);
    // 8 x 1 gives 8. A cell dropped at the border would leave the sum too small, and overlapping
    // pieces would make it too large.
    EXPECT_NEAR(area, 8.0f, 1e-3f);
}

TEST_F(GlassTest, ACellCutToMoreThanSixSidesGivesNoPiece)
{
    CGlass glass;   // 4 x 4: x from -2 to 2, y from 0 to 4
    struct SCase {
        const char* what;
        std::vector<CVector> cell;
        int sides;
        bool kept;
        bool edge;
    } const kCases[] = {
        { "inside", { { 0, 1, 0 }, { 1, 1, 0 }, { 0, 2, 0 } }, 3, true, false },
        { "across the right side", { { 1, 1, 0 }, { 3, 1, 0 }, { 3, 2, 0 }, { 1, 2, 0 } }, 4, true, true },
        { "over the top right corner", { { 1, 3, 0 }, { 3, 3, 0 }, { 3, 5, 0 }, { 1, 5, 0 } }, 4, true, true },
        { "outside", { { 3, 1, 0 }, { 4, 1, 0 }, { 4, 2, 0 }, { 3, 2, 0 } }, 0, false, false },
        // Left and right corners poke out: a hexagon.
        { "two sides cut", { { 0, 0.5f, 0 }, { 2.5f, 2, 0 }, { 0, 3.5f, 0 }, { -2.5f, 2, 0 } }, 6, true, true },
        // Three corners out, the left one in: seven sides.
        { "three sides cut", { { 1, -0.8f, 0 }, { 3.8f, 2, 0 }, { 1, 4.8f, 0 }, { -1.8f, 2, 0 } }, 7, false, true },
        // Every corner out: an octagon.
        { "four sides cut", { { 0, -1, 0 }, { 3, 2, 0 }, { 0, 5, 0 }, { -3, 2, 0 } }, 8, false, true },
    };
    // A cut that takes off one corner puts two in its place. The hexagon has two corners inside
    // and two cut, 2 + 2 * 2 = 6; with three cut it is 1 + 3 * 2 = 7, with four 8. The square over
    // the pane's corner keeps four sides, since it is trimmed to x 1 to 2 and y 3 to 4.
    for (const SCase& c : kCases) {
        SPiece cell = {};
        cell.count = (int)c.cell.size();
        for (int i = 0; i < cell.count; i++)
            cell.outline[i] = c.cell[i];
        SPiece out = {};
        // The return value alone says whether the piece may be used: a refused cell of seven or
        // eight sides still reports its count and its edge flag.
        EXPECT_EQ(glass.clipCellToPane(cell, &out), c.kept) << c.what;
        EXPECT_EQ(out.count, c.sides) << c.what;
        EXPECT_EQ(out.edge != 0, c.edge) << c.what;
    }
}

TEST_F(GlassTest, APieceTwentyFeetFromTheImpactMovesWhenTheWaveReachesIt)
{
    CGlass* glass = pane();
    const CVector impact(0.0f, 2.0f, 0.0f);
    glass->shatter(&impact);
    SPiece* far = glass->getLoosePieces();
    ASSERT_NE(far, nullptr);
    // The delay is the distance the wave must travel before the piece starts, so it is overwritten
    // with a round number here.
    far->delay = 20.0f;
    const CVector start = far->position;
    // 20 feet a second: 31 frames of 1/32 s reach 19.375, the 32nd 20.
    frames(glass, 31, 1.0f / 32.0f);
    EXPECT_FLOAT_EQ(glass->getWaveCounter(), 19.375f);
    EXPECT_TRUE(far->position == start);
    // The lifetime doesn't run down while the piece waits; it is still the full 2 seconds.
    EXPECT_FLOAT_EQ(far->life, 2.0f);
    frames(glass, 1, 1.0f / 32.0f);
    EXPECT_FLOAT_EQ(glass->getWaveCounter(), 20.0f);
    EXPECT_FALSE(far->position == start);
    EXPECT_LT(far->life, 2.0f);
}

TEST_F(GlassTest, TheFrameLetsGoOfItsPiecesOneAtATimeAfterTheOthers)
{
    CGlass* glass = pane();
    const CVector impact(0.0f, 2.0f, 0.0f);
    glass->shatter(&impact);
    int framed = (int)piecesOf(glass->getFramedPieces()).size();
    // Several framed pieces are needed, or there would be no gaps between releases to measure.
    ASSERT_GT(framed, 3);
    const float dt = 1.0f / 32.0f;
    setFrameTime(dt);
    std::vector<float> releases;
    // At most 640 frames, which is 20 seconds, so a frame that never lets go ends the loop instead
    // of hanging the test.
    for (int f = 1; f <= 32 * 20 && glass->getFramedPieces(); f++) {
        glass->process(dt);
        const int now = (int)piecesOf(glass->getFramedPieces()).size();
        EXPECT_GE(framed - now, 0);
        EXPECT_LE(framed - now, 1) << "one piece a release";
        if (now < framed)
            releases.push_back(f * dt);
        framed = now;
    }
    ASSERT_FALSE(releases.empty());
    // The first release comes in the first frame past 1.5 s. That time is 48 frames of 1/32 s, so
    // it is frame 49, at 1.53125 s.
    EXPECT_GT(releases[0], 1.5f);
    EXPECT_LE(releases[0], 1.5f + dt);
    for (size_t i = 1; i < releases.size(); i++) {
        // Releases happen only on whole frames, so a wait can be stretched but not shortened. 0.1
        // s is 3.2 frames and takes at least 4, or 0.125 s, and the upper limit gets one extra
        // frame.
        EXPECT_GE(releases[i] - releases[i - 1], 0.1f) << i;
        EXPECT_LE(releases[i] - releases[i - 1], 0.25f + dt) << i;
    }
}

TEST_F(GlassTest, ALandingWithinOneAndAHalfFeetOfItsStartBouncesALowerOneBursts)
{
    CGlass glass;   // at the origin, unturned: its frame is the world
    glass.shardFxName = kTestShardEffect;
    DynamicString error;
    CStrList warnings;
    // This pane is never set up, so the test caches the effect itself before a piece can burst
    // with it.
    ASSERT_TRUE(gFx->cacheEffect(kTestShardEffect, error, warnings)) << (const char*)error;
    // The effect handles are shared by the panes. With the array cleared, the first burst goes
    // into slot 0, where the checks below look for it.
    for (int& h : CGlass::partEffectArray)
        h = 0;
    struct SCase {
        float floor;
        bool bursts;
    } const kCases[] = {
        // A triangle whose lowest corner is 2/30 below its centroid, which
        // started at 2: lifted onto the floor, its centroid stands 2/30
        // above it.
        { 0.60f, false },
        { 0.44f, false },   // 1.493 below its start
        { 0.42f, true },    // 1.513 below
        { 0.0f, true },
    };
    for (const SCase& c : kCases) {
        SPiece cell = {};
        cell.count = 3;
        // The corners average to (1.9 + 1.9 + 2.1) / 3 = 1.9667, which is 2/30 above the lowest at
        // 1.9. On a floor at 0.44 the centroid stands at 0.5067, which is 1.493 below 2.
        cell.outline[0] = CVector(-0.1f, 1.9f, 0);
        cell.outline[1] = CVector(0.1f, 1.9f, 0);
        cell.outline[2] = CVector(0.0f, 2.1f, 0);
        SPiece piece;
        piece.push(cell, glass);
        piece.computeVertexList(glass.size);
        piece.owner = &glass;
        piece.wCentroidAtStart.y = 2.0f;
        // Half a foot below the floor, so the very first step is a landing. The acceleration is
        // zero to keep gravity out of the speeds checked afterwards.
        piece.position = CVector(0, c.floor - 0.5f, 0);   // under the floor
        piece.velocity = CVector(0, -3, 0);
        piece.angularVelocity = CVector(0, 2, 0);   // turning about y keeps its lowest corner
        piece.acceleration = CVector(0, 0, 0);
        piece.delay = 0.0f;
        piece.life = 2.0f;
        piece.edge = 1;
        glass.floorHeight = c.floor;
        const int effectsBefore = gFx->isEffectActive(CGlass::partEffectArray[0]);
        // The piece counts as alive in the frame in which it bursts, and only the next call
        // returns false. A delay of 0 lets it move although the wave is still at 0.
        EXPECT_TRUE(piece.process(0.1f, 0.0f)) << c.floor;
        EXPECT_NEAR(piece.getWorldCentroid().y, c.floor + 2.0f / 30.0f, 1e-4f) << c.floor;
        if (c.bursts) {
            EXPECT_EQ(piece.life, 0.0f) << c.floor;
            EXPECT_FALSE(piece.process(0.1f, 0.0f)) << "a burst piece is finished";
            ASSERT_NE(gFx->isEffectActive(CGlass::partEffectArray[0]), 0) << c.floor;
        } else {
            // A bounce costs no extra life: 2 less the 0.1 s step. The fall of -3 turns into 1.5,
            // reversed and halved, and the spin of 2 into -1.5, reversed at three quarters.
            EXPECT_FLOAT_EQ(piece.life, 1.9f) << c.floor;
            EXPECT_FLOAT_EQ(piece.velocity.y, 1.5f) << c.floor;
            EXPECT_FLOAT_EQ(piece.angularVelocity.y, -1.5f) << c.floor;
            EXPECT_EQ(gFx->isEffectActive(CGlass::partEffectArray[0]), effectsBefore) << c.floor;
        }
        // Ended and cleared so that the next row's burst finds slot 0 free again.
        gFx->killEffect(CGlass::partEffectArray[0]);
        CGlass::partEffectArray[0] = 0;
    }
}

TEST_F(GlassTest, TheConditionAndTheCharactersFlagDecideWhatBreaksThePane)
{
    enum EVia { eContact, eDamage, eScript };
    struct SCase {
        const char* condition;
        EVia via;
        bool character;
        int breakOnCharCollision;
        bool broken;
    } const kCases[] = {
        { "true", eContact, false, 0, true },
        { "true", eDamage, false, 0, true },
        { "false", eContact, false, 0, false },
        { "false", eDamage, false, 0, false },
        { "false", eScript, false, 0, true },
        { "true", eContact, true, 0, false },
        { "true", eContact, true, 1, true },
        { "true", eDamage, true, 0, true },   // the flag is about contacts only
    };
    int n = 0;
    for (const SCase& c : kCases) {
        char name[16];
        snprintf(name, sizeof name, "Pane%d", n++);
        CGlass* glass = new CGlass;
        // The condition and the flag are in place before the set-up, as they would be for a pane
        // read from a level.
        glass->breakableCondition.setData(c.condition);
        glass->breakOnCharCollision = c.breakOnCharCollision;
        setUpActor(glass, name, CVector(0, 0, 0));
        CActor* other = c.character ? (CActor*)make<CStandInCharacter>("Walker") : (CActor*)make("Ball");
        const CVector at(0.5f, 1.0f, 0.0f);
        if (c.via == eContact) {
            contact(glass, other, at);
        } else if (c.via == eDamage) {
            SDamageInfo damage;
            damage.notify.result.point = at;
            damage.notify.other.actor = other;
            // The pane takes the damage as handled even in the row whose condition keeps it whole;
            // whether it breaks is checked separately below.
            EXPECT_TRUE(glass->getHurt(damage));
            EXPECT_NE(damage.handled, 0u);
        } else {
            // A direct call doesn't ask the condition, which is why the script row breaks although
            // its condition is false.
            glass->shatter(&at);
        }
        EXPECT_EQ(glass->isBroken(), c.broken) << c.condition << " " << c.via << " " << c.character;
        game->unloadLevel();
    }
}

TEST_F(GlassTest, The129thPieceTakesTheOldestSlotFromItsPane)
{
    // Both panes are set up before either breaks, because a set-up empties the pool and would wipe
    // out the first pane's pieces.
    CGlass* first = pane("First", CVector(0, 0, 0));
    CGlass* second = pane("Second", CVector(10, 0, 0));
    // Two corner hits: each under the pool's 128 pieces, both over it.
    const CVector a(1.9f, 0.1f, 0), b(11.9f, 0.1f, 0);
    first->shatter(&a);
    const int firstCount = slotsOwnedBy(first);
    ASSERT_EQ(CGlass::nextPiece, firstCount);
    second->shatter(&b);
    const int secondCount = slotsOwnedBy(second);
    ASSERT_LT(secondCount, CGlass::kMaxPieces);
    // Were the breaks to give 70 and 80 pieces, 22 would be taken: the second pane fills slots 70
    // to 127, which is 58, and then goes on from 0 to 21. The next free slot would then be 22.
    const int taken = firstCount + secondCount - CGlass::kMaxPieces;
    ASSERT_GT(taken, 0) << "the two breaks need more than the pool";
    // The second pane's newest pieces took the first pane's oldest slots,
    // which its lists no longer hold.
    EXPECT_EQ(CGlass::nextPiece, taken);
    for (int s = 0; s < taken; s++)
        EXPECT_EQ(CGlass::pieceList[s].owner, second) << s;
    // A taken slot must be unlinked from its old pane's list. Otherwise the first pane would go on
    // to walk into pieces of the second.
    int listed = 0;
    for (SPiece* head : { first->getLoosePieces(), first->getFramedPieces() })
        for (SPiece* p = head; p; p = p->next, listed++)
            EXPECT_EQ(p->owner, first);
    EXPECT_EQ(listed, firstCount - taken);
    EXPECT_EQ(slotsOwnedBy(first), firstCount - taken);
}

TEST_F(GlassTest, ThePiecesLandOnTheLowerFloorUnderEitherFaceWithinSixtyFourFeet)
{
    struct SCase {
        const char* what;
        float frontFloor, backFloor;   // heights under the two faces; NAN: none
        // A height of -999.9 is what the pane holds when no floor was found. One face alone isn't
        // enough: with a floor only in front, the result is the same as with none.
        float expected;
    } const kCases[] = {
        { "no floor", NAN, NAN, -999.9f },
        { "a floor", -3.0f, -3.0f, -3.0f },
        { "the lower", -2.0f, -5.0f, -5.0f },
        { "too deep", -65.0f, -65.0f, -999.9f },
        { "only in front", -3.0f, NAN, -999.9f },
    };
    for (const SCase& c : kCases) {
        std::vector<STreeTri> tris;
        // The two floors leave a strip from -0.5 to 0.5 bare, right under the pane. A search
        // straight down from its middle would find nothing, so it has to start out from each face.
        if (!isnan(c.frontFloor))
            addFloor(tris, -5, 0.5f, 5, 5, c.frontFloor);
        if (!isnan(c.backFloor))
            addFloor(tris, -5, -5, 5, -0.5f, c.backFloor);
        if (!tris.empty()) {
            ASSERT_NO_FATAL_FAILURE(loadFloor(tris));
        }
        CGlass* glass = pane();
        const CVector impact(0, 2, 0);
        glass->shatter(&impact);
        EXPECT_FLOAT_EQ(glass->floorHeight, c.expected) << c.what;
        game->unloadLevel();
        // The floor is in the portal set and not in the level, so both are unloaded, or the next
        // row's pane would stand over this row's floor.
        gPortalSet->unload();
    }
}

TEST_F(GlassTest, ASetUpEmptiesThePoolAndEveryPaneThatHadPiecesInIt)
{
    CGlass* broken = pane("Broken", CVector(0, 0, 0));
    const CVector impact(0, 2, 0);
    broken->shatter(&impact);
    ASSERT_NE(broken->getLoosePieces(), nullptr);
    // Only the set-up matters here, not the pane it returns.
    pane("Late", CVector(10, 0, 0));
    // The broken pane's lists have to go along with the pool, or they would point at slots that
    // the next break fills with another pane's pieces.
    EXPECT_EQ(broken->getLoosePieces(), nullptr);
    EXPECT_EQ(broken->getFramedPieces(), nullptr);
    EXPECT_EQ(slotsOwnedBy(broken), 0);
    EXPECT_EQ(CGlass::nextPiece, 0);
    // Spent: drawn no more, and the next frame disables it.
    CDisplayList* list = new CDisplayList;
    list->reset();
    broken->addToDisplayList(*list);
    EXPECT_EQ(list->nodeCount, 0);
    delete list;
    // Enabled explicitly first, so that the last check can only be met by process switching the
    // pane off.
    game->enableActor(broken, true);
    broken->process(1.0f / 30.0f);
    EXPECT_FALSE(broken->isEnabled());
}

TEST_F(GlassTest, APaneGoneFromTheLevelLeavesNoPieceNamingIt)
{
    CGlass* first = pane("First", CVector(0, 0, 0));
    const CVector a(0, 2, 0);
    first->shatter(&a);
    const int firstCount = slotsOwnedBy(first);
    ASSERT_GT(firstCount, 0);
    game->unloadLevel();
    // The pane itself is gone by now, so an owner left in any slot would be a dangling pointer
    // that the next break could follow.
    for (const SPiece& p : CGlass::pieceList)
        EXPECT_EQ(p.owner, nullptr);
    // A break that goes round the pool meets only its own pieces.
    CGlass* second = pane("Second", CVector(0, 0, 0), CVector(8, 1, 0.1f));
    for (int i = 0; i < 3; i++) {
        // Clearing the flag lets the same pane break again. The next slot isn't set back between
        // breaks, so each one goes on where the last stopped.
        second->shattered = 0;
        const CVector b(0, 0.5f, 0);
        second->shatter(&b);
    }
    EXPECT_GT(slotsOwnedBy(second), 0);
}

TEST_F(GlassTest, APaneWithoutWidthOrHeightIsRefused)
{
    struct SCase {
        CVector size;
        bool ok;
    } const kCases[] = {
        { { 4, 4, 0.1f }, true },
        { { 0, 4, 0.1f }, false },
        { { 4, 0, 0.1f }, false },
        { { -1, 4, 0.1f }, false },
        { { 4, NAN, 0.1f }, false },
        { { 0.5f, 0.25f, 0 }, true },
    };
    for (const SCase& c : kCases) {
        // The pane is made without being set up, since the test calls setup itself and expects
        // some rows to fail.
        CGlass* glass = make<CGlass>("Pane");
        glass->size = c.size;
        DynamicString error;
        CStrList warnings;
        EXPECT_EQ(glass->setup(error, warnings), c.ok) << c.size.x << " x " << c.size.y;
        EXPECT_EQ(error.isEmpty(), c.ok) << (const char*)error;
        if (c.ok) {
            // A thickness of 0 is not refused but replaced by 0.1, as the last row shows.
            EXPECT_FLOAT_EQ(glass->size.z, 0.1f);
        }
        game->unloadLevel();
    }
}

TEST_F(GlassTest, AWholeAndABreakingPane)
{
    std::vector<STreeTri> floor;
    addFloor(floor, -10, -10, 10, 20, 0.0f);
    ASSERT_NO_FATAL_FAILURE(loadFloor(floor));
    CGlass* whole = pane("Whole", CVector(-2.6f, 0, 6), CVector(4, 3, 0.1f));
    CGlass* breaking = pane("Breaking", CVector(2.6f, 0, 6), CVector(4, 3, 0.1f));
    const CVector eye(0, 1.8f, -1.5f);
    const CEulerAngles look(0.12f, 0, 0);
    drawAndExpect("glass_whole", { whole }, eye, look);
    // The impact is given in world coordinates: the pane stands at x = 2.6 and is 3 high, so its
    // middle is at 1.5.
    const CVector centre(2.6f, 1.5f, 6);
    breaking->shatter(&centre);
    setFrameTime(1.0f / 30.0f);
    // Half a second, in which the wave goes 10 feet and passes the corners, 2.5 feet from the
    // centre. The frame lets go only after 1.5 s, so the picture shows flying pieces and held ones
    // together.
    for (int f = 0; f < 15; f++)
        breaking->process(1.0f / 30.0f);
    drawAndExpect("glass_shatter", { whole, breaking }, eye, look);
}

// The pieces of a broken pane, the ones still held by the frame and the
// ones flying, keep the pane's see-through look: none is pure white, and
// only the seams where pieces overlap are brighter than the whole pane's
// brightest.
TEST_F(GlassTest, ThePiecesKeepThePanesLook)
{
    std::vector<STreeTri> floor;
    addFloor(floor, -10, -10, 10, 20, 0.0f);
    ASSERT_NO_FATAL_FAILURE(loadFloor(floor));
    const CVector eye(0, 1.8f, -1.5f);
    const CEulerAngles look(0.12f, 0, 0);
    CGlass* glass = pane("Pane", CVector(0, 0, 6), CVector(4, 3, 0.1f));
    // The scene without the pane is the reference that later tells which pixels the pieces
    // changed.
    const std::vector<u8> empty = drawPicture({}, eye, look);
    const std::vector<u8> whole = drawPicture({ glass }, eye, look);
    ASSERT_EQ(empty.size(), whole.size());
    // The brightest pixel of the whole pane, as the sum of its three colour bytes, at most 765.
    // Pixels are four bytes long, and the fourth is left out.
    int brightest = 0;
    for (size_t i = 0; i < whole.size(); i += 4)
        brightest = std::max(brightest, whole[i] + whole[i + 1] + whole[i + 2]);

    const CVector centre(0, 1.5f, 6);
    glass->shatter(&centre);
    struct SCase {
        int frames;          // of the pane's clock since it broke
    };
    // Both rows run on the same pane, so their frames add up: the first picture comes after 2
    // frames, the second after 17.
    for (const SCase& c : { SCase{ 2 }, SCase{ 15 } }) {
        frames(glass, c.frames, 1.0f / 30.0f);
        const std::vector<u8> broken = drawPicture({ glass }, eye, look);
        int drawn = 0, brighter = 0, white = 0;
        for (size_t i = 0; i < broken.size(); i += 4) {
            const int sum = broken[i] + broken[i + 1] + broken[i + 2];
            drawn += memcmp(&broken[i], &empty[i], 3) != 0;
            // The margin of 12 allows about 4 in each colour for rounding before a pixel counts as
            // brighter than the whole pane.
            brighter += sum > brightest + 12;
            white += broken[i] >= 250 && broken[i + 1] >= 250 && broken[i + 2] >= 250;
        }
        // Enough pixels must have changed to show that pieces were really drawn; with too few, the
        // checks on white and bright pixels would prove little.
        EXPECT_GT(drawn, 500) << c.frames;
        // Fewer than one changed pixel in twenty may be brighter: with 1000 drawn, 49 pass and 50
        // fail.
        EXPECT_LT(brighter * 20, drawn) << c.frames;
        EXPECT_EQ(white, 0) << c.frames;
    }
}

} // namespace
