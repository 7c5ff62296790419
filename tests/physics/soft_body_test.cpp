// Soft bodies: the description text of every version and its refusals,
// binding to a skeleton, starting (world anchors, hit impulses, keeping or
// rebuilding the joints), the per-frame step (powered mode, the fall-out
// and torn-joint guards, the tween back to the animation) and two closed
// forms: a hanging bone's pendulum period and a dropped ragdoll coming to
// rest on a floor.
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "animation/bonesim.h"
#include "animation/dfm_instance.h"
#include "animation/dfm_model.h"
#include "animation/pose.h"
#include "animation/skeleton.h"
#include "core/io/woxstream_memory.h"
#include "core/text/woxstring.h"
#include "physics/core/collision_kernel.h"
#include "physics/core/joint_ball_hinge_slider.h"
#include "physics/core/joint_limit_motor.h"
#include "physics/core/joint_motor.h"
#include "physics/core/velocity.h"
#include "physics/world/physics.h"
#include "physics/world/soft_body.h"
#include "support/disc_support.h"
#include "support/golden_support.h"
#include "support/physics_scene.h"
#include "support/skeleton_support.h"
#include "support/test_support.h"

namespace {

// ---- Description text -------------------------------------------------------------------------

struct SBoneText {
    std::string name;
    std::string end = "0,-1,0";
    // A low stop above its high stop leaves that axis free, so by default a bone has no limits at
    // all.
    std::string stops[3] = { "9999.9,-9999.9", "9999.9,-9999.9", "9999.9,-9999.9" };
    std::string offset = "0,-0.5,0";
    std::string shape = "0.2,1,0.2";
    // The same weight that the loader gives a bone whose version carries none, so a test that must
    // tell a read weight from the default has to set another one.
    std::string weight = "16";
    std::string joint = "0,1";   // joint type, hinge axis
    std::string geom = "0";
    std::string pinned = "0";
    std::string lock = "0";
};

// Means "write the length of the list". It lies well away from the counts that tests pass on
// purpose, such as -2, so a bad count still reaches the text as given.
const int kLinksListed = -1000;

// A labelled description (versions 7 on) of those bones and links, with
// the link count given or that of the list.
std::string describe(int version, const std::vector<SBoneText>& bones,
                     const std::vector<std::pair<std::string, std::string>>& links = {}, int linkCount = kLinksListed)
{
    std::string s = "Version\n" + std::to_string(version) + "\nBones\n" + std::to_string(bones.size()) + "\nList\n";
    for (const SBoneText& b : bones) {
        s += b.name + "\nend\n" + b.end + "\n";
        for (const std::string& stop : b.stops)
            s += "stop\n" + stop + "\n";
        s += "offset\n" + b.offset + "\nshape\n" + b.shape + "\nweight\n" + b.weight + "\njoint\n" + b.joint;
        // Version 7 has a third value on the joint line and, below, one more labelled value after
        // the geom. Later versions have neither.
        s += version == 7 ? ",0\n" : "\n";
        s += "geom\n" + b.geom + "\n";
        if (version == 7)
            s += "ignored\n0\n";
        // From here on each version adds to the end of the bone's block: pinned from 10, lock from
        // 11, the fixed pair from 13. The order has to stay, since the values are read in
        // sequence.
        if (version >= 10)
            s += "pinned\n" + b.pinned + "\n";
        if (version >= 11)
            s += "lock\n" + b.lock + "\n";
        if (version >= 13)
            s += "fixed\n0.5,0.1\n";
    }
    if (version >= 12) {
        s += "Links\n" + std::to_string(linkCount != kLinksListed ? linkCount : (int)links.size()) + "\nList\n";
        for (const auto& l : links)
            s += "first\n" + l.first + "\nsecond\n" + l.second + "\n";
    }
    return s;
}

// Loads from a stream, so the simulation has no file name and its refusals come without the "in
// 'name'" ending. The reason is copied out whether or not the load succeeds.
bool loadText(CSoftBodySim& sim, const std::string& text, DynamicString* why = nullptr)
{
    CInStreamMemory in(text.data(), (int)text.size());
    DynamicString error;
    const bool ok = sim.load(in, error);
    if (why)
        *why = error.text;
    return ok;
}

void expectVector(const CVector& v, float x, float y, float z, float tolerance = 1e-5f)
{
    EXPECT_NEAR(v.x, x, tolerance);
    EXPECT_NEAR(v.y, y, tolerance);
    EXPECT_NEAR(v.z, z, tolerance);
}

TEST(SoftBodyText, TheOldestLayoutReadsItsTwentyValuesAndPutsTheBodyHalfwayAlongTheBone)
{
    CSoftBodySim sim;
    // The three stop pairs start at the eleventh value: -0.5,0.5, then -0.2,0.2, then 0,0. The
    // last three values are the shape.
    ASSERT_TRUE(loadText(sim, "v\n1\nn\n1\nl\nSpine\n0,0,0,0,0,0,0,2,0,0,-0.5,0.5,-0.2,0.2,0,0,0,0.3,0.3,2\n"));
    ASSERT_EQ(sim.getBoneCount(), 1);
    const CSoftBodyBone& b = *sim.getBone(0);
    EXPECT_STREQ(b.name, "Spine");
    expectVector(b.boneEnd, 0, 0, 2);
    EXPECT_FLOAT_EQ(b.stops[0][0], -0.5f);
    EXPECT_FLOAT_EQ(b.stops[0][1], 0.5f);
    EXPECT_FLOAT_EQ(b.stops[1][0], -0.2f);
    EXPECT_FLOAT_EQ(b.stops[1][1], 0.2f);
    EXPECT_GT(b.stops[2][0], b.stops[2][1]);   // free
    expectVector(b.shapeSize, 0.3f, 0.3f, 2);
    // This layout has no offset of its own. The body is put at half the bone's end, so an end of
    // (0,0,2) gives (0,0,1).
    expectVector(b.bodyOffset, 0, 0, 1);
    // Neither weight, joint type nor geom type is in this layout, so these three are the defaults:
    // 16 pounds, a ball joint and a box.
    EXPECT_FLOAT_EQ(b.weightLbs, 16.0f);
    EXPECT_EQ(b.jointType, eSoftBodyJointBall);
    EXPECT_EQ(b.geomType, eSoftBodyGeomBox);
    EXPECT_EQ(sim.getLinkCount(), 0);
}

TEST(SoftBodyText, EachOneLineVersionReadsItsOwnFields)
{
    // Each version extends the line of the one before: 3 adds the weight, 4 the joint type, hinge
    // axis and one more value, 5 the geom type, 6 a last value. What a version lacks must come out
    // as the default, as in the first row: 16, 0, 1, 0. The 7, 9 and 5 are in none of the fields
    // compared below.
    struct {
        int version;
        const char* line;
        float weight;
        int joint, hinge, geom;
    } rows[] = {
        { 2, "0,1,0,7,-1,1,-2,2,0,0.5,0,0.4,0.4,1", 16, 0, 1, 0 },
        { 3, "0,1,0,7,-1,1,-2,2,0,0.5,0,0.4,0.4,1,30", 30, 0, 1, 0 },
        { 4, "0,1,0,7,-1,1,-2,2,0,0.5,0,0.4,0.4,1,30,1,0,9", 30, 1, 0, 0 },
        { 5, "0,1,0,7,-1,1,-2,2,0,0.5,0,0.4,0.4,1,30,1,0,9,2", 30, 1, 0, 2 },
        { 6, "0,1,0,7,-1,1,-2,2,0,0.5,0,0.4,0.4,1,30,2,1,9,3,5", 30, 2, 1, 3 },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.version);
        CSoftBodySim sim;
        ASSERT_TRUE(loadText(sim, "v\n" + std::to_string(row.version) + "\nn\n1\nl\nb\n" + row.line + "\n"));
        const CSoftBodyBone& b = *sim.getBone(0);
        expectVector(b.boneEnd, 0, 1, 0);
        EXPECT_FLOAT_EQ(b.stops[0][0], -1.0f);
        EXPECT_FLOAT_EQ(b.stops[1][1], 2.0f);
        expectVector(b.bodyOffset, 0, 0.5f, 0);
        expectVector(b.shapeSize, 0.4f, 0.4f, 1);
        EXPECT_FLOAT_EQ(b.weightLbs, row.weight);
        EXPECT_EQ(b.jointType, row.joint);
        EXPECT_EQ(b.hingeAxis, row.hinge);
        EXPECT_EQ(b.geomType, row.geom);
    }
}

