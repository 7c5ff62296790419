// The ribbon and model renderers: the strip's sliding ends, texture
// coordinates and widths from particle records set by hand; the model
// renderers' drawing through the recording back end, their boxes, their
// animations and the release of every particle's skinned instance.
#include <gtest/gtest.h>

#include <math.h>

#include <string>
#include <vector>

#include "animation/dfm_cache.h"
#include "animation/skeletal_system.h"
#include "animation/skeleton_cache.h"
#include "core/io/woxstream_memory.h"
#include "core/text/woxstring.h"
#include "effects/particle_models.h"
#include "effects/particle_strip.h"
#include "effects/vizarovev.h"
#include "particle_support.h"
#include "render/resources/material_cache.h"
#include "render/resources/mini3d.h"
#include "render/resources/model_cache.h"
#include "render/resources/texture_cache.h"
#include "render/scene/display_list.h"
#include "support/apidll_recorder.h"
#include "support/model_support.h"
#include "support/skeleton_support.h"
#include "support/test_support.h"

namespace {

// ---- The strip --------------------------------------------------------------------------

// A float that grows with the instance's age: rate × t.
class CGrowingFloat : public CFloatBase {
public:
    explicit CGrowingFloat(float rate) : CFloatBase(eVariableType_FloatConstant), rate(rate) {}
    float get(float t, CEffectInstance*) const override { return rate * t; }
    float getMax() const override { return 1e9f; }
    float getMin() const override { return 0.0f; }
    int getMemorySizeInBytes() const override { return sizeof(*this); }
    float rate;
};

struct SParticleSpec {
    CVector at;
    float age, lifetime;
};

// A ribbon over particles with age and lifetime (a probe asks for them),
// each of half width 0.5.
class StripRenderer : public testing::Test {
protected:
    void SetUp() override
    {
        gVizarovev->init();
        strip = new CStripRendererModule();
        strip->texture.setName("");   // no texture cache here
        effect.reset(new CParticleEffect({ strip, new CProbeModule(0x30, 0) }));
        run.reset(new SRunning(*effect));
        ASSERT_TRUE(run->started);
    }
    void TearDown() override
    {
        run.reset();
        effect.reset();
    }

    void setParticles(const std::vector<SParticleSpec>& specs)
    {
        effect->system->removeAllParticles(&run->instance);
        for (const SParticleSpec& s : specs) {
            char* r = effect->system->addParticle(&run->instance, run->block(effect->system), 0.0f);
            ASSERT_NE(nullptr, r);
            strip->attribVector(r, eParticleAttrib_Position) = s.at;
            strip->attribVector(r, eParticleAttrib_InitialSize) = CVector(0.5f, 0.5f, 0.5f);
            strip->attribFloat(r, eParticleAttrib_Age) = s.age;
            strip->attribFloat(r, eParticleAttrib_Lifetime) = s.lifetime;
        }
    }
    SParticleRenderData data()
    {
        SParticleRenderData d;
        EXPECT_TRUE(fillParticleRenderData(d, strip, &run->instance));
        return d;
    }
    static void collect(const CStripRendererModule::SStripQuad& q, void* context)
    {
        ((std::vector<CStripRendererModule::SStripQuad>*)context)->push_back(q);
    }
    std::vector<CStripRendererModule::SStripQuad> quads(const CVector& eye = CVector(0, 0, -10),
                                                        const CVector& look = CVector(0, 0, 1))
    {
        std::vector<CStripRendererModule::SStripQuad> out;
        strip->buildStrip(data(), eye, look, collect, &out);
        return out;
    }

    CStripRendererModule* strip = nullptr;
    std::unique_ptr<CParticleEffect> effect;
    std::unique_ptr<SRunning> run;
};

void expectNear(const CVector& expected, const CVector& actual, const std::string& what)
{
    EXPECT_NEAR(expected.x, actual.x, 1e-5f) << what;
    EXPECT_NEAR(expected.y, actual.y, 1e-5f) << what;
    EXPECT_NEAR(expected.z, actual.z, 1e-5f) << what;
}

} // namespace

