// AI characters run headless in the sample disc's first hall, on its
// walkable mesh, frame by frame as the game steps them: a walker whose walk
// animation carries it (root motion) patrols four points twice round and
// walks round a second character standing in its way. The AI's debug
// drawing of a character walking to the hall's door is a golden picture.
#include <gtest/gtest.h>
#include <math.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "animation/animation_file.h"
#include "animation/skeleton.h"
#include "support/character_fixture.h"
#include "characters/ai_controller_base.h"
#include "characters/ai_goals.h"
#include "characters/character_script.h"
#include "characters/script_walk_info.h"
#include "core/text/strlist.h"
#include "framework/dromel.h"
#include "console/gx_state.h"
#include "platform/gx/wiirend.h"
#include "core/io/woxstream_memory.h"
#include "render/resources/font.h"
#include "render/resources/mini3d.h"
#include "render/resources/texture_cache.h"
#include "render/scene/display_list.h"
#include "render/scene/display_list_prim.h"
#include "render/scene/editor_tools.h"
#include "support/backend_support.h"
#include "support/disc_source_paths.h"
#include "support/disc_support.h"
#include "support/display_list_draw_support.h"
#include "support/font_support.h"
#include "support/golden_support.h"
#include "support/material_support.h"
#include "support/script_support.h"
#include "support/skeleton_support.h"
#include "support/test_support.h"
#include "world/navmesh.h"

namespace {

// Every step uses this fixed delta, so frame counts turn into time directly: the 900-frame limit
// in the script test is 30 seconds.
const float kRunFrame = 1.0f / 30.0f;
// The walk carries the walker 0.2 a frame (6 a second); it turns at most
// 4 radians a second.
const float kWalkStep = 0.2f;
// Turned into a per-frame limit in step(): 4 / 30 is about 0.133 radians, so a half turn takes
// about 24 frames.
const float kTurnRate = 4.0f;
// These index the skeleton's animations, so they must keep the order in which SetUp lists them in
// source.animations.
enum { kAnimBind, kAnimStand, kAnimWalk };

// Walkers share one skeleton, walk file and model, all held by value in the fixture. Characters
// and animations point into them, so TearDown undoes those links before the members are destroyed.
class AiHallRun : public CharacterTest {
protected:
    void SetUp() override
    {
        CharacterTest::SetUp();
        SSkeletonSource source;
        source.bones = { { "root", -1 } };
        // The animations start without files of their own; only the walk gets motion data, further
        // down. Its 31 frames here match the frameCount given to that data.
        source.animations = { fileLessAnimation("bind", 1), fileLessAnimation("stand", 31),
                              fileLessAnimation("walk", 31) };
        source.animations[kAnimWalk].followOn = -3;   // loops
        captureReport([&] { loadSkeletonSource(skeleton, source, "walker.skb"); });
        SAnimationFileSource walk;
        walk.frameCount = 31;
        // Two keys are enough for a steady pace: 30 * 0.2 = 6 units along z over 30 frame
        // intervals, which is 0.2 a frame.
        walk.rootPosition = { { 0, { 0, 0, 0 } }, { 30, { 0, 0, 30 * kWalkStep } } };
        const std::string bytes = animationFileBytes(walk);
        CInStreamMemory in(bytes.data(), (int)bytes.size());
        DynamicString error;
        ASSERT_TRUE(walkFile.loadStreamBinary(in, error)) << (const char*)error;
        // The animation is given the address of the member walkFile, so the file has to outlive
        // its use by the skeleton.
        skeleton.animation(kAnimWalk)->setAnimationDataPtr(&skeleton, &walkFile);
        nameTestModel(model, "walker.dfm", &skeleton);
    }
    void TearDown() override
    {
        // The model instances let go of the fixture's model first, while the characters still
        // exist; the base TearDown comes last.
        for (CTestCharacter* c : rigged)
            c->modelInstance.setModelPtr(nullptr);
        for (int i = 0; i < skeleton.getAnimationCount(); i++)
            skeleton.animation(i)->freeMemory();
        CharacterTest::TearDown();
    }
    // A character on the walker's rig, its walk playing.
    CTestCharacter* makeWalker(const char* name, const CVector& at)
    {
        CTestCharacter* c = makeCharacter(name, at);
        c->modelInstance.setModelName("walker.dfm");
        c->modelInstance.setModelPtr(&model);
        c->setAnimation(kAnimWalk, 0.0f, 0.0f, 0);
        // Anything that points at the fixture's model has to be listed here, or TearDown would not
        // detach it.
        rigged.push_back(c);
        return c;
    }
    // One frame of an AI character as its control step runs it: the
    // autonomy step (the walk advances), the AI, then the collision step and
    // the turn.
    static void step(CTestCharacter* c, CAiControllerBase& ai)
    {
        c->processAutonomy(kRunFrame);
        // The limit is an angle for one frame, not a rate per second, so it is scaled by the frame
        // time. It is set before the AI and the collision step run.
        c->headingRateLimit = kTurnRate * kRunFrame;
        ai.updateTimers(kRunFrame);
        ai.process(kRunFrame);
        c->process(kRunFrame);
    }

