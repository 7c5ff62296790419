// Playing streaming cinematics: cueing, starting, the frame steps on the
// frame time or the sound's clock, posing between two frames with camera
// cuts, bones found by their hashes, the lens and rooms, and stopping.

#include <math.h>

#include <gtest/gtest.h>

#include <string>

#include "animation/dfm_instance.h"
#include "animation/skeleton.h"
#include "console/dvd.h"
#include "console/host.h"
#include "console/os.h"
#include "core/memory/gtfo.h"
#include "gamebase/cinemat_support.h"
#include "sound/sound_writer.h"
#include "sound/st_sound_engine.h"
#include "support/script_support.h"
#include "support/set_builder.h"
#include "support/skeleton_support.h"
#include "support/sound_support.h"

namespace {

const float kDegree = 3.14159265f / 180.0f;

// An actor that counts how the cinematic treats it.
class CRecordedActor : public CLevelActor {
public:
    void onCinematApplied(bool last) override
    {
        applied++;
        lastApplied = last;
    }
    void prepareRender(bool on) override { prepared += on ? 1 : 0; }
    int applied = 0;
    bool lastApplied = false;
    int prepared = 0;
};

// A camera and one actor; frame k of `frames` holds the poses the function
// gives.
template <typename F>
SCinematFile cameraAndActor(int frames, F pose)
{
    SCinematFile f;
    f.elements.resize(2);
    f.elements[0].name = "camera";
    f.elements[0].camera = true;
    f.elements[1].name = "Walker";
    f.frames.resize(frames);
    for (int k = 0; k < frames; k++) {
        f.frames[k].poses.resize(2);
        pose(k, f.frames[k]);
    }
    return f;
}

TEST_F(StreamingCinemat, ACameraCutShowsTheFirstFrameUnblended)
{
    // The actor moves 0.5 between frames 0 and 1; half a frame in it is
    // halfway, unless the camera cuts between the two frames: a move over
    // 1.0 or a turn over 30 degrees about any axis.
    struct SCase {
        SCinematFilePose second;   // the camera at frame 1; at frame 0 it is at the origin, level
        float walkerX;
    } const kCases[] = {
        { cinematPose(0.5f, 0, 0), 0.25f },
        { cinematPose(0, 0, 0.99f), 0.25f },
        { cinematPose(0, 1.01f, 0), 0.0f },
        { cinematPose(0, 0, 0, 0, 20), 0.25f },
        { cinematPose(0, 0, 0, 0, 31), 0.0f },
        { cinematPose(0, 0, 0, -31, 0), 0.0f },
        { cinematPose(0, 0, 0, 0, 0, 29), 0.25f },
        { cinematPose(0, 0, 0, 0, 0, 35), 0.0f },
        { cinematPose(0, 0, 0, 0, -170), 0.0f },
    };
    CRecordedActor* walker = make<CRecordedActor>("Walker");
    for (size_t i = 0; i < sizeof kCases / sizeof kCases[0]; i++) {
        const SCase& c = kCases[i];
        const std::string name = "cut" + std::to_string(i);
        addFile(name, cameraAndActor(3, [&](int k, SCinematFileFrame& f) {
                    f.poses[0] = k == 1 ? c.second : cinematPose(0, 0, 0);
                    f.poses[1] = cinematPose(0.5f * k, 0, 0);
                }));
        CStreamingCinemat* cinemat = cache(name);
        ASSERT_NE(cinemat, nullptr);
        start(cinemat);
        frame(0.5f / 30.0f);
        EXPECT_NEAR(walker->getPos().x, c.walkerX, 1e-4f) << i;
        cinemat->stop();
        EXPECT_FALSE(walker->flags & kActorFlag_CinematControl) << "stopping gives the actor back";
    }
}

TEST_F(StreamingCinemat, PosesBlendAndJumps)
{
    // Between two frames a pose blends; a move of 1.0 or more jumps to the
    // first frame's pose, position and orientation alike.
    CRecordedActor* walker = make<CRecordedActor>("Walker");
    addFile("walk", cameraAndActor(4, [](int k, SCinematFileFrame& f) {
                const float x[] = { 0.0f, 0.8f, 2.0f, 2.0f };
                f.poses[1] = cinematPose(x[k], 0, 0, 0, k == 1 ? 40.0f : 0.0f);
            }));
    CStreamingCinemat* c = cache("walk");
    ASSERT_NE(c, nullptr);
    start(c);
    frame(0.25f / 30.0f);
    EXPECT_NEAR(walker->getPos().x, 0.2f, 1e-4f);
    EXPECT_NEAR(walker->getOrient().heading, 10.0f * kDegree, 2e-3f);
    frame(1.0f / 30.0f);   // frames 1 and 2: a move of 1.2
    EXPECT_NEAR(walker->getPos().x, 0.8f, 1e-4f);
    EXPECT_NEAR(walker->getOrient().heading, 40.0f * kDegree, 2e-3f);
}

TEST_F(StreamingCinemat, TheLastFrameStopsTheCinematic)
{
    CRecordedActor* walker = make<CRecordedActor>("Walker");
    walker->flags |= kActorFlag_CinematControl;   // already held: cueing prepares it for drawing
    // 16 frames a second, so that the steps add up exactly.
    SCinematFile file = cameraAndActor(3, [](int k, SCinematFileFrame& f) { f.poses[1] = cinematPose(0.1f * k, 0, 0); });
    file.framesPerSecond = 16.0f;
    addFile("short", file);
    CStreamingCinemat* c = cache("short");
    ASSERT_NE(c, nullptr);
    start(c);
    EXPECT_EQ(walker->prepared, 1);
    EXPECT_TRUE(walker->flags & kActorFlag_CinematControl);
    frame(1.0f / 16.0f);
    EXPECT_FALSE(walker->lastApplied);
    frame(1.0f / 16.0f);   // at the last frame's time
    EXPECT_TRUE(walker->lastApplied);
    EXPECT_EQ(c->state, CStreamingCinemat::ePlaying);
    const int applied = walker->applied;
    frame(1.0f / 16.0f);   // the step that finds the cursor there stops it
    EXPECT_EQ(c->state, CStreamingCinemat::eIdle);
    EXPECT_EQ(walker->applied, applied);
    EXPECT_FALSE(walker->flags & kActorFlag_CinematControl);
    EXPECT_EQ(c->stream, nullptr);
    EXPECT_EQ(streamBufferHeap.getUsedBytes(), 0) << "the stream's buffer went back to the heap";
}

TEST_F(StreamingCinemat, TheSoundsClockLeadsTheCursor)
{
    make<CRecordedActor>("Walker");
    addFile("talk", cameraAndActor(61, [](int, SCinematFileFrame&) {}));
    CStreamingCinemat* c = cache("talk");
    ASSERT_NE(c, nullptr);
    // The cinematic's voice: five seconds of a tone, loaded with its cue.
    CSoundRig rig(disc);
    SSampleSource talk;
    talk.samples = sineSamples(300.0, 4000, 5 * 32000);
    rig.addSampleFile("talk_vo", talk);
    SSoundCueSource cue;
    cue.name = "talk_vo";
    SSoundNodeSource leaf;
    leaf.kind = 1;
    leaf.sample = "talk_vo";
    leaf.cacheControl = 0;
    SSoundNodeSource choice;
    choice.children.push_back(leaf);
    cue.sounds.push_back(choice);
    ASSERT_TRUE(rig.startEngine(writeSoundDefinition({ cue })));
    ASSERT_TRUE(c->sound.cache("talk_vo", error, warnings, false)) << (const char*)error;
    c->cue(0.0f);
    ASSERT_TRUE(waitForFrames(c));
    rig.frames(30);   // the sound waits paused: none of its time passes
    EXPECT_EQ(0.0f, c->soundInstance.getPlaybackTime());
    c->play();
    EXPECT_TRUE(c->soundInstance.isActive());
    // 0.7 s of sound. A sound step's instances read the place the device
    // found at the step before (in whole ADPCM frames of 14 samples, the
    // mixer one 3 ms frame ahead): the clock is a step behind.
    rig.frames(42);
    rig.frame();
    frame(1.0f / 30.0f);
    EXPECT_NEAR(c->cursor, 0.7f - 1.0f / 60.0f, 0.004f) << "the sound's time, not the frame's";

    // Without a playing sound the frame time counts.
    c->soundInstance.stop(true);
    const float before = c->cursor;
    frame(0.1f);
    EXPECT_NEAR(c->cursor, before + 0.1f, 1e-3f);
}

TEST_F(StreamingCinemat, BonesAreFoundByTheirNameHash)
{
    class CSkinned : public CRecordedActor {
    public:
        CDeformableModelInstance* getDFMInstancePtr() override { return &skin; }
        CDeformableModelInstance skin;
    };
    CSkeleton skeleton;
    SSkeletonSource bones;
    bones.bones = { { "root", -1 }, { "spine", -1 }, { "head", -1 } };
    loadSkeletonSource(skeleton, bones);
    CDeformableModel model;
    nameTestModel(model, "figure", &skeleton);
    CSkinned* walker = make<CSkinned>("Walker");
    walker->skin.setModelPtr(&model);

    SCinematFile f = cameraAndActor(3, [](int, SCinematFileFrame& frame) {
        frame.partPoses.resize(2);
        frame.partPoses[1] = { cinematPose(1, 2, 3), cinematPose(4, 5, 6, 0, 90), cinematPose(7, 8, 9) };
    });
    f.elements[1].boneNameHashes = { computeBoneNameHash("head"), computeBoneNameHash("spine"),
                                     computeBoneNameHash("tail") };
    f.elements[1].boneIndices = { 2, 0, 1 };   // the second hint is stale, the third bone is unknown
    addFile("bones", f);
    CStreamingCinemat* c = cache("bones");
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->elements[1].kind, CStreamingCinemat::eElementSkinnedActor);
    start(c);
    frame(0.0f);
    EXPECT_EQ(walker->skin.getBoneOrgInBodySpace(2), CVector(1, 2, 3));
    EXPECT_EQ(walker->skin.getBoneOrgInBodySpace(1), CVector(4, 5, 6));
    EXPECT_NEAR(fabsf(walker->skin.calcBoneOrientInBodySpace(1).y), sinf(45.0f * kDegree), 1e-3f);
    EXPECT_EQ(walker->skin.getBoneOrgInBodySpace(0), CVector(0, 0, 0)) << "the home pose, untouched";
    EXPECT_EQ(c->elements[1].parts[1].boneIndex, 1) << "the index found is remembered";
    EXPECT_EQ(c->elements[1].parts[2].boneIndex, 1) << "an unknown bone keeps its hint";

