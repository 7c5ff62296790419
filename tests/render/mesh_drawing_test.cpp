// Mesh and skinned-packet drawing in every render mode: which meshes are
// drawn, in how many submissions, under which material and clipping, and
// what lighting state is left behind.
#include <string>
#include <vector>

#include "render/resources/bone_packet.h"
#include "console/host.h"
#include "core/math/xform.h"
#include "core/text/strlist.h"
#include "render/resources/material_cache.h"
#include "render/resources/mesh.h"
#include "render/scene/display_list.h"
#include "render/scene/light_info.h"
#include "render/scene/render_context.h"
#include "support/texture_fixture.h"

namespace {

// One submission to the back end as the recorder saw it.
struct SSubmission {
    // Pointers copied out of the array handed over, in drawing order. The packets belong to the
    // fixture and are compared by address.
    std::vector<CRenderPacket*> packets;
    int clipFlag;                 // the renderer's clipping when it was handed over
    int stage0;                   // the texture-cache slot on stage 0: which material was selected
    int instances;                // instance transforms pushed
};
// Global because the renderer's hook is a plain function pointer and cannot carry a fixture along.
// SetUp empties it, and tests clear it between draws.
std::vector<SSubmission> gSubmissions;

// Takes the place of CRenderPacket::renderPacketList, so nothing is drawn. The renderer's state is
// noted at this moment, since clipping and instance transforms are put back before the draw call
// returns.
void recordSubmission(CRenderPacket* const* packets, int count)
{
    gSubmissions.push_back({std::vector<CRenderPacket*>(packets, packets + count), CMini3D::clipFlag,
                            CMini3D::textureStageRecord[0], CMini3D::iptr});
}

// The eye at the origin looking along +z, the side planes x = ±z and
// y = ±z; meshes are small boxes in front of it unless placed otherwise.
class MeshDrawing : public TextureCacheTest {
protected:
    // The caches and built-in textures must be ready before the materials are made, since making
    // one caches its textures. The hook goes in last and the list is emptied after it, so a test
    // starts with no submissions.
    void SetUp() override
    {
        TextureCacheTest::SetUp();
        addStockMaterials(disc);
        addBuiltInTextures(disc);
        CMaterialCache::init();
        CMini3D::cache2DTextures();
        CMini3D::setWindow(0.0f, 0.0f, 640.0f, 480.0f);
        CMini3D::setNearFarClippingPlane(1.0f, 1000.0f);
        CMini3D::setZoomValues(1.0f, 1.0f);
        CMini3D::setViewPosition(CVector(0, 0, 0));
        CMini3D::setViewOrientation(kMatrixIdentity);
        CMini3D::setOrigin(CVector(0, 0, 0));
        // The opaque and unlit materials share a texture, so stage 0 cannot tell them apart; tests
        // separate them by which meshes are drawn.
        opaque = material("white.tga", 0, kMaterialAlphaOpaque);
        blended = material("heinous.tga", 0, kMaterialAlphaBlend);
        unlit = material("white.tga", kMaterialUnlit, kMaterialAlphaOpaque);
        gRenderPacketListFunction = recordSubmission;
        gSubmissions.clear();
        context.reset();
    }
    void TearDown() override
    {
        // The hook and the bone switch are globals and would otherwise affect later tests. The
        // materials are deleted while the caches they draw on are still running.
        gRenderPacketListFunction = CRenderPacket::renderPacketList;
        gRenderBoneMeshes = true;
        for (CMaterial* m : owned)
            delete m;
        for (CMesh* m : meshes)
            delete m;
        CMaterialCache::kill();
        TextureCacheTest::TearDown();
    }
    // These materials are made outside the material cache and belong to the fixture. The cast
    // assigns just the part that makeMaterial returns. Caching follows at once because selecting
    // an uncached material is fatal.
    CMaterial* material(const char* diffuse, u32 flags, int alphaMode)
    {
        CMaterial* m = new CMaterial;
        static_cast<CMaterialGen2&>(*m) = makeMaterial(diffuse, flags, alphaMode);
        m->cacheUngracefully();
        owned.push_back(m);
        return m;
    }
    // n meshes, unit boxes centred on the point.
    void addMeshes(int n, const CVector& centre)
    {
        for (int i = 0; i < n; i++) {
            CMesh* m = new CMesh;
            // The box is all the culling needs. The meshes have no geometry, which does no harm
            // while the recorder receives them.
            m->box = CBoundingBox3D(centre - CVector(0.5f, 0.5f, 0.5f), centre + CVector(0.5f, 0.5f, 0.5f));
            meshes.push_back(m);
        }
    }
    int drawnPackets() const
    {
        int n = 0;
        for (const SSubmission& s : gSubmissions)
            n += (int)s.packets.size();
        return n;
    }

