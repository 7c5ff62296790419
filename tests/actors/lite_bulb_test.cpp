// Light bulbs: the light they queue as they flicker, blend and animate
// their gobo, how influence actors and lightning move them, their boxes,
// the model's switched parts, and the gobo frames of their level text.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <string>
#include <vector>

#include "actor_kinds_support.h"
#include "actors/lite_bulb.h"
#include "actors/waypoint.h"
#include "core/io/woxstream_memory.h"
#include "core/math/mathutil.h"
#include "core/text/reader_writer.h"
#include "core/text/strlist.h"
#include "core/text/woxstring.h"
#include "render/scene/dynamic_light_queue.h"
#include "world/skybox.h"
#include "support/disc_support.h"
#include "support/material_support.h"
#include "support/model_support.h"

namespace {

// Both squares of the checker take this colour, so each test texture is plain white.
const u32 kWhite = 0xFFFFFFFFu;

// The bulb's textures and a lamp model on a test disc.
class LiteBulbTest : public ModelCacheTest {
protected:
    // The base fixture has to come first because it readies the disc that the files below are
    // added to. The level text names a gobo lights\g0.tga while the disc holds art/lights/g0.tex,
    // and the tests rely on the one leading to the other.
    void SetUp() override
    {
        ModelCacheTest::SetUp();
        const std::string texture = textureFileBytes(3, 8, 8, checkerPicture(8, 8, 8, kWhite, kWhite));
        for (const char* name : { "default_omni_falloff", "default_spot", "g0", "g1", "g2", "g3" })
            disc.addFile(std::string("art/lights/") + name + ".tex", texture);
        gDynamicLightQueue->count = 0;
        // A fixed start makes whatever draws on this number, such as random phase lengths, repeat
        // from run to run and from test to test.
        gRandomNumber = 12345;
    }
    void TearDown() override
    {
        gDynamicLightQueue->count = 0;
        // The lightning level is shared by the whole program. Clearing it here covers a test that
        // stops early on a failed assertion, so the next one does not start in a flash.
        gSkyBox->lightningLevel = 0.0f;
        ModelCacheTest::TearDown();
    }
    // ASSERT_TRUE only compiles in a function returning void, and a failure returns from this
    // helper alone, not from the test that called it. Every property the set-up depends on must be
    // filled in before the call.
    static void setUp(CLiteBulb& bulb)
    {
        DynamicString error;
        CStrList warnings;
        ASSERT_TRUE(bulb.setup(error, warnings)) << (const char*)error;
    }
    // One frame: the queue emptied as the game does, the bulb processed;
    // whether it queued its light.
    static bool frame(CLiteBulb& bulb, float dt)
    {
        // Without this the count would include the light of the frame before. A true result means
        // exactly one light, so lights[0] is this bulb's only when the helper returned true.
        gDynamicLightQueue->count = 0;
        bulb.process(dt);
        return gDynamicLightQueue->count == 1;
    }
};

TEST_F(LiteBulbTest, AFlickerWithABlackOffColourShinesOnlyInItsOnPhases)
{
    // The off colour is left at its default, and the off phases then queue no light at all rather
    // than a black one. That is what lets the test compare being queued with being in the on
    // phase.
    CLiteBulb bulb;
    bulb.useFlicker = true;
    bulb.onRGB = 0x00FFC080;
    setUp(bulb);
    int on = 0, off = 0;
    // 300 frames of 1/30 s make 10 s. Phases last less than 0.25 s, about 8 frames at most, so the
    // flicker changes dozens of times and more than 30 frames of each kind is a loose lower bound.
    for (int i = 0; i < 300; i++) {
        const bool queued = frame(bulb, 1.0f / 30.0f);
        EXPECT_EQ(bulb.isInOnPhase(), queued) << "frame " << i;
        if (i == 0) {
            EXPECT_FALSE(bulb.isInOnPhase()) << "the first frame ends the on phase it starts in";
        }
        (queued ? on : off)++;
        const float length = bulb.getPhaseLength();
        EXPECT_GE(length, 0.05f);
        EXPECT_LT(length, 0.25f);
    }
    EXPECT_GT(on, 30);
    EXPECT_GT(off, 30);
    // Switched off, nothing shines; flicker off, the on colour does.
    bulb.activate(false);
    EXPECT_FALSE(frame(bulb, 1.0f / 30.0f));
    bulb.activate(true);
    bulb.activateFlicker(false);
    ASSERT_TRUE(frame(bulb, 1.0f / 30.0f));
    EXPECT_EQ(0x00FFC080u, gDynamicLightQueue->lights[0].colour);
}

// Phases of exactly half a second, frames of an eighth: within a phase t is
// 0, 0.25, 0.5 and 0.75.
TEST_F(LiteBulbTest, AnInterpolatedFlickerBlendsFromThePhaseBeforeEachPhase)
{
    CLiteBulb bulb;
    bulb.useFlicker = true;
    bulb.interpolateFlicker = true;
    bulb.onRGB = 0x00FF8040;
    // The off colour is not quite black here. The light is therefore still queued in every frame,
    // even the one whose intensity is 0, and the loop can insist on that.
    bulb.offRGB = 0x00000010;
    bulb.onIntensity = 2.0f;
    bulb.offIntensity = 0.0f;
    // Equal minimum and maximum take the chance out of the phase length. Both 0.5 and 0.125 are
    // exact in binary, so each phase is exactly four frames with no rounding to shift a flip.
    bulb.minFlickerOnTime = bulb.maxFlickerOnTime = 0.5f;
    bulb.minFlickerOffTime = bulb.maxFlickerOffTime = 0.5f;
    setUp(bulb);
    // Each channel is blended by itself and its fraction dropped. A quarter into the off phase red
    // is 255 * 0.75 = 191.25, giving BF, green is 128 * 0.75 = 96, giving 60, and blue is 64 *
    // 0.75 + 16 * 0.25 = 52, giving 34. Intensity goes the same way: 2 * 0.75 = 1.5.
    const struct {
        bool onPhase;
        u32 colour;
        float intensity;
    } frames[] = {
        { false, 0x00FF8040, 2.0f },   // the off phase starts at the on colour
        { false, 0x00BF6034, 1.5f },
        { false, 0x007F4028, 1.0f },
        { false, 0x003F201C, 0.5f },
        { true, 0x00000010, 0.0f },    // the on phase starts at the off colour
        { true, 0x003F201C, 0.5f },
        { true, 0x007F4028, 1.0f },
        { true, 0x00BF6034, 1.5f },
        { false, 0x00FF8040, 2.0f },
    };
    for (const auto& f : frames) {
        ASSERT_TRUE(frame(bulb, 0.125f));
        EXPECT_EQ(f.onPhase, bulb.isInOnPhase());
        EXPECT_EQ(f.colour, gDynamicLightQueue->lights[0].colour) << std::hex << f.colour;
        EXPECT_EQ(f.intensity, gDynamicLightQueue->lights[0].intensity);
    }
}

TEST_F(LiteBulbTest, PhasesOfNoLengthShowEachPhasesOwnColour)
{
    // A phase of length 0 is over at once: t = 1, not 0 / 0.
    CLiteBulb bulb;
    // Interpolation stays on, so with t at 0 each phase would show the other phase's colour, as
    // the first frame of each phase does in the test above. Seeing its own colour proves that t is
    // 1.
    bulb.useFlicker = true;
    bulb.interpolateFlicker = true;
    bulb.onRGB = 0x00FF8040;
    bulb.offRGB = 0x00102030;
    bulb.onIntensity = 2.0f;
    bulb.offIntensity = 0.5f;
    bulb.minFlickerOnTime = bulb.maxFlickerOnTime = 0.0f;
    bulb.minFlickerOffTime = bulb.maxFlickerOffTime = 0.0f;
    setUp(bulb);
    for (int i = 0; i < 4; i++) {
        ASSERT_TRUE(frame(bulb, 1.0f / 30.0f));
        // Frame 0 already ends the on phase the bulb starts in, so even frames are off and odd
        // ones on.
        EXPECT_EQ(i % 2 == 1, bulb.isInOnPhase()) << "every frame flips";
        EXPECT_EQ(bulb.isInOnPhase() ? 0x00FF8040u : 0x00102030u, gDynamicLightQueue->lights[0].colour);
        EXPECT_EQ(bulb.isInOnPhase() ? 2.0f : 0.5f, gDynamicLightQueue->lights[0].intensity);
    }
}

TEST_F(LiteBulbTest, TheGoboCyclesThroughItsFramesAtItsRate)
{
    // The gobo time grows by dt * fps, wraps at the frame count and is cut to a whole number to
    // pick the frame. It advances before the light is queued, so at 10 fps and 0.1 s the first
    // frame shown is 1, not 0. At 5 fps the steps are 0.5, 1.0, 1.5, 2.0, showing 0, 1, 1, 2.
    const struct {
        int frames;
        float fps, dt;
        std::vector<int> shown;   // the frame of each processed frame
    } cases[] = {
        { 1, 10.0f, 0.1f, { 0, 0, 0, 0 } },
        { 4, 10.0f, 0.1f, { 1, 2, 3, 0, 1, 2, 3, 0 } },   // all four in 0.4 s
        { 4, 5.0f, 0.1f, { 0, 1, 1, 2, 2, 3, 3, 0 } },
        { 3, 10.0f, 0.25f, { 2, 2, 1, 1 } },               // 2.5, 5 - 3, 7.5 - 6, 10 - 9
    };
    for (const auto& c : cases) {
        CLiteBulb bulb;
        bulb.goboCount = c.frames;
        bulb.goboFPS = c.fps;
        for (int i = 0; i < c.frames; i++)
            bulb.goboList[i].setName((std::string("lights\\g") + std::to_string(i) + ".tga").c_str());
        setUp(bulb);
        for (int expected : c.shown) {
            ASSERT_TRUE(frame(bulb, c.dt));
            // The queued light points at the bulb's own texture objects instead of copies, so an
            // entry may be used only while its bulb is alive. The queue is emptied before the next
            // case's bulb is processed.
            EXPECT_EQ(&bulb.goboList[expected], gDynamicLightQueue->lights[0].goboTexture)
                << c.frames << " frames, gobo time " << bulb.getGoboTime();
            EXPECT_EQ(&bulb.falloffTex, gDynamicLightQueue->lights[0].falloffTexture);
        }
        if (c.frames == 1) {
            // With a single frame the time does not advance at all, where otherwise it would stand
            // at a fraction or a wrapped value.
            EXPECT_EQ(0.0f, bulb.getGoboTime());
        }
    }
}

TEST_F(LiteBulbTest, ABulbMovesOnlyWithItsInfluencesOrInLightning)
{
    // Alone, it stays put however long it runs.
    CLiteBulb alone;
    const CVector at(1, 8, 2);
    alone.setPos(&at, nullptr);
    setUp(alone);
    for (int i = 0; i < 30; i++)
        frame(alone, 1.0f / 30.0f);
    // The comparison is exact on purpose: 30 frames must not add even a rounding error to the
    // position.
    EXPECT_TRUE(alone.getPos() == at);

    // Tied to lightning: dark without a flash; in one, lit and jittered
    // within a tenth of a foot of where it was set up.
    alone.connectToLightning = true;
    EXPECT_FALSE(frame(alone, 1.0f / 30.0f));
    gSkyBox->lightningLevel = 0.5f;
    // The jitter is measured from the set-up position, not from the last frame's. If it added up,
    // 20 frames could carry the bulb well beyond a tenth of a foot.
    for (int i = 0; i < 20; i++) {
        EXPECT_TRUE(frame(alone, 1.0f / 30.0f));
        const CVector d = alone.getPos() - at;
        EXPECT_LE(fabsf(d.x), 0.1f);
        EXPECT_LE(fabsf(d.y), 0.1f);
        EXPECT_LE(fabsf(d.z), 0.1f);
        EXPECT_TRUE(alone.getLightInfo().position == alone.getPos()) << "the light goes with it";
    }
    // Dark in lightning when asked.
    alone.connectToLightning = false;
    alone.turnOffDuringLightning = true;
    // The flash of 0.5 is still on here, so this frame is dark. The next one, with the level back
    // at 0 and nothing else changed, is lit again.
    EXPECT_FALSE(frame(alone, 1.0f / 30.0f));
    gSkyBox->lightningLevel = 0.0f;
    EXPECT_TRUE(frame(alone, 1.0f / 30.0f));

    // An influence moved 1 ft along x and 2 along z under a pivot 50 ft up
    // carries the bulb ten times as far and tilts it away.
    CWayPoint weight;
    const CVector start(0, 0, 0);
    weight.setPos(&start, nullptr);
    CLiteBulb swinging;
    // Slots 0 to 2 stay empty, so this also shows that influences need not be packed at the front:
    // the count is 1. The weight is placed before set-up, and its later movement is measured from
    // there.
    swinging.hActor[3] = HActor(&weight);
    setUp(swinging);
    EXPECT_EQ(1, swinging.getInfluenceCount());
    // This must be read before the weight moves, since the expected place is counted from where
    // its centre was at rest.
    const CVector centre = weight.getWorldBoundsCentre();
    const CVector moved(1, 0, 2);
    weight.setPos(&moved, nullptr);
    frame(swinging, 1.0f / 30.0f);
    const CVector expected = centre + CVector(10, 0, 20);
    EXPECT_NEAR(expected.x, swinging.getPos().x, 1e-5f);
    EXPECT_NEAR(expected.z, swinging.getPos().z, 1e-5f);
    // atan(2 / -50) and atan(1 / -50).
    EXPECT_NEAR(-0.039979f, swinging.getOrient().pitch, 1e-5f);
    // The tilt comes from the influence's own 1 and 2 ft against the 50 ft pivot, not from the
    // tenfold travel. The z offset gives the pitch and the x offset the bank.
    EXPECT_NEAR(-0.019997f, swinging.getOrient().bank, 1e-5f);
}

TEST_F(LiteBulbTest, TheBoxFollowsTheLightsTypeAndSize)
{
    // Width and height are halved to either side of the light in the first three rows. Type 2, the
    // directional light, starts at the light and runs its full 6 ft forward along z, while types 1
    // and 4 are centred, 3 ft each way.
    const struct {
        int type;
        CVector size;
        CVector min, max;
    } cases[] = {
        { 2, CVector(4, 2, 6), CVector(-2, -1, 0), CVector(2, 1, 6) },
        { 1, CVector(4, 2, 6), CVector(-2, -1, -3), CVector(2, 1, 3) },
        { 4, CVector(4, 2, 6), CVector(-2, -1, -3), CVector(2, 1, 3) },
        // A spot's range 10 and focal length 18 * 2 * 10 / 2: 100 across.
        { 0, CVector(2, 2, 10), CVector(-100, -100, 0), CVector(100, 100, 10) },
    };
    for (const auto& c : cases) {
        CLiteBulb bulb;
        bulb.lightInfo.lightType = (ELightType)c.type;
        bulb.lightInfo.size = c.size;
        setUp(bulb);
        const CBoundingBox3D& box = bulb.getBoundingBox();
        for (int k = 0; k < 3; k++) {
            EXPECT_NEAR((&c.min.x)[k], (&box.min.x)[k], 1e-4f) << c.type << " axis " << k;
            EXPECT_NEAR((&c.max.x)[k], (&box.max.x)[k], 1e-4f) << c.type << " axis " << k;
        }
        EXPECT_EQ(0u, bulb.flags & (kActorFlag_Drawn | kActorFlag_Collides)) << "no model: neither drawn nor hit";
    }
}

TEST_F(LiteBulbTest, ALightTypeNoLightHasIsTheLevelsError)
{
    // The values lie just below 0, just above 4 and far outside. Set-up is called directly because
    // the fixture's helper demands success, and the message must carry the offending number so
    // that a level's maker can find it.
    for (const int type : { -1, 5, 1000 }) {
        CLiteBulb bulb;
        bulb.lightInfo.lightType = (ELightType)type;
        DynamicString error;
        CStrList warnings;
        EXPECT_FALSE(bulb.setup(error, warnings)) << type;
        EXPECT_NE(nullptr, strstr((const char*)error, ("bogus light type " + std::to_string(type)).c_str()))
            << (const char*)error;
    }
}

TEST_F(LiteBulbTest, OnlyAModelWithBothSwitchPartsHasThemSwitched)
{
    const struct {
        const char* second;   // the model's second part
        bool switched;
    } cases[] = {
        { "light_off", true },
        { "shade", false },
    };
    for (const auto& c : cases) {
        SModelFile lamp;
        lamp.materials = { "plain" };
        lamp.parts.push_back(cubePart("light_on", 0, CVector(0, 0, 0), 0.2f));
        lamp.parts.push_back(cubePart(c.second, 0, CVector(0, 0, 0), 0.25f));
        lamp.box = CBoundingBox3D(CVector(-0.25f, -0.25f, -0.25f), CVector(0.25f, 0.25f, 0.25f));
        // Each case gets a model name of its own, so the second lamp is not mistaken for the
        // first.
        const std::string name = std::string("lamp_") + c.second;
        addModel(name, lamp);
        CLiteBulb bulb;
        bulb.modelInstance.setModelName((name + ".smb").c_str());
        bulb.isOn = false;
        bulb.useFlicker = true;
        bulb.collisionFlag = 1;
        setUp(bulb);
        EXPECT_EQ(c.switched, bulb.hasSwitchParts()) << c.second;
        EXPECT_EQ(u32(kActorFlag_Drawn | kActorFlag_Collides), bulb.flags & 5);
        // Part 0 is light_on and part 1 the case's second part. With a full pair exactly one of
        // the two shows at any time. Without it both stay visible through set-up, activation and
        // flicker, which is why the expectations are written as !c.switched.
        EXPECT_EQ(!c.switched, bulb.modelInstance.getPartStatus(0)) << "off at set-up";
        EXPECT_EQ(true, bulb.modelInstance.getPartStatus(1));
        bulb.activate(true);
        EXPECT_TRUE(bulb.modelInstance.getPartStatus(0));
        EXPECT_EQ(!c.switched, bulb.modelInstance.getPartStatus(1));
        // The flicker's first frame is an off phase.
        frame(bulb, 1.0f / 30.0f);
        EXPECT_EQ(!c.switched, bulb.modelInstance.getPartStatus(0));
        EXPECT_TRUE(bulb.modelInstance.getPartStatus(1));
    }
}

TEST_F(LiteBulbTest, TheGoboFramesOfLevelTextStayWithinTheTable)
{
    registerActorKinds();
    CLiteBulb bulb;
    // The lines run in order on one bulb, so each count carries over to the next. A refused count
    // leaves the default of 1, 32 is the largest accepted, and keys match in any letter case. A
    // frame index counts from 0 and must be below the current count, so index 31 works only after
    // the count has become 32.
    const struct {
        const char* key;
        const char* value;
        bool ok;
        int count;   // the frame count after it
    } lines[] = {
        { "goboCount", "33", false, 1 },
        { "goboCount", "-1", false, 1 },
        { "GOBOCOUNT", "2", true, 2 },
        { "goboList_1", "lights\\g1.tga", true, 2 },
        { "goboList_2", "lights\\g2.tga", true, 2 },   // past the count: not a frame
        { "goboCount", "32", true, 32 },
        { "goboList_31", "lights\\g3.tga", true, 32 },
        { "lightInfo.lightMode", "2", true, 32 },
        { "lightInfo.fallOff", "12.5", true, 32 },
    };
    for (const auto& l : lines) {
        DynamicString error;
        CInStreamMemory in(l.value, (int)strlen(l.value));
        EXPECT_EQ(l.ok, bulb.readPropertyText(l.key, in, error)) << l.key << " " << l.value;
        EXPECT_EQ(l.count, bulb.goboCount) << l.key << " " << l.value;
    }
    EXPECT_STREQ("lights\\g1.tga", bulb.goboList[1].name);
    // The line for frame 2 reported success but stored nothing, and raising the count to 32 later
    // did not bring its name back. Level text must therefore give the count before the frames.
    EXPECT_STREQ("", bulb.goboList[2].name);
    EXPECT_STREQ("lights\\g3.tga", bulb.goboList[31].name);
    EXPECT_EQ(eLightDirectional, bulb.lightInfo.lightType);
    EXPECT_EQ(12.5f, bulb.lightInfo.range);

    // Written out, the frames and the light's values read back.
    bulb.goboCount = 2;
    COutStreamMemory out;
    {
        CWriter writer(out);
        DynamicString error;
        ASSERT_TRUE(writer.beginBlock("bulb", error));
        ASSERT_TRUE(bulb.writeText(writer, error)) << (const char*)error;
        ASSERT_TRUE(writer.endBlock(error));
    }
    const std::string text((const char*)out.getBuffer(), out.getSize());
    EXPECT_NE(std::string::npos, text.find("goboCount = 2\n"));
    // The writer doubles the backslash: the stored name has one and the text has two.
    EXPECT_NE(std::string::npos, text.find("goboList_1 = lights\\\\g1.tga\n"));
    EXPECT_EQ(std::string::npos, text.find("goboList_2 ="));
    EXPECT_NE(std::string::npos, text.find("lightInfo.fallOff = 12.5"));
}

TEST_F(LiteBulbTest, ALightThatLightsNothingIsNotQueued)
{
    CLiteBulb bulb;
    bulb.lightInfo.lightSetFlag = false;
    bulb.lightInfo.lightActorFlag = false;
    setUp(bulb);
    EXPECT_FALSE(frame(bulb, 1.0f / 30.0f));
    // The flag takes effect on the next frame without another set-up, and lighting actors alone is
    // enough for the light to be queued.
    bulb.lightInfo.lightActorFlag = true;
    EXPECT_TRUE(frame(bulb, 1.0f / 30.0f));
    // No colour was set, so this is the default on colour.
    EXPECT_EQ(0x808080u, gDynamicLightQueue->lights[0].colour);
}

}   // namespace