    CSkeleton skeleton;
    CSkeletalAnimationFile walkFile;
    CDeformableModel model;
    // Borrowed pointers, kept only so that TearDown can detach the model from each character.
    std::vector<CTestCharacter*> rigged;
};

// Height is left out, so a small difference in y cannot affect the arrival and clearance checks.
float horizontalDistance(const CVector& a, const CVector& b)
{
    return sqrtf((a.x - b.x) * (a.x - b.x) + (a.z - b.z) * (a.z - b.z));
}

TEST_F(AiHallRun, AWalkerPatrolsFourPointsTwiceRoundAndWalksRoundACharacterInItsWay)
{
    ASSERT_NO_FATAL_FAILURE(loadHall());
    ASSERT_NO_FATAL_FAILURE(loadHallMesh());
    // Made out of name order: the route goes A, B, C, D.
    const struct {
        const char* name;
        CVector at;
    } points[] = {
        { "Walker_Patrol_C", CVector(12.0f, 0.0f, 30.0f) },
        { "Walker_Patrol_A", CVector(-12.0f, 0.0f, -8.0f) },
        { "Walker_Patrol_D", CVector(-12.0f, 0.0f, 30.0f) },
        { "Walker_Patrol_B", CVector(12.0f, 0.0f, -8.0f) },
    };
    std::vector<CActor*> candidates;
    for (const auto& p : points)
        candidates.push_back(make(p.name, p.at));
    // A name outside the route's pattern, so the count of 4 below also shows that the list is
    // filtered.
    candidates.push_back(make("Elsewhere", CVector(0.0f, 0.0f, 0.0f)));
    // The same positions in name order: points[1] is A, points[3] is B, points[0] is C and
    // points[2] is D. That lets route be indexed by the patrol's current point.
    const CVector route[] = { points[1].at, points[3].at, points[0].at, points[2].at };

    CTestCharacter* walker = makeWalker("Walker", CVector(-12.0f, 0.0f, -14.0f));
    // Standing on the way from A to B.
    CTestCharacter* blocker = makeCharacter("Blocker", CVector(0.0f, 0.0f, -8.0f));
    // Only the walker gets a controller and is stepped. The blocker could move only by being
    // pushed, which the position check at the end would show.
    CAiControllerBase ai(walker);
    ai.setup();
    CPatrolGoal* patrol = (CPatrolGoal*)ai.findGoal(eGoalPatrol);
    // The pattern is in lower case and the actors' names are not, so finding all four needs a
    // match that ignores case.
    patrol->setRouteName("walker_patrol_*");
    ASSERT_TRUE(patrol->buildPatrolList(candidates.data(), (int)candidates.size()));
    ASSERT_EQ(patrol->getPointCount(), 4);

    std::vector<int> reached;
    std::vector<float> reachedDistance;
    int strafeFrames = 0;
    float closestToBlocker = 1e9f;
    float longestStep = 0.0f;
    int frame = 0;
    // The legs up to the eighth arrival add up to 6 + 24 + 38 + 24 + 38 + 24 + 38 + 24 = 216
    // units, or 1080 frames at full pace. The rest is room for turning and for the detour.
    const int kMaxFrames = 4000;
    captureReport([&] {
        for (; frame < kMaxFrames && reached.size() < 8; frame++) {
            // Status is sampled before the step so that only the change from en route to at point
            // counts. A walker staying at a point for several frames is recorded once.
            const int statusBefore = patrol->getStatus();
            const CVector before = walker->getPos();
            step(walker, ai);
            longestStep = std::max(longestStep, horizontalDistance(before, walker->getPos()));
            if (walker->controlFlags & CAiControllerBase::kControlStrafe)
                strafeFrames++;
            // Measured from centre to centre on every frame, so even a brief overlap would lower
            // the minimum.
            closestToBlocker = std::min(closestToBlocker, horizontalDistance(walker->getPos(), blocker->getPos()));
            if (statusBefore == CPatrolGoal::eStatusEnRoute && patrol->getStatus() == CPatrolGoal::eStatusAtPoint) {
                reached.push_back(patrol->getCurrentPoint());
                reachedDistance.push_back(horizontalDistance(walker->getPos(), route[patrol->getCurrentPoint()]));
            }
        }
    });
    ASSERT_EQ(reached.size(), 8u) << "in " << frame << " frames, at " << walker->getPos().x << ", "
                                  << walker->getPos().z;
    for (size_t i = 0; i < reached.size(); i++) {
        // Two rounds give 0, 1, 2, 3, 0, 1, 2, 3, so a skipped or repeated point fails at its own
        // index.
        EXPECT_EQ(reached[i], (int)(i % 4)) << i;
        // Reached within the patrol's tolerance along the path.
        EXPECT_LE(reachedDistance[i], 5.0f + kWalkStep) << i;
    }
    EXPECT_GT(strafeFrames, 0) << "the avoidance stepped it sideways";
    // Two capsules of radius 1 touch when their centres are 2 apart; 0.05 is leeway.
    EXPECT_GE(closestToBlocker, 2.0f - 0.05f) << "the two capsules never overlapped";
    EXPECT_EQ(blocker->getPos(), CVector(0.0f, 0.0f, -8.0f));
    // The walk sets the pace: the AI only turns its root motion.
    EXPECT_LE(longestStep, kWalkStep + 1e-4f);
    // At least one frame must cover more than 0.18, so the upper bound above cannot be met by a
    // walk that was slow throughout.
    EXPECT_GT(longestStep, kWalkStep * 0.9f);
    EXPECT_NEAR(walker->getPos().y, 0.0f, 0.05f) << "on the floor all the way";
}

// A walker a level script commands: its controller is its own, and the
// script's callbacks it is asked to call are recorded (the function each
// event holds, and the name passed with it).
class CScriptedWalker : public CTestCharacter {
public:
    // Null until the test assigns ai, which it does after the character's own set-up.
    CAiControllerBase* getAiController() override { return ai.get(); }
    // Recorded with an empty name, so a call of this form looks the same as a by-name call that
    // passes an empty string.
    void callEventCommandPassingThis(const CEventCommand& command) override
    {
        calls.push_back({ &command, command.getFunction(), "" });
    }
    void callEventCommandPassingThisAndDestName(const CEventCommand& command, const char* destName) override
    {
        calls.push_back({ &command, command.getFunction(), destName });
    }
    struct SCall {
        // Kept as an address so the test can check which of the walker's events fired. The
        // function beside it is read at the time of the call, so a later change to the event does
        // not alter the record.
        const CEventCommand* event;
        u32 function;
        std::string destName;
    };
    std::unique_ptr<CAiControllerBase> ai;
    std::vector<SCall> calls;
};

TEST_F(AiHallRun, AScriptsWalkToAPointOrAnActorCallsItsCallbackOnArrival)
{
    ASSERT_NO_FATAL_FAILURE(loadHall());
    ASSERT_NO_FATAL_FAILURE(loadHallMesh());
    // The virtual machine and the script classes are brought up before the native is called by
    // class name and signature below; kill() at the end of the test matches this.
    DromelVirtualMachine::init();
    scriptExportClass("CCharacter", nullptr, -1);
    CCharacter::initClass_IMPL();
    CharacterGlobals::initClass();
    CharacterTypesGlobals::initClass();
    SScriptWalkInfo::initClass();

    CLevelActor* door = make("Door", CVector(10.0f, 0.0f, 24.0f));
    // A null destActor means the walk goes to dest; otherwise the actor's position is the goal and
    // dest stays zero. destName is the name the callback is expected to receive, empty for a plain
    // point.
    const struct {
        CVector from;
        CActor* destActor;
        CVector dest;
        u32 function;
        const char* destName;
    } cases[] = {
        { CVector(-10.0f, 0.0f, -12.0f), nullptr, CVector(-10.0f, 0.0f, 20.0f), 0x40, "" },
        // The walker before stays where it arrived, out of this one's way.
        { CVector(12.0f, 0.0f, -8.0f), door, CVector(0.0f, 0.0f, 0.0f), 0x7c, "Door" },
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.destName);
        CScriptedWalker* walker = make<CScriptedWalker>(k.destActor ? "Porter" : "Walker", k.from);
        DynamicString error;
        CStrList warnings;
        ASSERT_TRUE(walker->setupGracefully(error, warnings)) << (const char*)error;
        walker->setPhysicsMode(ePhysicsModeLocked);
        // The same rigging as makeWalker, done by hand because this walker is a CScriptedWalker.
        // It has to be added to rigged as well.
        walker->modelInstance.setModelName("walker.dfm");
        walker->modelInstance.setModelPtr(&model);
        walker->setAnimation(kAnimWalk, 0.0f, 0.0f, 0);
        rigged.push_back(walker);
        walker->ai = std::make_unique<CAiControllerBase>(walker);
        walker->ai->setup();
        walker->calls.clear();   // the set-up's own event

        // In the heap, as scripts' records are.
        std::unique_ptr<SScriptWalkInfo> info(new SScriptWalkInfo);
        info->wDest = k.dest;
        info->setDestActor(k.destActor);
        // Arrival is accepted within 1 unit; the distance check below adds one walk step of 0.2 to
        // that.
        info->atDestTol = 1.0f;
        info->eventFunction = k.function;
        // The native's arguments as 32-bit words: the character, the record, then posture 0.
        // Pointers are narrowed to u32, so both objects must lie at addresses that fit in 32 bits.
        // The record lives until the end of the loop body, which covers the whole walk.
        u32 block[3] = { (u32)(uintptr_t)walker, (u32)(uintptr_t)info.get(), 0 };
        std::string refusal;
        ASSERT_TRUE(callScriptNative("CCharacter", "void setCommandGoToPoint(@SScriptWalkInfo info, ECommandPosture posture)",
                                     block, &refusal))
            << refusal;
        const CVector goal = k.destActor ? k.destActor->getPos() : k.dest;
        int frame = 0;
        captureReport([&] {
            // Ends on the first callback, so frame holds the arrival time; if none comes, the size
            // check below fails and reports where the walker stood.
            for (; frame < 900 && walker->calls.empty(); frame++)
                step(walker, *walker->ai);
        });
        ASSERT_EQ(walker->calls.size(), 1u) << "in " << frame << " frames, at " << walker->getPos().x << ", "
                                            << walker->getPos().z;
        EXPECT_EQ(walker->calls[0].event, &walker->rallyPointByNameEvent);
        EXPECT_EQ(walker->calls[0].function, k.function) << "the script's own callback";
        EXPECT_EQ(walker->calls[0].destName, k.destName);
        // Both walks are about 32 units, some 155 frames at 0.2 a frame up to the tolerance. A
        // callback within the first 30 would have come without the walk.
        EXPECT_GT(frame, 30) << "it walked there first";
        EXPECT_LE(horizontalDistance(walker->getPos(), goal), 1.0f + kWalkStep);
        // Arrived, it walks no more and calls nothing again.
        const CVector there = walker->getPos();
        captureReport([&] {
            // A walker still under way would cover up to 30 * 0.2 = 6 units here, well beyond the
            // 0.5 allowed below.
            for (int i = 0; i < 30; i++)
                step(walker, *walker->ai);
        });
        EXPECT_EQ(walker->calls.size(), 1u);
        EXPECT_LE(horizontalDistance(walker->getPos(), there), 0.5f);
    }
    DromelVirtualMachine::kill();
}