TEST_F(StripRenderer, EndsSlideWithTheOldestDeathAndTheNewestBirth)
{
    struct SCase {
        const char* what;
        std::vector<SParticleSpec> particles;
        CVector tail, head;
        float start, scale;
    } const cases[] = {
        // Remaining lives 2 and 2.5: the tail waits on the oldest; the
        // newest is as old as the gap behind it: the head is on it.
        { "two particles, whole", { { { 0, 0, 0 }, 1.0f, 3.0f }, { { 0, 2, 0 }, 0.5f, 3.0f } }, { 0, 0, 0 }, { 0, 2, 0 },
          0.0f, 1.0f },
        // The oldest has 0.2 s left of a 0.8 s gap: the tail is 3/4 along.
        { "dying tail", { { { 0, 0, 0 }, 2.8f, 3.0f }, { { 0, 4, 0 }, 2.0f, 3.0f }, { { 0, 8, 0 }, 1.0f, 3.0f } },
          { 0, 3, 0 }, { 0, 8, 0 }, -0.6f, 0.8f },
        // The newest is half as old as the gap: the head is halfway.
        { "growing head", { { { 0, 0, 0 }, 1.0f, 9.0f }, { { 0, 1, 0 }, 0.75f, 9.0f }, { { 0, 2, 0 }, 0.25f, 9.0f } },
          { 0, 0, 0 }, { 0, 1.5f, 0 }, 0.0f, 1.0f / 1.5f },
        // A newborn (age 0) puts the head on the second-newest.
        { "newborn head", { { { 0, 0, 0 }, 1.0f, 9.0f }, { { 0, 1, 0 }, 0.5f, 9.0f }, { { 0, 2, 0 }, 0.0f, 9.0f } },
          { 0, 0, 0 }, { 0, 1, 0 }, 0.0f, 1.0f },
        // Two particles whose ends meet halfway: a length of 0, divided by
        // nothing.
        { "no length", { { { 0, 0, 0 }, 1.5f, 2.0f }, { { 0, 2, 0 }, 0.5f, 2.0f } }, { 0, 1, 0 }, { 0, 1, 0 }, 0.0f,
          0.0f },
    };
    for (const SCase& c : cases) {
        setParticles(c.particles);
        CVector head, tail;
        float start = NAN, scale = NAN;
        strip->getStripEndPositions(data(), &head, &tail, &start, &scale);
        expectNear(c.tail, tail, std::string(c.what) + ": tail");
        expectNear(c.head, head, std::string(c.what) + ": head");
        EXPECT_NEAR(c.start, start, 1e-5f) << c.what;
        EXPECT_NEAR(c.scale, scale, 1e-5f) << c.what;
    }
}

TEST_F(StripRenderer, QuadsRunTailToHeadAndSkipRepeatedPoints)
{
    // Two particles: one quad from the tail to the head, the width along
    // each particle's x axis.
    setParticles({ { { 0, 0, 0 }, 1.0f, 3.0f }, { { 0, 2, 0 }, 0.5f, 3.0f } });
    std::vector<CStripRendererModule::SStripQuad> q = quads();
    ASSERT_EQ(1u, q.size());
    expectNear(CVector(0.5f, 0, 0), q[0].corners[0], "corner 0");
    expectNear(CVector(-0.5f, 0, 0), q[0].corners[1], "corner 1");
    expectNear(CVector(-0.5f, 2, 0), q[0].corners[2], "corner 2");
    expectNear(CVector(0.5f, 2, 0), q[0].corners[3], "corner 3");
    EXPECT_EQ(0.0f, q[0].vOlder);
    EXPECT_EQ(1.0f, q[0].vNewer);
    EXPECT_EQ(0xFFFFFFFFu, q[0].colourOlder);

    // A newborn head on the second-newest point adds nothing.
    setParticles({ { { 0, 0, 0 }, 1.0f, 9.0f }, { { 0, 1, 0 }, 0.5f, 9.0f }, { { 0, 2, 0 }, 0.0f, 9.0f } });
    q = quads();
    ASSERT_EQ(1u, q.size());
    expectNear(CVector(0.5f, 1, 0), q[0].corners[3], "newborn");
    EXPECT_EQ(1.0f, q[0].vNewer);

    // Two particles born at one place: the second adds no quad and no
    // texture step; the next quad starts from the first one's v.
    setParticles({ { { 0, 0, 0 }, 4.0f, 9.0f },
                   { { 0, 1, 0 }, 3.0f, 9.0f },
                   { { 0, 1, 0 }, 2.0f, 9.0f },
                   { { 0, 2, 0 }, 1.0f, 9.0f },
                   { { 0, 3, 0 }, 0.0f + 1.0f, 9.0f } });
    q = quads();
    ASSERT_EQ(3u, q.size());
    EXPECT_NEAR(0.25f, q[0].vNewer, 1e-6f);
    EXPECT_NEAR(0.25f, q[1].vOlder, 1e-6f);
    EXPECT_NEAR(0.75f, q[1].vNewer, 1e-6f);
    EXPECT_NEAR(1.0f, q[2].vNewer, 1e-6f);

    // A ribbon of no length has its ends on one point: nothing to draw.
    setParticles({ { { 0, 0, 0 }, 1.5f, 2.0f }, { { 0, 2, 0 }, 0.5f, 2.0f } });
    EXPECT_TRUE(quads().empty());
}

