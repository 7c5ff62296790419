// The spinner: its ramps and turn, what rests on it turning along, the axis
// it is given, the axis spaces it refuses, its three cues, and a picture.
#include <gtest/gtest.h>
#include <math.h>

#include <string>
#include <vector>

#include "support/actor_kinds_fixture.h"
#include "actor_kinds_support.h"
#include "actors/spinner.h"
#include "core/text/strlist.h"
#include "sound/st_sound_engine.h"
#include "support/actor_support.h"
#include "support/model_support.h"
#include "support/sound_support.h"

namespace {

const float kPi = 3.1415927f;

void registerSpinnerClass()
{
    static bool done;
    if (done)
        return;
    done = true;
    registerActorKinds();
    CSpinner::initClass(gActorClassRegistry);
}

class SpinnerTest : public ActorKindsTest {
protected:
    void SetUp() override
    {
        ActorKindsTest::SetUp();
        registerSpinnerClass();
        // A fan: a hub with two long blades.
        SModelFile fan;
        fan.materials = { "plain" };
        fan.parts = { boxPart("hub", 0, CBoundingBox3D(CVector(-0.3f, 0, -0.3f), CVector(0.3f, 0.4f, 0.3f))),
                      boxPart("blades", 0, CBoundingBox3D(CVector(-2, 0.1f, -0.2f), CVector(2, 0.2f, 0.2f))) };
        fan.box = CBoundingBox3D(CVector(-2, 0, -2), CVector(2, 0.4f, 2));
        disc.addFile("models/test_fan.smb", modelFileBytes(fan));
    }

