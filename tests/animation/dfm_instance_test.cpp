// Model instances: binding a model, parts and the box they give, the
// material palette, the lazy bone matrix cache and the bone spaces, and the
// part-box queries.
#include <gtest/gtest.h>
#include <math.h>

#include <string>

#include "animation/dfm_cache.h"
#include "animation/dfm_instance.h"
#include "animation/dfm_model.h"
#include "animation/skeleton.h"
#include "core/math/mathutil.h"
#include "core/math/quat.h"
#include "core/text/strlist.h"
#include "core/text/woxstring.h"
#include "render/resources/material.h"
#include "support/math_support.h"
#include "support/skeleton_support.h"
#include "support/test_support.h"

namespace {

// Compares twelve of the sixteen elements and skips 3, 7, 11 and 15, so a difference in those goes
// unreported.
void expectNear(const CXForm& a, const CXForm& b, float tolerance = 1e-4f)
{
    for (int i : { 0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14 })
        EXPECT_NEAR(a.e[i], b.e[i], tolerance) << "element " << i;
}

// A figure of four bones: root, spine on it, head and arm on the spine
// (origins 1 up each, the arm 1 to the side), with three parts.
class ModelInstance : public testing::Test {
protected:
    void SetUp() override
    {
        // A threadsafe death test starts the program anew and runs the test up to the fatal
        // statement there, so the fixture is built again in that process instead of being
        // inherited from a fork.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        SSkeletonSource source;
        source.bones = { { "root", -1 }, { "spine", 0 }, { "head", 1 }, { "arm", 1 } };
        loadSkeletonSource(skeleton, source, "figure.skb");
        nameTestModel(model, "figure.dfm", nullptr);
        // Each origin is relative to the parent bone. Summed down the tree they give root (0, 0,
        // 0), spine (0, 1, 0), head (0, 2, 0) and arm (1, 1, 0) in body space, the numbers the
        // tests below rely on.
        model.boneOrigins[0] = CVector(0, 0, 0);
        model.boneOrigins[1] = CVector(0, 1, 0);
        model.boneOrigins[2] = CVector(0, 1, 0);
        model.boneOrigins[3] = CVector(1, 0, 0);
        // Boxes are relative to their bones. In body space the body spans y 0 to 2, the head y 2
        // to 3 and the arm x 1 to 3. The order of the calls fixes the part numbers: body 0, head
        // 1, arm 2.
        addPart("body", 1, CBoundingBox3D(CVector(-1, -1, -1), CVector(1, 1, 1)));
        addPart("head", 2, CBoundingBox3D(CVector(-0.5f, 0, -0.5f), CVector(0.5f, 1, 0.5f)));
        addPart("arm", 3, CBoundingBox3D(CVector(0, -0.25f, -0.25f), CVector(2, 0.25f, 0.25f)));
        DynamicString error;
        model.setSkeletonPtr(&skeleton, error);
        // The name has to come before the model, since setting a name lets go of the model that is
        // bound.
        instance.setModelName("figure.dfm");
        instance.setModelPtr(&model);
    }
    void TearDown() override { instance.setModelPtr(nullptr); }
    void addPart(const char* name, int bone, const CBoundingBox3D& box)
    {
        CDeformableModel::SPart& p = model.parts[model.partCount++];
        snprintf(p.name, sizeof p.name, "%s", name);
        p.bone = bone;
        p.box = box;
    }
    void allPartsOff()
    {
        for (int i = 0; i < instance.getPartCount(); i++)
            instance.setPartStatus(i, false);
    }

