// Pictures of the level's scenery actors over the lit floor grid: a sign
// scrolling its text in the matrix font, a bank of fog, and a light shaft
// from above with its dust turning in it. The pictures are golden images.
#include <math.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/actor_kinds_fixture.h"
#include "actors/sign.h"
#include "actors/volfog.h"
#include "actors/vollite.h"
#include "render/resources/font.h"
#include "support/font_support.h"
#include "support/material_support.h"

namespace {

const float kShaftDegrees = 3.1415927f / 180.0f;

// A picture of the level at each texel (coordinates -1 to 1 across): as
// alpha over white for blending, or as grey on black for adding.
template <typename Level>
std::vector<u8> levelPicture(int size, Level level, bool asAlpha)
{
    std::vector<u8> rgba((size_t)size * size * 4, 255);
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++) {
            const float v = level(2.0f * (x + 0.5f) / size - 1.0f, 2.0f * (y + 0.5f) / size - 1.0f);
            const u8 c = (u8)(255.0f * (v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v) + 0.5f);
            u8* p = &rgba[((size_t)y * size + x) * 4];
            if (asAlpha)
                p[3] = c;
            else
                p[0] = p[1] = p[2] = c;
        }
    return rgba;
}

// Bright where the centre is, nothing at the rim.
float puffLevel(float x, float y)
{
    const float d = 1.0f - sqrtf(x * x + y * y);
    return d > 0.0f ? d * d : 0.0f;
}

// A glow with four spikes along the axes.
float spikedLevel(float x, float y)
{
    const float spike = fmaxf(1.0f - fabsf(x) * 8.0f, 1.0f - fabsf(y) * 8.0f) * (1.0f - fmaxf(fabsf(x), fabsf(y)));
    return fmaxf(puffLevel(x, y), spike);
}

// Grey specks on black, drawn additively.
std::vector<u8> dustSpecks(int size)
{
    std::vector<u8> rgba((size_t)size * size * 4, 0);
    u32 seed = 12345;
    for (int i = 0; i < size * size; i++) {
        seed = seed * 1103515245u + 12345u;
        const u8 level = (seed >> 16) % 23 == 0 ? (u8)(120 + (seed >> 8) % 120) : 0;
        u8* p = &rgba[(size_t)i * 4];
        p[0] = p[1] = p[2] = level;
        p[3] = 255;
    }
    return rgba;
}

class SceneryGolden : public ActorKindsTest {
protected:
    void SetUp() override
    {
        ActorKindsTest::SetUp();
        // In the console's 32-bit layout, as the disc has them: the fog's puff
        // is blended by its alpha, the shaft's glows add.
        const int kGc32Bit = 17;
        const int kBlend = 2;
        disc.addFile("art/volfog.tex", textureFileBytes(kGc32Bit, 32, 32, levelPicture(32, puffLevel, true), 0, kBlend));
        disc.addFile("art/glowSoft2.tex", textureFileBytes(kGc32Bit, 32, 32, levelPicture(32, puffLevel, false)));
        disc.addFile("art/hotspot1.tex", textureFileBytes(kGc32Bit, 32, 32, levelPicture(32, puffLevel, false)));
        disc.addFile("art/spikeyglow.tex", textureFileBytes(kGc32Bit, 32, 32, levelPicture(32, spikedLevel, false)));
        disc.addFile("art/fx/dust_vollite.tex", textureFileBytes(kGc32Bit, 64, 64, dustSpecks(64)));
        addConsoleGlyphFont(disc, "Matrix");
    }
    void TearDown() override
    {
        CSign::matrixFont = nullptr;
        font.reset();
        flushAllFonts();
        ActorKindsTest::TearDown();
    }
    std::unique_ptr<CBitFont> font;
};

