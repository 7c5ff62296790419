// Effects drawn through the GX back end from effect sources and kept as
// golden images: a ribbon at two moments (its texture run twice and
// scrolling), crates bouncing on their frame's plane, and petals each
// trailing a child effect of sparkles.
#include <gtest/gtest.h>

#include <math.h>

#include <memory>
#include <string>
#include <vector>

#include "console/gx_state.h"
#include "core/io/woxstream_memory.h"
#include "effects/particle_system.h"
#include "effects/vizarovev.h"
#include "effects/vizarovev_effect.h"
#include "effects_support.h"
#include "platform/gx/wiirend.h"
#include "render/resources/material_cache.h"
#include "render/resources/mini3d.h"
#include "render/resources/model_cache.h"
#include "render/resources/texture_cache.h"
#include "render/scene/display_list.h"
#include "support/backend_support.h"
#include "support/disc_support.h"
#include "support/golden_support.h"
#include "support/material_support.h"
#include "support/model_support.h"
#include "support/test_support.h"

namespace {

// Bands across v, bright at the middle of u: a texture whose run and
// scroll along a ribbon can be seen.
std::vector<u8> bandPicture(int size, int bands, u32 colour)
{
    std::vector<u8> rgba((size_t)size * size * 4);
    for (int y = 0; y < size; y++) {
        for (int x = 0; x < size; x++) {
            // Measured at pixel centres: with size 32, x = 0 gives 0.03 and x = 15 gives 0.97, the
            // same as its mirror x = 16.
            const float across = 1.0f - fabsf((x + 0.5f) / size * 2.0f - 1.0f);
            // A whole number of cosine periods fits the height, so the last row runs into the
            // first without a seam when the texture repeats along the ribbon. With 2 bands in 32
            // rows each band is 16 rows long.
            const float along = 0.5f + 0.5f * cosf((y + 0.5f) / size * bands * 6.2831853f);
            // Even the darkest point between two bands keeps a quarter of the brightness, so the
            // ribbon does not break up into separate pieces.
            const float k = across * (0.25f + 0.75f * along);
            u8* p = &rgba[((size_t)y * size + x) * 4];
            p[0] = (u8)(((colour >> 16) & 0xFF) * k);
            p[1] = (u8)(((colour >> 8) & 0xFF) * k);
            p[2] = (u8)((colour & 0xFF) * k);
            p[3] = 255;
        }
    }
    return rgba;
}

// A round spot fading to black at its rim.
std::vector<u8> spotPicture(int size, u32 colour)
{
    std::vector<u8> rgba((size_t)size * size * 4);
    for (int y = 0; y < size; y++) {
        for (int x = 0; x < size; x++) {
            const float dx = (x + 0.5f) / size * 2 - 1, dy = (y + 0.5f) / size * 2 - 1;
            float k = 1.0f - sqrtf(dx * dx + dy * dy);
            // Corners lie beyond the rim: at size 32 the first pixel is 1.37 from the centre and k
            // would be -0.37. Converting a negative float to u8 is undefined when it does not fit,
            // so it is cut to 0 first.
            k = k < 0 ? 0 : k;
            u8* p = &rgba[((size_t)y * size + x) * 4];
            p[0] = (u8)(((colour >> 16) & 0xFF) * k);
            p[1] = (u8)(((colour >> 8) & 0xFF) * k);
            p[2] = (u8)((colour & 0xFF) * k);
            p[3] = 255;
        }
    }
    return rgba;
}

// A ribbon left in the world by an instance that sways along x: its
// particles live 1.5 s and fade; the texture runs twice from tail to head
// and scrolls half a run a second.
const char kRibbon[] = "<variables>\n"
                       "<Rate>\ntype = float-constant\nvalue = 12\n</Rate>\n"
                       "<Life>\ntype = float-constant\nvalue = 1.5\n</Life>\n"
                       "<Width>\ntype = float-constant\nvalue = 0.35\n</Width>\n"
                       "<Scroll>\ntype = float-curve\nvalue = constant 0.5 times-time\n</Scroll>\n"
                       "</variables>\n"
                       "<frames>\n<Place>\ntype = effect\n</Place>\n</frames>\n"
                       "<modules>\n"
                       "<Trail>\ntype = particle-system\nframe = world\n"
                       "children = Source, Size, Lifetime, Fade, Ribbon\n</Trail>\n"
                       "<Source>\ntype = emitter\nframe = Place\nemit-along-normal = 0\nrate = Rate\n"
                       "<shape>\ntype = point\n</shape>\n</Source>\n"
                       "<Size>\ntype = initial-size\nwidth = Width\n</Size>\n"
                       "<Lifetime>\ntype = lifetime\nlifetime = Life\n</Lifetime>\n"
                       "<Fade>\ntype = colour-over-life\ntrack-type = once\n"
                       "key = 0, 1, 1, 1, 1\nkey = 1, 1, 0.2, 0.3, 0.6\n</Fade>\n"
                       "<Ribbon>\ntype = strip-renderer\nstrip-orientation = 1\ndestination-blend = 1\n"
                       "texture = bands\ntexture-repeat = 2\ntexture-offset = Scroll\n</Ribbon>\n"
                       "</modules>\n";

// Six crates thrown up and out from the instance, falling under gravity
// and bouncing (half their speed) on the xy plane of a frame turned to
// face up.
const char kCrates[] = "<variables>\n"
                       "<Six>\ntype = float-constant\nvalue = 6\n</Six>\n"
                       "<Never>\ntype = float-constant\nvalue = 100\n</Never>\n"
                       "<Throw>\ntype = vector-range\nminimum = -5, 3, -4\nmaximum = 5, 6, 4\n</Throw>\n"
                       "<Gravity>\ntype = vector-constant\nvalue = 0, -9.8, 0\n</Gravity>\n"
                       "<Life>\ntype = float-constant\nvalue = 10\n</Life>\n"
                       "<Half>\ntype = float-constant\nvalue = 0.5\n</Half>\n"
                       "<Paint>\ntype = colour-range\nfirst = 0xFFFF6030\nsecond = 0xFF30A0FF\n</Paint>\n"
                       "<FaceUp>\ntype = orient-constant\nangles = -90, 0, 0\n</FaceUp>\n"
                       "<Turn>\ntype = orient-random\npitch = 1\nheading = 1\nbank = 1\n</Turn>\n"
                       "<Spin>\ntype = orient-variance\nbase = 0, 0, 0\nvariance = 90, 90, 0\n</Spin>\n"
                       "</variables>\n"
                       "<frames>\n<Place>\ntype = effect\n</Place>\n"
                       "<Floor>\ntype = child\nposition-frame = Place\norientation-frame = Place\n"
                       "position = zero-vector\norientation = FaceUp\n</Floor>\n</frames>\n"
                       "<modules>\n"
                       "<Crates>\ntype = particle-system\nframe = Place\n"
                       "children = Source, Velocity, Orientation, Rotation, Colour, Lifetime, Fall, Bounce, Models\n</Crates>\n"
                       "<Source>\ntype = emitter\nframe = Place\nemit-along-normal = 0\nburst = 1\n"
                       "burst-count = Six\nburst-interval = Never\n<shape>\ntype = point\n</shape>\n</Source>\n"
                       "<Velocity>\ntype = initial-velocity\nframe = Place\nvelocity = Throw\n</Velocity>\n"
                       "<Orientation>\ntype = initial-orientation\norientation = Turn\n</Orientation>\n"
                       "<Rotation>\ntype = initial-rotation-rate\nrate = Spin\n</Rotation>\n"
                       "<Colour>\ntype = initial-colour\ncolour = Paint\n</Colour>\n"
                       "<Lifetime>\ntype = lifetime\nlifetime = Life\n</Lifetime>\n"
                       "<Fall>\ntype = acceleration\nframe = Place\nacceleration = Gravity\n</Fall>\n"
                       "<Bounce>\ntype = collision-plane\nframe = Floor\nbounce = Half\n</Bounce>\n"
                       "<Models>\ntype = model-renderer\nmodel = crate\n</Models>\n"
                       "</modules>\n";

// Pink petals drifting up and out, each carrying a child "Sparkle" that
// follows it and leaves glints in the world.
const char kPetals[] = "<variables>\n"
                       "<Rate>\ntype = float-constant\nvalue = 4\n</Rate>\n"
                       "<Life>\ntype = float-constant\nvalue = 3\n</Life>\n"
                       "<Drift>\ntype = vector-range\nminimum = -1.2, 0.6, -0.3\nmaximum = 1.2, 1.4, 0.3\n</Drift>\n"
                       "<Petal>\ntype = float-constant\nvalue = 0.35\n</Petal>\n"
                       "<Tint>\ntype = colour-constant\ncolour = 0xFFFF88C0\n</Tint>\n"
                       "</variables>\n"
                       "<frames>\n<Place>\ntype = effect\n</Place>\n"
                       "<Facing>\ntype = orient\nparent = face-camera\n</Facing>\n</frames>\n"
                       "<modules>\n"
                       "<Petals>\ntype = particle-system\nframe = Place\n"
                       "children = Source, Velocity, Size, Colour, Lifetime, Glints, Quads\n</Petals>\n"
                       "<Source>\ntype = emitter\nframe = Place\nemit-along-normal = 0\nrate = Rate\n"
                       "<shape>\ntype = point\n</shape>\n</Source>\n"
                       "<Velocity>\ntype = initial-velocity\nframe = Place\nvelocity = Drift\n</Velocity>\n"
                       "<Size>\ntype = initial-size\nwidth = Petal\n</Size>\n"
                       "<Colour>\ntype = initial-colour\ncolour = Tint\n</Colour>\n"
                       "<Lifetime>\ntype = lifetime\nlifetime = Life\n</Lifetime>\n"
                       "<Glints>\ntype = meta-effect\neffect = Sparkle\n</Glints>\n"
                       "<Quads>\ntype = quad-renderer\nframe = Facing\ntexture = petal\ndestination-blend = 1\n</Quads>\n"
                       "</modules>\n";

// The child named by the Glints module of kPetals. Its emitter sits on Place, which follows the
// petal, while its particles belong to the world frame and stay where they were born. At 20 a
// second and 0.6 s of life, about 12 glints are alive for each petal.
const char kSparkle[] = "<variables>\n"
                        "<Rate>\ntype = float-constant\nvalue = 20\n</Rate>\n"
                        "<Life>\ntype = float-constant\nvalue = 0.6\n</Life>\n"
                        "<Speck>\ntype = float-constant\nvalue = 0.08\n</Speck>\n"
                        "</variables>\n"
                        "<frames>\n<Place>\ntype = effect\n</Place>\n"
                        "<Facing>\ntype = orient\nparent = face-camera\n</Facing>\n</frames>\n"
                        "<modules>\n"
                        "<Glints>\ntype = particle-system\nframe = world\n"
                        "children = Source, Size, Lifetime, Fade, Quads\n</Glints>\n"
                        "<Source>\ntype = emitter\nframe = Place\nemit-along-normal = 0\nrate = Rate\n"
                        "<shape>\ntype = point\n</shape>\n</Source>\n"
                        "<Size>\ntype = initial-size\nwidth = Speck\n</Size>\n"
                        "<Lifetime>\ntype = lifetime\nlifetime = Life\n</Lifetime>\n"
                        "<Fade>\ntype = colour-over-life\ntrack-type = once\n"
                        "key = 0, 1, 1, 1, 0.8\nkey = 1, 0, 1, 0.9, 0.4\n</Fade>\n"
                        "<Quads>\ntype = quad-renderer\nframe = Facing\ntexture = spot\ndestination-blend = 1\n</Quads>\n"
                        "</modules>\n";

// Each test follows the same path: load hands a built source to the effect system, start caches
// and places it, process steps it in time, and drawAndExpect renders one frame and compares it.
// The caches and the effect system are process-wide, so TearDown has to undo what SetUp made.
class EffectsGolden : public testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_NO_FATAL_FAILURE(startBackend()); }
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(startDrawnRenderer());
        addStockMaterials(disc);
        addBuiltInTextures(disc);
        addModelMaterials(disc);
        // The file names have to match the sources, which ask for the textures bands, spot and
        // petal and the model crate.
        disc.addFile("art/bands.tex", textureFileBytes(3, 32, 32, bandPicture(32, 2, 0xFF60C0FF)));
        disc.addFile("art/spot.tex", textureFileBytes(3, 32, 32, spotPicture(32, 0xFFFFF0C0)));
        disc.addFile("art/petal.tex", textureFileBytes(3, 32, 32, spotPicture(32, 0xFFFFFFFF)));
        disc.addFile("models/crate.smb", modelFileBytes(sampleModelFile()));
        CMaterialCache::init();
        CModelCache::init();
        CMini3D::cache2DTextures();
        gVizarovev->init();
        // Throw velocities, paint colours, turns and drift are drawn at random; a fixed seed makes
        // each run draw the same ones, without which no golden image could match. It is set last
        // so that draws made during set-up cannot shift the sequence.
        gRandomNumber = 20261214;
    }
    void TearDown() override
    {
        // Taken down in the reverse order of SetUp, the effect system before the models and
        // materials it draws with.
        gVizarovev->kill();
        CModelCache::kill();
        CMaterialCache::kill();
        enableVSync = 1;
        CMini3D::setDefaultMaterialStates();
        killTexture();
    }

    static void load(const char* name, const char* source)
    {
        CRecordStream in(effectFile(source));
        CVizarovev::packageHandler__zfa(0, name, in);
    }
    static int start(const char* name, const CVector& at)
    {
        // Caching comes first, because an effect that was not cached is not found when it is
        // started. A handle of 0 means the start failed.
        gVizarovev->cacheEffectUngracefully(name);
        const int handle = gVizarovev->startEffect(name, 0, true);
        EXPECT_NE(0, handle) << name;
        gVizarovev->setEffectPosition(handle, at);
        return handle;
    }

    // The running effects drawn from the eye over a dark clear, through
    // their display-list nodes, and compared.
    void drawAndExpect(const char* name, const CVector& eye = CVector(0, 0, 0),
                       const CEulerAngles& look = CEulerAngles(0, 0, 0))
    {
        CMini3D::setViewPosition(eye);
        CMini3D::setViewOrientation(look);
        CMini3D::setOrigin(CVector(0, 0, 0));
        // The effect system takes the view separately from the renderer, so the two must be given
        // the same eye and angles.
        gVizarovev->setViewForProcess(eye, look);
        std::unique_ptr<CDisplayList> list(new CDisplayList);
        list->reset();
        gVizarovev->addToDisplayList(*list, 0);
        // Without a node only the clear colour would be drawn, and the failure would show up
        // merely as a wrong picture.
        ASSERT_GT(list->nodeCount, 0) << name;
        CMini3D::beginScene();
        // The clear uses the current colour, so the dark one is set before it and white after it;
        // otherwise the effects would start with the clear colour still set.
        CMini3D::setARGB(0xFF101820u);
        CMini3D::clear(0x13);
        CMini3D::setARGB(0xFFFFFFFFu);
        for (int i = 0; i < list->nodeCount; i++) {
            SDisplayListCallbackInfo info;
            info.reset();
            info.renderMode = eRenderModeDefault;
            info.node = &list->nodes[i];
            info.displayList = list.get();
            info.view = nullptr;
            info.scene = nullptr;
            info.clipVolume = nullptr;
            list->nodes[i].callback(&info);
        }
        CMini3D::endScene();
        CMini3D::toggle();
        const SGXPicture picture = gxDisplayPicture(nullptr);
        expectGoldenImage(goldenPath(__FILE__, name), name, picture.rgba, picture.width, picture.height, "effects_");
    }

    // As a member it is made before SetUp and destroyed after TearDown, so the files outlast the
    // caches that use them.
    CScopedDiscRoot disc;
};

} // namespace

