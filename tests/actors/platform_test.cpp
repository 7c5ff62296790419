// Moving platforms: setting off towards a goal, the states of the motion
// with their events and loops, the cues, the script key moves on a path
// without keys, the body's lock on its path point, camera queries, docking
// a male tag onto a parent's female tag, and a block riding a lift.
#include <gtest/gtest.h>

#include <math.h>

#include <string>
#include <vector>

#include "support/actor_kinds_fixture.h"
#include "actor_kinds_support.h"
#include "actors/paths/camera_path_actor.h"
#include "actors/platform.h"
#include "collision/collision_info.h"
#include "core/script_binding.h"
#include "core/text/strlist.h"
#include "framework/dromel.h"
#include "physics/core/collision_kernel.h"
#include "physics/core/collision_std.h"
#include "physics/core/mass.h"
#include "physics/core/velocity.h"
#include "physics/world/geomutil.h"
#include "physics/world/physics.h"
#include "sound/st_sound_engine.h"
#include "support/model_support.h"
#include "support/script_support.h"
#include "support/sound_support.h"

namespace {

// What the platform events raised, in order.
std::vector<std::string> gPlatformEvents;

// The argument block is not read, as only the order of arrivals matters. run() empties the list
// before each frame, so a word found there was raised by that frame.
void platformArrivedEndNative(void*)
{
    gPlatformEvents.push_back("end");
}

void platformArrivedStartNative(void*)
{
    gPlatformEvents.push_back("start");
}

// The buffers outlive startPlatformScripts() because makePlatform() later hands their text to each
// platform's arrival events. They must be filled before the first platform is made.
char gArrivedEndText[128];
char gArrivedStartText[128];

// The platform and path classes with their script classes and the event
// recorders, once for the program (again after a test ended the machine).
void startPlatformScripts()
{
    // The two declarations below name CPlatform as a parameter type, so its script class is
    // registered first.
    registerMovingKinds();
    exportTestNative("void platformArrivedEnd(@CPlatform p)", platformArrivedEndNative, gArrivedEndText,
                     sizeof gArrivedEndText);
    exportTestNative("void platformArrivedStart(@CPlatform p)", platformArrivedStartNative, gArrivedStartText,
                     sizeof gArrivedStartText);
}

// A deck of 4 x 0.5 x 4 standing on its origin, with tags where asked.
SModelFile deckModel(const std::vector<std::pair<std::string, CVector>>& tags)
{
    SModelFile m;
    m.materials = { "plain" };
    const CBoundingBox3D box(CVector(-2.0f, 0.0f, -2.0f), CVector(2.0f, 0.5f, 2.0f));
    m.parts.push_back(boxPart("deck", 0, box));
    m.box = box;
    for (const auto& tag : tags)
        m.tags.push_back(tag.first);
    // Without tags the model gets no part tree, rotations or translations at all. With tags these
    // three must agree on the number of nodes.
    if (!tags.empty()) {
        // Node 0 is the deck itself and tag i is node i + 1. One "female" tag thus gives two
        // nodes, with translations (0, 0, 0) and (1, 0.5, 0).
        const int nodes = 1 + (int)tags.size();
        m.partTree.assign(nodes, 0xFFFF);
        m.rotations.push_back(std::vector<CQuat>(nodes, CQuat(1, 0, 0, 0)));
        // The zero entry for node 0 comes first. Without it each tag would take the place of the
        // node before it.
        std::vector<CVector> t(1, CVector(0, 0, 0));
        for (const auto& tag : tags)
            t.push_back(tag.second);
        m.translations.push_back(t);
    }
    return m;
}

// Each test builds its paths first and its platforms from them, through makeLine() and
// makePlatform(). Tests that change a path or platform afterwards call setUpOrFail() on it again
// so that the new values take effect.
class PlatformTest : public ActorKindsTest {
protected:
    static void TearDownTestSuite() { releaseMovingKinds(); }
    void SetUp() override
    {
        // A fatal failure in a helper returns from the helper alone. The macro makes it end
        // SetUp() too, so that no fixture is built on script classes that failed to register.
        ASSERT_NO_FATAL_FAILURE(startPlatformScripts());
        ActorKindsTest::SetUp();
        // The files lie under "models/" while the tests name the models without that folder. They
        // must be on the disc before a platform naming them is set up.
        disc.addFile("models/deck.smb", modelFileBytes(deckModel({})));
        disc.addFile("models/female_deck.smb", modelFileBytes(deckModel({ { "female", CVector(1.0f, 0.5f, 0.0f) } })));
        disc.addFile("models/male_deck.smb", modelFileBytes(deckModel({ { "male", CVector(0.0f, 0.0f, 2.0f) } })));
        gPlatformEvents.clear();
    }