// A green marquee over the floor, its text part-way through a scroll: a
// character is cut by the board's left edge.
TEST_F(SceneryGolden, ASignScrollsItsTextAcrossTheBoard)
{
    font.reset(new CBitFont);
    ASSERT_TRUE(font->loadFnt("ui\\Matrix.fnt"));
    font->cacheUngracefully();
    CSign::matrixFont = font.get();
    CSign* sign = new CSign;
    sign->setMessage("FLOOR 1 - THE HALL OF POSES - ");
    sign->red = 40;
    sign->green = 230;
    sign->blue = 90;
    setUpActor(sign, "Marquee", CVector(0.0f, 1.5f, 6.0f));
    for (int i = 0; i < 40; i++)
        sign->process(1.0f / 30.0f);
    ASSERT_GT(sign->getTextWidth(), 10.0f) << "the text is wider than the board";
    drawAndExpect("sign_marquee", { sign }, CVector(0, 2.2f, -1.0f), CEulerAngles(0.02f, 0, 0));
}

// A bank of pale fog on the floor, full from the start.
TEST_F(SceneryGolden, AFogBankOnTheFloor)
{
    CVolFog* fog = new CVolFog;
    fog->size = CVector(8.0f, 3.0f, 5.0f);
    fog->pieceCount = 60;
    fog->pieceSize = 1.5f;
    fog->maxOpacity = 0.5f;
    fog->fillTime = 0.0f;
    fog->rgb = 0xD8E0F0;
    setUpActor(fog, "Haze", CVector(0.0f, 0.0f, 7.0f));
    ASSERT_EQ(60, fog->getPieceCount());
    seen(fog);
    fog->process(1.0f / 30.0f);
    drawAndExpect("fog_bank", { fog }, CVector(0, 2.5f, -1.5f), CEulerAngles(0.15f, 0, 0));
}

// A fog without pieces adds its node but draws nothing into the picture.
TEST_F(SceneryGolden, AFogWithoutPiecesDrawsNothing)
{
    const CVector eye(0, 2.5f, -1.5f);
    const CEulerAngles look(0.15f, 0, 0);
    const std::vector<u8> bare = drawPicture({}, eye, look);
    ASSERT_FALSE(bare.empty());
    const struct {
        int pieces;
        bool drawn;
    } kCases[] = { { 0, false }, { 10, true } };
    for (const auto& c : kCases) {
        CVolFog* fog = new CVolFog;
        fog->size = CVector(8.0f, 3.0f, 5.0f);
        fog->pieceCount = c.pieces;
        fog->pieceSize = 1.5f;
        fog->maxOpacity = 0.5f;
        setUpActor(fog, "Haze", CVector(0.0f, 0.0f, 7.0f));
        seen(fog);
        fog->process(1.0f / 30.0f);
        EXPECT_EQ(c.drawn, drawPicture({ fog }, eye, look) != bare) << c.pieces;
        game->unloadLevel();
    }
}

// A shaft of light falling from above onto the floor, with its dust
// turning in it.
TEST_F(SceneryGolden, ALightShaftWithItsDust)
{
    CVolLite* light = new CVolLite;
    light->color = 9;
    light->intensity = 2;
    light->dustType = CVolLite::eDustAlways;
    light->addDynamicLightFlag = 0;
    light->setName("Shaft");
    game->addActorToList(light);
    const CVector at(0.0f, 7.0f, 8.0f);
    CMatrix down;
    down.genMatrix(CEulerAngles(75.0f * kShaftDegrees, 0.0f, 0.0f));
    light->setPos(&at, &down);
    DynamicString error;
    CStrList warnings;
    ASSERT_TRUE(light->setup(error, warnings)) << (const char*)error;
    for (int i = 0; i < 10; i++)
        light->process(1.0f / 30.0f);
    ASSERT_TRUE(light->isDustDrawn());
    drawAndExpect("vollite_dust", { light }, CVector(0, 2.5f, -1.5f), CEulerAngles(0.05f, 0, 0));
}

} // namespace
