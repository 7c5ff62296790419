// Spline paths and camera paths: evaluation by time with its loops, the
// time table, velocities, the "Keys" block of the level text, focal
// lengths, followers with their events, the script functions, the
// closest-point search, key warping and the editor drawing.
#include <gtest/gtest.h>

#include <math.h>

#include <string>
#include <vector>

#include "support/actor_kinds_fixture.h"
#include "actor_kinds_support.h"
#include "actors/paths/camera_path_actor.h"
#include "core/io/woxstream_memory.h"
#include "core/script_binding.h"
#include "core/text/reader_writer.h"
#include "core/text/strlist.h"
#include "framework/dromel.h"
#include "console/gx_state.h"
#include "platform/gx/wiirend.h"
#include "render/resources/mini3d.h"
#include "render/scene/display_list.h"
#include "support/actor_support.h"
#include "support/golden_support.h"
#include "support/script_support.h"
#include "support/test_support.h"

namespace {

// What the path events raised: "<event> <follower name>".
std::vector<std::string> gPathEvents;

// Works for both events because their declarations share a layout: slot 0 holds the path and slot
// 1 the follower. A null follower is recorded as "-", so getName is not called on it.
void notePathEvent(void* block, const char* event)
{
    CScriptArgs args(block);
    const CActor* actor = static_cast<const CActor*>(args.getPointer(1));
    gPathEvents.push_back(std::string(event) + " " + (actor ? actor->getName() : "-"));
}

void reachedStartNative(void* block)
{
    notePathEvent(block, "start");
}

void reachedEndNative(void* block)
{
    notePathEvent(block, "end");
}

// These two buffers link the natives to the paths. startPathScripts hands them to exportTestNative
// with their size, and makeEventPath later gives the same text to the path's events. They sit at
// namespace scope so the text outlasts any one test.
char gReachedStartText[128];
char gReachedEndText[128];

// The path classes with their script classes, and the recording natives
// the events name, once for the program (again after a test ended the
// script machine).
void startPathScripts()
{
    // Comes before the exports because both declarations take a @CCameraPathActor, a script class
    // that has to be known by then.
    registerMovingKinds();
    exportTestNative("void reachedStart(@CCameraPathActor p, @CActor a)", reachedStartNative, gReachedStartText,
                     sizeof gReachedStartText);
    exportTestNative("void reachedEnd(@CCameraPathActor p, @CActor a)", reachedEndNative, gReachedEndText,
                     sizeof gReachedEndText);
}

// One key of a test path.
struct SKey {
    CVector position;
    // Seconds from this key to the next one. On the last key it counts for nothing, since set-up
    // turns it into 0.
    float duration;
    // Becomes the key's tangentMode. In these tests 2 is smooth, 3 is straight on both sides, and
    // 4 is straight coming in but curved going out.
    int mode;
};

class SplinePathTest : public ActorTest {
protected:
    // Runs once after the suite's last test. SetUp calls startPathScripts before each test, so a
    // later suite registers the kinds again.
    static void TearDownTestSuite() { releaseMovingKinds(); }
    void SetUp() override
    {
        // The macro stops SetUp if a fatal check inside startPathScripts failed. Without it such a
        // failure would leave only that function, and the test would go on without its script
        // classes.
        ASSERT_NO_FATAL_FAILURE(startPathScripts());
        ActorTest::SetUp();
        // The list is a global shared by the tests, so events left over from an earlier one must
        // be dropped.
        gPathEvents.clear();
    }

