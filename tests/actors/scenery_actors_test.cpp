// The level's scenery actors: the way point's flags, the light shaft's
// colour presets, stirred dust and fades, the fog's piece counts and fill,
// the sign's scrolling and clipping, and the render-to-texture manager's
// claim of a special texture.
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "actors/rtt_gizmo.h"
#include "actors/sign.h"
#include "actors/volfog.h"
#include "actors/vollite.h"
#include "actors/waypoint.h"
#include "core/io/woxstream_memory.h"
#include "core/text/strlist.h"
#include "platform/gx/render_texture_sizes.h"
#include "platform/gx/vertex_formats.h"
#include "render/resources/font.h"
#include "render/resources/mini3d.h"
#include "support/actor_support.h"
#include "world/baseview.h"
#include "render/scene/display_list.h"
#include "support/font_support.h"
#include "support/set_builder.h"
#include "world/portal_set.h"

namespace {

// Actors are built straight in code, given their fields, and then set up or stepped with fixed
// times, and their state is compared with tables of expected values. The helper below runs an
// actor's setup and hands back its result, with the reason and the warnings for callers that ask
// for them. Fields go in before setup or init, which work from them. The sign's font and the
// special texture table are globals shared by the whole program, so the tests that change them
// keep the old value and write it back at the end.
bool setUp(CActor& actor, std::string* error = nullptr, CStrList* warnings = nullptr)
{
    DynamicString reason;
    CStrList ignored;
    const bool ok = actor.setup(reason, warnings ? *warnings : ignored);
    // The reason lives in a local string, so its text is copied out before the return. It is
    // copied on success as well, which lets a caller print it whatever the result.
    if (error)
        *error = (const char*)reason;
    return ok;
}

using SceneryTest = ActorTest;

TEST_F(SceneryTest, AWayPointIsNeverDrawnCollidedWithOrProcessed)
{
    CWayPoint* w = make<CWayPoint>("WP");
    // All three flags are switched on first, so the check below passes only if setup itself clears
    // them.
    w->flags |= kActorFlag_Drawn | kActorFlag_Collides | kActorFlag_Processes;
    ASSERT_TRUE(setUp(*w));
    EXPECT_EQ(0u, w->flags & (kActorFlag_Drawn | kActorFlag_Collides | kActorFlag_Processes));
    EXPECT_EQ(3, CWayPoint::kFileVersion);
}

TEST_F(SceneryTest, ALightShaftsColourPresetsFallBackToGrey)
{
    // Colours have alpha in the top byte, then red, green and blue. The outer colour is read from
    // the beam's layer 1 and the inner one from layer 0, so swapping the layers would fail the
    // coloured rows.
    const struct {
        int colour;
        u32 outer, inner, light;
    } kCases[] = {
        { 2, 0xFF280000u, 0xFF111111u, 0xFFFF0000u },    // red
        { 5, 0xFF000028u, 0xFF111111u, 0xFF0000FFu },    // blue
        { 0, 0xFF060605u, 0xFF333333u, 0xFFFFFFFFu },    // grey
        { 99, 0xFF060605u, 0xFF333333u, 0xFFFFFFFFu },   // no such preset: grey
        { -1, 0xFF060605u, 0xFF333333u, 0xFFFFFFFFu },
    };
    for (const auto& c : kCases) {
        CVolLite light;
        light.color = c.colour;
        light.init();
        EXPECT_EQ(c.outer, light.getShaft().beam.layer[1].startColour) << c.colour;
        EXPECT_EQ(c.inner, light.getShaft().beam.layer[0].startColour) << c.colour;
        // lightColour takes the raw number without a light, so it needs its own fall-back: 99 and
        // -1 must give white here too, not only in the shaft's layers.
        EXPECT_EQ(c.light, CVolLite::lightColour(c.colour)) << c.colour;
    }
}

TEST_F(SceneryTest, StirredDustRampsHoldsAndFades)
{
    // The first row lasts 1 + 2 + 1 = 4 s, or eight steps. It is half way up after 0.5 s, holds 1
    // until 3 s, and is half way down at 3.5 s. The second row has no ramps, so it is full at the
    // first step and gone at 2 s.
    const struct {
        float rampUp, sustain, rampDown;
        // The stir level after each half second.
        std::vector<float> levels;
    } kCases[] = {
        { 1.0f, 2.0f, 1.0f, { 0.5f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.5f, 0.0f } },
        { 0.0f, 2.0f, 0.0f, { 1.0f, 1.0f, 1.0f, 0.0f } },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.rampUp);
        CVolLite light;
        light.dustType = CVolLite::eDustStirred;
        light.stirDust(c.rampUp, c.sustain, c.rampDown);
        // Dust counts as drawn as soon as it is stirred, before a step has raised its level.
        EXPECT_TRUE(light.isDustDrawn());
        for (size_t i = 0; i < c.levels.size(); i++) {
            light.processDust(0.5f);
            // Once the time has run out the level is taken as 0 without asking stirLevel. Steps of
            // 0.5 are exact in binary, so they add up to 4 s and 2 s with no remainder left over.
            const float level = light.getDustRemaining() > 0.0f ? light.stirLevel() : 0.0f;
            EXPECT_NEAR(c.levels[i], level, 1e-5f) << "after " << 0.5f * (i + 1) << " s";
        }
        EXPECT_FALSE(light.isDustDrawn());
        EXPECT_EQ(0u, light.flags & kActorFlag_Processes) << "nothing left to turn";
    }
}