    // Members are destroyed in reverse order, so the instance goes before the model it points to,
    // and the model before its skeleton.
    CSkeleton skeleton;
    CDeformableModel model;
    CDeformableModelInstance instance;
};

TEST_F(ModelInstance, BindingGivesTheHomePoseAndTheBoxOfItsParts)
{
    EXPECT_EQ(instance.getBoneCount(), 4);
    EXPECT_EQ(instance.getSkeletonPtr(), &skeleton);
    expectNear(instance.getBoneOrgInBodySpace(2), CVector(0, 2, 0));
    expectNear(instance.getBoneOrgInBodySpace(3), CVector(1, 1, 0));
    const CBoundingBox3D box = instance.getGoodBoundingBox();
    // The box is the union of the part boxes moved to their bones: the body gives the minimum and
    // z up to 1, the head's top gives y 2 + 1 = 3, and the arm's end gives x 1 + 2 = 3.
    expectNear(box.min, CVector(-1, 0, -1));
    expectNear(box.max, CVector(3, 3, 1));
    EXPECT_FALSE(instance.isBoxDirty());

    instance.setModelPtr(nullptr);
    EXPECT_EQ(instance.getSkeletonPtr(), nullptr);
    EXPECT_EQ(instance.getBoneCount(), 0);
    EXPECT_EQ(instance.getMatrices(), nullptr) << "the matrices are freed with the model";
}

TEST_F(ModelInstance, PartFlagsAreCheckedAndMoveTheBoxOnlyWhenTheyChange)
{
    // Called only to clear the dirty flag, so the checks that follow see just what setPartStatus
    // does to it.
    instance.getGoodBoundingBox();
    instance.setPartStatus(-1, false);
    EXPECT_FALSE(instance.isBoxDirty()) << "a negative part is ignored";
    instance.setPartStatus(0, true);
    EXPECT_FALSE(instance.isBoxDirty()) << "the flag it already has";
    instance.setPartStatus(2, false);
    EXPECT_TRUE(instance.isBoxDirty());
    expectNear(instance.getGoodBoundingBox().max, CVector(1, 3, 1));   // the arm's box is gone

    // Reading a flag is lenient where setting one is not: 3, 5, 199, 200 and -1 name no part of
    // this model, and they read as off instead of ending the program.
    struct {
        int part;
        bool status;
    } statuses[] = { { 0, true }, { 2, false }, { 3, false }, { 5, false }, { 199, false }, { 200, false }, { -1, false } };
    for (const auto& c : statuses)
        EXPECT_EQ(instance.getPartStatus(c.part), c.status) << "part " << c.part;

    EXPECT_DEATH(instance.setPartStatus(3, false), "CDeformableModel::setPartStatus - bogus part number 3 for model figure.dfm");
    EXPECT_DEATH(instance.setPartStatus(200, false), "bogus part number 200 for model figure.dfm");
}

TEST_F(ModelInstance, AModelNameIsCutToItsField)
{
    const std::string longName(120, 'n');
    instance.setModelName(longName.c_str());
    // 120 characters go in and 79 stay, which makes 80 bytes with the terminator.
    EXPECT_EQ(std::string(instance.getModelName()), longName.substr(0, 79));
    EXPECT_EQ(instance.getModelPtr(), nullptr) << "a new name lets go of the model";
    EXPECT_TRUE(instance.getPartStatus(150)) << "every part on again, without a model to limit them";
}

TEST_F(ModelInstance, MoreBonesThanTheTablesHoldAreFatal)
{
    CSkeleton big;
    CDeformableModel bigModel;
    nameTestModel(bigModel, "big.dfm", &big);
    big.boneCount = 201;
    CDeformableModelInstance other;
    EXPECT_DEATH(other.setModelPtr(&bigModel), "CDeformableModelInstance boneCount of 201 exceeds MAX_BONES limit of 200");
    // The count was forced by hand with no bones behind it, so it is zeroed before the model and
    // the skeleton are destroyed.
    big.boneCount = 0;
}

// The matrix cache recomputes what a change made stale and nothing more.
TEST_F(ModelInstance, TheMatrixCacheRecomputesOnlyWhatAChangeMadeStale)
{
    instance.cacheAllMatrices();
    EXPECT_EQ(instance.getMatrixState(), CDeformableModelInstance::eMatricesAll);

    // A leaf: that bone alone goes stale.
    instance.setBoneOrientInParentBoneSpace(2, quatRotAxis(0.5f, CVector(1, 0, 0)));
    EXPECT_EQ(instance.getMatrixState(), CDeformableModelInstance::eMatricesSome);
    const bool staleAfterLeaf[] = { false, false, true, false };
    for (int b = 0; b < 4; b++)
        EXPECT_EQ(instance.isBoneMatrixDirty(b), staleAfterLeaf[b]) << "bone " << b;
    // The pose is read back and computeMatrixHelper works from it and the skeleton, so the cached
    // matrix is checked against a result computed apart from the cache.
    SPoseBone pose[4];
    instance.getPose(pose);
    expectNear(instance.getOneMatrix(2), CDeformableModelInstance::computeMatrixHelper(&skeleton, pose, 2));
    EXPECT_FALSE(instance.isBoneMatrixDirty(2));

    // The spine: its subtree.
    instance.setBoneOrientInParentBoneSpace(1, quatRotAxis(0.3f, CVector(0, 0, 1)));
    const bool staleAfterSpine[] = { false, true, true, true };
    for (int b = 0; b < 4; b++)
        EXPECT_EQ(instance.isBoneMatrixDirty(b), staleAfterSpine[b]) << "bone " << b;

    // Two blocks: everything.
    CBoneSet two;
    two.reset(&skeleton, 2);
    two.addBone(0);
    instance.invalidateMatrices(&two);
    EXPECT_EQ(instance.getMatrixState(), CDeformableModelInstance::eMatricesNone);

    // From nothing valid, one bone brings its ancestors and no more.
    instance.getOneMatrix(2);
    EXPECT_EQ(instance.getMatrixState(), CDeformableModelInstance::eMatricesSome);
    const bool staleAfterOne[] = { false, false, false, true };
    for (int b = 0; b < 4; b++)
        EXPECT_EQ(instance.isBoneMatrixDirty(b), staleAfterOne[b]) << "bone " << b;

    // Every path agrees with the whole-skeleton computation.
    instance.getPose(pose);
    CXForm all[4];
    skeleton.computeMatricesForPose(all, pose);
    for (int b = 0; b < 4; b++)
        expectNear(instance.getOneMatrix(b), all[b]);
}

TEST_F(ModelInstance, BodySpaceOriginsAndOrientationsRoundTrip)
{
    // Root and spine are turned first, so that body space and parent space differ and a setter
    // that mixed them up would fail.
    instance.setBoneOrientInParentBoneSpace(0, quatRotAxis(0.7f, CVector(0, 1, 0)));
    instance.setBoneOrientInParentBoneSpace(1, quatRotAxis(-0.4f, CVector(1, 0, 1)));
    const struct {
        int bone;
        CVector origin;
        CQuat orient;
    } cases[] = {
        { 0, CVector(0.5f, -1, 2), quatRotAxis(1.1f, CVector(0, 0, 1)) },
        { 1, CVector(-2, 3, 0.25f), quatRotAxis(-2.0f, CVector(1, 1, 0) * 0.70710678f) },
        { 2, CVector(4, 4, -4), quatRotAxis(0.2f, CVector(0, 1, 0)) },
        { 3, CVector(0, 0, 0), quatRotAxis(3.0f, CVector(1, 0, 0)) },
    };
    // The changes pile up: the later bones are set under parents that earlier cases already moved
    // and turned.
    for (const auto& c : cases) {
        instance.setBoneOrgInBodySpace(c.bone, c.origin);
        expectNear(instance.getBoneOrgInBodySpace(c.bone), c.origin, 1e-4f);
        instance.setBoneOrientInBodySpace(c.bone, c.orient);
        const CQuat q = instance.calcBoneOrientInBodySpace(c.bone);
        // A quaternion and its negative are the same rotation. A negative dot product means the
        // result came back with the opposite sign, so its components are flipped before they are
        // compared.
        const float sign = q.w * c.orient.w + q.x * c.orient.x + q.y * c.orient.y + q.z * c.orient.z < 0 ? -1.0f : 1.0f;
        EXPECT_NEAR(q.w * sign, c.orient.w, 1e-4f) << "bone " << c.bone;
        EXPECT_NEAR(q.x * sign, c.orient.x, 1e-4f) << "bone " << c.bone;
        EXPECT_NEAR(q.y * sign, c.orient.y, 1e-4f) << "bone " << c.bone;
        EXPECT_NEAR(q.z * sign, c.orient.z, 1e-4f) << "bone " << c.bone;
    }
}

// A part's box lies in its bone's canonical frame: the track axes turn it
// by their transpose.
TEST_F(ModelInstance, PartBoxesLieInTheirBonesCanonicalFrame)
{
    // K: canonical x is body -z, canonical z is body x.
    const float axes[9] = { 0, 0, 1, 0, 1, 0, -1, 0, 0 };
    // The axes are written straight into the skeleton, which tells the instance nothing, so the
    // matrices are invalidated by hand below.
    memcpy(skeleton.bones[3].trackAxis, axes, sizeof axes);
    instance.setPartStatus(0, false);
    instance.setPartStatus(1, false);
    instance.invalidateMatrices(nullptr);
    const CBoundingBox3D box = instance.getGoodBoundingBox();
    // The arm's box spans x 0 to 2, and y and z -0.25 to 0.25, in the canonical frame. Its x
    // becomes body -z, giving z -2 to 0, and its z becomes body x; adding the origin (1, 1, 0)
    // gives x and y 0.75 to 1.25.
    expectNear(box.min, CVector(0.75f, 0.75f, -2));
    expectNear(box.max, CVector(1.25f, 1.25f, 0));

    CXForm canonical;
    instance.getBoneCanonicalToBodyMatrix(3, &canonical);
    expectNear(CVector(2, 0, 0) * canonical, CVector(1, 1, -2));

    // In the world: the body turned a quarter about y and moved.
    CMatrix quarter;
    quarter.m[0] = 0, quarter.m[1] = 0, quarter.m[2] = -1;
    quarter.m[3] = 0, quarter.m[4] = 1, quarter.m[5] = 0;
    quarter.m[6] = 1, quarter.m[7] = 0, quarter.m[8] = 0;
    const CXForm world = instance.getCanonicalToWorldTransform(3, CVector(10, 0, 0), quarter);
    CXForm bodyToWorld;
    bodyToWorld.identity();
    bodyToWorld.setupLocalToParent(CVector(10, 0, 0), quarter);
    // (1, 1, -2) is the body-space point found above, so the direct transform has to equal
    // canonical to body followed by body to world.
    expectNear(CVector(2, 0, 0) * world, CVector(1, 1, -2) * bodyToWorld);

    // A canonical orientation asked for in body space is the one given.
    instance.setBoneOrientInCanonicalBodySpace(3, quarter);
    instance.getBoneCanonicalToBodyMatrix(3, &canonical);
    CXForm turned;
    turned.identity();
    turned.setupLocalToParent(instance.getBoneOrgInBodySpace(3), quarter);
    expectNear(canonical, turned);

    // Posing the bone there in the world puts its canonical frame back.
    instance.setBoneOrientInBodySpace(3, quatRotAxis(1.0f, CVector(0, 1, 0)));
    instance.poseCanonicalBoneInWorldSpace(3, CVector(12, 1, -1), quarter, CVector(10, 0, 0), quarter);
    const CXForm placed = instance.getCanonicalToWorldTransform(3, CVector(10, 0, 0), quarter);
    expectNear(placed.extractTrans(), CVector(12, 1, -1));
    CXForm expected;
    expected.identity();
    expected.setupLocalToParent(CVector(12, 1, -1), quarter);
    expectNear(placed, expected);
}

TEST_F(ModelInstance, QueriesAnswerFromThePartBoxes)
{
    // The body's box spans (-1, 0, -1) to (1, 2, 1); the head's from y 2 to 3.
    struct {
        CVector start, delta;
        // Share of delta covered at the hit. 1.01 lies just past the end and stands for a miss, so
        // a hit at exactly 1 can still be told apart.
        float fraction;
        int part;
        CVector normal;
    } rays[] = {
        { CVector(0, 5, 0), CVector(0, -2, 0), 1.0f, 1, CVector(0, 1, 0) },     // reaches the head at its end
        { CVector(-3, 1, 0), CVector(4, 0, 0), 0.5f, 0, CVector(-1, 0, 0) },
        { CVector(0, 1, 0), CVector(0, 0, 5), 1.01f, -1, CVector() },            // from inside: fraction 0
        { CVector(0, 5, 0), CVector(0, -1.5f, 0), 1.01f, -1, CVector() },
    };
    // The first ray falls from y 5 by 2 to the head's top at 3, fraction 1. The second goes from x
    // -3 to the body's face at -1, 2 of 4 units, so 0.5. The third starts inside the body and
    // counts as a miss. The last stops at y 3.5, short of the head.
    for (const auto& r : rays) {
        // The last hit is static and a miss doesn't touch it, so it is cleared before each ray.
        CDeformableModel::intersectedPart = -1;
        EXPECT_FLOAT_EQ(instance.approxRayTrace(&r.start, &r.delta), r.fraction);
        EXPECT_EQ(CDeformableModel::intersectedPart, r.part);
        if (r.part >= 0)
            expectNear(CDeformableModel::intersectionNormal, r.normal);
    }

    // A point inside a box is its own closest point at distance 0. From z 4 the body's face at z 1
    // is 3 away, and from x 5 the arm's end at x 3 is 2 away.
    struct {
        CVector point;
        float distance;
        int part;
        CVector closest;
    } points[] = {
        { CVector(0, 1, 0), 0.0f, 0, CVector(0, 1, 0) },
        { CVector(0, 1, 4), 3.0f, 0, CVector(0, 1, 1) },
        { CVector(5, 1, 0), 2.0f, 2, CVector(3, 1, 0) },
    };
    for (const auto& p : points) {
        CVector closest(9, 9, 9);
        EXPECT_NEAR(instance.approxFindDistanceToPoint(p.point, &closest), p.distance, 1e-4f);
        EXPECT_EQ(CDeformableModel::intersectedPart, p.part);
        expectNear(closest, p.closest);
    }
}

TEST_F(ModelInstance, WithEveryPartOffNothingIsThere)
{
    allPartsOff();
    const CBoundingBox3D box = instance.getGoodBoundingBox();
    EXPECT_EQ(box.min, CVector(-1, -1, -1));
    EXPECT_EQ(box.max, CVector(1, 1, 1));
    const CVector start(0, 5, 0), delta(0, -10, 0);
    CDeformableModel::intersectedPart = 7;
    EXPECT_FLOAT_EQ(instance.approxRayTrace(&start, &delta), 1.01f);
    EXPECT_EQ(CDeformableModel::intersectedPart, 7) << "a miss leaves the last hit";
    // The huge distance stands for nothing found, and the closest point may be null. Unlike the
    // ray, this query resets the last hit to -1.
    EXPECT_FLOAT_EQ(instance.approxFindDistanceToPoint(start, nullptr), 1e15f);
    EXPECT_EQ(CDeformableModel::intersectedPart, -1);
}

// Instances over the caches: the model, its skeleton and its materials are
// held while bound and let go with the instance.
class CachedModelInstance : public SkeletalCacheTest {
protected:
    void SetUp() override
    {
        SkeletalCacheTest::SetUp();
        disc.addFile("skeletal/figure.skb", skeletonFileBytes(testModelSkeleton()));
        disc.addFile("skeletal/figure.bfm", deformableModelBytes(testModelSource()));
    }
    // Valid only for models that came from the cache: the cast assumes the model is part of a
    // cache entry, which a plain CDeformableModel is not.
    static int count(CDeformableModel* m) { return static_cast<CDeformableModelCacheEntry*>(m)->referenceCount; }
};

TEST_F(CachedModelInstance, CachingHoldsTheModelOnceAndTheNameLetsItGo)
{
    DynamicString error;
    CStrList warnings;
    {
        // The block ends both instances before the final check, as their destructors give back
        // what they hold.
        CDeformableModelInstance a, b;
        a.setModelName("figure.dfm");
        b.setModelName("figure.dfm");
        ASSERT_TRUE(a.cache(error, warnings, false)) << (const char*)error;
        ASSERT_TRUE(b.cache(error, warnings, false)) << (const char*)error;
        ASSERT_EQ(a.getModelPtr(), b.getModelPtr());
        EXPECT_EQ(count(a.getModelPtr()), 2) << "one reference per instance, the load's given back";
        EXPECT_EQ(a.getPaletteCount(), 1);
        EXPECT_STREQ(a.getPaletteMaterial(0)->name, "plain");
        b.setModelName("other.dfm");
        EXPECT_EQ(count(a.getModelPtr()), 1);
        EXPECT_FALSE(b.cache(error, warnings, false));
        EXPECT_STREQ(error, "Can't load other.dfm.  Can't open file 'other.bfm'");
    }
    removeUnusedSkeletalAssets();
    EXPECT_EQ(CDeformableModelCache::getUsedCount(), 0) << "the instances let go of everything";
}

TEST_F(CachedModelInstance, SwappingAMaterialReplacesOnlyTheInstancesEntry)
{
    DynamicString error;
    CStrList warnings;
    {
        CDeformableModelInstance a;
        a.setModelName("figure.dfm");
        ASSERT_TRUE(a.cache(error, warnings, false)) << (const char*)error;
        const std::string missing = captureReport([&] { a.swapMaterial("velvet", "glass"); });
        EXPECT_NE(missing.find("Material velvet not found in model figure.dfm\n"), std::string::npos) << missing;
        // The name is matched without regard to case, so PLAIN is found and the failure lies in
        // loading the replacement.
        const std::string unloadable = captureReport([&] { a.swapMaterial("PLAIN", "nothing"); });
        EXPECT_NE(unloadable.find("**ERROR**: "), std::string::npos) << unloadable;
        EXPECT_STREQ(a.getPaletteMaterial(0)->name, "plain") << "unchanged by the failures";
        a.swapMaterial("PLAIN", "glass");
        EXPECT_STREQ(a.getPaletteMaterial(0)->name, "glass");
        EXPECT_STREQ(a.getModelPtr()->materials[0]->name, "plain") << "the model keeps its own";
        // The model's own list still has plain, so the palette can be restored from it.
        a.resetMaterialPalette();
        EXPECT_STREQ(a.getPaletteMaterial(0)->name, "plain");
    }
    removeUnusedSkeletalAssets();
}

} // namespace
