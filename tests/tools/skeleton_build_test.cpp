/*
 * Converts rig sidecars and their glTF files to skeleton and animation files, loads these with the
 * engine's own loaders and checks what arrives. One group of tests reads the sample disc's rigs,
 * another a three-joint rig that writeBot puts in a scratch folder. The animation files have to be
 * on the test disc before the skeleton is read, since its records bind to them during the load.
 * The last test poses the guru with the engine and compares each bone with joint matrices that
 * CGltfPoser computes straight from the glTF, after mirroring x to pass from one space to the
 * other.
 */
#include "skeleton_build.h"

#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <string>

#include <tiny_gltf.h>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "animation/animation_file.h"
#include "animation/animation_file_cache.h"
#include "animation/blend_node.h"
#include "animation/skeleton.h"
#include "core/io/woxstream_memory.h"
#include "core/text/strutil.h"
#include "core/text/woxstring.h"
#include "host_file.h"
#include "support/disc_source_paths.h"
#include "support/disc_support.h"
#include "support/test_support.h"

namespace {

// A rig's skeleton loaded as the game loads it, its animation files on a
// test disc so that its records bind them.
struct SLoadedRig {
    // Members are destroyed in reverse order, so the skeleton goes first, while the converted
    // files and the disc root still exist.
    CScopedDiscRoot disc;
    SRigFiles files;
    CSkeleton skeleton;