TEST_F(SceneryTest, AFadeOutEndsWithTheLightDisabledAndZeroDurationsDoNothing)
{
    CVolLite* light = make<CVolLite>("Shaft");
    light->init();
    light->fadeOut(0.0f);
    light->fadeIn(-1.0f);
    EXPECT_EQ(CVolLite::eFadeNone, light->getFadeState());
    light->fadeOut(2.0f);
    // Three steps make 1.5 s of the 2 s fade. That the light is still enabled afterwards also
    // shows that the zero-length fadeOut above did not switch it off.
    for (int i = 0; i < 3; i++)
        light->processFade(0.5f);
    EXPECT_TRUE(light->isEnabled()) << "half a second left";
    EXPECT_EQ(CVolLite::eFadeOut, light->getFadeState());
    light->processFade(0.5f);
    EXPECT_FALSE(light->isEnabled());
    EXPECT_EQ(CVolLite::eFadeNone, light->getFadeState());
}

TEST_F(SceneryTest, TheFogsPieceCountIsCheckedAndAFogWithoutFillTimeIsFullAtOnce)
{
    // Only a negative count makes setup fail; one that is too large is cut with a warning and
    // setup succeeds. A fill time of 4 s starts the fog at 0, while no fill time starts it at 1.
    const struct {
        int pieces;
        float fillTime;
        bool ok;
        int kept;
        float fillAtStart;
        const char* cut;   // the warning, when the count is cut
    } kCases[] = {
        { 0, 0.0f, true, 0, 1.0f, nullptr },
        { 10, 0.0f, true, 10, 1.0f, nullptr },
        { 10, 4.0f, true, 10, 0.0f, nullptr },
        { -1, 0.0f, false, 0, 1.0f, nullptr },
        { 1000000, 0.0f, true, CVolFog::kMaxPieces, 1.0f, "Fog 'Haze' has 1000000 pieces; 4096 are kept" },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pieces);
        CVolFog* fog = make<CVolFog>("Haze");
        fog->pieceCount = c.pieces;
        fog->fillTime = c.fillTime;
        fog->fogTex.setName("");   // no texture to load
        std::string error;
        CStrList warnings;
        ASSERT_EQ(c.ok, setUp(*fog, &error, &warnings)) << error;
        if (!c.ok) {
            EXPECT_EQ("Fog 'Haze' has a negative piece count -1", error);
            // A refused fog is not looked at further, so the kept and fillAtStart values in its
            // row are never compared.
            continue;
        }
        EXPECT_EQ(c.kept, fog->getPieceCount());
        EXPECT_EQ(c.fillAtStart, fog->getFillFactor());
        // The message is looked for anywhere in the list, so its place among other warnings does
        // not matter.
        bool warned = false;
        for (int i = 0; i < warnings.n(); i++)
            warned = warned || (c.cut && !strcmp(warnings[i], c.cut));
        EXPECT_EQ(c.cut != nullptr, warned);
        for (int i = 0; i < fog->getPieceCount(); i++) {
            const CVector& p = fog->getPiecePosition(i);
            // The box is centred on 0 in x but stands on 0 in y: a size of 8 by 3 would allow x
            // from -4 to 4 and y from 0 to 3.
            ASSERT_TRUE(p.x >= -fog->size.x / 2 && p.x <= fog->size.x / 2 && p.y >= 0 && p.y <= fog->size.y) << i;
        }
    }
}

