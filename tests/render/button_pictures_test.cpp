// The disc's controller button pictures in the texture cache, selected for
// the platform's screens through its seam, and cached again after a reset.

#include "platform/buttonsheet.h"
#include "platform/platform_hooks.h"
#include "render/resources/button_pictures.h"
#include "render/resources/mini3d.h"
#include "support/apidll_recorder.h"
#include "support/texture_fixture.h"

namespace {

class ButtonPictures : public TextureCacheTest {
protected:
    void addPictures()
    {
        addTexture("controller_buttons",
                   textureFileBytes(17, 16, 8, checkerPicture(16, 8, 4, 0xFF3366CC, 0xFFFFFFFF)));
    }
    // The back-end handle of the cached pictures, 0 when they are not cached.
    static int pictureHandle()
    {
        textureStruct h = handle("controller_buttons.tga");
        STextureEntry* e = findSlot(&h);
        return e ? e->hardwareTexture : 0;
    }
    // The seam's answer and the calls it made.
    static bool select(Calls* calls)
    {
        takeRecordedCalls();
        const bool selected = gButtonPictures->selectCached(0);
        *calls = takeRecordedCalls();
        return selected;
    }
};

TEST_F(ButtonPictures, TheSeamSelectsTheCachedPicturesAndThenAfterEachReset)
{
    addPictures();
    Calls calls;
    EXPECT_FALSE(select(&calls)) << "nothing is cached yet";
    EXPECT_TRUE(calls.empty());

    ASSERT_TRUE(cacheButtonPictures());
    ASSERT_NE(pictureHandle(), 0);
    EXPECT_TRUE(select(&calls));
    EXPECT_EQ(calls, (Calls{ "invalidateTextureStage(0)", "selectTexture(" + std::to_string(pictureHandle()) + ",0)" }));

    // The reset empties the cache; the pictures come back at once, in a new
    // texture of the back end.
    const int before = pictureHandle();
    CMini3D::resetTextureCache();
    ASSERT_TRUE(areButtonPicturesCached());
    EXPECT_NE(pictureHandle(), before);
    EXPECT_TRUE(select(&calls));
    EXPECT_EQ(calls, (Calls{ "invalidateTextureStage(0)", "selectTexture(" + std::to_string(pictureHandle()) + ",0)" }));

    // When the texture cache stops, the platform is on its own again.
    killTexture();
    EXPECT_FALSE(select(&calls));
    EXPECT_TRUE(calls.empty());
    start(768);
}

TEST_F(ButtonPictures, ADiscWithoutThemKeepsThePlatformsSheet)
{
    Calls calls;
    EXPECT_FALSE(cacheButtonPictures());
    EXPECT_FALSE(select(&calls));
    EXPECT_TRUE(calls.empty());
    // A reset tries nothing that never loaded.
    CMini3D::resetTextureCache();
    addPictures();
    EXPECT_FALSE(areButtonPicturesCached());
    EXPECT_FALSE(select(&calls));
}

} // namespace
