// The first hall's script darkens the hall's wing as the player nears it:
// its function nearWing, taken from the sample disc's source, run in the
// script machine over a set with the wing's lamp and the level's real
// light and fog natives.

#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "discbuild/host_file.h"
#include "framework/dromel_fixture.h"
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
        CPortalLight::initClass();
        PortalGlobals::initClass();
        gPortalSet->unload();
        const std::string function = nearWingSource();
        ASSERT_FALSE(function.empty());
        // The hall's player time and the function's once-only flag, as the
        // hall's program declares them.
        load("Floor_1_Hall", "var t 4 \"float gHallPlayerTime\"\n"
                             "var wingDimmed 4\n"
                             "func \"void __Floor_1_Hall_init()\"\n"
                             "  RET\n" +
                                 function);
    }
    void TearDown() override
    {
        gPortalSet->unload();
        DromelMachine::TearDown();
    }

    static void addLamp(const char* name)
    {
        CBasicLightInfo light;
        light.setDefaults();
        strcpy(light.name, name);
        ASSERT_GE(gPortalSet->addLight(light), 0);
    }

    // nearWing with the player that far along its path, in seconds.
    static void nearWingAt(float seconds)
    {
        memcpy(variable("float gHallPlayerTime"), &seconds, 4);
        std::string error;
        ASSERT_EQ(runFunction("void nearWing()", &error, 40), eProcessTickCompleted) << error;
    }
};

TEST_F(HallWingScript, TheWingsLampDimsAndAHazeRampsInOnceThePlayerNearsTheWing)
{
    addLamp("Light0");
    addLamp("WingLamp");
    gPortalSet->setFog(0, 0, 0, 0.0f, 255.0f, 1.0f, 0.0f);
    CPortalLight& lamp = *gPortalSet->getPortalLight(1);
    const float lit = lamp.intensity;

    // Short of 13 s the wing stays as it is.
    nearWingAt(12.9f);
    EXPECT_EQ(lit, lamp.intensity);
    EXPECT_EQ(255.0f, gPortalSet->targetFog.endDistance);

    nearWingAt(13.0f);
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

    // Once only: a lamp lit again later stays lit.
    lamp.intensity = 1.0f;
    nearWingAt(20.0f);
    EXPECT_EQ(1.0f, lamp.intensity);
}

TEST_F(HallWingScript, ASetWithoutTheWingsLampStillGetsItsHaze)
{
    addLamp("Light0");
    CBasicLightInfo untouched;
    untouched.setDefaults();
    nearWingAt(14.0f);
    EXPECT_EQ(untouched.intensity, gPortalSet->getPortalLight(0)->intensity);
    EXPECT_EQ(96.0f, gPortalSet->targetFog.endDistance);
}

} // namespace
