// A character's animation events: the signals it acts on, its footsteps by
// the ground under it, and the sound and effect events' draws.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "animation/skeletal_animation.h"
#include "support/character_fixture.h"
#include "characters/animation_events.h"
#include "core/math/mathutil.h"
#include "core/text/strlist.h"
#include "core/text/strutil.h"
#include "game/gameview.h"
#include "support/test_support.h"

namespace {

// Records the footsteps it would sound.
class CStepCharacter : public CTestCharacter {
public:
    // Stands in for the real sound: each call adds its ground type to the list, while the place is
    // overwritten, so a test that reads it sees the last footstep's.
    void startFootstepSound(int groundType, const CVector& at) override
    {
        steps.push_back(groundType);
        where = at;
    }
    std::vector<int> steps;
    CVector where{ 0, 0, 0 };
};

// Fills the caller's event and hands back its address, so a signal can be built inside the call
// that takes it. The event must live until that call returns.
SAnimationEvent* signal(SAnimationEvent& e, int number)
{
    e.kind = SAnimationEvent::eSignal;
    e.value = number;
    return &e;
}

class CharacterEvents : public CharacterTest {
protected:
    // A character in mode 1 standing at the height on a floor at y = 0.
    CStepCharacter* makeStepper(float height)
    {
        // The floor spans 80 by 80 units round the origin, so a character at x = z = 0 is far from
        // its edges and the height alone decides whether it stands on it.
        std::vector<STreeTri> tris;
        addFloor(tris, -40, -40, 40, 40, 0.0f);
        loadFloor(tris);
        CStepCharacter* c = new CStepCharacter;
        c->setName("stepper");
        // The game's list gets the character; the tests keep a plain pointer and never delete it.
        game->addActorToList(c);
        const CVector at(0, height, 0);
        c->setPos(&at, nullptr);
        DynamicString error;
        CStrList warnings;
        // EXPECT and not ASSERT: gtest's ASSERT macros return without a value, which does not
        // compile in a helper that returns a pointer.
        EXPECT_TRUE(c->setupGracefully(error, warnings)) << (const char*)error;
        c->setPhysicsMode(ePhysicsModeLocked);
        // Placed a second time, after the setup and the mode change, so that the height asked for
        // holds whatever those two did to the position.
        c->setPos(&at, nullptr);
        return c;
    }
};

TEST_F(CharacterEvents, FootstepsSoundOnlyOnTheFloorByTheGroundType)
{
    const struct {
        // The rows pin the cut-off from both sides: 0.2 above the floor still sounds, 0.3 does
        // not.
        float height;
        int signal;
        int ground;
        bool viaHandle;   // through handleFootSteps, else as an animation signal
        int expected;     // the ground type sounded, -1 none
    } cases[] = {
        { 0.0f, 1, 5, false, 5 },
        { 0.0f, 7, 5, false, 5 },
        { 0.2f, 1, 5, false, 5 },
        { 0.3f, 1, 5, false, -1 },    // above the floor: silent
        { 0.0f, 1, 1, false, -1 },    // ground type 1 is silent
        { 0.0f, 7, 0, false, 2 },     // unknown ground sounds as 2
        { 0.0f, 31, 5, false, -1 },   // only the subclasses pass these on
        { 0.0f, 37, 5, false, -1 },
        { 0.0f, 31, 5, true, 5 },
        { 0.0f, 37, 5, true, 5 },
        { 0.0f, 2, 5, true, -1 },
    };
    // One character serves all the rows, so place, ground type and recorded steps are set afresh
    // in each; a step left over would fail the size check.
    CStepCharacter* c = makeStepper(0.0f);
    for (const auto& k : cases) {
        const CVector at(0, k.height, 0);
        c->setPos(&at, nullptr);
        c->steps.clear();
        EXPECT_NEAR(c->getFloorHeight(), 0.0f, 1e-6f);   // the floor's own ground type is read here
        // Has to follow the height query. Written before it, the row's type would be replaced by
        // the one read from the floor, and every row would run on the same ground.
        c->floorGroundType = k.ground;
        SAnimationEvent e;
        // The captured text is dropped, since the rows judge the sounds alone. The handler is
        // entered directly with -1 for its four other arguments, or through an animation event:
        // signal 31 is silent as an event and sounds 5 directly, while 2 is silent directly too.
        captureReport([&] {
            if (k.viaHandle)
                c->handleFootSteps(k.signal, -1, -1, -1, -1);
            else
                c->animationEventHandler(signal(e, k.signal));
        });
        if (k.expected < 0) {
            EXPECT_TRUE(c->steps.empty()) << &k - cases;
        } else {
            // Stops the test on a wrong count, since reading the first step of an empty vector
            // would be undefined. The pointer difference in the message is the row's index.
            ASSERT_EQ(c->steps.size(), 1u) << &k - cases;
            EXPECT_EQ(c->steps[0], k.expected) << &k - cases;
            EXPECT_EQ(c->where, c->getPos()) << "the character has no bones: at its feet";
        }
    }
}

TEST_F(CharacterEvents, ABadFootBoneIsReportedAndTheRootUsed)
{
    CStepCharacter* c = makeStepper(0.0f);
    // Called for its side effect: the floor's own ground type is read now, so the 4 written next
    // stays.
    c->getFloorHeight();
    c->floorGroundType = 4;
    for (int bone : { 250, -1, 3 }) {
        c->steps.clear();
        bool played = false;
        // The lambda stores the answer outside itself because the capture returns the report; both
        // are needed, as a bad bone is reported and the step is still played.
        const std::string report = captureReport([&] { played = c->playFootstep(1, bone); });
        EXPECT_TRUE(played);
        EXPECT_NE(report.find("CCharacter::playFootstep - Bad bone index " + std::to_string(bone) + "\n"),
                  std::string::npos)
            << report;
        EXPECT_EQ(c->steps, std::vector<int>{ 4 });
    }
    // Ground type 1 is silent here as well, and the answer says so: false means that no footstep
    // was played.
    c->floorGroundType = 1;
    captureReport([&] { EXPECT_FALSE(c->playFootstep(1, 0)); });
}

TEST_F(CharacterEvents, PhysicsModeSignalsAndOthersIgnored)
{
    CStepCharacter* c = makeStepper(0.0f);
    const struct {
        int signal;
        EPhysicsMode mode;
    } cases[] = {
        { 250, ePhysicsModeLocked },
        { 252, ePhysicsModeFree },
        { 251, ePhysicsModeSimulated },
        { 250, ePhysicsModeLocked },
        { 253, ePhysicsModeLocked },
        { 0, ePhysicsModeLocked },
    };
    for (const auto& k : cases) {
        SAnimationEvent e;
        c->animationEventHandler(signal(e, k.signal));
        EXPECT_EQ(c->getPhysicsMode(), k.mode) << k.signal;
    }
    // The value 251 would switch to the simulated mode if the kind were not looked at. A null
    // event has to be accepted as well and change nothing.
    SAnimationEvent sound;
    sound.kind = SAnimationEvent::eSound;
    sound.value = 251;
    c->processAnimationSignal(&sound);   // not a signal
    c->processAnimationSignal(nullptr);
    EXPECT_EQ(c->getPhysicsMode(), ePhysicsModeLocked);
}

TEST(CharacterShake, TheCameraShakeSignalShakesEveryView)
{
    // Without user data the strength is 0.1 and the duration 1. A given strength is held within 0
    // to 1: 5 becomes 1 and -2 becomes 0, while 0.4 and the duration 2.5 pass unchanged.
    const struct {
        bool hasStrength, hasDuration;
        float strength, duration;
        float expectedStrength, expectedDuration;
    } cases[] = {
        { false, false, 0, 0, 0.1f, 1.0f },
        { true, false, 5.0f, 0, 1.0f, 1.0f },
        { true, true, 0.4f, 2.5f, 0.4f, 2.5f },
        { true, false, -2.0f, 0, 0.0f, 1.0f },
    };
    // The view list is global and is about to point at two local views. It is put back at the end,
    // or later tests would reach views that no longer exist.
    CGameView* savedList[2] = { gGameViewList[0], gGameViewList[1] };
    const int savedCount = gGameViewCount;
    CGameView views[2];
    gGameViewList[0] = &views[0];
    gGameViewList[1] = &views[1];
    gGameViewCount = 2;
    CTestCharacter c;
    for (const auto& k : cases) {
        SAnimationEvent e;
        int n = 0;
        // The array is sized before its entries are written: 0, 1 or 2 of them. The index below
        // moves on with the last field of an entry, so that hash, type and value land in the same
        // one.
        e.userData.n((k.hasStrength ? 1 : 0) + (k.hasDuration ? 1 : 0));
        if (k.hasStrength) {
            e.userData[n].hash = computeStringHashIgnoreCase("strength", 0);
            e.userData[n].type = eUserDataFloat;
            e.userData[n++].real = k.strength;
        }
        if (k.hasDuration) {
            e.userData[n].hash = computeStringHashIgnoreCase("duration", 0);
            e.userData[n].type = eUserDataFloat;
            e.userData[n++].real = k.duration;
        }
        c.processAnimationSignal(signal(e, 903));
        for (const CGameView& v : views) {
            EXPECT_FLOAT_EQ(v.codeShaker.amplitude, k.expectedStrength);
            EXPECT_FLOAT_EQ(v.codeShaker.duration, k.expectedDuration);
            // The shake starts at full strength and fades over its whole length: for 2.5 s, no
            // ramp up, 2.5 s of ramp down and 2.5 s left.
            EXPECT_FLOAT_EQ(v.codeShaker.timeLeft, k.expectedDuration);
            EXPECT_FLOAT_EQ(v.codeShaker.rampUpTime, 0.0f);
            EXPECT_FLOAT_EQ(v.codeShaker.rampDownTime, k.expectedDuration);
        }
    }
    gGameViewList[0] = savedList[0];
    gGameViewList[1] = savedList[1];
    gGameViewCount = savedCount;
}

TEST(CharacterEffectEvents, TheDrawAgainstTheProbabilityAndWhereTheEffectGoes)
{
    // Chances of 0 and 1 are the two whose outcome is certain. Each row is drawn 20 times, so that
    // a comparison that is wrong for some draws has a chance to show.
    const struct {
        float probability;
        int bone;
        const char* tag;
        EAnimationEventPlay expected;
        bool invalidMessage;
    } cases[] = {
        { 0.0f, -1, "hand", eEventPlayedNothing, false },
        { 1.0f, -1, "hand", eEventEffectAtTag, false },
        { 1.0f, 0, "", eEventInvalidEffect, true },   // a bone the model lacks counts as none
        { 1.0f, -1, "", eEventInvalidEffect, true },
    };
    CTestCharacter c;
    for (const auto& k : cases) {
        for (int draw = 0; draw < 20; draw++) {
            SAnimationEffectEventData data{};
            strcpy(data.name, "sparks");
            data.probability = k.probability;
            data.bone = k.bone;
            strcpy(data.tagName, k.tag);
            SAnimationEvent e;
            e.kind = SAnimationEvent::eEffect;
            e.data = &data;
            EAnimationEventPlay played = eEventPlayedNothing;
            const std::string report = captureReport(
                [&] { played = playAnimationSoundOrEffectEvent(&e, c.modelInstance, &c); });
            EXPECT_EQ(played, k.expected) << &k - cases;
            EXPECT_EQ(report.find("Invalid Effect signal\n") != std::string::npos, k.invalidMessage) << report;
        }
    }
    // An invalid sound plays nothing, whatever its chance.
    SAnimationSoundEventData sound{};
    // A certain chance, so that playing nothing comes from the sound data itself and not from a
    // lost draw.
    sound.probability = 1.0f;
    SAnimationEvent e;
    e.kind = SAnimationEvent::eSound;
    e.data = &sound;
    EXPECT_EQ(playAnimationSoundOrEffectEvent(&e, c.modelInstance, &c), eEventPlayedNothing);
}

} // namespace
