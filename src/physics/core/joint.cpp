/*
 * Turns one contact point into solver rows: a normal row that pushes the bodies apart and two
 * friction rows across it. contactGetInfo1 has to run first, because it clamps the friction values
 * in the joint's own copy, and contactGetInfo2 then reads that copy to fill the Jacobian, target
 * speeds and limits. The first body must be present, while the second may be null, which leaves
 * its blocks unwritten. contactFrictionDirections also serves the hinge and slider joints, which
 * need two directions across an axis.
 */
#include "physics/core/joint.h"

#include <math.h>

#include "physics/core/math_and_rotation.h"

const phJointVtable __contact_vtable = {
    (s32)sizeof(phJointContact), contactInit, contactGetInfo1, contactGetInfo2, kJointTypeContact,
};

// Penetration within this depth is left alone, so resting contacts do not
// jitter; deeper penetration is corrected at most at this speed.
static const float kContactDepthTolerance = 0.04f;
static const float kContactMaxCorrectingSpeed = 30.0f;

void contactInit(phJoint*)
{
}

void contactGetInfo1(phJoint* joint, phJoint::Info1* info)
{
    phJointContact* contact = static_cast<phJointContact*>(joint);
    ContactSurface& s = contact->contact.surface;
    const float infinity = getInfinityValue();
    // contactGetInfo2 writes -friction and friction as limits, so a negative value would put the
    // lower above the upper. friction2 is clamped only under its mode bit, the one case in which
    // it is read.
    if (s.friction < 0)
        s.friction = 0;
    int rows, unbounded;
    if (s.mode & kContactFriction2) {
        if (s.friction2 < 0)
            s.friction2 = 0;
        rows = 1 + (s.friction > 0 ? 1 : 0) + (s.friction2 > 0 ? 1 : 0);
        unbounded = (s.friction == infinity ? 1 : 0) + (s.friction2 == infinity ? 1 : 0);
    } else {
        // One coefficient serves both directions here: 0.5 gives 3 rows with none unbounded,
        // infinity 3 rows with 2 unbounded, and 0 the normal row alone.
        rows = s.friction > 0 ? 3 : 1;
        unbounded = s.friction == infinity ? 2 : 0;
    }
    contact->savedRowCount = rows;
    info->rowCount = rows;
    info->unboundedRowCount = unbounded;
}

void contactFrictionDirections(const float* n, float* t1, float* t2)
{
    // The branch keeps the divisor away from zero: for a unit normal, a is at least 0.5 either
    // way. The normal (0, 0, 1) comes here and gives t1 = (0, -1, 0) and t2 = (1, 0, 0).
    if (fabsf(n[2]) > 0.70710677f) {
        const float a = n[1] * n[1] + n[2] * n[2];
        const float k = 1.0f / sqrtf(a);
        t1[0] = 0;
        t1[1] = -n[2] * k;
        t1[2] = n[1] * k;
        t2[0] = a * k;
        t2[1] = -n[0] * t1[2];
        t2[2] = n[0] * t1[1];
    } else {
        const float a = n[0] * n[0] + n[1] * n[1];
        const float k = 1.0f / sqrtf(a);
        t1[0] = -n[1] * k;
        t1[1] = n[0] * k;
        t1[2] = 0;
        t2[0] = -n[2] * t1[1];
        t2[1] = n[2] * t1[0];
        t2[2] = a * k;
    }
}

// Row r's Jacobian along the direction d at the lever arms c1 (and c2 for a
// second body): the first body's blocks d and c1 x d, the second's -d and
// -(c2 x d).
static void writeRow(phJoint::Info2* info, int r, const float* d, const float* c1, const float* c2)
{
    const int at = r * info->rowSkip;
    float* l1 = info->jLinear1 + at;
    float* a1 = info->jAngular1 + at;
    l1[0] = d[0];
    l1[1] = d[1];
    l1[2] = d[2];
    // For an angular velocity w, w . (c1 x d) equals d . (w x c1), so the row times the velocities
    // is the relative speed of the bodies' contact points along d.
    phCross3(a1, c1, d);
    if (!c2)
        return;
    float* l2 = info->jLinear2 + at;
    float* a2 = info->jAngular2 + at;
    l2[0] = -d[0];
    l2[1] = -d[1];
    l2[2] = -d[2];
    phCross3(a2, c2, d);
    a2[0] = -a2[0];
    a2[1] = -a2[1];
    a2[2] = -a2[2];
}

