// Seams: a lower library's table that a later one installs, answering with
// its default while nothing is installed.

#include <gtest/gtest.h>

#include "console/host.h"
#include "core/core_hooks.h"
#include "core/seam.h"

namespace {

struct SCounter {
    int (*next)(int value);
};

const SCounter kStandStill = { [](int value) { return value; } };
const SCounter kCountUp = { [](int value) { return value + 1; } };

TSeam<const SCounter> gWithDefault("gWithDefault", "later", &kStandStill);
TSeam<const SCounter> gWithoutDefault("gWithoutDefault", "later");

TEST(Seam, TheDefaultAnswersUntilAnInstallationAndAgainAfterIt)
{
    EXPECT_FALSE(gWithDefault.isInstalled());
    EXPECT_EQ(gWithDefault->next(4), 4);
    gWithDefault.install(&kCountUp);
    EXPECT_TRUE(gWithDefault.isInstalled());
    EXPECT_EQ(gWithDefault->next(4), 5);
    gWithDefault.install(nullptr);
    EXPECT_FALSE(gWithDefault.isInstalled());
    EXPECT_EQ(gWithDefault->next(4), 4);
}

TEST(Seam, OneWithoutADefaultIsFatalBeforeItsInstallation)
{
    EXPECT_EXIT(gWithoutDefault->next(1), testing::ExitedWithCode(kHostExitFatal),
                "The seam gWithoutDefault is used before the later library installed it");
    gWithoutDefault.install(&kCountUp);
    EXPECT_EQ(gWithoutDefault->next(1), 2);
    gWithoutDefault.install(nullptr);
}

// The core without the libraries above it, as its tools and tests run: no
// quit, no control mapped, a disc read of no file fails.
TEST(Seam, TheCoreAnswersWithoutTheGameBaseAndThePlatform)
{
    ASSERT_FALSE(gGameHooks.isInstalled());
    ASSERT_FALSE(gPlatformHooks.isInstalled());
    EXPECT_FALSE(gameQuitRequested());
    EXPECT_EQ(gGameHooks->frameSeconds(), 0.0f);
    EXPECT_EQ(gGameHooks->axisMappingForTag("@@jump@@"), -1);
    EXPECT_EQ(gGameHooks->buttonMappingForTag("@@jump@@"), -1);
    char buffer[64];
    EXPECT_EQ(readDiscChecked(nullptr, buffer, 64, 0), -1);
}

} // namespace
