/*
 * Advances a set of bodies by one time step, solving joints and contacts as rows, each limiting
 * the motion of one body pair, by repeated clamped sweeps (projected Gauss-Seidel). The path is
 * setup, then runSolver, then freeMemory. Free velocities are worked out first, rows are built
 * against them, the sweeps gather a correction for each body, and the sum of the two becomes the
 * velocity that moves the pose. All working arrays are slices of one block owned by the world, so
 * a second setup on the same world reuses the memory the first one pointed into. Rows name bodies
 * by their index in the step, which is written to each body's tag.
 */
#include "physics/core/qstep.h"

#include <math.h>
#include <string.h>

#include "console/os.h"
#include "core/memory/gtfo.h"
#include "core/memory/profile.h"
#include "core/memory/woxiheap.h"
#include "physics/core/joint.h"
#include "physics/core/math_and_rotation.h"
#include "physics/core/velocity.h"

static ProfileTag gTagSetup("SSolverInstance_setup");
static ProfileTag gTagRunSolver("SSolverInstance_runSolver");
static ProfileTag gTagFreeMemory("SSolverInstance_freeMemory");
static ProfileTag gTagUnconstrained("SSolverInstance_computeUnconstrainedVelocities");
static ProfileTag gTagJacobian("SSolverInstance_computeJacobianArray");
static ProfileTag gTagConstrained("SSolverInstance_computeConstrainedVelocities");
static ProfileTag gTagVelocityUpdate("SSolverInstance_velocityUpdate");
static ProfileTag gTagStepBodies("SSolverInstance_stepBodies");
// Registered for the profiler's list; nothing logs them.
static ProfileTag gTagFinishSolving("SSolverInstance_finishSolving");
static ProfileTag gTagAutoDisable("SSolverInstance_autoDisable");
static ProfileTag gTagPartialStart("SSolverInstance_partialIslandStart");
static ProfileTag gTagPartialJacobian("SSolverInstance_partialIslandJacobian");
static ProfileTag gTagPartialSolver("SSolverInstance_partialIslandSolver");
static ProfileTag gTagPartialEnd("SSolverInstance_partialIslandEnd");

static_assert(sizeof(SSolverRow) == 128, "a row fills four cache lines");

namespace {

// Sweeps of every step, and the floors that joints, fidelity and one-shot
// requests raise them to.
enum {
    kBaseIterations = 10,
    // Asked for by one body with a joint; the count belongs to the whole step, so that body raises
    // it for every row.
    kJointIterations = 20,
    kHighFidelityIterations = 100,
    kMaxStackIterations = 100,
    kStackHeightForMoreIterations = 10,   // a taller stack gets twice its height
    // Bounds both the row space reserved for each joint in setup and the local arrays of
    // computeJacobianArray, so the two have to change together.
    kMaxJointRows = 6,
};

// A body's 8 velocity floats: linear x, y, z, unused, angular x, y, z, unused.
enum { kVelocityFloats = 8, kAngular = 4 };

// out = M v for a 3 x 4 matrix.
void solverMultiply33(float* out, const float* M, const float* v)
{
    // The results wait in locals until all three are known, so out may be the same array as v.
    const float x = M[0] * v[0] + M[1] * v[1] + M[2] * v[2];
    const float y = M[4] * v[0] + M[5] * v[1] + M[6] * v[2];
    const float z = M[8] * v[0] + M[9] * v[1] + M[10] * v[2];
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

// out = R A Rᵀ.
void solverRotateTensor(float* out, const float* R, const float* A)
{
    // The product R A is finished in a temporary before out is written. The fourth column of A is
    // never read, and that of the result is set to zero.
    float RA[12];
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            RA[4 * i + j] = R[4 * i] * A[j] + R[4 * i + 1] * A[4 + j] + R[4 * i + 2] * A[8 + j];
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++)
            out[4 * i + j] = RA[4 * i] * R[4 * j] + RA[4 * i + 1] * R[4 * j + 1] + RA[4 * i + 2] * R[4 * j + 2];
        out[4 * i + 3] = 0.0f;
    }
}

int solverRoundUp(int n, int to)
{
    // Works for n of zero or more: 20 rounded to 16 gives 35 / 16 * 16 = 32, while 32 stays 32.
    return (n + to - 1) / to * to;
}

