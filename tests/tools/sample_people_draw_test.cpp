// The sample's people as the game draws them: a guide's skinned model and
// the figure skeleton, built by the disc builder from their sources, posed
// through a model instance and drawn by the display list's node, the camera
// a little over two feet in front of the face. The face shows its eyes'
// whites, their irises and the mouth; the blink's closed frame hides the
// eyes; the look-at turns the irises toward a point to either side; and the
// idle moves a standing person while the feet stay where they stand.
#include <math.h>

#include <string>
#include <vector>

#include "animation/dfm_instance.h"
#include "animation/lookat_controller.h"
#include "animation/skeletal_system.h"
#include "animation/skeleton.h"
#include "core/memory/scratch.h"
#include "core/text/strlist.h"
#include "core/text/woxstring.h"
#include "draw_fixture.h"
#include "render/resources/material_cache.h"
#include "support/guide_disc_support.h"
#include "support/material_support.h"
#include "support/skeleton_support.h"

namespace {

// What the picture shows of the face, by colour: the whites (light and
// grey), the irises (near black), the lips (red); each with its pixels'
// mean column.
struct SFaceCount {
    int whites = 0, irises = 0, lips = 0;
    float whitesX = 0, irisesX = 0;
};

SFaceCount countFace(const SGXPicture& picture)
{
    SFaceCount c;
    for (int y = 0; y < picture.height; y++)
        for (int x = 0; x < picture.width; x++) {
            const u8* p = picture.rgba + 4 * (y * picture.width + x);
            const int r = p[0], g = p[1], b = p[2];
            if (r > 140 && g > 140 && b > 130 && abs(r - b) < 40) {
                c.whites++;
                c.whitesX += x;
            } else if (r < 45 && g < 45 && b < 45) {
                c.irises++;
                c.irisesX += x;
            } else if (r > 60 && r > 2 * g) {
                c.lips++;
            }
        }
    c.whitesX = c.whites ? c.whitesX / c.whites : 0;
    c.irisesX = c.irises ? c.irisesX / c.irises : 0;
    return c;
}

class PeopleFaces : public ToolsDrawTest {
protected:
    void SetUp() override
    {
        ToolsDrawTest::SetUp();
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        if (!gScratchMemory)
            initScratchMemory();
        addStockMaterials(disc);
        addBuiltInTextures(disc);
        CMaterialCache::init();
        initSkeletalSystem();
        ASSERT_NO_FATAL_FAILURE(addGuideToDisc(disc));
        instance.setModelName("guide_female_01.dfm");
        DynamicString why;
        CStrList warnings;
        ASSERT_TRUE(instance.cache(why, warnings, false)) << (const char*)why;
    }
    void TearDown() override
    {
        instance.setModelPtr(nullptr);
        killSkeletalSystem();
        CMaterialCache::kill();
        ToolsDrawTest::TearDown();
    }

    int animation(const char* name) const
    {
        const int a = instance.getSkeletonPtr()->findAnimationByName(name, nullptr);
        EXPECT_GE(a, 0) << name;
        return a;
    }
    // The instance posed at the frame of the animation, on its first channel.
    void pose(const char* name, float frame)
    {
        instance.setAnimation(animation(name), frame, 0.0f, 0);
        instance.poseToAnimation();
    }
    // The place of the bone in the model's body space.
    CVector bonePlace(const char* name)
    {
        const int b = instance.getSkeletonPtr()->findBoneByName(name, nullptr);
        EXPECT_GE(b, 0) << name;
        return CVector(0, 0, 0) * instance.getOneMatrix(b);
    }

    // The face from 2.2 ft in front (the model faces +z), the light from
    // behind the camera and above; the picture as the display shows it.
    SGXPicture drawFace()
    {
        CMini3D::beginScene();
        CMini3D::setARGB(0xFF7890A8u);
        CMini3D::clear(1 | 2 | 16);
        CMini3D::setARGB(0xFFFFFFFFu);
        CMini3D::setNearFarClippingPlane(0.1f, 100.0f);
        CMini3D::setZoom(2.0f, eZoomKeep4x3);
        CMini3D::setViewPosition(CVector(0.0f, 5.37f, 2.2f));
        CMini3D::setViewOrientation(CEulerAngles(0.0f, kPi, 0.0f));
        CMini3D::setOrigin(CVector(0, 0, 0));
        CMini3D::setAmbientLight(0.45f, 0.45f, 0.45f);
        CMini3D::setLightVector(CVector(0.2f, -0.5f, -0.8f), 0);
        CMini3D::setLightColor(0.7f, 0.7f, 0.7f, 0);
        CMini3D::setLightEnable(1);
        drawInstanceLit(instance);
        CMini3D::setLightEnable(0);
        CMini3D::endScene();
        CMini3D::toggle();
        return gxDisplayPicture(nullptr);
    }

