// The world step's traces: each step's poses of a few coded scenes (a free
// fall, a tilted box settling on a plane, a stack of five boxes, a head-on
// elastic pair), kept in golden/<scene>.trace and matched to 1e-5 of the
// scene's size. The step is deterministic: the same scene gives the same
// trace, bit for bit, run after run and on several threads at once.
// RUVU_UPDATE_GOLDEN=1 writes the traces again after an intended change.
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <thread>
#include <vector>

#include "physics/core/joint.h"
#include "support/golden_support.h"
#include "support/physics_scene.h"
#include "support/test_support.h"

namespace {

const float kTraceStep = 1.0f / 60.0f;

std::string traceOf(SPhysicsScene& scene, int steps)
{
    std::string trace;
    for (int n = 1; n <= steps; n++) {
        scene.step(kTraceStep);
        trace += std::to_string(n) + "  " + scene.poses() + "\n";
    }
    return trace;
}

std::string freeFall()
{
    SPhysicsScene scene;
    scene.addSphere(0.5f, 1.0f, 0.0f, 10.0f, 0.0f);
    return traceOf(scene, 60);
}

std::string boxSettling()
{
    // Turned 0.4 rad about z and spinning a little about y, it lands on an
    // edge, tips onto a face and comes to rest.
    SPhysicsScene scene;
    scene.addPlane(0, 1, 0, 0);
    phBody* box = scene.addBox(1, 1, 1, 1, 0, 1.5f, 0);
    const float c = cosf(0.4f), s = sinf(0.4f);
    const float R[12] = { c, -s, 0, 0, s, c, 0, 0, 0, 0, 1, 0 };
    BodySetRotation(box, R);
    BodySetAngularVel(box, 0, 0.5f, 0);
    return traceOf(scene, 150);
}

std::string stackOfFive()
{
    SPhysicsScene scene;
    scene.addPlane(0, 1, 0, 0);
    for (int i = 0; i < 5; i++)
        scene.addBox(1, 1, 1, 1, 0.01f * i, 0.5f + i, 0);
    return traceOf(scene, 180);
}

std::string headOnPair()
{
    SPhysicsScene scene(0.0f);
    scene.surface.mode = kContactBounce;
    scene.surface.bounce = 1.0f;
    scene.surface.bounceMinSpeed = 0.0f;
    scene.surface.friction = 0.0f;
    BodySetLinearVel(scene.addSphere(1, 1, -2, 0, 0.1f), 6, 0, 0);
    BodySetLinearVel(scene.addSphere(1, 2, 2, 0, 0), -3, 0, 0);
    return traceOf(scene, 60);
}

struct SScene {
    const char* name;
    std::string (*run)();
    float size;  // the scene's extent: the traces agree to 1e-5 of it
};

const SScene kScenes[] = {
    { "free_fall", freeFall, 10.0f },
    { "box_settling", boxSettling, 1.5f },
    { "stack_of_five", stackOfFive, 5.0f },
    { "head_on_pair", headOnPair, 4.0f },
};

std::string tracePath(const char* name)
{
    const std::string file = testSourcePath(__FILE__);
    return file.substr(0, file.find_last_of('/')) + "/golden/" + name + ".trace";
}

std::vector<std::vector<double>> numbersByLine(const std::string& text)
{
    std::vector<std::vector<double>> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(at, end - at);
        std::vector<double> numbers;
        const char* p = line.c_str();
        for (char* next;; p = next) {
            const double v = strtod(p, &next);
            if (next == p)
                break;
            numbers.push_back(v);
        }
        lines.push_back(numbers);
        at = end + 1;
    }
    return lines;
}