    // A camera path at the origin with the keys, set up.
    CCameraPathActor* makePath(const std::vector<SKey>& keys, int loopType = 0, const char* name = "Path")
    {
        CCameraPathActor* path = make<CCameraPathActor>(name);
        path->loopType = loopType;
        path->setKeyCount((int)keys.size());
        for (size_t i = 0; i < keys.size(); i++) {
            // Key positions are relative to the path actor. The path stands at the origin here, so
            // they are world positions too until a test moves or turns it.
            CSplinePath::SSplineKey* key = path->getKey((int)i);
            key->position = keys[i].position;
            key->duration = keys[i].duration;
            key->tangentMode = keys[i].mode;
        }
        // Must follow the key values: set-up derives the start times and the time table from them.
        // A key changed afterwards needs another setUp before its new duration counts.
        setUp(path);
        return path;
    }
    static void setUp(CActor* actor)
    {
        DynamicString error;
        CStrList warnings;
        // A fatal failure returns from this helper alone. The caller carries on, so makePath still
        // hands back its path and the test's later checks run as well.
        ASSERT_TRUE(actor->setup(error, warnings)) << (const char*)error;
    }
    // The path read from a level text holding its "Keys" block.
    static bool readKeys(CCameraPathActor* path, const std::string& keys, String& error)
    {
        // Wraps the keys in the smallest actor block the reader accepts. The string has to live
        // until the function returns, because the stream is built on its memory.
        const std::string text = "<actor>\n\tname = Read\n<Keys>\n" + keys + "</Keys>\n</actor>\n";
        CInStreamMemory in(text.data(), (int)text.size());
        CReader reader(in);
        // The steps stop at the first one that fails, which leaves its message in error. The path
        // is read but not set up, so callers that need times must call setUp themselves.
        return reader.beginBlock("actor", error) && path->readText(reader, error) && reader.endBlock(error);
    }
};

// Start times are 0, 2, 3.5 and 6.5 s, the running sum of the durations before each key. The last
// key's 1 s is dropped, so the total is 6.5.
const std::vector<SKey> kBend = {
    { CVector(0, 0, 0), 2.0f, 2 },
    { CVector(10, 0, 0), 1.5f, 2 },
    { CVector(10, 0, 10), 3.0f, 2 },
    { CVector(0, 4, 20), 1.0f, 2 },
};

void expectNear(const CVector& got, const CVector& want, float tolerance, const char* what)
{
    EXPECT_NEAR(got.x, want.x, tolerance) << what;
    EXPECT_NEAR(got.y, want.y, tolerance) << what;
    EXPECT_NEAR(got.z, want.z, tolerance) << what;
}

TEST_F(SplinePathTest, LoopTypesSendTimesPastTheEndBackToTheStartOrDownAgain)
{
    // total 4: the straight line of three keys and a bend.
    const std::vector<SKey> keys = { { CVector(0, 0, 0), 2.0f, 2 },
                                     { CVector(10, 0, 0), 2.0f, 2 },
                                     { CVector(10, 0, 10), 1.0f, 2 } };
    struct SCase {
        int loopType;
        float time;
        float sameAs;   // the time it evaluates like; -1 for the last key
    };
    // Type 0 holds the ends: 4.25 gives the last key and -3 the first. Type 1 wraps: 9.5 - 2 x 4 =
    // 1.5. Type 2 goes back down: 8 - 4.25 = 3.75, and at 9 s it is 1 s into the next way up. The
    // unknown type 7 is expected to act like 0.
    const SCase kCases[] = {
        { 0, 4.25f, -1.0f }, { 0, 4.0f, -1.0f }, { 0, -3.0f, 0.0f }, { 1, 4.25f, 0.25f },
        { 1, 9.5f, 1.5f },   { 2, 4.25f, 3.75f }, { 2, 9.0f, 1.0f },  { 7, 5.0f, -1.0f },
    };
    for (const SCase& c : kCases) {
        SCOPED_TRACE(testing::Message() << "loop " << c.loopType << " t " << c.time);
        CCameraPathActor* path = makePath(keys, c.loopType);
        // 2 + 2; the 1 s of the last key is left out.
        EXPECT_FLOAT_EQ(path->getTotalTime(), 4.0f);
        const CVector want = c.sameAs < 0.0f ? path->getWKeyPos(2) : path->getWPosForTime(c.sameAs);
        expectNear(path->getWPosForTime(c.time), want, 1e-4f, "position");
        // Empties the level before the next case builds its own path. The path pointer must not be
        // used after this.
        game->unloadLevel();
    }
}

TEST_F(SplinePathTest, OneKeyIsThatKeyAtEveryTime)
{
    // Loop type 1 is the hard case here: with a total time of 0 there is no lap length to wrap the
    // time by.
    CCameraPathActor* path = makePath({ { CVector(3, 2, 1), 5.0f, 2 } }, 1);
    EXPECT_EQ(path->getTotalTime(), 0.0f) << "the last key's duration becomes 0";
    for (float t : { -1.0f, 0.0f, 0.5f, 7.0f })
        expectNear(path->getWPosForTime(t), CVector(3, 2, 1), 0.0f, "one key");
}

TEST_F(SplinePathTest, AZeroDurationKeyMakesThePathJump)
{
    // Start times come out as 0, 1, 1 and 2. The segment from key 1 to key 2 takes no time, so no
    // time falls inside it and x goes from 10 straight to 20.
    CCameraPathActor* path = makePath({ { CVector(0, 0, 0), 1.0f, 3 },
                                        { CVector(10, 0, 0), 0.0f, 3 },
                                        { CVector(20, 0, 0), 1.0f, 3 },
                                        { CVector(30, 0, 0), 1.0f, 3 } });
    EXPECT_FLOAT_EQ(path->getKey(2)->startTime, 1.0f);
    EXPECT_NEAR(path->getWPosForTime(0.999f).x, 10.0f, 0.05f) << "just before: the zero-duration key";
    EXPECT_FLOAT_EQ(path->getWPosForTime(1.0f).x, 20.0f) << "from then on: the key after it";
    // Halfway between key 2 at 1 s and key 3 at 2 s, hence halfway from 20 to 30.
    EXPECT_NEAR(path->getWPosForTime(1.5f).x, 25.0f, 1e-3f);
}

TEST_F(SplinePathTest, StraightSegmentsTakeOneTimeSampleCurvedOnesMore)
{
    const std::vector<SKey> line = { { CVector(0, 0, 0), 1.0f, 3 },
                                     { CVector(10, 0, 0), 1.0f, 3 },
                                     { CVector(10, 0, 10), 1.0f, 3 },
                                     { CVector(0, 0, 10), 1.0f, 3 } };
    CCameraPathActor* straight = makePath(line);
    // Three segments of one sample and the last key's.
    EXPECT_EQ(straight->getTimeSampleCount(), 4);
    // The integer part of a key value is the segment and the fraction is the place along it.
    // Segment 0 lasts 1 s, so 0.3 s is 0.3 of the way.
    EXPECT_FLOAT_EQ(straight->getKeyForTime(0.3f), 0.3f) << "time maps to the parameter linearly";
    std::vector<SKey> curved = line;
    for (SKey& k : curved)
        k.mode = 2;
    CCameraPathActor* smooth = makePath(curved, 0, "Smooth");
    EXPECT_EQ(smooth->getTimeSampleCount(), 3 * 11 + 1) << "ceil(0.1 + 10 x 1) a segment";
    std::vector<SKey> mixed = line;
    mixed[2].mode = 4;
    CCameraPathActor* half = makePath(mixed, 0, "Half");
    // Key 2 is straight coming in, so segments 0 and 1 still take one sample each. Segment 2
    // leaves it as a curve and takes 11, and the last key adds one: 14 in all.
    EXPECT_EQ(half->getTimeSampleCount(), 1 + 1 + 11 + 1) << "a line-in key does not start a straight segment";
    // A segment shorter than 0.1 takes one whatever its mode.
    CCameraPathActor* tiny = makePath({ { CVector(0, 0, 0), 1.0f, 2 }, { CVector(0.05f, 0, 0), 1.0f, 2 } }, 0, "Tiny");
    // The keys are 0.05 apart, so the one segment takes one sample although it is smooth and lasts
    // 1 s. The second sample is the last key's.
    EXPECT_EQ(tiny->getTimeSampleCount(), 2);
}

TEST_F(SplinePathTest, TimeAndKeyValueConvertBothWays)
{
    CCameraPathActor* path = makePath(kBend);
    const float total = path->getTotalTime();
    EXPECT_FLOAT_EQ(total, 6.5f);
    // The steps run from 0.05 to 6.34 and miss the key times 2 and 3.5, so the round trip is
    // tested inside the segments. The ends and the keys are checked separately below.
    for (float t = 0.05f; t < total; t += 0.37f)
        EXPECT_NEAR(path->getTimeForKey(path->getKeyForTime(t)), t, 1e-4f) << "t " << t;
    EXPECT_FLOAT_EQ(path->getKeyForTime(total), 3.0f);
    EXPECT_FLOAT_EQ(path->getTimeForKey(1.0f), 2.0f) << "key 1 is reached at key 0's duration";
    // There are keys 0 to 3. A key value past the last one is held at the end instead of running
    // on.
    EXPECT_FLOAT_EQ(path->getTimeForKey(9.0f), total);
}

TEST_F(SplinePathTest, VelocityPointsAlongTheTravelBothWays)
{
    CCameraPathActor* path = makePath({ { CVector(0, 0, 0), 1.0f, 3 }, { CVector(10, 0, 0), 1.0f, 3 } });
    const float heading = 1.5707964f;   // turned a quarter about y: the path runs along -z
    const CEulerAngles angles(0.0f, heading, 0.0f);
    path->setPosEulerAngles(nullptr, &angles);
    // Taken from world positions, so it includes the path's turn; a velocity left in the path's
    // own space would point along x and fail. The segment lasts 1 s, so this displacement is also
    // the expected velocity.
    const CVector along = path->getWKeyPos(1) - path->getWKeyPos(0);
    const CVector forward = path->getVelocity(0.5f, true);
    const CVector backward = path->getVelocity(0.5f, false);
    expectNear(forward, along, 1e-2f, "forward: 10 units in 1 s");
    expectNear(backward, -along, 1e-2f, "backward: the other way");
}

TEST_F(SplinePathTest, TheKeysBlockReadsKeysInAnyOrderAndRefusesBlocksOutsideTheCount)
{
    struct SCase {
        const char* keys;
        const char* error;   // null: read
    };
    // The first case fills key 2 before key 0 and leaves key 1 out, which is allowed. With a count
    // of 3 the valid indices are 0 to 2, so Key_3 is refused. Key_0 ahead of KeyCount is refused
    // too, because the count must come first.
    const SCase kCases[] = {
        { "\tKeyCount = 3\n<Key_2>\n\tPosition = 0, 0, 9\n</Key_2>\n<Key_0>\n\ttangentMode = 5\n</Key_0>\n", nullptr },
        { "\tKeyCount = 3\n<Key_3>\n</Key_3>\n", "Invalid key block 'Key_3'" },
        { "<Key_0>\n</Key_0>\n\tKeyCount = 3\n", "Invalid key block 'Key_0'" },
        { "\tKeyCount = 1\n<Spare>\n</Spare>\n", "Unknown block 'Spare'" },
        { "\tKeyCount = 1\n<Key_0>\n<Inner>\n</Inner>\n</Key_0>\n", "Unexpected sub-block" },
    };
    for (const SCase& c : kCases) {
        SCOPED_TRACE(c.keys);
        CCameraPathActor* path = make<CCameraPathActor>("Read");
        DynamicString error;
        const bool read = readKeys(path, c.keys, error);
        EXPECT_EQ(read, c.error == nullptr) << (const char*)error;
        if (c.error) {
            // Looks for the expected words inside the message, so any text the reader puts around
            // them does not matter.
            EXPECT_NE(std::string((const char*)error).find(c.error), std::string::npos) << (const char*)error;
        }
        game->unloadLevel();
    }
}

TEST_F(SplinePathTest, EndsInALineModeAreReadBackAsSmooth)
{
    CCameraPathActor* path = make<CCameraPathActor>("Ends");
    DynamicString error;
    // All three keys are given a line mode, so the results differ by the key's place alone: the
    // first has no segment before it and the last none after it.
    ASSERT_TRUE(readKeys(path,
                         "\tKeyCount = 3\n<Key_0>\n\ttangentMode = 4\n</Key_0>\n<Key_1>\n\tPosition = 5, 0, 0\n"
                         "\ttangentMode = 5\n</Key_1>\n<Key_2>\n\tPosition = 5, 0, 5\n\ttangentMode = 5\n</Key_2>\n",
                         error))
        << (const char*)error;
    setUp(path);
    EXPECT_EQ(path->getKey(0)->tangentMode, 2);
    EXPECT_EQ(path->getKey(1)->tangentMode, 5) << "a key between keeps its mode";
    EXPECT_EQ(path->getKey(2)->tangentMode, 2);
}

TEST_F(SplinePathTest, KeyLookupsOutsideTheKeysAnswerEmpty)
{
    CCameraPathActor* path = makePath(kBend);
    // The indices just outside the valid range 0 to 3. The duration set through them must be
    // ignored, which the total time of 6.5 further down confirms.
    for (int i : { -1, 4 }) {
        path->setKeyDuration(i, 9.0f);
        const C3DCubicSpline& segment = path->getSplineFromKey(i);
        // A lookup outside the keys still yields a usable segment, one that evaluates to zero, so
        // callers get an answer they can evaluate without a check.
        EXPECT_EQ(segment.evaluate(0.5f), kZeroVector);
        EXPECT_EQ(path->getWKeyPos(i), kZeroVector);
    }
    path->setKeyDuration(1, 4.0f);
    EXPECT_FLOAT_EQ(path->getTotalTime(), 6.5f) << "start times change at the next set-up";
    setUp(path);
    // Key 1 went from 1.5 to 4 s, and set-up adds the durations again: 2 + 4 + 3 = 9.
    EXPECT_FLOAT_EQ(path->getTotalTime(), 9.0f);
    EXPECT_EQ(path->getSplineFromKey(1).evaluate(0.0f), path->getKey(1)->position);
}

TEST_F(SplinePathTest, FocalLengthsBlendGeometricallyAndDefaultTo28)
{
    CCameraPathActor* path = make<CCameraPathActor>("Focal");
    DynamicString error;
    ASSERT_TRUE(readKeys(path,
                         "\tKeyCount = 3\n<Key_0>\n\tfocalLength = 20\n\tduration = 2\n</Key_0>\n"
                         "<Key_1>\n\tPosition = 10, 0, 0\n\tfocalLength = 80\n</Key_1>\n"
                         "<Key_2>\n\tPosition = 20, 0, 0\n</Key_2>\n",
                         error))
        << (const char*)error;
    setUp(path);
    float focal = 0.0f;
    // Outputs that are not wanted are passed as null. Key 0 lasts 2 s, so 1 s is the middle of the
    // segment, and the geometric blend gives sqrt(20 x 80) = 40 where a plain average would give
    // 50.
    path->evalCamera(1.0f, nullptr, nullptr, &focal);
    EXPECT_NEAR(focal, 40.0f, 1e-3f) << "halfway from 20 to 80";
    path->evalCamera(0.0f, nullptr, nullptr, &focal);
    EXPECT_FLOAT_EQ(focal, 20.0f);
    path->evalCamera(10.0f, nullptr, nullptr, &focal);
    EXPECT_FLOAT_EQ(focal, 28.0f) << "a key written without a focal length";
}

// ---- Followers ------------------------------------------------------------------------------

class PathFollowerTest : public SplinePathTest {
protected:
    CCameraPathActor* makeEventPath(int loopType)
    {
        CCameraPathActor* path = make<CCameraPathActor>("Walk");
        path->loopType = loopType;
        path->setKeyCount(2);
        // The last key's duration does not count, so this alone makes the path 10 s long.
        path->getKey(0)->duration = 10.0f;
        path->getKey(1)->position = CVector(10, 0, 0);
        // The events are named before setUp, with the texts that startPathScripts had filled in.
        path->onReachedStart.setData(gReachedStartText);
        path->onReachedEnd.setData(gReachedEndText);
        setUp(path);
        return path;
    }
    // Frames of 1 s; the events of each joined by ", ".
    std::vector<std::string> frames(CCameraPathActor* path, int count)
    {
        std::vector<std::string> out;
        for (int i = 0; i < count; i++) {
            // Cleared before every frame, so a line holds that frame's events alone and a quiet
            // frame gives an empty string. The position in the result is therefore the frame
            // number.
            gPathEvents.clear();
            path->process(1.0f);
            std::string line;
            for (const std::string& e : gPathEvents)
                line += (line.empty() ? "" : ", ") + e;
            out.push_back(line);
        }
        return out;
    }
};

TEST_F(PathFollowerTest, AOncePathRaisesStartThenEndAndLetsTheFollowerGo)
{
    CCameraPathActor* path = makeEventPath(0);
    CLevelActor* walker = make("Walker");
    path->attachActor(walker);
    // Frame 1 begins at time 0 and raises the start. Frame 10 begins at 9 s and its step reaches
    // 10, the end of the path, so the end is raised there.
    const std::vector<std::string> want = { "start Walker", "", "", "", "", "", "", "", "", "end Walker" };
    EXPECT_EQ(frames(path, 10), want);
    EXPECT_FALSE(path->hasFollower(walker)) << "detached on the frame that reached the end";
    EXPECT_EQ(walker->getAttachParent(), nullptr);
    // The follower's priority from before it was attached, given back when the path lets it go.
    EXPECT_EQ(walker->processPriority, 100);
    expectNear(walker->getPos(), path->getWPosForTime(9.0f), 1e-5f, "placed at the time the frame began with");
}

TEST_F(PathFollowerTest, ARepeatingPathRaisesBothEventsOncePerLap)
{
    CCameraPathActor* path = makeEventPath(1);
    CLevelActor* walker = make("Walker");
    path->attachActor(walker);
    // The speed is stored per follower, so the walker has to be attached first. Each 1 s frame now
    // moves it 4 s along the path.
    path->setFollowerSpeed(walker, 4.0f);
    // Path time after each frame is 4, 8, 12, 16, 20 and 24. It passes the lap end at 10 in frame
    // 3 and reaches the one at 20 in frame 5. Unlike a once path, no start is raised in the first
    // frame, and at a lap the start comes before the end.
    const std::vector<std::string> want = { "", "", "start Walker, end Walker", "", "start Walker, end Walker", "" };
    EXPECT_EQ(frames(path, 6), want) << "laps end at 12 and 20 s of path time";
    EXPECT_TRUE(path->hasFollower(walker));
}

TEST_F(PathFollowerTest, FollowersAreRecordedNewestFirstAndGetTheirPriorityBack)
{
    CCameraPathActor* path = makeEventPath(0);
    CLevelActor* f1 = make("F1");
    CLevelActor* f2 = make("F2");
    CLevelActor* f3 = make("F3");
    // A value unlike the 100 a follower gets back in the once-path test, so the check after
    // detaching shows that the follower's own priority was kept.
    f2->processPriority = 77;
    for (CLevelActor* f : { f1, f2, f3 })
        path->attachActor(f);
    path->setFollowerTime(f1, 1.0f);
    path->setFollowerTime(f2, 2.0f);
    path->setFollowerTime(f3, 3.0f);
    std::vector<std::string> order;
    for (CActor* a = path->getFirstAttachedChild(); a; a = a->getNextAttachedSibling())
        order.push_back(a->getName());
    EXPECT_EQ(order, (std::vector<std::string>{ "F3", "F2", "F1" }));
    EXPECT_EQ(f2->processPriority, 41);
    // Takes out the middle record of the three. The checks below make sure the followers on either
    // side still have their own times, 3 and 1.
    f2->detachMe();
    EXPECT_EQ(f2->processPriority, 77);
    EXPECT_EQ(path->getFollowerCount(), 2);
    EXPECT_FLOAT_EQ(path->getFollowerTime(f3), 3.0f);
    EXPECT_FLOAT_EQ(path->getFollowerTime(f1), 1.0f);
    // The answer for an actor that is not following this path. This is why a stored time of -1
    // must read back as 0: otherwise a follower could look like a stranger.
    EXPECT_FLOAT_EQ(path->getFollowerTime(f2), -1.0f);
    path->setFollowerTime(f1, -1.0f);
    EXPECT_FLOAT_EQ(path->getFollowerTime(f1), 0.0f) << "a stored -1 is the start";
    path->setFollowerTime(f1, 99.0f);
    // Times past the end are held at the path's total of 10.
    EXPECT_FLOAT_EQ(path->getFollowerTime(f1), 10.0f);
}

TEST_F(PathFollowerTest, The33rdFollowerIsRefused)
{
    CCameraPathActor* path = makeEventPath(0);
    for (int i = 0; i < 32; i++)
        path->attachActor(make("F"));
    CLevelActor* extra = make("Extra");
    // captureReport returns what was reported while the function ran, so the refusal can be
    // checked by its message as well as by the count and the missing parent.
    const std::string report = captureReport([&] { path->attachActor(extra); });
    EXPECT_EQ(path->getFollowerCount(), 32);
    EXPECT_EQ(extra->getAttachParent(), nullptr);
    EXPECT_NE(report.find("Too many followers attached to spline 'Walk'. Max is 32"), std::string::npos);
}

// ---- Script functions, closest point, warping ---------------------------------------------------

TEST_F(SplinePathTest, KeyFunctionsOutsideTheKeysAnswerZeroWithTheirMessage)
{
    CCameraPathActor* path = makePath(kBend);
    const CVector place(5, 1, 2);
    // Moves the path off the origin, so that a function answering with the key's local position
    // would fail the comparison with getWKeyPos.
    path->setPos(&place, nullptr);
    struct SCase {
        const char* declaration;
        const char* message;
    };
    const SCase kCases[] = {
        { "Vector getKeyPos(int keyIndex)", "CSplinePath::dromel_getWKeyPos - invalid key '%d'\n" },
        { "Vector getKeyOrient(int keyIndex)", "CSplinePath::dromel_getWKeyOrient - invalid key '%d'\n" },
    };
    for (const SCase& c : kCases) {
        for (int index : { -1, 4, 3 }) {
            SCOPED_TRACE(testing::Message() << c.declaration << " " << index);
            // Slots 0 to 2 take the returned vector, slot 3 the path and slot 4 the index. The
            // result slots start as 7, so a zero answer proves that the function wrote it.
            u32 block[5] = { 7, 7, 7, 0, 0 };
            CScriptArgs args(block);
            args.setPointer(3, path);
            args.setInt(4, index);
            bool called = false;
            const std::string report =
                captureReport([&] { called = callScriptNative("CSplinePath", c.declaration, block); });
            ASSERT_TRUE(called);
            char message[128];
            snprintf(message, sizeof message, c.message, index);
            // Index 3 is the last valid key: it must raise no message. The returned value is
            // compared for the position function alone, not for the orientation.
            if (index == 3) {
                EXPECT_EQ(report.find("invalid key"), std::string::npos);
                if (strstr(c.declaration, "Pos"))
                    expectNear(args.getVector(0), path->getWKeyPos(3), 0.0f, "key 3 in the world");
            } else {
                EXPECT_NE(report.find(message), std::string::npos) << report;
                expectNear(args.getVector(0), kZeroVector, 0.0f, "zero");
            }
        }
    }
    // All zero, so slot 3 holds a null path. The call must then fail with a script error instead
    // of returning a vector.
    u32 block[5] = {};
    std::string error;
    EXPECT_FALSE(callScriptNative("CSplinePath", "Vector getKeyPos(int keyIndex)", block, &error));
    EXPECT_EQ(error, "CSplinePath::dromel_getWKeyPos - called on NULL object");
}

TEST_F(SplinePathTest, KeysAreFoundByNameTheLowerIndexFirst)
{
    CCameraPathActor* path = makePath(kBend);
    // The two names differ in case alone and both match, since case is ignored. A search for
    // either must give key 1, the lower index.
    path->getKey(1)->keyName = "door";
    path->getKey(3)->keyName = "Door";
    struct SCase {
        const char* declaration;
        const char* name;
        int index;
        const char* error;   // null: no script error
    };
    const SCase kCases[] = {
        { "int findKeyByName(string keyName)", "door", 1, nullptr },
        { "int findKeyByName(string keyName)", "window", -1, "CSplinePath::findKeyByName - Key name not found" },
        { "int findKeyByNameGraceful(string keyName)", "DOOR", 1, nullptr },
        { "int findKeyByNameGraceful(string keyName)", "window", -1, nullptr },
    };
    for (const SCase& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.declaration << " " << c.name);
        // Slot 0 receives the index, slot 1 the path and slot 2 the string. The 99 is no valid
        // answer, so a function that left the slot alone would be noticed.
        u32 block[3] = { 99, 0, 0 };
        CScriptArgs args(block);
        args.setPointer(1, path);
        ASSERT_TRUE(args.setString(2, c.name));
        std::string error;
        const bool ok = callScriptNative("CSplinePath", c.declaration, block, &error);
        EXPECT_EQ(ok, c.error == nullptr) << error;
        // When a script error is expected, the message is compared and the returned index is not
        // looked at; the -1 in that case goes unchecked.
        if (c.error)
            EXPECT_EQ(error, c.error);
        else
            EXPECT_EQ(args.getInt(0), c.index);
        // The test put the string into slot 2 and lets go of it itself, after the call has
        // finished with it.
        scriptStringRelease(args.slotAddress(2));
    }
}

