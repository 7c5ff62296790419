// A character of the sample's people (a guide on the figure rig, built by
// the disc builder from its sources) set up as the game sets characters up,
// its look-at chooser run frame by frame with another character standing to
// its left: the head and the eyes turn toward it. Later its look-at blinks,
// and the lids close. The camera is a little over two feet in front of the
// face.
#include <gtest/gtest.h>

#include "animation/skeleton.h"
#include "core/math/mathutil.h"
#include "guide_picture_fixture.h"

namespace {

const float kLookFrame = 1.0f / 30.0f;

// The irises: the only near-black pixels in front of the face.
int irisPixels(const SGXPicture& picture)
{
    int n = 0;
    for (int i = 0; i < picture.width * picture.height; i++) {
        const u8* p = picture.rgba + 4 * i;
        n += p[0] < 45 && p[1] < 45 && p[2] < 45;
    }
    return n;
}

class CharacterLookatGolden : public GuidePictureTest {
protected:
    void SetUp() override
    {
        GuidePictureTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(loadFloor({}));
    }

    CTestCharacter* guide() { return GuidePictureTest::guide<CTestCharacter>(); }

    // One frame of the character's animation as the game's autonomy step
    // runs it (the look-at chooser first), then the pose.
    static void frames(CTestCharacter* c, int n)
    {
        for (int i = 0; i < n; i++) {
            c->advanceAnimation(kLookFrame);
            c->modelInstance.poseToAnimation();
        }
    }

    CVector bonePlace(CTestCharacter* c, const char* name)
    {
        const int b = c->modelInstance.getSkeletonPtr()->findBoneByName(name, nullptr);
        EXPECT_GE(b, 0) << name;
        return c->modelInstance.getBoneOrgInBodySpace(b);
    }

    // The camera a little over two feet in front of the face.
    SGXPicture drawFace(CTestCharacter* c, const char* golden)
    {
        return drawGuide(c, golden, CVector(0.0f, 5.37f, 2.2f), CEulerAngles(0.0f, kPi, 0.0f));
    }
};

TEST_F(CharacterLookatGolden, TheHeadAndEyesTurnToANeighbourAndTheLidsCloseInABlink)
{
    CTestCharacter* c = guide();
    ASSERT_EQ(c->lookatController.getOwner(), c) << "the figure rig names its head";
    ASSERT_GE(c->headBone, 0);
    c->modelInstance.setAnimation(c->modelInstance.getSkeletonPtr()->findAnimationByName("stand", nullptr), 0.0f,
                                  0.0f, 0);
    frames(c, 1);
    const int ahead = irisPixels(drawFace(c, "lookat_ahead"));
    EXPECT_EQ(c->lookatController.getState(), CCharacterLookatController::eLookatState_None) << "no one around";

    // A neighbour to the guide's left and ahead, the picture's right.
    CTestCharacter* other = makeCharacter("neighbour", CVector(-6, 0, 8));
    other->enable(true);
    game->characters[game->characterCount++] = other;
    frames(c, 45);
    EXPECT_EQ(c->lookatController.getState(), CCharacterLookatController::eLookatState_Object);
    EXPECT_EQ(c->lookatController.getCurrent().actor.ptr(), other);
    const CVector face = (bonePlace(c, "bone_L_eye") + bonePlace(c, "bone_R_eye")) * 0.5f - bonePlace(c, "bone_Head");
    EXPECT_LT(face.x, -0.05f) << "the head turns to its left";
    EXPECT_GT(face.z, 0.0f) << "the face stays forward";
    const int turned = irisPixels(drawFace(c, "lookat_turned"));
    EXPECT_GT(turned, ahead / 2) << "the eyes are open";

    // Run on to the next blink, then to its closed frame.
    float before = c->lookatController.getBlinkTimer();
    int guard = 0;
    while (c->lookatController.getBlinkTimer() <= before && guard++ < 30 * 30) {
        before = c->lookatController.getBlinkTimer();
        frames(c, 1);
    }
    ASSERT_LT(guard, 30 * 30) << "no blink in 30 s";
    frames(c, 2);
    const int shut = irisPixels(drawFace(c, "lookat_blink"));
    EXPECT_LT(shut, turned / 10) << "the lids cover the irises";
}

} // namespace
