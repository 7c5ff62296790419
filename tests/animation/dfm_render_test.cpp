// Drawing skinned models: which packets the part flags and the options
// select, how they are batched by bone palette, when palettes are uploaded,
// and the display-list path that draws from a copy of the matrices.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/resources/bone_packet.h"
#include "animation/dfm_instance.h"
#include "animation/dfm_model.h"
#include "animation/skeleton.h"
#include "render/resources/mini3d.h"
#include "render/scene/display_list.h"
#include "render/scene/render_context.h"
#include "support/skeleton_support.h"

namespace {

// One submission to the back end: its packets, and the palette uploaded
// since the one before (null when none was).
struct SSubmission {
    std::vector<CRenderPacket*> packets;
    const SBonePalette* upload;
};
// Global because the back end is reached through a plain function pointer, which can carry no
// state to the recorder.
std::vector<SSubmission> gSubmissions;

void recordSubmission(CRenderPacket* const* packets, int count)
{
    // The palette is noted and then cleared, so the next record shows a palette only if one was
    // uploaded in between.
    gSubmissions.push_back({ std::vector<CRenderPacket*>(packets, packets + count), CMini3D::kludgeBonePalette });
    CMini3D::kludgeBonePalette = nullptr;
}

// The mode that draws skinned packets in one run without selecting
// materials.
const ERenderMode kModeAllInOne = (ERenderMode)11;

struct SPacketSpec {
    int palette;
    int material;                 // 0 "plain" (opaque), 1 "glass" (blended)
    std::vector<u16> show, hide;
};

class SkinnedDrawing : public SkeletalCacheTest {
protected:
    void SetUp() override
    {
        SkeletalCacheTest::SetUp();
        loadSkeletonSource(skeleton, testModelSkeleton(), "figure.skb");
        // From here on submissions end in the recorder. The pointer is global, so TearDown has to
        // put the real function back for later tests.
        gRenderPacketListFunction = recordSubmission;
        gSubmissions.clear();
        CMini3D::kludgeBonePalette = nullptr;
        context.reset();
        context.renderMode = kModeAllInOne;
        options.setDefaults();
    }
    void TearDown() override
    {
        gRenderPacketListFunction = CRenderPacket::renderPacketList;
        // The instance lets go before the model's memory is freed, and the base, set up first, is
        // torn down last.
        instance.setModelPtr(nullptr);
        model.freeMemory();
        SkeletalCacheTest::TearDown();
    }
    // The test model with two parts, two palettes, two materials and the
    // packets given.
    void build(const std::vector<SPacketSpec>& specs)
    {
        SDeformableModelSource source = testModelSource();
        source.parts.push_back({ "hat", 2, CBoundingBox3D(CVector(-1, 0, -1), CVector(1, 1, 1)) });
        source.materials = { "plain", "glass" };
        source.palettes = { { 0, 1, 2 }, { 2, 1 } };
        // The test model's packet serves as a template, so the new ones differ from it only in
        // palette, material and part lists.
        const SDeformableModelSource::SPacket one = source.packets[0];
        source.packets.clear();
        for (const SPacketSpec& s : specs) {
            SDeformableModelSource::SPacket p = one;
            p.palette = s.palette;
            p.material = s.material;
            p.showParts = s.show;
            p.hideParts = s.hide;
            source.packets.push_back(p);
        }
        loadTestModel(model, source, &skeleton);
        instance.setModelPtr(&model);
    }
    CRenderPacket* packet(int i) { return &model.lods[0].bonePackets[i]; }
    const SBonePalette* palette(int i) { return &model.bonePalettes[i]; }

    CSkeleton skeleton;
    CDeformableModel model;
    CDeformableModelInstance instance;
    SRenderContext context;
    SDeformableModelRenderOptions options;
};

TEST_F(SkinnedDrawing, PacketsAreBatchedByPaletteAndPalettesUploadedWhenTheyChange)
{
    struct Case {
        const char* what;
        std::vector<SPacketSpec> packets;
        std::vector<std::vector<int>> submissions;   // packet indices
        std::vector<int> uploads;                     // palette uploaded before each
    } cases[] = {
        { "one palette, one batch", { { 0, 0, { 0 } }, { 0, 0, { 0 } } }, { { 0, 1 } }, { 0 } },
        { "A, B, A", { { 0, 0, { 0 } }, { 1, 0, { 0 } }, { 0, 0, { 0 } } }, { { 0 }, { 1 }, { 2 } }, { 0, 1, 0 } },
        { "A, B, B", { { 0, 0, { 0 } }, { 1, 0, { 0 } }, { 1, 1, { 0 } } }, { { 0 }, { 1, 2 } }, { 0, 1 } },
        { "a packet left out joins its neighbours", { { 1, 0, { 0 } }, { 0, 0, { 0 }, { 1 } }, { 1, 0, { 1 } } },
          { { 0, 2 } }, { 1 } },
        { "shown by either of its parts", { { 0, 0, { 1, 0 } } }, { { 0 } }, { 0 } },
    };
    // Hiding wins over showing: in the fourth case the hat is on, so the middle packet drops out
    // and packets 0 and 2, both on palette 1, become one batch. In A, B, A the order is kept, so
    // palette 0 is uploaded twice. In A, B, B packets of two materials share a batch.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // build loads the model anew, so the instance must not stay bound to it meanwhile.
        instance.setModelPtr(nullptr);
        build(c.packets);
        gSubmissions.clear();
        instance.render(context, options);
        ASSERT_EQ(gSubmissions.size(), c.submissions.size());
        for (size_t i = 0; i < gSubmissions.size(); i++) {
            std::vector<CRenderPacket*> expected;
            for (int k : c.submissions[i])
                expected.push_back(packet(k));
            EXPECT_EQ(gSubmissions[i].packets, expected) << "submission " << i;
            EXPECT_EQ(gSubmissions[i].upload, palette(c.uploads[i])) << "submission " << i;
        }
    }
}