void contactGetInfo2(phJoint* joint, phJoint::Info2* info)
{
    phJointContact* contact = static_cast<phJointContact*>(joint);
    const Contact& c = contact->contact;
    const ContactSurface& s = c.surface;
    const int mode = s.mode;
    contact->savedRowCount = 3;
    const phBody* b1 = joint->node0.body;
    const phBody* b2 = joint->node1.body;

    // The normal points towards the first body.
    float n[3] = { c.geom.normal[0], c.geom.normal[1], c.geom.normal[2] };
    if (joint->flags & kJointReversed) {
        n[0] = -n[0];
        n[1] = -n[1];
        n[2] = -n[2];
    }
    const float* p = c.geom.position;
    const float c1[3] = { p[0] - b1->position[0], p[1] - b1->position[1], p[2] - b1->position[2] };
    float c2Store[3];
    const float* c2 = nullptr;
    if (b2) {
        c2Store[0] = p[0] - b2->position[0];
        c2Store[1] = p[1] - b2->position[1];
        c2Store[2] = p[2] - b2->position[2];
        c2 = c2Store;
    }

    // The normal row: positional correction beyond the tolerance, then
    // bounce when the bodies approach fast enough.
    writeRow(info, 0, n, c1, c2);
    const float erp = (mode & kContactNormalErp) ? s.normalErp : info->erp;
    const float k = info->stepRate * erp;
    // With a step rate of 60 and an ERP of 0.2, k is 12: a depth of 0.05 exceeds the tolerance by
    // 0.01 and asks for a speed of 0.12, and an excess above 2.5 meets the cap.
    float excess = c.geom.depth - kContactDepthTolerance;
    if (excess < 0)
        excess = 0;
    float rhs = k * excess;
    if (rhs > kContactMaxCorrectingSpeed)
        rhs = kContactMaxCorrectingSpeed;
    info->rhs[0] = rhs;
    if (mode & kContactNormalCfm)
        info->cfm[0] = s.normalCfm;
    if (mode & kContactBounce) {
        // The outgoing speed along the normal; negative when approaching.
        float u = phDot3(info->jLinear1, b1->linearVel) + phDot3(info->jAngular1, b1->angularVel);
        if (b2)
            u += phDot3(info->jLinear2, b2->linearVel) + phDot3(info->jAngular2, b2->angularVel);
        if (s.bounceMinSpeed >= 0 && -u > s.bounceMinSpeed) {
            // The larger speed wins and the two are not added: with bounce 0.5, a u of -4 asks for
            // 2, which replaces a correction of 0.12 but not one of 3.
            const float outgoing = -s.bounce * u;
            if (outgoing > info->rhs[0])
                info->rhs[0] = outgoing;
        }
    }
    info->lowLimit[0] = 0;
    info->highLimit[0] = getInfinityValue();

    // The friction rows.
    float t1[3], t2[3];
    // The given direction is not normalised or projected, so t2 is a unit vector only if
    // frictionDir1 has unit length and is perpendicular to n.
    if (mode & kContactFrictionDir1) {
        t1[0] = c.frictionDir1[0];
        t1[1] = c.frictionDir1[1];
        t1[2] = c.frictionDir1[2];
        phCross3(t2, n, t1);
    } else {
        contactFrictionDirections(n, t1, t2);
    }
    writeRow(info, 1, t1, c1, c2);
    if (mode & kContactSurfaceSpeed1)
        info->rhs[1] = s.surfaceSpeed1;
    info->lowLimit[1] = -s.friction;
    info->highLimit[1] = s.friction;
    if (mode & kContactScaledFriction1)
        info->frictionIndex[1] = 0;
    if (mode & kContactFrictionCfm1)
        info->cfm[1] = s.frictionCfm1;

    writeRow(info, 2, t2, c1, c2);
    if (mode & kContactSurfaceSpeed2)
        info->rhs[2] = s.surfaceSpeed2;
    const float friction2 = (mode & kContactFriction2) ? s.friction2 : s.friction;
    info->lowLimit[2] = -friction2;
    info->highLimit[2] = friction2;
    if (mode & kContactScaledFriction2)
        info->frictionIndex[2] = 0;
    if (mode & kContactFrictionCfm2)
        info->cfm[2] = s.frictionCfm2;
}
