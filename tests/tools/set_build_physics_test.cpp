// Bodies in the physics driver's main world on the sample hall's set as the
// disc builder writes it: the sweep space pairs them and its level pass
// meets the hall's triangles. Closed forms: a box at rest on the floor, a
// stack of five that settles and sleeps, a box sliding down a 45 degree
// ramp at g (sin - mu cos) and held on a 30 degree one; the drop and the
// stack also follow recorded traces (golden/*.trace, RUVU_UPDATE_GOLDEN=1
// records them again after an intended change).
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "core/memory/scratch.h"
#include "physics/core/collision_std.h"
#include "physics/core/mass.h"
#include "physics/core/velocity.h"
#include "physics/world/physics.h"
#include "sample_set_world.h"
#include "support/golden_support.h"
#include "support/test_support.h"

namespace {

const float kHallFrame = 1.0f / 30.0f;
const float kHallDegree = 3.14159265f / 180.0f;

class HallPhysics : public SampleSetWorld {
protected:
    void SetUp() override
    {
        SampleSetWorld::SetUp();
        initScratchMemory();
        gSweepObjects->init();
        gSweepObjects->reset();
        load("Floor_1_Hall");
        wasInitialised = gPhysics->isInitialised();
        gPhysics->init();
        gPhysics->initSet();
    }
    void TearDown() override
    {
        for (phGeom* g : geoms)
            GeomDestroy(g);
        for (phBody* b : bodies)
            BodyDestroy(b);
        if (!wasInitialised)
            gPhysics->kill();
        gSweepObjects->reset();
        killScratchMemory();
        SampleSetWorld::TearDown();
    }
    // The height of the hall's floor under (x, z).
    float floorAt(float x, float z)
    {
        const CCollisionInfo q = ray(CVector(x, 5, z), CVector(x, -5, z));
        EXPECT_LT(q.t, 1.0f) << "no floor under " << x << ", " << z;
        return 5.0f - 10.0f * q.t;
    }
    // A box of 1 ft and 100 lb on an awake body.
    phBody* addBox(float x, float y, float z, const float* rotation = nullptr)
    {
        phBody* b = BodyCreate(gPhysics->world);
        Mass m;
        MassSetBoxTotal(&m, CPhysics::convertLbsToMass(100), 1, 1, 1);
        BodySetMass(b, &m);
        BodySetPosition(b, x, y, z);
        if (rotation)
            BodySetRotation(b, rotation);
        phGeom* g = CreateBox(gPhysics->space, 1, 1, 1);
        GeomSetBody(g, b);
        BodyEnable(b);
        bodies.push_back(b);
        geoms.push_back(g);
        return b;
    }
    // A static slab turned about z by the angle, its top face through the
    // point.
    void addRamp(float degrees, const CVector& top, float* rotation)
    {
        const float c = cosf(degrees * kHallDegree), s = sinf(degrees * kHallDegree);
        const float R[12] = { c, -s, 0, 0, s, c, 0, 0, 0, 0, 1, 0 };
        for (int i = 0; i < 12; i++)
            rotation[i] = R[i];
        phGeom* ramp = CreateBox(gPhysics->space, 20, 1, 4);
        GeomSetRotation(ramp, R);
        // The slab's up axis is its rotation's second column.
        GeomSetPosition(ramp, top.x + 0.5f * s, top.y - 0.5f * c, top.z);
        geoms.push_back(ramp);
    }
    void frame() { gPhysics->process(kHallFrame, 2); }
    std::string poses() const
    {
        std::string line;
        char text[64];
        for (phBody* b : bodies) {
            snprintf(text, sizeof text, " %.6f %.6f %.6f", b->position[0], b->position[1], b->position[2]);
            line += text;
        }
        return line;
    }