TEST_F(SplinePathTest, WarpingKeyZeroMovesThePathTheOtherKeysStay)
{
    CCameraPathActor* path = makePath(kBend);
    const CEulerAngles turned(0.0f, 0.5f, 0.0f);
    path->setPosEulerAngles(nullptr, &turned);
    std::vector<CVector> before;
    for (int i = 0; i < 4; i++)
        before.push_back(path->getWKeyPos(i));
    const CVector target(-3, 2, 7);
    // The function returns nothing, so the path sits in slot 0. The key index follows in slot 1,
    // the position in 2 to 4 and the orientation in 5 to 7.
    u32 block[8];
    CScriptArgs args(block);
    args.setPointer(0, path);
    args.setInt(1, 0);
    args.setVector(2, target);
    args.setVector(5, CVector(0.0f, 1.0f, 0.0f));
    ASSERT_TRUE(callScriptNative("CSplinePath", "void warpKey(int whichKey, Vector newPos, Vector newOrient)", block));
    expectNear(path->getPos(), target, 1e-4f, "the path stands on key 0");
    expectNear(path->getWKeyPos(0), target, 1e-4f, "key 0");
    // The path actor itself has moved to the target, so these keys keep their world places only if
    // their local positions were worked out again. That conversion is why the tolerance is wider
    // here.
    for (int i = 1; i < 4; i++)
        expectNear(path->getWKeyPos(i), before[i], 1e-3f, "the other keys");
    EXPECT_NEAR(path->getKey(0)->orient.heading, 0.5f, 1e-4f) << "heading 1 in the world, 0.5 on a path turned 0.5";

    CLevelActor* marker = make("Marker", CVector(4, 4, 4));
    // A key other than 0 moves by itself; the path actor stays where the earlier warp put it.
    path->warpKeyToActor(2, marker);
    expectNear(path->getWKeyPos(2), CVector(4, 4, 4), 1e-4f, "to the actor");
    // Both calls must report and change nothing: one has no actor to go to, the other names key 4
    // of a path whose keys are 0 to 3.
    const std::string report = captureReport([&] {
        path->warpKeyToActor(2, nullptr);
        path->warpKey(4, target, turned);
    });
    EXPECT_NE(report.find("*** ERROR *** NULL destActor sent to CSplinePath::warpKeyToActor() for Path\n"),
              std::string::npos);
    EXPECT_NE(report.find("*** ERROR *** invalid key '4' sent to CSplinePath::warpKey() for Path\n"),
              std::string::npos);
    expectNear(path->getWKeyPos(2), CVector(4, 4, 4), 1e-4f, "unchanged by the refused warps");
}