    // A camera path through the points, each key lasting its duration.
    CCameraPathActor* makeLine(const char* name, const std::vector<CVector>& points, float duration)
    {
        // The path lasts (points - 1) * duration, since the last key starts where the one before
        // it ends: two keys of 10 s make a path of 10 s, and four keys of 2 s start at 0, 2, 4 and
        // 6.
        CCameraPathActor* path = make<CCameraPathActor>(name);
        path->setKeyCount((int)points.size());
        for (size_t i = 0; i < points.size(); i++) {
            path->getKey((int)i)->position = points[i];
            path->getKey((int)i)->duration = duration;
            // Straight segments make the position proportional to the time within a key, so tests
            // can give exact places, such as y = 1 after 1 s of a 4 s rise of 4.
            path->getKey((int)i)->tangentMode = CSplinePath::eTangentsModeLine;
        }
        setUpOrFail(path);
        return path;
    }
    // A platform on the path (none: no path); without a model and body
    // unless a model is named.
    CPlatform* makePlatform(CCameraPathActor* path, const char* model = nullptr, const char* name = "Lift")
    {
        // Everything that setup reads is assigned before setUpOrFail(). A null path is allowed and
        // gives a platform with a total time of 0.
        CPlatform* p = make<CPlatform>(name);
        p->setPath(path);
        if (model) {
            p->modelInstance.setModelName(model);
        } else {
            p->modelType = 2;
        }
        p->arriveAtEndEvent.setData(gArrivedEndText);
        p->arriveAtStartEvent.setData(gArrivedStartText);
        setUpOrFail(p);
        return p;
    }
    static void setUpOrFail(CActor* a)
    {
        // EXPECT lets the test go on after a refusal, with the setup's own error text in the
        // report. The same actor may be passed here more than once.
        DynamicString error;
        CStrList warnings;
        EXPECT_TRUE(a->setup(error, warnings)) << (const char*)error;
    }
    // The state and path time after each frame, "s@t", and the events.
    std::string run(CPlatform* p, int frames, float dt)
    {
        // Physics is not stepped here, so the string shows the state machine and the path time,
        // not where a body has got to. The leading number is the state: 0 at start, 1 at end, 2
        // stopped, 3 moving forward, 4 moving backward.
        std::string out;
        for (int i = 0; i < frames; i++) {
            gPlatformEvents.clear();
            p->process(dt);
            char line[64];
            snprintf(line, sizeof line, "%d@%g", p->state, p->param);
            out += (out.empty() ? "" : " ") + std::string(line);
            for (const std::string& e : gPlatformEvents)
                out += " " + e;
        }
        return out;
    }
};

// startMoving() clamps the goal to the path first and compares it with the present time
// afterwards. From 4 with goal 40 the goal becomes 10, which is later than 4, so the state is 3,
// and a rate of 0 leaves the 0.7 in place.
TEST_F(PlatformTest, StartingOffClampsTheGoalChoosesTheDirectionAndItsRate)
{
    struct SCase {
        float param, goal, rate;
        int state;
        int wantState;
        float wantGoal, wantRate;
    };
    // A path of 10 s; default rates 2 forward and 3 backward; the rate before is 0.7.
    const SCase kCases[] = {
        { 4.0f, 8.0f, 5.0f, 2, 3, 8.0f, 5.0f },     // a given rate
        { 4.0f, 8.0f, -1.0f, 2, 3, 8.0f, 2.0f },    // the forward default
        { 4.0f, 1.0f, -1.0f, 2, 4, 1.0f, 3.0f },    // the backward default
        { 4.0f, 8.0f, 0.0f, 2, 3, 8.0f, 0.7f },     // 0 keeps the rate
        { 4.0f, 40.0f, 0.0f, 2, 3, 10.0f, 0.7f },   // clamped to the end
        { 4.0f, -5.0f, 0.0f, 2, 4, 0.0f, 0.7f },    // and to the start
        { 4.0f, 4.0f, -1.0f, 2, 2, 4.0f, 0.7f },    // at the goal: state and rate kept
        { 4.0f, 4.0f, -1.0f, 0, 0, 4.0f, 0.7f },
    };
    CCameraPathActor* path = makeLine("Track", { CVector(0, 0, 0), CVector(0, 10, 0) }, 10.0f);
    CPlatform* p = makePlatform(path);
    // The two defaults differ from each other and from 0.7, so a rate taken from the wrong
    // direction, or not taken at all, shows up in the result.
    p->forwardMovementRate = 2.0f;
    p->backwardMovementRate = 3.0f;
    for (const SCase& c : kCases) {
        SCOPED_TRACE(testing::Message() << "goal " << c.goal << " rate " << c.rate);
        // One platform serves every case, so time, state and rate are put back each time. Nothing
        // is processed between the cases.
        p->param = c.param;
        p->state = c.state;
        p->movementRate = 0.7f;
        p->startMoving(c.goal, c.rate);
        EXPECT_EQ(p->state, c.wantState);
        EXPECT_FLOAT_EQ(p->goalParam, c.wantGoal);
        EXPECT_FLOAT_EQ(p->movementRate, c.wantRate);
    }
}

TEST_F(PlatformTest, OnAPathWithoutKeysGoalsAreTheStartAndKeyMovesDoNothing)
{
    CCameraPathActor* empty = make<CCameraPathActor>("Empty");
    setUpOrFail(empty);
    // The cast gives both list elements the same type, which the range loop needs to deduce its
    // list.
    for (CCameraPathActor* path : { empty, (CCameraPathActor*)nullptr }) {
        SCOPED_TRACE(path ? "keyless path" : "no path");
        CPlatform* p = makePlatform(path, nullptr, path ? "Keyless" : "Pathless");
        // With a total time of 0 the goal of 6 is clamped to 0. That equals the present time, so
        // the platform counts as being at its goal and keeps its state.
        EXPECT_EQ(p->getPathTotalTime(), 0.0f);
        p->param = 0.0f;
        p->startMoving(6.0f, 1.0f);
        EXPECT_EQ(p->goalParam, 0.0f);
        EXPECT_EQ(p->state, CPlatform::eStateAtStart);
        // These marks differ from anything a move could write: a call that got through to
        // startMoving() would clamp the goal to 0 and set the rate to 4. Finding 3 and 0.5
        // unchanged shows that the key moves return earlier.
        p->goalParam = 3.0f;
        p->movementRate = 0.5f;
        const char* const kMoves[] = { "void moveToNextKey(float movementRate)",
                                       "void moveToPrevKey(float movementRate)",
                                       "void moveToKey(int keyIndex, float movementRate)" };
        for (const char* move : kMoves) {
            u32 block[3] = {};
            CScriptArgs args(block);
            args.setPointer(0, p);
            // One block serves all three declarations. moveToKey reads slot 1 as an integer and so
            // sees the bits of 4.0f as a huge key index, which has no effect because there are no
            // keys.
            args.setFloat(1, 4.0f);
            args.setFloat(2, 4.0f);
            ASSERT_TRUE(callScriptNative("CPlatform", move, block)) << move;
            EXPECT_EQ(p->goalParam, 3.0f) << move;
            EXPECT_EQ(p->movementRate, 0.5f) << move;
        }
    }
}

TEST_F(PlatformTest, KeyMovesGoToTheNeighbouringKeysStartTimes)
{
    CCameraPathActor* path =
        makeLine("Steps", { CVector(0, 0, 0), CVector(0, 2, 0), CVector(0, 4, 0), CVector(0, 6, 0) }, 2.0f);
    CPlatform* p = makePlatform(path);
    struct SCase {
        const char* declaration;
        float param;
        int key;
        float wantGoal;
    };
    // A move starts from the key whose span holds the present time. At 2.5 that is key 1, from 2
    // to 4, so the next key starts at 4 and the previous one at 0; going back does not stop at key
    // 1's own start. Key index 9 is past the end and gives the last key, at 6.
    const SCase kCases[] = {
        { "void moveToNextKey(float movementRate)", 2.0f, 0, 4.0f },
        { "void moveToNextKey(float movementRate)", 2.5f, 0, 4.0f },
        { "void moveToNextKey(float movementRate)", 6.0f, 0, 6.0f },   // clamped to the last key
        { "void moveToPrevKey(float movementRate)", 2.5f, 0, 0.0f },
        { "void moveToPrevKey(float movementRate)", 0.0f, 0, 0.0f },
        { "void moveToKey(int keyIndex, float movementRate)", 0.0f, 2, 4.0f },
        { "void moveToKey(int keyIndex, float movementRate)", 0.0f, 9, 6.0f },
    };
    for (const SCase& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.declaration << " from " << c.param);
        p->param = c.param;
        u32 block[3] = {};
        CScriptArgs args(block);
        args.setPointer(0, p);
        // moveToKey takes its index in slot 1 and its rate in slot 2, while the other two have the
        // rate in slot 1. Neither "moveToNextKey" nor "moveToPrevKey" contains the text searched
        // for.
        if (strstr(c.declaration, "moveToKey")) {
            args.setInt(1, c.key);
            args.setFloat(2, 1.0f);
        } else {
            args.setFloat(1, 1.0f);
        }
        ASSERT_TRUE(callScriptNative("CPlatform", c.declaration, block));
        EXPECT_FLOAT_EQ(p->goalParam, c.wantGoal);
    }
    // A zeroed block leaves the object in slot 0 null. The call must then fail with an error
    // naming the class and method instead of reaching a platform.
    u32 block[2] = {};
    std::string error;
    EXPECT_FALSE(callScriptNative("CPlatform", "void startMoving(float goalParam, float movementRate)", block, &error));
    EXPECT_EQ(error, "CPlatform::startMoving - called on NULL object");
}