TEST_F(EffectsGolden, ARibbonAtTwoMoments)
{
    load("Ribbon", kRibbon);
    const int handle = start("Ribbon", CVector(0, 0, 4.5f));
    // Kept outside the lambda so that the second run goes on from where the first stopped, and the
    // path stays in step with the effect's time.
    float t = 0.0f;
    auto runTo = [&](float until) {
        // t is a sum of rounded thirtieths and may end just below until; the margin keeps that
        // from adding a step. Up to 1.2 this makes 36 steps, and up to 1.7 another 15.
        for (; t < until - 1e-4f; t += 1.0f / 30.0f) {
            // Moved before each step, so the particles born in it start on the path. At t = 0 this
            // already replaces the position given to start.
            gVizarovev->setEffectPosition(handle, CVector(1.6f * sinf(t * 2.4f), 0.6f * sinf(t * 4.1f) - 0.2f, 4.5f));
            gVizarovev->process(1.0f / 30.0f, 0);
        }
    };
    // No particle is older than 1.2 s here and each lives 1.5 s, so the ribbon still reaches back
    // to its first point; by 1.7 the oldest have died and the tail has moved on.
    runTo(1.2f);
    drawAndExpect("effects_ribbon_early");
    runTo(1.7f);
    drawAndExpect("effects_ribbon_later");
}