    // Converts, puts the animation files on the disc, then loads the skeleton from memory. False
    // comes with a reason in error, from the converter or from the loader, whichever refused.
    bool build(const std::string& text, const std::string& folder, const char* name, std::string& error)
    {
        if (!convertRigSidecar(text, folder, files, error))
            return false;
        // This must come before the load below: a record whose file is not yet on the disc would
        // find nothing to bind.
        for (const auto& [file, bytes] : files.animations)
            disc.addFile("animations/" + file, bytes);
        CInStreamMemory in(files.skeleton.data(), (int)files.skeleton.size());
        DynamicString refusal;
        if (!skeleton.loadStreamBinary(in, name, refusal)) {
            error = (const char*)refusal;
            return false;
        }
        return true;
    }
    // Builds a rig from the sample sources. A failed build is reported here with its reason, while
    // a sidecar that can't be read gives only false, so callers assert the result.
    bool buildSample(const char* model)
    {
        std::string text, error;
        if (!readHostFile(kSkeletal + "/" + model + ".skeleton", text))
            return false;
        const bool built = build(text, kSkeletal, (std::string(model) + ".skb").c_str(), error);
        EXPECT_TRUE(built) << model << ": " << error;
        return built;
    }
    // Looks an animation up by name; null when the skeleton has none of that name.
    const CSkeletalAnimation* animation(const char* name) const
    {
        const int i = skeleton.findAnimationByName(name, nullptr);
        return i < 0 ? nullptr : skeleton.animation(i);
    }
};

// ---- A small rig written in the test ---------------------------------------------------------

// Three joints, root - spine - tip, in a skin with their inverse bind
// matrices, and the animation "go": over one second the root walks 3 along
// +z and turns a quarter to the left while the spine bends 30 degrees.
std::string writeBot(const std::string& folder)
{
    tinygltf::Model m;
    m.asset.version = "2.0";
    tinygltf::Buffer buffer;
    // Appends the values to the one buffer, describes them with a view and an accessor of their
    // own, and returns the accessor's index, by which skins and samplers refer to them. The count
    // is in elements, not floats: three MAT4 are 48 values.
    auto floats = [&](std::initializer_list<float> values, const char* type, int count) {
        // glTF wants an accessor's data to start at a multiple of its component size, 4 bytes for
        // a float.
        while (buffer.data.size() % 4)
            buffer.data.push_back(0);
        tinygltf::BufferView view;
        view.buffer = 0;
        view.byteOffset = buffer.data.size();
        view.byteLength = values.size() * 4;
        for (float v : values) {
            // The float's bytes go in as the host holds them; glTF buffers are little-endian, so
            // this relies on a little-endian host.
            unsigned char b[4];
            memcpy(b, &v, 4);
            buffer.data.insert(buffer.data.end(), b, b + 4);
        }
        m.bufferViews.push_back(view);
        tinygltf::Accessor a;
        a.bufferView = (int)m.bufferViews.size() - 1;
        a.componentType = TINYGLTF_COMPONENT_TYPE_FLOAT;
        a.count = count;
        a.type = !strcmp(type, "VEC3")   ? TINYGLTF_TYPE_VEC3
                 : !strcmp(type, "VEC4") ? TINYGLTF_TYPE_VEC4
                 : !strcmp(type, "MAT4") ? TINYGLTF_TYPE_MAT4
                                         : TINYGLTF_TYPE_SCALAR;
        m.accessors.push_back(a);
        return (int)m.accessors.size() - 1;
    };
    // The sine and cosine of 45 degrees. A quaternion holds half the angle, so an axis part of s
    // with w = s is a quarter turn.
    const float s = sqrtf(0.5f);
    tinygltf::Node root, spine, tip;
    root.name = "root";
    root.translation = { 0, 1, 0 };
    // Children are indices into the model's node list, so root, spine and tip must be stored in
    // this order further down.
    root.children = { 1 };
    spine.name = "spine";
    spine.translation = { 0, 1, 0 };
    spine.rotation = { 0, 0, s, s };   // its y axis along -x
    spine.children = { 2 };
    tip.name = "tip";
    tip.translation = { 0, 1, 0 };
    m.nodes = { root, spine, tip };
    m.scenes.push_back({});
    m.scenes[0].nodes = { 0 };
    m.defaultScene = 0;
    // Inverse bind matrices: the root at (0, 1, 0); the spine at (0, 2, 0)
    // turned 90 degrees about z; the tip at (-1, 2, 0), turned likewise.
    tinygltf::Skin skin;
    // The matrices below follow the order of this list, one for each joint.
    skin.joints = { 0, 1, 2 };
    // Each matrix is written column by column with its translation last. The spine's takes (x, y,
    // z) to (y - 2, -x, z), so its own place (0, 2, 0) goes to the origin; the tip's takes 1 more
    // from the second value, which brings (-1, 2, 0) there.
    skin.inverseBindMatrices = floats({ 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -1, 0, 1,
                                        0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, -2, 0, 0, 1,
                                        0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, -2, -1, 0, 1 },
                                      "MAT4", 3);
    m.skins.push_back(skin);
    tinygltf::Animation go;
    go.name = "go";
    // The key times in seconds, shared by the three samplers.
    const int times = floats({ 0, 1 }, "SCALAR", 2);
    const int walk = floats({ 0, 1, 0, 0, 1, 3 }, "VEC3", 2);
    // From no turn to 90 degrees about +y, which swings the front from +z to +x, the rig's left.
    const int turn = floats({ 0, 0, 0, 1, 0, s, 0, s }, "VEC4", 2);
    // The spine's rest rotation, then 30 degrees about its own x.
    const float c = cosf(0.2617994f), sn = sinf(0.2617994f);
    // A quaternion takes half the angle: 15 degrees, 0.2617994 radians. The rest rotation (0, 0,
    // s, s) times the bend (sn, 0, 0, c) gives (s sn, s sn, s c, s c). The bend stands on the
    // right, so it turns about the spine's own x and not its parent's.
    const int bent = floats({ 0, 0, s, s, s * sn, s * sn, s * c, s * c }, "VEC4", 2);
    go.samplers.resize(3);
    go.samplers[0].input = times;
    go.samplers[0].output = walk;
    go.samplers[1].input = times;
    go.samplers[1].output = turn;
    go.samplers[2].input = times;
    go.samplers[2].output = bent;
    for (int i = 0; i < 3; i++)
        go.samplers[i].interpolation = "LINEAR";
    // Channel i plays sampler i; the first two move the root, node 0, and the third bends the
    // spine, node 1.
    go.channels.resize(3);
    go.channels[0].sampler = 0;
    go.channels[0].target_node = 0;
    go.channels[0].target_path = "translation";
    go.channels[1].sampler = 1;
    go.channels[1].target_node = 0;
    go.channels[1].target_path = "rotation";
    go.channels[2].sampler = 2;
    go.channels[2].target_node = 1;
    go.channels[2].target_path = "rotation";
    m.animations.push_back(go);
    // This copies the buffer, so it has to follow the last call of floats: values appended later
    // would be missing from the file.
    m.buffers.push_back(buffer);
    tinygltf::TinyGLTF writer;
    const std::string path = folder + "/bot.gltf";
    // The flags embed the buffer in the file and write text, not binary, so the rig is a single
    // .gltf with no .bin beside it.
    writer.WriteGltfSceneToFile(&m, path, false, true, true, false);
    return path;
}

// Gives each test a fresh folder with bot.gltf in it. The same folder is passed to the converter,
// which is how the line "rig bot.gltf" of a sidecar finds the file.
class RigBuild : public testing::Test {
protected:
    void SetUp() override
    {
        folder = makeScratchDirectory("ruvu-rig");
        writeBot(folder);
    }
    void TearDown() override { removeScratchDirectory(folder); }
    std::string folder;
};

// The sample disc's guru: the humanoid bones, depth first with their
// mirrors, head and eyes, its five animations at today's lengths, bound to
// their files, and the lines its sound events carry.
TEST(SkeletonBuild, TheSampleGuruLoadsInTheGame)
{
    SLoadedRig rig;
    ASSERT_TRUE(rig.buildSample("guru"));
    const CSkeleton& s = rig.skeleton;
    // The skeleton was loaded under the name guru.skb, yet its own name ends in .skl.
    EXPECT_STREQ(s.name, "guru.skl");
    EXPECT_EQ(s.boneCount, 26);
    EXPECT_EQ(s.findBoneByName("bone_Pelvis", nullptr), 0);
    // Every bone but the first has its parent at a lower index, so one pass in index order meets
    // each parent before its children.
    for (int b = 1; b < s.boneCount; b++)
        EXPECT_LT(s.bones[b].parent, b) << s.bones[b].name;
    const int spine3 = s.findBoneByName("bone_Spine3", nullptr);
    const int rightHand = s.findBoneByName("bone_R_hand", nullptr);
    // Depth first, a bone and everything below it form one unbroken run of indices, and
    // lastDescendant is the run's end. The right hand is the last bone reached under this one.
    EXPECT_EQ(s.bones[spine3].lastDescendant, rightHand) << "the neck, head and both arms hang from it";
    EXPECT_EQ(s.bones[s.findBoneByName("bone_L_Thigh", nullptr)].mirror, s.findBoneByName("bone_R_Thigh", nullptr));
    // A bone without a counterpart on the other side has no mirror.
    EXPECT_EQ(s.bones[s.findBoneByName("bone_Head", nullptr)].mirror, -1);
    EXPECT_EQ(s.headBone, s.findBoneByName("bone_Head", nullptr));
    EXPECT_EQ(s.eyeBones[0], s.findBoneByName("bone_L_eye", nullptr));
    EXPECT_EQ(s.eyeBones[1], s.findBoneByName("bone_R_eye", nullptr));
    ASSERT_EQ(s.getAnimationCount(), 5);
    const struct {
        const char* name;
        int frames;
        // -1, with a null cue, for an animation that has no sound event.
        int soundFrame;
        const char* cue;
    } kAnimations[] = {
        { "bind", 1, -1, nullptr },
        { "rest", 61, 0, "GURU_TREE_WELCOME" },
        { "into_pose", 31, 28, "GURU_TREE_SHIFT" },
        { "hold", 61, 0, "GURU_TREE_try_HOLD" },
        { "out_of_pose", 31, 28, "GURU_TREE_RELEASE" },
    };
    // The table's order counts too: each animation must stand at the same index in the skeleton.
    for (int i = 0; i < 5; i++) {
        const CSkeletalAnimation* a = s.animation(i);
        EXPECT_STREQ(a->name, kAnimations[i].name);
        EXPECT_EQ(a->frameCount, kAnimations[i].frames) << a->name;
        EXPECT_NE(a->animationFile, nullptr) << a->name << ": bound to its file";
        // Without a cue there must be no event at all, and the checks after this one would read
        // events[0].
        if (!kAnimations[i].cue) {
            EXPECT_EQ(a->eventCount, 0);
            continue;
        }
        ASSERT_EQ(a->eventCount, 1) << a->name;
        EXPECT_EQ(a->events[0].frame, kAnimations[i].soundFrame);
        EXPECT_EQ(a->events[0].kind, SAnimationEvent::eSound);
        ASSERT_NE(a->events[0].data, nullptr);
        // What an event's data points at depends on its kind: for eSound it is a sound record,
        // which carries the cue's name.
        EXPECT_STREQ(((const SAnimationSoundEventData*)a->events[0].data)->name, kAnimations[i].cue);
    }
    // 61 frames have 60 steps between them, so 2 seconds means 30 frames a second.
    EXPECT_FLOAT_EQ(s.animation(1)->getLengthInSeconds(), 2.0f);
    // The lookup writes its reason into this buffer; elsewhere null is passed to do without one.
    char why[256] = "";
    EXPECT_EQ(s.findAnimationByName("jump", why), -1);
    EXPECT_STREQ(why, "Can't find animation \"jump\" in skeleton \"guru.skl\"");
}

// The guides, the host and the visitors play their animations by index:
// the figure skeleton their models name holds them where their logic looks,
// at today's lengths, with the look-at's eye animations after them.
TEST(SkeletonBuild, TheSampleFiguresHoldTheirAnimationsAtTheirIndices)
{
    // Not every index is listed, so the loop asks for each by number instead of walking the
    // skeleton's list.
    const struct {
        const char* name;
        int index;
        int frames;
    } kAnimations[] = {
        { "face_ahead", 1, 16 },   { "stand", 2, 121 },      { "walk_slow", 3, 31 },    { "greet", 4, 61 },
        { "still_05", 5, 1 },      { "turn_left", 10, 16 },  { "face_left", 11, 121 },  { "turn_around", 12, 21 },
        { "face_back", 13, 121 },  { "turn_right", 18, 16 },
        { "face_right", 19, 121 }, { "walk", 26, 31 },       { "eye_moves", 27, 9 },    { "blink", 28, 7 },
        { "blink2", 29, 10 },      { "stand_easy", 30, 151 },
    };
    SLoadedRig rig;
    ASSERT_TRUE(rig.buildSample("figure"));
    // The humanoid characters' moves and blends follow the people's 31.
    EXPECT_EQ(rig.skeleton.getAnimationCount(), 48);
    // Checks both directions: the name must lead to the index and the index to an animation of
    // that length.
    for (const auto& a : kAnimations) {
        EXPECT_EQ(rig.skeleton.findAnimationByName(a.name, nullptr), a.index) << a.name;
        EXPECT_EQ(rig.skeleton.animation(a.index)->frameCount, a.frames) << a.name;
    }
    EXPECT_EQ(rig.skeleton.findRangeByName("standAni", nullptr), 0);
    EXPECT_GE(rig.skeleton.findBoneByName("bone_L_eye_uplid", nullptr), 0);
    EXPECT_GE(rig.skeleton.findBoneByName("bone_R_ankle", nullptr), 0);
}

// Every item of a sidecar reaches the records: playback options and flags,
// signals, sounds, effects, ranges, variables and blend nodes.
TEST_F(RigBuild, TheSidecarsItemsReachTheRecords)
{
    // An item after an animation line belongs to that animation until the next one begins. The
    // animations get their indices in order of appearance: still 0, go 1, walk 2, mix 3 and jump
    // 4, the numbers the checks below expect.
    const char* kText = "# a test rig\n"
                        "rig bot.gltf\n"
                        "head spine\n"
                        "variable Speed 0.5 0 2\n"
                        "animation still -\n"
                        "animation go go tween=0.5 out=0.1 then=loop from=3 reversed lazy\n"
                        "root\n"
                        "signal 4 7\n"
                        "sound 3 STEP 0.25\n"
                        "effect 6 sparks 0.5\n"
                        "range feet 2 9\n"
                        "animation walk go fps=15\n"
                        "animation mix -\n"
                        "blend tween Speed still walk\n"
                        "animation jump go fps=15 mirrored then=mix\n";
    SLoadedRig rig;
    std::string error;
    ASSERT_TRUE(rig.build(kText, folder, "bot.skb", error)) << error;
    const CSkeleton& s = rig.skeleton;
    ASSERT_EQ(s.getAnimationCount(), 5);
    EXPECT_EQ(s.headBone, 1);
    EXPECT_EQ(s.variableDefCount, 1);
    EXPECT_STREQ(s.variableDefs[0].name, "Speed");
    EXPECT_FLOAT_EQ(s.variableDefs[0].defaultValue, 0.5f);
    EXPECT_FLOAT_EQ(s.variableDefs[0].maximum, 2.0f);

    const CSkeletalAnimation* go = rig.animation("go");
    // One second at 30 frames a second, with both ends counted: 30 steps make 31 frames.
    EXPECT_EQ(go->frameCount, 31);
    EXPECT_FLOAT_EQ(go->defaultTweenTime, 0.5f);
    EXPECT_FLOAT_EQ(go->outTweenTime, 0.1f);
    // Looping has a value of its own in the field that otherwise holds an animation's index, as
    // jump's does below.
    EXPECT_EQ(go->followOnAnimation, CSkeletalAnimation::eLoop);
    EXPECT_FLOAT_EQ(go->followOnStartFrame, 3.0f);
    // Compares the whole word, so a flag that nothing in the text asked for fails as well.
    EXPECT_EQ(go->flags, (u32)(CSkeletalAnimation::eFlagReversed | CSkeletalAnimation::eFlagNoPreload));
    // Taking the root's motion out changes the tracks, so this version of the clip gets a file
    // name apart from the plain bot_go.ani that walk uses.
    EXPECT_STREQ(go->fileName, "bot_go_root.ani");
    EXPECT_EQ(go->animationFile, nullptr) << "lazy: bound only once something caches the file";
    ASSERT_EQ(go->eventCount, 3);
    // The text gives the signal at frame 4 before the sound at frame 3, but the records are in
    // order of frame.
    EXPECT_EQ(go->events[0].frame, 3);
    EXPECT_EQ(go->events[0].kind, SAnimationEvent::eSound);
    EXPECT_FLOAT_EQ(((const SAnimationSoundEventData*)go->events[0].data)->probability, 0.25f);
    EXPECT_EQ(go->events[1].kind, SAnimationEvent::eSignal);
    EXPECT_EQ(go->events[1].value, 7);
    EXPECT_EQ(go->events[2].kind, SAnimationEvent::eEffect);
    EXPECT_STREQ(((const SAnimationEffectEventData*)go->events[2].data)->name, "sparks");
    ASSERT_EQ(go->rangeCount, 1);
    // The upper case is on purpose: range names are found without regard to case, and the
    // animation's range refers to the skeleton's by index.
    EXPECT_EQ(s.findRangeByName("FEET", nullptr), go->ranges[0].rangeIndex);
    EXPECT_FLOAT_EQ(go->ranges[0].end, 9.0f);

    const CSkeletalAnimation* walk = rig.animation("walk");
    EXPECT_EQ(walk->frameCount, 16) << "one second at 15 frames a second";
    EXPECT_STREQ(walk->fileName, "bot_go.ani");
    const CSkeletalAnimation* mix = rig.animation("mix");
    ASSERT_NE(mix->blendNode, nullptr);
    EXPECT_EQ(mix->blendNode->kind, CBlendNode::eTween);
    // The blend line's names have become indices, still as 0 and walk as 2, and the slot it leaves
    // unused holds -1.
    EXPECT_EQ(mix->blendNode->animations[0], 0);
    EXPECT_EQ(mix->blendNode->animations[1], 2);
    EXPECT_EQ(mix->blendNode->animations[2], -1);
    EXPECT_EQ(mix->blendNode->variable, 0);
    const CSkeletalAnimation* jump = rig.animation("jump");
    EXPECT_EQ(jump->flags, (u32)CSkeletalAnimation::eFlagMirrored);
    // The index of mix, which "then=mix" names.
    EXPECT_EQ(jump->followOnAnimation, 3);
    // Both take the clip "go" at 15 frames a second. Mirroring is only a flag on jump's record, so
    // the pointers are equal.
    EXPECT_EQ(jump->animationFile, walk->animationFile) << "one file for both";
}

// The bind pose is the home pose: with the rest pose the bones have no turn
// and stand at their origins. "root" moves the first bone's travel and
// heading into the root-motion lists: the motion comes back from
// sumCanceledMovement and the bone stays where the walk started.
TEST_F(RigBuild, RootMotionLeavesTheRootBoneForTheRootLists)
{
    SRigFiles files;
    std::string error;
    // The same clip twice, without and with "root", so that any difference between the two files
    // comes from that one line.
    ASSERT_TRUE(convertRigSidecar("rig bot.gltf\nanimation still -\nanimation go go\nanimation went go\nroot\n",
                                  folder, files, error))
        << error;
    // The files come in the order of the animations, which the indices in the loop below rely on.
    ASSERT_EQ(files.animations.size(), 3u);
    CSkeletalAnimationFile rest, plain, rooted;
    // Each pair holds a pointer, so although the loop copies the pair, the load still fills the
    // objects declared above.
    for (auto [file, index] : { std::pair{ &rest, 0 }, std::pair{ &plain, 1 }, std::pair{ &rooted, 2 } }) {
        CInStreamMemory in(files.animations[index].second.data(), (int)files.animations[index].second.size());
        DynamicString why;
        ASSERT_TRUE(file->loadStreamBinary(in, why)) << (const char*)why;
    }
    EXPECT_EQ(rest.trackCount, 0) << "nothing moves from the home pose";

    CVector position;
    CQuat rotation;
    EXPECT_EQ(plain.sumCanceledMovement(0, 30, &position, &rotation), 0) << "no root lists";
    // Frames 0 to 30 cover the clip's whole second, so the sum is the full walk and the full turn.
    ASSERT_EQ(rooted.sumCanceledMovement(0, 30, &position, &rotation), 3);
    EXPECT_NEAR(position.x, 0.0f, 1e-3f);
    EXPECT_NEAR(position.z, 3.0f, 1e-3f) << "the rig's front, +z, is the engine's forward";
    // A quarter turn to the rig's left is a heading of -90 degrees here.
    EXPECT_NEAR(fabsf(rotation.w), sqrtf(0.5f), 1e-3f);
    // q and -q are the same turn. Multiplying by the sign of w picks one form, so w = -0.707 with
    // y = 0.707 reads as -0.707 too. The glTF's turn is +s about y; mirroring x reverses it.
    EXPECT_NEAR(rotation.y * (rotation.w < 0 ? -1.0f : 1.0f), -sqrtf(0.5f), 1e-3f);

    // Tracks know their bone by a hash of its name that ignores case; the cast matches the signed
    // field it is compared with.
    const s32 rootHash = (s32)computeStringHashIgnoreCase("root", 0);
    // Starts from no move and no turn and overwrites these from the root bone's tracks. A file
    // that has dropped such a track therefore reads the same as one whose track stays at home.
    auto rootAt = [&](const CSkeletalAnimationFile& f, float frame, CVector& p, CQuat& q) {
        p = CVector(0, 0, 0);
        q = CQuat(1, 0, 0, 0);
        for (int i = 0; i < f.trackCount; i++)
            if (f.tracks[i].nameHash == rootHash) {
                // For this bone any track that isn't a position is taken as its rotation.
                if (f.tracks[i].keyType == eKeyPosition)
                    p = f.tracks[i].vector(frame);
                else
                    q = f.tracks[i].quat(frame);
            }
    };
    CVector p;
    CQuat q;
    rootAt(plain, 30, p, q);
    EXPECT_NEAR(p.z, 3.0f, 1e-3f) << "without root the bone walks";
    EXPECT_NEAR(fabsf(q.w), sqrtf(0.5f), 1e-3f);
    rootAt(rooted, 30, p, q);
    EXPECT_NEAR(p.z, 0.0f, 1e-3f) << "with root the bone stays";
    EXPECT_NEAR(fabsf(q.w), 1.0f, 1e-3f);
}

TEST_F(RigBuild, MalformedSidecarsAreRefusedWithTheReason)
{
    const struct {
        const char* text;
        const char* error;
    } kCases[] = {
        { "animation a -\n", "the sidecar names no rig" },
        { "rig bot.gltf\nsound 3 CUE\n", "line 2: 'sound' comes after an animation" },
        { "rig bot.gltf\nwalk 3\n", "line 2: unknown item 'walk'" },
        { "rig bot.gltf\nanimation a go speedy\n", "line 2: unknown option 'speedy'" },
        { "rig bot.gltf\nanimation a go fps=0\n", "line 2: unknown option 'fps=0'" },
        { "rig bot.gltf\nanimation a\n", "line 2: expected animation NAME SOURCE" },
        { "rig bot.gltf\nanimation a run\n", "line 2: the rig has no animation 'run'" },
        { "rig bot.gltf\nanimation a go then=b\n", "line 2: then names no animation 'b'" },
        { "rig bot.gltf\nanimation a go\nblend tween - a\n", "line 3: a blended animation has the source \"-\"" },
        { "rig bot.gltf\nanimation a -\nblend spin - a\n", "line 3: expected blend" },
        { "rig bot.gltf\nanimation a -\nblend tween Speed a\n", "line 2: the blend reads no variable 'Speed'" },
        { "rig bot.gltf\nanimation a -\nblend frame - a\n", "line 2: a frame blend reads a variable" },
        { "rig bot.gltf\nanimation a -\nblend tween - b\nanimation b -\nblend add - a\n",
          "line 2: the blend of 'a' leads back to itself" },
        { "rig bot.gltf\nvariable v 0 1 1\n", "line 2: expected variable NAME DEFAULT MIN MAX" },
        { "rig bot.gltf\nanimation a -\nrange a_range_of_16_ch 0 1\n", "line 3: a range's name has at most 15" },
        { "rig bot.gltf\nhead neck\n", "the rig has no bone 'neck'" },
        { "rig ../bot.gltf\n", "the rig '../bot.gltf' is not a file beside the sidecar" },
        { "rig other.gltf\n", "glTF: " },
    };
    for (const auto& c : kCases) {
        SRigFiles files;
        std::string error;
        EXPECT_FALSE(convertRigSidecar(c.text, folder, files, error)) << c.text;
        // With the start position 0, rfind can match only at the very beginning, so this tests for
        // a prefix. Cases such as "glTF: " and "expected blend" can then leave out the rest of the
        // message.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.text << " -> " << error;
    }
}

// ---- The engine's poses against the glTF's own joints ----------------------------------------

// The glTF's joint transforms at a time, computed from its nodes and
// animation channels with GLM: the reference the converted skeleton and
// animation files must reproduce.
class CGltfPoser {
public:
    // Keeps a reference to the model, which must outlive the poser, and turns the nodes' child
    // lists into one parent index for each node; -1 marks a root.
    explicit CGltfPoser(const tinygltf::Model& m) : model(m)
    {
        parent.assign(m.nodes.size(), -1);
        for (size_t n = 0; n < m.nodes.size(); n++)
            for (int c : m.nodes[n].children)
                parent[c] = (int)n;
    }
    // Copies an accessor out as one run of floats, components side by side: three VEC4 give 12. It
    // neither converts nor skips, so the accessor must hold tightly packed floats.
    std::vector<float> floats(int accessor) const
    {
        const tinygltf::Accessor& a = model.accessors[accessor];
        const tinygltf::BufferView& v = model.bufferViews[a.bufferView];
        const size_t count = a.count * tinygltf::GetNumComponentsInType(a.type);
        std::vector<float> out(count);
        memcpy(out.data(), model.buffers[v.buffer].data.data() + v.byteOffset + a.byteOffset, count * 4);
        return out;
    }
    // Every node's global matrix at time t of the animation (none: rest).
    std::vector<glm::mat4> globals(const tinygltf::Animation* animation, float t) const
    {
        // Anything a node leaves out keeps its neutral value: no move, no turn, scale 1.
        std::vector<glm::vec3> translation(model.nodes.size(), glm::vec3(0)), scale(model.nodes.size(), glm::vec3(1));
        std::vector<glm::quat> rotation(model.nodes.size(), glm::quat(1, 0, 0, 0));
        for (size_t n = 0; n < model.nodes.size(); n++) {
            const tinygltf::Node& node = model.nodes[n];
            if (node.translation.size() == 3)
                translation[n] = glm::vec3(node.translation[0], node.translation[1], node.translation[2]);
            // glTF stores x, y, z, w, while GLM's constructor takes w first.
            if (node.rotation.size() == 4)
                rotation[n] = glm::quat((float)node.rotation[3], (float)node.rotation[0], (float)node.rotation[1],
                                        (float)node.rotation[2]);
        }
        // The null test is part of the loop's condition, so without an animation the rest values
        // stay. A channel replaces its node's rest value and does not add to it.
        for (size_t c = 0; animation && c < animation->channels.size(); c++) {
            const tinygltf::AnimationChannel& ch = animation->channels[c];
            const tinygltf::AnimationSampler& s = animation->samplers[ch.sampler];
            const std::vector<float> times = floats(s.input), values = floats(s.output);
            size_t k = 0;
            // Finds the last key at or before t, but never the final one, so that k + 1 exists.
            // With keys at 0, 1 and 2 and t = 1.5, k stops at 1 and the span is from 1 to 2.
            while (k + 2 < times.size() && times[k + 1] <= t)
                k++;
            // The clamp holds the first pose before the first key and the last one after the last
            // key. A single key has no span to divide by, so the fraction is 0 and both ends are
            // that key.
            const float f = times.size() < 2 ? 0 : glm::clamp((t - times[k]) / (times[k + 1] - times[k]), 0.0f, 1.0f);
            const size_t k1 = times.size() < 2 ? k : k + 1;
            if (ch.target_path == "rotation") {
                const glm::quat a(values[4 * k + 3], values[4 * k], values[4 * k + 1], values[4 * k + 2]);
                const glm::quat b(values[4 * k1 + 3], values[4 * k1], values[4 * k1 + 1], values[4 * k1 + 2]);
                // Slerp takes the shorter way round, also where two neighbouring keys have
                // opposite signs.
                rotation[ch.target_node] = glm::slerp(a, b, f);
            } else if (ch.target_path == "translation") {
                const glm::vec3 a = glm::make_vec3(&values[3 * k]), b = glm::make_vec3(&values[3 * k1]);
                translation[ch.target_node] = glm::mix(a, b, f);
            }
        }
        std::vector<glm::mat4> out(model.nodes.size());
        std::vector<bool> done(model.nodes.size(), false);
        // A child may stand before its parent in the list, so nodes wait until the parent's matrix
        // is there. Each pass settles at least one more level; a chain of three listed from the
        // tip up needs three passes, so the node count is always enough.
        for (size_t pass = 0; pass < model.nodes.size(); pass++)
            for (size_t n = 0; n < model.nodes.size(); n++) {
                if (done[n] || (parent[n] >= 0 && !done[parent[n]]))
                    continue;
                // Scale first, then turn, then move, as glTF defines it; the parent's matrix goes
                // on the left.
                const glm::mat4 local = glm::translate(glm::mat4(1), translation[n]) * glm::mat4_cast(rotation[n]) *
                                        glm::scale(glm::mat4(1), scale[n]);
                out[n] = parent[n] >= 0 ? out[parent[n]] * local : local;
                done[n] = true;
            }
        return out;
    }

