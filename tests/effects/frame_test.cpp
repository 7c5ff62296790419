// Reference frames: the frame list's codes and records with their refusals,
// each kind's transforms for a running instance, and the frame instances
// taken from and given back to the instance's memory.
#include <gtest/gtest.h>

#include <regex>

#include <math.h>

#include "core/math/mathutil.h"
#include "core/memory/debug_print.h"
#include "discbuild/effect_build.h"
#include "effects/vizarovev.h"
#include "effects/vizarovev_effect.h"
#include "effects/vizarovev_variables.h"
#include "effects_support.h"
#include "support/test_support.h"

namespace {

// An effect read from a source of variables and frames.
void loadEffect(CEffect& effect, const std::string& source)
{
    SEffectSourceLists lists;
    std::string error;
    ASSERT_TRUE(parseEffectSource(source, lists, error)) << error;
    // Frames name variables by number, so the variables are read first from the joined bytes.
    // Using one stream for both also checks that the first reader stops exactly where the frames
    // begin.
    CRecordStream in(lists.variables + lists.frames);
    effect.loadVariablesBinary(in);
    effect.frames.loadBinary(in);
    EXPECT_EQ(0, in.left());
}

// An instance of the effect at a placement, its frames computed at time t.
void place(CEffect& effect, CEffectInstance& instance, const CVector& position, const CEulerAngles& angles, float t)
{
    instance.effect = &effect;
    ASSERT_TRUE(effect.setupEffectInstance(&instance));
    // The placement goes in after the setup, and the frames are computed last: a frame instance
    // stores the transforms it was last given, so changing the position alone moves no frame.
    instance.position = position;
    instance.orientation.genMatrix(angles);
    instance.age = t;
    effect.frames.computeAllXForms(t, &instance);
}

void expectXFormNear(const CXForm& expected, const CXForm& actual, const char* what)
{
    for (int i = 0; i < 16; i++) {
        if (i % 4 != 3) {
            EXPECT_NEAR(expected.e[i], actual.e[i], 1e-5f) << what << " element " << i;
        }
    }
}

// A frame code is one signed number: 0 and up picks from the effect's own list, and some negative
// ones pick the shared frames. -3 and -6 name none, and neither does 5, one past the last of five.
// A frame asked for its index must give the same code back.
TEST(ReferenceFrames, CodesNameTheSharedFramesTheListsFramesOrNone)
{
    CEffect effect;
    loadEffect(effect, "<frames>\n<A>\ntype = effect\n</A>\n<B>\ntype = effect\n</B>\n<C>\ntype = orient\n</C>\n"
                       "<D>\ntype = child\n</D>\n<E>\ntype = effect\n</E>\n</frames>\n");
    ASSERT_EQ(5, effect.frames.getFrameCount());
    struct SCase {
        int code;
        const CVizarovevRefFrame* frame;
        int type;
    } const cases[] = {
        { -1, &gZfaScreenFrame, eZfaFrame_Screen },      { -2, &gZfaWorldFrame, eZfaFrame_World },
        { -3, nullptr, 0 },                              { -4, &gZfaVelocityFrame, eZfaFrame_Velocity },
        { -5, &gZfaFaceCameraFrame, eZfaFrame_FaceCamera }, { -6, nullptr, 0 },
        { 0, effect.frames.frames[0], eZfaFrame_Effect }, { 2, effect.frames.frames[2], eZfaFrame_Orient },
        { 3, effect.frames.frames[3], eZfaFrame_Child }, { 4, effect.frames.frames[4], eZfaFrame_Effect },
        { 5, nullptr, 0 },
    };
    for (const SCase& c : cases) {
        const CVizarovevRefFrame* f = effect.frames.getFrame(c.code);
        EXPECT_EQ(c.frame, f) << c.code;
        if (f) {
            EXPECT_EQ(c.type, f->getFrameType()) << c.code;
            EXPECT_EQ(c.code, f->getFrameIndex()) << c.code;
        }
    }

    // Needed only from here on: loading frames works without it, but setting up an instance takes
    // frame instances from the Vizarovev heap.
    gVizarovev->init();
    CEffectInstance instance;
    instance.effect = &effect;
    ASSERT_TRUE(effect.setupEffectInstance(&instance));
    const SZfaFrameInstanceArray& fi = instance.frameInstances;
    // Shared frames have one shared instance each, whichever effect asks; the list's own frames
    // get instances that belong to this effect instance.
    EXPECT_EQ(&gZfaWorldFrameInstance, fi.getFrameInstance(-2));
    EXPECT_EQ(&gZfaScreenFrameInstance, fi.getFrameInstance(-1));
    EXPECT_EQ(&gZfaVelocityFrameInstance, fi.getFrameInstance(-4));
    EXPECT_EQ(&gZfaFaceCameraFrameInstance, fi.getFrameInstance(-5));
    EXPECT_EQ(nullptr, fi.getFrameInstance(-3));
    EXPECT_EQ(nullptr, fi.getFrameInstance(5));
    for (int i = 0; i < 5; i++) {
        ASSERT_NE(nullptr, fi.getFrameInstance(i));
        EXPECT_EQ(&instance, fi.getFrameInstance(i)->owner);
    }
    // Only the five frames of the list cost the instance memory; the shared ones add nothing.
    EXPECT_EQ(5 * (int)sizeof(SZfaFrameInstance), instance.getInstanceMemoryUsed());
}

TEST(ReferenceFrames, EachKindPlacesItsFrameFromTheInstanceItsParentsAndItsVariables)
{
    gVizarovev->init();
    CEffect effect;
    loadEffect(effect, "<variables>\n"
                       "<Offset>\ntype = vector-constant\nvalue = 0, 0, 2\n</Offset>\n"
                       "<Quarter>\ntype = orient-constant\nangles = 0, 90, 0\n</Quarter>\n"
                       "</variables>\n"
                       "<frames>\n"
                       "<Placement>\ntype = effect\n</Placement>\n"
                       "<Still>\ntype = child\n</Still>\n"
                       "<Arm>\ntype = child\nposition-frame = Placement\norientation-frame = Placement\n"
                       "position = Offset\norientation = Quarter\n</Arm>\n"
                       "<Turned>\ntype = orient\nparent = Arm\norientation = Quarter\n</Turned>\n"
                       "</frames>\n");
    CEffectInstance instance;
    const CVector position(10.0f, 20.0f, 30.0f);
    const CEulerAngles angles(0.0f, kPiOver2, 0.0f);   // facing +x
    place(effect, instance, position, angles, 1.0f);
    const SZfaFrameInstanceArray& fi = instance.frameInstances;

    // The effect frame is the instance's placement.
    CXForm placement;
    placement.setupLocalToParent(position, instance.orientation);
    EXPECT_TRUE(placement == fi.getFrameInstance(0)->localToWorld);
    expectXFormNear(inverse(placement), fi.getFrameInstance(0)->worldToLocal, "placement's inverse");

    // A child of the world with a zero offset and no turn is the identity.
    EXPECT_TRUE(kXFormIdentity == fi.getFrameInstance(1)->localToWorld);
    EXPECT_TRUE(kXFormIdentity == fi.getFrameInstance(1)->worldToLocal);

    // The arm: 2 ahead of the placement (along +x), turned a further quarter
    // (now facing -z).
    const SZfaFrameInstance* arm = fi.getFrameInstance(2);
    // The offset 0, 0, 2 is in the placement's axes; heading 90 degrees carries its z onto the
    // world's x, hence 10 + 2 = 12 with y and z as they were.
    const CVector origin = arm->localToWorld.extractTrans();
    EXPECT_NEAR(12.0f, origin.x, 1e-5f);
    EXPECT_NEAR(20.0f, origin.y, 1e-5f);
    EXPECT_NEAR(30.0f, origin.z, 1e-5f);
    const CVector forward = arm->localToWorld.getZAxis_L2P();
    EXPECT_NEAR(0.0f, forward.x, 1e-6f);
    EXPECT_NEAR(-1.0f, forward.z, 1e-6f);
    // A point taken out to the world and back must return, which checks that the arm's two stored
    // transforms undo each other.
    const CVector back = (CVector(1.0f, 2.0f, 3.0f) * arm->localToWorld) * arm->worldToLocal;
    EXPECT_NEAR(1.0f, back.x, 1e-4f);
    EXPECT_NEAR(2.0f, back.y, 1e-4f);
    EXPECT_NEAR(3.0f, back.z, 1e-4f);

    // An orient frame turns with its parent, its origin at the world's.
    const SZfaFrameInstance* turned = fi.getFrameInstance(3);
    EXPECT_TRUE(turned->localToWorld.extractTrans() == CVector(0.0f, 0.0f, 0.0f));
    // Its parent, the arm, is at 180 degrees and its own Quarter adds 90: at 270 degrees z points
    // along -x. The arm's origin at 12, 20, 30 is not passed on.
    EXPECT_NEAR(-1.0f, turned->localToWorld.getZAxis_L2P().x, 1e-6f) << "three quarters: facing -x";
    EXPECT_TRUE(turned->worldToLocal.extractTrans() == CVector(0.0f, 0.0f, 0.0f));

    // Moving the instance moves the arm and never the orient frame's origin.
    place(effect, instance, CVector(-5.0f, 0.0f, 0.0f), angles, 2.0f);
    // fi refers to the instance's own array, so it sees the second placement: -5 + 2 = -3.
    EXPECT_NEAR(-3.0f, fi.getFrameInstance(2)->localToWorld.extractTrans().x, 1e-5f);
    EXPECT_TRUE(fi.getFrameInstance(3)->localToWorld.extractTrans() == CVector(0.0f, 0.0f, 0.0f));
}

TEST(ReferenceFrames, ParentsMayComeLaterAndAreFollowedReplacedAndTheirVariablesDropped)
{
    CEffect effect;
    loadEffect(effect, "<variables>\n<Spin>\ntype = orient-random\n</Spin>\n"
                       "<Lift>\ntype = vector-constant\nvalue = 0, 1, 0\n</Lift>\n</variables>\n"
                       "<frames>\n"
                       "<Tip>\ntype = child\nposition-frame = Hand\norientation-frame = world\nposition = Lift\n"
                       "orientation = Spin\n</Tip>\n"
                       "<Hand>\ntype = orient\nparent = Base\norientation = Spin\n</Hand>\n"
                       "<Base>\ntype = effect\n</Base>\n"
                       "<Loose>\ntype = orient\nparent = velocity\n</Loose>\n"
                       "</frames>\n");
    // Tip is frame 0 but names Hand, frame 1, which in turn names Base, frame 2, so a parent can
    // be resolved to a pointer only once the later frames exist.
    CVizarovevRefFrame* tip = effect.frames.frames[0];
    CVizarovevRefFrame* hand = effect.frames.frames[1];
    CVizarovevRefFrame* base = effect.frames.frames[2];
    CZfaChildFrame* child = static_cast<CZfaChildFrame*>(tip);
    EXPECT_EQ(hand, child->positionFrame);
    EXPECT_EQ(&gZfaWorldFrame, child->orientationFrame);
    EXPECT_EQ(effect.variables[1], child->position);
    EXPECT_TRUE(tip->dependsOnFrame(base)) << "through the hand";
    EXPECT_TRUE(tip->dependsOnFrame(&gZfaWorldFrame));
    EXPECT_FALSE(hand->dependsOnFrame(tip));
    EXPECT_FALSE(base->dependsOnFrame(hand));
    EXPECT_EQ(&gZfaVelocityFrame, static_cast<CZfaOrientFrame*>(effect.frames.frames[3])->parentFrame);

    // The result tells whether a parent was replaced: the first call swaps Hand for Base, and the
    // second finds no Hand left to swap.
    EXPECT_TRUE(tip->updateParentFrames(hand, base));
    EXPECT_EQ(base, child->positionFrame);
    EXPECT_FALSE(tip->updateParentFrames(hand, base));

    // Tip and Hand both use Spin, and both fall back to the shared zero orientation instead of
    // keeping a pointer to the removed variable or null. The list keeps its numbering:
    // variables[1] is still Lift in the next call.
    effect.removeVariablePointer(effect.variables[0]);
    EXPECT_EQ(&kVizarovevConstantZeroOrient, child->orientation);
    EXPECT_EQ(&kVizarovevConstantZeroOrient, static_cast<CZfaOrientFrame*>(hand)->orientation);
    effect.removeVariablePointer(effect.variables[1]);
    EXPECT_EQ(&kVizarovevConstantZeroVector, child->position);
}

TEST(ReferenceFrames, FramesInACircleEndTheirDependencyWalk)
{
    // Parents naming each other: a damaged list, whose walk must still end.
    CEffect effect;
    // The record is the count, then the types of all frames, then each frame's own data. Type 5 is
    // an orient frame, whose data begins with its parent: frame 0 names 1 and frame 1 names 0.
    CRecordStream in(CEffectRecordWriter()
                         .word(2)
                         .word(5)
                         .word(5)
                         .sword(1).sword(-5).word(0)
                         .sword(0).sword(-5).word(0)
                         .data());
    effect.frames.loadBinary(in);
    // 0 leads to 1 and back to 0, so a frame can depend on itself. The world frame is not in the
    // circle, and a search for it would go round forever if the walk did not stop on its own.
    EXPECT_TRUE(effect.frames.frames[0]->dependsOnFrame(effect.frames.frames[0]));
    EXPECT_FALSE(effect.frames.frames[0]->dependsOnFrame(&gZfaWorldFrame));
}

TEST(FrameInstances, TooManyOrTooLittleMemoryFailTheSetupAndGiveEverythingBack)
{
    gVizarovev->init();
    // 97 frames load; an instance of them can't start.
    CEffectRecordWriter many;
    // Type 3, the effect frame, has no data of its own, so a count and 97 type words are the whole
    // list.
    many.word(97);
    for (int i = 0; i < 97; i++)
        many.word(3);
    CEffect effect;
    CRecordStream in(many.data());
    effect.frames.loadBinary(in);
    EXPECT_EQ(97, effect.frames.getFrameCount());
    CEffectInstance instance;
    instance.effect = &effect;
    bool ok = true;
    const std::string report = captureReport([&] { ok = effect.setupEffectInstance(&instance); });
    EXPECT_FALSE(ok);
    EXPECT_NE(std::string::npos,
              report.find("*** ERROR *** SZfaFrameInstanceArray::setFrameInstanceCount - count 97 exceeds max of 96"));
    EXPECT_NE(std::string::npos, report.find("VIZAROVEV: Failed to set frame instance count of 97! (max is 96)"));
    EXPECT_EQ(0, instance.frameInstances.getCount());

    // A heap with room for two frame instances: the third fails.
    const int block = ((int)sizeof(SZfaFrameInstance) + CVizarovev::kHeapAlignment - 1) /
                      CVizarovev::kHeapAlignment * CVizarovev::kHeapAlignment;
    // block is the instance size rounded up to the heap's alignment, the space one allocation
    // takes. Holding on to all but two blocks leaves room for two instances and not for a third.
    const unsigned kept = gVizarovevHeap.allocMemory(CVizarovev::kHeapSize - 2 * block);
    ASSERT_NE(0u, kept);
    CEffectInstance small;
    const std::string full = captureReport([&] {
        ok = small.frameInstances.setFrameInstanceCount(3, &small);
        // Flushed inside the capture, so that text still waiting in the debug buffer lands in this
        // report.
        debugPrintFlush();
    });
    EXPECT_FALSE(ok);
    EXPECT_NE(std::string::npos, full.find("Vizarovev heap full, cannot allocate frame instances."));
    EXPECT_EQ(0, small.frameInstances.getCount());
    EXPECT_EQ(2 * block, gVizarovevHeap.totalFreeBytes()) << "the blocks taken are given back";
    // The failed call leaves the array usable: two instances fill the remaining space exactly.
    EXPECT_TRUE(small.frameInstances.setFrameInstanceCount(2, &small));
    small.frameInstances.reset();
    gVizarovevHeap.freeMemory(kept);
    // The whole heap is free again, so neither of the failed setups kept a block.
    EXPECT_EQ(CVizarovev::kHeapSize, gVizarovevHeap.totalFreeBytes());
}

TEST(ReferenceFrames, UnknownTypesParentsThatNameNoFrameAndCountsBeyondTheDataAreRefused)
{
    // message is a regular expression, which is why its parentheses are escaped. A child's four
    // words are position frame, orientation frame, position and orientation, so -3 in the first is
    // a bad parent and -5 in the third is an orientation where a vector belongs. In the count
    // case, 1000 is measured against the single word, 4 bytes, that follows it.
    struct SCase {
        const char* what;
        std::string bytes;
        const char* message;
    } const cases[] = {
        { "type 6", CEffectRecordWriter().word(1).word(6).data(), "createNewReferenceFrame\\(\\) - Unknown frame type 6" },
        { "type 1", CEffectRecordWriter().word(2).word(3).word(1).data(),
          "createNewReferenceFrame\\(\\) - Unknown frame type 1" },
        { "a child whose position frame is none",
          CEffectRecordWriter().word(1).word(4).sword(-3).sword(-2).sword(-4).sword(-5).data(),
          "VIZAROVEV: Reference frame 0 names parent frame -3, which is not a frame" },
        { "an orient frame whose parent is beyond the list",
          CEffectRecordWriter().word(2).word(3).word(5).sword(2).sword(-5).word(0).data(),
          "VIZAROVEV: Reference frame 1 names parent frame 2, which is not a frame" },
        { "a frame count beyond the data", CEffectRecordWriter().word(1000).word(3).data(),
          "CVizarovevRefFrameArray: 1000 entries but only 4 bytes left" },
        { "a child's offset naming an orientation",
          CEffectRecordWriter().word(1).word(4).sword(-2).sword(-2).sword(-5).sword(-5).data(),
          "Variable with -5 index not a vector variable in effect" },
    };
    for (const SCase& c : cases) {
        // Each case reads into a new effect, and refusalOf clears the stored reason before and
        // after, so no case can pass on the reason of the one before.
        const std::string reason = refusalOf([&] {
            CEffect effect;
            CRecordStream in(c.bytes);
            effect.frames.loadBinary(in);
        });
        EXPECT_TRUE(std::regex_search(reason, std::regex(c.message))) << c.what << ": " << reason;
    }
}

}   // namespace