// The body's index in the step, -1 for none or a body the step does not
// move (asleep or locked when it was reached): such a body counts as
// static ground for the rows that name it.
int stepIndex(const SSolverInstance* s, const phBody* body)
{
    if (!body)
        return -1;
    // The tag alone proves nothing, since a body outside this step may carry a number from another
    // one. It counts only when the list holds this very body at that place. Tags are written by
    // computeUnconstrainedVelocities, so no lookup is valid before it.
    const int i = body->tag;
    return i >= 0 && i < s->bodyCount && s->bodies[i] == body ? i : -1;
}

} // namespace

// ---- Setup ----------------------------------------------------------------------------------------

void SSolverInstance::setup(phWorld* w, phBody** stepBodies, int nb, phJoint** stepJoints, int nj,
                            phJoint** contacts, int nc, float h)
{
    PROFILE_ENTER(gTagSetup);
    // Starts everything from zero, including the sweep count and the array pointers, so nothing
    // from an earlier step carries over in the instance.
    memset(this, 0, sizeof *this);
    bodyCount = nb;
    jointCount = nj;
    contactCount = nc;
    // The worst case: every joint at its six rows and three for each contact. Two joints and five
    // contacts reserve 12 + 15 = 27 rows, though fewer may be used.
    const int maxRows = kMaxJointRows * nj + 3 * nc;
    const int joints = nj + nc;

    // One block, 128-byte aligned, the rows first, every array on a 16-byte
    // boundary. The world keeps it between steps.
    const int offRows = 0;
    // Each offset is the one before plus that array's size. Arrays whose total may not be a
    // multiple of 16 are rounded up; the velocity arrays (32 bytes a body) and the inertias (48
    // bytes a body) need no rounding.
    const int offBodies = offRows + maxRows * (int)sizeof(SSolverRow);
    const int offJoints = offBodies + solverRoundUp(nb * (int)sizeof(phBody*), 16);
    const int offInfo1 = offJoints + solverRoundUp(joints * (int)sizeof(phJoint*), 16);
    const int offRowStart = offInfo1 + joints * (int)sizeof(SSolverJointInfo);
    const int offLambda = offRowStart + solverRoundUp(joints * (int)sizeof(s32), 16);
    const int offRowCfm = offLambda + solverRoundUp(maxRows * (int)sizeof(float), 16);
    const int offCorrection = offRowCfm + solverRoundUp(maxRows * (int)sizeof(float), 16);
    const int offInvInertia = offCorrection + nb * kVelocityFloats * (int)sizeof(float);
    const int offUnconstrained = offInvInertia + nb * 12 * (int)sizeof(float);
    const int offInvMass = offUnconstrained + nb * kVelocityFloats * (int)sizeof(float);
    const int size = offInvMass + solverRoundUp(nb * (int)sizeof(float), 16);
    if (w->solverBlockSize < size) {
        // The old block goes before the new one is asked for, because nothing in it is needed
        // again: multipliers that outlive a step are kept in the joints.
        ourFree(w->solverBlock);
        // A little to spare, so that a growing scene does not grow it every step.
        const int grown = size + size / 4;
        // A need of 4000 bytes allocates 5000, so later steps up to that size keep the same block.
        w->solverBlock = ourMemAlign(128, grown);
        // After a failed allocation the recorded size is 0, so the world never claims room it does
        // not have.
        w->solverBlockSize = w->solverBlock ? grown : 0;
        if (!w->solverBlock)
            GTFO("SSolverInstance::setup - Out of memory allocating %d bytes.  nb=%d,nj=%d,nc=%d", grown, nb, nj, nc);
    }
    block = w->solverBlock;
    blockSize = w->solverBlockSize;
    u8* base = (u8*)block;
    rows = (SSolverRow*)(base + offRows);
    bodies = (phBody**)(base + offBodies);
    this->joints = (phJoint**)(base + offJoints);
    info1 = (SSolverJointInfo*)(base + offInfo1);
    rowStart = (s32*)(base + offRowStart);
    lambda = (float*)(base + offLambda);
    rowCfm = (float*)(base + offRowCfm);
    velocityCorrection = (float*)(base + offCorrection);
    invInertiaWorld = (float*)(base + offInvInertia);
    unconstrainedVelocity = (float*)(base + offUnconstrained);
    invMassList = (float*)(base + offInvMass);

    memcpy(bodies, stepBodies, nb * sizeof(phBody*));
    world = w;
    erp = w->globalErp;
    cfm = w->globalCfm;
    step = h;
    // The step length must not be zero. The rate goes to the joints with their row data and later
    // scales the softness of each row.
    stepRate = 1.0f / h;
    memcpy(gravity, w->gravity, sizeof gravity);
    iterations = kBaseIterations;

    for (int i = 0; i < nb; i++) {
        phBody* b = bodies[i];
        if (!b->derivativeCallback)
            continue;
        // The callback writes to its own zeroed vectors, which are then added, so forces already
        // gathered on the body stay. This has to happen before computeUnconstrainedVelocities
        // reads force and torque.
        float f[4] = { 0, 0, 0, 0 }, t[4] = { 0, 0, 0, 0 };
        b->derivativeCallback(b->notifyContext, f, t, h);
        phAddScaled3(b->force, 1.0f, f);
        phAddScaled3(b->torque, 1.0f, t);
    }

    // The joints that have rows, packed to the front, then the contacts.
    int kept = 0, total = 0;
    for (int j = 0; j < nj; j++) {
        phJoint* joint = stepJoints[j];
        phJoint::Info1 info;
        joint->typeTable->getInfo1(joint, &info);
        // A joint without rows is left out altogether, so every kept joint has at least one row
        // and the row ranges follow each other without gaps.
        if (info.rowCount <= 0)
            continue;
        // Keeps the running total within the rows reserved above.
        if (info.rowCount > kMaxJointRows)
            info.rowCount = kMaxJointRows;
        this->joints[kept] = joint;
        info1[kept] = SSolverJointInfo{ info.rowCount, info.unboundedRowCount, joint->typeTable->type,
                                        joint->typeTable->size };
        rowStart[kept] = total;
        total += info.rowCount;
        kept++;
    }
    // Joints below this index are ordinary ones and those from it on are contacts. Later code
    // tells the two apart by this index alone.
    firstContactJoint = kept;
    for (int c = 0; c < nc; c++) {
        this->joints[kept] = contacts[c];
        info1[kept] = SSolverJointInfo{ 3, 0, kJointTypeContact, (s32)sizeof(phJointContact) };
        rowStart[kept] = total;
        total += 3;
        kept++;
    }
    // From here on the count covers kept joints and contacts together, no longer the number passed
    // in.
    jointCount = kept;
    rowTotal = total;
    PROFILE_EXIT(gTagSetup);
}

