// The driver's frame step against closed forms: a 1 ft box of mass 1 on a
// static floor box, stepped by gPhysics at 60 Hz, rests where it should,
// falls asleep, slides as far as Coulomb friction allows and rebounds as
// its restitution says; and a drop's trace kept in golden/box_drop.trace.
// RUVU_UPDATE_GOLDEN=1 writes the trace again after an intended change.
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>

#include <string>

#include "physics/core/collision_std.h"
#include "physics/core/velocity.h"
#include "physics/world/physics.h"
#include "support/golden_support.h"
#include "support/physics_world_support.h"
#include "support/test_support.h"

namespace {

using PhysicsClosedForms = SPhysicsDriverTest;

const float kFrame = 1.0f / 30.0f;

// A static floor 40 ft square whose top is y = 0, and a unit box whose
// bottom is at the height given.
phBody* boxOverFloor(float bottom)
{
    CPhysics& physics = *gPhysics;
    physics.initSet();
    phGeom* floor = CreateBox(physics.space, 40, 1, 40);
    GeomSetPosition(floor, 0, -0.5f, 0);
    return addBody(physics.world, physics.space, kBox, 0, 0.5f + bottom, 0);
}

TEST_F(PhysicsClosedForms, ABoxRestsOnTheFloorAndFallsAsleep)
{
    phBody* box = boxOverFloor(0.0f);
    int substeps = 0;
    int awakeSubsteps = -1;
    while (substeps < 600) {
        gPhysics->process(kFrame / 2, 1);
        substeps++;
        ASSERT_NEAR(0.5f, box->position[1], 0.01f) << "substep " << substeps;
        if (!BodyIsEnabled(box)) {
            awakeSubsteps = substeps;
            break;
        }
    }
    // Resting from the start, it sleeps once its timer of one second has
    // run out over 60 quiet substeps: in the 61st.
    EXPECT_EQ(61, awakeSubsteps);
    EXPECT_EQ(0.0f, box->linearVel[1]);
}

TEST_F(PhysicsClosedForms, ASlidingBoxStopsWhereFrictionSays)
{
    phBody* box = boxOverFloor(0.0f);
    BodySetLinearVel(box, 10, 0, 0);
    for (int frame = 0; frame < 60 && box->linearVel[0] > 0.0f; frame++)
        gPhysics->process(kFrame, 2);
    // v^2 / (2 mu g) with mu 0.82 and g 32: 100 / 52.48.
    const float expected = 100.0f / (2.0f * 0.82f * 32.0f);
    EXPECT_NEAR(1.905f, expected, 0.001f);
    EXPECT_NEAR(expected, box->position[0], 0.05f * expected);
    EXPECT_NEAR(0.0f, box->position[2], 1e-3f);
    EXPECT_NEAR(0.5f, box->position[1], 0.01f);
}

TEST_F(PhysicsClosedForms, ADroppedBoxReboundsByItsRestitution)
{
    // Thirty substeps of free fall take 32 h^2 30 31 / 2 = 4.1333 ft and
    // reach 16 ft/s: started that high less 0.005, the box meets the floor
    // 0.005 deep, so that its bounce, not the correction of a deep overlap,
    // is what lifts it.
    const float h = kFrame / 2;
    phBody* box = boxOverFloor(32.0f * h * h * 30 * 31 / 2 - 0.005f);
    bool landed = false;
    float highest = 0.0f;
    for (int substep = 0; substep < 120; substep++) {
        gPhysics->process(kFrame / 2, 1);
        const float bottom = box->position[1] - 0.5f;
        if (!landed && box->linearVel[1] > 0.0f)
            landed = true;
        if (landed && bottom > highest)
            highest = bottom;
    }
    ASSERT_TRUE(landed);
    // Landing at 16 ft/s, leaving at a tenth of it: 1.6^2 / (2 g) = 0.04 ft.
    EXPECT_NEAR(0.04f, highest, 0.02f);
    EXPECT_NEAR(0.5f, box->position[1], 0.01f) << "at rest again";
}

std::string dropTrace()
{
    phBody* box = boxOverFloor(4.0f);
    // A little turned and spinning, so that it lands on an edge.
    const float c = cosf(0.3f), s = sinf(0.3f);
    const float R[12] = { c, -s, 0, 0, s, c, 0, 0, 0, 0, 1, 0 };
    BodySetRotation(box, R);
    BodySetAngularVel(box, 0, 0.5f, 0);
    std::string trace;
    char line[256];
    for (int frame = 1; frame <= 60; frame++) {
        gPhysics->process(kFrame, 2);
        const float* p = box->position;
        const float* q = box->quaternion;
        snprintf(line, sizeof line, "%d  %.9g %.9g %.9g %.9g %.9g %.9g %.9g %d\n", frame, p[0], p[1], p[2], q[0],
                 q[1], q[2], q[3], BodyIsEnabled(box) ? 1 : 0);
        trace += line;
    }
    return trace;
}

TEST_F(PhysicsClosedForms, ADropFollowsItsRecordedTrace)
{
    const std::string trace = dropTrace();
    const std::string file = testSourcePath(__FILE__);
    const std::string path = file.substr(0, file.find_last_of('/')) + "/golden/box_drop.trace";
    if (goldenUpdateRequested()) {
        FILE* f = fopen(path.c_str(), "wb");
        ASSERT_NE(nullptr, f) << path;
        fwrite(trace.data(), 1, trace.size(), f);
        fclose(f);
        return;
    }
    FILE* f = fopen(path.c_str(), "rb");
    ASSERT_NE(nullptr, f) << path;
    std::string kept;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, f)) > 0;)
        kept.append(buffer, n);
    fclose(f);
    // Line by line, each number to 1e-5 of the drop's height.
    size_t a = 0, b = 0;
    int lineNumber = 1;
    while (a < trace.size() && b < kept.size()) {
        const size_t ea = trace.find('\n', a), eb = kept.find('\n', b);
        const std::string got = trace.substr(a, ea - a), want = kept.substr(b, eb - b);
        const char* pg = got.c_str();
        const char* pw = want.c_str();
        for (int k = 0;; k++) {
            char* ng;
            char* nw;
            const double vg = strtod(pg, &ng), vw = strtod(pw, &nw);
            ASSERT_EQ(ng == pg, nw == pw) << "line " << lineNumber << ": " << got << " / " << want;
            if (ng == pg)
                break;
            ASSERT_NEAR(vw, vg, 4.5e-5) << "line " << lineNumber << " number " << k;
            pg = ng;
            pw = nw;
        }
        a = ea + 1;
        b = eb + 1;
        lineNumber++;
    }
    EXPECT_EQ(61, lineNumber) << "60 frames";
}

} // namespace
