/*
 * Gives actor tests a small world to draw in: a disc of generated textures, materials, a model and
 * an effect, with the renderer, caches, physics and effects started on top of it. A test places
 * its actors, optionally loads a floor or lists characters, then asks for a picture. Both picture
 * methods go through drawNodes, which collects the actors' display list, draws it over a tiled
 * floor and copies the displayed pixels out. One of them compares the result with a stored
 * picture, the other returns the pixels.
 */
#include "support/actor_kinds_fixture.h"

#include <memory>
#include <string>

#include "console/gx_state.h"
#include "core/math/mathutil.h"
#include "core/memory/scratch.h"
#include "core/text/strlist.h"
#include "discbuild/effect_build.h"
#include "effects/vizarovev.h"
#include "physics/world/physics.h"
#include "platform/gx/wiirend.h"
#include "render/resources/material_cache.h"
#include "render/resources/mini3d.h"
#include "render/resources/model_cache.h"
#include "render/resources/texture_cache.h"
#include "render/scene/display_list.h"
#include "support/backend_support.h"
#include "support/display_list_draw_support.h"
#include "support/golden_support.h"
#include "support/material_support.h"
#include "support/model_support.h"
#include "support/set_builder.h"
#include "support/test_support.h"
#include "world/portal_set.h"

CEntityClassType CStandInCharacter::classType("CCharacter", &CStandInCharacter::CreateFunc, nullptr, 1,
                                              &CCharacterBase::classType, sizeof(CStandInCharacter));

// SetUp turns these names into disc paths: the effect becomes fx/test_shards.zfb and the material
// materials/test_cloth.mtb, while the model name already has its extension.
const char kTestShardEffect[] = "test_shards";
const char kTestClothMaterial[] = "test_cloth";
const char kTestTuftModel[] = "test_tuft.smb";

namespace {

// A burst of six specks that fly up and fade in half a second.
const char kShardSource[] = "<variables>\n"
                            "<Six>\ntype = float-constant\nvalue = 6\n</Six>\n"
                            "<Never>\ntype = float-constant\nvalue = 100\n</Never>\n"
                            "<Life>\ntype = float-constant\nvalue = 0.5\n</Life>\n"
                            "<Speck>\ntype = float-constant\nvalue = 0.1\n</Speck>\n"
                            "<Throw>\ntype = vector-range\nminimum = -2, 2, -2\nmaximum = 2, 4, 2\n</Throw>\n"
                            "</variables>\n"
                            "<frames>\n<Place>\ntype = effect\n</Place>\n</frames>\n"
                            "<modules>\n"
                            "<Shards>\ntype = particle-system\nframe = world\n"
                            "children = Source, Velocity, Size, Lifetime\n</Shards>\n"
                            "<Source>\ntype = emitter\nframe = Place\nemit-along-normal = 0\nburst = 1\n"
                            "burst-count = Six\nburst-interval = Never\n<shape>\ntype = point\n</shape>\n</Source>\n"
                            "<Velocity>\ntype = initial-velocity\nframe = Place\nvelocity = Throw\n</Velocity>\n"
                            "<Size>\ntype = initial-size\nwidth = Speck\n</Size>\n"
                            "<Lifetime>\ntype = lifetime\nlifetime = Life\n</Lifetime>\n"
                            "</modules>\n";

// A picture fading from one colour at the top to another at the bottom.
std::vector<u8> gradientPicture(int size, u32 top, u32 bottom)
{
    std::vector<u8> rgba((size_t)size * size * 4);
    for (int y = 0; y < size; y++) {
        // Sampled at the row's centre, so neither end colour is reached exactly: with 32 rows k
        // runs from 0.0156 to 0.9844, and a red going from 255 to 32 is stored as 251 in the first
        // row and 35 in the last.
        const float k = (y + 0.5f) / size;
        for (int x = 0; x < size; x++) {
            u8* p = &rgba[((size_t)y * size + x) * 4];
            for (int c = 0; c < 4; c++) {
                // Colours come in as 0xAARRGGBB and go out as R, G, B, A bytes: the shifts are 16,
                // 8, 0 and then 24, so 0xA0C8E8FF gives C8, E8, FF, A0.
                const int shift = c == 3 ? 24 : 16 - 8 * c;
                const float a = (float)((top >> shift) & 0xFF), b = (float)((bottom >> shift) & 0xFF);
                p[c] = (u8)(a + (b - a) * k);
            }
        }
    }
    return rgba;
}

void addMaterial(CScopedDiscRoot& disc, const char* name, const char* texture)
{
    // The texture is given by its bare name: "cloth_checks" here goes with art/cloth_checks.tex on
    // the disc.
    disc.addFile(std::string("materials/") + name + ".mtb", materialFileBytes(makeMaterial(texture)));
}

// The floor the pictures stand on: a grid of tiles at y = 0.
void drawFloorGrid()
{
    CMini3D::setOrigin(CVector(0, 0, 0));
    CMini3D::selectWhiteTexture(0);
    CMini3D::setLightEnable(1);
    // One-unit tiles cover x from -8 to 8 and z from -2 to 14.
    for (int i = -8; i < 8; i++) {
        for (int k = -2; k < 14; k++) {
            const float x = (float)i, z = (float)k;
            const SVertex quad[4] = {
                { x, 0, z, 0, 1, 0, 0, 0 },
                { x, 0, z + 1, 0, 1, 0, 0, 1 },
                { x + 1, 0, z + 1, 0, 1, 0, 1, 1 },
                { x + 1, 0, z, 0, 1, 0, 1, 0 },
            };
            static const u16 kIndices[6] = { 0, 1, 2, 0, 2, 3 };
            // The low bit of i + k alternates between neighbours for negative sums too, so the
            // chequer runs unbroken through the origin.
            CMini3D::setARGB(((i + k) & 1) ? 0xFF5A5448u : 0xFF6E6858u);
            CMini3D::polyList(quad, 4, kIndices, 2);
        }
    }
    // Back to white, so that the last tile's colour does not carry over into what is drawn next.
    CMini3D::setARGB(0xFFFFFFFFu);
}

} // namespace