// A step that lands exactly on the goal leaves the platform moving for that frame, and the next
// step, which would pass the goal, ends the motion. From 3 to 4 gives "3@4" and then "1@4 end",
// while 2 + 1 passes 2.5 and stops in the same frame.
TEST_F(PlatformTest, TheMotionStopsAtGoalsAndRaisesEventsOnlyAtTheEnds)
{
    struct SCase {
        const char* what;
        int loop;
        float param;
        float goal;
        int frames;
        const char* want;
    };
    // A path of 4 s, frames of 1 s at rate 1.
    const SCase kCases[] = {
        { "to a goal part-way", 0, 0.0f, 2.5f, 4, "3@1 3@2 2@2.5 2@2.5" },
        { "to the end", 0, 1.0f, 4.0f, 4, "3@2 3@3 3@4 1@4 end" },
        { "back to the start", 0, 3.0f, 0.0f, 4, "4@2 4@1 4@0 0@0 start" },
        { "looping forward", 1, 2.0f, 4.0f, 4, "3@3 3@4 3@1 end 3@2" },
        { "looping backward", 1, 2.0f, 0.0f, 4, "4@1 4@0 1@3 start 1@4" },
    };
    CCameraPathActor* path = makeLine("Track", { CVector(0, 0, 0), CVector(0, 4, 0) }, 4.0f);
    for (const SCase& c : kCases) {
        SCOPED_TRACE(c.what);
        CPlatform* p = makePlatform(path, nullptr, "Mover");
        // When looping, a step past an end carries its excess over to the other end: 4 + 1 becomes
        // 1 on the 4 s path, and 0 - 1 becomes 3. The arrival event is raised in the frame that
        // wraps.
        p->loop = c.loop;
        p->param = c.param;
        p->state = CPlatform::eStateStopped;
        p->startMoving(c.goal, 1.0f);
        EXPECT_EQ(run(p, c.frames, 1.0f), c.want);
        // The platform is taken off its list before it is deleted, and the next case starts with a
        // fresh one of the same name.
        p->detachFromList();
        delete p;
    }
}

