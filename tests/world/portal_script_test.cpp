// The level's script classes "CRoom" and "CPortalLight" and its global
// natives, called through the export table with the argument blocks scripts
// pass.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "core/script_binding.h"
#include "support/script_support.h"
#include "support/set_builder.h"
#include "support/test_support.h"
#include "world/portal_set.h"
#include "world/portbrek.h"

namespace {

// Loads a small set of two rooms and three lights for each test, then calls script natives by
// class name and declaration with hand-built blocks of 32-bit words. A block holds the result
// first, if there is one, then the object for a class member, then the arguments. A void member
// therefore has its object in word 0, a float getter in word 1 and a vector getter in word 3.
class PortalScript : public testing::Test {
protected:
    // The script classes are registered before the set is loaded. A failed ASSERT here skips the
    // test body, but TearDown still runs.
    void SetUp() override
    {
        DromelVirtualMachine::init();
        CBreaker::initClass();
        CPortalLight::initClass();
        CRoom::initClass();
        PortalGlobals::initClass();
        CSetBuilder builder;
        // The tests fetch rooms by number, so the ASSERTs pin Hall to 0 and West Wing to 1. The
        // two boxes meet at x = 0.
        ASSERT_EQ(0, builder.addRoom("Hall", CBoundingBox3D(CVector(0, 0, 0), CVector(10, 5, 10))));
        ASSERT_EQ(1, builder.addRoom("West Wing", CBoundingBox3D(CVector(-10, 0, 0), CVector(0, 5, 10))));
        // Lights are numbered in this order. The last two names differ only in case, so a lookup
        // that ignores case has two candidates, 1 and 2.
        for (const char* name : { "Lamp", "WingLamp", "wingLamp" }) {
            CBasicLightInfo light;
            light.setDefaults();
            strcpy(light.name, name);
            ASSERT_GE(builder.addLight(light), 0);
        }
        DynamicString error;
        ASSERT_TRUE(builder.load(error)) << error.text;
    }
    void TearDown() override
    {
        // The set goes first, while the virtual machine is still up, in the reverse of the order
        // in SetUp.
        gPortalSet->unload();
        DromelVirtualMachine::kill();
    }
    // A script block carries an object as one 32-bit word, so the pointer is cut to its low 32
    // bits. Expected pointers go through the same cut before they are compared, and null becomes
    // 0.
    static u32 address(const void* p) { return (u32)(uintptr_t)p; }
    static CPortalLight* light(int i) { return gPortalSet->getPortalLight(i); }
    // A global native answering an object for a name.
    static u32 findByName(const char* declaration, const char* name)
    {
        // The result word starts as 0xDEAD, so a native that never writes its answer can't pass
        // for one that found nothing and answered 0.
        u32 block[2] = { 0xDEAD, 0 };
        EXPECT_TRUE(scriptStringAssign(&block[1], name));
        EXPECT_TRUE(callScriptNative(nullptr, declaration, block));
        // The caller made the argument string and releases it itself once the call is over.
        scriptStringRelease(&block[1]);
        return block[0];
    }
};

TEST_F(PortalScript, LightsTakeClampedColoursAndIntensities)
{
    CPortalLight* l = light(0);
    u32 set[4] = { address(l), 0, 0, 0 };
    const float rgb[3] = { 1.5f, 0.5f, -1.0f };
    memcpy(&set[1], rgb, sizeof rgb);
    ASSERT_TRUE(callScriptNative("CPortalLight", "void setColor(float r, float g, float b)", set));
    // Each channel is clamped to 0..1 and scaled to a byte, with the fraction dropped: 1.5 gives
    // FF, 0.5 gives 127.5 and so 7F, -1 gives 00.
    EXPECT_EQ(0xFF7F00u, l->colour);
    u32 get[4] = { 0, 0, 0, address(l) };
    ASSERT_TRUE(callScriptNative("CPortalLight", "vector getColor()", get));
    float colour[3];
    memcpy(colour, get, sizeof colour);
    EXPECT_FLOAT_EQ(1.0f, colour[0]);
    // Reading back goes through the stored byte, so 0.5 returns as 127 / 255, about 0.498.
    EXPECT_NEAR(0.498f, colour[1], 0.0005f);
    EXPECT_FLOAT_EQ(0.0f, colour[2]);

    struct SCase {
        // Intensity is held to -4..4, and a value inside that range passes unchanged. All of these
        // values are exact in a float, so plain equality will do.
        float given, stored;
    } const intensities[] = { { 10.0f, 4.0f }, { -9.0f, -4.0f }, { 2.5f, 2.5f } };
    for (const SCase& c : intensities) {
        u32 block[2] = { address(l), 0 };
        memcpy(&block[1], &c.given, 4);
        ASSERT_TRUE(callScriptNative("CPortalLight", "void setIntensity(float intensity)", block));
        EXPECT_EQ(c.stored, l->intensity);
        u32 read[2] = { 0, address(l) };
        ASSERT_TRUE(callScriptNative("CPortalLight", "float getIntensity()", read));
        float got;
        memcpy(&got, &read[0], 4);
        EXPECT_EQ(c.stored, got);
    }

    u32 off[2] = { address(l), 0 };
    ASSERT_TRUE(callScriptNative("CPortalLight", "void enable(bool flag)", off));
    // The 7 is neither answer, so the native has to overwrite the word. The second query reuses
    // the block, where the 0 just read must turn into 1.
    u32 asked[2] = { 7, address(l) };
    ASSERT_TRUE(callScriptNative("CPortalLight", "bool isEnabled()", asked));
    EXPECT_EQ(0u, asked[0]);
    u32 all[1] = { 1 };
    ASSERT_TRUE(callScriptNative(nullptr, "void enableAllLights(bool flag)", all));
    ASSERT_TRUE(callScriptNative("CPortalLight", "bool isEnabled()", asked));
    EXPECT_EQ(1u, asked[0]);
    // A light the test never touched singly shows that the global call reaches past light 0.
    EXPECT_TRUE(light(2)->on);
}

TEST_F(PortalScript, RoomsAndLightsAreFoundByNameIgnoringCase)
{
    struct SCase {
        const char* declaration;
        const char* name;
        const void* expected;
    } const cases[] = {
        { "@CRoom findRoomByName(string name)", "west wing", gPortalSet->getRoom(1) },
        { "@CRoom findRoomByName(string name)", "HALL", gPortalSet->getRoom(0) },
        { "@CRoom findRoomByName(string name)", "Attic", nullptr },
        { "@CPortalLight findLightByName(string name)", "WINGLAMP", light(1) },   // the first of two matches
        { "@CPortalLight findLightByName(string name)", "lamp", light(0) },
        { "@CPortalLight findLightByName(string name)", "Torch", nullptr },
        { "@CBreaker findBreakerByName(string name)", "Screen", nullptr },
    };
    for (const SCase& c : cases)
        EXPECT_EQ(address(c.expected), findByName(c.declaration, c.name)) << c.name;

    u32 name[2] = { 0, address(gPortalSet->getRoom(1)) };
    ASSERT_TRUE(callScriptNative("CRoom", "string getName()", name));
    EXPECT_STREQ("West Wing", scriptStringText(name[0]));
    // A string result belongs to the caller, who must release it after reading the text.
    scriptStringRelease(&name[0]);
}

TEST_F(PortalScript, TheRoomOfAPointOrAWarning)
{
    u32 inside[4] = { 0, 0, 0, 0 };
    // x = -5 lies in West Wing (-10..0) and outside Hall (0..10).
    const float wing[3] = { -5.0f, 1.0f, 5.0f };
    memcpy(&inside[1], wing, sizeof wing);
    ASSERT_TRUE(callScriptNative(nullptr, "@CRoom findRoomForPoint(vector wPos)", inside));
    EXPECT_EQ(address(gPortalSet->getRoom(1)), inside[0]);

    u32 outside[4] = { 0xDEAD, 0, 0, 0 };
    const float far[3] = { 500.0f, 1.0f, 5.0f };
    memcpy(&outside[1], far, sizeof far);
    const std::string report =
        captureReport([&] { ASSERT_TRUE(callScriptNative(nullptr, "@CRoom findRoomForPoint(vector wPos)", outside)); });
    EXPECT_EQ(0u, outside[0]);
    // This warning is expected whenever no room holds the point, even though the set has two
    // rooms.
    EXPECT_NE(std::string::npos, report.find("WARNING: findRoomForPoint - failed?  There aren't any rooms!"));
}

TEST_F(PortalScript, MembersCalledOnNullReportTheirClassAndFunction)
{
    struct SCase {
        const char* className;
        const char* declaration;
        const char* error;
    } const cases[] = {
        { "CRoom", "string getName()", "CRoom::getName - called on NULL object" },
        { "CRoom", "int enablePart(string partName, bool flag)", "CRoom::enableParts - called on NULL object" },
        { "CPortalLight", "void enable(bool flag)", "CPortalLight::enable - called on NULL object" },
        { "CPortalLight", "bool isEnabled()", "CPortalLight::isEnabled - called on NULL object" },
        { "CPortalLight", "void setColor(float r, float g, float b)", "CPortalLight::setColor - called on NULL object" },
        { "CPortalLight", "vector getColor()", "CPortalLight::getColor - called on NULL object" },
        { "CPortalLight", "void setIntensity(float intensity)", "CPortalLight::setIntensity - called on NULL object" },
        { "CPortalLight", "float getIntensity()", "CPortalLight::getIntensity - called on NULL object" },
    };
    for (const SCase& c : cases) {
        // Six zero words cover the longest block here, which takes four, and make the object null
        // whichever word it sits in.
        u32 block[6] = {};
        std::string error;
        // The call must answer false as well as hand back the message. The string is new on each
        // pass, so no text carries over from the case before.
        EXPECT_FALSE(callScriptNative(c.className, c.declaration, block, &error));
        EXPECT_EQ(c.error, error);
    }
}

TEST_F(PortalScript, FogIsSetThroughTheSet)
{
    // A global native without a result has neither a result word nor an object, so the arguments
    // start at word 0: three integers, then four floats from word 3.
    u32 block[7] = { 10, 20, 30, 0, 0, 0, 0 };
    // The last value is a ramp time of 0, and the new fog is expected from getFog straight away,
    // with no update in between.
    const float values[4] = { 5.0f, 80.0f, 0.5f, 0.0f };
    memcpy(&block[3], values, sizeof values);
    ASSERT_TRUE(callScriptNative(nullptr,
                                 "void setFog(int r, int g, int b, float beginDistance, float endDistance, "
                                 "float maxValue, float rampTime)",
                                 block));
    int r, g, b;
    float begin, end, max;
    gPortalSet->getFog(&r, &g, &b, &begin, &end, &max);
    EXPECT_EQ(10, r);
    EXPECT_EQ(20, g);
    EXPECT_EQ(30, b);
    EXPECT_EQ(5.0f, begin);
    EXPECT_EQ(80.0f, end);
    EXPECT_EQ(0.5f, max);

    // The script's fog goes with its set.
    gPortalSet->unload();
    // The set object outlives its contents and answers default fog after unloading: black, from 0
    // to 255, with a maximum of 1. TearDown unloads once more, so unload has to accept a set that
    // is already empty.
    gPortalSet->getFog(&r, &g, &b, &begin, &end, &max);
    EXPECT_EQ(0, r + g + b);
    EXPECT_EQ(0.0f, begin);
    EXPECT_EQ(255.0f, end);
    EXPECT_EQ(1.0f, max);
}

} // namespace