TEST_F(StripRenderer, RepeatRunsTheTextureAndAGrowingOffsetScrollsIt)
{
    setParticles({ { { 0, 0, 0 }, 2.0f, 9.0f }, { { 0, 1, 0 }, 1.0f, 9.0f }, { { 0, 2, 0 }, 0.0f + 1.0f, 9.0f } });
    strip->textureRepeat = 2.0f;
    strip->textureOffset = effect->keep(new CGrowingFloat(0.5f));
    struct SCase {
        float age;
        float v[3];   // tail, middle, head
    } const cases[] = { { 0.0f, { 0.0f, 1.0f, 2.0f } }, { 1.0f, { 0.5f, 1.5f, 2.5f } } };
    for (const SCase& c : cases) {
        run->instance.age = c.age;
        const std::vector<CStripRendererModule::SStripQuad> q = quads();
        ASSERT_EQ(2u, q.size());
        EXPECT_NEAR(c.v[0], q[0].vOlder, 1e-6f) << c.age;
        EXPECT_NEAR(c.v[1], q[0].vNewer, 1e-6f) << c.age;
        EXPECT_NEAR(c.v[1], q[1].vOlder, 1e-6f) << c.age;
        EXPECT_NEAR(c.v[2], q[1].vNewer, 1e-6f) << c.age;
    }
}

TEST_F(StripRenderer, AcrossTheViewTheFirstSegmentIsSquareAtBothEnds)
{
    // A bent ribbon: up, then along x.
    setParticles({ { { 0, 0, 0 }, 2.0f, 9.0f }, { { 0, 2, 0 }, 1.0f, 9.0f }, { { 2, 2, 0 }, 0.0f + 1.0f, 9.0f } });
    for (u32 orientation : { 1u, 2u }) {
        strip->stripOrientation = orientation;
        const std::vector<CStripRendererModule::SStripQuad> q = quads(CVector(0, 0, -10), CVector(0, 0, 1));
        ASSERT_EQ(2u, q.size());
        const CVector segment = CVector(0, 2, 0);
        const CVector older = q[0].corners[0] - q[0].corners[1], newer = q[0].corners[3] - q[0].corners[2];
        EXPECT_NEAR(0.0f, older.dotProduct(segment), 1e-5f) << orientation;
        EXPECT_NEAR(0.0f, newer.dotProduct(segment), 1e-5f) << orientation;
        EXPECT_NEAR(1.0f, older.length(), 1e-5f) << orientation;
        EXPECT_NEAR(1.0f, newer.length(), 1e-5f) << orientation;
        // Across the view: no depth.
        EXPECT_NEAR(0.0f, older.z, 1e-5f) << orientation;
        // The second segment turns its own way at its newer end.
        const CVector head = q[1].corners[3] - q[1].corners[2];
        EXPECT_NEAR(0.0f, head.dotProduct(CVector(2, 0, 0)), 1e-5f) << orientation;
    }
    // Orientations past 2 act as 0: the particles' own x axes.
    strip->stripOrientation = 0;
    const std::vector<CStripRendererModule::SStripQuad> own = quads();
    strip->stripOrientation = 7;
    EXPECT_EQ(CStripRendererModule::eOrientation_Particle, strip->effectiveOrientation());
    const std::vector<CStripRendererModule::SStripQuad> odd = quads();
    ASSERT_EQ(own.size(), odd.size());
    for (size_t i = 0; i < own.size(); i++)
        for (int k = 0; k < 4; k++)
            EXPECT_TRUE(own[i].corners[k] == odd[i].corners[k]) << i << " " << k;
}

TEST_F(StripRenderer, TheBoxHoldsEveryParticleAsASphereOfItsWidth)
{
    CBoundingBox3D box;
    setParticles({});
    strip->calculateBoundingBox(box, &run->instance);
    EXPECT_GT(box.min.x, box.max.x);
    setParticles({ { { 0, 0, 0 }, 1.0f, 3.0f }, { { 4, 2, 0 }, 0.5f, 3.0f } });
    strip->calculateBoundingBox(box, &run->instance);
    expectNear(CVector(-0.5f, -0.5f, -0.5f), box.min, "min");
    expectNear(CVector(4.5f, 2.5f, 0.5f), box.max, "max");
}