TEST_F(PlatformTest, ConditionsStartAndStopTheMotionAndAOneShotEndsIt)
{
    CCameraPathActor* path = makeLine("Track", { CVector(0, 0, 0), CVector(0, 4, 0) }, 2.0f);
    CPlatform* p = makePlatform(path);
    // The condition is evaluated in process(), so the first frame just changes the state, "3@0",
    // and time starts to run in the second.
    p->toEndCondition.setData("true");
    p->oneShot = 1;
    // makePlatform() has already run setup once. It runs again here because the condition text was
    // assigned afterwards.
    setUpOrFail(p);
    EXPECT_EQ(run(p, 4, 1.0f), "3@0 3@1 3@2 1@2 end");
    EXPECT_EQ(p->oneShot, 2);
    // oneShot went from 1 to 2 on arrival. Even a state and goal forced from outside must not move
    // the platform then, so the time stays at 2.
    p->state = CPlatform::eStateMovingBackward;
    p->goalParam = 0.0f;
    EXPECT_EQ(run(p, 1, 1.0f), "4@2") << "frozen for good";
    CPlatform* q = makePlatform(path, nullptr, "Stopper");
    q->stopCondition.setData("true");
    setUpOrFail(q);
    // startMoving() sets the state to moving, but the stop condition is tested before time
    // advances, so the first frame already reads "2@0".
    q->startMoving(2.0f, 1.0f);
    EXPECT_EQ(run(q, 2, 1.0f), "2@0 2@0");
}

