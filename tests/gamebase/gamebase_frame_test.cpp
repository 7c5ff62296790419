// The game base's frame: the frame clock, the process list with its
// character slots, collision notifications, the video queue and the
// letterbox.

#include <string.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "actorbase/character_base.h"
#include "collision/collision_info.h"
#include "console/host.h"
#include "console/os.h"
#include "core/text/strlist.h"
#include "gamebase/gamebase.h"
#include "physics/core/collision_std.h"
#include "platform/controller.h"
#include "platform/system.h"
#include "support/actor_support.h"
#include "support/set_builder.h"
#include "world/portal_set.h"

namespace {

// The engine's clock counts 1179648 units a second; the console's time base
// runs at OS_TIMER_CLOCK, of which getTime counts every 51st tick.
void advanceEngineClock(u32 units)
{
    // The integer division gives the ticks per unit, the 51 mentioned above, so 58982 units become
    // 3008082 ticks. The cast widens the product before a long step could wrap in 32 bits.
    hostAdvanceClock((s64)units * (OS_TIMER_CLOCK / 1180000));
}

TEST(FrameClock, MeasuresTheStepAndClampsItAtASixteenthOfASecond)
{
    // deltaT counts 65536ths of a second, and 1179648 / 65536 is 18 clock units to each. So 58982
    // units give 3276 after truncation, 117964 would give 6553 but stops at 4096, and the minimum
    // wait of 1152 units gives 64.
    struct SCase {
        u32 elapsedUnits;      // engine clock units since the last frame
        bool movieCapture;
        int deltaT;
    } const kCases[] = {
        { 58982, false, 3276 },   // 50 ms
        { 117964, false, 4096 },  // 100 ms: clamped
        { 39321, false, 2184 },   // 1/30 s
        { 117964, true, 2186 },   // movie capture steps 2186 whatever was measured
        { 0, false, 64 },         // at 1024 frames a second the clock waits its 1152 units
    };
    CTestGame game;
    for (const SCase& c : kCases) {
        game.movieCapture = c.movieCapture;
        // Restarts the measurement, so a case does not inherit time or a previous step from the
        // one before it.
        game.initFrameTime();
        advanceEngineClock(c.elapsedUnits);
        // The argument is the highest frame rate. It matters only for the case with no elapsed
        // time, where the call itself has to let 1179648 / 1024 = 1152 units pass.
        const float step = game.computeFrameTime(1024.0f);
        EXPECT_EQ(deltaT, c.deltaT) << c.elapsedUnits;
        // The return value is the same step in seconds: a deltaT of 4096 is 0.0625.
        EXPECT_FLOAT_EQ(step, c.deltaT / 65536.0f);
        // After initFrameTime the previous step stands at 2184, a thirtieth of a second, whatever
        // the new step is.
        EXPECT_EQ(prevDeltaT, 2184);
    }
}

// A character of the level; it records why it stopped processing.
class CTestCharacter : public CCharacterBase {
public:
    const CEntityClassType* getClassType() const override { return &classType; }
    static void* CreateFunc() { return static_cast<CEntity*>(new CTestCharacter); }
    static CEntityClassType classType;
    int getDeadState() override { return 0; }
    bool isJumping() const override { return false; }
    // Records the reason and then passes the call on, so the base class still does its own part of
    // stopping.
    void stopProcessing(EStopProcessingReason reason) override
    {
        stopReasons.push_back(reason);
        CCharacterBase::stopProcessing(reason);
    }
    std::vector<int> stopReasons;
};

CEntityClassType CTestCharacter::classType("CTestCharacter", &CTestCharacter::CreateFunc, nullptr, 1,
                                           &CCharacterBase::classType, sizeof(CTestCharacter));

// Builds a loaded set with one room and fills the game's set list directly, without going through
// the game's actor list. The fixture owns the actors; the game and the hero list hold plain
// pointers to them.
class ProcessList : public ::testing::Test {
protected:
    void SetUp() override
    {
        registerActorTestClasses();
        game.reset(new CTestGame);
        CSetBuilder builder;
        builder.addRoom("Hall", CBoundingBox3D(CVector(-1000, -10, -1000), CVector(1000, 10, 1000)));
        loadSet(builder);
    }
    static void loadSet(CSetBuilder& builder)
    {
        DynamicString error;
        // A fatal failure here returns from this helper alone, so a test that calls it has to wrap
        // the call to stop as well.
        ASSERT_TRUE(builder.load(error, "Hall")) << (const char*)error;
    }
    void TearDown() override
    {
        // The lists that point at the actors are emptied before the actors are deleted. The hero
        // list is global, so stale entries would carry over into the next test.
        game->setActorList.count = 0;
        gHeroList[0] = gHeroList[1] = nullptr;
        gHeroCount = 0;
        actors.clear();
        game.reset();
        gPortalSet->unload();
    }
    // Puts an actor in room 0 at the given x, with a radius wide enough to be in range, and
    // appends it to the set list. Room and flags are written directly, so nothing has to be
    // inserted into the level first.
    template <class T>
    T* add(float x, u32 flags = kActorFlag_Processes)
    {
        T* actor = new T;
        actor->pos = CVector(x, 0.0f, 0.0f);
        actor->flags = flags;
        actor->roomCount = 1;
        actor->rooms[0] = 0;
        actor->processRadius = 5000.0f;
        actors.emplace_back(actor);
        game->setActorList.actors[game->setActorList.count++] = actor;
        return actor;
    }
    bool running(CActor* actor) const { return (actor->flags & kActorFlag_Processing) != 0; }

