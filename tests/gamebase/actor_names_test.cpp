// The actor-name display: which actors get a label and where, the node
// that carries them, and the strips drawn facing the camera with the
// renderer's states put back.

#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "core/io/woxstream_memory.h"
#include "core/text/strlist.h"
#include "render/mini3d_fixture.h"
#include "render/resources/font.h"
#include "render/resources/texture_cache.h"
#include "render/scene/display_list.h"
#include "render/scene/editor_tools.h"
#include "support/actor_support.h"
#include "support/disc_support.h"
#include "support/font_support.h"

namespace {

// The renderer's callbacks can't capture anything, so what they record is kept at file level. A
// test that draws clears the list first, or it would count the quads of an earlier one.
std::vector<std::vector<SD3DLVertex>> gQuads;
int gTextureHandles;

// Records the quads and gives textures handles, so that a font's pages cache.
const SAPIDLLEntries& quadEntries()
{
    // Built once, on first use: the recording entries with three of them replaced.
    static SAPIDLLEntries e = [] {
        SAPIDLLEntries c = recordingEntries();
        // The vertices are copied, so that they can be examined after the draw call has returned.
        c.polyListD3DL = [](const void* v, int n, const u16*, int, int) -> int {
            gQuads.emplace_back((const SD3DLVertex*)v, (const SD3DLVertex*)v + n);
            return 1;
        };
        // Counting before returning makes the first handle 1, so no texture gets the handle 0.
        c.allocateTexture = [](const SAPITextureFormat*, int) -> int { return ++gTextureHandles; };
        c.uploadTexture = [](int, const SAPITexture*) -> int { return 1; };
        return c;
    }();
    return e;
}

class ActorNames : public ActorTest {
protected:
    void SetUp() override
    {
        ActorTest::SetUp();
        resetMini3D();
        list = std::make_unique<CDisplayList>();
        newFrame();
    }
    // An empty list whose view is the box of -10 to 10.
    void newFrame()
    {
        list->reset();
        list->visibleVolume.setToBox(CBoundingBox3D(CVector(-10, -10, -10), CVector(10, 10, 10)));
    }
    void TearDown() override
    {
        // The drawing tests point this at a font on their own stack. Clearing it here covers a
        // test that leaves early on a failed assertion.
        gEdFont = nullptr;
        resetMini3D();
        ActorTest::TearDown();
    }
    // The box is relative to the actor and reaches from its feet to 2 above them, so a label's
    // height can be worked out from the actor's position.
    CLevelActor* place(const char* name, const CVector& at)
    {
        CLevelActor* a = make(name, at);
        a->setBoundingBox(CBoundingBox3D(CVector(-1, 0, -1), CVector(1, 2, 1)));
        return a;
    }