TEST_F(PlatformTest, TheCuesPlayAtStartStopAndWhileMoving)
{
    CSoundRig rig(disc);
    rig.addSilentSampleFile("lift_start", 1400);
    rig.addSilentSampleFile("lift_stop", 1400);
    rig.addSilentSampleFile("lift_hum", 3200, true);
    std::vector<SSoundCueSource> cues = { cueOf("lift_start", { sampleLeaf("lift_start") }),
                                          cueOf("lift_stop", { sampleLeaf("lift_stop") }),
                                          cueOf("lift_hum", { sampleLeaf("lift_hum", 0, true) }) };
    // The engine starts once the sample files and the cue definition exist. The handles fetched
    // next let the test ask about each sample by itself.
    ASSERT_TRUE(rig.startEngine(writeSoundDefinition(cues)));
    const HSample start = rig.cacheSample("lift_start", eSampleCacheControl_Static);
    const HSample stopped = rig.cacheSample("lift_stop", eSampleCacheControl_Static);
    CCameraPathActor* path = makeLine("Track", { CVector(0, 0, 0), CVector(0, 4, 0) }, 4.0f);
    // makePlatform() is not used because the cue names have to be assigned before setup.
    CPlatform* p = make<CPlatform>("Noisy");
    p->setPath(path);
    p->modelType = 2;
    p->startSound = "lift_start";
    p->stopSound = "lift_stop";
    p->activeSound = "lift_hum";
    setUpOrFail(p);
    p->param = 2.0f;
    p->state = CPlatform::eStateStopped;
    p->startMoving(2.0f, 1.0f);
    EXPECT_EQ(p->state, CPlatform::eStateStopped);
    EXPECT_TRUE(gSound->isSamplePlaying(start)) << "the start cue plays for a move to where it is";
    p->startMoving(4.0f, 1.0f);
    p->process(0.5f);
    EXPECT_TRUE(p->activeSoundInstance.isActive()) << "humming while it moves";
    EXPECT_FALSE(gSound->isSamplePlaying(stopped));
    // The half second before brought the time to 2.5. Adding 2 passes the end at 4, so the
    // platform arrives within this one frame and the stop cue starts in it.
    p->process(2.0f);
    EXPECT_EQ(p->state, CPlatform::eStateAtEnd);
    EXPECT_TRUE(gSound->isSamplePlaying(stopped));
    // The hum is checked after a further run of sound frames, since its end is seen once the
    // engine has been updated.
    rig.frames(CSoundRig::kFrameHz);
    EXPECT_FALSE(p->activeSoundInstance.isActive()) << "the hum ends with the motion";
    // A frame without time still gives the hum a velocity, of zero.
    p->startMoving(0.0f, 1.0f);
    // A velocity taken as distance over frame time would divide by zero here.
    p->process(0.0f);
    EXPECT_TRUE(p->activeSoundInstance.isActive());
}