    std::unique_ptr<CTestGame> game;
    std::vector<std::unique_ptr<CActor>> actors;
};

TEST_F(ProcessList, TheNearestCharactersTakeTheSlotsAndAnEvictedOneStops)
{
    CTestCharacter* hero = add<CTestCharacter>(0.0f);
    game->setHero(hero, 0);
    std::vector<CTestCharacter*> far, near;
    for (int i = 0; i < 23; i++)
        far.push_back(add<CTestCharacter>(100.0f + i));
    // The hero and the 23 others make exactly 24 characters, so the slots are full and nobody is
    // turned away yet.
    game->buildActorProcessList();
    ASSERT_EQ(game->characterSlotCount, 24);
    for (CTestCharacter* c : far)
        EXPECT_TRUE(running(c));

    // Seven nearer characters arrive: the seven farthest give up their slots.
    for (int i = 0; i < 7; i++)
        near.push_back(add<CTestCharacter>(1.0f + i));
    game->buildActorProcessList();
    // There are now 31 characters for 24 slots: the hero, the seven near ones at 1 to 7, and the
    // 16 nearest of the far ones.
    EXPECT_EQ(game->characterSlotCount, 24);
    EXPECT_EQ(game->processList.count, 24);
    EXPECT_EQ((CActor*)game->processList.actors[0], (CActor*)hero);
    int runningCharacters = 0;
    for (CTestCharacter* c : far)
        runningCharacters += running(c);
    for (CTestCharacter* c : near) {
        EXPECT_TRUE(running(c));
        runningCharacters++;
    }
    // The 16 remaining far characters and the seven near ones; the hero is not counted.
    EXPECT_EQ(runningCharacters, 23);
    for (int i = 0; i < 23; i++) {
        // Distances run from 100 to 122, so indices 16 to 22, at 116 to 122, are the seven
        // farthest.
        const bool evicted = i >= 16;
        EXPECT_EQ(running(far[i]), !evicted) << i;
        // An evicted character is stopped exactly once. An empty record for the others shows they
        // kept running and were not stopped and started again.
        EXPECT_EQ(far[i]->stopReasons, evicted ? std::vector<int>{ eStopProcessingOutOfRange } : std::vector<int>{})
            << i;
    }
}

TEST_F(ProcessList, OrdinaryActorsRunByPriorityWhenInRange)
{
    // Range is judged by the room's distance of 500: a radius of 5000 reaches it and a radius of 1
    // does not, unless the actor is flagged to process regardless. Without the processing flag,
    // neither priority nor radius helps.
    struct SCase {
        u32 flags;
        float processRadius;
        int priority;
        bool runs;
    } const kCases[] = {
        { kActorFlag_Processes, 5000.0f, 300, true },
        { kActorFlag_Processes, 1.0f, 100, false },   // its room lies beyond its radius
        { kActorFlag_Processes | kActorFlag_AlwaysProcess, 1.0f, 200, true },
        { 0, 5000.0f, 50, false },                     // does not ask to run
        { kActorFlag_Processes, 5000.0f, 10, true },
    };
    // The hero stands in a room of its own, whose doorway leads to the
    // actors' room: that room is 500 away.
    CSetBuilder builder;
    // Added first, so this is room 0, the room that add assigns to its actors.
    builder.addRoom("Hall", CBoundingBox3D(CVector(500, -10, -10), CVector(600, 10, 10)));
    builder.addRoom("Hero", CBoundingBox3D(CVector(-10, -10, -10), CVector(10, 10, 10)));
    const CVector door[4] = { CVector(10, 0, 0), CVector(10, 1, 0), CVector(10, 1, 1), CVector(10, 0, 1) };
    // Joins room 1 to room 0 through a quad on the face at x = 10. A negative result would mean
    // that the doorway was not accepted.
    ASSERT_GE(builder.addDoorway(1, 0, door, 4), 0);
    ASSERT_NO_FATAL_FAILURE(loadSet(builder));
    CLevelActor* hero = add<CLevelActor>(0.0f);
    hero->processPriority = 150;
    game->setHero(hero, 0);
    std::vector<CLevelActor*> listed;
    for (const SCase& c : kCases) {
        CLevelActor* a = add<CLevelActor>(550.0f, c.flags);
        a->processRadius = c.processRadius;
        a->processPriority = c.priority;
        listed.push_back(a);
    }
    game->buildActorProcessList();
    for (size_t i = 0; i < listed.size(); i++)
        EXPECT_EQ(running(listed[i]), kCases[i].runs) << i;
    // The hero is no character: it runs as an ordinary actor, in its place.
    const int kOrder[] = { 10, 150, 200, 300 };
    // Three of the five cases run, and the hero joins them with priority 150. The list is in
    // ascending priority, not in the order the actors were added.
    ASSERT_EQ(game->processList.count, 4);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(game->processList.actors[i]->processPriority, kOrder[i]);

    // A room a game view sees runs whatever the heroes' distance.
    listed[1]->processRadius = 1.0f;
    // Marks room 0 as seen by a game view, which is enough to run the actor that its radius of 1
    // kept out before.
    game->gameViewRoomCount = 1;
    game->gameViewRooms[0] = 0;
    game->buildActorProcessList();
    EXPECT_TRUE(running(listed[1]));
}

TEST_F(ProcessList, WithoutAHeroTheListOfTheLastFrameStays)
{
    CLevelActor* a = add<CLevelActor>(0.0f);
    game->setHero(a, 0);
    game->buildActorProcessList();
    ASSERT_EQ(game->processList.count, 1);
    // The actor is no longer a hero but still exists, as the fixture owns it, so the entry left in
    // the process list stays valid.
    removeHero(a);
    game->buildActorProcessList();
    EXPECT_EQ(game->processList.count, 1);
    EXPECT_EQ(game->characterSlotCount, 0);
}

// An actor that records the notifications it receives.
class CNotifiedActor : public CLevelActor {
public:
    // Records how many notifications came with the call, so the tests can tell one call with two
    // from two calls with one.
    int collisionNotify(int count, SCollisionNotify* notes) override
    {
        calls.push_back(count);
        if (requeue) {
            // Cleared before queueing, so the actor queues one more notification and not another
            // on each call.
            requeue = false;
            SCollisionNotify again;
            again.result.context.actor = this;
            gGameBase->queueCollisionNotify(again);
        }
        return 0;
    }
    std::vector<int> calls;
    bool requeue = false;
};

TEST_F(ProcessList, NotificationsReachEachActorInOneCallAndTheQueueHoldsFiveHundredTwelve)
{
    CNotifiedActor a, b;
    SCollisionNotify note;
    for (int i = 0; i < 3; i++) {
        // Queued in the order a, b, a. The two for a are not adjacent, yet they must arrive in a
        // single call.
        note.result.context.actor = i == 1 ? &b : &a;
        game->queueCollisionNotify(note);
    }
    note.result.context.actor = nullptr;
    game->queueCollisionNotify(note);   // no actor: ignored
    EXPECT_EQ(game->getCollisionNotifyCount(), 3);
    b.requeue = true;
    game->processCollisionNotify();
    EXPECT_EQ(a.calls, std::vector<int>({ 2 }));
    // b's handler queued one more, which it receives in the same walk.
    EXPECT_EQ(b.calls, std::vector<int>({ 1, 1 }));
    // The walk empties the queue, including the entry added while it was running.
    EXPECT_EQ(game->getCollisionNotifyCount(), 0);

    note.result.context.actor = &a;
    for (int i = 0; i < 513; i++)
        game->queueCollisionNotify(note);
    // The queue holds 512 entries; the 513th is dropped without an error.
    EXPECT_EQ(game->getCollisionNotifyCount(), 512);
    a.calls.clear();
    game->processCollisionNotify();
    EXPECT_EQ(a.calls, std::vector<int>({ 512 }));
}

TEST_F(ProcessList, AQueuedNotificationTakesTheVelocityOfTheBodyAtItsPoint)
{
    CNotifiedActor a;
    phBody body;
    // Zeroes the rest of the body, so it sits at the origin and the point's offset from it is (0,
    // 0, 1).
    memset(&body, 0, sizeof body);
    body.lastLinearVel[0] = 1.0f;
    body.lastAngularVel[1] = 2.0f;   // about y: a point at z = 1 moves along +x
    phGeom* geom = CreateSphere(nullptr, 1.0f);
    geom->body = &body;
    SCollisionNotify note;
    note.result.context.actor = &a;
    note.result.context.geom = geom;
    note.result.point = CVector(0.0f, 0.0f, 1.0f);
    // A value that the computed velocity cannot be mistaken for, used to see that this field is
    // left alone.
    note.otherVelocity = CVector(9.0f, 9.0f, 9.0f);
    game->queueCollisionNotify(note);
    const SCollisionNotify& queued = CGameBase::collisionNotifyQueueList[0];
    // The linear part gives 1 along x. The spin of 2 about y, crossed with the offset of 1 along
    // z, adds 2 along x, which makes 3.
    EXPECT_FLOAT_EQ(queued.pointVelocity.x, 3.0f);
    EXPECT_FLOAT_EQ(queued.pointVelocity.y, 0.0f);
    EXPECT_FLOAT_EQ(queued.pointVelocity.z, 0.0f);
    // The other side's velocity stays as the notification gave it.
    EXPECT_FLOAT_EQ(queued.otherVelocity.x, 9.0f);
    EXPECT_FLOAT_EQ(queued.otherVelocity.z, 9.0f);
    // The queue is static and still points at the local actor and geom, so it is emptied before
    // they go.
    game->resetCollisionNotifyQueue();
    // The body is a plain local linked by hand, so the link is cut before the geom is destroyed.
    geom->body = nullptr;
    GeomDestroy(geom);
}

TEST(VideoQueue, EntriesStayInTheVideoDirectory)
{
    // The entry keeps just the last part of the path, without its extension, behind "video\\". So
    // "..\\..\\secret\\F4_EXIT.thp" is cut to F4_EXIT and cannot lead out of the directory.
    struct SCase {
        const char* name;
        const char* entry;
    } const kCases[] = {
        { "videos\\F4_EXIT", "video\\F4_EXIT" },
        { "credits", "video\\credits" },
        { "..\\..\\secret\\F4_EXIT.thp", "video\\F4_EXIT" },
        { "c:\\outside\\film", "video\\film" },
    };
    CTestGame game;
    for (const SCase& c : kCases) {
        // Starts the queue over, so the entry under test is at index 0 in each case.
        game.queuedVideoCount = 0;
        game.queueVideo(c.name);
        ASSERT_EQ(game.queuedVideoCount, 1);
        EXPECT_STREQ(game.queuedVideos[0], c.entry) << c.name;
    }
}

TEST(VideoQueueDeathTest, ANinthVideoIsFatal)
{
    // Eight videos fit, and the call at i = 8 ends the process. It runs in a child process, so the
    // test program goes on.
    EXPECT_DEATH(
        {
            CTestGame game;
            for (int i = 0; i < 9; i++)
                game.queueVideo("film");
        },
        "CGame::queueVideo - too many");
}

TEST(Letterbox, TakesTheHerosControlsAndGrowsOverElevenFrames)
{
    CTestGame game;
    game.setLetterboxMode(1);
    EXPECT_FALSE(game.allowHeroControls || game.allowHeroDamage || game.allowEnemyAttack);
    EXPECT_TRUE(game.canSkipCinematic());
    // Set by hand, as no frame is timed in this test; the growth of a step depends on this value.
    game.clampedFrameSeconds = 1.0f / 30.0f;
    int frames = 0;
    // The limit of 100 keeps the loop from running forever should the amount stop growing.
    while (game.letterboxAmount < 1.0f && frames < 100) {
        game.advanceLetterbox();
        frames++;
    }
    EXPECT_EQ(frames, 11);
    game.setLetterboxMode(0);
    // The controls come back as soon as the mode changes, although no frame has yet taken the
    // letterbox away.
    EXPECT_TRUE(game.allowHeroControls && game.allowHeroDamage && game.allowEnemyAttack);
    EXPECT_FALSE(game.canSkipCinematic());
    // With the letterbox off there is nothing to skip, and the request is refused.
    EXPECT_FALSE(game.skipCinematic());
}

} // namespace
