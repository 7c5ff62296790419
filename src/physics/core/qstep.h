// The iterative solver of one world step: every island of the step at once.
//
// It finds each body's unconstrained velocity (gravity, the forces of the
// step, external and derivative-callback forces, gyroscopic torque), asks
// each joint for its constraint rows (the contact joints' three rows it
// builds itself), and runs projected Gauss-Seidel sweeps over the rows,
// warm-started from the multipliers each joint kept from the last step. The
// solved bodies then move: their velocities are updated, cleaned and
// clamped, and their poses integrated.
//
// Sweeps: 10; at least 20 when a body of the step has a joint; at least 100
// with a body of high fidelity or a one-shot request; up to 100 for a tall
// stack of bodies resting on one another (twice the stack's height).
#pragma once

#include "console/types.h"

struct phBody;
struct phJoint;
struct phWorld;

// One constraint row: 32 floats, four cache lines, everything one update
// needs together. The coefficient blocks and rhs are scaled by the row's
// inverse effective mass Ad; the inverse-mass products are not.
struct SSolverRow {
    float linear1[3];        // first body's linear coefficients x Ad
    s32 body1;               // the first body's index in the step
    float angular1[3];       // first body's angular coefficients x Ad
    s32 body2;               // -1 for none
    float linear2[3];
    s32 runLength;           // rows on the same body pair that start here; 0 inside a run
    float angular2[3];
    s32 frictionIndex;       // the step's row whose multiplier bounds this one; -1 none
    float invMassLinear1[3]; // first body's inverse mass x linear coefficients
    float high;              // the friction coefficient when frictionIndex is set
    float invInertiaAngular1[3];
    float low;
    float invMassLinear2[3];
    float rhs;               // wanted velocity, less the unconstrained one, x Ad
    float invInertiaAngular2[3];
    float cfm;               // x Ad
};

// What the solver keeps of each joint's row report.
struct SSolverJointInfo {
    s32 rowCount;
    s32 unboundedRowCount;
    s32 type;
    s32 size;
};

struct SSolverInstance {
    // Gathers the step: the bodies (each body's index becomes its tag), the
    // joints with rows, then the contact joints (3 rows each); takes the
    // world's working block (grown when this step needs more: "SSolverInstance
    // ::setup - Out of memory allocating ..." is fatal) and calls the bodies'
    // derivative callbacks.
    void setup(phWorld* world, phBody** bodies, int bodyCount, phJoint** joints, int jointCount, phJoint** contacts,
               int contactCount, float step);
    // Unconstrained velocities, rows, sweeps, velocity update, integration.
    void runSolver();
    // Hands the working block back to the world for the next step.
    void freeMemory();

    void computeUnconstrainedVelocities();
    // Builds the rows of joints [first, end).
    void computeJacobianArray(int first, int end);
    // Adds the force and torque that body b gained since before (force then
    // torque, 4 floats each) to its unconstrained velocity.
    void addJointForces(int b, const float* before);
    // The Gauss-Seidel sweeps over rows [first, end).
    void computeConstrainedVelocities(int first, int end);
    // Each body's velocity from the rows; each joint's multipliers and feedback.
    void velocityUpdate();
    // Cleans and clamps the velocities and integrates every body's pose.
    void stepBodies();

    s32 bodyCount;
    s32 jointCount;              // the joints with rows, then the contact joints
    s32 contactCount;
    phBody** bodies;
    phJoint** joints;
    s32 rowTotal;
    SSolverJointInfo* info1;     // per joint
    s32* rowStart;               // per joint: its first row
    SSolverRow* rows;
    float* lambda;               // per row: its multiplier
    float* velocityCorrection;   // per body: linear x, y, z, -, angular x, y, z, -
    float* invInertiaWorld;      // per body: 3 rows of 4
    float* unconstrainedVelocity;   // per body, laid out as velocityCorrection
    float* rowCfm;               // per row
    float* invMassList;          // per body
    float erp;
    float cfm;
    float step;
    float stepRate;
    float gravity[4];
    phWorld* world;
    s32 iterations;
    void* block;
    s32 blockSize;
    s32 firstContactJoint;       // where the contact joints start in joints
};

// Moves the body over h seconds at its velocities: the position along the
// linear velocity, the orientation by the quaternion rate, renormalised.
void phStepBody(phBody* body, float h);
