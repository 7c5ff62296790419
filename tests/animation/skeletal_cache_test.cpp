/*
 * Exercises the caches that share loaded skeletons, deformable models and animation files by name
 * and reference count. Data reaches a cache in two ways: a load by name, which hands the caller a
 * counted reference, or a chunk passed to a package handler, which leaves an entry that nobody
 * references yet. The fixture tests follow entries along both paths, checking counts, slots, error
 * texts and reports, and they give back what they loaded with removeRef. The two tests at the end
 * run without the fixture: one needs the caches not started, the other works on plain pose arrays.
 */
#include <gtest/gtest.h>
#include <stdio.h>

#include <string>

#include "animation/animation_file.h"
#include "animation/animation_file_cache.h"
#include "render/resources/bone_packet.h"
#include "animation/dfm_cache.h"
#include "animation/skeletal_system.h"
#include "animation/skeleton_cache.h"
#include "core/io/woxstream_memory.h"
#include "core/text/strlist.h"
#include "core/text/woxstring.h"
#include "support/skeleton_support.h"
#include "support/test_support.h"

namespace {

// Figure's skeleton and model go on the disc, so they can be loaded by name. The walk animation is
// kept only as bytes, so a test decides when it arrives by passing them to chunk.
class SkeletalCaches : public SkeletalCacheTest {
protected:
    void SetUp() override
    {
        SkeletalCacheTest::SetUp();
        disc.addFile("skeletal/figure.skb", skeletonFileBytes(testModelSkeleton()));
        disc.addFile("skeletal/figure.bfm", deformableModelBytes(testModelSource()));
        SAnimationFileSource walk;
        walk.frameCount = 11;
        // Eleven frames are numbered 0 to 10, so the second key falls on the last frame.
        walk.tracks = { { "root", { 0, { { 0, { 0, 0, 0 } }, { 10, { 0, 0, 5 } } } } } };
        walkBytes = animationFileBytes(walk);
    }
    // The caller owns one reference to the result and must give it back with removeRef. A failed
    // load is reported with the cache's error text, but the null is still returned, because an
    // ASSERT can't be used in a function that returns a value.
    CSkeleton* loadSkeleton(const char* name)
    {
        DynamicString error;
        CStrList warnings;
        CSkeleton* s = CSkeletonCache::load(name, error, warnings);
        EXPECT_NE(s, nullptr) << (const char*)error;
        return s;
    }
    // The downcast is unchecked, so pass only skeletons that came from the cache; one built on its
    // own has no count or slot to read.
    static int count(CSkeleton* s) { return static_cast<CSkeletonCacheEntry*>(s)->referenceCount; }
    static int slot(CSkeleton* s) { return static_cast<CSkeletonCacheEntry*>(s)->slotIndex; }
    // Feeds bytes to a handler as if they had come out of a package. The stream lives only for the
    // call, so a handler has to finish its reading before it returns.
    template <typename F>
    void chunk(F handler, const char* name, const std::string& bytes)
    {
        CInStreamMemory in(bytes.data(), (int)bytes.size());
        handler(0, name, in);
    }