    CDeformableModelInstance instance;
};

TEST_F(PeopleFaces, TheFaceShowsItsEyesAndMouthAndABlinkClosesTheEyes)
{
    pose("stand", 0.0f);
    const SFaceCount open = countFace(drawFace());
    EXPECT_GT(open.whites, 800) << "the eyes' whites";
    EXPECT_GT(open.irises, 800) << "the irises";
    EXPECT_GT(open.lips, 600) << "the mouth";
    pose("blink", 3.0f);
    const SFaceCount shut = countFace(drawFace());
    EXPECT_LT(shut.whites, open.whites / 20) << "the lids cover the whites";
    EXPECT_LT(shut.irises, open.irises / 20) << "and the irises";
    EXPECT_NEAR(shut.lips, open.lips, open.lips / 10) << "the mouth stays";
}

// The look-at set up on the guide's instance: head and eye look, the eye
// limits from "eye_moves", and a point to the figure's left (-x) or right
// turns the irises that way within the whites: the camera faces the figure,
// so its left is the picture's right.
TEST_F(PeopleFaces, TheLookAtTurnsTheEyesTowardThePoint)
{
    CLookatController lookat;
    lookat.init(instance);
    ASSERT_EQ(lookat.getFlags(), (u32)(CLookatController::eHeadLookSetUp | CLookatController::eEyeLookSetUp));
    EXPECT_LT(lookat.getRig().eyeLimits[SLookatRig::eMinYaw], -0.3f);
    EXPECT_GT(lookat.getRig().eyeLimits[SLookatRig::eMaxYaw], 0.3f);
    const struct {
        const char* side;
        float x;        // of the point, 8 ft ahead at the eyes' height
        float shift;    // the irises' shift within the whites, in pixels, at least (its sign the side)
    } kCases[] = { { "left", -6.0f, 10.0f }, { "right", 6.0f, -10.0f } };
    pose("stand", 0.0f);
    const SFaceCount ahead = countFace(drawFace());
    lookat.activateNewLookat(CVector(0, 0, 0), 0.2f, 1.0f);
    for (const auto& c : kCases) {
        lookat.updateLookat(CVector(c.x, 5.37f, 8.0f));
        for (int frame = 0; frame < 30; frame++) {
            lookat.process(1.0f / 30.0f);
            instance.advance(1.0f / 30.0f);
            instance.poseToAnimation();
        }
        const SFaceCount f = countFace(drawFace());
        ASSERT_GT(f.irises, 50) << c.side;
        const float shift = (f.irisesX - f.whitesX) - (ahead.irisesX - ahead.whitesX);
        if (c.shift > 0)
            EXPECT_GT(shift, c.shift) << c.side;
        else
            EXPECT_LT(shift, c.shift) << c.side;
        // The face, from the head bone to between the eyes, turns that way.
        const CVector face = (bonePlace("bone_L_eye") + bonePlace("bone_R_eye")) * 0.5f - bonePlace("bone_Head");
        EXPECT_GT(face.x * (c.x > 0 ? 1.0f : -1.0f), 0.05f) << c.side << ": the head turns toward it";
        EXPECT_GT(face.z, 0.0f) << c.side << ": the face stays forward";
    }
}

// A standing person moves: at two times of each idle the hips and the head
// stand apart by a visible amount, while the ankles stay put; the idle
// loops back onto its first frame.
TEST_F(PeopleFaces, TheIdleSwaysAndBreathesWithTheFeetPlanted)
{
    for (const char* idle : { "stand", "stand_easy", "face_left", "face_right" }) {
        const int frames = instance.getSkeletonPtr()->animation(animation(idle))->frameCount;
        struct SPlaces {
            CVector pelvis, head, leftAnkle, rightAnkle;
        } at[3];
        const float times[3] = { 0.0f, (frames - 1) * 0.25f, (float)(frames - 1) };
        for (int i = 0; i < 3; i++) {
            pose(idle, times[i]);
            at[i] = { bonePlace("bone_Pelvis"), bonePlace("bone_Head"), bonePlace("bone_L_ankle"),
                      bonePlace("bone_R_ankle") };
        }
        EXPECT_GT((at[1].pelvis - at[0].pelvis).length(), 0.03f) << idle << ": the hips sway";
        EXPECT_GT((at[1].head - at[0].head).length(), 0.05f) << idle << ": the head moves";
        EXPECT_LT((at[1].leftAnkle - at[0].leftAnkle).length(), 0.01f) << idle << ": the feet stay";
        EXPECT_LT((at[1].rightAnkle - at[0].rightAnkle).length(), 0.01f) << idle << ": the feet stay";
        EXPECT_LT((at[2].head - at[0].head).length(), 1e-3f) << idle << ": it loops";
    }
}

} // namespace