void SSolverInstance::runSolver()
{
    PROFILE_ENTER(gTagRunSolver);
    // The order is fixed: this call sets the tags, free velocities and inverse masses that the
    // rows are built from, the rows give the sweeps their start, and stepBodies comes last because
    // it clears the forces.
    computeUnconstrainedVelocities();
    computeJacobianArray(0, jointCount);
    computeConstrainedVelocities(0, rowTotal);
    velocityUpdate();
    stepBodies();
    PROFILE_EXIT(gTagRunSolver);
}

void SSolverInstance::freeMemory()
{
    PROFILE_ENTER(gTagFreeMemory);
    // The block stays the world's, for the next step.
    block = nullptr;
    blockSize = 0;
    PROFILE_EXIT(gTagFreeMemory);
}

// ---- Unconstrained velocities ---------------------------------------------------------------------

// The other body of a contact group seen from body.
static phBody* otherContactBody(const phJointContactGroup* group, const phBody* body)
{
    // The group's first contact speaks for the whole group. The result is null when the other side
    // has no body, which the caller has to test.
    const phJointContact* first = contactGroupJoints(group);
    return first->node0.body == body ? first->node1.body : first->node0.body;
}

// How many bodies a walk down a stack of resting bodies passes, from the
// highest body of the step towards its lowest, not counting the last step
// onto the lowest.
static int stackHeight(phBody** bodies, int nb)
{
    if (nb <= 0)
        return 0;
    // Height is the second coordinate. One pass finds the lowest height and the highest body; on a
    // tie the earlier body stays.
    float lowest = bodies[0]->position[1];
    phBody* current = bodies[0];
    for (int i = 1; i < nb; i++) {
        const float y = bodies[i]->position[1];
        if (y < lowest)
            lowest = y;
        if (y > current->position[1])
            current = bodies[i];
    }
    int count = 0;
    for (;;) {
        phBody* below = nullptr;
        // Among the touching bodies that lie lower, the lowest is taken. Each move goes strictly
        // down, so the walk cannot circle and must end.
        for (contactGroupLink* link = current->contactGroups; link; link = link->next) {
            phBody* other = otherContactBody(link->group, current);
            if (other && other->position[1] < current->position[1] &&
                (!below || other->position[1] < below->position[1]))
                below = other;
        }
        // Ends when nothing lies below, or when the next body is at or under the step's lowest
        // height. Bodies at heights 3, 2, 1 and 0, each resting on the next, count 2.
        if (!below || below->position[1] <= lowest)
            return count;
        count++;
        current = below;
    }
}