    bool wasInitialised = false;
    std::vector<phBody*> bodies;
    std::vector<phGeom*> geoms;
};

std::string hallTracePath(const char* name)
{
    const std::string file = testSourcePath(__FILE__);
    return file.substr(0, file.find_last_of('/')) + "/golden/" + name + ".trace";
}

std::vector<double> hallTraceNumbers(const std::string& text)
{
    std::vector<double> numbers;
    for (const char* p = text.c_str();;) {
        char* next;
        const double v = strtod(p, &next);
        if (next == p) {
            if (!*p)
                break;
            p++;
            continue;
        }
        numbers.push_back(v);
        p = next;
    }
    return numbers;
}

// The trace agrees with the recorded one to 1e-4 ft, or is recorded.
void expectHallTrace(const char* name, const std::string& trace)
{
    const std::string path = hallTracePath(name);
    if (goldenUpdateRequested()) {
        FILE* f = fopen(path.c_str(), "wb");
        ASSERT_TRUE(f) << path;
        fwrite(trace.data(), 1, trace.size(), f);
        fclose(f);
        return;
    }
    const std::string golden = readHostFile(path);
    ASSERT_FALSE(golden.empty()) << "missing " << path << " (RUVU_UPDATE_GOLDEN=1 makes it)";
    const std::vector<double> want = hallTraceNumbers(golden), got = hallTraceNumbers(trace);
    ASSERT_EQ(want.size(), got.size()) << name;
    for (size_t i = 0; i < want.size(); i++)
        ASSERT_NEAR(want[i], got[i], 1e-4) << name << " number " << i;
}

TEST_F(HallPhysics, ABoxDroppedOnTheFloorRestsHalfItsSizeAboveIt)
{
    const float floor = floorAt(0, 20);
    phBody* box = addBox(0, floor + 2.0f, 20);
    std::string trace;
    for (int n = 1; n <= 120; n++) {
        frame();
        trace += std::to_string(n) + poses() + "\n";
    }
    EXPECT_NEAR(floor + 0.5f, box->position[1], 0.01f);
    EXPECT_NEAR(0.0f, box->position[0], 0.01f);
    EXPECT_FALSE(BodyIsEnabled(box)) << "asleep";
    expectHallTrace("hall_drop", trace);
}

TEST_F(HallPhysics, AStackOfFiveSettlesAndSleeps)
{
    const float floor = floorAt(4, 30);
    for (int i = 0; i < 5; i++)
        addBox(4 + 0.01f * i, floor + 0.5f + i, 30);
    std::string trace;
    for (int n = 1; n <= 180; n++) {
        frame();
        trace += std::to_string(n) + poses() + "\n";
    }
    for (int i = 0; i < 5; i++) {
        EXPECT_NEAR(floor + 0.5f + i, bodies[i]->position[1], 0.05f) << i;
        EXPECT_NEAR(4 + 0.01f * i, bodies[i]->position[0], 0.05f) << i;
        EXPECT_FALSE(BodyIsEnabled(bodies[i])) << i << " asleep";
    }
    expectHallTrace("hall_stack", trace);
}

TEST_F(HallPhysics, ABoxSlidesDownA45DegreeRampAndRestsOnA30DegreeOne)
{
    struct SCase {
        float degrees;
        float acceleration;   // down the slope, ft/s^2: 32 (sin - 0.82 cos), or 0 held
    } const cases[] = {
        { 45, 32.0f * (sinf(45 * kHallDegree) - 0.82f * cosf(45 * kHallDegree)) },
        { 30, 0.0f },
    };
    for (const SCase& c : cases) {
        float R[12];
        const CVector top(0, 8, 40);
        addRamp(c.degrees, top, R);
        // Lying on the ramp's top face, 0.001 ft in.
        const float s = sinf(c.degrees * kHallDegree), co = cosf(c.degrees * kHallDegree);
        phBody* box = addBox(top.x - 0.499f * s, top.y + 0.499f * co, top.z, R);
        const CVector start(box->position[0], box->position[1], box->position[2]);
        const float seconds = 1.0f;
        for (int n = 0; n < (int)(seconds * 30.0f + 0.5f); n++)
            frame();
        const CVector end(box->position[0], box->position[1], box->position[2]);
        const float moved = (end - start).length();
        if (c.acceleration > 0.0f) {
            EXPECT_NEAR(0.5f * c.acceleration * seconds * seconds, moved, 0.05f * 0.5f * c.acceleration)
                << c.degrees;
            EXPECT_LT(end.x, start.x) << "down the slope";
        } else {
            EXPECT_LT(moved, 0.01f) << c.degrees;
        }
        for (phGeom* g : geoms)
            GeomDestroy(g);
        for (phBody* b : bodies)
            BodyDestroy(b);
        geoms.clear();
        bodies.clear();
    }
}

} // namespace
