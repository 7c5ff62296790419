// What a character sees and looks at: the eye point, seeing actors and
// points through the level, the aim direction and points, and the look-at
// chooser's candidates, scores, glances and the precedence of the AI's point
// and the script's target.
#include <gtest/gtest.h>
#include <math.h>

#include <set>
#include <string>
#include <vector>

#include "animation/dfm_model.h"
#include "animation/skeleton.h"
#include "support/character_fixture.h"
#include "characters/ai_controller_base.h"
#include "core/math/mathutil.h"
#include "support/skeleton_support.h"
#include "support/test_support.h"

namespace {

using Lookat = CCharacterLookatController;

// A wall across z at the depth, from x -20 to 20 and y -1 to 20, facing -z
// (toward a viewer at a smaller z).
void addWallFacingBack(std::vector<STreeTri>& tris, float z)
{
    const CVector a(-20, -1, z), b(20, -1, z), c(20, 20, z), d(-20, 20, z);
    tris.push_back({ a, c, b });
    tris.push_back({ a, d, c });
}

// Characters on a floor; the watcher may be given a head: a skeleton of
// root, neck 2 up and head 0.5 up (its eye 2.5 above its feet, the height
// of a plain test character's box centre).
class CharacterSight : public CharacterTest {
protected:
    void SetUp() override
    {
        CharacterTest::SetUp();
        SSkeletonSource source;
        source.bones = boneChain({ "root", "neck", "head" });
        source.head = 2;
        source.animations = { fileLessAnimation("idle", 1), fileLessAnimation("blink", 5),
                              fileLessAnimation("blink2", 5) };
        loadSkeletonSource(skeleton, source, "sight.skb");
        nameTestModel(model, "sight.dfm", nullptr);
        model.boneOrigins[0] = CVector(0, 0, 0);
        model.boneOrigins[1] = CVector(0, 2, 0);
        model.boneOrigins[2] = CVector(0, 0.5f, 0);
        DynamicString error;
        model.setSkeletonPtr(&skeleton, error);
    }
    void TearDown() override
    {
        for (CTestCharacter* c : headed)
            c->modelInstance.setModelPtr(nullptr);
        CharacterTest::TearDown();
    }
    void level(bool wall, float wallZ = 5.0f)
    {
        std::vector<STreeTri> tris;
        addFloor(tris, -50, -50, 50, 50, 0.0f);
        if (wall)
            addWallFacingBack(tris, wallZ);
        ASSERT_NO_FATAL_FAILURE(loadFloor(tris));
    }
    // An enabled character at the point, listed in the game's characters.
    CTestCharacter* person(const char* name, const CVector& at)
    {
        CTestCharacter* c = makeCharacter(name, at);
        c->enable(true);
        game->characters[game->characterCount++] = c;
        return c;
    }
    // The same with the head's model, its look-at bound as set-up binds it.
    CTestCharacter* watcher(const CVector& at)
    {
        CTestCharacter* c = person("watcher", at);
        c->modelInstance.setModelName("sight.dfm");
        c->modelInstance.setModelPtr(&model);
        c->modelInstance.poseToAnimation();
        c->headBone = skeleton.headBone;
        c->lookatController.init(c);
        headed.push_back(c);
        return c;
    }