    const tinygltf::Model& model;
    std::vector<int> parent;
};

// A rig's space in the engine is the glTF's with x mirrored: its front, glTF's
// +z, is the engine's forward.
glm::mat4 mirrored(const glm::mat4& m)
{
    // The mirror is its own inverse, so using it on both sides carries a transform into the
    // mirrored space and leaves a rotation a rotation. A move of (3, 1, 2) becomes (-3, 1, 2), and
    // a turn of 90 degrees about y becomes -90.
    const glm::mat4 s = glm::scale(glm::mat4(1), glm::vec3(-1, 1, 1));
    return s * m * s;
}

// The guru as the disc carries it, posed by the engine at frames of each
// animation (between keys too), matches its joints as GLM computes them
// from the glTF: each joint's place and each joint's skinning transform
// (the bind pose taken off, the pose put on) within 1e-3.
TEST(SkeletonBuild, TheGuruPosedByTheEngineMatchesItsGltfJoints)
{
    SLoadedRig rig;
    ASSERT_TRUE(rig.buildSample("guru"));
    tinygltf::Model gltf;
    tinygltf::TinyGLTF loader;
    std::string err, warn;
    ASSERT_TRUE(loader.LoadASCIIFromFile(&gltf, &err, &warn, kSkeletal + "/guru.gltf")) << err;
    const CGltfPoser poser(gltf);
    const tinygltf::Skin& skin = gltf.skins[0];
    const std::vector<float> ibm = poser.floats(skin.inverseBindMatrices);
    const CSkeleton& s = rig.skeleton;
    // Every joint has its bone, though not necessarily at the same index, so the loop below pairs
    // them by name.
    ASSERT_EQ(s.boneCount, (int)skin.joints.size());
    // Each bone's joint and bind matrix; the engine's home origins are the
    // bind positions relative to the parent bone's.
    std::vector<int> node(s.boneCount);
    std::vector<glm::mat4> inverseBind(s.boneCount);
    std::vector<glm::vec3> bodyOrigin(s.boneCount);
    for (int b = 0; b < s.boneCount; b++) {
        for (size_t j = 0; j < skin.joints.size(); j++)
            if (gltf.nodes[skin.joints[j]].name == s.bones[b].name) {
                node[b] = skin.joints[j];
                inverseBind[b] = glm::make_mat4(&ibm[16 * j]);
            }
        // Inverting the inverse bind matrix gives the joint's matrix in the bind pose; its fourth
        // column is the joint's place, here in the engine's space.
        bodyOrigin[b] = glm::vec3(mirrored(glm::inverse(inverseBind[b]))[3]);
    }
    int compared = 0;
    // Index 0 is bind, a single frame; the comparison takes the four animations after it.
    for (int a = 1; a < s.getAnimationCount(); a++) {
        const CSkeletalAnimation* animation = s.animation(a);
        // The animation with the same name in the glTF; the lookup relies on the sidecar keeping
        // the clips' names.
        const tinygltf::Animation* source = nullptr;
        for (const tinygltf::Animation& g : gltf.animations)
            if (g.name == (const char*)animation->name)
                source = &g;
        ASSERT_NE(source, nullptr) << animation->name;
        for (float frame : { 0.0f, 3.0f, 7.5f, 17.25f, 30.0f, 44.5f, 60.0f }) {
            // The shorter animations have 31 frames, so 44.5 and 60 lie past their end.
            if (frame > animation->frameCount - 1)
                continue;
            SPoseBone pose[CSkeleton::kMaxBones];
            SGetPoseInfo info;
            info.animation = a;
            info.frame = frame;
            info.pose = pose;
            s.getPoseFrame(info);
            for (int b = 0; b < s.boneCount; b++) {
                const int p = s.bones[b].parent;
                const glm::vec3 origin = bodyOrigin[b] - (p >= 0 ? bodyOrigin[p] : glm::vec3(0));
                // The pose's positions are offsets from the home pose, while
                // computeMatricesForPose needs places relative to the parent, so the home offset
                // is added first. A bone without a parent gets its full home position.
                pose[b].position += CVector(origin.x, origin.y, origin.z);
            }
            CXForm body[CSkeleton::kMaxBones];
            s.computeMatricesForPose(body, pose);
            // The reference works in seconds: frame 7.5 at 30 a second is 0.25.
            const std::vector<glm::mat4> joints = poser.globals(source, frame / animation->framesPerSecond);
            for (int b = 0; b < s.boneCount; b++) {
                const std::string what = std::string(animation->name) + " frame " + std::to_string(frame) + " " +
                                         s.bones[b].name;
                const glm::mat4 joint = mirrored(joints[node[b]]);
                const glm::mat4 skinning = mirrored(joints[node[b]] * inverseBind[b]);
                // The first three rows of four hold the turn, and elements 12 to 14 the place.
                const float* e = body[b].e;
                for (int i = 0; i < 3; i++) {
                    EXPECT_NEAR(e[12 + i], joint[3][i], 1e-3f) << what << ": the joint's place";
                    // v' = (v - home) R + t: R's rows are the skinning
                    // matrix's columns.
                    float moved = e[12 + i];
                    for (int k = 0; k < 3; k++) {
                        EXPECT_NEAR(e[4 * k + i], skinning[k][i], 1e-3f) << what << ": the turn";
                        // Takes the turned home position off the joint's place, which leaves the
                        // move that skinning adds. With no turn, a home of (0, 2, 0) and the joint
                        // at (0, 2, 3), it is (0, 0, 3).
                        moved -= bodyOrigin[b][k] * e[4 * k + i];
                    }
                    EXPECT_NEAR(moved, skinning[3][i], 1e-3f) << what << ": the skinning's move";
                }
                compared++;
            }
        }
    }
    // Guards against a loop that skips nearly everything and passes. Two animations of 61 frames
    // give seven poses each and two of 31 give five, so 24 poses of 26 bones make 624, above the
    // 520 asked for.
    EXPECT_GT(compared, 26 * 20);
}

} // namespace