    CMaterial* opaque;
    CMaterial* blended;
    CMaterial* unlit;
    // The fixture deletes everything in these two lists, so a mesh added directly by a test must
    // also be made with new.
    std::vector<CMaterial*> owned;
    std::vector<CMesh*> meshes;
    SRenderContext context;
};

TEST_F(MeshDrawing, ThreeHundredMeshesOfOneMaterialInTwoSubmissions)
{
    addMeshes(300, CVector(0, 0, 10));
    std::vector<CMaterial*> materials(300, opaque);
    context.renderMode = eRenderModeLitGen2;
    context.renderMesh(meshes.data(), materials.data(), 300, nullptr);
    // A submission holds at most 256 packets, so 300 meshes split into 256 and 44 even with one
    // material. The order is kept: the second batch starts with mesh 256.
    ASSERT_EQ(2u, gSubmissions.size());
    EXPECT_EQ(256u, gSubmissions[0].packets.size());
    EXPECT_EQ(44u, gSubmissions[1].packets.size());
    EXPECT_EQ(meshes[256], gSubmissions[1].packets[0]);
    EXPECT_EQ(opaque->textures[eMaterialDiffuse0].slot, gSubmissions[0].stage0);
    EXPECT_EQ(0, gSubmissions[0].clipFlag);
}

// Four meshes: opaque, blended, unlit, opaque again.
TEST_F(MeshDrawing, EveryRenderMode)
{
    addMeshes(4, CVector(0, 0, 10));
    CMaterial* materials[4] = {opaque, blended, unlit, opaque};
    // What stage 0 holds for each submission: the material's own texture,
    // the white diffuse material's, or the stock black of an opaque material
    // drawn as transparent.
    const int white = opaque->textures[eMaterialDiffuse0].slot;
    const int heinous = blended->textures[eMaterialDiffuse0].slot;
    const int black = CMini3D::blackTexture.slot;
    // The table uses one value for both the opaque material's texture and the stock white diffuse
    // one, which holds only if they share a slot.
    ASSERT_EQ(white, CMaterialCache::getStockMaterial(eStockWhiteDiffuse)->textures[eMaterialDiffuse0].slot);
    struct Case {
        int mode;
        std::vector<std::vector<int>> submissions;   // mesh numbers of each
        std::vector<int> stage0;                     // empty: not checked
    };
    // Modes 0 and 3 start a submission at every change of material, so meshes 0 and 3 stay apart
    // despite sharing one. Modes 4 and 9 do the same but skip the unlit mesh. Mode 1 leaves out
    // the blended mesh and joins the rest under one material, as do 8 and 12. Modes 11 and 14 take
    // all four together. The modes in the last row draw nothing, and that includes -1.
    const Case cases[] = {
        {0, {{0}, {1}, {2}, {3}}, {white, heinous, white, white}},
        {3, {{0}, {1}, {2}, {3}}, {white, heinous, white, white}},
        {4, {{0}, {1}, {3}}, {white, heinous, white}},
        {9, {{0}, {1}, {3}}, {white, heinous, white}},
        {1, {{0, 2, 3}}, {white}},
        // Opaque materials all have alpha mode 0: one selection.
        {8, {{0, 2, 3}}, {black}},
        {12, {{0, 2, 3}}, {black}},
        {11, {{0, 1, 2, 3}}, {}},
        {14, {{0, 1, 2, 3}}, {}},
        {2, {}, {}}, {5, {}, {}}, {6, {}, {}}, {7, {}, {}}, {10, {}, {}}, {13, {}, {}}, {15, {}, {}}, {-1, {}, {}},
    };
    for (const Case& c : cases) {
        gSubmissions.clear();
        context.renderMode = (ERenderMode)c.mode;
        context.renderMesh(meshes.data(), materials, 4, nullptr);
        // Stops the test on a wrong count, because the loop below uses the index of each
        // submission to look up its expected meshes.
        ASSERT_EQ(c.submissions.size(), gSubmissions.size()) << "mode " << c.mode;
        for (size_t i = 0; i < gSubmissions.size(); i++) {
            std::vector<CRenderPacket*> expected;
            for (int k : c.submissions[i])
                expected.push_back(meshes[k]);
            EXPECT_EQ(expected, gSubmissions[i].packets) << "mode " << c.mode << " submission " << i;
        }
        for (size_t i = 0; i < c.stage0.size() && i < gSubmissions.size(); i++)
            EXPECT_EQ(c.stage0[i], gSubmissions[i].stage0) << "mode " << c.mode << " submission " << i;
    }
    // The depth pass selects again when the alpha mode changes.
    CMaterial* cut = material("heinous.tga", 0, kMaterialAlphaCutOut);
    // The opaque mesh draws with black, the cut-out one needs its own texture, and the last two
    // share an alpha mode and form one batch although their materials differ. That makes {0}, {1},
    // {2, 3}.
    CMaterial* alternating[4] = {opaque, cut, unlit, opaque};
    gSubmissions.clear();
    context.renderMode = eRenderModeDepth;
    context.renderMesh(meshes.data(), alternating, 4, nullptr);
    ASSERT_EQ(3u, gSubmissions.size());
    EXPECT_EQ(black, gSubmissions[0].stage0);
    EXPECT_EQ(heinous, gSubmissions[1].stage0);
    EXPECT_EQ((std::vector<CRenderPacket*>{meshes[2], meshes[3]}), gSubmissions[2].packets);
}

TEST_F(MeshDrawing, ABatchCrossingTheViewIsClippedWhole)
{
    // Straddling the right plane x = z, wholly beyond it, in view, behind.
    meshes.push_back(new CMesh);
    // At x = 9, z = 11 the box is inside the plane x = z, and at x = 11, z = 9 it is outside, so
    // it crosses.
    meshes.back()->box = CBoundingBox3D(CVector(9, -1, 9), CVector(11, 1, 11));
    addMeshes(1, CVector(40, 0, 10));
    addMeshes(1, CVector(0, 0, 10));
    addMeshes(1, CVector(0, 0, -10));
    std::vector<CMaterial*> materials(4, opaque);
    context.renderMode = eRenderModeLitGen2;
    context.renderMesh(meshes.data(), materials.data(), 4, nullptr);
    ASSERT_EQ(1u, gSubmissions.size());
    // The first mesh crosses, so clipping is switched on for the batch and the rest go in
    // unexamined, including the two that are out of view.
    EXPECT_EQ((std::vector<CRenderPacket*>(meshes.begin(), meshes.end())), gSubmissions[0].packets);
    EXPECT_EQ(31, gSubmissions[0].clipFlag);
    // Clipping is back off after the call, which is why the recorder has to note the flag during
    // it.
    EXPECT_EQ(0, CMini3D::clipFlag);

    // Classified one by one until one crosses: outside ones are dropped.
    gSubmissions.clear();
    // The two meshes out of view now come first and are dropped. The third is in view and is kept,
    // and the fourth crosses and turns on clipping for both that remain.
    CMesh* order[4] = {meshes[1], meshes[3], meshes[2], meshes[0]};
    context.renderMesh(order, materials.data(), 4, nullptr);
    ASSERT_EQ(1u, gSubmissions.size());
    EXPECT_EQ((std::vector<CRenderPacket*>{meshes[2], meshes[0]}), gSubmissions[0].packets);
    EXPECT_EQ(31, gSubmissions[0].clipFlag);

    // In a mode that does not cull, nothing is dropped or clipped.
    gSubmissions.clear();
    context.renderMode = (ERenderMode)14;
    context.renderMesh(order, materials.data(), 4, nullptr);
    ASSERT_EQ(1u, gSubmissions.size());
    EXPECT_EQ(4u, gSubmissions[0].packets.size());
    EXPECT_EQ(0, gSubmissions[0].clipFlag);
}

TEST_F(MeshDrawing, MeshesWithTheirOwnTransforms)
{
    // All three boxes lie around the origin, where the eye is. Their places in the view come from
    // the transforms, so culling has to apply each one before testing.
    addMeshes(3, CVector(0, 0, 0));
    CXForm at[3];
    for (CXForm& x : at)
        x.identity();
    at[0].setTrans(CVector(0, 0, 10));     // in view
    at[1].setTrans(CVector(0, 0, -10));    // behind
    at[2].setTrans(CVector(9.8f, 0, 10));  // across the right plane
    CMaterial* materials[3] = {opaque, unlit, opaque};
    // Lighting starts on, so that a draw which leaves it off can be noticed afterwards.
    CMini3D::setLightEnable(1);
    context.renderMode = eRenderModeLitGen2;
    context.renderMesh(meshes.data(), materials, 3, at);
    // The mesh behind the eye is dropped. The other two share a material but cannot share a
    // submission, because each needs its own instance transform.
    ASSERT_EQ(2u, gSubmissions.size());
    EXPECT_EQ(meshes[0], gSubmissions[0].packets[0]);
    // One transform is pushed while the mesh is handed over, and the count is back to 0 after the
    // call. A push without its pop would build up from mesh to mesh.
    EXPECT_EQ(1, gSubmissions[0].instances);
    EXPECT_EQ(0, gSubmissions[0].clipFlag);
    EXPECT_EQ(meshes[2], gSubmissions[1].packets[0]);
    EXPECT_NE(0, gSubmissions[1].clipFlag);
    EXPECT_EQ(0, CMini3D::iptr);
    EXPECT_EQ(0, CMini3D::clipFlag);
    // The unlit material switched lighting off; it is back on.
    EXPECT_EQ(1, CMini3D::useLighting);
    EXPECT_FALSE(CMini3D::allowMaterialRenderStateChanges);

    // An accumulate-light pass leaves the unlit mesh out and draws the
    // others unculled.
    gSubmissions.clear();
    context.renderMode = (ERenderMode)4;
    context.renderMesh(meshes.data(), materials, 3, at);
    // The count is 2 as before but for another reason: the unlit mesh is left out by its material
    // and not by its place. Mesh 2 still crosses the plane, so its clip flag of 0 shows that
    // culling is off.
    ASSERT_EQ(2u, gSubmissions.size());
    EXPECT_EQ(meshes[2], gSubmissions[1].packets[0]);
    EXPECT_EQ(0, gSubmissions[1].clipFlag);
}

// Adds five skinned packets to the same camera and materials. They are members of the fixture and
// are not deleted one by one; the pointer list exists because renderBoneMesh takes an array of
// pointers.
class BonePacketDrawing : public MeshDrawing {
protected:
    void SetUp() override
    {
        MeshDrawing::SetUp();
        for (CBonePacket& p : packets)
            pointers.push_back(&p);
    }
    CBonePacket packets[5];
    std::vector<CBonePacket*> pointers;
};

TEST_F(BonePacketDrawing, RunsOfOneMaterialInEveryMode)
{
    CMaterial* materials[5] = {opaque, opaque, unlit, blended, opaque};
    // A recognisable blend value set beforehand, so the check after each mode can tell that
    // drawing puts it back.
    CMini3D::setMultiTextureBlend(23);
    struct Case {
        int mode;
        std::vector<std::vector<int>> submissions;
    };
    // Neighbours with one material share a submission, so packets 0 and 1 go together. Mode 4
    // skips the unlit packet. Modes 1 and 8 skip the blended one but, unlike with meshes, still
    // split where the material changes: 2 and 4 become neighbours and stay separate. Mode 11 draws
    // all five at once. Modes 13 to 15 draw nothing, although 14 does draw meshes.
    const Case cases[] = {
        {0, {{0, 1}, {2}, {3}, {4}}},
        {3, {{0, 1}, {2}, {3}, {4}}},
        {4, {{0, 1}, {3}, {4}}},
        {1, {{0, 1}, {2}, {4}}},
        {8, {{0, 1}, {2}, {4}}},
        {11, {{0, 1, 2, 3, 4}}},
        {13, {}}, {14, {}}, {15, {}},
    };
    for (const Case& c : cases) {
        gSubmissions.clear();
        context.renderMode = (ERenderMode)c.mode;
        context.renderBoneMesh(pointers.data(), materials, 5);
        ASSERT_EQ(c.submissions.size(), gSubmissions.size()) << "mode " << c.mode;
        for (size_t i = 0; i < gSubmissions.size(); i++) {
            std::vector<CRenderPacket*> expected;
            for (int k : c.submissions[i])
                expected.push_back(&packets[k]);
            EXPECT_EQ(expected, gSubmissions[i].packets) << "mode " << c.mode << " submission " << i;
        }
        EXPECT_EQ(23, CMini3D::mtb) << "mode " << c.mode;
    }
    gSubmissions.clear();
    context.renderMode = eRenderModeLitGen2;
    // The morph call takes one packet and one material rather than arrays, and makes a single
    // submission even with a null last argument.
    context.renderBoneMeshMorph(pointers[2], unlit, nullptr);
    ASSERT_EQ(1u, gSubmissions.size());
    EXPECT_EQ(&packets[2], gSubmissions[0].packets[0]);
    // With the switch off renderBoneMesh returns without submitting anything, in a mode that drew
    // all five packets above. TearDown turns it on again.
    gRenderBoneMeshes = false;
    gSubmissions.clear();
    context.renderBoneMesh(pointers.data(), materials, 5);
    EXPECT_TRUE(gSubmissions.empty());
}

TEST_F(BonePacketDrawing, ModesWithoutABonePathAreFatal)
{
    CMaterial* materials[5] = {opaque, opaque, opaque, opaque, opaque};
    // Several of these modes quietly draw nothing for meshes, but for bone packets they end the
    // program. Modes 13 to 15 are missing because they return without drawing. The last two values
    // lie outside the range and are refused in the same way.
    const int modes[] = {2, 5, 6, 7, 10, 16, -1};
    for (int mode : modes) {
        context.renderMode = (ERenderMode)mode;
        EXPECT_EXIT(context.renderBoneMesh(pointers.data(), materials, 5), testing::ExitedWithCode(kHostExitFatal),
                    "FIXME! unhandled render mode = " + std::to_string(mode));
    }
}

TEST_F(MeshDrawing, NodeFlagsForMaterials)
{
    struct Case {
        std::vector<CMaterial*> materials;
        int flags;
    };
    CMaterial* unlitBlended = material("white.tga", kMaterialUnlit, kMaterialAlphaBlend);
    // The flags gather what is in the list: 0x1 appears with an opaque material and 0x2 with a
    // blended one, so the two together give 0x3. 0x40 appears when no material is lit, which also
    // holds for an empty list; the unlit pair therefore gives 0x40 + 0x2 + 0x1 = 0x43.
    const Case cases[] = {
        {{}, 0x40},
        {{unlitBlended}, 0x42},
        {{opaque}, 0x1},
        {{opaque, blended}, 0x3},
        {{unlit, unlitBlended}, 0x43},
    };
    // The loop gives constant access to the case, while the function takes a plain pointer array,
    // hence the cast.
    for (const Case& c : cases)
        EXPECT_EQ(c.flags, CDisplayList::getFlagsForMaterials((int)c.materials.size(),
                                                               const_cast<CMaterial**>(c.materials.data())))
            << c.materials.size();
}

}   // namespace