TEST_F(SkinnedDrawing, TheOptionsAndTheModeChooseWhatIsDrawn)
{
    // Packet 0 is opaque and packet 1 blended, both on the body; packet 2 is opaque and on the
    // hat.
    build({ { 0, 0, { 0 } }, { 0, 1, { 0 } }, { 0, 0, { 1 } } });
    struct Case {
        const char* what;
        bool opaque, transparent, hatOn;
        int mode;
        std::vector<int> drawn;
    } cases[] = {
        { "everything", true, true, true, 11, { 0, 1, 2 } },
        { "opaque only", true, false, true, 11, { 0, 2 } },
        { "transparent only", false, true, true, 11, { 1 } },
        { "neither", false, false, true, 11, {} },
        { "the hat off", true, true, false, 11, { 0, 1 } },
        { "mode 13", true, true, true, 13, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        options.drawOpaque = c.opaque;
        options.drawTransparent = c.transparent;
        // The flag stays on the instance between cases, so each case sets it, on or off.
        instance.setPartStatus(1, c.hatOn);
        context.renderMode = (ERenderMode)c.mode;
        gSubmissions.clear();
        instance.render(context, options);
        // Batches are joined into one list, as only the choice and order of packets matter here.
        std::vector<CRenderPacket*> drawn, expected;
        for (const SSubmission& s : gSubmissions)
            drawn.insert(drawn.end(), s.packets.begin(), s.packets.end());
        for (int k : c.drawn)
            expected.push_back(packet(k));
        EXPECT_EQ(drawn, expected);
    }
    gSubmissions.clear();
    model.renderCommon(instance.getMatrices(), instance.getPartFlags(), nullptr, options, nullptr, 0, nullptr);
    EXPECT_TRUE(gSubmissions.empty()) << "no render context draws nothing";
}

// A node draws the instance as it was posed when the node was added.
TEST_F(SkinnedDrawing, ADisplayListNodeDrawsFromItsOwnCopy)
{
    build({ { 0, 0, { 0 } }, { 1, 1, { 1 } } });
    CDisplayList list;
    // Leaves out packet 1, which uses the blended material, so the list data holds one packet.
    options.drawTransparent = false;
    SDeformableModelDisplayListData* data = instance.setupDisplayListData(list, options);
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(data->packetCount, 1);
    EXPECT_EQ(data->packets[0], packet(0));
    EXPECT_EQ(data->matrices[1].extractTrans(), CVector(0, 2, 0));
    EXPECT_EQ(list.userDataUsed % 8, 0);

    // Moves the spine after the copy was made; drawing the node must still find it at (0, 2, 0).
    instance.setBoneOrgInBodySpace(1, CVector(5, 5, 5));
    CDisplayListNode node{};
    node.userData = data;
    node.owner = &instance;
    SDisplayListCallbackInfo info{};
    // Resets just the SRenderContext part of info, and comes before the mode is set so that it
    // can't undo it.
    static_cast<SRenderContext&>(info).reset();
    info.renderMode = kModeAllInOne;
    info.node = &node;
    // The callback is static and reaches the instance and its data through the node, hence owner
    // and userData above.
    CDeformableModelInstance::displayListCallback(&info);
    ASSERT_EQ(gSubmissions.size(), 1u);
    EXPECT_EQ(gSubmissions[0].upload, palette(0));
    EXPECT_EQ(CMini3D::kludgeBoneList, data->matrices) << "the copy, not the instance's matrices";
    EXPECT_EQ(data->matrices[1].extractTrans(), CVector(0, 2, 0));

    // Leaves 8 bytes, fewer than the matrices alone take, so the allocation has to fail. The
    // number of bytes asked for depends on the data's layout, so the pattern accepts any number.
    list.userDataUsed = CDisplayList::kUserDataSize - 8;
    EXPECT_DEATH(instance.setupDisplayListData(list, options), "CDisplayList::allocUserData - Can't allocate [0-9]+ more bytes");
}

} // namespace
