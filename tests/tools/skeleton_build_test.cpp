#include "skeleton_build.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "animation/skeleton.h"
#include "core/io/woxstream_memory.h"
#include "host_file.h"

namespace {

// Reads skeleton bytes as the game's skeleton cache does.
void load(const std::string& bytes, CSkeleton& skeleton, const char* name = "guru.skb")
{
    CInStreamMemory in(bytes.data(), (int)bytes.size());
    skeleton.loadStreamBinary(in, name);
}

// The sample disc's guru: its bones, its five animations with their
// lengths, and the lines its sound events carry.
TEST(SkeletonBuild, TheSampleGuruLoadsInTheGame)
{
    std::string text, bytes, error;
    ASSERT_TRUE(readHostFile(RUVU_SOURCE_DIR "/disc-src/loose/skeletal/guru.skeleton", text));
    ASSERT_TRUE(convertSkeletonText(text, bytes, error)) << error;
    CSkeleton skeleton;
    load(bytes, skeleton);
    EXPECT_STREQ(skeleton.name, "guru.skl");
    EXPECT_EQ(skeleton.boneCount, 7);
    EXPECT_EQ(skeleton.bones[2].parent, 1);
    EXPECT_EQ(skeleton.bones[1].lastDescendant, 4);   // spine: head and both arms
    EXPECT_EQ(skeleton.headBone, -1);
    ASSERT_EQ(skeleton.getAnimationCount(), 5);
    EXPECT_EQ(skeleton.findAnimationByName("HOLD", nullptr), 3);
    EXPECT_FLOAT_EQ(skeleton.animation(1)->getLengthInSeconds(), 2.0f);
    EXPECT_EQ(skeleton.animation(0)->getLengthInSeconds(), 0.0f);
    const CSkeletalAnimation* into = skeleton.animation(2);
    ASSERT_EQ(into->eventCount, 1);
    EXPECT_EQ(into->events[0].frame, 5);
    EXPECT_EQ(into->events[0].kind, SAnimationEvent::eSound);
    ASSERT_NE(into->events[0].data, nullptr);
    EXPECT_STREQ(((const SAnimationSoundEventData*)into->events[0].data)->cue, "GURU_TREE_SHIFT");
    char why[256] = "";
    EXPECT_EQ(skeleton.findAnimationByName("jump", why), -1);
    EXPECT_STREQ(why, "Can't find animation \"jump\" in skeleton \"guru.skl\"");
}

// The guides, the host and the visitors play their animations by index:
// each of their models' skeletons holds them where their logic looks.
TEST(SkeletonBuild, TheSampleFiguresHoldTheirAnimationsAtTheirIndices)
{
    const char* const kModels[] = { "host_01",         "visitor_01",      "guide_male_01",
                                    "guide_female_01", "guide_female_03", "guide_male_02" };
    struct SAnimation {
        const char* name;
        int index;
    } const kAnimations[] = {
        { "face_ahead", 1 }, { "stand", 2 },      { "walk_slow", 3 },   { "greet", 4 },
        { "turn_left", 10 }, { "face_left", 11 }, { "turn_right", 18 }, { "face_right", 19 },
        { "walk", 26 },
    };
    for (const char* model : kModels) {
        std::string text, bytes, error;
        ASSERT_TRUE(readHostFile(std::string(RUVU_SOURCE_DIR "/disc-src/loose/skeletal/") + model + ".skeleton", text))
            << model;
        ASSERT_TRUE(convertSkeletonText(text, bytes, error)) << model << ": " << error;
        CSkeleton skeleton;
        load(bytes, skeleton, (std::string(model) + ".skb").c_str());
        EXPECT_EQ(skeleton.getAnimationCount(), 27) << model;
        for (const SAnimation& a : kAnimations)
            EXPECT_EQ(skeleton.findAnimationByName(a.name, nullptr), a.index) << model << " " << a.name;
        EXPECT_GT(skeleton.animation(26)->getLengthInSeconds(), 0.0f) << model << ": the walk has a length";
    }
}

TEST(SkeletonBuild, MalformedSourcesAreRefusedWithTheLine)
{
    struct SCase {
        const char* text;
        const char* error;
    };
    const SCase kCases[] = {
        { "bone root -\nbone arm hand\n", "line 2: the parent 'hand' is not an earlier bone" },
        { "bone root\n", "line 1: expected bone NAME PARENT" },
        { "animation rest 0 30\n", "line 1: expected animation NAME FRAMES FPS" },
        { "animation rest 10 -1\n", "line 1: expected animation NAME FRAMES FPS" },
        { "sound 3 CUE\n", "line 1: expected sound FRAME CUE after an animation" },
        { "# fine\n\nwalk 3\n", "line 3: unknown item 'walk'" },
        { "bone a_bone_name_of_24_chars_ -\n", "bone 'a_bone_name_of_24_chars_'" },
    };
    for (const SCase& c : kCases) {
        std::string bytes, error;
        EXPECT_FALSE(convertSkeletonText(c.text, bytes, error)) << c.text;
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.text << " -> " << error;
    }
}

TEST(SkeletonBuild, AFileOfAnotherVersionOrCutShortIsFatal)
{
    std::string bytes, error;
    ASSERT_TRUE(convertSkeletonText("bone root -\nanimation rest 2 30\nsound 1 CUE\n", bytes, error)) << error;
    std::string other = bytes;
    other[0] = 31;
    CSkeleton skeleton;
    EXPECT_EXIT(load(other, skeleton), testing::ExitedWithCode(1),
                "CSkeleton::loadStreamBinary - Bad version 31 must be 30");
    for (size_t cut : { (size_t)30, bytes.size() / 2, bytes.size() - 1 })
        EXPECT_EXIT(load(bytes.substr(0, cut), skeleton), testing::ExitedWithCode(1), "ends early")
            << cut;
}

} // namespace