    std::string walkBytes;
};

// Asked for by its ".skb" name, a skeleton is found under the ".skl" name
// it is stored under: one object, counted twice.
TEST_F(SkeletalCaches, OneSkeletonLoadedTwiceIsOneEntry)
{
    CSkeleton* a = loadSkeleton("figure.skb");
    // The different case must not matter: a second entry here would make the used count 2.
    CSkeleton* b = loadSkeleton("FIGURE.skb");
    EXPECT_EQ(a, b);
    EXPECT_STREQ(a->name, "figure.skl");
    EXPECT_EQ(count(a), 2);
    EXPECT_EQ(CSkeletonCache::getUsedCount(), 1);
    a->removeRef();
    EXPECT_EQ(CSkeletonCache::getUsedCount(), 1);
    b->removeRef();
    EXPECT_EQ(CSkeletonCache::getUsedCount(), 0);
    DynamicString error;
    CStrList warnings;
    EXPECT_EQ(CSkeletonCache::load("ghost.skb", error, warnings), nullptr);
    EXPECT_STREQ(error, "Can't open 'skeletal\\ghost.skb'");
    EXPECT_EQ(CSkeletonCache::getUsedCount(), 0) << "the failed entry is given back";
}

TEST_F(SkeletalCaches, AChunksSkeletonLivesWhileReferenced)
{
    // The two chunks spell the extension differently, yet both stand for packed.skl, so the second
    // finds the name taken.
    chunk(CSkeletonCache::packageHandler__skl, "packed.skb", skeletonFileBytes(testModelSkeleton()));
    chunk(CSkeletonCache::packageHandler__skl, "packed.skl", skeletonFileBytes(testModelSkeleton()));
    EXPECT_EQ(CSkeletonCache::getUsedCount(), 1) << "a second chunk of the name is skipped";
    CSkeleton* s = loadSkeleton("packed.skb");
    EXPECT_EQ(count(s), 1) << "found, not read from a file";
    // The reference held by s is what keeps the entry through this clean-up.
    CSkeletonCache::removeUnused(false);
    EXPECT_EQ(CSkeletonCache::find("packed.skl"), s);
    s->removeRef();
    // The removeRef above was the last one and freed the entry, so the chunk is sent again to get
    // an entry with no references for removeUnused to find.
    chunk(CSkeletonCache::packageHandler__skl, "packed.skb", skeletonFileBytes(testModelSkeleton()));
    const std::string report = captureReport([] { CSkeletonCache::removeUnused(false); });
    EXPECT_EQ(CSkeletonCache::find("packed.skl"), nullptr);
    EXPECT_NE(report.find("SkeletonCache: Removing unused skeletons from the cache...\n"), std::string::npos);
    EXPECT_NE(report.find("SkeletonCache: no skeletons in use, cache is empty\n"), std::string::npos);
}

// An animation file arriving after the skeletons that name it binds all
// their waiting records at once: one reference a record.
TEST_F(SkeletalCaches, ALateAnimationChunkBindsTheWaitingRecords)
{
    SSkeletonSource twice = testModelSkeleton();
    // The copy keeps the animation's file name and changes only its own name, so two records wait
    // for the same walk.ani.
    twice.animations.push_back(twice.animations[0]);
    twice.animations[1].name = "walk_again";
    disc.addFile("skeletal/twice.skb", skeletonFileBytes(twice));
    CSkeleton* s = loadSkeleton("twice.skb");
    EXPECT_EQ(s->animation(0)->animationFile, nullptr) << "lazy: not loaded with the skeleton";
    chunk(CSkeletalAnimationFileCache::packageHandler__ani, "walk.ani", walkBytes);
    CSkeletalAnimationFile* file = CSkeletalAnimationFileCache::find("walk.ani");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->referenceCount, 2);
    EXPECT_EQ(s->animation(0)->animationFile, file);
    EXPECT_EQ(s->animation(1)->animationFile, file);
    EXPECT_EQ(s->animation(0)->frameCount, 11);
    s->removeRef();
    // Both references belonged to the two records, so freeing the skeleton takes the file's count
    // from 2 to 0 and its entry goes too.
    EXPECT_EQ(CSkeletalAnimationFileCache::getUsedCount(), 0) << "the records let go with the skeleton";
}

// The used entries stay packed at the front of the table. With s0, s1 and s2 in slots 0, 1 and 2,
// freeing s0 puts s2 in slot 0 and leaves s1 where it was, so a slot number is good only until the
// next entry is freed. Pointers to the skeletons stay valid, and the moved one has its slotIndex
// updated.
TEST_F(SkeletalCaches, FreeingAnEntryMovesTheLastIntoItsSlot)
{
    CSkeleton* s[3];
    for (int i = 0; i < 3; i++) {
        const std::string name = "s" + std::to_string(i) + ".skb";
        disc.addFile("skeletal/" + name, skeletonFileBytes(testModelSkeleton()));
        s[i] = loadSkeleton(name.c_str());
        EXPECT_EQ(slot(s[i]), i);
    }
    s[0]->removeRef();
    EXPECT_EQ(CSkeletonCache::get(0), s[2]);
    EXPECT_EQ(slot(s[2]), 0);
    EXPECT_EQ(CSkeletonCache::get(1), s[1]);
    s[1]->removeRef();
    s[2]->removeRef();
}