    // A skinned actor whose model is named but not bound has no skeleton
    // and cannot be posed.
    walker->skin.setModelName("bare");
    EXPECT_DEATH(frame(0.0f), "Can't get skeleton for DFM bare");
}

TEST_F(StreamingCinemat, OnlyActorsStillUnderControlArePosed)
{
    CRecordedActor* walker = make<CRecordedActor>("Walker");
    addFile("hold", cameraAndActor(10, [](int k, SCinematFileFrame& f) {
                f.poses[0] = cinematPose(0, 0, 0.1f * k);
                f.poses[1] = cinematPose(0.1f * k, 0, 0);
            }));
    CStreamingCinemat* c = cache("hold");
    ASSERT_NE(c, nullptr);
    start(c);
    frame(1.0f / 30.0f);
    EXPECT_NEAR(walker->getPos().x, 0.1f, 1e-4f);
    // Another part takes the actor back: the camera is still posed.
    walker->endCinematControl();
    frame(1.0f / 30.0f);
    EXPECT_NEAR(walker->getPos().x, 0.1f, 1e-4f);
    EXPECT_NEAR(view.position.z, 0.2f, 1e-4f);
    EXPECT_TRUE(view.cinematFlag);
    // Unloading the level stops its cinematics and forgets them.
    walker->beginCinematControl();
    game->unloadLevel();
    strcpy(game->levelName, "Room_Test");
    EXPECT_EQ(gStreamingCinematCount, 0);
    EXPECT_FALSE(view.cinematFlag);
}

