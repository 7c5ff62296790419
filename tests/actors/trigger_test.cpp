// The trigger: which events an actor's path through the volume raises and
// in what order, the period of the active event, damage hit points, the
// class expressions that let actors in.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "actors/trigger.h"
#include "core/script_binding.h"
#include "core/text/strlist.h"
#include "actorbase/damage_info.h"
#include "framework/dromel.h"
#include "support/actor_support.h"

namespace {

// What the events raised, in order: "<event> <actor name>", or "<event>"
// for the events that pass the trigger alone.
std::vector<std::string> gRaised;

void note(void* block, const char* event, bool withActor)
{
    CScriptArgs args(block);
    std::string line = event;
    if (withActor) {
        const CActor* actor = static_cast<const CActor*>(args.getPointer(1));
        line += std::string(" ") + (actor ? actor->getName() : "-");
    }
    gRaised.push_back(line);
}

#define RECORDER(name, withActor) \
    void name##Native(void* block) { note(block, #name, withActor); }
RECORDER(active, true)
RECORDER(rising, false)
RECORDER(falling, false)
RECORDER(enter, true)
RECORDER(inside, true)
RECORDER(leave, true)
RECORDER(enterUp, true)
RECORDER(enterDown, true)
RECORDER(leaveUp, true)
RECORDER(leaveDown, true)
#undef RECORDER

struct SRecorder {
    const char* declaration;
    ScriptNativeFunction native;
};
char gRecorderTexts[10][128];

// The script machine with the trigger's script class and a recording
// native for each event, once for the program.
void startScripts()
{
    static bool done;
    if (done)
        return;
    done = true;
    DromelVirtualMachine::init();
    registerActorTestClasses();
    CTrigger::initClass(gActorClassRegistry);
    const SRecorder kNatives[] = {
        { "void active(@CTrigger t, @CActor a)", activeNative },
        { "void rising(@CTrigger t)", risingNative },
        { "void falling(@CTrigger t)", fallingNative },
        { "void enter(@CTrigger t, @CActor a)", enterNative },
        { "void inside(@CTrigger t, @CActor a)", insideNative },
        { "void leave(@CTrigger t, @CActor a)", leaveNative },
        { "void enterUp(@CTrigger t, @CActor a)", enterUpNative },
        { "void enterDown(@CTrigger t, @CActor a)", enterDownNative },
        { "void leaveUp(@CTrigger t, @CActor a)", leaveUpNative },
        { "void leaveDown(@CTrigger t, @CActor a)", leaveDownNative },
    };
    for (int i = 0; i < 10; i++) {
        DromelVirtualMachine::exportNativeFunction(nullptr, kNatives[i].declaration, kNatives[i].native);
        ASSERT_TRUE(DromelVirtualMachine::normalizeNativeDeclaration(nullptr, kNatives[i].declaration,
                                                                     gRecorderTexts[i], sizeof gRecorderTexts[i],
                                                                     nullptr));
    }
}

// The text an event names the recorder by, in the trigger's property order.
const char* recorderText(int i)
{
    return gRecorderTexts[i];
}

class TriggerTest : public ActorTest {
protected:
    void SetUp() override
    {
        startScripts();
        ActorTest::SetUp();
        gRaised.clear();
    }

    // A trigger 4 feet wide and deep and 10 high (the test actors' boxes
    // have their centres 4 feet above their feet) at the origin of the
    // activation type, with every
    // event recorded (the ones the type never raises are dropped by its
    // set-up); set up once the level's actors are listed.
    CTrigger* makeTrigger(int type, const char* classes = "CActor")
    {
        CTrigger* t = make<CTrigger>("T");
        t->activationType = type;
        t->triggerSize = CVector(4.0f, 10.0f, 4.0f);
        t->allowedActorClasses = classes;
        CEventCommand* const events[] = {
            &t->onEvent,         &t->risingEdgeEvent,         &t->fallingEdgeEvent,        &t->actorEnterEvent,
            &t->actorInsideEvent, &t->actorLeaveEvent,        &t->actorEnterUpStreamEvent, &t->actorEnterDownStreamEvent,
            &t->actorLeaveUpStreamEvent, &t->actorLeaveDownStreamEvent,
        };
        for (int i = 0; i < 10; i++)
            events[i]->setData(recorderText(i));
        return t;
    }
    void setUp(CTrigger* t)
    {
        DynamicString error;
        CStrList warnings;
        ASSERT_TRUE(t->setup(error, warnings)) << (const char*)error;
        gRaised.clear();
    }
    // Frames with the actor at each x in turn (1 foot up, z 0);
    // the events of each frame joined by ", ".
    std::vector<std::string> walk(CTrigger* t, CActor* actor, const std::vector<float>& xs, float dt = 1.0f / 30)
    {
        std::vector<std::string> frames;
        for (float x : xs) {
            const CVector pos(x, 1.0f, 0.0f);
            actor->setPos(&pos, nullptr);
            gRaised.clear();
            t->processAutonomy(dt);
            frames.push_back(joined());
        }
        return frames;
    }
    static std::string joined()
    {
        std::string s;
        for (const std::string& r : gRaised)
            s += (s.empty() ? "" : ", ") + r;
        return s;
    }
};

TEST_F(TriggerTest, AFlowTriggerTellsTheSideAnActorCameInAndWentOutBy)
{
    const struct {
        const char* what;
        std::vector<float> xs;
        std::vector<std::string> frames;
    } kCases[] = {
        { "along -x",
          { 5.0f, 0.5f, -0.5f, -5.0f },
          { "", "enterUp A, enter A, inside A", "inside A", "leaveUp A, leave A" } },
        { "along +x",
          { -5.0f, 0.0f, 5.0f },
          { "", "enterDown A, enter A, inside A", "leaveDown A, leave A" } },
        // Inside from the first look: no side to come in by.
        { "already inside", { 0.0f, 0.0f }, { "enter A, inside A", "inside A" } },
        // Never in reach.
        { "far away", { 100.0f, -100.0f }, { "", "" } },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        CActor* a = make("A", CVector(c.xs[0], 1.0f, 0.0f));
        CTrigger* t = makeTrigger(CTrigger::eActivationFlow);
        t->onEvent.setData("");
        t->risingEdgeEvent.setData("");
        t->fallingEdgeEvent.setData("");
        setUp(t);
        EXPECT_EQ(c.frames, walk(t, a, c.xs));
        game->unloadLevel();
    }
}

TEST_F(TriggerTest, TheActiveEventKeepsItsPeriodAndAOneShotTriggerFiresOnce)
{
    const struct {
        float period;
        bool oneShot;
        int type;
        std::vector<int> activeFrames;   // of eight frames of 0.5 s inside
    } kCases[] = {
        { 2.0f, false, CTrigger::eActivationContainsActor, { 0, 4 } },
        { 0.0f, false, CTrigger::eActivationContainsActor, { 0, 1, 2, 3, 4, 5, 6, 7 } },
        { 2.0f, true, CTrigger::eActivationContainsActor, { 0 } },
        // Type 2 (collision) is read as type 1.
        { 2.0f, false, CTrigger::eActivationCollision, { 0, 4 } },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.period << " " << c.oneShot << " " << c.type);
        CActor* a = make("A", CVector(0.0f, 1.0f, 0.0f));
        CTrigger* t = makeTrigger(c.type);
        t->actorEnterEvent.setData("");
        t->actorInsideEvent.setData("");
        t->risingEdgeEvent.setData("");
        t->fallingEdgeEvent.setData("");
        t->onEventPeriod = c.period;
        t->oneShot = c.oneShot;
        setUp(t);
        EXPECT_EQ(CTrigger::eActivationContainsActor, t->activationType);
        std::vector<int> fired;
        for (int frame = 0; frame < 8; frame++) {
            std::vector<std::string> events = walk(t, a, { 0.0f }, 0.5f);
            if (events[0] == "active -")
                fired.push_back(frame);
            else
                EXPECT_EQ("", events[0]);
        }
        EXPECT_EQ(c.activeFrames, fired);
        EXPECT_EQ(!c.oneShot, t->isEnabled());
        game->unloadLevel();
    }
}

