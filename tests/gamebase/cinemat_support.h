// What the streaming cinematic tests share: a level with actors, a disc for
// the files, the asynchronous reads, the script functions, and a view that
// records what the cinematics do to it.
#pragma once

#include <sched.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/memory/remheap.h"
#include "core/text/strlist.h"
#include "framework/dromel.h"
#include "gamebase/cinemat_stream.h"
#include "gamebase/cinemat_writer.h"
#include "platform/system.h"
#include "platform/woxstream_async.h"
#include "support/actor_support.h"
#include "support/disc_support.h"
#include "world/portal_set.h"

class CRecordingView : public IStreamingCinematView {
public:
    float getFocalLength() const override { return focalLength; }
    void setFocalLength(float f) override { focalLength = f; }
    void setFocalLengthOverride(bool on) override { focalOverride = on; }
    void setStreamingCinematFlag(bool on) override { cinematFlag = on; }
    void applyStreamingCinemat(const CVector& p, const CEulerAngles& a) override
    {
        position = p;
        angles = a;
        applied++;
    }

    float focalLength = 28.0f;
    bool focalOverride = false;
    bool cinematFlag = false;
    CVector position{ 0, 0, 0 };
    CEulerAngles angles{ 0, 0, 0 };
    int applied = 0;
};

inline SCinematFilePose cinematPose(float x, float y, float z, float pitchDegrees = 0.0f, float headingDegrees = 0.0f,
                                    float bankDegrees = 0.0f)
{
    const float k = 3.14159265f / 180.0f;
    SCinematFilePose p;
    p.position = CVector(x, y, z);
    p.angles = CEulerAngles(pitchDegrees * k, headingDegrees * k, bankDegrees * k);
    return p;
}

class StreamingCinemat : public ActorTest {
protected:
    void SetUp() override
    {
        ActorTest::SetUp();
        initAsyncIO();
        DromelVirtualMachine::init();
        CinematGlobals::initClass();
        setStreamingCinematView(&view);
        strcpy(game->levelName, "Room_Test");
        gPortalSet->load("Room_Test", error, warnings);
    }
    void TearDown() override
    {
        resetStreamingCinematCache();
        setStreamingCinematView(nullptr);
        DromelVirtualMachine::kill();
        killAsyncIO();
        gPortalSet->unload();
        ActorTest::TearDown();
    }

    // Writes the file as cinemats\<name>.cinemat.
    void addFile(const std::string& name, const SCinematFile& file)
    {
        const std::vector<u8> bytes = writeCinematFile(file);
        disc.addFile("cinemats/" + name + ".cinemat", std::string(bytes.begin(), bytes.end()));
    }
    // Caches the file; fails the test when it does not load.
    CStreamingCinemat* cache(const std::string& name)
    {
        char reason[CStreamingCinemat::kErrorSize] = "";
        EXPECT_TRUE(cacheStreamingCinemat(name.c_str(), reason)) << reason;
        return findStreamingCinemat((name + ".cinemat").c_str());
    }
    // Waits for the asynchronous reads to bring the frames a read needs.
    static bool waitForFrames(CStreamingCinemat* c)
    {
        for (long i = 0; i < 20000000; i++) {
            c->stream->poll();
            if (c->isFrameDataBuffered())
                return true;
            sched_yield();
        }
        return false;
    }
    // Cues at the time, waits for the data and plays.
    void start(CStreamingCinemat* c, float at = 0.0f)
    {
        c->cue(at);
        ASSERT_TRUE(waitForFrames(c));
        c->play();
        ASSERT_EQ(c->state, CStreamingCinemat::ePlaying);
    }
    // One frame's steps: the cursors advance, the data arrives, the poses apply.
    void frame(float dt)
    {
        processStreamingCinemats(dt);
        for (int i = 0; i < gStreamingCinematCount; i++)
            if (gStreamingCinematList[i]->state == CStreamingCinemat::ePlaying)
                waitForFrames(gStreamingCinematList[i]);
        applyStreamingCinemats();
    }

    CScopedDiscRoot disc;
    CRecordingView view;
    DynamicString error;
    CStrList warnings;
};
