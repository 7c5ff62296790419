// The light shaft: its defaults and fading, the quads each layer hands to
// the back end (count, places, widths and colours along the shaft) and the
// flare that grows as the shaft points at the eye.
#include <vector>

#include "core/text/strlist.h"
#include "core/text/woxstring.h"
#include "mini3d_fixture.h"
#include "render/resources/texture_cache.h"
#include "render/scene/beam.h"
#include "support/disc_support.h"
#include "support/material_support.h"

namespace {

std::vector<std::vector<SD3DLVertex>> gQuads;

const SAPIDLLEntries& beamCapturingEntries()
{
    static SAPIDLLEntries e = [] {
        SAPIDLLEntries c = recordingEntries();
        c.quadList = [](const CVertexDesc* desc, const void* v, int n, int) -> int {
            if (desc == kSD3DLVertexDesc)
                gQuads.emplace_back((const SD3DLVertex*)v, (const SD3DLVertex*)v + n);
            return 1;
        };
        return c;
    }();
    return e;
}

class Beam : public Mini3DRecorded {
protected:
    void SetUp() override
    {
        Mini3DRecorded::SetUp();
        bindRecordingEntries(beamCapturingEntries(), 1);
        CMini3D::setZoomValues(1.0f, 1.0f);
        CMini3D::setViewPosition(CVector(0.0f, 0.0f, -10.0f));
        CMini3D::setViewOrientation(CEulerAngles(0.0f, 0.0f, 0.0f));
        CMini3D::setOrigin(CVector(0.0f, 0.0f, 0.0f));
        gQuads.clear();
        initTexture(16);
        for (const char* name : {"art/hotspot1.tex", "art/spikeyglow.tex", "art/glowSoft2.tex"})
            disc.addFile(name, textureFileBytes(3, 8, 8, checkerPicture(8, 8, 4, 0xFFFFFFFF, 0x80808080)));
        DynamicString error;
        CStrList warnings;
        ASSERT_TRUE(CBeamEffect::cache(error, warnings)) << (const char*)error;
    }
    void TearDown() override
    {
        killTexture();
        Mini3DRecorded::TearDown();
    }
    CScopedDiscRoot disc;
};

TEST_F(Beam, FadingKeepsTheColourChannels)
{
    CBeamEffect beam;
    beam.setAlpha(128);
    EXPECT_EQ(0x80333333u, beam.beam.layer[0].startColour);
    EXPECT_EQ(0x80320050u, beam.beam.layer[1].startColour);
    EXPECT_EQ(0u, beam.beam.layer[0].endColour);
    EXPECT_FLOAT_EQ(20.0f, beam.getLength());
    beam.setBeamInfo(nullptr);
    EXPECT_EQ(0x80333333u, beam.beam.layer[0].startColour);
}

TEST_F(Beam, LayersDrawQuadsAlongTheShaft)
{
    struct Case {
        int layer;
        float phase;
        std::vector<int> vertexCounts;   // one list per layer drawn
    };
    // Layer 0: 10 / 0.4 = 25 quads; layer 1: 20 / 0.75 = 26.
    const Case cases[] = {{-1, 0.0f, {100, 104}}, {0, 0.0f, {100}}, {1, 0.0f, {104}}, {2, 0.0f, {}}};
    for (const Case& c : cases) {
        gQuads.clear();
        CBeamEffect beam;
        beam.render(nullptr, c.layer, false, 0.0f, c.phase);
        ASSERT_EQ(c.vertexCounts.size(), gQuads.size()) << c.layer;
        for (size_t i = 0; i < gQuads.size(); i++)
            EXPECT_EQ(c.vertexCounts[i], (int)gQuads[i].size());
    }
    // The first quad of layer 0 sits at the origin with the start width and
    // colour; the last has t = 24/25.
    gQuads.clear();
    CBeamEffect beam;
    beam.render(nullptr, 0, false, 0.0f, 0.0f);
    ASSERT_EQ(1u, gQuads.size());
    const std::vector<SD3DLVertex>& q = gQuads[0];
    EXPECT_NEAR(0.35f, q[0].x, 1e-5f);
    EXPECT_NEAR(-0.35f, q[0].y, 1e-5f);
    EXPECT_FLOAT_EQ(0.0f, q[0].z);
    EXPECT_EQ(0xFF333333u, q[0].color);
    const SD3DLVertex& last = q[96];
    EXPECT_NEAR(24 * 0.4f, last.z, 1e-4f);
    EXPECT_NEAR(0.35f + 24.0f / 25.0f * (2.0f - 0.35f), last.x, 1e-4f);
    EXPECT_EQ(lerpARGB(0xFF333333u, 0u, 24.0f / 25.0f), last.color);
    // The render states come back as they were.
    EXPECT_EQ(0xC0u, CMini3D::polyFlag);
}

TEST_F(Beam, AShaftShorterThanItsSpacingDrawsNothing)
{
    CBeamEffect beam;
    SBeam b = beam.beam;
    b.layer[0].length = 0.3f;
    beam.setBeamInfo(&b);
    beam.render(nullptr, 0, false, 0.0f, 0.0f);
    EXPECT_TRUE(gQuads.empty());
}

TEST_F(Beam, TheFlareGrowsLookingDownTheShaft)
{
    struct Case {
        CVector eye;
        float halfSize;   // of the outer quad
    };
    // Straight down the shaft d = 1: 10 x 0.6 x 1 x 2 x 0.5 = 6; from the
    // side d = 0: nothing.
    const Case cases[] = {{CVector(0, 0, 10), 6.0f}, {CVector(10, 0, 0), 0.0f}};
    for (const Case& c : cases) {
        gQuads.clear();
        CMini3D::setViewPosition(c.eye);
        CMini3D::setOrigin(CVector(0.0f, 0.0f, 0.0f));   // the eye reaches the transform stack
        CBeamEffect beam;
        beam.renderFlare(0, 1.0f);
        ASSERT_EQ(2u, gQuads.size());
        EXPECT_NEAR(c.halfSize, fabsf(gQuads[0][0].x), 1e-4f) << c.eye.x;
        EXPECT_NEAR(c.halfSize * 0.5f, fabsf(gQuads[1][0].x), 1e-4f);
        EXPECT_EQ(modifyARGB(0xFF320050u, 0x00505050u, true), gQuads[0][0].color);
        EXPECT_EQ(modifyARGB(0xFF320050u, 0x77202020u, false), gQuads[1][0].color);
    }
}

}   // namespace