// A sign font whose glyphs are ten texels square: at a board one foot high
// each character is a foot wide.
class SignTest : public SceneryTest {
protected:
    void SetUp() override
    {
        SceneryTest::SetUp();
        const std::vector<SFontFixtureGlyph> glyphs = { { "a", 0, 0, 0, 10, 10, 0 }, { "b", 0, 10, 0, 10, 10, 0 } };
        SFontFixtureHeader header;
        header.maxHeight = header.maxWidth = 10;
        const std::string text = fontFileV3(glyphs, header);
        CInStreamMemory in(text.data(), (int)text.size());
        DynamicString reason;
        CStrList warnings;
        ASSERT_TRUE(font.loadFnt(in, "ui\\Matrix.fnt", reason, warnings)) << (const char*)reason;
        saved = CSign::matrixFont;
        // Signs find their font through this static pointer, so it has to be in place before a
        // test sets up a sign or adds a character.
        CSign::matrixFont = &font;
    }
    void TearDown() override
    {
        // The font is a member and dies with the fixture after TearDown, so the static pointer
        // must let go of it here or it would be left dangling.
        CSign::matrixFont = saved;
        SceneryTest::TearDown();
    }
    CBitFont font;
    CBitFont* saved = nullptr;
};

TEST_F(SignTest, ATextScrollsAndWrapsAtItsWidth)
{
    CSign* sign = make<CSign>("Marquee");
    sign->setMessage("ababab");
    ASSERT_TRUE(setUp(*sign));
    // Six characters of one foot each. The steps below wrap at this width, so the test stops here
    // if it is wrong.
    ASSERT_FLOAT_EQ(6.0f, sign->getTextWidth());
    // At -3 feet a second the offset wraps from 0 to the text's width, and
    // runs down to 0 again in 2 s.
    const struct {
        // The overshoot is dropped at the wrap: 0.1 s from 0 would reach -0.3, and the offset
        // becomes 6, not 5.7. Then 1 s takes off 3 and 0.9 s takes off 2.7, leaving 0.3. Landing
        // on 0 does not wrap yet; the next step does.
        float dt, offset;
    } kSteps[] = { { 0.1f, 6.0f }, { 1.0f, 3.0f }, { 0.9f, 0.3f }, { 0.1f, 0.0f }, { 0.1f, 6.0f } };
    for (const auto& s : kSteps) {
        sign->process(s.dt);
        EXPECT_NEAR(s.offset, sign->getOffset(), 1e-4f);
    }
    // A text longer than the message buffer is cut to 255 characters.
    sign->setMessage(std::string(400, 'a').c_str());
    EXPECT_EQ(CSign::kMessageSize - 1, sign->getLength());
}

TEST_F(SignTest, ACharacterAcrossTheBoardsEdgeIsClippedAndOneBeyondItAddsNothing)
{
    CSign* sign = make<CSign>("Marquee");
    // The sign has no message; it is set up for its width and height, which are passed to
    // addCharacter.
    ASSERT_TRUE(setUp(*sign));
    const SBitFontGlyph* g = font.getCharInfo("a");
    ASSERT_NE(nullptr, g);
    // With the pen at -5.5 the character spans -5.5 to -4.5. The half left of -5 is cut away, so
    // the quad runs from -5 to -4.5 and its left u moves half way across the glyph. That keeps the
    // visible half unsquashed.
    const struct {
        float pen;           // x of the character's left side; the board is -5 to 5
        int vertices;
        float left, right;   // of the quad
        float uLeft;         // the texture's left edge moves in as the quad is cut
    } kCases[] = {
        { 0.0f, 4, 0.0f, 1.0f, g->uMin },
        { -5.5f, 4, -5.0f, -4.5f, g->uMin + 0.5f * (g->uMax - g->uMin) },   // half clipped
        { -7.0f, 0, 0, 0, 0 },
        { 5.5f, 0, 0, 0, 0 },
    };
    for (const auto& c : kCases) {
        // Room for exactly one character: a quad of four vertices, and two triangles of three
        // indices each.
        SD3DLVertex vertices[4] = {};
        u16 indices[6] = {};
        int vertexCount = 0, triangleCount = 0;
        // The pen is static and addCharacter moves it, so each case has to place it afresh.
        CSign::mx = c.pen;
        CSign::my = 0.0f;
        CSign::addCharacter('a', sign->width, sign->height, vertices, vertexCount, indices, triangleCount);
        // The pen moves on even when nothing was added; otherwise the characters after a hidden
        // one would slide into its place.
        EXPECT_FLOAT_EQ(c.pen + 1.0f, CSign::mx) << "the pen advances a character";
        ASSERT_EQ(c.vertices, vertexCount) << c.pen;
        if (!vertexCount)
            continue;
        // Vertex 0 is taken as a left corner and vertex 2 as a right one, so a new vertex order in
        // addCharacter needs a change here.
        EXPECT_FLOAT_EQ(c.left, vertices[0].x) << c.pen;
        EXPECT_FLOAT_EQ(c.right, vertices[2].x) << c.pen;
        EXPECT_NEAR(c.uLeft, vertices[0].u, 1e-6f) << c.pen;
    }
}

