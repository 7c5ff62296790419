// A skinned arm drawn through the GX back end: a two-bone model written by
// the shared ".bfm" writer, added to a display list and drawn by its node in
// the lit pass under a view, at home and with the elbow turned. A wrong
// palette translation tears the forearm from the elbow; a wrong body or
// canonical frame turns it the wrong way.
#include <gtest/gtest.h>

#include <math.h>

#include <vector>

#include "animation/dfm_instance.h"
#include "animation/dfm_model.h"
#include "animation/skeletal_system.h"
#include "animation/skeleton.h"
#include "core/math/quat.h"
#include "core/text/strlist.h"
#include "core/text/woxstring.h"
#include "console/gx_state.h"
#include "platform/gx/wiirend.h"
#include "render/resources/material_cache.h"
#include "render/resources/mini3d.h"
#include "render/resources/skinned_packet_writer.h"
#include "render/resources/texture_cache.h"
#include "support/apidll_recorder.h"
#include "support/backend_support.h"
#include "support/golden_support.h"
#include "support/model_support.h"
#include "support/skeleton_support.h"
#include "support/test_support.h"

namespace {

// A box of skinned vertices from lo to hi, every vertex on one palette slot.
void addBox(std::vector<SSkinnedVertex>& vertices, std::vector<u32>& triangles, const CVector& lo, const CVector& hi,
            u8 slot)
{
    const CVector n[6] = { CVector(1, 0, 0), CVector(-1, 0, 0), CVector(0, 1, 0),
                           CVector(0, -1, 0), CVector(0, 0, 1), CVector(0, 0, -1) };
    const CVector c = (lo + hi) * 0.5f, h = (hi - lo) * 0.5f;
    for (const CVector& normal : n) {
        // Two axes across the face, in the order that faces outward.
        const CVector u = fabsf(normal.x) > 0.5f ? CVector(0, 1, 0) : CVector(1, 0, 0);
        const CVector v = normal.crossProduct(u);
        const u32 base = (u32)vertices.size();
        const float corner[4][2] = { { -1, -1 }, { 1, -1 }, { 1, 1 }, { -1, 1 } };
        for (const auto& k : corner) {
            const CVector d = normal + u * k[0] + v * k[1];
            SSkinnedVertex s = SSkinnedVertex();
            const CVector p(c.x + d.x * h.x, c.y + d.y * h.y, c.z + d.z * h.z);
            s.position[0] = p.x, s.position[1] = p.y, s.position[2] = p.z;
            s.normal[0] = normal.x, s.normal[1] = normal.y, s.normal[2] = normal.z;
            s.boneCount = 1;
            s.bones[0] = slot;
            s.weights[0] = 1.0f;
            vertices.push_back(s);
        }
        for (u32 t : { 0u, 1u, 2u, 0u, 2u, 3u })
            triangles.push_back(base + t);
    }
}

class SkinnedArmGolden : public testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_NO_FATAL_FAILURE(startBackend()); }
    void SetUp() override
    {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        ASSERT_NO_FATAL_FAILURE(startDrawnRenderer());
        addModelMaterials(disc);
        CMaterialCache::init();
        CMini3D::cache2DTextures();
        initSkeletalSystem();

        SSkeletonSource rig;
        rig.bones = boneChain({ "upper_arm", "forearm" });
        loadSkeletonSource(skeleton, rig, "arm.skb");

        // The shoulder at the origin, the elbow 2 along +x; each bone's box
        // reaches from its joint to the next.
        SDeformableModelSource source;
        source.skeleton = "arm.skb";
        source.boneOrigins = { CVector(0, 0, 0), CVector(2, 0, 0) };
        source.childBones = { 1, -1 };
        source.parts = { { "arm", 0, CBoundingBox3D(CVector(-0.5f, -0.5f, -0.5f), CVector(4.5f, 0.5f, 0.5f)) } };
        source.materials = { "plain" };
        source.palettes = { { 0, 1 } };
        std::vector<SSkinnedVertex> vertices;
        std::vector<u32> triangles;
        addBox(vertices, triangles, CVector(-0.3f, -0.3f, -0.3f), CVector(1.9f, 0.3f, 0.3f), 0);
        addBox(vertices, triangles, CVector(2.1f, -0.25f, -0.25f), CVector(4.2f, 0.25f, 0.25f), 1);
        SDeformableModelSource::SPacket packet;
        packet.showParts = { 0 };
        packet.vertexCount = (int)vertices.size();
        packet.faceCount = (int)triangles.size() / 3;
        DynamicString error;
        ASSERT_TRUE(writeSkinnedRenderPacket(vertices, triangles, packet.data, error)) << (const char*)error;
        source.packets = { packet };
        loadTestModel(model, source, &skeleton, "arm.dfm");
        instance.setModelPtr(&model);
        CStrList warnings;
        for (int i = 0; i < instance.getPaletteCount(); i++)
            ASSERT_TRUE(instance.getPaletteMaterial(i)->cache(error, warnings)) << (const char*)error;
    }
    void TearDown() override
    {
        instance.setModelPtr(nullptr);
        model.freeMemory();
        killSkeletalSystem();
        enableVSync = 1;
        CMini3D::setDefaultMaterialStates();
        CMaterialCache::kill();
        killTexture();
    }

    // The arm seen from in front and a little above, its node drawn in the
    // lit pass as the view draws it.
    void drawThroughView(const char* name)
    {
        CMini3D::beginScene();
        CMini3D::setARGB(0xFF203040u);
        CMini3D::clear(1 | 2 | 16);
        CMini3D::setARGB(0xFFFFFFFFu);
        CMini3D::setZoom(1.0f, eZoomKeep4x3);
        CMini3D::setViewPosition(CVector(2.0f, 2.5f, -8.0f));
        CMini3D::setViewOrientation(CEulerAngles(0.2f, 0.0f, 0.0f));
        CMini3D::setOrigin(CVector(0, 0, 0));
        CMini3D::setAmbientLight(0.3f, 0.3f, 0.3f);
        CMini3D::setLightVector(CVector(-0.4f, -0.6f, 0.7f), 0);
        CMini3D::setLightColor(0.9f, 0.8f, 0.6f, 0);
        CMini3D::setLightEnable(1);
        ASSERT_NO_FATAL_FAILURE(drawInstanceLit(instance));
        CMini3D::setLightEnable(0);
        CMini3D::endScene();
        CMini3D::toggle();
        const SGXPicture picture = gxDisplayPicture(nullptr);
        expectGoldenImage(goldenPath(__FILE__, name), name, picture.rgba, picture.width, picture.height, "dfm_");
    }

    CScopedDiscRoot disc;
    CSkeleton skeleton;
    CDeformableModel model;
    CDeformableModelInstance instance;
};

TEST_F(SkinnedArmGolden, TheArmAtHomeAndWithItsElbowBent)
{
    ASSERT_NO_FATAL_FAILURE(drawThroughView("skinned_arm_home"));
    // The elbow turned 90° about z: the forearm points up from the elbow.
    instance.setBoneOrientInParentBoneSpace(1, CQuat(cosf(kPi / 4), 0.0f, 0.0f, sinf(kPi / 4)));
    const CVector hand = CVector(2.0f, 0.0f, 0.0f) * instance.getOneMatrix(1);
    EXPECT_NEAR(hand.x, 2.0f, 1e-4f);
    EXPECT_NEAR(fabsf(hand.y), 2.0f, 1e-4f);
    ASSERT_NO_FATAL_FAILURE(drawThroughView("skinned_arm_bent"));
}

} // namespace