TEST_F(SkeletalCaches, TheFortyNinthSkeletonDoesNotFit)
{
    const std::string bytes = skeletonFileBytes(testModelSkeleton());
    std::vector<CSkeleton*> held;
    for (int i = 0; i < CSkeletonCache::kCapacity; i++) {
        // Each skeleton needs a name of its own, since loading a name again would only add a
        // reference and never fill the table.
        const std::string name = "s" + std::to_string(i) + ".skb";
        disc.addFile("skeletal/" + name, bytes);
        held.push_back(loadSkeleton(name.c_str()));
    }
    disc.addFile("skeletal/last.skb", bytes);
    DynamicString error;
    CStrList warnings;
    EXPECT_EQ(CSkeletonCache::load("last.skb", error, warnings), nullptr);
    EXPECT_STREQ(error, "Animation file cache full. The cache can store a maximum of 48 models.\n");
    for (CSkeleton* s : held)
        s->removeRef();
}

// A model loaded by name binds its skeleton; both go when the model's last
// reference does.
TEST_F(SkeletalCaches, AModelHoldsItsSkeleton)
{
    DynamicString error;
    CStrList warnings;
    // The model is asked for as .dfm but read from the .bfm file on the disc, which is also the
    // name the failure below reports.
    CDeformableModel* m = CDeformableModelCache::load("figure.dfm", true, error, warnings);
    ASSERT_NE(m, nullptr) << (const char*)error;
    EXPECT_EQ(CDeformableModelCache::load("figure.dfm", true, error, warnings), m);
    CSkeleton* s = m->getSkeletonPtr();
    // Loading the model twice adds to the model's count only; its skeleton is bound once, so its
    // count stays 1.
    EXPECT_EQ(count(s), 1) << "the model's own reference";
    EXPECT_EQ(static_cast<CDeformableModelCacheEntry*>(m)->referenceCount, 2);
    m->removeRef();
    m->removeRef();
    EXPECT_EQ(CDeformableModelCache::getUsedCount(), 0);
    EXPECT_EQ(CSkeletonCache::getUsedCount(), 0);
    EXPECT_EQ(CDeformableModelCache::load("nobody.dfm", true, error, warnings), nullptr);
    EXPECT_STREQ(error, "Can't open file 'nobody.bfm'");
    EXPECT_EQ(CDeformableModelCache::getUsedCount(), 0);
}

// A model's header streamed in first, then the whole model: the message,
// and one complete model.
TEST_F(SkeletalCaches, AStreamingModelBecomesWholeWhenItsDataComes)
{
    // Receives the length of the header part, which is where the first chunk is cut off.
    int header = 0;
    const std::string bytes = deformableModelBytes(testModelSource(), &header);
    chunk(CDeformableModelCache::packageHandler__sdfm, "packed.dfm", bytes.substr(0, header));
    CDeformableModel* m = CDeformableModelCache::find("packed.dfm");
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(m->streaming);
    // The header alone already sets up the detail levels and their bone packets; just the packet
    // data is absent.
    EXPECT_EQ(m->lods[0].bonePackets[0].data, nullptr);
    const std::string report =
        captureReport([&] { chunk(CDeformableModelCache::packageHandler__dfm, "packed.dfm", bytes); });
    EXPECT_NE(report.find("packed.dfm was streaming, but now cached as non-streaming!\n"), std::string::npos);
    // The whole model is filled into the existing entry, so a pointer obtained while it was
    // streaming remains good.
    EXPECT_EQ(CDeformableModelCache::find("packed.dfm"), m);
    EXPECT_FALSE(m->streaming);
    EXPECT_NE(m->lods[0].bonePackets[0].data, nullptr);
    EXPECT_NE(m->findSkeletonPtr(), nullptr) << "cached with its skeleton";
    EXPECT_EQ(CDeformableModelCache::getUsedCount(), 1);
    // Neither the chunks nor the find calls took a reference, so the model counts as unused here.
    CDeformableModelCache::removeUnused(false);
    EXPECT_EQ(CDeformableModelCache::getUsedCount(), 0);
}