TEST_F(StreamingCinemat, AnActorRemovedWhilePlayingIsLeftAlone)
{
    CRecordedActor* walker = make<CRecordedActor>("Walker");
    addFile("gone", cameraAndActor(10, [](int k, SCinematFileFrame& f) { f.poses[0] = cinematPose(0, 0, 0.1f * k); }));
    CStreamingCinemat* c = cache("gone");
    ASSERT_NE(c, nullptr);
    start(c);
    walker->deleteThis();
    frame(1.0f / 30.0f);
    EXPECT_NEAR(view.position.z, 0.1f, 1e-4f);
    EXPECT_EQ(c->elements[1].getActor(), nullptr);
    c->stop();
}

TEST_F(StreamingCinemat, TheLensAndTheRoomsOfTheRecording)
{
    CSetBuilder builder;
    CBoundingBox3D box(CVector(0, 0, 0), CVector(1, 1, 1));
    for (int i = 0; i < 10; i++)
        builder.addRoom("room", box);
    DynamicString error;
    ASSERT_TRUE(builder.load(error)) << (const char*)error;
    make<CRecordedActor>("Walker");
    SCinematFile f = cameraAndActor(4, [](int, SCinematFileFrame& frame) {
        frame.lens = 2.0f;
        frame.roomMask[0] = 0x05;   // rooms 0 and 2
        frame.roomMask[1] = 0x02;   // room 9
    });
    f.roomMask[0] = 0x10;           // room 4 while cued
    addFile("lens", f);
    CStreamingCinemat* c = cache("lens");
    ASSERT_NE(c, nullptr);
    view.focalLength = 35.0f;
    c->cue(0.0f);
    EXPECT_TRUE(gPortalSet->getRoom(4)->keepResident);
    ASSERT_TRUE(waitForFrames(c));
    c->play();
    EXPECT_TRUE(gPortalSet->cinematicCamera);
    frame(0.0f);
    EXPECT_FLOAT_EQ(view.focalLength, 36.0f);
    EXPECT_TRUE(view.focalOverride);
    EXPECT_TRUE(gPortalSet->getRoom(0)->keepResident);
    EXPECT_FALSE(gPortalSet->getRoom(1)->keepResident);
    EXPECT_TRUE(gPortalSet->getRoom(9)->keepResident);
    EXPECT_FALSE(gPortalSet->getRoom(4)->keepResident);
    c->stop();
    EXPECT_FLOAT_EQ(view.focalLength, 35.0f) << "the view's own focal length comes back";
    EXPECT_FALSE(view.focalOverride || view.cinematFlag || gPortalSet->cinematicCamera);
    for (int i = 0; i < 10; i++)
        EXPECT_FALSE(gPortalSet->getRoom(i)->keepResident) << i;
}

