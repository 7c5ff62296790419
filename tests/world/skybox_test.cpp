// The sky record's reader, the layer kinds and their building blocks, the
// lightning envelope and the star field's use of the shared random state.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <string>
#include <vector>

#include "core/io/woxstream_memory.h"
#include "core/math/mathutil.h"
#include "core/text/strlist.h"
#include "core/text/woxstring.h"
#include "render/scene_fixture.h"
#include "support/apidll_recorder.h"
#include "world/portal_set.h"
#include "world/skybox.h"
#include "world/skybox_writer.h"

namespace {

// The tests write sky records with the engine's writer, load them back through CSkyBox::LoadBinary
// and compare slots, groups and error text; others set up layers directly and step them with
// process or reinit. The building blocks are also run alone, without a sky box. Star fields and
// lightning draw from gRandomNumber, so those tests seed it and predict the state that follows.
// The drawing tests use the global gSkyBox and read the recorded renderer calls, since a draw
// returns nothing to compare.
SSkyLayerSource layerOf(int kind)
{
    SSkyLayerSource l;
    l.kind = kind;
    l.texture = "sun.tga";
    return l;
}

// Besides the result, consumed keeps the stream position after the load, so a test can prove that
// the reader took the whole record and no more.
struct SLoad {
    int result;
    DynamicString error;
    int consumed;
};

SLoad loadSky(CSkyBox& sky, const std::vector<u8>& bytes)
{
    CInStreamMemory in(bytes.data(), (int)bytes.size());
    CStrList warnings;
    SLoad r;
    r.result = sky.LoadBinary(in, r.error, warnings);
    r.consumed = in.tell();
    return r;
}

class SkyBoxTest : public testing::Test {
protected:
    void TearDown() override { sky.reset(); }
    CSkyBox sky;
};

TEST_F(SkyBoxTest, AnEmptyRecordStillReadsTheMoonAndAllFiftyGroups)
{
    SSkySource source;
    source.moonDirection = CVector(0.0f, -1.0f, 0.5f);
    source.moonColour[0] = 10;
    source.moonColour[1] = 20;
    source.moonColour[2] = 30;
    // The values run from 1 to 148 without a repeat, so a group read into the wrong slot or from a
    // shifted offset can't match.
    for (int i = 0; i < 50; i++)
        source.groups[i] = i * 3 + 1;
    std::vector<u8> bytes;
    writeSkyRecord(bytes, source);
    // The layer count, the moon's direction and colour, and fifty groups of 4 bytes each: 228
    // bytes in a record without layers.
    ASSERT_EQ(4u + 12 + 12 + 200, bytes.size());

    const SLoad r = loadSky(sky, bytes);
    ASSERT_EQ(1, r.result) << (const char*)r.error;
    EXPECT_EQ((int)bytes.size(), r.consumed);
    EXPECT_EQ(1, sky.isEmpty());
    for (int i = 0; i < 50; i++)
        EXPECT_EQ(i * 3 + 1, sky.layerGroup[i]) << "slot " << i;
    EXPECT_EQ(10, gPortalSet->moonColour[0]);
    EXPECT_EQ(20, gPortalSet->moonColour[1]);
    EXPECT_EQ(30, gPortalSet->moonColour[2]);
}

TEST_F(SkyBoxTest, EveryKindReadsExactlyItsRecordIntoItsSlot)
{
    SSkySource source;
    for (int kind = 1; kind <= 5; kind++)
        source.layers.push_back(layerOf(kind));
    std::vector<u8> bytes;
    writeSkyRecord(bytes, source);
    size_t expected = 4 + 12 + 12 + 200;
    // Each layer adds 4 bytes ahead of the record of its own kind, whose length differs from kind
    // to kind.
    for (int kind = 1; kind <= 5; kind++)
        expected += 4 + kSkyLayerRecordSize[kind];
    ASSERT_EQ(expected, bytes.size());

    const SLoad r = loadSky(sky, bytes);
    ASSERT_EQ(1, r.result) << (const char*)r.error;
    EXPECT_EQ((int)bytes.size(), r.consumed);
    // Kind k was written as layer k - 1 and must come back in that slot. An accessor returns null
    // when the kind lacks the block, so callers have to check before use; the star field, kind 4,
    // is the one kind without a spin.
    for (int kind = 1; kind <= 5; kind++) {
        SkyBoxLayerInfo* l = sky.getLayer(kind - 1);
        ASSERT_NE(nullptr, l);
        EXPECT_EQ(kind, l->layerType);
        EXPECT_EQ(1, l->loaded);
        EXPECT_EQ(1, l->visible);
        ASSERT_NE(nullptr, l->GetCommon());
        EXPECT_STREQ("sun.tga", l->GetCommon()->texture.name);
        // Which blocks each kind answers for.
        EXPECT_EQ(kind == 1 || kind == 5, l->GetModel() != nullptr) << kind;
        EXPECT_EQ(kind == 4, l->GetStars() != nullptr) << kind;
        EXPECT_EQ(kind == 2 || kind == 3, l->GetSize() != nullptr) << kind;
        EXPECT_EQ(kind == 3, l->GetFade() != nullptr) << kind;
        EXPECT_EQ(kind == 2, l->GetWorldRotation() != nullptr) << kind;
        EXPECT_EQ(kind == 3 || kind == 5, l->GetTranslation() != nullptr) << kind;
        EXPECT_EQ(kind != 4, l->GetSpin() != nullptr) << kind;
    }
    EXPECT_EQ(0, sky.isEmpty());
}

TEST_F(SkyBoxTest, BadRecordsFailWithTheirReason)
{
    struct Case {
        const char* what;
        std::vector<u8> bytes;
        const char* reason;
    };
    auto record = [](std::vector<SSkyLayerSource> layers) {
        SSkySource s;
        s.layers = layers;
        std::vector<u8> out;
        writeSkyRecord(out, s);
        return out;
    };
    SSkyLayerSource noModel = layerOf(eSkyBoxLayerDome);
    noModel.model = "";
    SSkyLayerSource tooManyStars = layerOf(eSkyBoxLayerStarField);
    tooManyStars.starCount = 257;
    // The count is the record's first word, low byte first. Setting byte 0 of an empty record to
    // 51 claims 51 layers, one more than fit, and setting the top bit of byte 3 makes the count
    // negative. The limit has to be checked at both ends before any slot is filled.
    std::vector<u8> tooMany = record({});
    tooMany[0] = 51;
    std::vector<u8> negative = record({});
    negative[3] = 0x80;
    const std::vector<u8> whole = record({layerOf(eSkyBoxLayerCloud)});
    const Case cases[] = {
        {"kind 0", record({layerOf(0)}), "invalid layer type 0 in slot 0"},
        {"kind 6", record({layerOf(6)}), "invalid layer type 6 in slot 0"},
        {"kind -1", record({layerOf(-1)}), "invalid layer type -1 in slot 0"},
        {"a dome naming no model", record({noModel}), "names no model"},
        {"257 stars", record({tooManyStars}), "257 stars, at most 256 fit"},
        {"51 layers", tooMany, "51 layers, at most 50 fit"},
        {"a negative count", negative, "at most 50 fit"},
        {"cut in a layer", std::vector<u8>(whole.begin(), whole.begin() + 100), "ends early"},
        {"cut in the groups", std::vector<u8>(whole.begin(), whole.end() - 1), "ends early"},
        {"nothing", {}, "ends early"},
    };
    for (const Case& c : cases) {
        // A new box for each case keeps whatever a failed load left behind away from the next one.
        CSkyBox box;
        const SLoad r = loadSky(box, c.bytes);
        EXPECT_EQ(0, r.result) << c.what;
        EXPECT_NE(nullptr, strstr(r.error, c.reason)) << c.what << ": " << (const char*)r.error;
        // Bad data must be reported as such; a bad count or a short stream may not surface as a
        // failed allocation.
        EXPECT_EQ(nullptr, strstr(r.error, "out of memory")) << c.what;
        box.reset();
    }
}

TEST_F(SkyBoxTest, NameFieldsEndInsideTheirField)
{
    // Names filling their whole field without a terminator.
    SSkyLayerSource l = layerOf(eSkyBoxLayerModel);
    l.texture = std::string(80, 't');
    l.material = std::string(300, 'm');
    l.model = std::string(200, 'x');
    SSkySource source;
    source.layers = {l};
    std::vector<u8> bytes;
    writeSkyRecord(bytes, source);
    // The count and the kind take 4 bytes each, so the texture name starts at 8. Its 64 bytes put
    // the material name at 72, and the model name starts at 336, 8 bytes after the material's 256
    // end. The fields are overwritten in the finished bytes, leaving no terminator in any of them.
    const size_t texture = 8, material = texture + 64, model = texture + 328;
    memset(&bytes[texture], 't', 64);
    memset(&bytes[material], 'm', 256);
    memset(&bytes[model], 'x', 128);

    const SLoad r = loadSky(sky, bytes);
    ASSERT_EQ(1, r.result) << (const char*)r.error;
    SkyBoxLayerCommon* common = sky.getLayer(0)->GetCommon();
    // One byte of each field is given up for the terminator: 63 of 64 characters stay, and 255 of
    // 256 for the material.
    EXPECT_EQ(63u, strlen(common->texture.name));
    EXPECT_EQ(255, common->materialName.length());
}

TEST_F(SkyBoxTest, SetLayerTypeKeepsASameKindLayerAndReplacesAnother)
{
    // An empty slot gets a new layer with its kind's defaults. The visible flag set below serves
    // as a mark: asking for the same kind again must return the same object with the mark still on
    // it.
    ASSERT_EQ(1, sky.SetLayerType(3, eSkyBoxLayerCloud));
    SkyBoxLayerInfo* cloud = sky.getLayer(3);
    EXPECT_EQ(100.0f, cloud->GetSize()->sizeX);
    EXPECT_EQ(100.0f, cloud->GetTranslation()->startPosition.y);
    cloud->visible = 1;
    EXPECT_EQ(1, sky.SetLayerType(3, eSkyBoxLayerCloud));
    EXPECT_EQ(cloud, sky.getLayer(3));
    EXPECT_EQ(1, sky.getLayer(3)->visible);

    // Another kind replaces the layer, so the mark is gone and the new layer starts hidden with
    // the default texture.
    ASSERT_EQ(1, sky.SetLayerType(3, eSkyBoxLayerStarField));
    EXPECT_EQ(0, sky.getLayer(3)->visible);
    EXPECT_STREQ("white.tga", sky.getLayer(3)->GetCommon()->texture.name);

    ASSERT_EQ(1, sky.SetLayerType(0, eSkyBoxLayerDome));
    EXPECT_EQ(CVector(0, -1, 0), *sky.getLayer(0)->GetPosition());
    ASSERT_EQ(1, sky.SetLayerType(1, eSkyBoxLayerModel));
    EXPECT_EQ(CVector(0, -1, 0), sky.getLayer(1)->GetTranslation()->startPosition);

    EXPECT_EQ(0, sky.SetLayerType(50, eSkyBoxLayerDome));
    EXPECT_EQ(0, sky.SetLayerType(-1, eSkyBoxLayerDome));
    // The slot is valid but the kind isn't. The call fails and still drops the star field that was
    // there, so a failed change leaves the slot empty.
    EXPECT_EQ(0, sky.SetLayerType(3, 9));
    EXPECT_EQ(nullptr, sky.getLayer(3));
}

TEST_F(SkyBoxTest, LightningOfHalfOneAndTwoLastsThreeAndAHalfSeconds)
{
    sky.setLightning(0.5f, 1.0f, 2.0f);
    EXPECT_FLOAT_EQ(3.5f, sky.lightningTime);
    struct Case {
        float left;
        float envelope;
    };
    // The envelope is looked up by the time left, so the rows run from start to end. With 3.25 s
    // left, 0.25 s of the 0.5 s attack have passed, giving 0.5; from 3 s to 2 s it holds 1; with 1
    // s left, half of the 2 s decay remains, giving 0.5 again.
    const Case cases[] = {
        {3.5f, 0.0f}, {3.25f, 0.5f}, {3.0f, 1.0f}, {2.5f, 1.0f}, {2.0f, 1.0f}, {1.0f, 0.5f}, {0.0f, 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(c.envelope, sky.lightningEnvelope(c.left), 1e-6f) << c.left << " s left";

    // The frame step counts it down to 0, never below.
    for (int i = 0; i < 3; i++)
        sky.process(1.0f);
    // Three steps take 3.5 down to 0.5; the fourth would reach -0.5 and is held at 0.
    EXPECT_FLOAT_EQ(0.5f, sky.lightningTime);
    sky.process(1.0f);
    EXPECT_EQ(0.0f, sky.lightningTime);
}

TEST_F(SkyBoxTest, AnglesFollowAtMostAFifthOfARadianASecondUnlessSlammed)
{
    // The arguments come as pitch, bank, heading, so 2 goes to the bank and 3 to the heading.
    // Without the slam only the desired angles change; process then moves each current angle by at
    // most 0.2 a second, which is 0.1 in half a second.
    sky.setAngles(1.0f, 2.0f, 3.0f, false);
    EXPECT_EQ(0.0f, sky.currentAngles.pitch);
    sky.process(0.5f);
    EXPECT_FLOAT_EQ(0.1f, sky.currentAngles.pitch);     // bank argument goes to bank
    EXPECT_FLOAT_EQ(0.1f, sky.currentAngles.heading);
    EXPECT_FLOAT_EQ(0.1f, sky.currentAngles.bank);
    EXPECT_FLOAT_EQ(3.0f, sky.desiredAngles.heading);
    EXPECT_FLOAT_EQ(2.0f, sky.desiredAngles.bank);
    sky.setAngles(1.0f, 2.0f, 3.0f, true);
    EXPECT_FLOAT_EQ(3.0f, sky.currentAngles.heading);
}

TEST_F(SkyBoxTest, EveryStarTakesThreeDrawsAndEveryRestartMakesANewSky)
{
    ASSERT_EQ(1, sky.SetLayerType(0, eSkyBoxLayerStarField));
    SkyBoxLayerStars* stars = sky.getLayer(0)->GetStars();
    // No record was read here, so the slot is marked as loaded by hand.
    sky.getLayer(0)->loaded = 1;
    sky.getLayer(0)->GetCommon()->opacity = 0.5f;
    DynamicString error;
    CStrList warnings;
    for (int count : {0, 1, 7}) {
        stars->starCount = count;
        gRandomNumber = 12345;
        u32 expected = 12345;
        // This steps the generator's own formula three times for each star. With 0 stars the state
        // must stay at the seed, and with 7 it must be 21 steps on; an extra draw anywhere in the
        // restart would change it.
        for (int i = 0; i < 3 * count; i++)
            expected = (expected * 1103515245u + 12345u) & 0x7FFFFFFFu;
        ASSERT_EQ(1, sky.reinit(error, warnings));
        EXPECT_EQ(expected, gRandomNumber) << count << " stars";
    }
    // Alpha 127 at opacity 0.5; elevations from 9° to 72°; the quad's corners
    // 0.1° either side of the star.
    const SD3DLVertex first = stars->vertices[0];
    EXPECT_EQ(127u, first.color >> 24);
    // The loop above ended with 7 stars, so 28 vertices are checked. The elevation comes back from
    // the height over the radius of 1000, and the slack of 0.002 covers the corner offset of 0.1°,
    // about 0.00175 radians.
    for (int i = 0; i < stars->starCount * 4; i++) {
        const SD3DLVertex& v = stars->vertices[i];
        const float elevation = asinf(v.y / 1000.0f);
        EXPECT_GE(elevation, 0.157f - 0.002f);
        EXPECT_LE(elevation, 1.2567f + 0.002f);
        EXPECT_NEAR(1000.0f, sqrtf(v.x * v.x + v.y * v.y + v.z * v.z), 0.01f);
    }
    // Each star is a quad of four vertices drawn as two triangles sharing a diagonal, and the next
    // star's indices are the same six plus 4.
    EXPECT_EQ((std::vector<u16>{0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}),
              std::vector<u16>(stars->indices, stars->indices + 12));
    // The seed isn't set again, so this restart continues from the advanced state and places the
    // stars elsewhere.
    ASSERT_EQ(1, sky.reinit(error, warnings));
    EXPECT_NE(first.x, stars->vertices[0].x);
}

// ---- The building blocks ----------------------------------------------------------------------------

TEST(SkyBlocks, TranslatingWrapsJustInsideItsRadiusOnTheSideItLeaves)
{
    struct Case {
        CVector start, velocity;
        float steps;
        CVector expected;
    };
    const Case cases[] = {
        // Exactly at the radius it stays; past it, it comes in at -k, where
        // k = 1000 - 0.00001 is 1000 in single precision.
        {CVector(0, 100, 0), CVector(10, 0, 0), 100, CVector(1000, 100, 0)},
        {CVector(0, 100, 0), CVector(10, 0, 0), 101, CVector(-1000, 100, 0)},
        // No velocity outside the radius: it stays.
        {CVector(2000, 50, 0), CVector(0, 0, 0), 3, CVector(2000, 50, 0)},
        // Purely vertical drift outside the radius stays finite.
        {CVector(2000, 50, 0), CVector(0, 5, 0), 2, CVector(2000, 60, 0)},
    };
    // ReInit must come first, as it puts the current position at the start. The first row also
    // shows that height doesn't count towards the radius: at x = 1000 and y = 100 the full
    // distance is about 1005, yet the position hasn't wrapped.
    for (const Case& c : cases) {
        SkyBoxLayerTranslating t;
        t.startPosition = c.start;
        t.velocity = c.velocity;
        t.ReInit();
        for (int i = 0; i < (int)c.steps; i++)
            t.Process(1.0f);
        EXPECT_NEAR(c.expected.x, t.currentPosition.x, 1e-3f) << c.steps;
        EXPECT_NEAR(c.expected.y, t.currentPosition.y, 1e-3f) << c.steps;
        EXPECT_NEAR(c.expected.z, t.currentPosition.z, 1e-3f) << c.steps;
    }
}

TEST(SkyBlocks, SpinningWrapsFadingFadesAndOrbitsFollowTheirAngles)
{
    SkyBoxLayerSpinning spin;
    spin.spinRate = CEulerAngles(0.0f, 4.0f, 0.0f);
    spin.ReInit();
    spin.Process(1.0f);
    // A turn of 4 radians is past half a circle, so it comes back as the same direction one full
    // turn lower, about -2.28.
    EXPECT_NEAR(4.0f - 6.2831853f, spin.GetCurrentSelfOrientation().heading, 1e-5f);

    SkyBoxLayerFading fade;
    struct Case {
        float distance, opacity;
    };
    // With the default fade distance of 1000 the opacity falls in a straight line: 1 - 250 / 1000
    // = 0.75. Farther out it stays at 0 and doesn't go negative.
    for (const Case& c : {Case{0.0f, 1.0f}, Case{250.0f, 0.75f}, Case{1000.0f, 0.0f}, Case{5000.0f, 0.0f}}) {
        fade.Process(c.distance);
        EXPECT_FLOAT_EQ(c.opacity, fade.GetCurrentOpacity()) << c.distance;
    }

    SkyBoxLayerWorldRotating orbit;
    // A heading of a quarter turn puts the orbit on the +x axis at its default distance of 100.
    // Negative pitch raises it, so one second at minus a quarter turn brings it overhead.
    orbit.startAngles = CEulerAngles(0.0f, 1.5707964f, 0.0f);
    orbit.ReInit();
    EXPECT_NEAR(100.0f, orbit.GetCurrentPosition().x, 1e-3f);
    EXPECT_NEAR(0.0f, orbit.GetCurrentPosition().y, 1e-3f);
    EXPECT_NEAR(0.0f, orbit.GetCurrentPosition().z, 1e-3f);
    orbit.rotationRate = CEulerAngles(-1.5707964f, 0.0f, 0.0f);
    orbit.Process(1.0f);   // straight up
    EXPECT_NEAR(100.0f, orbit.GetCurrentPosition().y, 1e-3f);
}

}   // namespace

namespace {

TEST(SkyBlocks, OpacitiesOutsideZeroToOneHoldToTheAlphaByte)
{
    struct Case {
        float opacity;
        u32 alpha;
    };
    // The product is cut, not rounded: 0.5 * 255 = 127.5 gives 127. Values out of range, and NaN,
    // have to be settled before the conversion, because converting a float that doesn't fit an
    // integer type is undefined in C++.
    const Case cases[] = {{0.5f, 127}, {1.0f, 255}, {0.0f, 0}, {7.5f, 255}, {-2.0f, 0}, {1e30f, 255}, {NAN, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(c.alpha, skyAlphaByte(c.opacity)) << c.opacity;
}

}   // namespace

namespace {

class SkyBoxDrawTest : public SceneTest {
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        bindRecordingEntries(recordingEntries(), 1);
        gSkyBox->reset();
        ASSERT_EQ(1, gSkyBox->SetLayerType(0, eSkyBoxLayerBillboard));
        SkyBoxLayerInfo* l = gSkyBox->getLayer(0);
        l->loaded = l->visible = 1;
        l->GetCommon()->SetTextureName("");
    }
    void TearDown() override
    {
        gSkyBox->reset();
        SceneTest::TearDown();
    }
    // The clears and quads one draw of the group sends.
    static std::vector<std::string> draw(int group)
    {
        // Taking the calls once before the draw discards what was recorded earlier. Each kept line
        // is cut at its first comma, leaving the call's name and first argument, so the expected
        // strings don't depend on pointers or counts.
        takeRecordedCalls();
        gSkyBox->draw(group);
        std::vector<std::string> out;
        for (const std::string& line : takeRecordedCalls())
            if (line.rfind("clear(", 0) == 0 || line.rfind("polyList", 0) == 0)
                out.push_back(line.substr(0, line.find(',')));
        return out;
    }
};

TEST_F(SkyBoxDrawTest, AnOpaqueShownFirstLayerSparesTheClear)
{
    struct Case {
        float opacity;
        int visible;
        int group;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {1.0f, 1, 0, {"polyListD3DL(ptr"}},
        {0.5f, 1, 0, {"clear(35", "polyListD3DL(ptr"}},
        {1.0f, 0, 0, {"clear(35"}},
        // A group no slot carries: the clear by slot 0, no layer drawn.
        {1.0f, 1, 7, {}},
    };
    for (const Case& c : cases) {
        gSkyBox->getLayer(0)->GetCommon()->opacity = c.opacity;
        draw(c.group);   // a change of group restarts and shows every layer first
        // The flag has to be set after the first draw, which would otherwise turn it back on. The
        // second draw uses the same group, so nothing restarts and the hidden layer stays hidden.
        gSkyBox->getLayer(0)->visible = (u8)c.visible;
        EXPECT_EQ(c.calls, draw(c.group)) << c.opacity << " " << c.visible << " " << c.group;
    }
    // The camera's clipping planes come back after the sky's own.
    EXPECT_EQ(1.0f, CMini3D::nearClip);
    EXPECT_EQ(1000.0f, CMini3D::farClip);
}

TEST_F(SkyBoxDrawTest, LightningAddsOneFillOrAnOpaqueOneFirst)
{
    struct Case {
        u32 state;            // the shared generator before the draw
        int fills;
    };
    // Envelope 1: the flash strength is the draw itself.
    gSkyBox->setLightning(0.0f, 10.0f, 0.0f);
    // The states sit on either side of the 0.5 threshold. From 0 the next state is 12345, a
    // strength near 0.000006, and one fill is drawn. From 0x40000000 it is 0x40003039, just over
    // 0.5, and there are two.
    for (const Case& c : {Case{0, 1}, Case{0x40000000, 2}}) {
        u32 next = (c.state * 1103515245u + 12345u) & 0x7FFFFFFFu;
        // The state has 31 bits, so scaling by 2 to the power -31 gives a strength from 0 up to 1.
        const float f = (float)next * 0x1p-31f;
        gRandomNumber = c.state;
        takeRecordedCalls();
        gSkyBox->draw(3);
        int fills = 0;
        for (const std::string& line : takeRecordedCalls())
            fills += line.rfind("quadList", 0) == 0;
        EXPECT_FLOAT_EQ(f, gSkyBox->lightningLevel) << c.state;
        EXPECT_EQ(f > 0.5f ? 2 : 1, fills) << c.state;
    }
}

}   // namespace