TEST_F(PlatformTest, ABodyPlatformLocksOnItsPathPointAndIsDrivenOffIt)
{
    CCameraPathActor* path = makeLine("Track", { CVector(0, 0, 0), CVector(0, 4, 0) }, 4.0f);
    // The second key is turned so that the path's orientation changes with time as well as its
    // height. Setup runs again on the path to take in the changed key.
    path->getKey(1)->orient = CEulerAngles(0.0f, 1.0f, 0.0f);
    setUpOrFail(path);
    CPlatform* p = makePlatform(path, "deck.smb");
    ASSERT_NE(p->body, nullptr);
    EXPECT_TRUE(BodyIsLocked(p->body)) << "set up on its point";
    // 0.005 off the point: still there.
    const CVector near(0.0f, 0.005f, 0.0f);
    // The body is set a little above its point by hand. positionPlatform() has to treat so small a
    // distance as having arrived, or the lock would be lost to tiny errors.
    p->setPos(&near, nullptr);
    p->positionPlatform(0);
    EXPECT_TRUE(BodyIsLocked(p->body));
    // The path turns while the point stays: locked all the same.
    p->param = 0.001f;
    p->positionPlatform(0);
    EXPECT_TRUE(BodyIsLocked(p->body));
    // A second on: driven there by the motors.
    p->param = 1.0f;
    // The target is now a whole unit above the body, too far to count as arrived. The body is
    // unlocked and enabled so that physics can carry it there.
    p->positionPlatform(0);
    EXPECT_FALSE(BodyIsLocked(p->body));
    EXPECT_TRUE(BodyIsEnabled(p->body));
    // These 30 steps make one second. positionPlatform() follows each step because it is the call
    // that compares the body with its point and locks it on arrival; param stays at 1, so the
    // target does not move.
    for (int i = 0; i < 30; i++) {
        gPhysics->process(1.0f / 30.0f, 2);
        p->positionPlatform(0);
    }
    EXPECT_NEAR(p->getPos().y, 1.0f, 0.01f);
    EXPECT_TRUE(BodyIsLocked(p->body)) << "arrived";
}

TEST_F(PlatformTest, TheBodyIsTheGeomTypesShapeFittedToTheModelsBounds)
{
    // The deck is 4 x 0.5 x 4 standing on its origin: the body's centre is
    // the bounds' centre, and the shape carries the 0.025 skin.
    struct SCase {
        // The skin is added once to a whole side, 4 + 0.025 = 4.025 and 0.5 + 0.025 = 0.525. The
        // sphere's radius is half the longest side plus the skin, 2 + 0.025 = 2.025, so the deck's
        // corners reach outside it.
        int geomType;
        int geomClass;
        CVector lengths;   // box sides, or the sphere's radius in x
    } const cases[] = {
        { eGeomTypeBox, eGeomBox, { 4.025f, 0.525f, 4.025f } },
        { eGeomTypeSphere, eGeomSphere, { 2.025f, 0.0f, 0.0f } },
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.geomType);
        CPlatform* p = make<CPlatform>("Deck");
        p->modelInstance.setModelName("deck.smb");
        p->geomType = c.geomType;
        const CVector at(1.0f, 2.0f, 3.0f);
        p->setPos(&at, nullptr);
        setUpOrFail(p);
        ASSERT_NE(p->geomContainer, nullptr);
        phGeom* geom = p->geomContainer->getSingleGeom();
        ASSERT_NE(geom, nullptr);
        EXPECT_EQ(GeomGetClass(geom), c.geomClass);
        if (c.geomClass == eGeomBox) {
            float sides[4];
            GeomBoxGetLengths(geom, sides);
            EXPECT_NEAR(sides[0], c.lengths.x, 1e-4f);
            EXPECT_NEAR(sides[1], c.lengths.y, 1e-4f);
            EXPECT_NEAR(sides[2], c.lengths.z, 1e-4f);
        } else {
            EXPECT_NEAR(GeomSphereGetRadius(geom), c.lengths.x, 1e-4f);
        }
        // The body sits at the middle of the bounds, not at the platform's origin. The deck stands
        // on its origin and is 0.5 high, so y is 2 + 0.25 = 2.25 while x and z stay as set.
        const float* body = BodyGetPosition(p->body);
        EXPECT_NEAR(body[0], 1.0f, 1e-4f);
        EXPECT_NEAR(body[1], 2.25f, 1e-4f);
        EXPECT_NEAR(body[2], 3.0f, 1e-4f);
        EXPECT_EQ(GeomGetBody(geom), p->body);
    }
}