// ---- The debug drawing ---------------------------------------------------------------------

class AiDebugGolden : public AiHallRun {
protected:
    static void SetUpTestSuite() { ASSERT_NO_FATAL_FAILURE(startBackend()); }
    void SetUp() override
    {
        AiHallRun::SetUp();
        ASSERT_NO_FATAL_FAILURE(startDrawnRenderer());
        // The textures and the glyph font are put on the scoped disc before anything is cached or
        // loaded from it.
        addBuiltInTextures(disc);
        addConsoleGlyphFont(disc, "AiDebugFont");
        CMini3D::cache2DTextures();
        font.reset(new CBitFont);
        ASSERT_TRUE(font->loadFnt("ui\\AiDebugFont.fnt"));
        font->cacheUngracefully();
        // The editor font is a global, so the earlier one is kept for TearDown to put back.
        savedFont = gEdFont;
        gEdFont = font.get();
    }
    void TearDown() override
    {
        // Restored before the font is destroyed, so the global never points at a deleted font.
        gEdFont = savedFont;
        font.reset();
        flushAllFonts();
        enableVSync = 1;
        CMini3D::setDefaultMaterialStates();
        killTexture();
        AiHallRun::TearDown();
    }

    CScopedDiscRoot disc;
    std::unique_ptr<CBitFont> font;
    ITextFont* savedFont = nullptr;
};