    CSkeleton skeleton;
    CDeformableModel model;
    std::vector<CTestCharacter*> headed;
};

TEST_F(CharacterSight, TheEyeIsTheHeadOrFiveAndAHalfUp)
{
    ASSERT_NO_FATAL_FAILURE(level(false));
    CTestCharacter* plain = person("plain", CVector(3, 0, 4));
    CTestCharacter* headedOne = watcher(CVector(-3, 1, 2));
    EXPECT_EQ(plain->getEyeWPos(), CVector(3, 5.5f, 4));
    EXPECT_EQ(headedOne->getEyeWPos(), CVector(-3, 3.5f, 2));
    EXPECT_EQ(headedOne->getLookAtPoint(), CVector(-3, 3.5f, 2)) << "a model's look-at point is its eye";
    EXPECT_EQ(plain->getLookAtPoint(), CVector(3, 2.5f, 4)) << "without a model: the box's centre";
    EXPECT_EQ(headedOne->lookatController.getOwner(), headedOne);
    plain->lookatController.init(plain);
    EXPECT_EQ(plain->lookatController.getOwner(), nullptr) << "no model: the controller stays unbound";

    // A skeleton that names no head: unbound, and its frame does nothing.
    SSkeletonSource source;
    source.bones = boneChain({ "root", "neck", "head" });
    source.animations = { fileLessAnimation("idle", 1) };
    CSkeleton headless;
    loadSkeletonSource(headless, source, "headless.skb");
    CDeformableModel model2;
    nameTestModel(model2, "headless.dfm", &headless);
    plain->modelInstance.setModelName("headless.dfm");
    plain->modelInstance.setModelPtr(&model2);
    plain->lookatController.init(plain);
    EXPECT_EQ(plain->lookatController.getOwner(), nullptr) << "no head bone: the controller stays unbound";
    person("near", CVector(3, 0, 8));
    plain->lookAtTimer = 0.0f;
    plain->lookatController.process(1.0f / 30.0f);
    EXPECT_EQ(plain->lookAtTimer, 0.0f);
    EXPECT_EQ(plain->lookatController.getCandidateCount(), 0);
    plain->modelInstance.setModelPtr(nullptr);
}

TEST_F(CharacterSight, SeeingAnActorThroughTheRoomsTheConeAndTheLevel)
{
    ASSERT_NO_FATAL_FAILURE(level(true, 5.0f));
    CTestCharacter* me = person("me", CVector(0, 0, 0));
    CTestCharacter* ahead = person("ahead", CVector(0, 0, 3));
    CTestCharacter* walled = person("walled", CVector(0, 0, 10));
    CTestCharacter* behind = person("behind", CVector(2, 0, -8));
    // Just before the wall, looking across it at a box whose nearest point
    // is 0.7 from the eye: near enough to be seen without a ray.
    CTestCharacter* atWall = person("atWall", CVector(8, 0, 4.7f));
    CTestCharacter* close = person("close", CVector(8, 0, 6.2f));
    const struct {
        CCharacter* viewer;
        CActor* actor;
        float angle;
        int seen;
        const char* why;
    } cases[] = {
        { me, nullptr, 360.0f, 0, "no actor" },
        { me, ahead, 360.0f, 1, "a clear line" },
        { me, ahead, 10.0f, 1, "straight ahead within a narrow cone" },
        { me, walled, 360.0f, 0, "the wall hides it" },
        { me, behind, 90.0f, 0, "behind, outside 90 degrees" },
        { me, behind, 360.0f, 1, "360 looks every way" },
        { atWall, close, 360.0f, 1, "nearer than 1 to the eye: no ray" },
        { me, close, 360.0f, 0, "the same one from farther: the wall hides it" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.viewer->canSeeActor(c.actor, c.angle), c.seen) << c.why;
}

TEST_F(CharacterSight, SeeingAPointStopsShortOfIt)
{
    ASSERT_NO_FATAL_FAILURE(level(true, 5.0f));
    CTestCharacter* me = person("me", CVector(0, 0, 0));
    const struct {
        CVector point;
        int seen;
        const char* why;
    } cases[] = {
        { CVector(0, 5.5f, 4), 1, "before the wall" },
        { CVector(0, 3, 5), 1, "on the wall's face: the ray stops 0.6 short" },
        { CVector(0, 3, 5.7f), 0, "0.7 behind the wall" },
        { CVector(0, 5.5f, 0), 1, "the eye itself" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(me->canSeePoint(c.point), c.seen) << c.why;
}

TEST_F(CharacterSight, TheAimDirectionAndAimPoints)
{
    ASSERT_NO_FATAL_FAILURE(level(false));
    CTestCharacter* me = person("me", CVector(0, 0, 0));
    const float nan = nanf("");
    const struct {
        CVector set;
        CVector answer;
    } cases[] = {
        { CVector(0, 0, 2), CVector(0, 0, 1) },
        { CVector(1, 0, 0), CVector(1, 0, 0) },
        { CVector(0.6f, 0, 0.8f), CVector(0.6f, 0, 0.8f) },
        { CVector(0.6f, 0, 0.9f), CVector(0, 0, 1) },
        { CVector(nan, 0, 1), CVector(0, 0, 1) },
    };
    for (const auto& c : cases) {
        me->setAimDir(c.set, "test");
        CVector got;
        const std::string report = captureReport([&] { got = me->getIAimDir(); });
        EXPECT_EQ(got, c.answer) << c.set.x << " " << c.set.y << " " << c.set.z;
        EXPECT_EQ(report.find("bad iAimDir"), std::string::npos) << "a set direction is always good";
    }
    me->aimDirection = CVector(0, 0, 3);
    const std::string report = captureReport([&] { EXPECT_EQ(me->getIAimDir(), CVector(0, 0, 1)); });
    EXPECT_NE(report.find("+++++ CCharacter::getAimDir() - me - bad iAimDir: 0.000000, 0.000000, 3.000000\n"),
              std::string::npos)
        << report;

    CVector points[20];
    ASSERT_EQ(me->getAimPointList(points), 1);
    EXPECT_EQ(points[0], CVector(0, 3.5f, 0)) << "the box's centre raised by 1, in body space";
    me->setDeadState(1);
    EXPECT_EQ(me->getAimPointList(points), 0) << "dead";
    EXPECT_STREQ(me->getTagNameForAiming(EInventoryItem(3)), "R_hand");
}

// Candidates ahead of a watcher facing +z: beyond the sight range none, at
// its edge straight ahead near 1; behind, visible but scored 0 and cut; a
// talking one three times its plain score, and first.
TEST_F(CharacterSight, TheCandidatesAndTheirScores)
{
    ASSERT_NO_FATAL_FAILURE(level(false));
    CTestCharacter* me = watcher(CVector(0, 0, -40));
    const struct {
        CVector at;
        int count;
        float score;
        float tolerance;
    } cases[] = {
        { CVector(0, 0, 29.9f), 1, 1.0f, 1e-4f },   // 69.9 straight ahead
        { CVector(0, 0, 30.1f), 0, 0.0f, 0.0f },    // 70.1: never
        { CVector(0, 0, -45), 0, 0.0f, 0.0f },      // behind: score 0, cut
        { CVector(20, 0, -20), 1, (1 - 1 / Lookat::kConeTan) * (1 - 20 / (70 * Lookat::kConeTan)), 1e-4f },
    };
    for (const auto& c : cases) {
        game->characterCount = 1;
        CTestCharacter* other = person("other", c.at);
        float s = -1.0f;
        const bool visible = testLookatObjectHelper(me, other->getLookAtPoint(), s);
        me->lookatController.buildObjectList();
        ASSERT_EQ(me->lookatController.getCandidateCount(), c.count) << c.at.z;
        if (c.count) {
            EXPECT_EQ(me->lookatController.getCandidate(0).actor.ptr(), other);
            EXPECT_NEAR(me->lookatController.getCandidate(0).score, c.score, c.tolerance) << c.at.z;
        } else if (visible) {
            EXPECT_EQ(s, 0.0f) << "visible, outside the cone";
        } else {
            EXPECT_EQ(s, -1.0f) << "beyond the range the score is left";
        }
        other->enable(false);
    }

    game->characterCount = 1;
    CTestCharacter* quiet = person("quiet", CVector(6, 0, 0));
    CTestCharacter* talker = person("talker", CVector(-6, 0, 0));
    float plain = 0.0f;
    ASSERT_TRUE(testLookatObjectHelper(me, talker->getLookAtPoint(), plain));
    talker->talkTime = 1.0f;
    me->lookatController.buildObjectList();
    ASSERT_EQ(me->lookatController.getCandidateCount(), 2);
    EXPECT_EQ(me->lookatController.getCandidate(0).actor.ptr(), talker);
    EXPECT_FLOAT_EQ(me->lookatController.getCandidate(0).score, 3.0f * plain);
    EXPECT_EQ(me->lookatController.getCandidate(1).actor.ptr(), quiet);

    Lookat::SLookatObject hi, lo;
    hi.score = 2.0f;
    lo.score = 1.0f;
    EXPECT_EQ(Lookat::scoreSortCmpFunc(&hi, &lo), -1);
    EXPECT_EQ(Lookat::scoreSortCmpFunc(&lo, &hi), 1);
    EXPECT_EQ(Lookat::scoreSortCmpFunc(&lo, &lo), 0);
}

// With two candidates the glance takes the second; with five any of the
// second to the fourth, never the best or the last.
TEST_F(CharacterSight, TheGlancePicksAmongTheOthers)
{
    ASSERT_NO_FATAL_FAILURE(level(false));
    CTestCharacter* me = watcher(CVector(0, 0, 0));
    const struct {
        int others;
        std::set<int> positions;
    } cases[] = { { 2, { 1 } }, { 5, { 1, 2, 3 } } };
    for (const auto& c : cases) {
        game->characterCount = 1;
        for (int i = 0; i < c.others; i++)
            person("other", CVector((float)i - 2.0f, 0, 10.0f + 3.0f * (float)i));
        me->lookatController.buildObjectList();
        ASSERT_EQ(me->lookatController.getCandidateCount(), c.others);
        std::set<int> picked;
        for (int draw = 0; draw < 60; draw++) {
            me->lookatController.setState(Lookat::eLookatState_Glance);
            for (int k = 0; k < c.others; k++)
                if (me->lookatController.getCandidate(k).actor.ptr() == me->lookatController.getPending().actor.ptr())
                    picked.insert(k);
        }
        EXPECT_EQ(picked, c.positions) << c.others;
        for (int i = 1; i < game->characterCount; i++)
            game->characters[i]->enable(false);
    }
}

// The chooser's frame: the AI's point before the script's target before
// the candidates; a newcomer is turned to for 2 s; after 5 s on one of
// several a glance; an owner without an AI controller reads none; a target
// that is deleted is let go.
TEST_F(CharacterSight, TheChooserFollowsItsPrecedenceAndItsPhases)
{
    ASSERT_NO_FATAL_FAILURE(level(false));
    CTestCharacter* me = watcher(CVector(0, 0, 0));
    CTestCharacter* first = person("first", CVector(0, 0, 10));
    const float dt = 1.0f / 30.0f;
    Lookat& look = me->lookatController;
    auto run = [&](float seconds) {
        for (float t = 0.0f; t < seconds; t += dt)
            look.process(dt);
    };

    ASSERT_EQ(me->aiController, nullptr);
    run(0.1f);
    EXPECT_EQ(look.getState(), Lookat::eLookatState_Object);
    EXPECT_EQ(look.getCurrent().actor.ptr(), first);

    CTestCharacter* second = person("second", CVector(1, 0, 8));
    run(0.4f);
    EXPECT_EQ(look.getState(), Lookat::eLookatState_NewObject) << "a newcomer";
    EXPECT_EQ(look.getPending().actor.ptr(), second);
    EXPECT_EQ(look.getCurrent().actor.ptr(), first) << "the head stays on the current one";
    run(2.1f);
    EXPECT_EQ(look.getState(), Lookat::eLookatState_Object);
    run(5.2f);
    EXPECT_EQ(look.getState(), Lookat::eLookatState_Glance) << "five seconds on one of two";

    // The script may name any actor, here a block, not a character.
    CTestBlock* target = makeBlock("target", CBoundingBox3D(CVector(-1, 0, -1), CVector(1, 1, 1)));
    const CVector targetAt(-5, 0, 20);
    target->setPos(&targetAt, nullptr);
    me->lookAtTarget = HActor(target);
    run(0.5f);
    EXPECT_EQ(look.getState(), Lookat::eLookatState_ScriptTarget);
    EXPECT_EQ(look.getCurrent().actor.ptr(), target);

    CAiControllerBase ai(me);
    me->aiController = &ai;
    ai.lookAtPriority = 1;
    ai.lookAtPoint = CVector(3, 2, 15);
    run(0.1f);
    EXPECT_EQ(look.getState(), Lookat::eLookatState_AIPoint) << "the AI's point comes first";
    EXPECT_EQ(look.getCurrent().kind, Lookat::kKindPoint);
    EXPECT_EQ(look.getCurrent().point, CVector(3, 2, 15));

    ai.lookAtPriority = 0;
    run(0.1f);
    EXPECT_EQ(look.getState(), Lookat::eLookatState_ScriptTarget) << "then the script's target";
    me->aiController = nullptr;
    // The target goes: the weak link lets it go unread.
    delete target;
    EXPECT_EQ(me->lookAtTarget.ptr(), nullptr);
    run(0.5f);
    EXPECT_EQ(look.getState(), Lookat::eLookatState_Object) << "then the candidates";

    for (CTestCharacter* c : { first, second })
        c->enable(false);
    run(0.5f);
    EXPECT_EQ(look.getState(), Lookat::eLookatState_None) << "nothing left to look at";
    EXPECT_EQ(look.getCandidateCount(), 0);
}

} // namespace