    std::unique_ptr<CDisplayList> list;
};

// Checks the label data by itself first, then the node built from it. Actors are added as it goes,
// so each stage also depends on those placed before.
TEST_F(ActorNames, OnlyActorsInViewAreLabelledAboveTheirBoxes)
{
    EXPECT_EQ(nullptr, game->setupActorNameDisplayListData(*list)) << "no actors";
    place("Beyond", CVector(40, 0, 0));
    EXPECT_EQ(nullptr, game->setupActorNameDisplayListData(*list)) << "none in view";
    game->addDebugActorName3DToDisplayList(*list);
    EXPECT_EQ(0, list->nodeCount);

    place("Walker", CVector(2, 1, 3));
    place("AVeryLongActorNameThatRunsPastThirtyOneCharacters", CVector(-4, 0, 0));
    // Its origin is out of view, but its box reaches in.
    place("Edge", CVector(10.5f, 0, 0));
    CGameBase::SActorNameDisplayListData* data = game->setupActorNameDisplayListData(*list);
    ASSERT_NE(nullptr, data);
    ASSERT_EQ(3, data->count);
    EXPECT_STREQ("Walker", data->labels[0].name);
    // A longer name is cut to 31 characters.
    EXPECT_EQ(31u, strlen(data->labels[1].name));
    EXPECT_STREQ("Edge", data->labels[2].name);
    const float* p = data->labels[0].position;
    EXPECT_EQ(CVector(2, 1 + 2 + 0.75f, 3), CVector(p[0], p[1], p[2]));
    EXPECT_EQ(0xFF00FF00u, data->labels[0].colour);
    EXPECT_EQ(0, list->instanceDepth) << "every actor's transform is popped";

    // Asking for the data adds no node, so the single node counted below comes from the call that
    // follows.
    newFrame();
    game->addDebugActorName3DToDisplayList(*list);
    ASSERT_EQ(1, list->nodeCount);
    const CDisplayListNode& node = list->nodes[0];
    // The labels stand at (2, 3.75, 3), (-4, 2.75, 0) and (10.5, 2.75, 0). In x that is -4 to
    // 10.5, so the centre is 3.25 and the half extent 7.25; y and z follow in the same way.
    EXPECT_EQ(CVector(3.25f, 3.25f, 1.5f), node.centre) << "the box of the label positions";
    EXPECT_EQ(CVector(7.25f, 0.5f, 1.5f), node.halfExtents);
}

// All 300 actors are in view, so only the limit holds labels back. The first 256 in order are
// kept, A0 to A255, and the others get none.
TEST_F(ActorNames, AtMost256ActorsAFrame)
{
    for (int i = 0; i < 300; i++)
        place(("A" + std::to_string(i)).c_str(), CVector(0, 0, 0));
    CGameBase::SActorNameDisplayListData* data = game->setupActorNameDisplayListData(*list);
    ASSERT_NE(nullptr, data);
    EXPECT_EQ(CGameBase::kMaxActorNameLabels, data->count);
    EXPECT_STREQ("A255", data->labels[255].name);
}

TEST_F(ActorNames, StripsFaceTheCamera)
{
    bindRecordingEntries(quadEntries(), 1);
    CMini3D::setWindow(0, 0, 640, 480);
    // With the camera at the label's own height the strip stands upright, so its corners all have
    // z = 0 and can be written down directly.
    CMini3D::setViewPosition(CVector(0, 2, -10));   // level with the label
    CMini3D::setViewOrientation(CEulerAngles(0, 0, 0));
    gQuads.clear();
    // Glyphs of 8 and 4 texels under a 10-texel tallest glyph: the name is
    // 12 x 0.075 wide. Its pages are not cached, so only the strip is drawn.
    SFontFixtureHeader header;
    header.maxHeight = 10;
    const std::string text = fontFileV3({ { "A", 0, 0, 0, 8, 10, 0 }, { "i", 0, 8, 0, 4, 10, 0 } }, header);
    CBitFont font;
    CInStreamMemory in(text.data(), (int)text.size());
    DynamicString error;
    CStrList warnings;
    ASSERT_TRUE(font.loadFnt(in, "ui\\Names.fnt", error, warnings)) << (const char*)error;
    gEdFont = &font;

    CGameBase::SActorNameLabel labels[2] = {};
    strcpy(labels[0].name, "Ai");
    labels[0].position[1] = 2.0f;
    strcpy(labels[1].name, "?");   // no glyph: no width, no way up
    labels[1].position[0] = 5.0f;
    CGameBase::SActorNameDisplayListData data = { 2, labels };
    // The states are given known values before the draw, so that the checks at the end can tell
    // whether they were put back.
    CMini3D::polyFlag = 0xC0;
    CMini3D::blendFlag = 0;
    CMini3D::setSrcBlend(eSrcBlendOne);
    CMini3D::setDestBlend(3);
    CGameBase::renderActorNameDebug3d(&data);

    ASSERT_EQ(2u, gQuads.size());
    // The strip is 12 x 0.075 = 0.9 wide, so it reaches 0.45 to each side. Its half height is 10 x
    // 0.075 = 0.75, which around y = 2 gives 1.25 to 2.75. The corners run from the upper left to
    // the upper right, lower right and lower left.
    const float half = 12 * 0.075f / 2;
    const CVector expected[4] = { CVector(-half, 2.75f, 0), CVector(half, 2.75f, 0), CVector(half, 1.25f, 0),
                                  CVector(-half, 1.25f, 0) };
    for (int k = 0; k < 4; k++) {
        const SD3DLVertex& v = gQuads[0][k];
        EXPECT_NEAR(expected[k].x, v.x, 1e-5f) << k;
        EXPECT_NEAR(expected[k].y, v.y, 1e-5f) << k;
        EXPECT_NEAR(expected[k].z, v.z, 1e-5f) << k;
        EXPECT_EQ(0x88000000u, v.color);
    }
    // A label without width still gives a quad, with all four corners on its position.
    for (const SD3DLVertex& v : gQuads[1])
        EXPECT_EQ(CVector(5, 0, 0), CVector(v.x, v.y, v.z));
    EXPECT_EQ(0xC0u, CMini3D::polyFlag);
    EXPECT_EQ(0, CMini3D::blendFlag);
    EXPECT_EQ(eSrcBlendOne, CMini3D::srcBlend);
    EXPECT_EQ(3, CMini3D::destBlendFlag);
}

TEST_F(ActorNames, GlyphsRunAlongTheStripInTheLabelsColour)
{
    CScopedDiscRoot disc;
    addGameFont(disc);
    // The texture cache has to be up before the font's pages are cached. The inner block ends the
    // font's life before killTexture takes the cache down.
    initTexture(16);
    bindRecordingEntries(quadEntries(), 1);
    CMini3D::setWindow(0, 0, 640, 480);
    CMini3D::setViewPosition(CVector(0, 0, -10));
    CMini3D::setViewOrientation(CEulerAngles(0, 0, 0));
    gQuads.clear();
    {
        CBitFont font;
        ASSERT_TRUE(font.loadFnt("ui\\RuvuFont.fnt"));
        font.cacheUngracefully();
        ASSERT_TRUE(font.isCached());
        // Replaces the height loaded from the file, so that the scale comes to 0.075 whatever the
        // font's tallest glyph is.
        font.maxGlyphHeight = 10;
        gEdFont = &font;
        // "A" is 8 texels wide, "a" 7, and the tallest glyph 10: s = 0.075.
        CGameBase::SActorNameLabel label = {};
        strcpy(label.name, "Aa");
        label.colour = 0xFF123456;
        CGameBase::SActorNameDisplayListData data = { 1, &label };
        CGameBase::renderActorNameDebug3d(&data);
        const SBitFontGlyph* a = font.getCharInfo("a");
        ASSERT_TRUE(a);

        ASSERT_EQ(3u, gQuads.size()) << "the strip, then one quad a glyph";
        // The name is 15 x 0.075 = 1.125 wide and centred on the label. The glyph edges are
        // therefore at -0.5625, 0.0375 and 0.5625, and the second glyph begins where the first
        // ends.
        const float left = -15 * 0.075f / 2;
        const float edges[3] = { left, left + 8 * 0.075f, left + 15 * 0.075f };
        for (int g = 0; g < 2; g++) {
            // Quad 0 is the strip behind the name, so the glyphs start at 1.
            const std::vector<SD3DLVertex>& q = gQuads[1 + g];
            const float xs[4] = { edges[g], edges[g + 1], edges[g + 1], edges[g] };
            const float ys[4] = { 0.75f, 0.75f, -0.75f, -0.75f };
            for (int k = 0; k < 4; k++) {
                EXPECT_NEAR(xs[k], q[k].x, 1e-5f) << g << " " << k;
                EXPECT_NEAR(ys[k], q[k].y, 1e-5f) << g << " " << k;
                EXPECT_EQ(0xFF123456u, q[k].color);
            }
        }
        // The second glyph's texture rectangle, its upper left at the top.
        EXPECT_EQ(a->uMin, gQuads[2][0].u);
        // Corner 0 is the upper left and takes the smallest u and v; corner 2 is the lower right
        // and takes the largest.
        EXPECT_EQ(a->vMin, gQuads[2][0].v);
        EXPECT_EQ(a->uMax, gQuads[2][2].u);
        EXPECT_EQ(a->vMax, gQuads[2][2].v);
        // Cleared before the closing brace destroys the font it points to.
        gEdFont = nullptr;
    }
    killTexture();
}

} // namespace
