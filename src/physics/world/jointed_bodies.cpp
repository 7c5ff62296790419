// Two bodies held together by a joint can end up on the two sides of a thin
// geom, the joint pulling them through it. Before each solver step of the
// main world the one-geom bodies that touched something in the pass are
// looked at: when a joined pair touches one geom from opposite sides, a
// light geom between them is squeezed out sideways by tilting the contact
// normals; otherwise the lighter jointed structure is moved through the
// geom to the heavier one's side.

#include "physics/world/jointed_bodies.h"

#include <float.h>
#include <math.h>

#include "physics/core/joint.h"
#include "physics/core/joint_motor.h"
#include "physics/core/velocity.h"
#include "physics/world/physics.h"

namespace {

const float kAnchored = FLT_MAX;

float dot3(const float* a, const float* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// The geom of the group on the far side from geom.
phGeom* farGeom(const phJointContactGroup* group, const phGeom* geom)
{
    return group->geom1 == geom ? group->geom2 : group->geom1;
}

// Each normal of the group becomes the normalised sum of itself and tilt
// when p is the group's first geom, of itself and -tilt otherwise.
void tiltNormals(phJointContactGroup* group, const phGeom* p, const float* tilt)
{
    const float sign = group->geom1 == p ? 1.0f : -1.0f;
    phJointContact* joints = contactGroupJoints(group);
    for (int i = 0; i < group->jointCount; i++) {
        float* n = joints[i].contact.geom.normal;
        for (int k = 0; k < 3; k++)
            n[k] += sign * tilt[k];
        const float length = sqrtf(dot3(n, n));
        for (int k = 0; k < 3; k++)
            n[k] = length > 0.0f ? n[k] / length : 0.0f;
    }
}

float deepestContact(const phJointContactGroup* group)
{
    float depth = 0.0f;
    const phJointContact* joints = contactGroupJoints(group);
    for (int i = 0; i < group->jointCount; i++)
        depth = fmaxf(depth, joints[i].contact.geom.depth);
    return depth;
}

// What the check does with one pair of contact groups.
enum EPairAnswer { eNextPair, eStopCheck };

// The pair of b's group gb and o's group go, both touching p.
EPairAnswer separatePair(phBody* b, phGeom* g, phBody* o, phGeom* g2, phJointContactGroup* gb,
                         phJointContactGroup* go, phGeom* p)
{
    const float* n1 = contactGroupJoints(gb)->contact.geom.normal;
    const float* n2 = contactGroupJoints(go)->contact.geom.normal;
    float d = dot3(n1, n2);
    if (gb->geom1 != go->geom1 && gb->geom2 != go->geom2)
        d = -d;
    if (d > -0.99f)
        return eNextPair;
    const float* A = b->position;
    const float* B = o->position;
    const float ab[3] = { B[0] - A[0], B[1] - A[1], B[2] - A[2] };
    const float along = dot3(n1, ab);
    if (along * along < 0.3f * dot3(ab, ab))
        return eNextPair;
    const float mb = findJointedMassRecursive(200, b, b, o);
    const float mo = findJointedMassRecursive(200, o, o, b);
    if ((mb == kAnchored && mo == kAnchored) || mb <= 0.0f || mo <= 0.0f)
        return eNextPair;

    if (p->body && p->body->mass.mass < mb && p->body->mass.mass < mo) {
        const float* P = p->body->position;
        const float s[3] = { 2.0f * P[0] - A[0] - B[0], 2.0f * P[1] - A[1] - B[1], 2.0f * P[2] - A[2] - B[2] };
        const float sn = dot3(s, n1);
        const float t[3] = { s[0] - sn * n1[0], s[1] - sn * n1[1], s[2] - sn * n1[2] };
        const float length = sqrtf(dot3(t, t));
        float e[3] = { 0.0f, 0.0f, 0.0f };
        if (length > 0.0f)
            for (int k = 0; k < 3; k++)
                e[k] = t[k] * 0.1f / length;
        tiltNormals(gb, p, e);
        tiltNormals(go, p, e);
        return eNextPair;
    }

    const bool bMoves = mb < mo;
    phBody* mover = bMoves ? b : o;
    phBody* heavier = bMoves ? o : b;
    const phGeom* heavierGeom = bMoves ? g2 : g;
    const phJointContactGroup* H = bMoves ? go : gb;
    const float* first = contactGroupJoints(H)->contact.geom.normal;
    const float sign = H->geom1 == heavierGeom ? 1.0f : -1.0f;
    const float n[3] = { sign * first[0], sign * first[1], sign * first[2] };
    const float D = deepestContact(H);
    const float gap[3] = { heavier->position[0] - mover->position[0], heavier->position[1] - mover->position[1],
                           heavier->position[2] - mover->position[2] };
    const float k = dot3(n, gap);
    if (k <= 0.0f)
        return eNextPair;
    for (int i = 0; i < 3; i++)
        mover->position[i] += n[i] * (k + D);
    return eStopCheck;
}

}   // namespace

float findJointedMassRecursive(int depth, phBody* root, phBody* body, phBody* from)
{
    if (depth - 1 < 0)
        return -1.0f;
    float mass = body->mass.mass;
    for (phJointNode* node = body->firstJoint; node; node = node->next) {
        phBody* other = node->body;
        if (other == from)
            continue;
        if (other == root)
            return -1.0f;
        const phJoint* joint = node->joint;
        if (!joint || !joint->typeTable || joint->typeTable == &__amotor_vtable || joint->typeTable == &__lmotor_vtable)
            continue;
        if (!other)
            return kAnchored;
        const float part = findJointedMassRecursive(depth - 1, root, other, body);
        if (part == kAnchored || part <= 0.0f)
            return part;
        mass += part;
    }
    return mass;
}

void checkJointedBodyCollisions(SPhysicsContext*)
{
    CPhysics& physics = *gPhysics;
    for (int i = 0; i < physics.jointedGeomsInContact.count; i++) {
        phGeom* g = physics.jointedGeomsInContact.geoms[i];
        if (!g || !g->body)
            return;
        phBody* b = g->body;
        if (b->firstGeom != g || g->bodyNext)
            continue;
        for (phJointNode* link = b->firstJoint; link; link = link->next) {
            phBody* o = link->body;
            if (!o) {
                if (!link->joint)
                    return;
                continue;
            }
            phGeom* g2 = o->firstGeom;
            if (!g2)
                return;
            if (g2->bodyNext)
                continue;
            for (contactGroupLink* lb = b->lastContactGroups; lb; lb = lb->next) {
                for (contactGroupLink* lo = o->lastContactGroups; lo; lo = lo->next) {
                    phJointContactGroup* gb = lb->group;
                    phJointContactGroup* go = lo->group;
                    if (!gb || !go || !gb->geom2 || !go->geom2 || gb->jointCount <= 0 || go->jointCount <= 0)
                        return;
                    if (!gb->geom1 || !go->geom1)
                        continue;
                    phGeom* p1 = farGeom(gb, g);
                    phGeom* p2 = farGeom(go, g2);
                    if (!p1 || !p2)
                        return;
                    if (p1 != p2)
                        continue;
                    if (separatePair(b, g, o, g2, gb, go, p1) == eStopCheck)
                        return;
                }
            }
        }
    }
}