TEST(RTTGizmoManager, ClaimsOneSpecialTextureOnlyWhileOneIsFree)
{
    const SSpecialTextures saved = gSpecialTextures;
    const struct {
        int taken;
        int claimed;   // the manager's texture afterwards
    } kCases[] = { { 0, 0 }, { 5, 5 }, { 30, 30 }, { 31, -1 }, { 32, -1 } };
    for (const auto& c : kCases) {
        gSpecialTextures.userTextureCount = c.taken;
        CRTTGizmoManager manager;
        EXPECT_EQ(-1, manager.getSpecialTexture());
        manager.setupSpecialTextures();
        EXPECT_EQ(c.claimed, manager.getSpecialTexture()) << c.taken;
        EXPECT_EQ(c.taken + (c.claimed >= 0), gSpecialTextures.userTextureCount) << c.taken;
        // The table made afresh for the next screen: the same claim again.
        gSpecialTextures.userTextureCount = c.taken;
        manager.setupSpecialTextures();
        EXPECT_EQ(c.claimed, manager.getSpecialTexture()) << c.taken;
        EXPECT_EQ(c.taken + (c.claimed >= 0), gSpecialTextures.userTextureCount) << c.taken;
    }
    gSpecialTextures = saved;
}

// Of two gizmos that could both render, the first draws into the claimed
// texture and the other keeps -1; without a claim neither draws.
TEST_F(SceneryTest, OnlyTheFirstGizmoRendersAndOnlyIntoAClaimedTexture)
{
    CSetBuilder set;
    set.addRoom("Hall", CBoundingBox3D(CVector(-50, -5, -50), CVector(50, 20, 50)));
    DynamicString error;
    ASSERT_TRUE(set.load(error)) << (const char*)error;
    const SSpecialTextures saved = gSpecialTextures;
    CBaseView view;
    view.focalLength = 18.0f;
    view.window[0] = view.window[1] = 0.0f;
    view.window[2] = 640.0f;
    view.window[3] = 480.0f;
    CRTTGizmo* first = make<CRTTGizmo>("First", CVector(0, 2, 0));
    CRTTGizmo* second = make<CRTTGizmo>("Second", CVector(5, 2, 0));
    first->farClip = second->farClip = 40.0f;
    for (bool claimed : { false, true }) {
        SCOPED_TRACE(claimed);
        // With 3 taken the claim is texture 3, the render target expected below; 31 is the lowest
        // count at which a claim is refused.
        gSpecialTextures.userTextureCount = claimed ? 3 : 31;
        CRTTGizmoManager manager;
        manager.setupSpecialTextures();
        manager.addGizmo(first);
        manager.addGizmo(second);
        auto list = std::make_unique<CDisplayList>();
        list->reset();
        list->view = &view;
        // Scenes are counted from here, so the check holds whatever count a reset list starts
        // with.
        const int scenesBefore = list->sceneCount;
        EXPECT_EQ(claimed ? 1 : 0, manager.addScenesToDisplayList(*list));
        EXPECT_EQ(scenesBefore + (claimed ? 1 : 0), list->sceneCount);
        EXPECT_EQ(claimed ? 3 : -1, first->renderTarget);
        EXPECT_EQ(-1, second->renderTarget);
    }
    gSpecialTextures = saved;
    gPortalSet->unload();
}

} // namespace