TEST_F(SkeletalCaches, MemoryReportsListWhatIsHeld)
{
    CSkeleton* s = loadSkeleton("figure.skb");
    CCaptureOutStream detailed, brief;
    skeletalModelMemoryUsageReport(detailed, true);
    skeletalModelMemoryUsageReport(brief, false);
    EXPECT_NE(detailed.text.find("skeleton                                          bytes\n"), std::string::npos);
    EXPECT_NE(detailed.text.find("figure.skl"), std::string::npos);
    EXPECT_NE(detailed.text.find("TOTAL for 1 skeletons"), std::string::npos);
    EXPECT_NE(detailed.text.find("TOTAL for 0 models"), std::string::npos);
    // A result of 0 means the report starts with this text, which also fixes the order: animations
    // before skeletons.
    EXPECT_EQ(brief.text.find("0 animations: 0.0K\n1 skeletons: "), 0u) << brief.text;
    EXPECT_NE(brief.text.find("0 skeletal models: 0.0K\n"), std::string::npos);
    s->removeRef();
}

// Shut-down finds whatever is still held: the model first, before the
// other caches are touched.
TEST_F(SkeletalCaches, ShutDownStopsOnAModelLeftBehind)
{
    DynamicString error;
    CStrList warnings;
    CDeformableModel* m = CDeformableModelCache::load("figure.dfm", true, error, warnings);
    ASSERT_NE(m, nullptr);
    // The exit happens in a child process, so in this process the model is still loaded and has to
    // be released below.
    EXPECT_EXIT(killSkeletalSystem(), testing::ExitedWithCode(1),
                "1 model\\(s\\) left in the dfm cache.  See debug output for more info.");
    // The model has to go before the skeleton is tested, or the shut-down would stop at the model
    // again.
    m->removeRef();
    CSkeleton* s = loadSkeleton("figure.skb");
    EXPECT_EXIT(killSkeletalSystem(), testing::ExitedWithCode(1),
                "1 skeleton\\(s\\) left in the cache.  See debug output for more info.");
    s->removeRef();
}

TEST(SkeletalSystem, CachesNotStartedOnlySaySo)
{
    // Being a plain TEST, this one starts no caches, and the expected messages depend on that.
    ASSERT_FALSE(CSkeletonCache::isInitialised());
    const std::string report = captureReport([] {
        CSkeletonCache::removeUnused(true);
        CDeformableModelCache::removeUnused(true);
        CSkeletalAnimationFileCache::removeUnused(true);
    });
    EXPECT_EQ(report, "CSkeletonCache::removeUnused called, but we're not initialized.\n"
                      "CDeformableModelCache::removeUnused called, but we're not initialized.\n"
                      "CSkeletalAnimationFileCache::removeUnused called, but we're not initialized.\n");
}

TEST(SkeletalSystem, HomePosesPutBonesAtTheirOrigins)
{
    SPoseBone pose[3];
    for (SPoseBone& b : pose) {
        // The quaternion takes w first, so this is not the identity (1, 0, 0, 0), and a bone that
        // was not reset would show.
        b.rotation = CQuat(0, 1, 0, 0);
        b.scale = b.position = CVector(5, 5, 5);
    }
    const CVector origins[3] = { CVector(1, 0, 0), CVector(0, 2, 0), CVector(0, 0, 3) };
    CBoneSet last;
    last.addRange(1, 2);
    poseToHome(pose, &last, origins);
    EXPECT_EQ(pose[0].position, CVector(5, 5, 5)) << "outside the set";
    EXPECT_EQ(pose[1].position, CVector(0, 2, 0));
    EXPECT_EQ(pose[2].rotation.w, 1.0f);
    EXPECT_EQ(pose[2].scale, CVector(1, 1, 1));
    addDefaultBoneOrgToPose(pose, origins, &last);
    // The origin is added to what is there: poseToHome left z at 3, and 3 more makes 6.
    EXPECT_EQ(pose[2].position, CVector(0, 0, 6));
}

} // namespace