void SSolverInstance::computeUnconstrainedVelocities()
{
    PROFILE_ENTER(gTagUnconstrained);
    const int height = stackHeight(bodies, bodyCount);
    if (height > kStackHeightForMoreIterations) {
        // A height of 11 asks for 22 sweeps and one of 60 is held to 100, while a height of 10
        // changes nothing. Requests only ever raise the count, so the largest one wins.
        const int wanted = 2 * height < kMaxStackIterations ? 2 * height : kMaxStackIterations;
        if (iterations < wanted)
            iterations = wanted;
    }

    for (int i = 0; i < bodyCount; i++) {
        phBody* b = bodies[i];
        // A count of 2 keeps the previous position for one more step and drops to 1. The next step
        // then stores the present position and sets the count to 0.
        if (b->tunnelHoldCount == 2) {
            b->tunnelHoldCount = 1;
        } else {
            memcpy(b->prevPosition, b->position, sizeof b->prevPosition);
            b->tunnelHoldCount = 0;
        }
        memcpy(b->lastLinearVel, b->linearVel, sizeof b->lastLinearVel);
        memcpy(b->lastAngularVel, b->angularVel, sizeof b->lastAngularVel);
        // Makes stepIndex work for this body, so it must be done for all bodies before any row is
        // built.
        b->tag = i;
        if (b->fidelity == eSimFidelityHigh && iterations < kHighFidelityIterations)
            iterations = kHighFidelityIterations;
        if (b->firstJoint && iterations < kJointIterations)
            iterations = kJointIterations;
        if (b->flags & kBodyHighFidelityOnce) {
            if (iterations < kHighFidelityIterations)
                iterations = kHighFidelityIterations;
            // The request is used up here and holds for this step only.
            b->flags &= ~(u32)kBodyHighFidelityOnce;
        }
    }

    for (int i = 0; i < bodyCount; i++) {
        phBody* b = bodies[i];
        float* I = invInertiaWorld + 12 * i;
        invMassList[i] = b->invMass;
        // Turns the body-frame inverse inertia into world axes with the present rotation. The rows
        // use this same matrix, so it must not change until the sweeps are done.
        solverRotateTensor(I, b->rotation, b->invInertia);
        // Gyroscopic torque -w x (R I Rᵀ w), external torque, gravity and
        // external force.
        float inertiaWorld[12], Iw[3], gyro[3];
        solverRotateTensor(inertiaWorld, b->rotation, b->mass.inertia);
        solverMultiply33(Iw, inertiaWorld, b->angularVel);
        // The cross product vanishes when the body spins about a principal axis, as the angular
        // momentum is then parallel to the spin.
        phCross3(gyro, b->angularVel, Iw);
        phAddScaled3(b->torque, -1.0f, gyro);
        phAddScaled3(b->torque, 1.0f, b->externalTorque);
        // Gravity enters as a force, so the inverse mass below cancels the mass: with mass 2,
        // inverse mass 0.5, gravity -10 and a step of 0.1 the force is -20 and the velocity
        // changes by -1. An inverse mass of zero lets no force move the body.
        phAddScaled3(b->force, b->mass.mass * b->gravityScale, gravity);
        phAddScaled3(b->force, 1.0f, b->externalForce);
        float* v = unconstrainedVelocity + kVelocityFloats * i;
        float angularChange[3];
        solverMultiply33(angularChange, I, b->torque);
        for (int k = 0; k < 3; k++) {
            v[k] = b->linearVel[k] + step * b->invMass * b->force[k];
            v[kAngular + k] = b->angularVel[k] + step * angularChange[k];
        }
        v[3] = v[7] = 0.0f;
    }
    // Must come before the rows are built, because computeJacobianArray adds the warm start into
    // these corrections.
    memset(velocityCorrection, 0, bodyCount * kVelocityFloats * sizeof(float));
    PROFILE_EXIT(gTagUnconstrained);
}

