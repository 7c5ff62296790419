// The game's special render textures: the table is made afresh each time,
// with two textures for every screen and, in a level, the one the mirrors'
// reflections share and the render-to-texture gizmos' one after them.

#include <string.h>

#include <gtest/gtest.h>

#include "actors/mirror.h"
#include "actors/rtt_gizmo.h"
#include "game/game.h"
#include "platform/gx/render_texture_sizes.h"

namespace {

TEST(GameSpecialTextures, TheTableIsMadeAfreshAndALevelAddsTheMirrorsTexture)
{
    const struct {
        const char* level;
        int before;   // entries left from earlier
        int count;
    } cases[] = {
        { "", 0, 2 },
        { "Room_Sample", 2, 4 },
        { "Room_Sample", 4, 4 },    // again: no entry piles up
        { "Floor_1_Hall", 9, 4 },
        { "", 3, 2 },               // back in the menus
    };
    for (const auto& c : cases) {
        strcpy(gGame->levelName, c.level);
        gSpecialTextures.userTextureCount = c.before;
        gGame->createSpecialTextures();
        ASSERT_EQ(c.count, gSpecialTextures.userTextureCount) << c.level;
        for (int i = 0; i < c.count; i++) {
            EXPECT_EQ(256, gSpecialTextures.userTextureSize[i][0]) << c.level << " " << i;
            EXPECT_EQ(256, gSpecialTextures.userTextureSize[i][1]) << c.level << " " << i;
            EXPECT_EQ(0, gSpecialTextures.userTextureWord[i]) << c.level << " " << i;
        }
        if (c.level[0]) {
            EXPECT_EQ(2, gMirrorGizmoManager->getClaimedTexture()) << c.level;
            EXPECT_EQ(3, gRTTGizmoManager->getSpecialTexture()) << c.level;
        }
    }
    gGame->levelName[0] = 0;
    gSpecialTextures.userTextureCount = 0;
}

}   // namespace