void ActorKindsTest::SetUpTestSuite()
{
    ASSERT_NO_FATAL_FAILURE(startBackend());
}

void ActorKindsTest::SetUp()
{
    ActorTest::SetUp();
    // TearDown leaves the scratch memory in place, so a later test finds it and must not set it up
    // again.
    if (!gScratchMemory)
        initScratchMemory();
    ASSERT_NO_FATAL_FAILURE(startDrawnRenderer());
    addStockMaterials(disc);
    addBuiltInTextures(disc);
    addModelMaterials(disc);
    disc.addFile("art/REDSPARK.tex", textureFileBytes(3, 32, 32, gradientPicture(32, 0xA0C8E8FFu, 0x6090B8E0u)));
    disc.addFile("art/reflect.tex", textureFileBytes(3, 32, 32, gradientPicture(32, 0xFFFFFFFFu, 0xFF202830u)));
    disc.addFile("art/cloth_checks.tex",
                 textureFileBytes(3, 32, 32, checkerPicture(32, 32, 8, 0xFFB03040u, 0xFF801828u)));
    disc.addFile("art/grass_green.tex",
                 textureFileBytes(3, 16, 16, checkerPicture(16, 16, 4, 0xFF50A040u, 0xFF387830u)));
    addMaterial(disc, kTestClothMaterial, "cloth_checks");
    addMaterial(disc, "test_grass", "grass_green");
    SModelFile tuft;
    tuft.materials = { "test_grass" };
    tuft.parts = { cubePart("tuft", 0, CVector(0.0f, 0.2f, 0.0f), 0.2f) };
    // The tuft has a single part, so that part's box bounds the whole model.
    tuft.box = tuft.parts[0].box;
    disc.addFile(std::string("models/") + kTestTuftModel, modelFileBytes(tuft));
    std::vector<u8> effect;
    std::string error;
    ASSERT_TRUE(buildEffectFile(kShardSource, effect, error)) << error;
    disc.addFile(std::string("fx/") + kTestShardEffect + ".zfb", std::string(effect.begin(), effect.end()));

    // The disc files are all added by now, so whatever the caches look up from here on can be
    // found.
    CMaterialCache::init();
    CModelCache::init();
    CMini3D::cache2DTextures();
    gVizarovev->init();
    gPhysics->init();
    gPortalSet->unload();
    // A fixed seed lets effects that draw random numbers repeat the same picture in each run.
    gRandomNumber = 20260314;
    setFrameTime(1.0f / 30.0f);
}

void ActorKindsTest::TearDown()
{
    // The actors' own fixture goes first, while the systems still run; these are then shut down in
    // the reverse of SetUp's order.
    ActorTest::TearDown();
    gPortalSet->unload();
    gPhysics->kill();
    gVizarovev->kill();
    CModelCache::kill();
    CMaterialCache::kill();
    enableVSync = 1;
    CMini3D::setDefaultMaterialStates();
    killTexture();
}