// ---- The model renderers ------------------------------------------------------------------

namespace {

// The model and skeletal caches over a test disc with the crate model
// ("crate") and a skinned "petal" on a skeleton with one animation "flutter";
// the skeletal system's stop fails the test when a reference is left.
class ModelRenderers : public testing::Test {
protected:
    void SetUp() override
    {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        gVizarovev->init();
        // Bound first: binding resets the texture cache.
        bindRecordingEntries(recordingEntries(), 1);
        initTexture(768);
        addModelMaterials(disc);
        disc.addFile("models/crate.smb", modelFileBytes(sampleModelFile()));
        CMaterialCache::init();
        CModelCache::init();
        initSkeletalSystem();
        deliverPetal();
    }
    // The petal waits in the caches until loaded, and leaves them when the
    // last instance lets it go.
    static void deliverPetal()
    {
        SSkeletonSource skeleton;
        skeleton.bones = boneChain({ "root", "stem" });
        skeleton.animations = { fileLessAnimation("flutter", 20) };
        cacheTestModel(skeleton, "petal.skl", "petal", { "leaf" });
    }
    // The figure of testModelSource, which has a triangle to draw, waiting
    // in the caches as "figure".
    static void deliverFigure()
    {
        const std::string skeleton = skeletonFileBytes(testModelSkeleton());
        CInStreamMemory skl(skeleton.data(), (int)skeleton.size());
        CSkeletonCache::packageHandler__skl(0, "figure.skb", skl);
        const std::string model = deformableModelBytes(testModelSource());
        CInStreamMemory dfm(model.data(), (int)model.size());
        CDeformableModelCache::packageHandler__dfm(0, "figure", dfm);
    }
    void TearDown() override
    {
        killSkeletalSystem();
        CModelCache::kill();
        CMaterialCache::kill();
        killTexture();
        unbindRecordingEntries();
    }
    static int petalReferences()
    {
        CDeformableModel* m = CDeformableModelCache::find("petal");
        return m ? ((CDeformableModelCacheEntry*)m)->referenceCount : 0;
    }
    // The calls the renderer's drawing made of the back end.
    static std::vector<std::string> drawn(CVizarovevModule* renderer, CEffectInstance* instance)
    {
        takeRecordedCalls();
        CDisplayListNode node = {};
        SDisplayListCallbackInfo info = {};
        info.renderMode = eRenderModeDefault;
        info.node = &node;
        renderer->render(&info, instance);
        return takeRecordedCalls();
    }
    static int count(const std::vector<std::string>& calls, const std::string& prefix)
    {
        int n = 0;
        for (const std::string& c : calls)
            n += c.compare(0, prefix.size(), prefix) == 0;
        return n;
    }

    CScopedDiscRoot disc;
};

} // namespace

TEST_F(ModelRenderers, AModelThatIsNotThereDrawsNothingAndBoundsNothing)
{
    for (const char* name : { "", "no_such_model" }) {
        CModelRendererModule* models = new CModelRendererModule();
        models->model.setModelName(name);
        CParticleEffect effect({ models });
        SRunning run(effect);
        effect.system->addParticle(&run.instance, run.block(effect.system), 0.0f);
        EXPECT_FALSE(models->model.isCached()) << name;
        EXPECT_TRUE(drawn(models, &run.instance).empty()) << name;
        CBoundingBox3D box;
        models->calculateBoundingBox(box, &run.instance);
        EXPECT_GT(box.min.x, box.max.x) << name;
    }
}