TEST_F(StreamingCinemat, StoppingFromAScript)
{
    make<CRecordedActor>("Walker");
    addFile("long", cameraAndActor(31, [](int, SCinematFileFrame&) {}));
    CStreamingCinemat* c = cache("long");
    ASSERT_NE(c, nullptr);
    start(c);
    struct SCase {
        float cursor;
        float after;
    } const kCases[] = {
        { 0.5f, 1.0f - 0.01f },        // jumped to just before the end
        { 1.0f - 0.005f, 1.0f - 0.005f },   // already that close: it ends by itself
    };
    for (const SCase& k : kCases) {
        c->cursor = k.cursor;
        u32 block[1] = { 0 };
        CScriptArgs args(block);
        args.setString(0, "long.cinemat");
        ASSERT_TRUE(callScriptNative(nullptr, "void stopStreamingCinemat(string cinematName)", block));
        scriptStringRelease(args.slotAddress(0));
        EXPECT_FLOAT_EQ(c->cursor, k.after) << k.cursor;
        EXPECT_EQ(c->state, CStreamingCinemat::ePlaying);
    }
    frame(1.0f / 30.0f);
    frame(1.0f / 30.0f);
    EXPECT_EQ(c->state, CStreamingCinemat::eIdle);
}

TEST_F(StreamingCinemat, CueingAndPlayingMisusedFromScripts)
{
    make<CRecordedActor>("Walker");
    addFile("misuse", cameraAndActor(31, [](int, SCinematFileFrame&) {}));
    ASSERT_NE(cache("misuse"), nullptr);
    struct SCase {
        const char* declaration;
        const char* name;
        float at;
        const char* error;
    } const kCases[] = {
        { "void cueStreamingCinemat(string cinematName, float initialCursorPos = 0.0)", "other.cinemat", 0.0f,
          "Can't cue cinemat 'other.cinemat'.  Cinemat wasn't cached." },
        { "void cueStreamingCinemat(string cinematName, float initialCursorPos = 0.0)", "misuse.cinemat", 1.5f,
          "Can't cue cinemat 'misuse.cinemat' - initialCursorPos 1.5 invalid." },
        { "void cueStreamingCinemat(string cinematName, float initialCursorPos = 0.0)", "misuse.cinemat", -0.1f,
          "Can't cue cinemat 'misuse.cinemat' - initialCursorPos -0.1 invalid." },
        { "void playStreamingCinemat(string cinematName)", "other.cinemat", 0.0f,
          "Can't play cinemat 'other.cinemat'.  Cinemat wasn't cached." },
        { "void playStreamingCinemat(string cinematName)", "misuse.cinemat", 0.0f,
          "Can't play cinemat 'misuse.cinemat'.  The cinemat was never cued." },
    };
    for (const SCase& k : kCases) {
        u32 block[2] = { 0, 0 };
        CScriptArgs args(block);
        args.setString(0, k.name);
        args.setFloat(1, k.at);
        std::string why;
        EXPECT_FALSE(callScriptNative(nullptr, k.declaration, block, &why));
        EXPECT_EQ(why, k.error);
        scriptStringRelease(args.slotAddress(0));
        EXPECT_EQ(findStreamingCinemat("misuse.cinemat")->state, CStreamingCinemat::eIdle) << k.error;
    }
}