TEST(SoftBodyText, LabelledVersionsReadWeightsPinsLocksAndLinksByVersion)
{
    SBoneText a{ "root" }, b{ "arm" };
    // Differs from the default of 16, so that the rows can tell a weight that was read from one
    // that was ignored.
    a.weight = b.weight = "40";
    b.pinned = "1";
    b.lock = "1";
    b.stops[2] = "-0.1,0.1";
    // Version 8 gives 16 although its text says 40. Pins appear from version 10, locks from 11 and
    // links from 12, and version 20 reads the same layout as 13.
    struct {
        int version;
        float weight;
        int pinned, lock, links;
    } rows[] = {
        { 7, 40, 0, 0, 0 },  { 8, 16, 0, 0, 0 },  { 9, 40, 0, 0, 0 },  { 10, 40, 1, 0, 0 },
        { 11, 40, 1, 1, 0 }, { 12, 40, 1, 1, 1 }, { 13, 40, 1, 1, 1 }, { 20, 40, 1, 1, 1 },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.version);
        CSoftBodySim sim;
        ASSERT_TRUE(loadText(sim, describe(row.version, { a, b }, { { "ROOT", "arm" } })));
        ASSERT_EQ(sim.getBoneCount(), 2);
        const CSoftBodyBone& arm = *sim.getBone(1);
        EXPECT_STREQ(arm.name, "arm");
        expectVector(arm.boneEnd, 0, -1, 0);
        EXPECT_FLOAT_EQ(arm.stops[2][0], -0.1f);
        EXPECT_FLOAT_EQ(arm.weightLbs, row.weight);
        EXPECT_FLOAT_EQ(sim.getBone(0)->weightLbs, row.weight);
        EXPECT_EQ(arm.pinned, row.pinned);
        EXPECT_EQ(arm.lockBallJoint, row.lock);
        ASSERT_EQ(sim.getLinkCount(), row.links);
        if (row.links) {
            EXPECT_STREQ(sim.getLink(0)->boneName1, "ROOT");
            EXPECT_STREQ(sim.getLink(0)->boneName2, "arm");
            // Loading keeps the link's name as written and leaves its index at -1, even though a
            // bone "root" is in the list.
            EXPECT_EQ(sim.getLink(0)->boneIndex1, -1);
        }
    }
    // Version 12 without links loads the bones of version 11, which has no
    // link section at all.
    CSoftBodySim v11, v12;
    ASSERT_TRUE(loadText(v11, describe(11, { a, b })));
    ASSERT_TRUE(loadText(v12, describe(12, { a, b })));
    EXPECT_EQ(v12.getLinkCount(), 0);
    EXPECT_FLOAT_EQ(v11.getBone(1)->weightLbs, v12.getBone(1)->weightLbs);
    EXPECT_EQ(v11.getBone(1)->pinned, v12.getBone(1)->pinned);
}