TEST_F(ModelRenderers, ModelsAreTintedByTheirParticlesAndTheColourIsGivenBack)
{
    struct SCase {
        const char* what;
        u32 mask;                       // colour attributes asked by a probe
        std::vector<std::string> colours;   // constant colours set, in order
    } const cases[] = {
        { "no colour: white once", 0, { "setConstantColor(1,1,1,1)", "setConstantColor(0.4,0.2,0.6,0.8)" } },
        { "colour: each particle's", 1u << eParticleAttrib_Color,
          { "setConstantColor(1,1,0,0)", "setConstantColor(1,0,1,0)", "setConstantColor(0.4,0.2,0.6,0.8)" } },
    };
    for (const SCase& c : cases) {
        CModelRendererModule* models = new CModelRendererModule();
        models->model.setModelName("crate");
        CParticleEffect effect({ models, new CProbeModule(c.mask, 0) });
        ASSERT_TRUE(models->model.isCached()) << c.what;
        SRunning run(effect);
        const u32 tints[2] = { 0xFFFF0000u, 0xFF00FF00u };
        for (int i = 0; i < 2; i++) {
            char* r = effect.system->addParticle(&run.instance, run.block(effect.system), 0.0f);
            models->attribVector(r, eParticleAttrib_Position) = CVector(3.0f * i, 0, 0);
            if (c.mask)
                models->attribColor(r, eParticleAttrib_Color) = tints[i];
        }
        CMini3D::setARGB(0.4f, 0.2f, 0.6f, 0.8f);
        const std::vector<std::string> calls = drawn(models, &run.instance);
        std::vector<std::string> colours;
        for (const std::string& line : calls)
            if (line.compare(0, 17, "setConstantColor(") == 0)
                colours.push_back(line);
        EXPECT_EQ(c.colours, colours) << c.what;
        float a, r, g, b;
        CMini3D::getARGB(&a, &r, &g, &b);
        EXPECT_FLOAT_EQ(0.4f, a);
        EXPECT_FLOAT_EQ(0.8f, b);

        // The box: the crate's at each particle.
        CBoundingBox3D box;
        models->calculateBoundingBox(box, &run.instance);
        const CBoundingBox3D own = models->model.getBoundingBox();
        expectNear(own.min, box.min, c.what);
        expectNear(own.max + CVector(3, 0, 0), box.max, c.what);
    }
}

TEST_F(ModelRenderers, EveryParticleAnimatesItsOwnModelAndGivesItBack)
{
    struct SCase {
        const char* what;
        const char* animation;
        bool plays;   // else the fresh binding's idle channel stays at its first frame
    } const cases[] = {
        { "NULL: the home pose", "NULL", false },
        { "a named animation", "flutter", true },
        { "a name the skeleton lacks", "wave", false },
    };
    for (const SCase& c : cases) {
        if (!CDeformableModelCache::find("petal"))
            deliverPetal();
        CDeformableModelRendererModule* petals = new CDeformableModelRendererModule();
        petals->modelTemplate.setModelName("petal");
        petals->animationName = c.animation;
        CParticleEffect effect({ petals });
        ASSERT_NE(nullptr, petals->modelTemplate.getModelPtr()) << c.what;
        EXPECT_EQ(1, petalReferences()) << c.what;
        SRunning run(effect);
        for (int i = 0; i < 3; i++)
            ASSERT_NE(nullptr, effect.system->addParticle(&run.instance, run.block(effect.system), 0.0f));
        EXPECT_EQ(4, petalReferences()) << c.what;
        effect.system->process(0.5f, &run.instance);
        SParticleSystemInstance* block = run.block(effect.system);
        for (int i = 0; i < 3; i++) {
            ASSERT_NE(nullptr, petals->particleModel(block->records() + i * effect.system->particleSize)) << c.what;
            CDeformableModelInstance& own = *petals->particleModel(block->records() + i * effect.system->particleSize);
            ASSERT_NE(nullptr, own.getModelPtr()) << c.what;
            // The petal's one animation is index 0, as is the idle channel's.
            EXPECT_EQ(0, own.getCurrentAnimation(0)) << c.what;
            // Moved on by the particle's step (30 frames a second).
            EXPECT_FLOAT_EQ(c.plays ? 15.0f : 0.0f, own.getCurrentFrame(0)) << c.what;
        }
        // A removed particle gives its model back; the others keep theirs
        // where the removal moved them.
        effect.system->removeParticle(&run.instance, block, block->records());
        EXPECT_EQ(3, petalReferences()) << c.what;
        EXPECT_NE(nullptr, petals->particleModel(block->records())->getModelPtr()) << c.what;
        run.instance.reset();
        EXPECT_EQ(1, petalReferences()) << c.what;
    }
}