TEST_F(PlatformTest, AGeomMaterialTheContactRulesCannotPairIsRefused)
{
    struct SCase {
        int material;
        bool setUp;
    };
    // The conveyor material needs a belt behind it, the glass one a pane.
    const SCase kCases[] = { { 0, true }, { 4, true }, { 16, true }, { 5, false }, { 8, false }, { 17, false },
                             { -1, false } };
    for (const SCase& c : kCases) {
        SCOPED_TRACE(c.material);
        CPlatform* p = make<CPlatform>("Deck");
        p->modelInstance.setModelName("deck.smb");
        // The material is checked during setup, so each case needs a new platform with its
        // material assigned beforehand.
        p->geomMaterial = c.material;
        DynamicString error;
        CStrList warnings;
        EXPECT_EQ(p->setup(error, warnings), c.setUp);
        if (c.setUp) {
            EXPECT_EQ(GeomGetMaterial(p->geomContainer->getSingleGeom()), c.material);
        } else {
            // The space after the number ends it, so that a message about 50 would not pass for
            // one about 5.
            const std::string want = "geomMaterial " + std::to_string(c.material) + " ";
            EXPECT_NE(std::string((const char*)error).find(want), std::string::npos) << (const char*)error;
            // A refused setup must leave no body behind.
            EXPECT_EQ(p->body, nullptr);
        }
    }
}

TEST_F(PlatformTest, CameraQueriesPassThroughUnlessThePlatformPushesTheCamera)
{
    CPlatform* p = makePlatform(nullptr, "deck.smb");
    struct SCase {
        bool pushCamera;
        int purpose;
        bool hit;
    };
    const SCase kCases[] = { { true, kCollisionPurposeCamera, true }, { false, kCollisionPurposeCamera, false },
                             { false, 0, true },                      { false, kCollisionPurposeActorBoxes, true } };
    for (const SCase& c : kCases) {
        SCOPED_TRACE(testing::Message() << "push " << c.pushCamera << " purpose " << c.purpose);
        p->pushCamera = c.pushCamera;
        CCollisionInfo query;
        // The ray runs straight down through the deck in every case, so a miss comes from the
        // purpose and the pushCamera flag, not from the geometry. The query is made anew for each
        // case so that no earlier result is carried over.
        query.setupRay(CVector(0, 5, 0), CVector(0, -5, 0));
        query.purpose = c.purpose;
        EXPECT_EQ(p->collideWithMe(query), c.hit);
    }
    CPlatform* none = makePlatform(nullptr, nullptr, "Nothing");
    CCollisionInfo query;
    query.setupRay(CVector(0, 5, 0), CVector(0, -5, 0));
    EXPECT_FALSE(none->collideWithMe(query)) << "model type 2 has nothing to hit";
    // A platform without a model still answers with a box, whose top is at 0.5.
    EXPECT_EQ(none->getBoundingBox().max.y, 0.5f);
}

