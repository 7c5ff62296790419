// Effect instances: the states an instance passes through as it is
// processed, its attachment, drawing through one display-list node with
// hibernation and waking, and instance memory that grows.
#include <gtest/gtest.h>

#include <string.h>

#include <memory>
#include <vector>

#include "core/math/box3d.h"
#include "discbuild/effect_build.h"
#include "effects/vizarovev.h"
#include "effects/vizarovev_effect.h"
#include "effects_support.h"
#include "render/scene/display_list.h"

namespace {

// A particle system as processing sees it: a count of live particles.
class CCountingSystem : public CVizarovevModule {
public:
    int getType() const override { return eModuleType_ParticleSystem; }
    int getMemorySizeInBytes() const override { return sizeof(*this); }
    // Set by the test before a frame, so it decides whether a released instance may end in that
    // frame.
    int getParticleCount(CEffectInstance*) const override { return particles; }
    void process(float, CEffectInstance*) override { processed++; }
    int particles = 0, processed = 0;
};

// A drawing module whose box is a cube of half size 1 about its centre.
class CBoxModule : public CVizarovevModule {
public:
    CBoxModule(const CVector& centre, u32 displayFlags, s32 key) : centre(centre), displayFlags(displayFlags)
    {
        // Both the base flag and the key belong to the module, not to the display flags, which
        // only reach the node through getDisplayListFlags.
        flags |= kFlagDraws;
        renderKey = key;
    }
    int getMemorySizeInBytes() const override { return sizeof(*this); }
    void calculateBoundingBox(CBoundingBox3D& box, CEffectInstance*) override
    {
        // The box is given in world coordinates: the instance's position is not added. A centre at
        // x = 40 therefore puts max.x at 41 wherever the instance stands.
        box = CBoundingBox3D(centre - CVector(1, 1, 1), centre + CVector(1, 1, 1));
    }
    u32 getDisplayListFlags() const override { return displayFlags; }
    void render(SDisplayListCallbackInfo*, CEffectInstance*) override { rendered++; }
    CVector centre;
    u32 displayFlags;
    int rendered = 0;
};

// An effect with one effect frame, the modules given at the top level.
class CTestEffect : public CEffect {
public:
    // Builds a working effect without a file by feeding small records in memory to the ordinary
    // loaders. The modules come from new and are left to the effect; the tests delete only a
    // module they did not hand over.
    explicit CTestEffect(std::vector<CVizarovevModule*> top, f32 duration = 0.0f)
    {
        defaultDuration = duration;
        CRecordStream frameList(CEffectRecordWriter().word(1).word(3).data());
        frames.loadBinary(frameList);
        std::vector<s32> indices;
        for (CVizarovevModule* m : top) {
            m->owner = this;
            // The index is the module's place in the argument list, counted before the increment
            // below. The draw record names modules by this number, so the order given to the
            // constructor shows up in the drawing test's expectations.
            m->moduleIndex = moduleCount;
            indices.push_back(moduleCount);
            modules[moduleCount++] = m;
        }
        CRecordStream record(CEffectRecordWriter().moduleRecord(0, -1, -1, true, 0, indices).data());
        // The effect is itself a module, and its record lists the indices gathered above as its
        // top level. The qualified call runs the base class loader alone, whatever CEffect may
        // override.
        CVizarovevModule::loadBinary(record);
        // Can only be taken once the frame list has been loaded.
        frame = frames.frames[0];
        // Comes last, when the modules, the record and the frame are all in place.
        cache();
    }
};

// Starts an instance by hand, without the manager, so a test holds both objects directly. It
// returns void because ASSERT_TRUE needs that; a failed assertion leaves only this function, and
// the calling test goes on.
void start(CEffect& effect, CEffectInstance& instance)
{
    instance.effect = &effect;
    instance.duration = effect.defaultDuration;
    instance.state = eEffectInstance_Active;
    ASSERT_TRUE(effect.setupEffectInstance(&instance));
}

TEST(EffectInstance, StatesFollowDurationReleaseAndLiveParticles)
{
    gVizarovev->init();
    const int A = eEffectInstance_Active, R = eEffectInstance_Released, I = eEffectInstance_Inactive;
    struct SCase {
        const char* what;
        f32 duration;
        bool withSystem;
        bool systemEnabled;
        // One entry for each entry of states, because the loop runs over states and indexes both.
        // Rows without a system never read theirs.
        std::vector<int> particles;   // before each frame
        std::vector<int> states;      // after each frame of 0.5 s
    } const cases[] = {
        { "runs out at 2.0 without particles", 2.0f, false, true, { 0, 0, 0, 0, 0 }, { A, A, A, R, I } },
        { "unlimited", 0.0f, false, true, { 0, 0, 0, 0, 0, 0 }, { A, A, A, A, A, A } },
        { "released, ends when its particles are gone", 1.0f, true, true, { 3, 3, 2, 1, 0 }, { A, R, R, R, I } },
        { "a disabled system holds nothing back", 1.0f, true, false, { 3, 3, 3 }, { A, R, I } },
    };
    // Release and end take separate frames. With a duration of 2.0 the age is 0.5, 1.0 and 1.5
    // while active, reaches 2.0 and is released, and the next frame ends it. In the third row the
    // age reaches 1.0 in frame 2, but the counts 2 and 1 hold the instance in the released state
    // until the 0 of frame 5.
    for (const SCase& c : cases) {
        CCountingSystem* system = new CCountingSystem();
        system->enabled = c.systemEnabled;
        std::vector<CVizarovevModule*> top;
        if (c.withSystem)
            top.push_back(system);
        else
            delete system;
        CTestEffect effect(top, c.duration);
        CEffectInstance instance;
        start(effect, instance);
        for (size_t f = 0; f < c.states.size(); f++) {
            // Must be set before process, which asks the system for its count.
            if (c.withSystem)
                system->particles = c.particles[f];
            effect.process(0.5f, &instance);
            EXPECT_EQ(c.states[f], instance.state) << c.what << ", frame " << f;
            // The age still advances in the frame that ends the instance, so five frames give 2.5
            // even when the last state is inactive.
            EXPECT_FLOAT_EQ(0.5f * (f + 1), instance.age) << c.what;
        }
        // An ended instance stands still.
        effect.process(0.5f, &instance);
        // Only ended rows are checked; the unlimited one is still active and has moved on from 3.0
        // to 3.5.
        if (instance.state == I) {
            EXPECT_FLOAT_EQ(0.5f * c.states.size(), instance.age) << c.what;
        }
    }

    // Hibernating: nothing is processed and the age stands.
    CCountingSystem* system = new CCountingSystem();
    CTestEffect effect({ system });
    CEffectInstance instance;
    start(effect, instance);
    effect.process(0.25f, &instance);
    instance.state = eEffectInstance_Hibernating;
    effect.process(0.25f, &instance);
    // The single call is the one made while active. The age can be compared exactly because 0.25
    // has an exact binary form.
    EXPECT_EQ(1, system->processed);
    EXPECT_EQ(0.25f, instance.age);
}

TEST(EffectInstance, AnAttachmentMovesTheInstanceAndItsEffectFrame)
{
    gVizarovev->init();
    CTestEffect effect({});
    CEffectInstance instance;
    start(effect, instance);
    CVector follow(3, 4, 5);
    CMatrix turned;
    turned.genMatrix(CEulerAngles(0.0f, 1.5707964f, 0.0f));
    // Set directly while attachOrientation is not yet given, to show that a missing pointer leaves
    // the orientation alone instead of resetting it.
    instance.orientation = turned;
    instance.attachKind = eEffectAttach_PositionAndOrientation;
    // The instance keeps the address, not the value, so follow has to outlive the processing. The
    // later assignment to follow reaches the instance with no further call.
    instance.attachPosition = &follow;
    effect.process(0.1f, &instance);
    EXPECT_TRUE(instance.position == follow);
    EXPECT_TRUE(instance.orientation == turned) << "no orientation pointer: kept";
    // The effect frame has to move in the same process call as the instance, or whatever is placed
    // by that frame would lag behind.
    EXPECT_TRUE(instance.frameInstances.getFrameInstance(0)->localToWorld.extractTrans() == follow);

    follow = CVector(-1, 0, 2);
    CMatrix identity;
    identity.identity();
    instance.attachOrientation = &identity;
    effect.process(0.1f, &instance);
    EXPECT_TRUE(instance.position == follow);
    EXPECT_TRUE(instance.orientation == identity);

    // Unattached, what was set stays.
    instance.attachKind = eEffectAttach_None;
    instance.position = CVector(9, 9, 9);
    effect.process(0.1f, &instance);
    EXPECT_TRUE(instance.position == CVector(9, 9, 9));
}

struct SSetupSeen {
    CDisplayListNode* node = nullptr;
    int calls = 0;
};

// The data pointer comes back untyped, so setupCallbackData must point to an SSetupSeen whenever
// this callback is installed.
void noteSetup(CDisplayList&, CDisplayListNode* node, void* data)
{
    SSetupSeen* seen = (SSetupSeen*)data;
    seen->node = node;
    seen->calls++;
}

class EffectDrawing : public testing::Test {
protected:
    void SetUp() override
    {
        gVizarovev->init();
        list.reset(new CDisplayList);
        see(CBoundingBox3D(CVector(-10, -10, -10), CVector(10, 10, 10)));
    }
    // Empties the list and gives both volumes the same box, so one box settles what counts as
    // seen. Called again whenever a test moves the view or needs the node count to start from 0.
    void see(const CBoundingBox3D& box)
    {
        list->reset();
        list->visibleVolume.setToBox(box);
        list->masterClipVolume.setToBox(box);
    }
    std::unique_ptr<CDisplayList> list;
};

TEST_F(EffectDrawing, OneNodeDrawsTheVisibleModulesByGroupFarthestFirst)
{
    // The modules get indices 0 to 4 in the order of the effect's list below. The view box reaches
    // 10 each way, so the first three lie inside it, while the cube of unseen starts at x = 39.
    CBoxModule* nearLit = new CBoxModule(CVector(0, 0, 2), 0x2, 4);
    CBoxModule* farUnlit = new CBoxModule(CVector(0, 0, 8), 0x42, 4);
    CBoxModule* first = new CBoxModule(CVector(0, 5, 0), 0xC2, -1);
    CBoxModule* unseen = new CBoxModule(CVector(40, 0, 0), 0x2, 4);
    // Placed far down on purpose: if a disabled module counted for the bounds, min.y would be -31.
    CBoxModule* off = new CBoxModule(CVector(0, -30, 0), 0x2, 4);
    off->enabled = false;
    CTestEffect effect({ nearLit, farUnlit, first, unseen, off });
    effect.sortBias = 2.5f;
    CEffectInstance instance;
    start(effect, instance);
    SSetupSeen seen;
    // The callback runs inside addToDisplayList, so it has to be installed before that call.
    instance.setupCallback = noteSetup;
    instance.setupCallbackData = &seen;

    effect.addToDisplayList(*list, &instance);
    ASSERT_EQ(1, list->nodeCount);
    const CDisplayListNode& node = list->nodes[0];
    // The callback receives the node stored in the list itself, not a copy, so changes it makes
    // would reach the drawing.
    EXPECT_EQ(&node, seen.node);
    EXPECT_EQ(1, seen.calls);
    EXPECT_EQ(2.5f, node.sortBias);
    // Transparent and sorted by depth; not every visible module is unlit;
    // one asks for bit 0x80.
    EXPECT_EQ(0x2082u, node.flags & ~(u32)eDLNodeNoInstance);

    // The node carries the record as untyped user data, and the render callback finds the effect,
    // the instance and the groups through it.
    const SEffectDrawRecord* record = (const SEffectDrawRecord*)node.userData;
    EXPECT_EQ(&effect, record->effect);
    EXPECT_EQ(&instance, record->instance);
    ASSERT_EQ(1, record->groups[0].count) << "key -1 first";
    EXPECT_EQ(2, record->groups[0].modules[0]);
    ASSERT_EQ(2, record->groups[1].count) << "the unseen and the disabled left out";
    // Both have key 4 and share a group, in which depth decides: z = 8 goes before z = 2.
    EXPECT_EQ(1, record->groups[1].modules[0]) << "farthest first";
    EXPECT_EQ(0, record->groups[1].modules[1]);
    // A count of -1 ends the groups.
    EXPECT_EQ(-1, record->groups[2].count);
    // The bounds take the unseen module, not the disabled one.
    EXPECT_EQ(41.0f, instance.bounds.max.x);
    EXPECT_EQ(-1.0f, instance.bounds.min.y);

    // The callback draws what the record lists, while it and its parent are
    // enabled.
    SDisplayListCallbackInfo info;
    memset((void*)&info, 0, sizeof(info));
    // The node is the only field filled in, the rest being zero, so the callback has to reach
    // everything through it.
    info.node = &list->nodes[0];
    effectRenderCallback(&info);
    EXPECT_EQ(1, nearLit->rendered);
    EXPECT_EQ(1, farUnlit->rendered);
    EXPECT_EQ(1, first->rendered);
    EXPECT_EQ(0, unseen->rendered);
    // The record was built while this module was enabled and still lists it. The enabled state is
    // therefore read again at drawing time, and only the other counts rise.
    farUnlit->enabled = false;
    effectRenderCallback(&info);
    EXPECT_EQ(1, farUnlit->rendered);
    EXPECT_EQ(2, nearLit->rendered);

    // A disabled effect draws nothing.
    list->reset();
    effect.enabled = false;
    effect.addToDisplayList(*list, &instance);
    EXPECT_EQ(0, list->nodeCount);
}

TEST_F(EffectDrawing, UnseenEndlessInstancesHibernateAndWakeWhenTheirBoundsAreSeen)
{
    const int A = eEffectInstance_Active, H = eEffectInstance_Hibernating;
    struct SCase {
        const char* what;
        f32 duration;
        CVector position;
        bool attached;
        bool codeInput;
        int state;
    } const cases[] = {
        { "unseen, far, endless", 0.0f, CVector(100, 0, 0), false, false, H },
        { "within the test sphere", 0.0f, CVector(10.5f, 0, 0), false, false, A },
        { "with a duration", 3.0f, CVector(100, 0, 0), false, false, A },
        { "attached", 0.0f, CVector(100, 0, 0), true, false, A },
        { "with a code input", 0.0f, CVector(100, 0, 0), false, true, A },
    };
    for (const SCase& c : cases) {
        CBoxModule* box = new CBoxModule(CVector(100, 0, 0), 0x2, 1);
        CTestEffect effect({ box }, c.duration);
        if (c.codeInput)
            effect.codeInputCount = 1;
        CEffectInstance instance;
        start(effect, instance);
        instance.position = c.position;
        if (c.attached) {
            instance.attachKind = eEffectAttach_PositionAndOrientation;
            // Pointing at its own position attaches the instance without moving it, so the
            // attachment is the only difference from the first row.
            instance.attachPosition = &instance.position;
        }
        see(CBoundingBox3D(CVector(-10, -10, -10), CVector(10, 10, 10)));
        effect.addToDisplayList(*list, &instance);
        EXPECT_EQ(0, list->nodeCount) << c.what;
        EXPECT_EQ(c.state, instance.state) << c.what;
    }

    // Asleep, its last bounds unseen, it stays so and keeps them; seen, it
    // wakes and is drawn in the same call.
    CBoxModule* box = new CBoxModule(CVector(100, 0, 0), 0x2, 1);
    CTestEffect effect({ box });
    CEffectInstance instance;
    start(effect, instance);
    instance.position = CVector(100, 0, 0);
    effect.addToDisplayList(*list, &instance);
    ASSERT_EQ(H, instance.state);
    // The first call put it to sleep; this one shows that a second unseen call neither wakes it
    // nor clears its bounds.
    effect.addToDisplayList(*list, &instance);
    EXPECT_EQ(H, instance.state);
    EXPECT_EQ(101.0f, instance.bounds.max.x);
    // The kept bounds run from x = 99 to 101, inside the new view. Without them a sleeping
    // instance would have nothing to be tested against.
    see(CBoundingBox3D(CVector(90, -10, -10), CVector(110, 10, 10)));
    effect.addToDisplayList(*list, &instance);
    EXPECT_EQ(A, instance.state);
    EXPECT_EQ(1, list->nodeCount);
}

TEST(EffectInstanceMemory, GrowingKeepsTheBytesAndAFailureKeepsTheBlock)
{
    gVizarovev->init();
    // The same steps run on both heaps, since useEffectsHeap picks where the block lives. It is
    // set before the first allocation and stays unchanged until the block is freed.
    for (bool effectsHeap : { true, false }) {
        CEffectInstance instance;
        instance.useEffectsHeap = effectsHeap;
        u8* block = (u8*)instance.allocInstanceMemory(64);
        ASSERT_NE(nullptr, block);
        for (int i = 0; i < 64; i++)
            block[i] = (u8)i;
        // The old size is passed along with the new one. From here on only the returned pointer is
        // used, because the block may have moved.
        u8* grown = (u8*)instance.reallocInstanceMemory(block, 64, 300);
        ASSERT_NE(nullptr, grown) << effectsHeap;
        for (int i = 0; i < 64; i++)
            ASSERT_EQ((u8)i, grown[i]) << effectsHeap;
        u8* shrunk = (u8*)instance.reallocInstanceMemory(grown, 300, 16);
        ASSERT_NE(nullptr, shrunk);
        // Byte 15 is the last that fits in 16 bytes, so it shows that shrinking keeps the front of
        // the block up to its new end.
        EXPECT_EQ(15, shrunk[15]);
        // Only this heap has a fixed size that a request can be sure to exceed.
        if (effectsHeap) {
            // Beyond the effects heap: null, the old block still held.
            EXPECT_EQ(nullptr, instance.reallocInstanceMemory(shrunk, 16, CVizarovev::kHeapSize + 128));
            EXPECT_EQ(15, shrunk[15]);
        }
        // Freed once, through the latest pointer; the refused growth left that pointer as the
        // owner.
        instance.freeInstanceMemory(shrunk);
    }
}

}   // namespace
