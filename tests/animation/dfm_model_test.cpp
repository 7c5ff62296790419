/*
 * Builds small deformable models as bytes, loads them from memory or from a test disc, and checks
 * what is kept, what is refused and with which message. Most cases take testModelSource, change
 * something in it and turn it into bytes with deformableModelBytes. Reading then has two stages on
 * one stream, loadHeader and after it loadData, and a refusal in either must leave a reason and no
 * parts. The last tests bind a model to its skeleton for body origins and poses, and show which
 * missing file stops load and which stops cache.
 */
#include <gtest/gtest.h>
#include <string.h>
#include <unistd.h>

#include <regex>
#include <string>

#include "render/resources/bone_packet.h"
#include "animation/dfm_model.h"
#include "animation/skeleton.h"
#include "core/io/woxstream_memory.h"
#include "core/text/strlist.h"
#include "core/text/woxstring.h"
#include "render/resources/material.h"
#include "support/model_support.h"
#include "support/skeleton_support.h"
#include "support/test_support.h"

namespace {

class DeformableModel : public SkeletalCacheTest {
protected:
    // The reason of a refusal, or "" when the model loaded.
    std::string read(CDeformableModel& model, const std::string& bytes, const char* name = "figure.dfm")
    {
        CInStreamMemory in(bytes.data(), (int)bytes.size());
        DynamicString error;
        // loadData carries on where loadHeader left the stream, so it runs only after the header
        // was accepted.
        if (model.loadHeader(in, name, error) && model.loadData(in, error))
            return "";
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(0, model.getPartCount()) << "nothing read stays";
        return (const char*)error;
    }
};

TEST_F(DeformableModel, AFileReadsWithItsPartsMaterialsPalettesAndPackets)
{
    SDeformableModelSource source = testModelSource();
    source.tags = { { "grip", 2, kXFormIdentity } };
    source.tags[0].tagToBone.setTrans(CVector(1, 2, 3));
    source.morphNames = { "smile" };
    CDeformableModel m;
    int headerSize = 0;
    // The writer reports the header size it produced, padding included, so the reader's own figure
    // can be compared with it.
    const std::string bytes = deformableModelBytes(source, &headerSize);
    read(m, bytes);
    EXPECT_STREQ(m.name, "figure.dfm");
    EXPECT_STREQ(m.skeletonName, "figure.skb");
    EXPECT_EQ(m.headerSize, headerSize);
    EXPECT_EQ(m.headerSize % 16, 0);
    ASSERT_EQ(m.getPartCount(), 1);
    EXPECT_EQ(m.part(0).bone, 1);
    EXPECT_EQ(m.part(0).box.max, CVector(1, 1, 1));
    ASSERT_EQ(m.materialCount, 1);
    EXPECT_STREQ(m.materials[0]->name, "plain");
    ASSERT_EQ(m.bonePaletteCount, 1);
    EXPECT_EQ(m.bonePalettes[0].count, 3u);
    EXPECT_EQ(m.bonePalettes[0].bones[2], 2u);
    ASSERT_EQ(m.lodCount, 1);
    ASSERT_EQ(m.lods[0].bonePacketCount, 1);
    const CBonePacket& p = m.lods[0].bonePackets[0];
    EXPECT_EQ(p.showPartCount, 1);
    EXPECT_EQ(p.bonePaletteIndex, 0);
    EXPECT_EQ(p.kind, 4);
    EXPECT_EQ(p.vertexCount, 3);
    ASSERT_NE(p.data, nullptr) << "the data after the header's padding";
    // Tags are found without regard to case: GRIP finds grip.
    EXPECT_EQ(m.findTagByName("GRIP"), 0);
    EXPECT_EQ(m.tags[0].tagToBone.extractTrans(), CVector(1, 2, 3));
    EXPECT_STREQ(m.morphNames[0], "smile");
    EXPECT_EQ(m.childBones[0], 1);
    EXPECT_EQ(m.boneOrigins[2], CVector(0, 1, 0));
    char why[128] = "untouched";
    EXPECT_EQ(m.findPartByName("BODY", why), 0);
    // The buffer for the reason is optional; when one is given, a failed search writes its message
    // there.
    EXPECT_EQ(m.findPartByName("tail", nullptr), -1);
    EXPECT_EQ(m.findPartByName("tail", why), -1);
    EXPECT_STREQ(why, "Can't find part tail in model figure.dfm");
    EXPECT_GT(m.getMemoryUsage(-1, false), m.getMemoryUsage(-1, true));
}

// The header's padding takes whatever the header's length leaves to the
// next multiple of 16 bytes: each show part adds 2 bytes, so the lengths
// walk through no padding and every even amount of it.
TEST_F(DeformableModel, TheHeaderEndsOnSixteenBytes)
{
    bool seen[16] = {};
    // Eight lengths, 2 bytes apart, span 16 bytes. If one shown part needed 14 bytes of padding,
    // two would need 12 and eight none, so each even amount turns up once.
    for (int shown = 1; shown <= 8; shown++) {
        SDeformableModelSource source = testModelSource();
        // Part 0 is repeated because the test model has just one part, and a list that names it
        // more than once is accepted.
        source.packets[0].showParts.assign(shown, 0);
        int headerSize = 0, padding = -1;
        const std::string bytes = deformableModelBytes(source, &headerSize, &padding);
        // A failure has to stop the test here, as padding indexes seen on the next line.
        ASSERT_TRUE(padding >= 0 && padding < 16);
        seen[padding] = true;
        CDeformableModel m;
        read(m, bytes);
        EXPECT_EQ(m.headerSize, headerSize) << shown;
        EXPECT_EQ(m.headerSize % 16, 0);
        EXPECT_EQ(m.lods[0].bonePackets[0].showPartCount, shown);
        EXPECT_NE(m.lods[0].bonePackets[0].data, nullptr) << "the data right after " << padding << " zero bytes";
    }
    // Padding 0 is the edge case: a reader that skipped a full 16 bytes here would start inside
    // the data.
    EXPECT_TRUE(seen[0]) << "a header that ends aligned";
    EXPECT_TRUE(seen[2] && seen[14]);
}

// The four version words are compared in file order.
TEST_F(DeformableModel, VersionsAreCheckedInFileOrder)
{
    // The first wrong word decides the message: { 20, 24, 8, 5 } has three wrong words and reports
    // 24 for .mtb. The row with 21 shows that a newer version is refused like an older one.
    const struct {
        int versions[4];
        const char* error;
    } kCases[] = {
        { { 19, 24, 8, 5 }, "Incorrect .bfm version 19 - current version is 20" },
        { { 21, 25, 9, 6 }, "Incorrect .bfm version 21 - current version is 20" },
        { { 20, 24, 8, 5 }, "Incorrect .mtb version 24 - current version is 25" },
        { { 20, 25, 8, 5 }, "Incorrect render packet version 8 - current version is 9" },
        { { 20, 25, 9, 5 }, "Incorrect bone packet version 5 - current version is 6" },
    };
    for (const auto& c : kCases) {
        addModelMaterials(disc);
        SDeformableModelSource source = testModelSource();
        memcpy(source.versions, c.versions, sizeof source.versions);
        const std::string bytes = deformableModelBytes(source);
        CInStreamMemory in(bytes.data(), (int)bytes.size());
        CDeformableModel m;
        DynamicString error;
        EXPECT_FALSE(m.loadBinaryHeaderVersion(in, error, (EPlatform)0));
        EXPECT_STREQ(error, c.error);
        // read opens its own stream on the same bytes, since the version check has already
        // consumed the start of the first. The full load puts the model's name in front of the
        // same reason.
        EXPECT_EQ(std::string("Error loading 'figure.dfm'.  ") + c.error, read(m, bytes));
    }
}

// 200 parts load; counts beyond the tables, and indices outside what they
// name, are refused before anything is written past a table.
TEST_F(DeformableModel, CountsAndIndicesOutsideTheTablesAreRefused)
{
    // Returns a changed copy of the good source, so each case has one thing wrong and its message
    // can't come from another fault. The lambdas capture nothing, which lets them convert to the
    // plain function pointer.
    auto with = [](void (*change)(SDeformableModelSource&)) {
        SDeformableModelSource s = testModelSource();
        change(s);
        return s;
    };
    SDeformableModelSource most = testModelSource();
    most.parts.resize(200, most.parts[0]);
    CDeformableModel m;
    read(m, deformableModelBytes(most));
    EXPECT_EQ(m.getPartCount(), 200);
    m.freeMemory();

    // The messages are regular expressions, hence the escaped brackets. The cases sit close to the
    // limits: a palette of 129 bones where 128 fit, or bone 3 of 3, where only 0 to 2 are valid.
    const struct {
        SDeformableModelSource source;
        const char* message;
    } kCases[] = {
        { with([](SDeformableModelSource& s) { s.parts.resize(201, s.parts[0]); }),
          "Too many parts in CDeformableModel::allocMemory.  Max is 200, requested 201." },
        { with([](SDeformableModelSource& s) { s.materials.clear(); }),
          "CDeformableModel::allocMemory - must have one texture" },
        { with([](SDeformableModelSource& s) { s.lodCount = 2; }),
          "Too many LODs in CDeformableModel::allocMemory.  Max is 1, requested 2." },
        { with([](SDeformableModelSource& s) { s.boneOrigins.resize(201); }), "has 201 bones \\(at most 200\\)" },
        { with([](SDeformableModelSource& s) { s.palettes[0].resize(129, 0); }),
          "has 129 bones in a palette \\(at most 128\\)" },
        { with([](SDeformableModelSource& s) { s.packets.resize(601, s.packets[0]); }),
          "has 601 bone packets in a LOD \\(at most 600\\)" },
        { with([](SDeformableModelSource& s) { s.packets[0].showParts.assign(13, 0); }),
          "CBonePacket::loadHeader - 13 show parts \\(at most 12\\)" },
        { with([](SDeformableModelSource& s) { s.packets[0].hideParts.assign(13, 0); }),
          "CBonePacket::loadHeader - 13 hide parts \\(at most 12\\)" },
        { with([](SDeformableModelSource& s) { s.parts[0].bone = 3; }), "names bone 3 of 3" },
        { with([](SDeformableModelSource& s) { s.palettes[0][1] = 7; }), "names palette bone 7 of 3" },
        { with([](SDeformableModelSource& s) { s.childBones[0] = 3; }), "names child bone 3 of 3" },
        { with([](SDeformableModelSource& s) { s.packets[0].material = 1; }), "names material 1 of 1" },
        { with([](SDeformableModelSource& s) { s.packets[0].palette = 1; }), "names bone palette 1 of 1" },
        { with([](SDeformableModelSource& s) { s.packets[0].showParts = { 1 }; }), "names show part 1 of 1" },
    };
    for (const auto& c : kCases) {
        CDeformableModel model;
        const std::string error = read(model, deformableModelBytes(c.source));
        EXPECT_TRUE(std::regex_search(error, std::regex(c.message))) << c.message << ": " << error;
    }
    // A bone packet of another version: its own message.
    std::string bytes = deformableModelBytes(testModelSource());
    const int five = 5;
    // The length is given because the string holds zero bytes, at which a plain C string would
    // end. Its first four bytes are the packet's version 6, lowest byte first, and those are
    // overwritten with 5 below.
    const std::string packetHeader("\x06\0\0\0\0\0\0\0\0\0\0\0\x01\0\0\0", 16);
    const size_t at = bytes.find(packetHeader);
    // Without a match, at would be npos and the write below would land outside the string.
    ASSERT_NE(at, std::string::npos);
    memcpy(&bytes[at], &five, 4);
    CDeformableModel model;
    EXPECT_NE(std::string::npos, read(model, bytes).find("CBonePacket::loadHeader - Bad version 5 must be 6"));
    const std::string cut = deformableModelBytes(testModelSource());
    EXPECT_NE(std::string::npos, read(model, cut.substr(0, 150)).find("ends early"));
}

// A damaged file on the disc is refused, naming the file read (the model is
// asked for by its ".dfm" name) and the reason; a missing one says so.
TEST_F(DeformableModel, ADamagedFileIsRefusedNamingTheFileRead)
{
    SDeformableModelSource older = testModelSource();
    older.versions[0] = 19;
    const std::string whole = deformableModelBytes(testModelSource());
    struct SCase {
        const char* what;
        std::string bytes;   // empty: no file
        const char* error;
    } const cases[] = {
        { "cut short", whole.substr(0, 150), "'skeletal\\figure.bfm' is damaged: " },
        { "another version", deformableModelBytes(older),
          "'skeletal\\figure.bfm' is damaged: Error loading 'figure.bfm'.  Incorrect .bfm version 19" },
        { "missing", "", "Can't open file 'figure.bfm'" },
    };
    for (const SCase& c : cases) {
        if (!c.bytes.empty())
            disc.addFile("skeletal/figure.bfm", c.bytes);
        CDeformableModel model;
        DynamicString error;
        EXPECT_FALSE(model.load("figure.dfm", error)) << c.what;
        // Only the start of the message is compared, up to the length of the expected text, so a
        // case need not spell out the rest.
        EXPECT_EQ(0, strncmp(error, c.error, strlen(c.error))) << c.what << ": " << (const char*)error;
        EXPECT_EQ(0, model.getPartCount()) << c.what;
        // The file is removed so the next case starts without one; the case called missing relies
        // on that.
        unlink((disc.path() + "/skeletal/figure.bfm").c_str());
    }
}

TEST_F(DeformableModel, LongNamesAreCutToTheirFields)
{
    const std::string longName(120, 'n');
    CDeformableModel m;
    read(m, deformableModelBytes(testModelSource()), longName.c_str());
    // One byte of the field goes to the terminator. The length comes from sizeof, so the check
    // follows the field if its size changes.
    EXPECT_EQ(strlen(m.name), sizeof m.name - 1);
    EXPECT_EQ(std::string(m.name), longName.substr(0, sizeof m.name - 1));
}

// Bound to its skeleton the model knows its bones' home origins in body
// space and adds its own origins to every pose.
TEST_F(DeformableModel, TheSkeletonGivesBodyOriginsAndPoses)
{
    CSkeleton skeleton;
    loadSkeletonSource(skeleton, testModelSkeleton(), "figure.skb");
    SDeformableModelSource source = testModelSource();
    source.boneOrigins = { CVector(1, 0, 0), CVector(0, 1, 0), CVector(0, 0, 1) };
    CDeformableModel m;
    read(m, deformableModelBytes(source));
    // findSkeletonPtr answers null when no skeleton is bound, while getSkeletonPtr ends the
    // program with code 1, so code that may run unbound has to use the first.
    EXPECT_EQ(m.findSkeletonPtr(), nullptr);
    EXPECT_EXIT(m.getSkeletonPtr(), testing::ExitedWithCode(1),
                "Tried to do something with the skeleton, but skeleton ptr not set!");
    DynamicString error;
    EXPECT_TRUE(m.setSkeletonPtr(&skeleton, error));
    // The origins add up from the root: (1, 0, 0), then plus (0, 1, 0), then plus (0, 0, 1), which
    // ends at (1, 1, 1).
    EXPECT_EQ(m.bodyBoneOrigins[0], CVector(1, 0, 0));
    EXPECT_EQ(m.bodyBoneOrigins[1], CVector(1, 1, 0));
    EXPECT_EQ(m.bodyBoneOrigins[2], CVector(1, 1, 1));
    SPoseBone pose[3];
    SGetPoseInfo info;
    info.animation = 0;
    info.frame = 0.0f;
    info.pose = pose;
    captureReport([&] { m.getPoseFrame(info); });   // the animation's file is not loaded: a warning
    // Pose positions are relative to the parent, so bone 2 has its own origin here and not the
    // body-space (1, 1, 1).
    EXPECT_EQ(pose[2].position, CVector(0, 0, 1)) << "the home pose at the model's origins";
    CBoneSet head;
    head.reset(&skeleton, 2);
    // A marker that matches no origin: a set without bone 1 must leave it as it is, even though
    // bone 1 is the parent of bone 2.
    pose[1].position = CVector(9, 9, 9);
    info.boneSet = &head;
    captureReport([&] { m.getPoseFrame(info); });
    EXPECT_EQ(pose[1].position, CVector(9, 9, 9)) << "outside the set";
    EXPECT_EQ(pose[2].position, CVector(0, 0, 1));
}

TEST_F(DeformableModel, LoadingSaysWhatIsMissing)
{
    CDeformableModel m;
    DynamicString error;
    EXPECT_FALSE(m.load("nobody.dfm", error));
    EXPECT_STREQ(error, "Can't open file 'nobody.bfm'");
    disc.addFile("skeletal/lonely.bfm", deformableModelBytes(testModelSource()));
    // The model loads without its skeleton. Only cache looks for that, and it fails because
    // figure.skb was not put on the disc.
    ASSERT_TRUE(m.load("lonely.dfm", error)) << (const char*)error;
    CStrList warnings;
    EXPECT_FALSE(m.cache(error, warnings));
    EXPECT_STREQ(error, "Can't cache skeleton figure.skb.  Can't open 'skeletal\\figure.skb'");
    m.freeMemory();
}

} // namespace