TEST(SoftBodyText, CountsAndKindsTheSimulationCannotHoldOrBuildRefuseTheFile)
{
    SBoneText bone{ "b" };
    // For a cylinder, geom 3, the radius is half the first size and the length is the third size
    // less the first. So 1.0,0.6,0.6 gives radius 0.5 and length 0.6 - 1.0 = -0.4, while
    // 0.2,1,0.22 gives 0.1 and 0.02, which clears the limit of 0.01.
    auto shaped = [&bone](const char* shape, const char* geom) {
        SBoneText b = bone;
        b.shape = shape;
        b.geom = geom;
        return b;
    };
    auto heavy = [&bone](const char* weight) {
        SBoneText b = bone;
        b.weight = weight;
        return b;
    };
    SBoneText badJoint = bone, badGeom = bone, badHinge = bone, longName = bone;
    badJoint.joint = "5,1";
    badGeom.geom = "4";
    badHinge.joint = "1,2";
    longName.name = "a_bone_name_of_thirty_characters";
    // One bone over the limit of 32. The row with 32 copies loads, so the loader accepts the limit
    // itself and does not mind that all the names are the same.
    std::vector<SBoneText> many(33, bone);
    std::vector<std::pair<std::string, std::string>> elevenLinks(11, { "b", "b" });
    struct {
        const char* what;
        std::string text;
        const char* reason;   // null: loads
    } rows[] = {
        { "no bones", "v\n13\nn\n0\nl\n", "Soft body bone count 0 is outside 1-32" },
        { "negative bones", "v\n13\nn\n-3\nl\n", "Soft body bone count -3 is outside 1-32" },
        { "33 bones", describe(13, many), "Soft body bone count 33 is outside 1-32" },
        { "32 bones", describe(13, std::vector<SBoneText>(32, bone)), nullptr },
        { "11 links", describe(13, { bone }, elevenLinks), "Soft body link count 11 is outside 0-10" },
        { "negative links", describe(13, { bone }, {}, -2), "Soft body link count -2 is outside 0-10" },
        { "joint 5", describe(13, { bone, badJoint }), "Bone 'b' has an unknown joint type 5" },
        { "geom 4", describe(13, { badGeom }), "Bone 'b' has an unknown geom type 4" },
        { "hinge axis 2", describe(13, { badHinge }), "Bone 'b' has an unknown hinge axis 2" },
        { "long name", describe(13, { longName }), nullptr },
        { "empty", "", "Soft body bone count 0 is outside 1-32" },
        // Shapes the collision core cannot build, and sizes no figure means.
        { "cylinder of no length", describe(13, { shaped("1.0,0.6,0.6", "3") }),
          "Bone 'b' is a cylinder of radius 0.5 and length -0.4, below 0.01" },
        { "cylinder of radius 0", describe(13, { shaped("0,1,1", "3") }),
          "Bone 'b' is a cylinder of radius 0 and length 1, below 0.01" },
        { "cylinder of length 0.02", describe(13, { shaped("0.2,1,0.22", "3") }), nullptr },
        { "huge cylinder", describe(13, { shaped("3.9e34,1,3.9e34", "3") }),
          "Bone 'b' has a size or weight of 3.9e+34, outside +-99999.9" },
        { "huge box", describe(13, { shaped("1,1e6,1", "0") }),
          "Bone 'b' has a size or weight of 1e+06, outside +-99999.9" },
        { "negative box", describe(13, { shaped("1,-1,1", "0") }), "Bone 'b' has a negative size or weight" },
        { "box of bone length", describe(13, { shaped("1,1,0", "0") }), nullptr },
        { "weight -1e30", describe(13, { heavy("-1e30") }),
          "Bone 'b' has a size or weight of -1e+30, outside +-99999.9" },
        { "weight -20", describe(13, { heavy("-20") }), "Bone 'b' has a negative size or weight" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        CSoftBodySim sim;
        DynamicString why;
        // A row without a reason must load and a row with one must fail, so one comparison covers
        // both kinds.
        EXPECT_EQ(loadText(sim, row.text, &why), row.reason == nullptr);
        if (row.reason) {
            EXPECT_STREQ(why.text, row.reason);
            // A refusal may come after some bones were already read, as with "joint 5", whose
            // first bone is good. The simulation must still end up empty, not half filled.
            EXPECT_EQ(sim.getBoneCount(), 0);
            EXPECT_EQ(sim.getLinkCount(), 0);
        }
    }
    CSoftBodySim cut;
    ASSERT_TRUE(loadText(cut, describe(13, { longName })));
    // The name is cut to its first 23 characters and the load goes on; a long name is no reason to
    // refuse the file.
    EXPECT_STREQ(cut.getBone(0)->name, "a_bone_name_of_thirty_c");
}

// A description loaded by name says which file its refusals come from, at
// load and when it is bound to a skeleton that lacks one of its bones.
TEST(SoftBodyText, RefusalsOfANamedDescriptionNameTheFile)
{
    CScopedDiscRoot disc;
    CSkeletalSimFileCache::reset();
    SBoneText bone{ "b" };
    bone.shape = "1.0,0.6,0.6";
    bone.geom = "3";
    // The file lies under "skeletal/" but is asked for by its bare name, and the bare name is also
    // what the refusal quotes.
    disc.addFile("skeletal/thin.sbs", describe(13, { bone }));
    // The list is empty, yet the refusal is about the count: 9999 is rejected by its range before
    // any bone is needed.
    disc.addFile("skeletal/many.sbs", "v\n13\nn\n9999\nl\n");
    const struct {
        const char* name;
        const char* reason;
    } kCases[] = {
        { "thin.sbs", "Bone 'b' is a cylinder of radius 0.5 and length -0.4, below 0.01 in 'thin.sbs'" },
        { "many.sbs", "Soft body bone count 9999 is outside 1-32 in 'many.sbs'" },
        { "none.sbs", "Can't find file none.sbs" },
    };
    for (const auto& c : kCases) {
        CSoftBodySim sim;
        DynamicString error;
        EXPECT_FALSE(sim.load(c.name, error)) << c.name;
        EXPECT_STREQ(error.text, c.reason);
    }
    CSkeletalSimFileCache::reset();
}

TEST(SoftBodyText, AValueLineThatDoesNotMatchKeepsTheDefaults)
{
    SBoneText bone{ "b" };
    bone.lock = "yes";
    // The first number matches and is kept; matching stops at "wide", so the other two sizes stay
    // at their defaults of 0.5 and 0. The load still succeeds.
    bone.shape = "0.3,wide";
    CSoftBodySim sim;
    ASSERT_TRUE(loadText(sim, describe(11, { bone })));
    EXPECT_EQ(sim.getBone(0)->lockBallJoint, 0);
    expectVector(sim.getBone(0)->shapeSize, 0.3f, 0.5f, 0.0f);
}

// ---- A rig and a world ------------------------------------------------------------------------

// A skinned instance of named bones, each with its parent (-1 root) and its
// origin relative to the parent.
struct SRig {
    // The instance points at the model and the model at the skeleton. Members are destroyed in
    // reverse order, so this order lets each one outlive its user.
    CSkeleton skeleton;
    CDeformableModel model;
    CDeformableModelInstance instance;

    SRig(const std::vector<std::string>& names, const std::vector<int>& parents, const std::vector<CVector>& origins)
    {
        SSkeletonSource source;
        for (size_t i = 0; i < names.size(); i++)
            source.bones.push_back({ names[i], parents[i] });
        loadSkeletonSource(skeleton, source, "rig.skb");
        nameTestModel(model, "rig.dfm", nullptr);
        // Every child entry is cleared before the next loop fills any in. In a single loop,
        // clearing a later bone could wipe a link that was already set.
        for (size_t b = 0; b < names.size(); b++) {
            model.boneOrigins[b] = origins[b];
            model.childBones[b] = -1;
        }
        // Starts at 1 because bone 0 is the root, whose parent of -1 is no index. A parent with
        // several children keeps the last one: in a figure whose bones 1, 3 and 4 hang from bone
        // 0, its entry ends as 4.
        for (size_t b = 1; b < names.size(); b++)
            model.childBones[parents[b]] = (int)b;
        DynamicString error;
        model.setSkeletonPtr(&skeleton, error);
        instance.setModelName("rig.dfm");
        instance.setModelPtr(&model);
    }
    // Detaches the model while it is still alive, before the members are destroyed.
    ~SRig() { instance.setModelPtr(nullptr); }
};

// A chain "b0" ... "b<n-1>" hanging down from "top" at (0, top, 0), each
// bone 1 below its parent.
SRig* chainRig(int n, float top)
{
    // For n = 2 the bones are top, b0, b1 and tip, so b<i> has skeleton index i + 1. b0 shares the
    // origin of "top", which puts the origin of b<i> at height top - i and, with the default
    // offset, its body half a unit lower.
    std::vector<std::string> names = { "top" };
    std::vector<int> parents = { -1 };
    std::vector<CVector> origins = { CVector(0, top, 0) };
    for (int i = 0; i < n; i++) {
        names.push_back("b" + std::to_string(i));
        parents.push_back(i);
        origins.push_back(i == 0 ? CVector(0, 0, 0) : CVector(0, -1, 0));
    }
    // The tip gives the last described bone a child one unit below it, like the bones above.
    names.push_back("tip");
    parents.push_back(n);
    origins.push_back(CVector(0, -1, 0));
    // The caller owns the rig. Passing it to bind hands it to the fixture, which deletes it in
    // TearDown.
    return new SRig(names, parents, origins);
}

// Describes the b bones without "top" or "tip", so b0 has a skeleton parent that is not part of
// the soft body.
std::vector<SBoneText> chainBones(int n, int first = 0)
{
    std::vector<SBoneText> bones;
    for (int i = first; i < n; i++)
        bones.push_back(SBoneText{ "b" + std::to_string(i) });
    return bones;
}

class SoftBody : public testing::Test {
protected:
    void SetUp() override { scene = new SPhysicsScene(); }
    void TearDown() override
    {
        // The simulation goes first: its bodies, geoms and joints live in the scene's world and
        // space, and it was bound to the rig's instance. As a member it would otherwise outlive
        // both.
        sim.reset();
        delete rig;
        delete scene;
    }
    // The description bound to the rig; the owner at the origin, unturned.
    void bind(SRig* r, const std::string& text)
    {
        // Stored before the first assertion, so that TearDown deletes the rig even when the
        // description fails to load.
        rig = r;
        ASSERT_TRUE(loadText(sim, text));
        DynamicString error;
        ASSERT_TRUE(sim.setup(&rig->instance, error, scene->world, scene->space)) << error.text;
    }
    void start(CVector* impulse = nullptr, CVector* hit = nullptr)
    {
        sim.startSBS(nullptr, &rig->instance, &P, &O, impulse, hit, 0);
    }
    void step(float dt = 1.0f / 60.0f, int useAnimation = 0)
    {
        // The simulation is processed before the world moves on, so the limits and motors it sets
        // act within the same step, and the bones it writes show the bodies as the previous step
        // left them.
        CVector unused(0, 0, 0);
        sim.process(dt, &rig->instance, &unused, &P, &O, useAnimation, 0);
        scene->step(dt);
    }
    // The centre of the body in world space, not the bone's origin. With the default description
    // the two are half a unit apart.
    CVector bodyPos(int i) const
    {
        const float* p = BodyGetPosition(sim.getBone(i)->body);
        return CVector(p[0], p[1], p[2]);
    }

    SPhysicsScene* scene = nullptr;
    SRig* rig = nullptr;
    CSoftBodySim sim;
    // The owner's position and rotation. They are passed by address, so a test moves the owner by
    // changing them before its next start or step.
    CVector P{ 0, 0, 0 };
    CMatrix O = kMatrixIdentity;
};

TEST_F(SoftBody, BindingFindsTheBonesAndTheirParentsOrSaysWhichBoneIsMissing)
{
    bind(chainRig(3, 5), describe(13, chainBones(3)));
    EXPECT_EQ(sim.getBone(0)->parent, nullptr);   // "top" is not described
    EXPECT_EQ(sim.getBone(1)->parent, sim.getBone(0));
    EXPECT_EQ(sim.getBone(2)->parent, sim.getBone(1));
    // Counted in the skeleton, where "top" is bone 0, so the third described bone is bone 3.
    EXPECT_EQ(sim.getBone(2)->skelIndex, 3);
    // Binding creates the bodies and geoms but leaves them disabled; they take no part in the
    // world until the start.
    for (int i = 0; i < 3; i++) {
        EXPECT_FALSE(BodyIsEnabled(sim.getBone(i)->body));
        EXPECT_FALSE(GeomIsEnabled(sim.getBone(i)->geom));
        EXPECT_EQ(GeomGetCollideBits(sim.getBone(i)->geom), CSoftBodySim::kDefaultCollideBits);
    }

    // A bone whose parent is not described hangs from the nearest described
    // ancestor.
    CSoftBodySim skipping;
    ASSERT_TRUE(loadText(skipping, describe(13, { SBoneText{ "b0" }, SBoneText{ "b2" } })));
    DynamicString error;
    ASSERT_TRUE(skipping.setup(&rig->instance, error, scene->world, scene->space));
    EXPECT_EQ(skipping.getBone(1)->parent, skipping.getBone(0));
    // These bodies were made in the fixture's world as well, so they are released here, while that
    // world still exists.
    skipping.reset();

    CSoftBodySim missing;
    ASSERT_TRUE(loadText(missing, describe(13, { SBoneText{ "b0" }, SBoneText{ "elbow" } })));
    EXPECT_FALSE(missing.setup(&rig->instance, error, scene->world, scene->space));
    EXPECT_STREQ(error.text, "Bone 'elbow' not found in skeleton.");

    CScopedDiscRoot disc;
    CSkeletalSimFileCache::reset();
    disc.addFile("skeletal/arm.sbs", describe(13, { SBoneText{ "b0" }, SBoneText{ "elbow" } }));
    CSoftBodySim named;
    // The description above came from a stream and had no name to report. This one is loaded by
    // name, and setup adds that name to the same message.
    ASSERT_TRUE(named.load("arm.sbs", error)) << error.text;
    EXPECT_FALSE(named.setup(&rig->instance, error, scene->world, scene->space));
    EXPECT_STREQ(error.text, "Bone 'elbow' not found in skeleton. (arm.sbs)");
    CSkeletalSimFileCache::reset();
}

TEST_F(SoftBody, AFullRagdollHasNoWorldJointAndFallsFreely)
{
    // Bone 0 is the skeleton's root.
    bind(chainRig(2, 5), describe(13, { SBoneText{ "top" }, SBoneText{ "b0" }, SBoneText{ "b1" } }));
    start();
    // With the skeleton's root described there is no parent to hang from, so the first bone's
    // joint is left attached to nothing on either side.
    EXPECT_EQ(JointGetBody(sim.getBone(0)->joint, 0), nullptr);
    EXPECT_EQ(JointGetBody(sim.getBone(0)->joint, 1), nullptr);
    // Thirty steps of 1/60 make half a second, and at 32 ft/s² that is 0.5 * 32 * 0.25 = 4 ft. The
    // check below asks for 3, which leaves room for the integrator.
    for (int i = 0; i < 30; i++)
        step();
    EXPECT_LT(bodyPos(0).y, 4.5f - 3.0f);   // fell 4 ft in half a second
}

TEST_F(SoftBody, APropHangsFromItsSkeletonParentsOrigin)
{
    bind(chainRig(2, 5), describe(13, chainBones(2)));
    start();
    CSoftBodyBone& b0 = *sim.getBone(0);
    EXPECT_EQ(JointGetBody(b0.joint, 0), b0.body);
    // A null second body ties the joint to the world itself, and the anchor on that side is the
    // origin of "top" at height 5.
    EXPECT_EQ(JointGetBody(b0.joint, 1), nullptr);
    float anchor[4];
    JointGetBallAnchor2(b0.joint, anchor);
    expectVector(CVector(anchor[0], anchor[1], anchor[2]), 0, 5, 0);
    for (int i = 0; i < 60; i++)
        step();
    expectVector(bodyPos(0), 0, 4.5f, 0, 0.05f);   // still hanging
    expectVector(bodyPos(1), 0, 3.5f, 0, 0.1f);
}

TEST_F(SoftBody, AHitOnABoneWithTwoJointedNeighboursSharesTheImpulseByTheBoneCount)
{
    bind(chainRig(10, 20), describe(13, chainBones(10)));
    CVector impulse(2, 0, 0);
    CVector hit(0, 14.5f, 0);   // b5's body centre
    start(&impulse, &hit);
    const float scale = gPhysics->getImpulseScalar();
    for (int i = 0; i < 10; i++) {
        SCOPED_TRACE(i);
        const phBody* b = sim.getBone(i)->body;
        // Dividing the force by the mass and by the impulse scale leaves the share in the units of
        // the impulse passed in. It is read right after the start, before any step.
        const float perMass = b->force[0] / BodyGetMassValue(sim.getBone(i)->body) / scale;
        // The bone that was hit gets the impulse of 2 as it is. Each of its two neighbours gets 2
        // * 10 / 3, about 6.67, from the ten bones, and the others get nothing.
        const float expected = i == 5 ? 2.0f : (i == 4 || i == 6) ? 2.0f * 10.0f / 3.0f : 0.0f;
        EXPECT_NEAR(perMass, expected, 1e-3f);
        EXPECT_FLOAT_EQ(b->angularVelLimit, 31.415928f);
        EXPECT_FLOAT_EQ(b->linearVelLimit, 200.0f);
    }
}

TEST_F(SoftBody, StartingAgainInPlaceKeepsTheJointsAndThreeFeetAwayRebuildsThem)
{
    bind(chainRig(2, 5), describe(13, chainBones(2)));
    start();
    for (int i = 0; i < 20; i++)
        step();
    const CVector swung = bodyPos(1);
    // An impulse to tell a kept pose from a rebuilt one.
    CVector push(0, 0, 3);
    // The owner has not moved, so this start must leave the bodies where they are. A rebuild would
    // put them back in the pose.
    start(&push);
    EXPECT_TRUE(sim.isAttached());
    expectVector(bodyPos(1), swung.x, swung.y, swung.z);
    EXPECT_FALSE(sim.isSBSAtRest());
    // Starting again also restarts the rest timer, which counts down from 10, so the body cannot
    // count as resting straight away.
    EXPECT_FLOAT_EQ(sim.getRestTimer(), 10.0f);

    // Three feet from the last start is too far to keep the joints; the bodies are placed afresh
    // and the world anchor moves with the owner.
    P = CVector(3, 0, 0);
    start();
    expectVector(bodyPos(0), 3, 4.5f, 0);   // placed again from the pose, at the owner
    float anchor[4];
    JointGetBallAnchor2(sim.getBone(0)->joint, anchor);
    EXPECT_NEAR(anchor[0], 3.0f, 1e-5f);
}

TEST_F(SoftBody, RestWaitsOutTheFirstSecondThenFollowsTheBodies)
{
    bind(chainRig(2, 5), describe(13, chainBones(2)));
    start();
    for (int i = 0; i < 2; i++)
        BodyDisable(sim.getBone(i)->body);
    // The timer runs down from 10, so 9.5 means half a second since the start and 8.5 a second and
    // a half. Rest is refused during the first second even if every body sleeps.
    sim.restTimer = 9.5f;
    EXPECT_FALSE(sim.isSBSAtRest());   // every body sleeps, but within the first second
    sim.restTimer = 8.5f;
    EXPECT_TRUE(sim.isSBSAtRest());
    // One body awake is enough to end the rest.
    BodyEnable(sim.getBone(1)->body);
    EXPECT_FALSE(sim.isSBSAtRest());
    // Two bones of 16 pounds come to 2 * 0.016 = 0.032. The flag makes no difference here, and
    // once stopped the mass without it is 0.
    EXPECT_FLOAT_EQ(sim.getMass(false), 2 * CPhysics::convertLbsToMass(16));
    EXPECT_FLOAT_EQ(sim.getMass(true), 2 * CPhysics::convertLbsToMass(16));
    sim.stopSBS();
    EXPECT_FLOAT_EQ(sim.getMass(false), 0.0f);
    EXPECT_FALSE(GeomIsEnabled(sim.getBone(0)->geom));
    EXPECT_TRUE(sim.isSBSAtRest());

    // With this set, a stop leaves the geoms enabled so that they can still be touched; without
    // it, as above, the stop disables them.
    sim.setCollideWithHero(true);
    start();
    sim.stopSBS();
    EXPECT_TRUE(GeomIsEnabled(sim.getBone(0)->geom));
}

TEST_F(SoftBody, PoweredModeHoldsEveryBallJointAtTheAnimationsAngles)
{
    bind(chainRig(3, 5), describe(13, chainBones(3)));
    start();
    step(1.0f / 60.0f, 1);
    // Starts at 1 because bone 0 hangs from the world and has no described parent whose pose could
    // give it an angle.
    for (int i = 1; i < 3; i++) {
        phJoint* motor = sim.getBone(i)->motor;
        for (int a = 0; a < 3; a++) {
            SCOPED_TRACE(i * 10 + a);
            // Equal low and high stops leave the axis no play, which holds it at one angle. The
            // parameters of axis a are the base number plus a << 8, so 0, 256 and 512.
            EXPECT_EQ(JointGetAMotorParam(motor, kJointParamLoStop + (a << 8)),
                      JointGetAMotorParam(motor, kJointParamHiStop + (a << 8)));
            EXPECT_FLOAT_EQ(JointGetAMotorParam(motor, kJointParamStopERP + (a << 8)), 0.1f);
        }
    }
}

TEST_F(SoftBody, AFallenOwnerDisablesEverythingAndWritesNoBone)
{
    bind(chainRig(2, 5), describe(13, chainBones(2)));
    start();
    // Moved well away from its pose, so that if the step wrote the bones in spite of the fall,
    // bone 2 (b1) would visibly move.
    BodySetPosition(sim.getBone(1)->body, 4, 4, 4);
    const CVector before = rig->instance.getBoneOrgInBodySpace(2);
    // Half a foot past a depth of 1000, where the owner counts as fallen out of the level.
    P = CVector(0, -1000.5f, 0);
    CVector unused(0, 0, 0);
    sim.processBonesim(1.0f / 60.0f, &rig->instance, &unused, &P, &O);
    const CVector after = rig->instance.getBoneOrgInBodySpace(2);
    expectVector(after, before.x, before.y, before.z);
    for (int i = 0; i < 2; i++) {
        EXPECT_FALSE(BodyIsEnabled(sim.getBone(i)->body));
        EXPECT_FALSE(GeomIsEnabled(sim.getBone(i)->geom));
    }
    EXPECT_TRUE(sim.isSBSAtRest());
}

TEST_F(SoftBody, AStretchedJointWarnsOnceAndCollidesOnlyWithBonesForASecond)
{
    bind(chainRig(2, 5), describe(13, chainBones(2)));
    start();
    // The centre drops from 3.5 to 1, which puts the top of b1 at 1.5 while the end of b0 stays at
    // 4: a gap of 2.5.
    BodySetPosition(sim.getBone(1)->body, 0, 3.5f - 2.5f, 0);   // its top 2.5 ft from b0's end
    phGeom* geom = sim.getBone(1)->geom;
    CVector unused(0, 0, 0);
    // Calls the bone step alone, without stepping the scene, so the joint is not pulled together
    // and the gap lasts through all the calls.
    const std::string first = captureReport([&] { sim.processBonesim(0.25f, &rig->instance, &unused, &P, &O); });
    EXPECT_NE(first.find("Warning!  Bone b1 stretch too far (2.5"), std::string::npos) << first;
    // While the joint is torn the bone collides with other bones only, so it cannot be held behind
    // a wall or floor it was dragged through.
    EXPECT_EQ(GeomGetCollideBits(geom), 2u);
    // Three more quarter seconds make one second in all. The bits still stand after that, and no
    // second warning comes although the gap is as wide as before. The next call restores the
    // default bits.
    const std::string later = captureReport([&] {
        for (int i = 0; i < 3; i++)
            sim.processBonesim(0.25f, &rig->instance, &unused, &P, &O);
    });
    EXPECT_EQ(later.find("stretch"), std::string::npos);
    EXPECT_EQ(GeomGetCollideBits(geom), 2u);
    sim.processBonesim(0.25f, &rig->instance, &unused, &P, &O);
    EXPECT_EQ(GeomGetCollideBits(geom), CSoftBodySim::kDefaultCollideBits);
}

TEST_F(SoftBody, ATweenBlendsBackByQuartersAndEndsOnTheFourthStep)
{
    bind(chainRig(2, 5), describe(13, chainBones(2)));
    start();
    // The ragdoll swung b1 out sideways; the animation (the home pose) has
    // it straight below.
    BodySetPosition(sim.getBone(1)->body, 1, 3.5f, 0);
    // Half a second taken in steps of 0.125 gives four steps, with 0.75, 0.5 and 0.25 of the
    // ragdoll's pose left after the first three.
    sim.tweenToAnimation(0, 0, 0.5f);
    const CVector zero = sim.getDelta();
    expectVector(zero, 0, 0, 0);
    const float fractions[] = { 0.75f, 0.5f, 0.25f };
    CVector unused(0, 0, 0);
    for (float f : fractions) {
        SCOPED_TRACE(f);
        // The scene is not stepped, and the bodies are disabled during the tween, so the blend
        // runs from the fixed pose the ragdoll had when the tween began.
        sim.process(0.125f, &rig->instance, &unused, &P, &O, 0, 0);
        EXPECT_TRUE(sim.isTweeningActive());
        EXPECT_FALSE(BodyIsEnabled(sim.getBone(1)->body));
        const CVector origin = rig->instance.getBoneOrgInBodySpace(2);   // b1's origin
        // b1 was set 1 foot out sideways and the animation has it at 0, so its x equals the
        // fraction left.
        EXPECT_NEAR(origin.x, f * 1.0f, 0.02f);
    }
    // The fourth step uses up the half second: the tween ends, the soft body stops with it and the
    // bone is back on the animation.
    sim.process(0.125f, &rig->instance, &unused, &P, &O, 0, 0);
    EXPECT_FALSE(sim.isTweeningActive());
    EXPECT_FALSE(sim.isSBSActive());
    EXPECT_NEAR(rig->instance.getBoneOrgInBodySpace(2).x, 0.0f, 1e-4f);
}

// The trace kept in golden/<name>.trace, number by number within the
// tolerance; RUVU_UPDATE_GOLDEN=1 writes it.
void expectTrace(const char* name, const std::string& trace, double tolerance)
{
    // The golden files are found next to this source, so the result does not depend on the working
    // directory.
    const std::string file = testSourcePath(__FILE__);
    const std::string path = file.substr(0, file.find_last_of('/')) + "/golden/" + name + ".trace";
    // In update mode the trace is written and nothing is compared, so such a run proves nothing
    // about the values.
    if (goldenUpdateRequested()) {
        FILE* f = fopen(path.c_str(), "wb");
        ASSERT_TRUE(f) << path;
        fwrite(trace.data(), 1, trace.size(), f);
        fclose(f);
        return;
    }
    const std::string golden = readHostFile(path);
    ASSERT_FALSE(golden.empty()) << "missing " << path << " (RUVU_UPDATE_GOLDEN=1 makes it)";
    std::vector<double> want, got;
    // Both texts go through the same parser, so differences in spacing or line ends do not count.
    for (auto [text, out] : { std::make_pair(&golden, &want), std::make_pair(&trace, &got) }) {
        const char* p = text->c_str();
        for (char* next;; p = next) {
            const double v = strtod(p, &next);
            // strtod leaves next at p when it finds no number. That ends the loop at the end of
            // the text and also at the first word that is not a number.
            if (next == p)
                break;
            out->push_back(v);
        }
    }
    // The counts have to match before the loop below, which uses one index for both lists.
    ASSERT_EQ(want.size(), got.size()) << trace;
    for (size_t i = 0; i < want.size(); i++)
        EXPECT_NEAR(got[i], want[i], tolerance) << "value " << i << " of\n" << trace;
}

// ---- Closed forms -------------------------------------------------------------------------------

TEST_F(SoftBody, AHangingBoneSwingsWithItsPendulumPeriod)
{
    SBoneText rod{ "b0" };
    rod.shape = "0.1,1,0.1";
    bind(chainRig(1, 5), describe(13, { rod }));
    CVector push(2, 0, 0);
    start(&push);
    // A rod of length 1 about its end: I = m (L² + w²) / 12 + m (L/2)².
    const float inertia = (1.0f + 0.01f) / 12.0f + 0.25f;
    // A pendulum's period is 2 pi sqrt(I / (m g d)), and the mass cancels. With g = 32 and d = 0.5
    // the inertia of 0.3342 gives about 0.908 s, so ten seconds hold about eleven swings.
    const float expected = 2.0f * 3.14159265f * sqrtf(inertia / (32.0f * 0.5f));
    std::vector<float> crossings;
    float last = 0.0f;
    const float dt = 1.0f / 60.0f;
    for (int i = 1; i <= 600; i++) {
        step(dt);
        const float x = bodyPos(0).x;
        // Counts crossings from positive to zero or below, which come once per period. The time
        // within the step is interpolated: from 0.3 to -0.1, x / (x - last) is 0.25, so the
        // crossing lies a quarter step before i * dt.
        if (i > 1 && last > 0.0f && x <= 0.0f)
            crossings.push_back(i * dt - dt * x / (x - last));
        last = x;
    }
    ASSERT_GE(crossings.size(), 4u);
    // The average over all the whole periods between the first and last crossing, which spreads
    // the error of a single crossing over many swings. There is one period fewer than there are
    // crossings.
    const float period = (crossings.back() - crossings.front()) / (float)(crossings.size() - 1);
    EXPECT_NEAR(period, expected, 0.03f * expected);
}

TEST_F(SoftBody, ADroppedRagdollComesToRestAboveTheFloor)
{
    // The hips are the root and are described too, so nothing ties the figure to the world and it
    // can fall.
    SRig* figure = new SRig({ "hips", "spine", "head", "legL", "legR" }, { -1, 0, 1, 0, 0 },
                            { CVector(0, 4, 0), CVector(0, 0, 0), CVector(0, 1.5f, 0), CVector(-0.3f, 0, 0),
                              CVector(0.3f, 0, 0) });
    SBoneText hips{ "hips" }, spine{ "spine" }, head{ "head" }, legL{ "legL" }, legR{ "legR" };
    hips.shape = "0.8,0.4,0.4";
    hips.offset = "0,0,0";
    spine.end = "0,1.5,0";
    spine.offset = "0,0.75,0";
    spine.shape = "0.6,1.5,0.3";
    head.end = "0,0.7,0";
    head.offset = "0,0.35,0";
    head.shape = "0.5,0.7,0.5";
    // The head's ball joint is locked to the spine, while the spine and the legs bend within their
    // stops.
    head.lock = "1";
    for (SBoneText* leg : { &legL, &legR }) {
        leg->end = "0,-3,0";
        leg->offset = "0,-1.5,0";
        leg->shape = "0.3,3,0.3";
        leg->stops[0] = leg->stops[1] = leg->stops[2] = "-0.8,0.8";
    }
    spine.stops[0] = spine.stops[1] = spine.stops[2] = "-0.5,0.5";
    bind(figure, describe(13, { hips, spine, head, legL, legR }));
    // The scene's pairs do not skip jointed bodies as the game's do.
    sim.setSelfCollide(false);
    scene->addPlane(0, 1, 0, 0);
    P = CVector(0, 0.5f, 0);   // the figure's feet half a foot up, leaning forward
    O.genMatrix(CEulerAngles(0.6f, 0.0f, 0.0f));
    start();
    std::string trace;
    const float dt = 1.0f / 60.0f;
    // Follows the lowest body centre over the whole run, not just at the end, so a body that sank
    // through the floor and came back would still be caught.
    float lowest = 1e9f;
    for (int i = 0; i < 180; i++) {
        step(dt);
        for (int b = 0; b < 5; b++)
            lowest = fminf(lowest, bodyPos(b).y);
        // Every fifteenth step, a quarter second apart, writes the time and the position of the
        // hips. The 180 steps give 12 lines, the first at 0.25 and the last at 3.00.
        if (i % 15 == 14) {
            char line[96];
            const CVector r = bodyPos(0);
            snprintf(line, sizeof line, "%.2f %.2f %.2f %.2f\n", (i + 1) * dt, r.x, r.y, r.z);
            trace += line;
        }
    }
    EXPECT_GT(lowest, 0.0f);
    bool asleep = true;
    // Every body has to be asleep. A single one still jittering after three seconds fails the
    // check, and the trace is printed with it.
    for (int b = 0; b < 5; b++)
        asleep = asleep && !BodyIsEnabled(sim.getBone(b)->body);
    EXPECT_TRUE(asleep) << trace;
    // The trace is printed to two decimals, so this tolerance allows about one unit in the last
    // digit.
    expectTrace("ragdoll_rest", trace, 0.01);
}

} // namespace
