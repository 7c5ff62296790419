// A character of the sample's people (a guide on the figure rig, built by
// the disc builder from its sources) set up as the game sets characters up,
// its look-at chooser run frame by frame with another character standing to
// its left: the head and the eyes turn toward it. Later its look-at blinks,
// and the lids close. The camera is a little over two feet in front of the
// face.
#include <gtest/gtest.h>

#include <string>

#include "animation/skeletal_system.h"
#include "animation/skeleton.h"
#include "character_fixture.h"
#include "console/gx_state.h"
#include "core/math/mathutil.h"
#include "core/text/strlist.h"
#include "discbuild/material_build.h"
#include "discbuild/skeleton_build.h"
#include "discbuild/skinned_model_build.h"
#include "discbuild/texture_build.h"
#include "platform/gx/wiirend.h"
#include "render/resources/material_cache.h"
#include "render/resources/mini3d.h"
#include "render/resources/texture_cache.h"
#include "support/backend_support.h"
#include "support/disc_source_paths.h"
#include "support/disc_support.h"
#include "support/golden_support.h"
#include "support/material_support.h"
#include "support/skeleton_support.h"
#include "support/test_support.h"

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

class CharacterLookatGolden : public CharacterTest {
protected:
    static void SetUpTestSuite() { ASSERT_NO_FATAL_FAILURE(startBackend()); }
    void SetUp() override
    {
        CharacterTest::SetUp();
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        ASSERT_NO_FATAL_FAILURE(startDrawnRenderer());
        addStockMaterials(disc);
        addBuiltInTextures(disc);
        CMaterialCache::init();
        initSkeletalSystem();
        for (const char* m : { "person_skin", "person_eye_white", "person_iris", "person_lips", "person_shoes",
                               "guide_female_01_shirt", "guide_female_01_trousers", "guide_female_01_hair" }) {
            convert(kSources + "WIIART.POD/art/" + m + ".png", std::string("art/") + m + ".png", buildTextureSource);
            convert(kSources + "WIIMODEL.POD/materials/" + m + ".mat", std::string("materials/") + m + ".mat",
                    buildMaterialSource);
        }
        std::string text, error, bytes;
        text = readHostFile(kSkeletal + "/figure.skeleton");
        ASSERT_FALSE(text.empty());
        SRigFiles rig;
        ASSERT_TRUE(convertRigSidecar(text, kSkeletal, rig, error)) << error;
        disc.addFile("skeletal/figure.skb", rig.skeleton);
        for (const auto& [file, animation] : rig.animations)
            disc.addFile("animations/" + file, animation);
        int header = 0;
        ASSERT_TRUE(convertSkinnedGltfFile(kSkeletal + "/guide_female_01.gltf", bytes, header, error)) << error;
        disc.addFile("skeletal/guide_female_01.bfm", bytes);
        ASSERT_NO_FATAL_FAILURE(loadFloor({}));
    }
    void TearDown() override
    {
        CharacterTest::TearDown();
        killSkeletalSystem();
        CMaterialCache::kill();
        enableVSync = 1;
        killTexture();
        CMini3D::setDefaultMaterialStates();
    }

    void convert(const std::string& source, std::string name,
                 bool (*converter)(const std::string&, std::string&, std::string&, std::string&))
    {
        std::string bytes, error;
        ASSERT_TRUE(converter(source, name, bytes, error)) << source << ": " << error;
        disc.addFile(name, bytes);
    }

    // The guide set up at the origin facing +z, enabled and listed.
    CTestCharacter* guide()
    {
        CTestCharacter* c = new CTestCharacter;
        c->setName("guide");
        c->modelInstance.setModelName("guide_female_01.dfm");
        game->addActorToList(c);
        const CVector at(0, 0, 0);
        c->setPos(&at, nullptr);
        DynamicString error;
        CStrList warnings;
        EXPECT_TRUE(c->setupGracefully(error, warnings)) << (const char*)error;
        c->enable(true);
        game->characters[game->characterCount++] = c;
        return c;
    }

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

    SGXPicture drawFace(CTestCharacter* c, const char* golden)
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
        drawInstanceLit(c->modelInstance);
        CMini3D::setLightEnable(0);
        CMini3D::endScene();
        CMini3D::toggle();
        const SGXPicture picture = gxDisplayPicture(nullptr);
        expectGoldenImage(goldenPath(__FILE__, golden), golden, picture.rgba, picture.width, picture.height,
                          "characters_");
        return picture;
    }

    CScopedDiscRoot disc;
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