// ---- Rows -----------------------------------------------------------------------------------------

void SSolverInstance::computeJacobianArray(int first, int end)
{
    PROFILE_ENTER(gTagJacobian);
    if (first >= end) {
        PROFILE_EXIT(gTagJacobian);
        return;
    }
    const float infinity = getInfinityValue();
    const int firstRow = rowStart[first];
    const int endRow = rowStart[end - 1] + info1[end - 1].rowCount;
    // The world's softness is only the default. A joint may overwrite its own entries through
    // info.cfm, so the scaling by the step rate waits until all joints have written.
    for (int r = firstRow; r < endRow; r++)
        rowCfm[r] = cfm;

    for (int j = first; j < end; j++) {
        phJoint* joint = joints[j];
        const int start = rowStart[j];
        const int count = info1[j].rowCount;
        SSolverRow* row = rows + start;
        // Joints need to write only the entries that are not zero.
        DCZeroRange(row, count * (u32)sizeof(SSolverRow));
        float rhs[kMaxJointRows], low[kMaxJointRows], high[kMaxJointRows];
        int frictionIndex[kMaxJointRows];
        // A joint that sets no limits gets rows that are unbounded both ways and depend on no
        // other row.
        for (int i = 0; i < kMaxJointRows; i++) {
            rhs[i] = 0.0f;
            low[i] = -infinity;
            high[i] = infinity;
            frictionIndex[i] = -1;
        }
        phJoint::Info2 info;
        info.stepRate = stepRate;
        info.erp = erp;
        info.jLinear1 = row->linear1;
        info.jAngular1 = row->angular1;
        info.jLinear2 = row->linear2;
        info.jAngular2 = row->angular2;
        // Counted in floats: 128 / 4 = 32 takes a joint from one row to the same entry of the
        // next.
        info.rowSkip = (s32)(sizeof(SSolverRow) / sizeof(float));
        info.rhs = rhs;
        info.cfm = rowCfm + start;
        info.lowLimit = low;
        info.highLimit = high;
        info.frictionIndex = frictionIndex;
        const bool contact = j >= firstContactJoint;
        int b1 = stepIndex(this, joint->node0.body);
        int b2 = stepIndex(this, joint->node1.body);
        if (contact) {
            contactGetInfo2(joint, &info);
        } else {
            // A motor resting on its stop pushes its bodies with direct
            // forces while it writes its rows; the forces were read before,
            // so they join the unconstrained velocities here.
            float before[2][8];
            const int ends[2] = { b1, b2 };
            for (int e = 0; e < 2; e++)
                if (ends[e] >= 0) {
                    // The joint may add to force and torque while writing its rows. The values
                    // from before let addJointForces pick out just what it added.
                    memcpy(before[e], bodies[ends[e]]->force, 4 * sizeof(float));
                    memcpy(before[e] + 4, bodies[ends[e]]->torque, 4 * sizeof(float));
                }
            joint->typeTable->getInfo2(joint, &info);
            for (int e = 0; e < 2; e++)
                if (ends[e] >= 0)
                    addJointForces(ends[e], before[e]);
        }
        // A row names its lower-indexed body first; a body the step does not
        // move is static ground, as if absent.
        const bool swap = (b1 < 0 && b2 >= 0) || (b1 >= 0 && b2 >= 0 && b1 > b2);
        for (int i = 0; i < count; i++) {
            SSolverRow& rw = row[i];
            if (swap) {
                for (int k = 0; k < 3; k++) {
                    const float l = rw.linear1[k], a = rw.angular1[k];
                    rw.linear1[k] = rw.linear2[k];
                    rw.angular1[k] = rw.angular2[k];
                    rw.linear2[k] = l;
                    rw.angular2[k] = a;
                }
            }
            // Ends 5 and 2 become 2 and 5, and ends -1 and 3 become 3 and -1. So body1 is -1 only
            // when neither end moves, and joints that name the same pair in opposite order can
            // share a run.
            rw.body1 = swap ? b2 : b1;
            rw.body2 = swap ? b1 : b2;
            if (rw.body2 < 0) {
                for (int k = 0; k < 3; k++)
                    rw.linear2[k] = rw.angular2[k] = 0.0f;
            }
            // Bounds are taken as the joint gives them: a motor's maximum
            // bounds its row's multiplier directly, whatever the step.
            rw.low = low[i];
            rw.high = high[i];
            // The joint counts its rows from 0, the solver across the whole step: local row 0 of a
            // joint starting at row 12 becomes 12.
            rw.frictionIndex = frictionIndex[i] >= 0 ? start + frictionIndex[i] : -1;
            // What the row wants beyond what the unconstrained velocities give.
            float want = rhs[i];
            // The part of the target that the free velocities already meet is taken off, so the
            // sweeps solve for the correction alone.
            if (rw.body1 >= 0) {
                const float* v = unconstrainedVelocity + kVelocityFloats * rw.body1;
                want -= phDot3(rw.linear1, v) + phDot3(rw.angular1, v + kAngular);
            }
            if (rw.body2 >= 0) {
                const float* v = unconstrainedVelocity + kVelocityFloats * rw.body2;
                want -= phDot3(rw.linear2, v) + phDot3(rw.angular2, v + kAngular);
            }
            rw.rhs = want;
            // Warm start: the last step's multipliers, halved for joints other
            // than contacts.
            lambda[start + i] = contact ? joint->lambda[i] : 0.5f * joint->lambda[i];
        }
    }

    for (int r = firstRow; r < endRow; r++)
        rowCfm[r] *= stepRate;

    const int firstContactRow = firstContactJoint < jointCount ? rowStart[firstContactJoint] : rowTotal;
    // The first row of a run holds its length and the others hold 0: pairs (0,1), (0,1), (0,1),
    // (0,2) give 3, 0, 0, 1.
    int runStart = -1;
    for (int r = firstRow; r < endRow; r++) {
        SSolverRow& rw = rows[r];
        // Runs of rows on one body pair; contacts start tracking afresh.
        if (runStart >= 0 && r != firstContactRow && rows[runStart].body1 == rw.body1 &&
            rows[runStart].body2 == rw.body2) {
            rows[runStart].runLength++;
            rw.runLength = 0;
        } else {
            runStart = r;
            rw.runLength = 1;
        }
        // Adds up how far the row's own velocity moves for one unit of multiplier, counting both
        // bodies and the softness.
        float denominator = rowCfm[r];
        const float lm = lambda[r];
        if (rw.body1 >= 0) {
            const int b = rw.body1;
            const float k = invMassList[b];
            for (int i = 0; i < 3; i++)
                rw.invMassLinear1[i] = k * rw.linear1[i];
            solverMultiply33(rw.invInertiaAngular1, invInertiaWorld + 12 * b, rw.angular1);
            denominator += phDot3(rw.linear1, rw.invMassLinear1) + phDot3(rw.angular1, rw.invInertiaAngular1);
        }
        if (rw.body2 >= 0) {
            const int b = rw.body2;
            const float k = invMassList[b];
            for (int i = 0; i < 3; i++)
                rw.invMassLinear2[i] = k * rw.linear2[i];
            solverMultiply33(rw.invInertiaAngular2, invInertiaWorld + 12 * b, rw.angular2);
            denominator += phDot3(rw.linear2, rw.invMassLinear2) + phDot3(rw.angular2, rw.invInertiaAngular2);
        }
        const float Ad = 1.0f / denominator;
        // Dividing the row by that sum spares the sweeps a division. With direction (1,0,0),
        // inverse mass 0.5 and no softness the sum is 0.5 and the factor 2; a wanted change of 3
        // becomes a multiplier of 6, which moves the body by 6 * 0.5 = 3. The mass-weighted
        // vectors stay unscaled, as they turn multipliers into velocity.
        for (int i = 0; i < 3; i++) {
            rw.linear1[i] *= Ad;
            rw.angular1[i] *= Ad;
            rw.linear2[i] *= Ad;
            rw.angular2[i] *= Ad;
        }
        rw.rhs *= Ad;
        rw.cfm = Ad * rowCfm[r];
        // The warm start acts at once.
        if (rw.body1 >= 0) {
            // The sweeps add only changes of a multiplier, so the velocity belonging to its
            // starting value has to be in the correction beforehand.
            float* c = velocityCorrection + kVelocityFloats * rw.body1;
            phAddScaled3(c, lm, rw.invMassLinear1);
            phAddScaled3(c + kAngular, lm, rw.invInertiaAngular1);
        }
        if (rw.body2 >= 0) {
            float* c = velocityCorrection + kVelocityFloats * rw.body2;
            phAddScaled3(c, lm, rw.invMassLinear2);
            phAddScaled3(c + kAngular, lm, rw.invInertiaAngular2);
        }
    }
    PROFILE_EXIT(gTagJacobian);
}

