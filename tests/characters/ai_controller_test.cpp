// The AI controller: its goal list and the choice among goals, commands and
// their locks, the freeze switch; the idle, go-to and patrol goals; and the
// navigation over the first hall's walkable mesh.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "actors/path_point.h"
#include "support/character_fixture.h"
#include "characters/ai_controller_base.h"
#include "characters/ai_goals.h"
#include "characters/flight_controller.h"
#include "gamebase/gamebase.h"
#include "render/scene/display_list.h"
#include "render/scene/display_list_prim.h"
#include "render/scene/editor_tools.h"
#include "support/disc_source_paths.h"
#include "support/test_support.h"
#include "world/navmesh.h"

namespace {

// One step of a thirtieth of a second, used for both the timers and the processing, so three test
// frames advance the timers by 0.1 second.
const float kAiFrame = 1.0f / 30.0f;

// A character that records its walk's arrival calls ("" without a name).
class CAiTestCharacter : public CTestCharacter {
public:
    // The command is recognised by its address, so only the rally point object itself is recorded.
    // Such a call ends here, while other commands still get the base class's handling.
    void callEventCommandPassingThis(const CEventCommand& command) override
    {
        if (&command == &rallyPointByNameEvent)
            arrivals.push_back("");
        else
            CTestCharacter::callEventCommandPassingThis(command);
    }
    // Unlike the override above, nothing is passed on to the base class: a named call with another
    // command leaves no trace. The name is copied into a string, so it must not be null.
    void callEventCommandPassingThisAndDestName(const CEventCommand& command, const char* destName) override
    {
        if (&command == &rallyPointByNameEvent)
            arrivals.push_back(destName);
    }
    // One entry for each arrival call, in call order. The character outlives the controllers made
    // in a test's loop, so a test that counts arrivals clears this list at the start of each case.
    std::vector<std::string> arrivals;
};

// What the controller asked of a spy goal; its desirability is the test's.
struct SSpyCounts {
    // Read afresh through the spy's getDesirability, so a test can change it between frames and
    // sway the next choice.
    float desirability = 0.0f;
    int enters = 0, leaves = 0, processes = 0, reached = 0;
};

// A goal of the kind that only counts (the controller's commands still
// fill the kind's data).
template <class Goal>
class TSpyGoal : public Goal, public SSpyCounts {
public:
    // Starts as the controller's own goal of this kind would. The overrides below then replace
    // what the kind does on entry, on leaving and in a frame, so a spy moves nothing.
    explicit TSpyGoal(CAiControllerBase* controller) : Goal(controller)
    {
        // The idle spy starts at 1 and the others at 0, so idle wins until a test raises another.
        // The call needs "this->" because the base class depends on the template parameter, and an
        // unqualified name would not be looked up there.
        desirability = this->getType() == eGoalIdle ? 1.0f : 0.0f;
    }
    float getDesirability() override { return desirability; }
    void enter() override { enters++; }
    void leave() override { leaves++; }
    void process(float) override { processes++; }
    void notifyDestinationReached() override { reached++; }
};

// The controller with spy goals of the standard kinds.
class CSpyController : public CAiControllerBase {
public:
    explicit CSpyController(CCharacter* owner) : CAiControllerBase(owner) {}
    // Overriding the factory lets the controller's own setup build its list out of spies. A
    // virtual call made in the base constructor would not reach this override, so the goals have
    // to be made after construction, which is why the tests call setup() separately.
    CAIGoal* createNewGoal(EGoalType type) override
    {
        switch (type) {
        case eGoalIdle:
            return new TSpyGoal<CIdleGoal>(this);
        case eGoalFollowActor:
            return new TSpyGoal<CFollowActorGoal>(this);
        case eGoalGoToPoint:
            return new TSpyGoal<CGoToPointGoal>(this);
        case eGoalPatrol:
            return new TSpyGoal<CPatrolGoal>(this);
        default:
            // Kinds without a spy get no goal. A kind added to the standard list needs a case here
            // and one in spy() as well.
            return nullptr;
        }
    }
    // Gives the counting half of a goal in the list. CAIGoal and SSpyCounts are unrelated bases of
    // the same object, so the pointer has to be cast down to the exact spy type first, which then
    // converts to the counts. It is valid only on goals made by createNewGoal above, after
    // setup().
    SSpyCounts* spy(EGoalType type)
    {
        CAIGoal* goal = findGoal(type);
        switch (type) {
        case eGoalIdle:
            return static_cast<TSpyGoal<CIdleGoal>*>(goal);
        case eGoalFollowActor:
            return static_cast<TSpyGoal<CFollowActorGoal>*>(goal);
        case eGoalGoToPoint:
            return static_cast<TSpyGoal<CGoToPointGoal>*>(goal);
        default:
            // Whatever is not listed above is taken for a patrol goal, so asking for a fifth kind
            // would give a wrong cast and not a null pointer.
            return static_cast<TSpyGoal<CPatrolGoal>*>(goal);
        }
    }
};

class AiController : public CharacterTest {
protected:
    // The name set here is the one that shows up in brackets in the report lines, as in
    // "[Stranger] ERROR", and the one the patrol route names below are built on.
    void SetUp() override
    {
        CharacterTest::SetUp();
        character.setName("Stranger");
    }
    // Fills in only the kind, the source and the actor. Everything else keeps the command's
    // defaults, and a test sets destination, offsets or tolerances on the returned copy before
    // handing it over.
    CAiControllerBase::SCommand command(int type, bool fromScript, CActor* actor = nullptr)
    {
        CAiControllerBase::SCommand c;
        c.type = type;
        c.fromScript = fromScript;
        c.actor = actor;
        return c;
    }
    // Runs whole frames, timers first and then the goals and the movement. A wait that runs out in
    // a frame is therefore already over when that same frame is processed.
    void frames(CAiControllerBase& ai, int n)
    {
        for (int i = 0; i < n; i++) {
            ai.updateTimers(kAiFrame);
            ai.process(kAiFrame);
        }
    }