TEST_F(StreamingCinemat, AStallEndsWhenTheGameQuits)
{
    // The drive holds the stream's read for ever: playing waits for the
    // data, and a quit ends the wait with the cinematic still cued.
    make<CRecordedActor>("Walker");
    addFile("stall", cameraAndActor(31, [](int, SCinematFileFrame&) {}));
    CStreamingCinemat* c = cache("stall");
    ASSERT_NE(c, nullptr);
    DVDHostStopNextAsyncReads(1, kDVDStateBusy);
    c->cue(0.0f);
    DVDHostWaitForHeldRead();
    gQuitFlag = true;
    c->play();
    gQuitFlag = false;
    EXPECT_EQ(c->state, CStreamingCinemat::eCued);
    c->stop();
    EXPECT_EQ(c->state, CStreamingCinemat::eIdle);
}

TEST_F(StreamingCinemat, ACinematicOfOneFrameStartsAndEnds)
{
    // There is no next frame to wait for at the end of a file: playing
    // starts, and the first step, already at the last frame, ends it.
    make<CRecordedActor>("Walker");
    addFile("still", cameraAndActor(1, [](int, SCinematFileFrame& f) { f.poses[1] = cinematPose(3, 0, 0); }));
    CStreamingCinemat* c = cache("still");
    ASSERT_NE(c, nullptr);
    start(c);
    frame(0.0f);
    EXPECT_EQ(c->state, CStreamingCinemat::eIdle);
}

} // namespace
