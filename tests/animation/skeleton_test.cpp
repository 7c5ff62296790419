/*
 * Checks how a skeleton is built from its binary form and what is then computed from it: lookups,
 * branch levels, bone sets and pose matrices. Bones are described in an SSkeletonSource and loaded
 * through the support code, while the refusal test patches or cuts the bytes at computed offsets.
 * Bone order carries much of the logic. Parents come before their children, so matrices can be
 * chained in one pass, and in a depth-first skeleton a subtree is one run of indices, which a bone
 * set can hold as a single block. Fatal errors are checked with EXPECT_EXIT, which runs the call
 * in a child process.
 */
#include <gtest/gtest.h>
#include <string.h>

#include <regex>
#include <string>
#include <vector>

#include "animation/skeleton.h"
#include "core/io/woxstream_memory.h"
#include "core/text/strutil.h"
#include "core/text/woxstring.h"
#include "support/skeleton_support.h"

namespace {

// root - spine - (head, arm_L - hand_L, arm_R - hand_R), and a leg from
// the root: depth first, arm_L and arm_R mirrors of each other.
SSkeletonSource figure()
{
    SSkeletonSource s;
    // Each entry is a name, a parent index and, for the arms and hands, the index of the mirror
    // bone. The indices are positions in this list: arm_L is 3 and names 5, arm_R is 5 and names
    // 3. Tests below rely on these numbers, so a bone inserted here shifts them.
    s.bones = { { "root", -1 },     { "spine", 0 },     { "head", 1 }, { "arm_L", 1, 5 },
                { "hand_L", 3, 6 }, { "arm_R", 1, 3 },  { "hand_R", 5, 4 }, { "leg", 0 } };
    s.rangeNames = { "standAni", "getUp" };
    s.variables = { { "Speed", 0.5f, 0.0f, 2.0f } };
    s.head = 2;
    s.animations = { fileLessAnimation("bind", 1) };
    return s;
}

// Works on its own copy, so the caller's bytes stay intact for the next case. The four bytes from
// offset on must lie inside the string.
std::string withCount(std::string bytes, size_t offset, int count)
{
    memcpy(&bytes[offset], &count, 4);
    return bytes;
}

// Returns the loader's verdict and leaves the reason in error, so that a refusal can be examined
// instead of ending the test.
bool load(CSkeleton& s, const std::string& bytes, DynamicString& error, const char* name = "figure.skb")
{
    CInStreamMemory in(bytes.data(), (int)bytes.size());
    return s.loadStreamBinary(in, name, error);
}

// The bone count follows the version and the 20 bytes of an empty
// dependency list.
const size_t kBoneCountOffset = 24;

TEST(Skeleton, LoadsBonesRangesVariablesAndTheLookAtBones)
{
    CSkeleton s;
    loadSkeletonSource(s, figure(), "figure.skb");
    EXPECT_STREQ(s.name, "figure.skl") << "the stored name ends in .skl";
    EXPECT_EQ(s.boneCount, 8);
    // Spine's subtree runs from bone 1 to hand_R at 6; the leg, bone 7, hangs from the root and
    // lies outside it.
    EXPECT_EQ(s.bones[1].lastDescendant, 6);
    EXPECT_EQ(s.bones[3].mirror, 5);
    EXPECT_EQ(s.bones[2].nameHash, (s32)computeStringHashIgnoreCase("head", 0));
    EXPECT_EQ(s.rangeCount, 2);
    EXPECT_EQ(s.findRangeByName("GETUP", nullptr), 1);
    EXPECT_EQ(s.headBone, 2);
    // The source sets a head bone but no eyes, and -1 stands for a bone that is not there.
    EXPECT_EQ(s.eyeBones[0], -1);
    ASSERT_NE(s.getVariableDefByName("speed"), nullptr);
    EXPECT_FLOAT_EQ(s.getVariableDefByName("speed")->maximum, 2.0f);
    EXPECT_EQ(s.getVariableDefByName(""), nullptr);
    EXPECT_EQ(s.getVariableDefByName(nullptr), nullptr);
    EXPECT_TRUE(s.allBonesSet.isAllBones());
    EXPECT_EQ(s.allBonesSet.blocks[0].last, 7);
}

// Both match-up lists are sorted by hash; the mirrored one gives each bone
// its mirror bone's hash and matrix.
TEST(Skeleton, MatchupListsSortByHashAndReadTheMirrorsTracks)
{
    SSkeletonSource source = figure();
    // Flips one matrix element of arm_R so that it differs from arm_L. With equal matrices, a list
    // that wrongly read a bone's own matrix would still pass.
    source.bones[5].trackAxis[0] = -1.0f;
    CSkeleton s;
    loadSkeletonSource(s, source);
    for (int i = 1; i < s.boneCount; i++) {
        // Equal hashes are allowed next to each other, so the order is checked with less-or-equal.
        EXPECT_LE(s.plainMatchups[i - 1].nameHash, s.plainMatchups[i].nameHash);
        EXPECT_LE(s.mirroredMatchups[i - 1].nameHash, s.mirroredMatchups[i].nameHash);
    }
    for (int i = 0; i < s.boneCount; i++) {
        const SBoneMatchup& m = s.mirroredMatchups[i];
        const int mirror = s.bones[m.bone].mirror;
        // A bone without a mirror stands in for itself. For arm_L, bone 3, the source is bone 5,
        // so its entry must carry arm_R's hash and the flipped -1.
        const SSkeletonBone& source = s.bones[mirror >= 0 ? mirror : m.bone];
        EXPECT_EQ(m.nameHash, source.nameHash) << s.bones[m.bone].name;
        EXPECT_EQ(m.trackAxis[0], source.trackAxis[0]) << s.bones[m.bone].name;
    }
}

TEST(Skeleton, LookupsIgnoreCaseAndSayWhatTheyMissed)
{
    SSkeletonSource source = figure();
    // Becomes bone 8 and equals "head" when case is ignored, so a name search has two candidates
    // and must settle on the lower index, 2.
    source.bones.push_back({ "HEAD", 0 });
    CSkeleton s;
    loadSkeletonSource(s, source, "figure.skb");
    char why[256] = "untouched";
    // The error buffer is optional: with nullptr a miss is reported by the -1 alone.
    EXPECT_EQ(s.findBoneByName("Head", nullptr), 2) << "the first of two";
    EXPECT_EQ(s.findBoneByName("tail", nullptr), -1);
    EXPECT_EQ(s.findBoneByNameHash((int)computeStringHashIgnoreCase("HAND_r", 0), nullptr), 6);
    // The lambdas capture nothing, so they convert to plain function pointers and four different
    // lookups can share one table.
    const struct {
        int (*find)(const CSkeleton&, char*);
        const char* message;
    } kCases[] = {
        { [](const CSkeleton& k, char* e) { return k.findBoneByName("tail", e); },
          "Can't find bone tail in skeleton figure.skl!" },
        { [](const CSkeleton& k, char* e) { return k.findBoneByNameHash(0x1234, e); },
          "Can't find bone with hash 1234 in skeleton figure.skl!" },
        { [](const CSkeleton& k, char* e) { return k.findAnimationByName("jump", e); },
          "Can't find animation \"jump\" in skeleton \"figure.skl\"" },
        { [](const CSkeleton& k, char* e) { return k.findRangeByName("sit", e); },
          "Can't find range \"sit\" in skeleton 'figure.skl'" },
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(c.find(s, why), -1);
        EXPECT_STREQ(why, c.message);
    }
}

// The level is the number of parent steps from the bone up to the ancestor. From hand_L, bone 4,
// the way is 3, 1, 0, so the root is 3 steps off, and one more step leads past it to -1, giving 4.
// The relation goes upwards only: arm_L is below the root, so asking for it as the root's ancestor
// gives -1.
TEST(Skeleton, BranchLevels)
{
    CSkeleton s;
    loadSkeletonSource(s, figure());
    const struct {
        int bone, ancestor, level;
    } kCases[] = {
        { 4, 4, 0 },    // itself
        { 4, 3, 1 },    { 4, 0, 3 },  { 4, 5, -1 },   // not on its chain
        { 4, -1, 4 },   // the depth plus one
        { 0, -1, 1 },   { 7, -1, 2 }, { 0, 3, -1 },
    };
    for (const auto& c : kCases)
        EXPECT_EQ(s.boneBranchLevel(c.bone, c.ancestor), c.level) << c.bone << " " << c.ancestor;
}

TEST(Skeleton, VariableDefinitionsFillUpTo32)
{
    CSkeleton s;
    loadSkeletonSource(s, figure());
    DynamicString error;
    // Counting starts at 1 because the figure already brings one variable, Speed; 31 more fill the
    // table.
    for (int i = 1; i < 32; i++)
        ASSERT_NE(s.addVariableDef(error), nullptr) << i;
    EXPECT_EQ(s.variableDefCount, 32);
    EXPECT_EQ(s.addVariableDef(error), nullptr);
    EXPECT_STREQ(error, "Variable Definition List Full.  Max is 32!");
}

// A file of another version, one cut short, one whose tables would
// overflow or whose indices point outside what they name: every one is
// refused, naming what was wrong, and leaves no bones or animations.
TEST(Skeleton, BadFilesAreRefusedWithTheReason)
{
    const std::string bytes = skeletonFileBytes(figure());
    SSkeletonSource parentAfter = figure();
    std::string badParent = skeletonFileBytes(parentAfter);
    // Bone 1's parent field: after its 24-byte name and hash.
    const int late = 5;
    // The offset is 24 + 4 for the bone count + 76 for bone 0's record + 28 within bone 1's, which
    // is 132. Bone 5 exists, but it comes after bone 1, and a parent must come before its child
    // for the one-pass matrix chain to work.
    memcpy(&badParent[kBoneCountOffset + 4 + 76 + 28], &late, 4);
    SSkeletonSource badHead = figure();
    std::string head = skeletonFileBytes(badHead);
    const int nine = 9;
    // The head bone's index starts 12 bytes before the end of the file. The figure has bones 0 to
    // 7, so 9 is out of range.
    memcpy(&head[head.size() - 12], &nine, 4);
    // The tables follow one another, so each offset builds on the sizes before it: 28 + 8 bones of
    // 76 bytes gives 636, then 4 + 2 ranges of 16 bytes gives 672. Changing the figure's bones or
    // ranges moves both, and the factors 8 and 2 must follow.
    const size_t rangeCount = kBoneCountOffset + 4 + 76 * 8;
    const size_t variableCount = rangeCount + 4 + 16 * 2;
    // The messages are used as regular expressions, so literal brackets are escaped, and part of a
    // message is enough to match.
    const struct {
        std::string bytes;
        const char* message;
    } kCases[] = {
        { withCount(bytes, 0, 29), "CSkeleton::loadStreamBinary - Bad version 29 must be 30" },
        { withCount(bytes, 0, 31), "CSkeleton::loadStreamBinary - Bad version 31 must be 30" },
        { withCount(bytes, kBoneCountOffset, 201), "has 201 bones \\(at most 200\\)" },
        { withCount(bytes, rangeCount, 33), "has 33 ranges \\(at most 32\\)" },
        { withCount(bytes, variableCount, 33), "has 33 variable definitions \\(at most 32\\)" },
        { badParent, "bone 1 \\(spine\\) names a parent 5" },
        { head, "head or eye bone 9 outside its 8 bones" },
        { bytes.substr(0, 30), "ends early" },
        { bytes.substr(0, bytes.size() / 2), "ends early" },
        { bytes.substr(0, bytes.size() - 1), "ends early" },
    };
    for (const auto& c : kCases) {
        // A fresh skeleton for each case keeps one refusal from affecting the counts checked in
        // the next.
        CSkeleton s;
        DynamicString error;
        EXPECT_FALSE(load(s, c.bytes, error)) << c.message;
        EXPECT_TRUE(std::regex_search((const char*)error, std::regex(c.message))) << (const char*)error;
        EXPECT_EQ(0, s.getBoneCount()) << c.message;
        EXPECT_EQ(0, s.getAnimationCount()) << c.message;
    }
}

TEST(Skeleton, AnUnknownAnimationIndexIsFatal)
{
    CSkeleton s;
    loadSkeletonSource(s, figure(), "figure.skb");
    SPoseBone pose[8];
    SGetPoseInfo info;
    // The figure has a single animation, index 0, so 1 is the first index past the end.
    info.animation = 1;
    info.frame = 0.0f;
    info.pose = pose;
    EXPECT_EXIT(s.getPoseFrame(info), testing::ExitedWithCode(1),
                "CSkeleton::getPoseFrame - bogus animation 1 requested from skeleton 'figure.skl'");
}

// ---- Bone sets ------------------------------------------------------------------------------

std::vector<std::pair<int, int>> blocksOf(const CBoneSet& set)
{
    std::vector<std::pair<int, int>> out;
    for (int i = 0; i < set.blockCount; i++)
        out.push_back({ set.blocks[i].first, set.blocks[i].last });
    return out;
}

// Ranges are inclusive at both ends, and blocks that overlap or touch become one. Adding 3 to 0-2
// gives 0-3, as no bone lies between them, while adding 5-6 to 0-3 leaves two blocks because bone
// 4 is missing. One range may swallow several blocks, as 1-10 does with three of them.
TEST(BoneSet, AddRangeKeepsBlocksSortedDisjointAndApart)
{
    using Blocks = std::vector<std::pair<int, int>>;
    const struct {
        Blocks before;
        int first, last;
        Blocks after;
    } kCases[] = {
        { {}, 4, 6, { { 4, 6 } } },
        { { { 0, 2 } }, 3, 3, { { 0, 3 } } },
        { { { 0, 3 } }, 5, 6, { { 0, 3 }, { 5, 6 } } },
        { { { 0, 2 }, { 5, 6 }, { 8, 9 } }, 1, 10, { { 0, 10 } } },
        { { { 0, 2 }, { 6, 7 } }, 4, 4, { { 0, 2 }, { 4, 4 }, { 6, 7 } } },
        { { { 4, 6 } }, 1, 2, { { 1, 2 }, { 4, 6 } } },
        { { { 4, 6 } }, 1, 3, { { 1, 6 } } },
        { { { 2, 3 }, { 6, 7 }, { 10, 12 } }, 5, 8, { { 2, 3 }, { 5, 8 }, { 10, 12 } } },
        { { { 2, 9 } }, 4, 5, { { 2, 9 } } },
    };
    for (const auto& c : kCases) {
        CBoneSet set;
        for (const auto& b : c.before)
            set.addRange(b.first, b.second);
        set.addRange(c.first, c.last);
        EXPECT_EQ(blocksOf(set), c.after) << c.first << "-" << c.last;
        // Runs past 12, the highest bone in the expected sets, so membership is checked in the
        // gaps and beyond the last block as well.
        for (int bone = 0; bone < 14; bone++) {
            bool in = false;
            for (const auto& b : c.after)
                in = in || (bone >= b.first && bone <= b.second);
            EXPECT_EQ(set.isBoneInSet(bone), in) << bone;
        }
    }
}

TEST(BoneSet, ANinthBlockIsFatal)
{
    CBoneSet set;
    // Even bones 0 to 14 have gaps between them, so each takes a block of its own and all eight
    // are used.
    for (int i = 0; i < 8; i++)
        set.addBone(2 * i);
    EXPECT_EQ(set.blockCount, 8);
    set.addBone(1);   // joins two: seven blocks
    EXPECT_EQ(set.blockCount, 7);
    // Takes the place freed by the join, so the set is full again and bone 30 would need a ninth
    // block.
    set.addBone(20);
    EXPECT_EXIT(set.addBone(30), testing::ExitedWithCode(1), "CBoneSet::addRange - too many blocks");
}

TEST(BoneSet, ResetGivesAllBonesOrOneSubtree)
{
    CSkeleton s;
    loadSkeletonSource(s, figure());
    CBoneSet set;
    set.reset(&s, -1);
    EXPECT_TRUE(set.isAllBones());
    set.reset(&s, 1);
    EXPECT_FALSE(set.isAllBones());
    // The block runs from the bone to its last descendant, here 1 to 6. A bone without children,
    // like the leg below, gives a block of one.
    EXPECT_EQ(blocksOf(set), (std::vector<std::pair<int, int>>{ { 1, 6 } }));
    set.reset(&s, 7);
    EXPECT_EQ(blocksOf(set), (std::vector<std::pair<int, int>>{ { 7, 7 } }));
    set.removeAll();
    EXPECT_EQ(set.blockCount, 0);
    EXPECT_EQ(set.skeleton, &s);
}

// ---- Matrices -------------------------------------------------------------------------------

SPoseBone poseBone(CQuat rotation, CVector position, CVector scale = CVector(1, 1, 1))
{
    SPoseBone b;
    b.rotation = rotation;
    b.position = position;
    b.scale = scale;
    return b;
}

void expectMatrix(const CXForm& m, const float (&e)[12], const char* what)
{
    // The matrix is stored in rows of four: three rows of rotation and scale, then the position at
    // 12 to 14. The skipped elements 3, 7, 11 and 15 form the fourth column, which the pose code
    // does not write.
    const int k[12] = { 0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14 };
    for (int i = 0; i < 12; i++)
        EXPECT_NEAR(m.e[k[i]], e[i], 1e-5f) << what << " element " << k[i];
}

TEST(Pose, BoneToParentMatricesFollowTheRotationScaleAndPosition)
{
    const float s = sqrtf(0.5f);
    const struct {
        SPoseBone bone;
        float expected[12];
        const char* what;
    } kCases[] = {
        { poseBone(CQuat(1, 0, 0, 0), CVector(1, 2, 3)), { 1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 2, 3 }, "identity" },
        { poseBone(CQuat(2, 0, 0, 0), CVector(0, 0, 0)), { 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0 },
          "a rotation of length 2 is normalised" },
        // A quarter turn about y: x goes to -z, z to x.
        { poseBone(CQuat(s, 0, s, 0), CVector(0, 0, 0)), { 0, 0, -1, 0, 1, 0, 1, 0, 0, 0, 0, 0 }, "heading" },
        { poseBone(CQuat(1, 0, 0, 0), CVector(0, 0, 0), CVector(2, 3, 4)), { 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0 },
          "scale rows" },
    };
    for (const auto& c : kCases) {
        CXForm m;
        // A marker value no calculation here would produce, so a write to the fourth column shows
        // up.
        m.e[3] = m.e[7] = m.e[11] = m.e[15] = 7.0f;
        c.bone.computeBoneToParentMatrix(&m);
        expectMatrix(m, c.expected, c.what);
        EXPECT_EQ(m.e[15], 7.0f) << "the fourth column is left as it was";
    }
}

// Built four bones at a time, every bone's matrix has the bits of its own
// matrix times its parent's, row by row as one bone alone would take them,
// for skeletons of one to nine bones (vectors full and part full); the
// fourth column is left as it was.
TEST(Pose, MatricesForPoseKeepEachBonesBits)
{
    gRandomNumber = 3;
    for (int count = 1; count <= 9; count++) {
        SSkeletonSource source;
        // Parents follow the pattern of a binary tree: bones 1 and 2 hang from 0, 3 and 4 from 1.
        // Many parents therefore sit in the same group of four as their children. Bone 5 is made a
        // second root, so a root also turns up in the middle of a group.
        for (int b = 0; b < count; b++)
            source.bones.push_back({ "bone" + std::to_string(b), b == 0 || b == 5 ? -1 : (b - 1) / 2 });
        CSkeleton s;
        loadSkeletonSource(s, source);
        SPoseBone pose[9];
        for (SPoseBone& p : pose)
            p = poseBone(CQuat(fRand(-2, 2), fRand(-2, 2), fRand(-2, 2), fRand(-2, 2)),
                         CVector(fRand(-3, 3), fRand(-3, 3), fRand(-3, 3)),
                         CVector(fRand(0.5f, 2), fRand(0.5f, 2), fRand(0.5f, 2)));
        CXForm m[9];
        for (CXForm& x : m)
            x.e[3] = x.e[7] = x.e[11] = x.e[15] = 7.0f;
        s.computeMatricesForPose(m, pose);
        CXForm want[9];
        // Going upwards through the bones means the parent's expected matrix is finished before a
        // child reads it.
        for (int b = 0; b < count; b++) {
            CXForm local;
            pose[b].computeBoneToParentMatrix(&local);
            const int parent = s.bones[b].parent;
            const float* p = parent < 0 ? nullptr : want[parent].e;
            for (int row = 0; row < 16; row += 4)
                for (int k = 0; k < 3; k++)
                    want[b].e[row + k] = p ? local.e[row] * p[k] + local.e[row + 1] * p[4 + k] + local.e[row + 2] * p[8 + k]
                                           : local.e[row + k];
            // The parent's position is added after the products, and only to the position row; a
            // root has no parent and skips this.
            for (int k = 0; p && k < 3; k++)
                want[b].e[12 + k] += p[12 + k];
        }
        for (int b = 0; b < count; b++) {
            for (int e : { 0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14 }) {
                // Bits are compared through integers because a float comparison would take 0 and
                // -0 as equal.
                u32 got, expected;
                memcpy(&got, &m[b].e[e], 4);
                memcpy(&expected, &want[b].e[e], 4);
                EXPECT_EQ(got, expected) << count << " bones, bone " << b << " element " << e;
            }
            EXPECT_EQ(m[b].e[3], 7.0f) << "the fourth column is left as it was";
            EXPECT_EQ(m[b].e[15], 7.0f) << "the fourth column is left as it was";
        }
    }
}

TEST(Pose, MatricesForPoseChainParentsInOnePass)
{
    SSkeletonSource chain;
    chain.bones = boneChain({ "a", "b", "c" });
    chain.bones.push_back({ "loose", -1 });
    CSkeleton s;
    loadSkeletonSource(s, chain);
    const float h = sqrtf(0.5f);
    SPoseBone pose[4] = {
        poseBone(CQuat(h, 0, h, 0), CVector(1, 0, 0)),   // a quarter turn at (1, 0, 0)
        poseBone(CQuat(1, 0, 0, 0), CVector(0, 0, 2)),   // 2 along the parent's z
        poseBone(CQuat(1, 0, 0, 0), CVector(0, 1, 0), CVector(2, 2, 2)),
        poseBone(CQuat(1, 0, 0, 0), CVector(5, 5, 5)),
    };
    CXForm m[4];
    s.computeMatricesForPose(m, pose);
    // The parent's z points along x after its turn.
    expectMatrix(m[1], { 0, 0, -1, 0, 1, 0, 1, 0, 0, 3, 0, 0 }, "b");
    // The parent's turn leaves y alone, so c's offset (0, 1, 0) is added to b's position (3, 0,
    // 0), giving (3, 1, 0). Its scale of 2 doubles the three rows but not its own position.
    expectMatrix(m[2], { 0, 0, -2, 0, 2, 0, 2, 0, 0, 3, 1, 0 }, "c");
    expectMatrix(m[3], { 1, 0, 0, 0, 1, 0, 0, 0, 1, 5, 5, 5 }, "a root keeps its own");
    for (int i = 0; i < 2; i++) {
        CXForm own;
        pose[i + 1].computeBoneToParentMatrix(&own);
        // The child's matrix stands on the left, since points are rows here: they go through the
        // bone's own matrix first and its parent's next. The loop covers b and c only, as the
        // loose root has no parent to multiply with.
        const CXForm product = own * m[i];
        for (int k : { 0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14 })
            EXPECT_NEAR(m[i + 1].e[k], product.e[k], 1e-5f) << i + 1 << " " << k;
    }
}

} // namespace