// The mesh's polygon outlines, grey on the dark floor.
void drawMeshOutlines(const CNavMesh& mesh)
{
    for (int i = 0; i < mesh.getPolygonCount(); i++) {
        const SNavPoly* p = mesh.getPolygon(i);
        // The last edge reads vertexIndices[edgeCount], so a polygon's list needs one entry more
        // than its edges, repeating the first vertex to close the outline. Edges with a neighbour
        // are drawn darker than the mesh's outer border, and a shared edge is drawn once from each
        // side.
        for (int e = 0; e < p->edgeCount; e++)
            gEd->drawLine(mesh.getVertex(p->vertexIndices[e]), mesh.getVertex(p->vertexIndices[e + 1]),
                          p->neighbours[e] ? 0xFF48586Au : 0xFFB0B8C0u);
    }
}

TEST_F(AiDebugGolden, AWalkerHeadingForTheDoorShowsItsNameStatusAndPath)
{
    ASSERT_NO_FATAL_FAILURE(loadHall());
    ASSERT_NO_FATAL_FAILURE(loadHallMesh());
    // A plain character without the walk rig: only navigation runs here, so it stays put while its
    // path is drawn.
    CTestCharacter* walker = makeCharacter("Walker", CVector(-14.0f, 0.0f, -10.0f));
    CAiControllerBase ai(walker);
    ai.setup();
    CAiControllerBase::SCommand toDoor;
    toDoor.type = eGoalGoToPoint;
    toDoor.destination = CVector(4.0f, 0.0f, 55.0f);
    ai.setCommand(toDoor);
    // A single navigation update is enough to find the path, which the two checks below confirm.
    captureReport([&] { ai.processNavigation(kRunFrame); });
    ASSERT_EQ(ai.navigationState, CAiControllerBase::kNavInRoute);
    // Two points would be a straight line; a third means at least one bend.
    ASSERT_GE(ai.getPathQuery().pointCount, 3) << "the path bends round the hall's pieces";

    // These flags are static and so shared by all controllers. They are switched off again as soon
    // as the list is built, before any check that could leave the test early.
    CAiControllerBase::sGVarRenderDebugAiNameFlag = true;
    CAiControllerBase::sGVarRenderDebugAiNavigationPathFlag = true;
    // Emptied first so that the list receives only what this controller's debug drawing queues.
    gEd->clearQueuedRenderCalls();
    std::unique_ptr<CDisplayList> list(new CDisplayList);
    list->reset();
    ai.addDebugToDisplayList(*list);
    // Lines and shapes queued through the editor tools reach the list only by this call, so it has
    // to follow addDebugToDisplayList.
    gEd->addQueuedRenderCallsToDisplayList(*list);
    CAiControllerBase::sGVarRenderDebugAiNameFlag = false;
    CAiControllerBase::sGVarRenderDebugAiNavigationPathFlag = false;
    gEd->clearQueuedRenderCalls();
    // Guards the reads of nodes2D[0] and nodes2D[4] below.
    ASSERT_GE(list->node2DCount, 5);
    // userData is untyped; the cast relies on the fifth 2D node being a positioned text, as the
    // first one is.
    const CDisplayListPrim_Text3DPos& status = *(const CDisplayListPrim_Text3DPos*)list->nodes2D[4].userData;
    EXPECT_STREQ(status.text, "Pathfinding Status: In Route\n");
    const CDisplayListPrim_Text3DPos& name = *(const CDisplayListPrim_Text3DPos*)list->nodes2D[0].userData;
    EXPECT_STREQ(name.text, "Walker");
    // A larger yOffset puts the text lower on the screen.
    EXPECT_GT(status.yOffset, name.yOffset) << "each line below the one before";

    CMini3D::setViewPosition(CVector(0.0f, 52.0f, -32.0f));
    CMini3D::setViewOrientation(CEulerAngles(1.0f, 0.0f, 0.0f));
    CMini3D::setOrigin(CVector(0, 0, 0));
    CMini3D::beginScene();
    // The colour is set before clear(), which fills the background with it.
    CMini3D::setARGB(0xFF182028u);
    CMini3D::clear(0x13);
    drawMeshOutlines(hallMesh);
    // The walker's capsule.
    CMini3D::setARGB(0xFFD0A060u);
    // Radius 1, in keeping with the 2-unit clearance the patrol test expects between two
    // characters.
    gEd->drawCylinder(walker->getPos(), walker->getPos() + CVector(0.0f, 5.0f, 0.0f), 1.0f, true, true, 12, false);
    drawDisplayListNodes(*list);
    // The text last, as the view's 2D pass draws it.
    drawDisplayList2DNodes(*list);
    // Fonts are flushed while the scene is still open, so that the text is part of the picture.
    flushAllFonts();
    CMini3D::endScene();
    CMini3D::toggle();
    // Taken after toggle(), once the finished frame is the displayed one.
    const SGXPicture picture = gxDisplayPicture(nullptr);
    expectGoldenImage(goldenPath(__FILE__, "ai_debug_hall"), "ai_debug_hall", picture.rgba, picture.width,
                      picture.height, "characters_");
}

} // namespace
