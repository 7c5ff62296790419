// Curtains: the grid their size and patch make, the hits that push a
// vertex and those that do not, the rest of a calm cloth, the characters
// that push it (no more than 100), the wall and the floor that hold it, the
// let-go condition, the sizes refused, and a picture of a cloth in its wind.
#include <gtest/gtest.h>

#include <math.h>

#include <vector>

#include "support/actor_kinds_fixture.h"
#include "actors/curtain.h"
#include "core/script_binding.h"
#include "core/text/strlist.h"
#include "actorbase/damage_info.h"
#include "framework/dromel.h"
#include "render/scene/display_list.h"

namespace {

// Each test builds a curtain through curtain(), or by hand when setup needs other fields, then
// steps it with frames() and reads the vertices back. Tests that loop over a table end each round
// with game->unloadLevel(), so that a case starts without the previous one's cloth.
class CurtainTest : public ActorKindsTest {
protected:
    CCurtain* curtain(const CVector& size = CVector(4, 4, 0.1f), float patch = 1.0f,
                      const CVector& at = CVector(0, 0, 0))
    {
        CCurtain* c = new CCurtain;
        // The fields are filled in before setUpActor because the grid is made from them; a size or
        // patch written afterwards would not be in the vertices the tests count.
        c->curtainSize = size;
        c->patchSize = patch;
        c->materialName = kTestClothMaterial;
        return setUpActor(c, "Curtain", at);
    }
    // The cloth's frames of dt, seen in each when asked.
    void frames(CCurtain* c, int n, bool visible, float dt = 1.0f / 30.0f)
    {
        setFrameTime(dt);
        for (int i = 0; i < n; i++) {
            // The cloth is marked as seen before it is processed, in every frame, because an
            // unseen one that has not been let go does not move. Marking it after process would
            // leave the first step unseen.
            if (visible)
                seen(c);
            c->process(dt);
        }
    }
    // Gives the largest distance between a vertex and its rest place, so 0 means that not one
    // vertex has moved. A NaN distance fails the comparison and is passed over, so a zero here
    // does not prove that the positions are numbers.
    static float restDistance(const CCurtain* c)
    {
        float most = 0.0f;
        for (int i = 0; i < c->getVertexCount(); i++) {
            const SCurtainVertex* v = c->getVertex(i);
            const float d = (v->position - v->restPosition).length();
            most = d > most ? d : most;
        }
        return most;
    }
};

TEST_F(CurtainTest, TheGridIsTheSizeOverThePatchAtMostAThousandVertices)
{
    // The size over the patch is rounded down, with at least one quad each way, and there is one
    // more vertex than quads: 3.5 by 2.2 at patch 1 gives 3 by 2 quads, so 4 by 3 vertices. While
    // the total is over a thousand the patch doubles: 100 by 100 goes from 101 x 101 to 51 x 51
    // (2601) to 26 x 26 (676), ending at patch 4.
    struct SCase {
        CVector size;
        float patch;
        int columns, rows;
        float patchAfter;
    } const kCases[] = {
        { { 0.5f, 0.5f, 0.1f }, 1.0f, 2, 2, 1.0f },     // smaller than the patch: one quad
        { { 4, 4, 0.1f }, 1.0f, 5, 5, 1.0f },
        { { 3.5f, 2.2f, 0.1f }, 1.0f, 4, 3, 1.0f },
        { { 40, 40, 0.1f }, 1.0f, 21, 21, 2.0f },       // 41 x 41 is too many
        { { 100, 100, 0.1f }, 1.0f, 26, 26, 4.0f },
        { { 30, 1, 0.1f }, 0.125f, 121, 5, 0.25f },
    };
    for (const SCase& c : kCases) {
        CCurtain* cloth = curtain(c.size, c.patch);
        EXPECT_EQ(cloth->getColumns(), c.columns) << c.size.x;
        EXPECT_EQ(cloth->getRows(), c.rows) << c.size.x;
        EXPECT_EQ(cloth->getVertexCount(), c.columns * c.rows) << c.size.x;
        EXPECT_FLOAT_EQ(cloth->patchSize, c.patchAfter) << c.size.x;
        EXPECT_EQ(cloth->getTriangleCount(), 2 * (c.columns - 1) * (c.rows - 1));
        // Row 0 is the top, pinned by default; the rest hang free.
        const float width = c.size.x > cloth->patchSize ? c.size.x : cloth->patchSize;
        // A side shorter than the patch is stretched to one whole patch, so the 0.5 cloth is
        // expected to be 1 wide and 1 high.
        const float height = c.size.y > cloth->patchSize ? c.size.y : cloth->patchSize;
        for (int j = 0; j < c.rows; j++) {
            for (int i = 0; i < c.columns; i++) {
                const SCurtainVertex* v = cloth->getVertex(j * c.columns + i);
                EXPECT_EQ(v->pinned != 0, j == 0);
                // The grid is centred in x and runs in y from its height down to 0. The quads
                // share the width evenly instead of keeping the patch size: 3.5 over 3 quads puts
                // the columns about 1.167 apart.
                EXPECT_NEAR(v->restPosition.x, -width / 2 + i * width / (c.columns - 1), 1e-4f);
                EXPECT_NEAR(v->restPosition.y, height - j * height / (c.rows - 1), 1e-4f);
                // A vertex counts its neighbours to the left, to the right and above, but not the
                // one below: 3 for an inner vertex, 1 for a top corner, 2 for a bottom corner.
                EXPECT_EQ(v->linkCount, (i > 0) + (i < c.columns - 1) + (j > 0));
            }
        }
        game->unloadLevel();
    }
}

TEST_F(CurtainTest, AHitPushesTheNearestInnerVertexOnly)
{
    // On this 5 x 5 grid x runs from -2 to 2 and y from 4 to 0, so a hit at (0.1, 2.1) belongs to
    // the vertex at (0, 2). The top row and both side columns refuse a push, while the bottom row
    // takes it. A bullet's impulse becomes the velocity as it is; the other types are multiplied
    // by 4 and start the hit timer.
    struct SCase {
        const char* what;
        CVector at;            // the hit, in the world (the curtain is unturned at the origin)
        EDamageType type;
        CVector impulse;
        int doNotDamage;
        bool pushed;
        CVector velocity;      // of the vertex hit
        float hitTimer;
    } const kCases[] = {
        { "top row", { 0.1f, 3.9f, 0 }, eDamageBlunt, { 1, 0, 0 }, 0, false, { 0, 0, 0 }, 0.0f },
        { "left column", { -1.9f, 2.1f, 0 }, eDamageBlunt, { 1, 0, 0 }, 0, false, { 0, 0, 0 }, 0.0f },
        { "right column", { 2.2f, 1.0f, 0.3f }, eDamageBullet, { 1, 0, 0 }, 0, false, { 0, 0, 0 }, 0.0f },
        { "bullet", { 0.1f, 2.1f, 0 }, eDamageBullet, { 1, 2, 3 }, 0, true, { 1, 2, 3 }, 0.0f },
        { "blow", { 0.1f, 2.1f, 0 }, eDamageBlunt, { 1, 0, -0.5f }, 0, true, { 4, 0, -2 }, 0.0666667f },
        { "bottom row", { 1.0f, -0.2f, 0 }, eDamageGeneric, { 0, 0, 1 }, 0, true, { 0, 0, 4 }, 0.0666667f },
        { "invincible", { 0.1f, 2.1f, 0 }, eDamageBlunt, { 1, 0, 0 }, 1, false, { 0, 0, 0 }, 0.0f },
    };
    for (const SCase& c : kCases) {
        CCurtain* cloth = curtain();
        cloth->doNotDamage = c.doNotDamage;
        SDamageInfo damage;
        damage.damageType = c.type;
        damage.notify.result.point = c.at;
        damage.notify.impulse = c.impulse;
        // Starts at 1 so that the check below can tell whether getHurt cleared it.
        damage.handled = 1;
        EXPECT_EQ(cloth->getHurt(damage), c.pushed) << c.what;
        int moved = 0;
        for (int i = 0; i < cloth->getVertexCount(); i++) {
            const SCurtainVertex* v = cloth->getVertex(i);
            // Any vertex that has gained speed is counted and compared, so a push that leaked to a
            // neighbour would fail the count of one.
            if (v->velocity.lengthSq() == 0.0f)
                continue;
            moved++;
            EXPECT_NEAR(v->velocity.x, c.velocity.x, 1e-5f) << c.what;
            EXPECT_NEAR(v->velocity.y, c.velocity.y, 1e-5f) << c.what;
            EXPECT_NEAR(v->velocity.z, c.velocity.z, 1e-5f) << c.what;
        }
        EXPECT_EQ(moved, c.pushed ? 1 : 0) << c.what;
        EXPECT_FLOAT_EQ(cloth->getHitTimer(), c.hitTimer) << c.what;
        // The flag is cleared even when the hit lands on an edge that does not move; only the
        // curtain that takes no damage is left out of this check.
        if (!c.doNotDamage) {
            EXPECT_EQ(damage.handled, 0u) << c.what;
        }
        // A second blow within a fifteenth of a second is not felt.
        if (c.pushed && c.hitTimer > 0.0f) {
            EXPECT_FALSE(cloth->getHurt(damage)) << c.what;
        }
        game->unloadLevel();
    }
}

TEST_F(CurtainTest, ACalmCurtainRestsAndAWindOfItsOwnWakesIt)
{
    struct SCase {
        float wind;   // x, in the script's units of 1/32 ft/s
        bool awake;
    } const kCases[] = {
        { 0.0f, false },
        { 0.005f / 32.0f, false },   // under 0.01 ft/s is calm
        { 0.02f / 32.0f, true },
        { 2.0f, true },
    };
    for (const SCase& c : kCases) {
        CCurtain* cloth = curtain();
        // With the least and the greatest wind equal, the current wind can have only one value,
        // which lets the test compare it exactly. The setters take script units, so 2 is expected
        // back as 64 ft/s.
        cloth->setMinWind(CVector(c.wind, 0, 0));
        cloth->setMaxWind(CVector(c.wind, 0, 0));
        frames(cloth, 60, true);
        EXPECT_EQ(cloth->isAwake(), c.awake) << c.wind;
        EXPECT_NEAR(cloth->getCurrentWind().x, c.wind * 32.0f, 1e-6f) << c.wind;
        if (!c.awake) {
            // Exact equality is meant: a calm cloth is not simulated at all, so not even a small
            // sag under its own weight is allowed.
            EXPECT_EQ(restDistance(cloth), 0.0f) << c.wind;
        }
        game->unloadLevel();
    }
}

TEST_F(CurtainTest, TheHundredFirstCharacterIsIgnored)
{
    // A character is taken when its body overlaps the cloth, which spans y from 0 to 4. With a
    // height of 6.25, one standing at -5.5 reaches up to 0.75 and counts, while one standing at 5
    // is wholly above it.
    struct SCase {
        int count;
        CVector at;       // where they stand
        int deadState;
        int taken;
    } const kCases[] = {
        { 101, { 0, 0, 0.5f }, 0, 100 },
        { 3, { 0, 0, 0.5f }, 0, 3 },
        { 3, { 0, 0, 5 }, 0, 0 },     // too far in front
        { 3, { 0, 5, 0 }, 0, 0 },     // above the cloth
        { 3, { 0, -5.5f, 0 }, 0, 3 }, // below, tall enough to reach it
        { 3, { 0, 0, 0.5f }, 2, 0 },  // dead
    };
    for (const SCase& c : kCases) {
        CCurtain* cloth = curtain();
        std::vector<CStandInCharacter*> people;
        for (int i = 0; i < c.count; i++) {
            CStandInCharacter* p = make<CStandInCharacter>("Person", c.at);
            p->deadState = c.deadState;
            people.push_back(p);
        }
        listCharacters(people);
        frames(cloth, 1, true);
        // The count and the list are static, shared by all curtains, so they are read here right
        // after this cloth's own frame.
        EXPECT_EQ(CCurtain::crashCount, c.taken) << c.count << " at " << c.at.y << ", " << c.at.z;
        if (c.taken > 0) {
            EXPECT_FLOAT_EQ(CCurtain::crashList[0].height, 6.25f);
            EXPECT_TRUE(cloth->isAwake());
        }
        // The list is emptied before the level is unloaded, so that it does not go on naming this
        // case's people in the next one.
        listCharacters({});
        game->unloadLevel();
    }
}

TEST_F(CurtainTest, ACharacterPushesTheClothAside)
{
    CCurtain* cloth = curtain();
    CStandInCharacter* walker = make<CStandInCharacter>("Walker", CVector(0.2f, 0, 0));
    // The body's axis is at x = 0.2, so the free vertices at x = 0 start well inside the 0.8
    // radius and have to be moved out within a single frame.
    walker->radius = 0.8f;
    walker->velocity = CVector(0, 0, 1);
    listCharacters({ walker });
    frames(cloth, 1, true);
    // No free vertex is left inside the capsule's body.
    for (int i = 0; i < cloth->getVertexCount(); i++) {
        const SCurtainVertex* v = cloth->getVertex(i);
        if (v->pinned)
            continue;
        const float dx = v->worldPosition.x - 0.2f, dz = v->worldPosition.z;
        // Only the straight part of the capsule is checked, up to 5.45. Above that the rounded cap
        // narrows, and a vertex may rightly be closer to the axis than the radius.
        if (v->worldPosition.y < 6.25f - 0.8f) {
            EXPECT_GE(sqrtf(dx * dx + dz * dz), 0.8f - 1e-4f) << i;
        }
    }
    listCharacters({});
}

TEST_F(CurtainTest, TheWallHoldsTheClothOnItsSide)
{
    // The sign of wallZ tells which side the wall is on: a negative one is a lower limit for z, a
    // positive one an upper limit.
    struct SCase {
        float wallZ;
        float push;   // along z
    } const kCases[] = {
        { -0.3f, -30.0f },
        { 0.3f, 30.0f },
    };
    for (const SCase& c : kCases) {
        CCurtain* cloth = curtain();
        cloth->wallZ = c.wallZ;
        // A blow keeps the cloth moving for a fifteenth of a second.
        SDamageInfo damage;
        damage.damageType = eDamageBlunt;
        damage.notify.result.point = CVector(0, 2, 0);
        // A blow is multiplied by 4, so dividing here gives the vertex a speed of exactly push. At
        // 30 a second, one frame of a thirtieth could carry it about 1 unit, well past a wall at
        // 0.3.
        damage.notify.impulse = CVector(0, 0, c.push / 4.0f);
        ASSERT_TRUE(cloth->getHurt(damage));
        frames(cloth, 2, true);
        float reached = 0.0f;
        for (int i = 0; i < cloth->getVertexCount(); i++) {
            const float z = cloth->getVertex(i)->position.z;
            if (c.wallZ < 0) {
                EXPECT_GE(z, c.wallZ - 1e-5f);
            }
            else
                EXPECT_LE(z, c.wallZ + 1e-5f);
            // Keeps the sign of the farthest z, so the check after the loop also fails if the
            // cloth went the wrong way. Without that check, a cloth that never moved would satisfy
            // the limits above.
            reached = fabsf(z) > fabsf(reached) ? z : reached;
        }
        EXPECT_NEAR(reached, c.wallZ, 1e-5f) << "the push reaches the wall";
        game->unloadLevel();
    }
}

TEST_F(CurtainTest, ALetGoCurtainFallsAndStopsOnTheFloorWhenItHitsIt)
{
    std::vector<STreeTri> floor;
    addFloor(floor, -10, -10, 10, 10, 0.0f);
    // An ASSERT inside a helper only leaves the helper; this wrapper makes its failure end the
    // test too, before any curtain falls on a floor that did not load.
    ASSERT_NO_FATAL_FAILURE(loadFloor(floor));
    struct SCase {
        int hitFloor;
        bool stops;
    } const kCases[] = {
        { 1, true },
        { 0, false },
    };
    for (const SCase& c : kCases) {
        CCurtain* cloth = new CCurtain;
        // Set before setup so that the top row is not pinned; otherwise it would stay up and the
        // check on every vertex's height could not hold.
        cloth->cinchedTop = 0;
        cloth->hitFloor = c.hitFloor;
        cloth->materialName = kTestClothMaterial;
        setUpActor(cloth, "Curtain", CVector(0, 3, 0));
        frames(cloth, 10, false);
        EXPECT_EQ(restDistance(cloth), 0.0f) << "not seen, not let go: it hangs";
        cloth->letGo();
        frames(cloth, 90, false);   // let go, it falls whether seen or not
        // Landing switches the simulation off through simulateMe. With hitFloor at 0 the cloth
        // passes through and is still being simulated after 90 frames, which is 3 seconds.
        EXPECT_EQ(cloth->simulateMe == 0, c.stops) << c.hitFloor;
        for (int i = 0; i < cloth->getVertexCount(); i++) {
            const float y = cloth->getVertex(i)->worldPosition.y;
            if (c.stops) {
                // The cloth lies 0.1 above the floor at height 0, not on the plane itself.
                EXPECT_NEAR(y, 0.1f, 1e-4f) << i;
            }
            else
                EXPECT_LT(y, 0.0f) << i;
        }
        game->unloadLevel();
    }
}

// The let-go condition the test binds: it holds once the flag is set.
bool gLetGoNow;
// The answer goes back through slot 0 of the argument block. The curtain argument is not read, so
// each curtain that asks gets the same flag.
void letGoNowProxy(void* block)
{
    CScriptArgs(block).setBool(0, gLetGoNow);
}

TEST_F(CurtainTest, AHeldCurtainWaitsForItsConditionOrTheScript)
{
    DromelVirtualMachine::init();
    // The function is exported before a curtain that names it is set up, so that the condition has
    // something to bind to. The virtual machine has to be running first, and is shut down at the
    // end of the test.
    DromelVirtualMachine::exportNativeFunction(nullptr, "bool letGoNow(int curtain)", letGoNowProxy);
    // A condition that answers false holds the cloth still even though it is seen and has wind.
    // Either a true answer or a call to letGo() releases it, the call without regard to the
    // condition.
    struct SCase {
        const char* condition;
        bool flag;
        bool letGoCalled;
        bool moves;
    } const kCases[] = {
        { "bool letGoNow(int)", false, false, false },
        { "bool letGoNow(int)", true, false, true },
        { "bool letGoNow(int)", false, true, true },
        { "false", false, false, true },   // the constant false holds nothing back
        { "", false, false, true },
    };
    for (const SCase& c : kCases) {
        gLetGoNow = c.flag;
        CCurtain* cloth = new CCurtain;
        cloth->letGoCondition.setData(c.condition);
        cloth->materialName = kTestClothMaterial;
        setUpActor(cloth, "Curtain", CVector(0, 0, 0));
        cloth->setMinWind(CVector(0, 0, 0.2f));
        cloth->setMaxWind(CVector(0, 0, 0.2f));
        if (c.letGoCalled)
            cloth->letGo();
        frames(cloth, 30, true);
        EXPECT_EQ(restDistance(cloth) > 0.0f, c.moves) << c.condition << " " << c.flag;
        // Moving and falling are separate: with the constant false the cloth sways in its wind,
        // yet falling stays 0 because nothing has let it go.
        EXPECT_EQ(cloth->falling != 0, c.flag || c.letGoCalled) << c.condition;
        game->unloadLevel();
    }
    DromelVirtualMachine::kill();
}

TEST_F(CurtainTest, AnUnseenClothWaitsAndADrawnOneSways)
{
    CCurtain* cloth = curtain();
    cloth->setMinWind(CVector(0, 0, 0.2f));
    cloth->setMaxWind(CVector(0, 0, 0.2f));
    frames(cloth, 30, false);
    EXPECT_EQ(restDistance(cloth), 0.0f);
    // Drawing it records the frame it was seen in: from then on its wind
    // blows it.
    setFrameTime(1.0f / 30.0f);
    for (int f = 0; f < 30; f++) {
        // A new list each frame keeps nodeCount at what this one draw added. The draw comes before
        // process, in the same order as frames() uses, so the step finds the cloth seen.
        CDisplayList* list = new CDisplayList;
        list->reset();
        cloth->addToDisplayList(*list);
        EXPECT_EQ(list->nodeCount, 1);
        EXPECT_TRUE(cloth->wasVisible(0));
        delete list;
        cloth->process(1.0f / 30.0f);
    }
    EXPECT_GT(restDistance(cloth), 0.0f);
}

TEST_F(CurtainTest, APatchOfNoSizeIsRefusedAndAFrameOfNoTimeTakesNoStep)
{
    // NAN has its own row because it fails every ordered comparison, so a plain test for zero or
    // less would let it through. An infinite size has no finite number of quads.
    struct SCase {
        float patch;
        CVector size;
        bool ok;
    } const kCases[] = {
        { 1.0f, { 4, 4, 0.1f }, true },
        { 0.0f, { 4, 4, 0.1f }, false },
        { -1.0f, { 4, 4, 0.1f }, false },
        { NAN, { 4, 4, 0.1f }, false },
        { 1.0f, { INFINITY, 4, 0.1f }, false },
    };
    for (const SCase& c : kCases) {
        CCurtain* cloth = make<CCurtain>("Curtain");
        cloth->patchSize = c.patch;
        cloth->curtainSize = c.size;
        cloth->materialName = kTestClothMaterial;
        DynamicString error;
        CStrList warnings;
        // setup is called directly, so that its result and its error text can both be checked: a
        // refusal must come with a message, and a success must leave the text empty.
        EXPECT_EQ(cloth->setup(error, warnings), c.ok) << c.patch;
        EXPECT_EQ(error.isEmpty(), c.ok) << (const char*)error;
        if (c.ok) {
            cloth->letGo();
            // The cloth is seen and let go, so the zero frame time is the only thing left to keep
            // it still. The loop below looks for NaN itself, as a division by that time could
            // give, since restDistance would not show it.
            frames(cloth, 5, true, 0.0f);
            EXPECT_EQ(restDistance(cloth), 0.0f);
            for (int i = 0; i < cloth->getVertexCount(); i++)
                EXPECT_FALSE(isnan(cloth->getVertex(i)->worldPosition.y)) << i;
        }
        game->unloadLevel();
    }
}

TEST_F(CurtainTest, ACurtainInItsWind)
{
    CCurtain* cloth = new CCurtain;
    cloth->curtainSize = CVector(5, 4, 0.1f);
    // 5 by 4 at this patch gives 21 x 17, or 357 vertices, which is under the limit, so the patch
    // is not doubled.
    cloth->patchSize = 0.25f;
    cloth->materialName = kTestClothMaterial;
    setUpActor(cloth, "Curtain", CVector(0, 0.4f, 7));
    cloth->setMinWind(CVector(0, 0, -1.0f));
    cloth->setMaxWind(CVector(0.4f, 0.1f, -4.0f));
    // Runs for a second and a half, so that the picture shows a cloth already blown out of its
    // flat rest shape.
    frames(cloth, 45, true);
    drawAndExpect("curtain_wind", { cloth }, CVector(-2.0f, 2.2f, 0.5f), CEulerAngles(0.05f, 0.3f, 0));
}

} // namespace