void ActorKindsTest::loadFloor(const std::vector<STreeTri>& tris)
{
    CSetBuilder builder;
    const int room = builder.addRoom("Room", CBoundingBox3D(CVector(-50, -50, -50), CVector(50, 50, 50)));
    giveRoomTree(builder.room(room), tris, 1);
    DynamicString error;
    // A failed assertion returns only from this helper, so a caller that must stop as well has to
    // wrap the call in ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(builder.load(error)) << (const char*)error;
}

void ActorKindsTest::setFrameTime(float seconds)
{
    // Scaled and unscaled time get the same value, so the game runs at normal speed.
    game->unscaledFrameTime = seconds;
    game->frameSeconds = seconds;
}

void ActorKindsTest::listCharacters(const std::vector<CStandInCharacter*>& characters)
{
    // The new list replaces the old one, and an empty vector leaves no characters. Only pointers
    // are stored, so the characters must outlive their use by the game.
    game->characterCount = 0;
    for (CStandInCharacter* c : characters)
        game->characters[game->characterCount++] = reinterpret_cast<CCharacterBase*>(static_cast<CActor*>(c));
}

void ActorKindsTest::seen(CActor* actor)
{
    // The stamp holds for the current frame number only; call this again once the number has moved
    // on.
    actor->lastVisibleFrame = (s32)gFrameNumber;
}

void ActorKindsTest::drawAndExpect(const char* name, const std::vector<CActor*>& actors, const CVector& eye,
                                   const CEulerAngles& look)
{
    std::vector<u8> rgba;
    int width = 0, height = 0;
    const int nodeCount = drawNodes(
        [&](CDisplayList& list) {
            for (CActor* a : actors)
                a->addToDisplayList(list);
        },
        eye, look, &rgba, &width, &height);
    // Without this check, actors that add nothing would leave a picture of the bare floor to be
    // compared.
    ASSERT_GT(nodeCount, 0) << name << " added no node";
    // The pictures are the actors' tests' and lie in their golden/ folder.
    const std::string here = testSourcePath(__FILE__);
    // From tests/support/actor_kinds_fixture.cpp this makes tests/support/../actors/test.cpp, the
    // source file whose folder goldenPath works from.
    const std::string actorsTest = here.substr(0, here.find_last_of('/')) + "/../actors/test.cpp";
    expectGoldenImage(goldenPath(actorsTest.c_str(), name), name, rgba.data(), width, height, "actors_");
}

// Unlike drawAndExpect, this accepts actors that add no node, so a test can compare the pixels of
// two drawings, one of them perhaps empty.
std::vector<u8> ActorKindsTest::drawPicture(const std::vector<CActor*>& actors, const CVector& eye,
                                            const CEulerAngles& look)
{
    std::vector<u8> rgba;
    int width = 0, height = 0;
    drawNodes(
        [&](CDisplayList& list) {
            for (CActor* a : actors)
                a->addToDisplayList(list);
        },
        eye, look, &rgba, &width, &height);
    return rgba;
}

int ActorKindsTest::drawNodes(const std::function<void(CDisplayList&)>& add, const CVector& eye,
                              const CEulerAngles& look, std::vector<u8>* rgba, int* width, int* height)
{
    rgba->clear();
    CMini3D::setViewPosition(eye);
    CMini3D::setViewOrientation(look);
    CMini3D::setOrigin(CVector(0, 0, 0));
    std::unique_ptr<CDisplayList> list(new CDisplayList);
    list->reset();
    // The nodes are collected after the view is set, so actors that consult the eye while adding
    // themselves see this picture's view.
    add(*list);
    CMini3D::beginScene();
    CMini3D::setARGB(0xFF182028u);
    CMini3D::clear(0x13);
    CMini3D::setAmbientLight(0.45f, 0.45f, 0.5f);
    CMini3D::setLightColor(0.8f, 0.75f, 0.7f, 0);
    CMini3D::setLightVector(CVector(-0.4f, -0.8f, 0.45f), 0);
    // The floor is drawn before the nodes, so that see-through ones blend over it.
    drawFloorGrid();
    drawDisplayListNodes(*list);
    CMini3D::endScene();
    CMini3D::toggle();
    // Read after the toggle, when the finished scene has become the displayed picture.
    const SGXPicture picture = gxDisplayPicture(nullptr);
    // Four bytes a pixel, copied so that the caller's picture does not depend on the display's
    // memory when another scene is drawn.
    rgba->assign(picture.rgba, picture.rgba + (size_t)picture.width * (size_t)picture.height * 4);
    *width = picture.width;
    *height = picture.height;
    return list->nodeCount;
}