TEST_F(SplinePathTest, TheClosestTimeFindsKeysExactlyAndUsesAndRewritesTheHint)
{
    CCameraPathActor* path = makePath(kBend);
    const CVector place(2, 0, -3);
    path->setPos(&place, nullptr);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(path->findClosestTimeToPoint(path->getWKeyPos(i)), path->getKey(i)->startTime) << "key " << i;
    // Points on the path, a little to the side.
    for (float t : { 0.7f, 2.9f, 4.1f, 6.2f }) {
        const CVector p = path->getWPosForTime(t) + CVector(0.0f, 0.05f, 0.0f);
        EXPECT_NEAR(path->findClosestTimeToPoint(p), t, 0.02f) << "t " << t;
        // A negative key means there is no hint yet, so the call searches without one and then
        // writes back the segment and the place in it. For 2.9 s that segment is 1, which runs
        // from 2 to 3.5 s.
        int hintKey = -1;
        float hintParam = 0.5f;
        const float found = path->findClosestTimeToPoint(p, &hintKey, &hintParam);
        EXPECT_NEAR(found, t, 0.02f);
        EXPECT_EQ(hintKey, (int)path->getKeyForTime(found)) << "a negative hint is rewritten";
        EXPECT_GE(hintParam, 0.0f);
        // The kept hint finds the same time again.
        EXPECT_NEAR(path->findClosestTimeToPoint(p, &hintKey, &hintParam), found, 1e-4f);
    }
    u32 block[5];
    CScriptArgs args(block);
    // Slot 0 takes the returned time, slot 1 the path and slots 2 to 4 the point. The script
    // function has no hint arguments.
    args.setPointer(1, path);
    args.setVector(2, path->getWKeyPos(2));
    ASSERT_TRUE(callScriptNative("CSplinePath", "float findClosestTimeToPoint(Vector wSearchPos)", block));
    EXPECT_EQ(args.getFloat(0), path->getKey(2)->startTime);
}