// ---- Sweeps ---------------------------------------------------------------------------------------

void SSolverInstance::computeConstrainedVelocities(int first, int end)
{
    PROFILE_ENTER(gTagConstrained);
    for (int iteration = 0; iteration < iterations; iteration++) {
        // A run of rows on one body pair keeps the two bodies' corrections
        // at hand; each row still sees every row before it.
        for (int r = first; r < end;) {
            const SSolverRow& head = rows[r];
            // The run is cut at the end of the range, and a length of 0, met when the range starts
            // inside a run, counts as 1, so the loop always moves on.
            const int runEnd = r + (head.runLength > 0 ? head.runLength : 1) < end
                                   ? r + (head.runLength > 0 ? head.runLength : 1)
                                   : end;
            // Stands in for body1 when neither end moves; it is never written back.
            float zero[kVelocityFloats] = {};
            float* c1 = head.body1 >= 0 ? velocityCorrection + kVelocityFloats * head.body1 : zero;
            float* c2 = head.body2 >= 0 ? velocityCorrection + kVelocityFloats * head.body2 : nullptr;
            float v1[kVelocityFloats], v2[kVelocityFloats];
            memcpy(v1, c1, sizeof v1);
            if (c2)
                memcpy(v2, c2, sizeof v2);
            for (; r < runEnd; r++) {
                const SSolverRow& rw = rows[r];
                float high = rw.high, low = rw.low;
                if (rw.frictionIndex >= 0) {
                    // The limit follows the present multiplier of the row named, so it changes
                    // from sweep to sweep: a coefficient of 0.5 and a multiplier of 8 allow -4 to
                    // 4.
                    high = fabsf(rw.high * lambda[rw.frictionIndex]);
                    low = -high;
                }
                const float old = lambda[r];
                // The old multiplier plus what is still missing, less the share of the softness
                // and the velocity both bodies have gained so far. The row is already scaled, so
                // no division is needed.
                float next = old + rw.rhs - old * rw.cfm - phDot3(rw.linear1, v1) - phDot3(rw.angular1, v1 + kAngular);
                if (c2)
                    next -= phDot3(rw.linear2, v2) + phDot3(rw.angular2, v2 + kAngular);
                // The total is bounded, not the change, so a later sweep can take back what an
                // earlier one gave. With a low of 0, an old value of 2 and a computed -1, the
                // result is 0 and the change -2.
                if (next < low)
                    next = low;
                if (next > high)
                    next = high;
                const float delta = next - old;
                phAddScaled3(v1, delta, rw.invMassLinear1);
                phAddScaled3(v1 + kAngular, delta, rw.invInertiaAngular1);
                if (c2) {
                    phAddScaled3(v2, delta, rw.invMassLinear2);
                    phAddScaled3(v2 + kAngular, delta, rw.invInertiaAngular2);
                }
                lambda[r] = next;
            }
            // Written back before the next run starts, since that run may share a body with this
            // one.
            if (head.body1 >= 0)
                memcpy(c1, v1, sizeof v1);
            if (c2)
                memcpy(c2, v2, sizeof v2);
        }
    }
    PROFILE_EXIT(gTagConstrained);
}