TEST_F(PlatformTest, AMaleTagDocksOntoItsParentsFemaleTag)
{
    // The carrier rises; the rider's own path runs along x at the carrier's
    // deck, and its male tag (2 ahead in z) meets the female tag (1 along x).
    CCameraPathActor* carrierPath = makeLine("Up", { CVector(0, 0, 0), CVector(0, 3, 0) }, 3.0f);
    // The rider's path keeps z at -2, so its tag, 2 ahead, stays at z = 0 like the female tag.
    // With 10 s for 10 units, x is -5 + time.
    CCameraPathActor* riderPath = makeLine("Across", { CVector(-5, 1, -2), CVector(5, 1, -2) }, 10.0f);
    CPlatform* carrier = makePlatform(carrierPath, "female_deck.smb", "Carrier");
    CPlatform* rider = makePlatform(riderPath, "male_deck.smb", "Rider");
    // The geom type is changed after makePlatform() has set both platforms up, so both are set up
    // again.
    carrier->geomType = rider->geomType = 0;
    setUpOrFail(carrier);
    setUpOrFail(rider);
    carrier->attachActor(rider);
    carrier->param = 1.5f;
    // At 1.5 s the carrier is at y = 1.5 and its female tag at x = 1. This call also places the
    // attached rider, which the test does not position itself: its x reaches 1 at time 6, the
    // value expected below.
    carrier->positionPlatform(1);
    CXForm female, male;
    ASSERT_TRUE(carrier->getTagToBodyMatrix("female", &female));
    ASSERT_TRUE(rider->getTagToBodyMatrix("male", &male));
    // The tag's offset is in the platform's own space, so it is turned by the platform's
    // orientation before the position is added. Both tags are brought into the world this way and
    // can then be compared.
    const CVector target = carrier->getPos() + carrier->getDirMat().xformB2I(female.extractTrans());
    const CVector docked = rider->getPos() + rider->getDirMat().xformB2I(male.extractTrans());
    // x alone is compared, because the rider cannot leave its path: that stays at y = 1 while the
    // carrier's tag is at y = 2.
    EXPECT_NEAR(docked.x, target.x, 0.01f) << "found along the rider's path";
    EXPECT_NEAR(rider->param, 6.0f, 0.01f);
    rider->process(1.0f);
    EXPECT_NEAR(rider->param, 6.0f, 0.01f) << "a rider does not move itself";
}

TEST_F(PlatformTest, ABlockRidesALiftWithoutSliding)
{
    CCameraPathActor* path = makeLine("Shaft", { CVector(0, 0, 0), CVector(0, 4, 0) }, 4.0f);
    CPlatform* lift = makePlatform(path, "deck.smb");
    lift->toEndCondition.setData("true");
    setUpOrFail(lift);
    // A 1 ft block of 20 lb on the deck, off its centre.
    phBody* block = BodyCreate(gPhysics->world);
    phGeom* box = CreateBox(gPhysics->space, 1.0f, 1.0f, 1.0f);
    Mass mass;
    MassSetBoxTotal(&mass, CPhysics::convertLbsToMass(20.0f), 1.0f, 1.0f, 1.0f);
    BodySetMass(block, &mass);
    GeomSetBody(box, block);
    GeomEnable(box);
    // The deck's top is at 0.5 and the block's half height is 0.5, so a centre at y = 1 puts it on
    // the deck without a drop.
    BodySetPosition(block, 0.8f, 1.0f, -0.5f);
    BodyEnable(block);
    // For one second physics runs while the lift is not processed, so the block settles on a deck
    // at rest.
    for (int i = 0; i < 30; i++)
        gPhysics->process(1.0f / 30.0f, 2);
    const float* settled = BodyGetPosition(block);
    // The settled place is copied into a vector of its own, to be compared with the position after
    // the ride.
    const CVector before(settled[0], settled[1], settled[2]);
    EXPECT_NEAR(before.y, 1.0f, 0.05f) << "resting on the deck";
    // The 150 frames make 5 s, which must be enough for the whole ride.
    for (int i = 0; i < 150; i++) {
        game->frameSeconds = 1.0f / 30.0f;
        // The lift is processed before the physics step, so the step works with this frame's
        // target for the lift's body and carries the block along through contact.
        lift->process(1.0f / 30.0f);
        gPhysics->process(1.0f / 30.0f, 2);
    }
    EXPECT_EQ(lift->state, CPlatform::eStateAtEnd);
    EXPECT_NEAR(lift->getPos().y, 4.0f, 0.05f);
    const float* after = BodyGetPosition(block);
    EXPECT_NEAR(after[0], before.x, 0.05f);
    // The block must have risen by the full height of the shaft, 4, measured from where it settled
    // and not from where it was placed.
    EXPECT_NEAR(after[1], before.y + 4.0f, 0.05f);
    EXPECT_NEAR(after[2], before.z, 0.05f);
    // The block belongs to no actor, so the test frees it. The geom refers to the body and goes
    // first.
    GeomDestroy(box);
    BodyDestroy(block);
}

} // namespace
