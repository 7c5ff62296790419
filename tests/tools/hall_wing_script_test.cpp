// The first hall's script darkens the hall's wing when the player walks
// in: its function nearWing, taken from the sample disc's source, run in the
// script machine over a set with the wing and its lamp, the player as the
// level exports it, and the level's real room, light and fog natives.

#include <gtest/gtest.h>

#include <string.h>

#include <memory>
#include <string>

#include "actorbase/actor_base.h"
#include "actorbase/actor_base_globals.h"
#include "core/math/vector.h"
#include "discbuild/host_file.h"
#include "framework/dromel_fixture.h"
#include "support/set_builder.h"
#include "world/portal_set.h"

namespace {

// The function's text in the hall's program: from its header to the next
// function or the end.
std::string nearWingSource()
{
    std::string source;
    if (!readHostFile(RUVU_SOURCE_DIR "/disc-src/loose/world/Floor_1_Hall.dasm", source))
        return "";
    const size_t start = source.find("func \"void nearWing()\"");
    if (start == std::string::npos)
        return "";
    const size_t end = source.find("\nfunc ", start + 1);
    return source.substr(start, end == std::string::npos ? std::string::npos : end + 1 - start);
}

class HallWingScript : public DromelMachine {
protected:
    void SetUp() override
    {
        DromelMachine::SetUp();
        CActorBase::initClass_IMPL();
        ActorBaseGlobals::initClass();
        CRoom::initClass();
        CPortalLight::initClass();
        PortalGlobals::initClass();
        gPortalSet->unload();
        // The player, exported as the level exports its actors.
        player.reset(new CActor());
        player->setName("RuvuPlayer0");
        ASSERT_NE(nullptr, DromelVirtualMachine::exportGlobalVariable("CRuvuPlayer RuvuPlayer0", player.get(),
                                                                      nullptr, nullptr));
        const std::string function = nearWingSource();
        ASSERT_FALSE(function.empty());
        // The function's once-only flag, as the hall's program declares it.
        load("Floor_1_Hall", "var wingDimmed 4\n"
                             "func \"void __Floor_1_Hall_init()\"\n"
                             "  RET\n" +
                                 function);
    }
    void TearDown() override
    {
        gPortalSet->unload();
        player.reset();
        DromelMachine::TearDown();
    }

    // The hall (z 0 to 58) and, past the cut, the room named wingName.
    void addRooms(const char* wingName)
    {
        ASSERT_EQ(0, builder.addRoom("Hall", CBoundingBox3D(CVector(-20, 0, 0), CVector(20, 14, 58))));
        ASSERT_EQ(1, builder.addRoom(wingName, CBoundingBox3D(CVector(-20, 0, 58), CVector(20, 14, 100))));
    }
    void addLamp(const char* name)
    {
        CBasicLightInfo light;
        light.setDefaults();
        strcpy(light.name, name);
        ASSERT_GE(builder.addLight(light), 0);
    }
    // The rooms and lamps added, loaded as the level.
    void loadSet()
    {
        DynamicString error;
        ASSERT_TRUE(builder.load(error)) << (const char*)error;
    }
    CSetBuilder builder;

    // nearWing with the player standing that far along the hall, in feet.
    void nearWingAt(float z)
    {
        player->pos = CVector(0.0f, 1.0f, z);
        std::string error;
        ASSERT_EQ(runFunction("void nearWing()", &error, 40), eProcessTickCompleted) << error;
    }

    std::unique_ptr<CActor> player;
};

TEST_F(HallWingScript, TheWingsLampDimsAndAHazeRampsInOnceThePlayerWalksIn)
{
    addRooms("Wing");
    addLamp("Light0");
    addLamp("WingLamp");
    ASSERT_NO_FATAL_FAILURE(loadSet());
    gPortalSet->setFog(0, 0, 0, 0.0f, 255.0f, 1.0f, 0.0f);
    CPortalLight& lamp = *gPortalSet->getPortalLight(1);
    const float lit = lamp.intensity;

    // In the hall, even a step short of the cut, the wing stays as it is.
    for (float z : { 10.0f, 57.5f }) {
        nearWingAt(z);
        EXPECT_EQ(lit, lamp.intensity) << z;
        EXPECT_EQ(255.0f, gPortalSet->targetFog.endDistance) << z;
        EXPECT_EQ(0.0f, gPortalSet->fogRampTime) << z;
    }

    nearWingAt(60.0f);
    EXPECT_FLOAT_EQ(0.35f, lamp.intensity);
    EXPECT_EQ(lit, gPortalSet->getPortalLight(0)->intensity);
    const SLevelFog& haze = gPortalSet->targetFog;
    EXPECT_EQ(48, haze.red);
    EXPECT_EQ(44, haze.green);
    EXPECT_EQ(40, haze.blue);
    EXPECT_EQ(16.0f, haze.beginDistance);
    EXPECT_EQ(96.0f, haze.endDistance);
    EXPECT_FLOAT_EQ(0.85f, haze.maxValue);
    // The haze ramps in over 3 s rather than jumping.
    EXPECT_FLOAT_EQ(3.0f, gPortalSet->fogRampTime);
    EXPECT_EQ(255.0f, gPortalSet->currentFog.endDistance);

    // Once only: a lamp lit again and a haze cleared later stay so, though
    // the player walks on through the wing.
    lamp.intensity = 1.0f;
    gPortalSet->setFog(0, 0, 0, 0.0f, 255.0f, 1.0f, 0.0f);
    nearWingAt(80.0f);
    EXPECT_EQ(1.0f, lamp.intensity);
    EXPECT_EQ(255.0f, gPortalSet->targetFog.endDistance);
    EXPECT_EQ(0.0f, gPortalSet->fogRampTime);
}

TEST_F(HallWingScript, ASetWithoutTheWingsLampStillGetsItsHaze)
{
    addRooms("Wing");
    addLamp("Light0");
    ASSERT_NO_FATAL_FAILURE(loadSet());
    CBasicLightInfo untouched;
    untouched.setDefaults();
    nearWingAt(70.0f);
    EXPECT_EQ(untouched.intensity, gPortalSet->getPortalLight(0)->intensity);
    EXPECT_EQ(96.0f, gPortalSet->targetFog.endDistance);
}

TEST_F(HallWingScript, ASetWithoutARoomNamedWingDoesNothingWhereverThePlayerWalks)
{
    // The same rooms and lamp, the far room under another name; outside
    // every room no room is found either, and that is no wing.
    addRooms("Annex");
    addLamp("WingLamp");
    ASSERT_NO_FATAL_FAILURE(loadSet());
    gPortalSet->setFog(0, 0, 0, 0.0f, 255.0f, 1.0f, 0.0f);
    const float lit = gPortalSet->getPortalLight(0)->intensity;
    for (float z : { 10.0f, 70.0f, 500.0f }) {
        nearWingAt(z);
        EXPECT_EQ(lit, gPortalSet->getPortalLight(0)->intensity) << z;
        EXPECT_EQ(255.0f, gPortalSet->targetFog.endDistance) << z;
    }
}

} // namespace