void SSolverInstance::addJointForces(int b, const float* before)
{
    const phBody* body = bodies[b];
    float force[3], torque[3], angularChange[3];
    for (int k = 0; k < 3; k++) {
        // Only the difference counts, because the earlier forces are already in the velocity. This
        // runs before the joint's right-hand sides are taken, so they see the changed velocity.
        force[k] = body->force[k] - before[k];
        torque[k] = body->torque[k] - before[4 + k];
    }
    float* v = unconstrainedVelocity + kVelocityFloats * b;
    solverMultiply33(angularChange, invInertiaWorld + 12 * b, torque);
    for (int k = 0; k < 3; k++) {
        v[k] += step * invMassList[b] * force[k];
        v[kAngular + k] += step * angularChange[k];
    }
}

// ---- Velocities and poses -------------------------------------------------------------------------

void SSolverInstance::velocityUpdate()
{
    PROFILE_ENTER(gTagVelocityUpdate);
    for (int i = 0; i < bodyCount; i++) {
        phBody* b = bodies[i];
        const float* v = unconstrainedVelocity + kVelocityFloats * i;
        const float* c = velocityCorrection + kVelocityFloats * i;
        for (int k = 0; k < 3; k++) {
            b->linearVel[k] = rowTotal ? v[k] + c[k] : v[k];
            b->angularVel[k] = rowTotal ? v[kAngular + k] + c[kAngular + k] : v[kAngular + k];
        }
    }
    // No rows means no kept joints either, so there are no multipliers to store.
    if (rowTotal == 0) {
        PROFILE_EXIT(gTagVelocityUpdate);
        return;
    }
    for (int j = 0; j < jointCount; j++) {
        phJoint* joint = joints[j];
        const int start = rowStart[j];
        JointFeedback* fb = joint->feedback;
        for (int i = 0; i < info1[j].rowCount; i++) {
            const float lm = lambda[start + i];
            // Kept in the joint for the next step's warm start, where computeJacobianArray reads
            // it by the same row number.
            joint->lambda[i] = lm;
            if (!fb)
                continue;
            const SSolverRow& rw = rows[start + i];
            phAddScaled3(fb->force1, lm, rw.invMassLinear1);
            phAddScaled3(fb->torque1, lm, rw.invInertiaAngular1);
            phAddScaled3(fb->force2, lm, rw.invMassLinear2);
            phAddScaled3(fb->torque2, lm, rw.invInertiaAngular2);
        }
    }
    PROFILE_EXIT(gTagVelocityUpdate);
}