    // Shared by all the controllers of one test, so flags, limits and requests left by one case
    // are still there in the next. The loops below reset what they check. Each test gets a
    // fixture, and so a character, of its own.
    CAiTestCharacter character;
};

// ---- The controller --------------------------------------------------------------------

TEST_F(AiController, SetupListsGoalsByPriorityAndOnlyTheIdleGoalRuns)
{
    CAiControllerBase real(&character);
    real.setup();
    // The list runs in this order whatever the goals' current desirability. It also settles ties,
    // as the test of a new goal's first frame shows.
    const EGoalType order[] = { eGoalFollowActor, eGoalGoToPoint, eGoalPatrol, eGoalIdle };
    ASSERT_EQ(real.getGoalCount(), 4);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(real.getGoal(i)->getType(), order[i]) << i;
    EXPECT_EQ(real.getCurrentGoal()->getType(), eGoalIdle);
    EXPECT_EQ(real.goalLock, 0);
    // Setting up again adds nothing.
    real.setup();
    EXPECT_EQ(real.getGoalCount(), 4);

    // Setup makes the idle goal current without entering it. Three frames therefore give three
    // processes and no enter, whereas a later return to idle does count one.
    CSpyController ai(&character);
    ai.setup();
    frames(ai, 3);
    EXPECT_EQ(ai.spy(eGoalIdle)->processes, 3);
    EXPECT_EQ(ai.spy(eGoalIdle)->enters, 0);
    // Neither count can be negative, so a sum of 0 shows that the goal was neither run nor
    // entered.
    for (EGoalType t : { eGoalFollowActor, eGoalGoToPoint, eGoalPatrol })
        EXPECT_EQ(ai.spy(t)->processes + ai.spy(t)->enters, 0) << t;
}

// A command and a desirability are two separate ways to become current. This test uses the first
// alone, with the follow spy left at 0 while idle stands at 1.
TEST_F(AiController, AFollowCommandWithoutAnActorStillSwitchesAndLocks)
{
    const struct {
        bool fromScript;
        int lock;
    } cases[] = { { false, CAiControllerBase::kLockAi }, { true, CAiControllerBase::kLockScript } };
    for (const auto& c : cases) {
        CSpyController ai(&character);
        ai.setup();
        CAiControllerBase::SCommand cmd = command(eGoalFollowActor, c.fromScript);
        // The command changes the goal at once and not in the next frame, so all three frames
        // below run the new goal. A change by desirability would use up the first of them.
        ai.setCommand(cmd);
        frames(ai, 3);
        // Desirability 0, yet held by the lock and run each frame.
        EXPECT_EQ(ai.getCurrentGoal(), ai.findGoal(eGoalFollowActor)) << c.fromScript;
        EXPECT_EQ(ai.goalLock, c.lock) << c.fromScript;
        EXPECT_EQ(ai.spy(eGoalFollowActor)->enters, 1) << c.fromScript;
        EXPECT_EQ(ai.spy(eGoalFollowActor)->processes, 3) << c.fromScript;
    }
}

// The script's lock is tried in turn by an AI command, an unforced clear and a forced clear. Only
// the last opens it.
TEST_F(AiController, AScriptLockHoldsAgainstAiCommandsUntilAForcedClear)
{
    CSpyController ai(&character);
    ai.setup();
    CAiControllerBase::SCommand scripted = command(eGoalGoToPoint, true);
    ai.setCommand(scripted);
    CAiControllerBase::SCommand follow = command(eGoalFollowActor, false);
    // Refused outright: the follow goal is not entered, and the command is not kept for later
    // either, since the forced clear below leads to idle.
    ai.setCommand(follow);
    EXPECT_EQ(ai.getCurrentGoal(), ai.findGoal(eGoalGoToPoint));
    EXPECT_EQ(ai.spy(eGoalFollowActor)->enters, 0);

    // Without force, clearing leaves a script's goal and lock as they are. The same call does end
    // an AI command, as the follow test further down shows.
    ai.clearCommand(false, "test");
    EXPECT_EQ(ai.getCurrentGoal(), ai.findGoal(eGoalGoToPoint));
    EXPECT_EQ(ai.goalLock, CAiControllerBase::kLockScript);

    // With force the goal is left and the lock falls to 0. Idle takes over within the call, with
    // no frame run, and is entered this time, unlike at setup.
    ai.clearCommand(true, nullptr);
    EXPECT_EQ(ai.getCurrentGoal(), ai.findGoal(eGoalIdle));
    EXPECT_EQ(ai.goalLock, 0);
    EXPECT_EQ(ai.spy(eGoalGoToPoint)->leaves, 1);
    EXPECT_EQ(ai.spy(eGoalIdle)->enters, 1);

    // An AI command may replace an AI command.
    CAiControllerBase::SCommand goTo = command(eGoalGoToPoint, false);
    ai.setCommand(goTo);
    // The very command that was refused under the script's lock now goes through, because the lock
    // in force is only the AI's.
    ai.setCommand(follow);
    EXPECT_EQ(ai.getCurrentGoal(), ai.findGoal(eGoalFollowActor));
    EXPECT_EQ(ai.goalLock, CAiControllerBase::kLockAi);

    // The list does not end up empty: one idle goal remains and is current. The check goes by kind
    // and not by pointer, so it does not demand that it be the same object as before.
    ai.removeAllGoals();
    ASSERT_EQ(ai.getGoalCount(), 1);
    EXPECT_EQ(ai.getCurrentGoal()->getType(), eGoalIdle);
}

// A command for the goal that is already current refills the goal's data without leaving and
// entering it. The controller's own destination, taken on entry, therefore lags behind the goal's.
TEST_F(AiController, RepeatingTheCurrentGoalsCommandOnlyUpdatesItsData)
{
    // The standard goals are needed here. A spy's enter only counts, so the controller would never
    // be sent to the first point and the comparison below would mean nothing.
    CAiControllerBase ai(&character);
    ai.setup();
    CAiControllerBase::SCommand first = command(eGoalGoToPoint, true);
    first.destination = CVector(10.0f, 0.0f, 0.0f);
    ai.setCommand(first);
    // This one comes from the AI while the script's lock holds. It is still accepted as an update
    // of the same goal, and it does not weaken the lock to the AI's.
    CAiControllerBase::SCommand second = command(eGoalGoToPoint, false);
    second.destination = CVector(0.0f, 0.0f, 10.0f);
    second.arrivalTolerance = 3.0f;
    ai.setCommand(second);
    const CGoToPointGoal* goal = (const CGoToPointGoal*)ai.getCurrentGoal();
    // The kind is asserted before the fields are read, since the cast above does not check it.
    ASSERT_EQ(goal->getType(), eGoalGoToPoint);
    EXPECT_EQ(goal->destination, CVector(0.0f, 0.0f, 10.0f));
    EXPECT_EQ(goal->arrivalTolerance, 3.0f);
    // Not entered again: the controller still heads for the first point.
    EXPECT_EQ(ai.destination, CVector(10.0f, 0.0f, 0.0f));
    EXPECT_EQ(ai.goalLock, CAiControllerBase::kLockScript);
}

// In the frame of a change by desirability the old goal is left and the new one entered, but
// neither the count nor the work of the new goal starts until the frame after.
TEST_F(AiController, ANewGoalFirstRunsTheFrameAfterTheChange)
{
    CSpyController ai(&character);
    ai.setup();
    // Anything above the idle spy's 1.0 wins. Patrol and follow are given the same value, so only
    // their order in the list can decide between them.
    ai.spy(eGoalPatrol)->desirability = 1.2f;
    ai.spy(eGoalFollowActor)->desirability = 1.2f;   // the earlier of a tie wins
    frames(ai, 1);
    EXPECT_EQ(ai.getCurrentGoal(), ai.findGoal(eGoalFollowActor));
    EXPECT_EQ(ai.spy(eGoalFollowActor)->enters, 1);
    EXPECT_EQ(ai.spy(eGoalFollowActor)->processes, 0);
    EXPECT_EQ(ai.spy(eGoalIdle)->leaves, 1);
    frames(ai, 1);
    EXPECT_EQ(ai.spy(eGoalFollowActor)->processes, 1);
}

// The freeze switch and the wait state each stop the controller by themselves, so each case sets
// just one of the two.
TEST_F(AiController, FrozenOrWaitingNothingRuns)
{
    const struct {
        bool freeze;
        int waitState;
    } cases[] = { { true, 0 }, { false, 1 } };
    for (const auto& c : cases) {
        CSpyController ai(&character);
        ai.setup();
        // High enough to win at once if the choice ran at all, so an enter count of 0 shows that
        // even the choice was skipped.
        ai.spy(eGoalFollowActor)->desirability = 5.0f;
        // The switch belongs to the game and not to this controller. It is turned off again at the
        // end of the case, or the next one would be frozen as well and would prove nothing about
        // waiting.
        game->setDeveloperSwitch(CGameBase::eSwitchFreezeEnemies, c.freeze ? 1 : 0);
        ai.waitState = c.waitState;
        ai.waitTimer = 1.0f;
        // A movement step uses up the root motion and zeroes it. Finding it untouched afterwards
        // shows that no such step was made.
        character.modelInstance.rootTranslation = CVector(0.0f, 0.0f, 1.0f);
        // Called without updateTimers, so the wait cannot run out in the middle of the case.
        ai.process(kAiFrame);
        EXPECT_EQ(ai.getCurrentGoal(), ai.findGoal(eGoalIdle)) << c.freeze;
        EXPECT_EQ(ai.spy(eGoalIdle)->processes + ai.spy(eGoalFollowActor)->enters, 0) << c.freeze;
        EXPECT_EQ(character.modelInstance.rootTranslation, CVector(0.0f, 0.0f, 1.0f)) << c.freeze;
        game->setDeveloperSwitch(CGameBase::eSwitchFreezeEnemies, 0);
    }
    // The wait ends when its timer runs out.
    CSpyController ai(&character);
    ai.setup();
    ai.waitState = 1;
    // From 0.5 the first update leaves 0.25, so the wait goes on. The second would give -0.05, and
    // the timer is held at 0 while the state returns to 0.
    ai.waitTimer = 0.5f;
    ai.updateTimers(0.25f);
    EXPECT_EQ(ai.waitState, 1);
    ai.updateTimers(0.3f);
    EXPECT_EQ(ai.waitState, 0);
    EXPECT_EQ(ai.waitTimer, 0.0f);
}

// Flying, the flight controller moves the character: a destination in the
// air stays there, stopping and facing go to the flight controller, and
// arrival is as the flight controller tells.
TEST_F(AiController, FlyingTheFlightControllerStopsFacesMovesAndTellsArrival)
{
    // Two triangles form a level square of 80 by 80 at height 0, which gives the walking case a
    // floor to drop its destination onto. A failed assertion in a helper only leaves the helper,
    // so the macro is needed to end the test too.
    ASSERT_NO_FATAL_FAILURE(loadFloor({ { CVector(-40, 0, -40), CVector(-40, 0, 40), CVector(40, 0, 40) },
                                        { CVector(-40, 0, -40), CVector(40, 0, 40), CVector(40, 0, -40) } }));
    CFlightController flight(&character);
    CLevelActor* lamp = make("Lamp", CVector(3.0f, 9.0f, 3.0f));
    // Mode 0 walks and mode 1 flies. Both run the same steps, so each check on the flight
    // controller has its counterpart where the flight controller must stay untouched.
    for (int mode : { 0, 1 }) {
        SCOPED_TRACE(mode);
        CAiControllerBase ai(&character);
        ai.setup();
        ai.movementMode = mode;
        // Attached in both modes: having a flight controller does not make the character fly, the
        // movement mode does.
        ai.flightController = &flight;
        ASSERT_EQ(mode == 1, ai.isFlying());
        // One flight controller serves both passes, so what the earlier one left in it is put back
        // before the checks.
        flight.state = CFlightController::kStateHeld;
        flight.facingMode = CFlightController::kFacingNone;
        flight.actorToFace = nullptr;

        // The point lies 6 above the floor. Flying keeps that height, while walking turns (4, 6,
        // 2) into (4, 0, 2).
        captureReport([&] { ai.passNearPoint(CVector(4.0f, 6.0f, 2.0f), 2.0f, false, "test"); });
        EXPECT_EQ(ai.destination, mode == 1 ? CVector(4.0f, 6.0f, 2.0f) : CVector(4.0f, 0.0f, 2.0f))
            << "walking, the destination is dropped to the floor";
        // The controller notes the actor in both modes, but hands it on to the flight controller
        // only when flying.
        ai.setActorToFace(lamp);
        EXPECT_EQ(ai.actorToFace, lamp);
        EXPECT_EQ(flight.actorToFace, mode == 1 ? lamp : nullptr);
        EXPECT_EQ(flight.facingMode, mode == 1 ? CFlightController::kFacingActor : CFlightController::kFacingNone);

        // Meandering toward a centre within 5: the flight controller's step
        // makes the centre its target.
        flight.state = CFlightController::kStateMeander;
        flight.meanderOn = true;
        // The offset (1, 2, 0) is about 2.24 long, well within the 5 at which the centre itself
        // becomes the target.
        flight.meanderCentre = character.getPos() + CVector(1.0f, 2.0f, 0.0f);
        flight.target = CVector(0.0f, 0.0f, 0.0f);
        // Switched off for this single frame, so that no path is sought while the flight step is
        // tested, and put back to the mesh right after.
        ai.navigationMethod = CAiControllerBase::kNavMethodNone;
        captureReport([&] { frames(ai, 1); });
        EXPECT_EQ(flight.target, mode == 1 ? flight.meanderCentre : CVector(0.0f, 0.0f, 0.0f));
        ai.navigationMethod = CAiControllerBase::kNavMethodMesh;

        // Walking has no arrival through the flight controller, so the rest of the loop is for
        // flying alone.
        if (mode == 0)
            continue;
        // Arrival by the flight controller's state.
        const struct {
            int state;
            bool arrived;
            CVector destination;
            bool onTarget;   // the steering target at the destination
            bool atDest;
        } kArrivals[] = {
            { CFlightController::kStateStopped, false, CVector(30, 5, 30), false, true },
            { CFlightController::kStateHeld, false, CVector(30, 5, 30), true, false },
            { CFlightController::kStateHeld, true, CVector(30, 5, 30), false, false },
            { CFlightController::kStateHeld, true, CVector(30, 5, 30), true, true },
            { CFlightController::kStateMeander, false, character.getPos() + CVector(0, 1.5f, 0), true, true },
            { CFlightController::kStateMeander, false, character.getPos() + CVector(0, 2.5f, 0), true, false },
        };
        // Stopped counts as arrived wherever the destination is. Held needs both the arrived flag
        // and a steering target equal to the destination, so either one alone fails. Meandering
        // goes by distance: with a tolerance of 2, a point 1.5 above the character is reached and
        // one 2.5 above is not.
        for (const auto& k : kArrivals) {
            flight.state = k.state;
            flight.arrived = k.arrived;
            ai.destination = k.destination;
            ai.arrivalTolerance = 2.0f;
            ai.steeringTarget = k.onTarget ? k.destination : CVector(-1, -1, -1);
            EXPECT_EQ(k.atDest, ai.atDest()) << k.state << " " << k.arrived << " " << k.onTarget;
        }

        // Stopping holds the flight where the character is.
        flight.state = CFlightController::kStateMeander;
        // Stopping also moves the destination to the character's own place, so the old one is
        // forgotten and atDest() holds from then on.
        captureReport([&] { ai.stop("test"); });
        EXPECT_EQ(flight.state, CFlightController::kStateStopped);
        EXPECT_EQ(ai.flightWord, 1);
        EXPECT_EQ(ai.destination, character.getPos());
        EXPECT_TRUE(ai.atDest());
    }
}

// ---- The goals -----------------------------------------------------------------------------

TEST_F(AiController, GoingToAnActorKeepsItsPlaceAtTheCommandAndPassesItsNameOnArrival)
{
    // The door is moved right after the command is given, which tells a place copied at the
    // command apart from one read from the actor later.
    CLevelActor* door = make("Door", CVector(5.0f, 0.0f, 5.0f));
    const struct {
        CActor* actor;
        const char* arrival;
    } cases[] = { { door, "Door" }, { nullptr, "" } };
    for (const auto& c : cases) {
        character.arrivals.clear();
        CAiControllerBase ai(&character);
        ai.setup();
        CAiControllerBase::SCommand cmd = command(eGoalGoToPoint, false, c.actor);
        // Used only when the command has no actor. With one, the actor's place wins, as "wanted"
        // below spells out.
        cmd.destination = CVector(-3.0f, 0.0f, 4.0f);
        // In radians this is about 1.7e31, above the 1e30 from which the goal asks for no facing,
        // so arrival is not held up by a turn.
        cmd.facingToleranceDegrees = 1e33f;   // no turning: 1e30 radians or more
        ai.setCommand(cmd);
        const CVector wanted = c.actor ? CVector(5.0f, 0.0f, 5.0f) : CVector(-3.0f, 0.0f, 4.0f);
        const CVector moved(9.0f, 0.0f, 9.0f);
        door->setPos(&moved, nullptr);
        CGoToPointGoal* goal = (CGoToPointGoal*)ai.getCurrentGoal();
        EXPECT_EQ(goal->destination, wanted);
        EXPECT_EQ(ai.destination, wanted);
        // While under way the goal asks for 3, more than the 1.2 of a patrol that has points.
        EXPECT_EQ(goal->getDesirability(), 3.0f);

        // Arrival is staged by setting the state, since no mesh is loaded on which a path could be
        // walked.
        ai.navigationState = CAiControllerBase::kNavComplete;   // arrived
        frames(ai, 1);
        ASSERT_EQ(character.arrivals.size(), 1u);
        EXPECT_EQ(character.arrivals[0], c.arrival);
        // Completion frees the lock and drops the desirability to 0 in the same frame, which is
        // what lets the next frame choose idle.
        EXPECT_EQ(ai.goalLock, 0);
        EXPECT_EQ(goal->getDesirability(), 0.0f);
        frames(ai, 1);
        EXPECT_EQ(ai.getCurrentGoal()->getType(), eGoalIdle);
        // Still one arrival after another frame: the event is raised once per walk and not in each
        // frame spent at the place.
        EXPECT_EQ(character.arrivals.size(), 1u);
        // Returned to its first place so that each case starts from the same scene.
        const CVector back(5.0f, 0.0f, 5.0f);
        door->setPos(&back, nullptr);
    }
}

// Told its search failed outright, the go-to gives the walk up where the
// character stands; any other result leaves the destination.
TEST_F(AiController, AGoToWhosePathfindingFailedStopsWhereTheCharacterStands)
{
    // Away from the origin, so a destination set to the character's place cannot be confused with
    // a zeroed one.
    const CVector here(2.0f, 0.0f, -3.0f);
    character.setPos(&here, nullptr);
    const struct {
        EPathfindingResult result;
        bool givesUp;
    } cases[] = { { ePathfindingFailed, true }, { ePathfindingInRoute, false }, { ePathfindingComplete, false },
                  { ePathfindingNotTried, false } };
    for (const auto& c : cases) {
        CAiControllerBase ai(&character);
        ai.setup();
        // The goal is taken from the list and told directly. It need not be current for this, and
        // idle still is.
        CGoToPointGoal* goal = (CGoToPointGoal*)ai.findGoal(eGoalGoToPoint);
        ASSERT_NE(goal, nullptr);
        // Gives the controller a destination and a tolerance of 3 that the goal could spoil.
        // Giving up replaces both, and the tolerance then becomes 1.
        captureReport([&] { ai.passNearPoint(CVector(-10.0f, 0.0f, 12.0f), 3.0f, false, "test"); });
        const std::string report = captureReport([&] { goal->notifyPathfindFailed(c.result); });
        EXPECT_EQ(ai.destination, c.givesUp ? here : CVector(-10.0f, 0.0f, 12.0f)) << c.result;
        EXPECT_EQ(ai.arrivalTolerance, c.givesUp ? 1.0f : 3.0f) << c.result;
        // Compared with givesUp in both directions, so the error must appear on outright failure
        // and must be absent for the other three results.
        EXPECT_EQ(report.find("[Stranger] ERROR Failure pathfinding to point") != std::string::npos, c.givesUp)
            << report;
    }
}

// Reaching the point is not the end of the goal when a heading is wanted: the turn is spread over
// frames by the character's rate limit, and until it is done neither the arrival event nor the
// release of the lock happens.
TEST_F(AiController, AnArrivedGoToTurnsToItsHeadingBeforeCompleting)
{
    const struct {
        float tolerance;   // radians
        float off;         // wanted heading minus the character's
        float rateLimit;
        bool completes;
        // The turn made this frame is the remaining angle cut to the limit: 1.0 with a limit of
        // 0.25 gives 0.25, and -0.2 with a limit of 0.5 stays -0.2.
        float pending;
        // The same turn as a share of the limit: 0.25 / 0.25 = 1, and -0.2 / 0.5 = -0.4.
        float turnRequest;
    } cases[] = {
        { 1e30f, 1.0f, 0.25f, true, 0.0f, 0.0f },     // no facing wanted
        { 0.1f, 1.0f, 0.0f, false, 0.0f, 0.0f },      // no turn allowed: waits
        { 0.1f, 1.0f, 0.25f, false, 0.25f, 1.0f },    // turns at the limit
        { 0.1f, -0.2f, 0.5f, false, -0.2f, -0.4f },   // turns the rest
        { 0.1f, 0.05f, 0.0f, true, 0.0f, 0.0f },      // within the tolerance
    };
    for (const auto& c : cases) {
        character.arrivals.clear();
        // The character is shared by the cases, and a turn or request left by the previous one
        // would be taken for this one's result.
        character.pendingHeadingChange = 0.0f;
        character.movementRequest = CVector(0.0f, 0.0f, 0.0f);
        character.headingRateLimit = c.rateLimit;
        CAiControllerBase ai(&character);
        ai.setup();
        CAiControllerBase::SCommand cmd = command(eGoalGoToPoint, false);
        ai.setCommand(cmd);
        CGoToPointGoal* goal = (CGoToPointGoal*)ai.getCurrentGoal();
        // Written straight into the goal after the command has filled it. This field is in
        // radians, while the command carries its tolerance in degrees.
        goal->facingTolerance = c.tolerance;
        // Relative to the present heading, so the case does not depend on which way the character
        // happens to face.
        goal->orientation.heading = character.getOrient().heading + c.off;
        ai.navigationState = CAiControllerBase::kNavComplete;
        frames(ai, 1);
        EXPECT_EQ(character.arrivals.size(), c.completes ? 1u : 0u) << c.off << " " << c.rateLimit;
        EXPECT_EQ(ai.goalLock, c.completes ? 0 : CAiControllerBase::kLockAi) << c.off;
        EXPECT_NEAR(character.pendingHeadingChange, c.pending, 1e-6f) << c.off;
        EXPECT_NEAR(character.movementRequest.x, c.turnRequest, 1e-6f) << c.off;
        // Using the limit sets it to 0, so nothing else can turn the character again on the same
        // allowance. With a limit of 0 to begin with the check would say nothing, hence the
        // condition.
        if (!c.completes && c.rateLimit > 0.0f) {
            EXPECT_EQ(character.headingRateLimit, 0.0f) << "the limit is consumed";
        }
    }
}

// The route is matched without regard to case but ordered with it, and the two rules together give
// A, C, b and not A, b, C.
TEST_F(AiController, APatrolWalksItsPointsInNameOrderAndWraps)
{
    CLevelActor* c = make("Patrol_C", CVector(3.0f, 0.0f, 0.0f));
    CLevelActor* a = make("Patrol_A", CVector(1.0f, 0.0f, 0.0f));
    CLevelActor* other = make("Other", CVector(9.0f, 0.0f, 0.0f));
    CLevelActor* b = make("patrol_b", CVector(2.0f, 0.0f, 0.0f));
    // Neither in name order nor free of strangers, so both the sorting and the leaving out of
    // "Other" are put to work.
    CActor* const candidates[] = { c, a, other, b };
    CAiControllerBase ai(&character);
    ai.setup();
    CPatrolGoal* patrol = (CPatrolGoal*)ai.findGoal(eGoalPatrol);
    EXPECT_EQ(patrol->getDesirability(), 0.0f);
    // The pattern is in capitals and still has to match "Patrol_A" and "patrol_b".
    patrol->setRouteName("PATROL_*");
    ASSERT_TRUE(patrol->buildPatrolList(candidates, 4));
    ASSERT_EQ(patrol->getPointCount(), 3);
    // Byte order: upper case before lower case.
    EXPECT_EQ(patrol->getPoint(0), a);
    EXPECT_EQ(patrol->getPoint(1), c);
    EXPECT_EQ(patrol->getPoint(2), b);
    // The patrol wants to run only once it has points: 0 before the list was built, 1.2 after.
    EXPECT_EQ(patrol->getDesirability(), 1.2f);

    // Chosen by desirability, then each arrival leads to the next point.
    frames(ai, 1);
    EXPECT_EQ(ai.getCurrentGoal(), patrol);
    // The points' x in walking order: A at 1, C at 3, b at 2, then round to A and C again.
    const float expectedX[] = { 1.0f, 3.0f, 2.0f, 1.0f, 3.0f };
    // Each leg takes two frames. The first finds the patrol without a leg to walk and sends it to
    // the next point, the second sees the arrival and marks it as at the point. The state is set
    // by hand before each, as no path is really walked.
    for (float x : expectedX) {
        ai.navigationState = CAiControllerBase::kNavComplete;
        frames(ai, 1);
        EXPECT_EQ(patrol->getStatus(), CPatrolGoal::eStatusEnRoute) << x;
        EXPECT_EQ(ai.destination.x, x);
        EXPECT_NE(character.controlFlags & CAiControllerBase::kControlWalk, 0);
        ai.navigationState = CAiControllerBase::kNavComplete;
        frames(ai, 1);
        EXPECT_EQ(patrol->getStatus(), CPatrolGoal::eStatusAtPoint) << x;
    }
}

// The cut to ten is made in the order of the candidates and before the sorting, so which points
// survive depends on how they are listed and not on their names.
TEST_F(AiController, APatrolKeepsTheFirstTenMatchesAndCutsLongRouteNames)
{
    std::vector<CActor*> candidates;
    char name[16];
    // Eleven candidates, listed from P_10 down to P_00, so the one in excess is the last listed
    // although its name sorts first.
    for (int i = 10; i >= 0; i--) {
        snprintf(name, sizeof name, "P_%02d", i);
        candidates.push_back(make(name));
    }
    CAiControllerBase ai(&character);
    ai.setup();
    CPatrolGoal* patrol = (CPatrolGoal*)ai.findGoal(eGoalPatrol);
    patrol->setRouteName("p_*");
    ASSERT_TRUE(patrol->buildPatrolList(candidates.data(), (int)candidates.size()));
    ASSERT_EQ(patrol->getPointCount(), 10);
    for (int i = 0; i < 10; i++) {
        // P_00 is the one dropped, so point i bears the number i + 1. Sorting before the cut would
        // have kept P_00 and lost P_10.
        snprintf(name, sizeof name, "P_%02d", i + 1);
        EXPECT_STREQ(patrol->getPoint(i)->getName(), name);
    }
    patrol->setRouteName("NoSuchRoute");
    // A search that finds nothing also empties the list built before, which is why the
    // desirability falls back to 0.
    EXPECT_FALSE(patrol->buildPatrolList(candidates.data(), (int)candidates.size()));
    EXPECT_EQ(patrol->getDesirability(), 0.0f);

    const std::string longName(40, 'r');
    patrol->setRouteName(longName.c_str());
    // Of the 40 letters the first 31 are kept. A longer route name is cut without a failure, so
    // its tail, including a closing wildcard, would be lost.
    EXPECT_EQ(std::string(patrol->getRouteName()), longName.substr(0, 31));
}

// A command can make a patrol current without a route. Its desirability is then 0, and it is the
// script's lock that keeps it running over the four frames.
TEST_F(AiController, APatrolCommandWithoutPointsStandsWhereItIs)
{
    const CVector at(4.0f, 0.0f, -2.0f);
    character.setPos(&at, nullptr);
    CAiControllerBase ai(&character);
    ai.setup();
    CAiControllerBase::SCommand cmd = command(eGoalPatrol, true);
    ai.setCommand(cmd);
    CPatrolGoal* patrol = (CPatrolGoal*)ai.getCurrentGoal();
    ASSERT_EQ(patrol->getType(), eGoalPatrol);
    frames(ai, 4);
    EXPECT_EQ(ai.getCurrentGoal(), patrol);
    EXPECT_EQ(patrol->getStatus(), CPatrolGoal::eStatusNoPoint);
    // With no point to go to, the character's own place serves as the destination, so the walk has
    // nowhere to lead.
    EXPECT_EQ(ai.destination, at);
    EXPECT_EQ(patrol->getNextPointToWalkTo(), at);
    // The route is looked up among the level's path points: none here.
    EXPECT_FALSE(ai.setupPatrolRoute("Stranger_Patrol_*"));
}

TEST_F(AiController, APatrolRouteIsMadeOfTheLevelsPathPointsOfItsName)
{
    // Two path points of the route listed out of order, a third of another
    // route, and a plain actor bearing the route's name.
    struct SPlaced {
        const char* name;
        bool pathPoint;
        float x;
    };
    const SPlaced kPlaced[] = {
        { "Stranger_Patrol_2", true, 2.0f },
        { "Stranger_Patrol_9", false, 9.0f },
        { "Guide_Patrol_1", true, 5.0f },
        { "stranger_patrol_1", true, 1.0f },
    };
    // Holds the path points alone, in the order placed: index 0 is Stranger_Patrol_2, 1 is
    // Guide_Patrol_1 and 2 is stranger_patrol_1.
    std::vector<CPathPoint*> points;
    for (const SPlaced& p : kPlaced) {
        if (!p.pathPoint) {
            // Has the right name but the wrong type, and must not turn up in the route.
            make(p.name, CVector(p.x, 0.0f, 0.0f));
            continue;
        }
        CPathPoint* point = new CPathPoint;
        point->setName(p.name);
        // The route is looked up among the game's actors, so a point has to be on that list to be
        // found. The vector keeps plain pointers for the comparisons, and the test does not delete
        // them.
        game->addActorToList(point);
        const CVector at(p.x, 0.0f, 0.0f);
        point->setPos(&at, nullptr);
        points.push_back(point);
    }
    CAiControllerBase ai(&character);
    ai.setup();
    ASSERT_TRUE(ai.setupPatrolRoute("Stranger_Patrol_*"));
    CPatrolGoal* patrol = (CPatrolGoal*)ai.findGoal(eGoalPatrol);
    ASSERT_EQ(patrol->getPointCount(), 2);
    EXPECT_EQ(patrol->getPoint(0), points[0]) << "byte order: upper case first";
    // The capital S sorts before the small one, so the point numbered 1 comes second: the whole
    // name is compared and the number at its end gets no special treatment.
    EXPECT_EQ(patrol->getPoint(1), points[2]);
    EXPECT_FALSE(ai.setupPatrolRoute("Nobody_*"));
}

// The offsets are taken from the leader: (-13, 0, 0) with z -3 gives (-13, 0, -3), and with x 2
// gives (-11, 0, 0). Both lie on the mesh and are kept as they are.
TEST_F(AiController, AFollowedActorsOffsetPointIsBroughtOntoTheMesh)
{
    ASSERT_NO_FATAL_FAILURE(loadHallMesh());
    const CVector at(-13.0f, 0.0f, -10.0f);
    character.setPos(&at, nullptr);
    CLevelActor* leader = make("Leader", CVector(-13.0f, 0.0f, 0.0f));
    const struct {
        float x, z;
        bool run;
        CVector expected;
    } cases[] = {
        { 0.0f, -3.0f, false, CVector(-13.0f, 0.0f, -3.0f) },   // behind it, on the mesh
        { 2.0f, 0.0f, true, CVector(-11.0f, 0.0f, 0.0f) },      // to its right
    };
    for (const auto& c : cases) {
        // The walk flag set by the first case would otherwise still be there in the second, which
        // expects it to be absent.
        character.controlFlags = 0;
        CAiControllerBase ai(&character);
        ai.setup();
        CAiControllerBase::SCommand cmd = command(eGoalFollowActor, false, leader);
        cmd.xOffset = c.x;
        cmd.zOffset = c.z;
        cmd.run = c.run;
        ai.setCommand(cmd);
        // Set as soon as the command is taken, before any frame. The point to walk to is only
        // checked after one.
        EXPECT_TRUE(character.following);
        frames(ai, 1);
        EXPECT_NEAR((ai.destination - c.expected).length(), 0.0f, 1e-3f) << c.x;
        EXPECT_EQ((character.controlFlags & CAiControllerBase::kControlWalk) != 0, !c.run) << c.x;
        // An unforced clear is enough, as the command came from the AI. It ends the following and
        // makes the goal forget its leader, so it cannot win the choice again.
        ai.clearCommand(false, "test");
        EXPECT_FALSE(character.following);
        EXPECT_EQ(ai.findGoal(eGoalFollowActor)->getDesirability(), 0.0f) << "the target is dropped";
    }
    // Far off the mesh the point is pulled onto its edge, inside by the radius.
    CAiControllerBase ai(&character);
    ai.setup();
    CAiControllerBase::SCommand cmd = command(eGoalFollowActor, false, leader);
    // From the leader's x of -13 this asks for 47, well past the wall at 20.
    cmd.xOffset = 60.0f;
    ai.setCommand(cmd);
    frames(ai, 1);
    // Inside the hall's wall at x = 20 (pulled toward the polygon's middle).
    EXPECT_LT(ai.destination.x, 20.0f - 0.5f);
    EXPECT_GT(ai.destination.x, 10.0f);
}

// A failed search is mended by looking for walkable ground near the end that failed. A point 10
// beyond the wall at x = 20 still finds some, one 40 beyond does not, and only then does the state
// remain failed.
TEST_F(AiController, APathFailureSendsTheCharacterToANearbyPointOfTheMesh)
{
    ASSERT_NO_FATAL_FAILURE(loadHallMesh());
    const struct {
        CVector at;
        CVector destination;
        ESolveStatus status;
        int state;
        // Equal bounds demand that the destination be left exactly as it was. The wider ones
        // accept any x from 10 to 20, since the test does not fix where on the mesh the point
        // falls.
        float lo, hi;   // the new destination's x
        const char* line;
    } cases[] = {
        // Off the mesh beyond the wall at x = 20: back to its edge.
        { CVector(30.0f, 0.0f, 0.0f), CVector(-13.0f, 0.0f, 0.0f), eSolveFailureStart, CAiControllerBase::kNavInRoute,
          10.0f, 20.0f, "" },
        { CVector(-13.0f, 0.0f, 0.0f), CVector(30.0f, 0.0f, 0.0f), eSolveFailureGoal,
          CAiControllerBase::kNavInRoute, 10.0f, 20.0f, "Pathfinding Failed: Found a nearby poly for goal:Idle" },
        { CVector(-13.0f, 0.0f, 0.0f), CVector(60.0f, 0.0f, 0.0f), eSolveFailureGoal, CAiControllerBase::kNavFailed,
          60.0f, 60.0f, "Pathfinding Failed: Failed to find a nearby poly for goal:Idle" },
        { CVector(60.0f, 0.0f, 0.0f), CVector(-13.0f, 0.0f, 0.0f), eSolveFailureStart, CAiControllerBase::kNavFailed,
          -13.0f, -13.0f, "Failed: Goal callback failed to find a nearby poly for goal:Idle" },
    };
    for (const auto& c : cases) {
        character.setPos(&c.at, nullptr);
        CAiControllerBase ai(&character);
        ai.setup();
        ai.destination = c.destination;
        // Starting from failed, an in-route state afterwards can only come from the call under
        // test.
        ai.navigationState = CAiControllerBase::kNavFailed;
        // The current goal after setup is idle, which is why the expected lines end in that name.
        const std::string report =
            captureReport([&] { ai.getCurrentGoal()->notifyPathfindFailed(c.status); });
        EXPECT_EQ(ai.navigationState, c.state) << c.status << " " << c.at.x;
        EXPECT_GE(ai.destination.x, c.lo) << c.status << " " << c.at.x;
        EXPECT_LE(ai.destination.x, c.hi) << c.status << " " << c.at.x;
        EXPECT_NE(report.find(c.line), std::string::npos) << report;
    }
}

// ---- Navigation ----------------------------------------------------------------------------------

TEST(AiNavigation, LeadingPathPointsNearTheStartAreDroppedNeverTheLast)
{
    // Points within 1 unit of the start are skipped up to the first that is farther: from 0, 0.5,
    // 0.9, 4, 8 the middle two go. When no point lies beyond that distance the path is left
    // untouched, so it never shrinks to its start alone.
    const struct {
        std::vector<float> xs;   // points along x
        std::vector<float> expected;
    } cases[] = {
        { { 0.0f, 0.5f, 0.9f, 4.0f, 8.0f }, { 0.0f, 4.0f, 8.0f } },
        { { 0.0f, 0.5f, 0.8f }, { 0.0f, 0.5f, 0.8f } },   // only the last is far: kept as is
        { { 0.0f, 3.0f, 8.0f }, { 0.0f, 3.0f, 8.0f } },
        { { 0.0f, 0.5f }, { 0.0f, 0.5f } },
        { { 0.0f, 1.0f, 1.5f, 9.0f }, { 0.0f, 1.5f, 9.0f } },   // exactly 1 unit is near
    };
    for (const auto& c : cases) {
        SNavMeshPathQuery q;
        q.setDefaults();
        q.pointCount = (int)c.xs.size();
        for (size_t i = 0; i < c.xs.size(); i++)
            q.points[i] = CVector(c.xs[i], 0.0f, 0.0f);
        // A static function that works on the query in place, changing the count as well as the
        // points, so neither a character nor a mesh is needed.
        CAiControllerBase::smoothPathStart(&q);
        ASSERT_EQ(q.pointCount, (int)c.expected.size()) << c.xs.size();
        for (int i = 0; i < q.pointCount; i++)
            EXPECT_EQ(q.points[i].x, c.expected[i]) << i;
    }
}

TEST_F(AiController, OnTheHallsMeshValidityArrivalAndPaths)
{
    ASSERT_NO_FATAL_FAILURE(loadHallMesh());
    // A spy is used to count the arrival notices the idle goal receives.
    CSpyController ai(&character);
    ai.setup();
    // Each bad point is out of range on one axis only, x, y and z in turn, so a check missing on
    // one axis would show.
    const struct {
        CVector point;
        bool valid;
    } validity[] = {
        { CVector(0.0f, 0.0f, 10.0f), true },
        { CVector(32768.0f, 0.0f, 0.0f), false },
        { CVector(0.0f, -40000.0f, 0.0f), false },
        { CVector(0.0f, 0.0f, 1e9f), false },
    };
    for (const auto& v : validity)
        EXPECT_EQ(ai.determinePathFindValidity(v.point, false), v.valid) << v.point.x << " " << v.point.z;

    // Within the tolerance along the path: complete, no path, one notice.
    ai.passNearPoint(CVector(0.5f, 0.0f, 0.0f), 1.0f, false, "test");
    // Three frames and still one notice below: being at the destination is reported when it is
    // reached and not repeated in each frame.
    frames(ai, 3);
    EXPECT_EQ(ai.navigationState, CAiControllerBase::kNavComplete);
    EXPECT_EQ(ai.spy(eGoalIdle)->reached, 1);
    EXPECT_EQ(ai.getPathQuery().pointCount, 0);

    // Farther: a path, in route toward its second point.
    ai.passNearPoint(CVector(0.0f, 0.0f, 30.0f), 1.0f, false, "test");
    frames(ai, 1);
    EXPECT_EQ(ai.navigationState, CAiControllerBase::kNavInRoute);
    ASSERT_GE(ai.getPathQuery().pointCount, 2);
    // The first point of the path is the start itself, so the walk steers for the second.
    EXPECT_EQ(ai.steeringTarget, ai.getPathQuery().points[1]);
    EXPECT_EQ(ai.getPathQuery().points[ai.getPathQuery().pointCount - 1].z, 30.0f);
}

// No progress in the time allowed leads to one of three outcomes: wait in place while the player
// can see the character, jump to the next point of the path, or give the walk up when that point
// is blocked.
TEST_F(AiController, AStuckCharacterWaitsWhileSeenAndOtherwiseTriesToWarp)
{
    ASSERT_NO_FATAL_FAILURE(loadHall());
    ASSERT_NO_FATAL_FAILURE(loadHallMesh());
    const struct {
        float x;
        bool seen;
        bool blocked;   // a block over the path's middle
        const char* line;
        int state;
        bool warped;
    } cases[] = {
        { -18.0f, true, false, "[Walker] ERROR I'm stuck, waiting for player to stop looking at me to proceed",
          CAiControllerBase::kNavInRoute, false },
        { -14.0f, false, false, "[Walker] ERROR I'm stuck and am warping", CAiControllerBase::kNavInRoute, true },
        { -9.0f, false, true, "[Walker] ERROR Could not warp to destination, something blocking it",
          CAiControllerBase::kNavComplete, false },
    };
    for (const auto& c : cases) {
        // Each case has a lane of its own along z, because the walkers of the earlier cases stay
        // in the hall.
        const CVector start(c.x, 0.0f, -10.0f), goal(c.x, 0.0f, 15.0f);
        CTestCharacter* walker = makeCharacter("Walker", start);
        // The block covers z from -9 to 14, leaving the start at -10 and the goal at 15 free, so
        // what it closes off is the point in between.
        if (c.blocked)
            makeBlock("Wall", CBoundingBox3D(CVector(c.x - 1.0f, 1.0f, -9.0f), CVector(c.x + 1.0f, 3.0f, 14.0f)));
        CAiControllerBase ai(walker);
        ai.setup();
        ai.passNearPoint(goal, 1.0f, false, "test");
        ai.progressTimer = 0.0f;   // three seconds without a unit of progress
        if (c.seen)
            walker->markVisible();
        const std::string report = captureReport([&] { ai.processNavigation(kAiFrame); });
        EXPECT_NE(report.find(c.line), std::string::npos) << report;
        EXPECT_EQ(ai.navigationState, c.state) << c.x;
        const SNavMeshPathQuery& path = ai.getPathQuery();
        // The warp goes to the next path point and not to the goal. With only two points those
        // would be the same place, and the check below could not tell them apart.
        ASSERT_GE(path.pointCount, 3) << "a point between the ends";
        EXPECT_EQ(walker->getPos(), c.warped ? path.points[1] : start) << c.x;
        // Steering for its own place keeps the character standing while it is watched, yet the
        // state stays in route so that the walk can go on later.
        if (c.seen) {
            EXPECT_EQ(ai.steeringTarget, start);
        }
    }
}

// A character 4 ahead on the straight line makes the walker strafe toward a target off its lane.
// The second walker checks that neither happens by itself.
TEST_F(AiController, ACharacterInTheWayIsWalkedRoundSideways)
{
    ASSERT_NO_FATAL_FAILURE(loadHall());
    ASSERT_NO_FATAL_FAILURE(loadHallMesh());
    CTestCharacter* walker = makeCharacter("Walker", CVector(-13.0f, 0.0f, -10.0f));
    makeCharacter("Blocker", CVector(-13.0f, 0.0f, -6.0f));
    CAiControllerBase ai(walker);
    ai.setup();
    ai.passNearPoint(CVector(-13.0f, 0.0f, 15.0f), 1.0f, false, "test");
    ai.processNavigation(kAiFrame);
    EXPECT_EQ(ai.navigationState, CAiControllerBase::kNavInRoute);
    EXPECT_NE(walker->controlFlags & CAiControllerBase::kControlStrafe, 0);
    EXPECT_NE(ai.steeringTarget.x, -13.0f);

    // Alone, it walks straight.
    CTestCharacter* alone = makeCharacter("Alone", CVector(-8.0f, 0.0f, -10.0f));
    CAiControllerBase free(alone);
    free.setup();
    free.passNearPoint(CVector(-8.0f, 0.0f, 15.0f), 1.0f, false, "test");
    free.processNavigation(kAiFrame);
    EXPECT_EQ(alone->controlFlags & CAiControllerBase::kControlStrafe, 0);
    EXPECT_EQ(free.steeringTarget.x, -8.0f);
}

// The step is the shorter of the root motion's length and the distance to the target: 2 against
// 0.5 gives 0.5, and 2 against 5 gives 2. Strafing follows the same rule.
TEST_F(AiController, AStepNeverOvershootsTheSteeringTarget)
{
    const struct {
        float targetZ;
        float rootLength;
        bool strafe;
        float expectedZ;
    } cases[] = {
        { 0.5f, 2.0f, false, 0.5f },   // lands on the target
        { 5.0f, 2.0f, false, 2.0f },   // the root motion's length
        { 0.5f, 2.0f, true, 0.5f },
        { 5.0f, 0.25f, true, 0.25f },
    };
    for (const auto& c : cases) {
        CAiControllerBase ai(&character);
        // The step is read from here afterwards, so what the previous case left must be cleared
        // first.
        character.autonomyVector = CVector(0.0f, 0.0f, 0.0f);
        character.headingRateLimit = 1.0f;
        character.modelInstance.rootTranslation = CVector(0.0f, 0.0f, c.rootLength);
        ai.steeringTarget = character.getPos() + CVector(0.0f, 0.0f, c.targetZ);
        ai.computeMovementFromPathFind(kAiFrame, c.strafe);
        EXPECT_NEAR(character.autonomyVector.z, c.expectedZ, 1e-5f) << c.targetZ << " " << c.strafe;
        EXPECT_NEAR(character.autonomyVector.x, 0.0f, 1e-6f);
        // The root motion is consumed once it has become the step, so it cannot move the character
        // a second time.
        EXPECT_EQ(character.modelInstance.rootTranslation, CVector(0.0f, 0.0f, 0.0f));
        // The forward request stays at full even when the step itself was cut short.
        EXPECT_EQ(character.movementRequest.z, 1.0f);
    }
    // Behind it with no turn allowed: no step forward.
    CAiControllerBase ai(&character);
    character.autonomyVector = CVector(0.0f, 0.0f, 0.0f);
    character.headingRateLimit = 0.0f;
    character.movementRequest = CVector(0.5f, 0.0f, 0.0f);
    character.modelInstance.rootTranslation = CVector(0.0f, 0.0f, 1.0f);
    // Four units behind. With a rate limit of 0 the character cannot turn toward it, and walking
    // forward would only lead away, so the step and the forward request are 0 and the turn request
    // keeps its earlier 0.5.
    ai.steeringTarget = character.getPos() + CVector(0.0f, 0.0f, -4.0f);
    ai.computeMovementFromPathFind(kAiFrame, false);
    EXPECT_EQ(character.autonomyVector, CVector(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(character.movementRequest.x, 0.5f);
    EXPECT_EQ(character.movementRequest.z, 0.0f);
}

// The walker at (-13, 0, -10) looks 2 along +z (its target 10 ahead).
TEST_F(AiController, TheSimpleAvoidanceStepsRightOrLeftOfACharacterInTheWay)
{
    ASSERT_NO_FATAL_FAILURE(loadHall());
    ASSERT_NO_FATAL_FAILURE(loadHallMesh());
    // The look-ahead turned 75 degrees either way.
    const float side = 2.0f * sinf(1.3089969f), ahead = 2.0f * cosf(1.3089969f);
    // With the angle of 75 degrees, side is about 1.93 and ahead about 0.52, so a step to the
    // right aims at (1.93, 0, 0.52) from here.
    const CVector start(-13.0f, 0.0f, -10.0f);
    const struct {
        std::vector<CVector> others;   // characters, from the walker
        // In the blocked cases the right is tried first, then the left. If both are taken the
        // target is not changed, and the walker keeps heading for the character in its way.
        CVector expected;              // the target, from the walker
        const char* line;
    } cases[] = {
        { {}, CVector(0.0f, 0.0f, 10.0f), nullptr },
        // Beside the line ahead: out of the way.
        { { CVector(3.5f, 0.0f, 2.0f) }, CVector(0.0f, 0.0f, 10.0f), nullptr },
        { { CVector(0.0f, 0.0f, 3.0f) }, CVector(side, 0.0f, ahead),
          "[Walker] Avoiding Obstacle: Other0 by going to my right" },
        // Where a step to the right or to the left ends, clear of the look ahead.
        { { CVector(0.0f, 0.0f, 3.0f), CVector(3.0f, 0.0f, 1.0f) }, CVector(-side, 0.0f, ahead),
          "[Walker] Right Attempt failed collided with: Other1" },
        { { CVector(0.0f, 0.0f, 3.0f), CVector(3.0f, 0.0f, 1.0f), CVector(-3.0f, 0.0f, 1.0f) },
          CVector(0.0f, 0.0f, 10.0f), "[Walker] Failed to avoid Obstacle: Other0" },
    };
    CTestCharacter* walker = makeCharacter("Walker", start);
    CAiControllerBase ai(walker);
    ai.setup();
    ai.avoidanceMethod = CAiControllerBase::kAvoidSimple;
    // One navigation step is run first so that the controller holds a real path from the start, as
    // it would when the avoidance is called in play.
    ai.passNearPoint(start + CVector(0.0f, 0.0f, 25.0f), 1.0f, false, "test");
    captureReport([&] { ai.processNavigation(kAiFrame); });
    ASSERT_EQ(ai.getPathQuery().start, start);
    // The characters are made at first need and then moved from case to case, so the names Other0
    // to Other2 stay the same throughout.
    std::vector<CTestCharacter*> made;
    char name[16];
    int caseIndex = 0;
    for (const auto& c : cases) {
        for (size_t i = 0; i < c.others.size(); i++) {
            snprintf(name, sizeof name, "Other%d", (int)i);
            if (i >= made.size())
                made.push_back(makeCharacter(name, start + c.others[i]));
            const CVector at = start + c.others[i];
            made[i]->setPos(&at, nullptr);
        }
        walker->controlFlags = 0;
        // Passed by reference: the avoidance overwrites it when it finds a way round and leaves it
        // alone otherwise.
        CVector target = start + CVector(0.0f, 0.0f, 10.0f);
        const std::string report = captureReport([&] { ai.processSimpleNavMeshObstacleAvoidance(target); });
        EXPECT_NEAR((target - (start + c.expected)).length(), 0.0f, 1e-3f)
            << caseIndex << " " << target.x << ", " << target.z << "\n" << report;
        EXPECT_EQ(walker->controlFlags & CAiControllerBase::kControlStrafe, 0) << "this method does not strafe";
        if (c.line) {
            EXPECT_NE(report.find(c.line), std::string::npos) << report;
        }
        // Out of the way of the next case.
        for (size_t i = 0; i < made.size(); i++) {
            // Each at a different spot far outside the hall, so a case with fewer characters does
            // not meet those of the one before.
            const CVector away(-100.0f - 10.0f * i, 0.0f, -100.0f);
            made[i]->setPos(&away, nullptr);
        }
        caseIndex++;
    }

    // A target nearer than the look-ahead is looked at 3 ahead.
    CVector near = start + CVector(0.0f, 0.0f, 1.5f);
    const std::string shortReport = captureReport([&] { ai.processSimpleNavMeshObstacleAvoidance(near); });
    EXPECT_NE(shortReport.find("[Walker] Delta: 1.5 is below tol: 3.0f setting to 3.0f"), std::string::npos)
        << shortReport;

    // Chosen by the method, in the navigation step: no character in the
    // way, the path's point is kept.
    ai.passNearPoint(start + CVector(0.0f, 0.0f, 20.0f), 1.0f, false, "test");
    captureReport([&] { ai.processNavigation(kAiFrame); });
    EXPECT_EQ(ai.steeringTarget, ai.getPathQuery().points[1]);
    const CVector inTheWay = start + CVector(0.0f, 0.0f, 2.5f);
    made[0]->setPos(&inTheWay, nullptr);
    // The path is the same as in the step before. Only the character now 2.5 ahead is new, so a
    // changed steering target is due to the avoidance.
    const std::string report = captureReport([&] { ai.processNavigation(kAiFrame); });
    EXPECT_NE(report.find("[Walker] Avoiding Obstacle: Other0"), std::string::npos) << report;
    EXPECT_NE(ai.steeringTarget, ai.getPathQuery().points[1]);

    // A level actor (neither a character nor a physics object) is swept
    // through: the character behind it is walked round.
    const CVector behind = start + CVector(0.0f, 0.0f, 3.0f);
    made[0]->setPos(&behind, nullptr);
    // Stands between the walker and the character 3 ahead, from 1.2 to 1.8. A sweep that stopped
    // at the first thing hit would name the crate and not Other0.
    makeBlock("Crate", CBoundingBox3D(start + CVector(-0.3f, 1.0f, 1.2f), start + CVector(0.3f, 3.0f, 1.8f)));
    CVector pastCrate = start + CVector(0.0f, 0.0f, 10.0f);
    const std::string crateReport = captureReport([&] { ai.processSimpleNavMeshObstacleAvoidance(pastCrate); });
    EXPECT_NE(crateReport.find("[Walker] Avoiding Obstacle: Other0 by going to my right"), std::string::npos)
        << crateReport;

    // With a debug switch on, each sweep is queued as a line and its end
    // sphere: the look ahead and the step to the right.
    const struct {
        bool debug;
        // Two sweeps, each with a line and a sphere, make 4. The character 3 ahead is still in
        // place, so the step to the right is swept as well.
        int queued;
    } drawn[] = { { false, 0 }, { true, 4 } };
    for (const auto& d : drawn) {
        gEd->clearQueuedRenderCalls();
        // Static, so it holds for all controllers, and it is turned off after the loop to keep it
        // from reaching other tests.
        CAiControllerBase::sGVarRenderDebugAiCombatVolumeFlag = d.debug;
        CVector target = start + CVector(0.0f, 0.0f, 10.0f);
        captureReport([&] { ai.processSimpleNavMeshObstacleAvoidance(target); });
        EXPECT_EQ(gEd->getQueuedRenderCallCount(), d.queued) << d.debug;
    }
    CAiControllerBase::sGVarRenderDebugAiCombatVolumeFlag = false;
    gEd->clearQueuedRenderCalls();
}

// ---- Debug drawing --------------------------------------------------------------------------------

// The texts and colours of the list's 2D nodes, in order.
std::vector<std::pair<std::string, u32>> debugTexts(const CDisplayList& list)
{
    std::vector<std::pair<std::string, u32>> texts;
    for (int i = 0; i < list.node2DCount; i++) {
        // Every 2D node is read as a positioned text without checking its kind, so this is only
        // for lists that hold nothing else there. The texts are copied, and the result does not
        // depend on the list afterwards.
        const CDisplayListPrim_Text3DPos& t = *(const CDisplayListPrim_Text3DPos*)list.nodes2D[i].userData;
        texts.emplace_back(t.text, t.colour);
    }
    return texts;
}

TEST_F(AiController, TheDebugTextFollowsTheSwitches)
{
    ASSERT_NO_FATAL_FAILURE(loadHallMesh());
    CTestCharacter* walker = makeCharacter("Walker", CVector(-13.0f, 0.0f, -10.0f));
    CAiControllerBase ai(walker);
    ai.setup();
    ai.passNearPoint(CVector(-13.0f, 0.0f, 15.0f), 1.0f, false, "test");
    ai.processNavigation(kAiFrame);
    ASSERT_EQ(ai.navigationState, CAiControllerBase::kNavInRoute);
    // The order matters: the index "on" in the cases below picks a switch by its place here.
    bool* const switches[] = { &CAiControllerBase::sGVarRenderDebugAiNameFlag,
                               &CAiControllerBase::sGVarRenderDebugAiPhysicalFlag,
                               &CAiControllerBase::sGVarRenderDebugAiGoalsFlag,
                               &CAiControllerBase::sGVarRenderDebugAiNavigationDataFlag,
                               &CAiControllerBase::sGVarRenderDebugAiCombatDataFlag };
    const struct {
        int on;        // index into switches, -1 none
        bool hero;     // the walker is the first hero
        std::vector<std::pair<std::string, u32>> expected;
    } cases[] = {
        { -1, false, {} },
        { 0, true, {} },
        { 0, false, { { "Walker", 0xFFFFFFFFu } } },
        { 1, false, { { "Pos: -13, 0, -10\n", 0xFFFFFFFFu }, { "OrientPHB: 0, 0, 0\n", 0xFFFFFFFFu },
                      { "Animation: \n", 0xFFFFFFFFu } } },
        { 2, false, { { "Idle", 0xFF007000u } } },
        { 3, false, { { "Dest: -13, 0, 15\n", 0xFFFFFFFFu }, { "Distance to Destination: 25\n", 0xFFFFFFFFu },
                      { "WIPoint: " , 0 }, { "Pathfinding Status: In Route\n", 0xFF00FF00u } } },
        { 4, false, {} },   // enables the drawing, adds no line
    };
    for (const auto& c : cases) {
        // All are cleared before one is set, so a text that appears belongs to that switch alone.
        for (bool* s : switches)
            *s = false;
        if (c.on >= 0)
            *switches[c.on] = true;
        // The first hero gets no name drawn, so the same switch is tried with the walker in that
        // place and without.
        gHeroList[0] = c.hero ? walker : nullptr;
        std::unique_ptr<CDisplayList> list(new CDisplayList);
        list->reset();
        ai.addDebugToDisplayList(*list);
        const auto texts = debugTexts(*list);
        // The count is asserted before the texts are compared by index. In the navigation case the
        // distance of 25 is the way along z from -10 to 15.
        ASSERT_EQ(texts.size(), c.expected.size()) << c.on;
        for (size_t i = 0; i < texts.size(); i++) {
            if (c.expected[i].second == 0) {   // only the start is known
                // Searching backwards from position 0 can match only at the very start, so this
                // asks whether the text begins with the expected words.
                EXPECT_EQ(texts[i].first.rfind(c.expected[i].first, 0), 0u) << texts[i].first;
                continue;
            }
            EXPECT_EQ(texts[i], c.expected[i]) << c.on << " " << i;
        }
        for (int i = 0; i < list->node2DCount; i++)
            EXPECT_EQ(list->nodes2D[i].layer, 10000);
        if (!texts.empty()) {
            const CDisplayListPrim_Text3DPos& t = *(const CDisplayListPrim_Text3DPos*)list->nodes2D[0].userData;
            EXPECT_EQ(t.position, CVector(-13.0f, 6.0f, -10.0f)) << "the capsule's top raised by 1";
        }
        EXPECT_EQ(list->instanceDepth, 0);
    }
    // The list is global and must not go on pointing at a walker that ends with this test.
    gHeroList[0] = nullptr;

    // A failure names the query's status, faded red; a patrol its status.
    CAiControllerBase::sGVarRenderDebugAiCombatDataFlag = false;
    CAiControllerBase::sGVarRenderDebugAiNavigationDataFlag = true;
    CAiControllerBase::sGVarRenderDebugAiGoalsFlag = true;
    CAiControllerBase::SCommand patrol = command(eGoalPatrol, false);
    // No route was set, so the patrol has no points and its status line says so.
    ai.setCommand(patrol);
    ai.passNearPoint(CVector(60.0f, 0.0f, 0.0f), 1.0f, false, "test");
    // Only the navigation step is run. A full frame would let the patrol goal run too, and it
    // would replace the unreachable destination with the character's own place.
    captureReport([&] { ai.processNavigation(kAiFrame); });
    ASSERT_EQ(ai.navigationState, CAiControllerBase::kNavFailed);
    std::unique_ptr<CDisplayList> list(new CDisplayList);
    list->reset();
    ai.addDebugToDisplayList(*list);
    const auto texts = debugTexts(*list);
    // Two lines for the goal, its name and its patrol status, followed by the four of the
    // navigation data, of which the path status is the last.
    ASSERT_EQ(texts.size(), 6u);
    EXPECT_EQ(texts[0], std::make_pair(std::string("Patrol"), 0xFF008000u)) << "drawn opaque";
    EXPECT_EQ(texts[1].first, "Status - NO POINT\n");
    EXPECT_EQ(texts[5], std::make_pair(std::string("Pathfinding Status: Failure Goal\n"), 0x64FF0000u));
    CAiControllerBase::sGVarRenderDebugAiNavigationDataFlag = false;
    CAiControllerBase::sGVarRenderDebugAiGoalsFlag = false;
}

TEST_F(AiController, ThePathSwitchQueuesTheDestinationTheTargetAndThePath)
{
    ASSERT_NO_FATAL_FAILURE(loadHallMesh());
    CTestCharacter* walker = makeCharacter("Walker", CVector(-14.0f, 0.0f, -10.0f));
    CAiControllerBase ai(walker);
    ai.setup();
    ai.passNearPoint(CVector(-14.0f, 0.0f, 15.0f), 1.0f, false, "test");
    ai.processNavigation(kAiFrame);
    const int points = ai.getPathQuery().pointCount;
    // With three points or more there are at least two lines to draw, so the count below tells a
    // line for each pair from a single line to the destination.
    ASSERT_GE(points, 3);
    // The count is a running total, so whatever was queued before has to go first. For a path of 3
    // points, 2 spheres and 2 lines then make 4.
    gEd->clearQueuedRenderCalls();
    CAiControllerBase::sGVarRenderDebugAiNavigationPathFlag = true;
    std::unique_ptr<CDisplayList> list(new CDisplayList);
    list->reset();
    ai.addDebugToDisplayList(*list);
    // Two spheres and a line between each pair of points.
    EXPECT_EQ(gEd->getQueuedRenderCallCount(), 2 + points - 1);
    // Drawn again the next frame, the entries are reused.
    ai.addDebugToDisplayList(*list);
    // The same total and not twice as much, so drawing in each frame does not make the queue grow.
    EXPECT_EQ(gEd->getQueuedRenderCallCount(), 2 + points - 1);
    CAiControllerBase::sGVarRenderDebugAiNavigationPathFlag = false;
    gEd->clearQueuedRenderCalls();
}

} // namespace
