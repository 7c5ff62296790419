// Joint tests' fixtures: the solver's row arrays for one joint, preset as
// the solver presets them, and a world with two awake unit bodies.
#pragma once

#include <math.h>
#include <string.h>

#include <string>

#include "physics/core/joint.h"
#include "physics/core/math_and_rotation.h"
#include "physics/core/velocity.h"
#include "physics/world/physics.h"

struct SJointRows {
    enum { kRows = 6, kSkip = 32 };
    float J[kRows * kSkip] = {};
    float rhs[kRows] = {}, cfm[kRows], low[kRows], high[kRows];
    int frictionIndex[kRows];
    phJoint::Info2 info;

    explicit SJointRows(float stepRate = 60.0f, float erp = 0.5f, float worldCfm = 1e-5f)
    {
        for (int i = 0; i < kRows; i++) {
            cfm[i] = worldCfm;
            low[i] = -getInfinityValue();
            high[i] = getInfinityValue();
            frictionIndex[i] = -1;
        }
        info = phJoint::Info2{ stepRate, erp, J, J + 4, J + 8, J + 12, kSkip, rhs, cfm, low, high, frictionIndex };
    }
    const float* linear1(int row) const { return J + kSkip * row; }
    const float* angular1(int row) const { return J + kSkip * row + 4; }
    const float* linear2(int row) const { return J + kSkip * row + 8; }
    const float* angular2(int row) const { return J + kSkip * row + 12; }
};

// A world (ERP 0.2, CFM 1e-5, no gravity) with two bodies of mass 1 at
// (0, 0, 0) and (2, 0, 0).
struct SJointWorld {
    phWorld* world;
    phBody* b1;
    phBody* b2;

    SJointWorld()
    {
        world = WorldCreate();
        b1 = BodyCreate(world);
        b2 = BodyCreate(world);
        BodySetPosition(b2, 2, 0, 0);
        BodyEnable(b1);
        BodyEnable(b2);
    }
    ~SJointWorld() { WorldDestroy(world); }
};

// The unit quaternion of a turn of angle radians about the unit axis.
inline void jointTestQuaternion(float* q, float angle, float x, float y, float z)
{
    const float s = sinf(0.5f * angle);
    q[0] = cosf(0.5f * angle);
    q[1] = s * x;
    q[2] = s * y;
    q[3] = s * z;
}

// Turns a body to the quaternion q.
void jointTestSetQuaternion(phBody* body, const float* q);

// Compares a trace (lines of numbers) with the text file name in the
// golden/ folder beside testSource, number by number within tolerance; with
// RUVU_UPDATE_GOLDEN set the trace is written there instead.
void expectGoldenTrace(const char* testSource, const char* name, const std::string& trace, float tolerance);