    CSpinner* makeSpinner(float rpm, float upTime, float downTime)
    {
        CSpinner* s = new CSpinner;
        s->modelInstance.setModelName("test_fan.smb");
        s->rpm = rpm;
        s->spinUpTime = upTime;
        s->spinDownTime = downTime;
        return setUpActor(s, "Fan", CVector(0, 1, 4));
    }
};

TEST_F(SpinnerTest, SpinsUpToFullSpeedAndDownToRest)
{
    CSpinner* s = makeSpinner(60.0f, 2.0f, 1.0f);
    EXPECT_EQ(CSpinner::eStopped, s->getSpinState()) << "whatever its rpm, it starts at rest";
    s->enableSpin(true);
    struct SStep {
        bool enable, disable;
        float dt;
        int state;
        float speed;
    } const steps[] = {
        { false, false, 1.0f, CSpinner::eSpinningUp, 30.0f },
        { false, false, 1.0f, CSpinner::eFullSpeed, 60.0f },
        { false, false, 1.0f, CSpinner::eFullSpeed, 60.0f },
        { false, true, 0.5f, CSpinner::eSpinningDown, 30.0f },
        { false, false, 0.5f, CSpinner::eStopped, 0.0f },
        { false, true, 0.5f, CSpinner::eStopped, 0.0f },   // nothing to stop
    };
    for (const SStep& st : steps) {
        if (st.disable)
            s->enableSpin(false);
        s->process(st.dt);
        EXPECT_EQ(st.state, s->getSpinState());
        EXPECT_NEAR(st.speed, s->getCurrentSpeed(), 1e-3f);
    }
    // At full speed a turn takes a second: after a quarter of one it has
    // turned a quarter of a turn about y.
    CSpinner* full = makeSpinner(60.0f, 0.0f, 0.0f);
    full->enableSpin(true);
    full->process(0.0f);
    for (int i = 0; i < 10; i++)
        full->process(0.025f);
    EXPECT_NEAR(kPi / 2.0f, full->getSpinAngle(), 1e-4f);
    EXPECT_NEAR(kPi / 2.0f, fabsf(full->getOrient().heading), 1e-3f);
    delete full;
    delete s;
}

TEST_F(SpinnerTest, WhatRestsOnItTurnsAlong)
{
    CSpinner* s = makeSpinner(60.0f, 0.0f, 0.0f);
    CLevelActor* block = new CLevelActor;
    block->setName("Block");
    game->addActorToList(block);
    const CVector at(2, 1.4f, 4);   // two feet out from the axis on the blades
    block->setPos(&at, nullptr);
    s->enableSpin(true);
    s->process(0.0f);
    // A carry ends the rest (the base's warp); what stands on the spinner
    // finds it again under its feet each frame, as a character does.
    for (int i = 0; i < 5; i++) {
        block->restOnActor(s, 0);
        s->process(0.05f);   // a quarter turn in all
    }
    const CVector p = block->getPos();
    EXPECT_NEAR(2.0f, sqrtf((p.x - 0) * (p.x - 0) + (p.z - 4) * (p.z - 4)), 1e-3f) << "still two feet out";
    EXPECT_NEAR(0.0f, p.x, 1e-3f) << "a quarter of the way round";
    EXPECT_NEAR(1.4f, p.y, 1e-4f);
    delete block;
    delete s;
}

TEST_F(SpinnerTest, AxesAreRefusedOrMadeWhole)
{
    struct SCase {
        int axisType;
        CVector axis;
        bool setUp;
        CVector kept;
    } const cases[] = {
        { 0, CVector(0, 0, 2), true, CVector(0, 0, 1) },
        { 2, CVector(0, 0, 0), true, CVector(0, 1, 0) },   // no axis: up
        { 3, CVector(1, 0, 0), false, CVector(1, 0, 0) },  // no such space: refused, not fatal mid-game
        { -1, CVector(1, 0, 0), false, CVector(1, 0, 0) },
    };
    for (const SCase& c : cases) {
        CSpinner* s = new CSpinner;
        s->setName("Axis");
        s->modelType = CSpinner::eModelNone;
        s->axisOfRotationType = c.axisType;
        s->axisOfRotation = c.axis;
        DynamicString error;
        CStrList warnings;
        EXPECT_EQ(c.setUp, s->setup(error, warnings)) << c.axisType << " " << (const char*)error;
        const CVector a = s->getAxisOfRotation();
        EXPECT_NEAR(c.kept.x, a.x, 1e-6f);
        EXPECT_NEAR(c.kept.y, a.y, 1e-6f);
        EXPECT_NEAR(c.kept.z, a.z, 1e-6f);
        delete s;
    }
    CSpinner* s = makeSpinner(30.0f, 0.0f, 0.0f);
    s->setAxisOfRotation(CVector(0, 0, 0));
    EXPECT_EQ(1.0f, s->getAxisOfRotation().y) << "a script's zero axis is up";
    s->setAxisOfRotation(CVector(0, 0, 3));
    EXPECT_EQ(3.0f, s->getAxisOfRotation().z) << "others are kept as given";
    delete s;
}

TEST_F(SpinnerTest, TheThreeCuesStartAndStopInOrder)
{
    CSoundRig rig(disc);
    rig.addSilentSampleFile("fan_up", 1400);
    rig.addSilentSampleFile("fan_loop", 3200, true);
    rig.addSilentSampleFile("fan_down", 1400);
    std::vector<SSoundCueSource> cues = { cueOf("fan_up", { sampleLeaf("fan_up") }),
                                          cueOf("fan_loop", { sampleLeaf("fan_loop", 0, true) }),
                                          cueOf("fan_down", { sampleLeaf("fan_down") }) };
    ASSERT_TRUE(rig.startEngine(writeSoundDefinition(cues)));
    CSpinner* s = new CSpinner;
    s->modelInstance.setModelName("test_fan.smb");
    s->rpm = 60.0f;
    s->spinUpTime = 1.0f;
    s->spinDownTime = 1.0f;
    s->spinUpWavName = "fan_up";
    s->loopWavName = "fan_loop";
    s->spinDownWavName = "fan_down";
    setUpActor(s, "Fan", CVector(0, 1, 4));
    struct SStep {
        int enable;   // 1 on, -1 off, 0 nothing
        bool up, loop, down;
    } const steps[] = {
        { 1, true, false, false },    // the spin-up cue at once
        { 0, true, true, false },     // the loop from the first turning frame
        { -1, false, false, true },   // the spin-down stops both
        { 0, false, false, true },
        { 1, true, false, false },    // a new spin-up stops the spin-down
    };
    for (const SStep& st : steps) {
        if (st.enable)
            s->enableSpin(st.enable > 0);
        else
            s->process(0.1f);
        rig.frames(1);
        EXPECT_EQ(st.up, s->getSpinUpInstance().isActive()) << st.enable;
        EXPECT_EQ(st.loop, s->getLoopInstance().isActive()) << st.enable;
        EXPECT_EQ(st.down, s->getSpinDownInstance().isActive()) << st.enable;
    }
    delete s;
}

TEST_F(SpinnerTest, AFanTurnedPartWayRound)
{
    CSpinner* s = makeSpinner(60.0f, 0.0f, 0.0f);
    s->enableSpin(true);
    s->process(0.0f);
    s->process(0.1f);   // 36 degrees
    drawAndExpect("spinner_fan", { s }, CVector(0, 6, -1), CEulerAngles(0.9f, 0.0f, 0.0f));
    delete s;
}

} // namespace
