// What level scripts reach of the game object: message looks, the screen
// fade and the ends of a level.

#include <string.h>

#include <string>

#include "game/game.h"
#include "support/test_support.h"

namespace {

class GameScript : public testing::Test {
protected:
    // These globals outlive a test, so the same reset runs before and after it: no fade and no
    // level change is pending at the start or left behind.
    void SetUp() override
    {
        gGame->resetMessages();
        gGame->fadeColour = gGame->fadeTarget = 0;
        gGame->fadeTimeLeft = 0.0f;
        gGame->chainToLevel = gGame->leaveLevel = false;
        gLevelToLoad[0] = 0;
    }
    void TearDown() override { SetUp(); }
};

TEST_F(GameScript, MessageLooksOnlyForSlotsZeroToFive)
{
    gGame->setMessageColor(2, 1.0f, 0.5f, 0.0f);
    // The packed colour is alpha, red, green, blue. 0.5 * 255 = 127.5 is cut to 0x7F, and alpha
    // comes out as 0xFF without being passed.
    EXPECT_EQ(0xFFFF7F00u, gGame->getMessage(2).colour);
    gGame->setMessagePosition(5, 100, 200, eTextAlignX_Right);
    EXPECT_EQ(100.0f, gGame->getMessage(5).x);
    EXPECT_EQ(eTextAlignX_Right, gGame->getMessage(5).align);
    gGame->setMessageSize(0, 1.5f);
    gGame->setMessageBoxed(0, true);
    gGame->setMessageMaxWidth(0, 300.0f);
    EXPECT_EQ(1.5f, gGame->getMessage(0).scale);
    EXPECT_TRUE(gGame->getMessage(0).boxed);
    EXPECT_EQ(300.0f, gGame->getMessage(0).maxWidth);

    struct Case { int slot; const char* function; };
    const Case cases[] = { { 6, "setMessageColor" }, { -1, "setMessageColor" } };
    for (const Case& c : cases) {
        SMessageSlot before[kMessageSlots];
        // The whole array is compared byte for byte afterwards, so a refused call that still
        // changed a slot would show.
        memcpy(before, gGame->messages, sizeof before);
        std::string report = captureReport([&] { gGame->setMessageColor(c.slot, 0, 0, 0); });
        EXPECT_NE(std::string::npos, report.find("***WARNING*** invalid text message slot " + std::to_string(c.slot) +
                                                 " selected in CGame::" + c.function))
            << report;
        EXPECT_EQ(0, memcmp(before, gGame->messages, sizeof before));
    }
    std::string report = captureReport([] { gGame->setMessageBoxed(9, true); });
    EXPECT_NE(std::string::npos, report.find("selected in CGame::setMessageSize"));
}

TEST_F(GameScript, AFadeToBlackTakesItsDuration)
{
    ASSERT_TRUE(gGame->fade(255, 0, 0, 0, 1.0f));
    const float frame = 1.0f / 30.0f;
    u32 previousAlpha = 0;
    int frames = 0;
    // The bound of 100 turns a fade that never arrives into a failed count instead of an endless
    // loop. One second in steps of 1/30 s is 30 frames; the tolerance of one allows for float
    // rounding.
    while (gGame->fadeColour != 0xFF000000u && frames < 100) {
        gGame->advanceScreenFade(frame);
        u32 alpha = gGame->fadeColour >> 24;
        EXPECT_GE(alpha, previousAlpha);
        previousAlpha = alpha;
        frames++;
    }
    EXPECT_NEAR(30, frames, 1);
    EXPECT_EQ(0.0f, gGame->fadeTimeLeft);
    // Opacity 0 clears it again.
    ASSERT_TRUE(gGame->fade(0, 0, 0, 0, 0.5f));
    for (int i = 0; i < 15; i++)
        gGame->advanceScreenFade(frame);
    EXPECT_EQ(0u, gGame->fadeColour >> 24);
}

TEST_F(GameScript, FadeValuesOutsideTheirRangeOnlyWarn)
{
    struct Case { float opacity, r, g, b, duration; };
    // Each row breaks one value and keeps the others legal; the target and the time must then stay
    // as SetUp left them.
    const Case cases[] = { { 256, 0, 0, 0, 1 }, { 255, 0, 0, 0, -0.1f }, { 0, -1, 0, 0, 1 }, { 0, 0, 0, 300, 1 } };
    for (const Case& c : cases) {
        std::string report = captureReport([&] { EXPECT_FALSE(gGame->fade(c.opacity, c.r, c.g, c.b, c.duration)); });
        EXPECT_NE(std::string::npos, report.find("WARNING: Invalid parameters to fade()"));
        EXPECT_EQ(0u, gGame->fadeTarget);
        EXPECT_EQ(0.0f, gGame->fadeTimeLeft);
    }
    // Fractions are cut, not rounded: 128.9 gives 0x80 and 1.5 gives 0x01. A duration of 0 is
    // accepted.
    EXPECT_TRUE(gGame->fade(128.9f, 1.5f, 2, 3, 0));
    EXPECT_EQ(0x80010203u, gGame->fadeTarget);
}

TEST_F(GameScript, TheEndsOfALevel)
{
    strcpy(gLevelToLoad, "Room_Tree.lvl");
    gSaveGameId = gCheckpointId = 4;
    gGame->quitLevel();
    EXPECT_TRUE(gGame->chainToLevel);
    EXPECT_STREQ("", gLevelToLoad);
    EXPECT_EQ(-1, gSaveGameId);
    // Quitting resets the save but keeps the checkpoint; restartLevel below is what sets the
    // checkpoint to -1.
    EXPECT_EQ(4, gCheckpointId);

    // Cleared by hand because quitLevel set it; otherwise the check after restartLevel would see
    // the old value.
    gGame->chainToLevel = false;
    gGame->restartLevel();
    EXPECT_TRUE(gGame->leaveLevel);
    EXPECT_FALSE(gGame->chainToLevel);
    EXPECT_EQ(-1, gCheckpointId);

    std::string longName(400, 'L');
    gGame->chainToNextLevel(longName.c_str());
    EXPECT_TRUE(gGame->chainToLevel);
    EXPECT_EQ((size_t)kLevelToLoadLength - 1, strlen(gLevelToLoad));

    gGame->enableHUD(0);
    EXPECT_EQ(1, gGame->getDeveloperSwitch(CGameBase::eSwitchHudHidden));
    // The switch means hidden, the inverse of the argument, and 3 shows that a non-zero value
    // other than 1 also turns the HUD on.
    gGame->enableHUD(3);
    EXPECT_EQ(0, gGame->getDeveloperSwitch(CGameBase::eSwitchHudHidden));
    // A frame time of 0 must answer 0, not divide by it.
    gGame->unscaledFrameTime = 0.0f;
    EXPECT_EQ(0.0f, gGame->getFPS());
    gGame->unscaledFrameTime = 0.04f;
    EXPECT_FLOAT_EQ(25.0f, gGame->getFPS());
}

} // namespace