TEST_F(ModelRenderers, AParticleWhoseModelFailedIsSkipped)
{
    deliverFigure();
    CDeformableModelRendererModule* petals = new CDeformableModelRendererModule();
    petals->modelTemplate.setModelName("figure");
    CParticleEffect effect({ petals });
    SRunning run(effect);
    for (int i = 0; i < 3; i++) {
        char* r = effect.system->addParticle(&run.instance, run.block(effect.system), 0.0f);
        petals->attribVector(r, eParticleAttrib_Position) = CVector(2.0f * i, 0, 0);
    }
    // Each drawn figure loads its bones' transform.
    EXPECT_EQ(3, count(drawn(petals, &run.instance), "setTransform("));
    // The middle particle loses its model as a failed cache leaves it.
    SParticleSystemInstance* block = run.block(effect.system);
    petals->particleModel(block->records() + effect.system->particleSize)->setModelPtr(nullptr);
    EXPECT_EQ(2, count(drawn(petals, &run.instance), "setTransform("));
    CBoundingBox3D box;
    petals->calculateBoundingBox(box, &run.instance);
    const CBoundingBox3D own = petals->particleModel(block->records())->getGoodBoundingBox();
    expectNear(own.min, box.min, "min");
    expectNear(own.max + CVector(4, 0, 0), box.max, "max");
}

TEST(RendererRecords, ReadEveryFieldInRecordOrder)
{
    gVizarovev->init();
    const char* const source =
        "<variables>\n<Scroll>\ntype = float-constant\nvalue = 0.5\n</Scroll>\n"
        "<Pivot>\ntype = vector-constant\nvalue = 0, 1, 0\n</Pivot>\n</variables>\n"
        "<frames>\n<Place>\ntype = effect\n</Place>\n</frames>\n"
        "<modules>\n<System>\ntype = particle-system\nchildren = Ribbon, Leaves, Petals\n</System>\n"
        "<Ribbon>\ntype = strip-renderer\nstrip-orientation = 2\ndestination-blend = 1\ntexture = fx_trail\n"
        "use-material = 1\nmaterial = silk\ntexture-repeat = 2\ntexture-offset = Scroll\nlit = 1\n</Ribbon>\n"
        "<Leaves>\ntype = model-renderer\nmodel = leaf\npivot = Pivot\nlit = 1\n</Leaves>\n"
        "<Petals>\ntype = deformable-model-renderer\nmodel = petal\nanimation = flutter\npivot = Pivot\n</Petals>\n"
        "</modules>\n";
    CEffect effect;
    CRecordStream in(effectFile(source));
    DynamicString why;
    ASSERT_TRUE(effect.loadBinary(in, why)) << (const char*)why;
    EXPECT_EQ(0, in.left()) << "read whole";
    ASSERT_EQ(4, effect.getModuleCount());
    ASSERT_EQ(eModuleType_StripRenderer, effect.getModuleFromIndex(1)->getType());
    const CStripRendererModule* ribbon = (const CStripRendererModule*)effect.getModuleFromIndex(1);
    EXPECT_EQ(2u, ribbon->stripOrientation);
    EXPECT_EQ(1u, ribbon->destBlend);
    EXPECT_STREQ("fx_trail", ribbon->texture.getName());
    EXPECT_TRUE(ribbon->useMaterial);
    EXPECT_STREQ("silk", ribbon->materialName);
    EXPECT_EQ(2.0f, ribbon->textureRepeat);
    EXPECT_EQ(effect.getVariable(0), (CVizarovevVariable*)ribbon->textureOffset);
    EXPECT_EQ(1u, ribbon->lit);
    EXPECT_EQ(2u, ribbon->getDisplayListFlags());
    ASSERT_EQ(eModuleType_ModelRenderer, effect.getModuleFromIndex(2)->getType());
    const CModelRendererModule* leaves = (const CModelRendererModule*)effect.getModuleFromIndex(2);
    EXPECT_STREQ("leaf", leaves->model.getModelName());
    EXPECT_EQ(effect.getVariable(1), (CVizarovevVariable*)leaves->pivot);
    EXPECT_EQ(1u, leaves->lit);
    ASSERT_EQ(eModuleType_DeformableModelRenderer, effect.getModuleFromIndex(3)->getType());
    const CDeformableModelRendererModule* petals = (const CDeformableModelRendererModule*)effect.getModuleFromIndex(3);
    EXPECT_STREQ("petal", petals->modelTemplate.getModelName());
    EXPECT_STREQ("flutter", petals->animationName);
    EXPECT_EQ(0u, petals->lit);
    EXPECT_EQ(0x42u, petals->getDisplayListFlags());
    // Each asks its system for what it reads; the ribbon keeps birth order.
    EXPECT_EQ(0x05u, ribbon->attribMask);
    EXPECT_EQ((u32)CParticleSystemModule::kHookKeepOrder, ribbon->hookFlags);
    EXPECT_EQ(0x71u, leaves->attribMask);
    EXPECT_EQ(0x1071u, petals->attribMask);
    EXPECT_EQ(0x18u, petals->hookFlags);
}