// The actors' events come first, then the edge of the whole frame.
TEST_F(TriggerTest, TheEdgesFollowWhetherAnythingIsInside)
{
    CActor* a = make("A", CVector(10.0f, 1.0f, 0.0f));
    CTrigger* t = makeTrigger(CTrigger::eActivationContainsActor);
    t->onEvent.setData("");
    t->actorInsideEvent.setData("");
    setUp(t);
    const std::vector<std::string> expected = { "", "enter A, rising", "", "leave A, falling", "" };
    EXPECT_EQ(expected, walk(t, a, { 10.0f, 0.0f, 0.0f, 10.0f, 10.0f }));
}

TEST_F(TriggerTest, ClassExpressionsChooseWhoSetsItOff)
{
    const struct {
        const char* classes;
        bool fires;
    } kCases[] = {
        { "CLevelActor", true },
        { "CRuvuGuru", false },
        { "CRuvuGuru | CLevelActor", true },
        { "CLevelActor & CRuvuGuru", false },
        { "CRuvuGuru | CActor & CLevelActor", true },   // "or" then "and"
        { "", false },                                   // empty: nobody
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.classes);
        CActor* a = make("A", CVector(0.0f, 1.0f, 0.0f));
        CTrigger* t = makeTrigger(CTrigger::eActivationContainsActor, c.classes);
        t->onEvent.setData("");
        t->risingEdgeEvent.setData("");
        t->actorInsideEvent.setData("");
        setUp(t);
        EXPECT_EQ(std::vector<std::string>{ c.fires ? "enter A" : "" }, walk(t, a, { 0.0f }));
        game->unloadLevel();
    }
    // A character other than a class name or an operator fails the set-up.
    CTrigger* t = makeTrigger(CTrigger::eActivationContainsActor, "CActor; CProp");
    DynamicString error;
    CStrList warnings;
    EXPECT_FALSE(t->setup(error, warnings));
    EXPECT_STREQ("Invalid character in allowedActorClasses string. Only class name and logical operators allowed",
                 (const char*)error);
}

TEST_F(TriggerTest, DamageWearsDownItsHitPointsAndARepeatedAttackCountsNothing)
{
    CActor* attacker = make("Gun", CVector(0.0f, 1.0f, 0.0f));
    CTrigger* t = makeTrigger(CTrigger::eActivationDamage);
    setUp(t);
    CGameBase::resetActorAttackHistory();
    const struct {
        u32 attackId;
        float strength;
        float hitPointsAfter;
        bool raised;
    } kHits[] = {
        { 101, 40.0f, 60.0f, false },
        { 101, 40.0f, 60.0f, false },    // the same attack again
        { 102, 40.0f, 20.0f, false },
        { 103, 40.0f, 100.0f, true },    // worn out: the event, then full again
    };
    for (const auto& h : kHits) {
        SCOPED_TRACE(h.attackId);
        SDamageInfo damage;
        damage.attackId = h.attackId;
        damage.damageType = eDamageBullet;
        damage.strength = h.strength;
        damage.whoFired = HActor(attacker);
        gRaised.clear();
        t->getHurt(damage);
        EXPECT_EQ(h.hitPointsAfter, t->getHitPoints());
        EXPECT_EQ(h.raised ? "active Gun" : "", joined());
    }
}

} // namespace