TEST(PhysicsStepTrace, EachSceneFollowsItsRecordedTrace)
{
    for (const SScene& scene : kScenes) {
        const std::string trace = scene.run();
        const std::string path = tracePath(scene.name);
        if (goldenUpdateRequested()) {
            FILE* f = fopen(path.c_str(), "wb");
            ASSERT_TRUE(f) << path;
            fwrite(trace.data(), 1, trace.size(), f);
            fclose(f);
            continue;
        }
        const std::string golden = readHostFile(path);
        ASSERT_FALSE(golden.empty()) << "missing " << path << " (RUVU_UPDATE_GOLDEN=1 makes it)";
        const std::vector<std::vector<double>> want = numbersByLine(golden), got = numbersByLine(trace);
        ASSERT_EQ(want.size(), got.size()) << scene.name;
        const double tolerance = 1e-5 * scene.size;
        int worstLine = -1;
        double worst = 0.0;
        for (size_t i = 0; i < want.size(); i++) {
            ASSERT_EQ(want[i].size(), got[i].size()) << scene.name << " line " << i + 1;
            for (size_t k = 0; k < want[i].size(); k++) {
                const double d = fabs(want[i][k] - got[i][k]);
                if (d > worst) {
                    worst = d;
                    worstLine = (int)i + 1;
                }
            }
        }
        EXPECT_LE(worst, tolerance) << scene.name << ": worst at step " << worstLine;
    }
}

TEST(PhysicsStepTrace, TheSameSceneGivesTheSameTraceOnEveryRunAndThread)
{
    for (const SScene& scene : kScenes) {
        const std::string first = scene.run();
        EXPECT_EQ(first, scene.run()) << scene.name << ": a second run";
        std::string onThreads[3];
        std::vector<std::thread> threads;
        for (std::string& out : onThreads)
            threads.emplace_back([&out, &scene] { out = scene.run(); });
        for (std::thread& t : threads)
            t.join();
        for (const std::string& t : onThreads)
            EXPECT_EQ(first, t) << scene.name << ": run on one of three threads at once";
    }
}

TEST(PhysicsStepTrace, TheScenesDoWhatTheyShow)
{
    // The recorded traces are worth matching only if they show the motion
    // they are named after: the last step of each, against its closed form
    // or its state of rest. A resting box may sink up to the contacts'
    // tolerance of 0.04 a layer before they push it back.
    const float kFallen = 10.0f - 32.0f * kTraceStep * kTraceStep * 60 * 61 / 2;
    struct SCase {
        const char* name;
        int body;
        float yLow, yHigh;
        float tilt;   // the most either of the quaternion's x and z may be
    } const cases[] = {
        { "free_fall", 0, kFallen - 1e-4f, kFallen + 1e-4f, 0.0f },
        { "box_settling", 0, 0.46f, 0.5f, 0.02f },   // off its edge, onto a face
        { "stack_of_five", 4, 4.3f, 4.5f, 0.02f },
    };
    for (const SCase& c : cases) {
        const SScene* scene = nullptr;
        for (const SScene& s : kScenes)
            if (!strcmp(s.name, c.name))
                scene = &s;
        ASSERT_TRUE(scene) << c.name;
        const std::vector<std::vector<double>> lines = numbersByLine(scene->run());
        ASSERT_FALSE(lines.empty());
        const std::vector<double>& last = lines.back();
        ASSERT_GE(last.size(), (size_t)(1 + 7 * (c.body + 1))) << c.name;
        const double* pose = &last[1 + 7 * c.body];
        EXPECT_GE(pose[1], c.yLow) << c.name;
        EXPECT_LE(pose[1], c.yHigh) << c.name;
        EXPECT_LE(fabs(pose[4]), c.tilt) << c.name;
        EXPECT_LE(fabs(pose[6]), c.tilt) << c.name;
    }
    // The pair has met and parted: each sphere runs back the way it came.
    const std::vector<std::vector<double>> pair = numbersByLine(headOnPair());
    const std::vector<double>& last = pair.back();
    ASSERT_EQ(15u, last.size());
    EXPECT_LT(last[1], -2.0) << "the first sphere went back";
    EXPECT_GT(last[8], 2.0) << "the second sphere went back";
}

} // namespace