namespace {

// The lights' default textures, and a light's textures bound to the falloff
// and gobo stages.
TEST_F(MeshDrawing, LightTextures)
{
    const std::string bytes = textureFileBytes(3, 8, 8, checkerPicture(8, 8, 2, 0xFFFFFFFF, 0xFF000000));
    addTexture("lights/default_spot", bytes);
    addTexture("lights/default_omni_falloff", bytes);
    CStrList errors, warnings;
    // There are five default textures and two have files, so three errors are expected. A missing
    // file does not stop the loading: the result is false, yet the two that exist are in the
    // cache.
    EXPECT_FALSE(CBasicLightInfo::cacheDefaultLightTextures(errors, warnings));
    EXPECT_EQ(3, errors.n());
    EXPECT_TRUE(CMini3D::isTextureInCache(&CBasicLightInfo::defaultSpotTexture));
    EXPECT_TRUE(CMini3D::isTextureInCache(&CBasicLightInfo::defaultOmniFalloffTexture));
    EXPECT_FALSE(CMini3D::isTextureInCache(&CBasicLightInfo::defaultFakeSpotTexture));

    CBasicLightInfo omni;
    // The type is left at its default, which is omni, as the expected falloff texture shows.
    omni.setDefaults();
    omni.precomputeStuff();
    omni.setDefaultGoboTexture();
    omni.setDefaultFalloffTexture();
    // The two calls before this one choose the textures, and this one puts them on their stages.
    // The stage record holds cache slots, so the textures must already be cached for the
    // comparison to mean anything.
    omni.setRenderState();
    EXPECT_EQ(CBasicLightInfo::defaultOmniFalloffTexture.slot, CMini3D::textureStageRecord[CBasicLightInfo::kFalloffStage]);
    EXPECT_EQ(CBasicLightInfo::defaultSpotTexture.slot, CMini3D::textureStageRecord[CBasicLightInfo::kGoboStage]);
}

}   // namespace