TEST_F(EffectsGolden, CratesBounceOnTheirFramesPlane)
{
    load("Crates", kCrates);
    const int handle = start("Crates", CVector(0, -1.0f, 14));
    // 40 steps are 1.33 s. A crate thrown up at v is back at the plane after 2v / 9.8: 0.61 s for
    // 3 and 1.22 s for 6, so the slowest and the fastest have both bounced.
    for (int f = 0; f < 40; f++)
        gVizarovev->process(1.0f / 30.0f, 0);
    // Thrown up at 3 to 6 units a second, every crate has come down by now:
    // each rests on or above the plane (the instance's height) and the
    // first bounce turned its fall at half speed.
    CEffectInstance* instance = gVizarovev->getInstance(handle);
    ASSERT_NE(nullptr, instance);
    CParticleSystem* system = (CParticleSystem*)instance->effect->getModuleFromIndex(0);
    SParticleSystemInstance* block = system->getBlock(instance);
    // One burst of six at the start, the next only after 100 s, and a life of 10 s: no crate has
    // been added or lost.
    ASSERT_EQ(6, block->count);
    // A particle record is no fixed struct: the system gives its size and the offset of each
    // attribute, and the address below is computed from both.
    const int at = system->getAttribOffset(eParticleAttrib_Position);
    float highest = 0.0f;
    for (int p = 0; p < block->count; p++) {
        // Positions are in the system's frame, Place, so the plane is at y = 0 here although the
        // instance stands at -1 in the world.
        const float y = ((const CVector*)(block->records() + p * system->particleSize + at))->y;
        EXPECT_GE(y, -1e-4f) << p;
        highest = y > highest ? y : highest;
    }
    // A plane facing down would have held every crate on it.
    EXPECT_GT(highest, 0.1f);
    // The eye is 6 above the instance and 14 away from it in z; a pitch of 0.4 is close to atan(6
    // / 14) = 0.405 and so aims down at it.
    drawAndExpect("effects_crates_bouncing", CVector(0, 5, 0), CEulerAngles(0.4f, 0, 0));
}

TEST_F(EffectsGolden, PetalsCarryChildSparkles)
{
    // Both are loaded before start caches Petals, because its meta-effect names Sparkle.
    load("Sparkle", kSparkle);
    load("Petals", kPetals);
    start("Petals", CVector(0, -1.2f, 4.5f));
    // 2 s at 4 petals a second gives about 8, all still alive since they live 3 s; the glints, at
    // 0.6 s, have already been replaced several times.
    for (int f = 0; f < 60; f++)
        gVizarovev->process(1.0f / 30.0f, 0);
    drawAndExpect("effects_petals_sparkling");
}