// ---- Editor drawing -------------------------------------------------------------------------------

class SplineEditorTest : public ActorKindsTest {
protected:
    void SetUp() override
    {
        registerMovingKinds();
        ActorKindsTest::SetUp();
    }
    static void TearDownTestSuite() { releaseMovingKinds(); }
};

TEST_F(SplineEditorTest, TheEditorDrawsTheLineAndAConeAtEachKey)
{
    CCameraPathActor* path = make<CCameraPathActor>("Drawn");
    path->setKeyCount(4);
    const CVector places[4] = { CVector(-4, 1, 6), CVector(-1, 2, 3), CVector(2, 1, 5), CVector(4, 3, 9) };
    for (int i = 0; i < 4; i++) {
        path->getKey(i)->position = places[i];
        // Headings of 0, 0.6, 1.2 and 1.8 turn every cone differently, so a wrong orientation
        // would show in the picture.
        path->getKey(i)->orient = CEulerAngles(0.0f, 0.6f * i, 0.0f);
    }
    path->keyMarkerSize = 0.5f;
    path->renderKeyColor = 0xFFFF8020u;
    path->renderLineColor = 0xFF40FF60u;
    DynamicString error;
    CStrList warnings;
    // Set up after the keys, sizes and colours are filled in. This fixture does not derive from
    // SplinePathTest and so lacks its setUp helper.
    ASSERT_TRUE(path->setup(error, warnings)) << (const char*)error;

    std::unique_ptr<CDisplayList> list(new CDisplayList);
    list->reset();
    path->addToDisplayList(*list);
    EXPECT_EQ(list->nodeCount, 0) << "paths leave their drawing to the editor";

    // A fixed view position, orientation and origin make the picture repeatable, which the
    // comparison with the stored image depends on.
    CMini3D::setViewPosition(CVector(0, 4, -4));
    CMini3D::setViewOrientation(CEulerAngles(0.35f, 0.0f, 0.0f));
    CMini3D::setOrigin(CVector(0, 0, 0));
    CMini3D::beginScene();
    CMini3D::setARGB(0xFF182028u);
    CMini3D::clear(0x13);
    // Read after the clear and just before the drawing, so that any difference afterwards comes
    // from renderEditor and not from the scene's own preparation.
    const int blend = CMini3D::blendFlag;
    const u32 colour = CMini3D::constantColorARGB;
    path->renderEditor();
    EXPECT_EQ(CMini3D::blendFlag, blend) << "the renderer's state is given back";
    EXPECT_EQ(CMini3D::constantColorARGB, colour);
    EXPECT_EQ(path->renderLineColor, 0xFF40FF60u);
    // The scene has to be ended and shown before gxDisplayPicture can fetch the finished picture
    // for the comparison.
    CMini3D::endScene();
    CMini3D::toggle();
    const SGXPicture picture = gxDisplayPicture(nullptr);
    expectGoldenImage(goldenPath(__FILE__, "spline_editor"), "spline_editor", picture.rgba, picture.width,
                      picture.height, "actors_");
}

} // namespace