void SSolverInstance::stepBodies()
{
    PROFILE_ENTER(gTagStepBodies);
    for (int i = 0; i < bodyCount; i++) {
        phBody* b = bodies[i];
        float* v = b->linearVel;
        const float limit = b->linearVelLimit;
        // Each axis is limited by itself, which can turn the direction: with a limit of 10, (12,
        // -15, 3) becomes (10, -10, 3). Speeds under 0.01 on an axis are dropped, so slow drift
        // comes to rest.
        for (int k = 0; k < 3; k++) {
            if (fabsf(v[k]) < 0.01f)
                v[k] = 0.0f;
            if (v[k] > limit)
                v[k] = limit;
            if (v[k] < -limit)
                v[k] = -limit;
        }
        float* w = b->angularVel;
        const float angularLimit = b->angularVelLimit;
        const float speed2 = phDot3(w, w);
        if (speed2 > angularLimit * angularLimit) {
            // The spin is limited by its length and keeps its axis: (3, 0, 4) has length 5, so a
            // limit of 2.5 scales it by 0.5 to (1.5, 0, 2). The root is taken only when the limit
            // is passed.
            const float k = angularLimit / sqrtf(speed2);
            w[0] *= k;
            w[1] *= k;
            w[2] *= k;
        }
        for (int k = 0; k < 3; k++)
            if (fabsf(w[k]) < 0.001f)
                w[k] = 0.0f;
        // The body's time factor stretches the movement alone; the stored velocities stay as they
        // are.
        phStepBody(b, b->timeFactor * step);
        // Forces last one step. The sums here also hold gravity and the external force, which
        // would count twice if they stayed.
        memset(b->force, 0, sizeof b->force);
        memset(b->torque, 0, sizeof b->torque);
    }
    PROFILE_EXIT(gTagStepBodies);
}

void phStepBody(phBody* body, float h)
{
    // Uses the velocity just solved, not the one from the start of the step: a speed of 2 over 0.1
    // moves the body 0.2.
    phAddScaled3(body->position, h, body->linearVel);
    float dq[4];
    phWtoDQ(body->angularVel, body->quaternion, dq);
    for (int k = 0; k < 4; k++)
        body->quaternion[k] += h * dq[k];
    // Adding a derivative changes the quaternion's length, so it is brought back to one before the
    // rotation matrix is made from it. The matrix must be rebuilt with every change of the
    // quaternion, as the solver turns inertias by the matrix.
    Normalize4(body->quaternion);
    phQtoR(body->quaternion, body->rotation);
}
