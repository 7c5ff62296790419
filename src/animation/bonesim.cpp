/*
 * Moves chosen bones of a model instance as damped points on springs, over the pose an animation
 * has set. CClothSim::load reads bones, collision shapes and links from a text file, by name
 * through CSkeletalSimFileCache, and setup ties them to the skeleton. CClothSim::process places
 * the shapes and steps the bones in list order; a step moves the bone's tip in body space,
 * corrects it and writes it back into the instance. The statics currentVersion and
 * worldGroundHeight carry file version and floor to the bones, so setup has to follow its own load
 * before another file is loaded.
 */
#include "animation/bonesim.h"

#include <new>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "animation/dfm_instance.h"
#include "animation/dfm_model.h"
#include "animation/pose.h"
#include "animation/skeleton.h"
#include "core/io/dosio.h"
#include "core/io/file_path_manip.h"
#include "core/io/package.h"
#include "core/io/woxstream.h"
#include "core/io/woxstream_file.h"
#include "core/io/woxstream_memory.h"
#include "core/math/mathutil.h"
#include "core/math/quat.h"
#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"
#include "core/memory/profile.h"
#include "core/text/strutil.h"
#include "core/text/woxstring.h"

f32 SBoneSim::worldGroundHeight = -999.9f;
// Set by CClothSim::load ahead of the bones. SBoneSim::load picks its line layout by it, and
// CClothSim::setup decides by it whether bones go by index or by name.
s32 SBoneSim::currentVersion = 0;

namespace {

ProfileTag gTagBoneSimProcess("SBoneSim_process");
ProfileTag gTagBoneSimCollide("SBoneSim_process_collide");
ProfileTag gTagBoneSimConstrain("SBoneSim_process_constrain");
ProfileTag gTagBoneSimPose("SBoneSim_process_pose");
ProfileTag gTagClothProcess("CClothSim_process");
ProfileTag gTagClothFindTris("CClothSim_processFindTrisInSphere");

// Fatal messages name this module, whatever file the code sits in.
#define BONESIM_GTFO(...) (gtfoSourceFile = "bonesim", gtfoSourceLine = __LINE__, reallyGTFO(__VA_ARGS__))

// A zero vector stays zero.
CVector normalised(const CVector& v)
{
    const float length = v.length();
    return length > 0.0f ? v * (1.0f / length) : CVector(0.0f, 0.0f, 0.0f);
}

// v × M and v × Mᵀ for a row-major 3 × 3.
CVector rowTimes(const CVector& v, const CMatrix& m)
{
    return CVector(v.x * m.m[0] + v.y * m.m[3] + v.z * m.m[6], v.x * m.m[1] + v.y * m.m[4] + v.z * m.m[7],
                   v.x * m.m[2] + v.y * m.m[5] + v.z * m.m[8]);
}

CVector rowTimesTransposed(const CVector& v, const CMatrix& m)
{
    return CVector(v.x * m.m[0] + v.y * m.m[1] + v.z * m.m[2], v.x * m.m[3] + v.y * m.m[4] + v.z * m.m[5],
                   v.x * m.m[6] + v.y * m.m[7] + v.z * m.m[8]);
}

// v × Rᵀ with R the rotation of a transform.
CVector rotateTransposed(const CVector& v, const CXForm& x)
{
    // A CXForm row takes four floats, unlike the three of a CMatrix, so the rows start at e[0],
    // e[4] and e[8].
    return CVector(v.x * x.e[0] + v.y * x.e[1] + v.z * x.e[2], v.x * x.e[4] + v.y * x.e[5] + v.z * x.e[6],
                   v.x * x.e[8] + v.y * x.e[9] + v.z * x.e[10]);
}

// One line of a simulation text file: the values at its start by the format,
// the rest of the line dropped. -1 at the end of the data.
int scanLine(CInStream& in, const char* format, ...)
{
    // Parsing one line on its own keeps a short line from eating into the next: values it lacks
    // leave their outputs as the caller set them.
    char line[1024];
    const int length = in.getLine(line, sizeof line);
    if (length < 0)
        return -1;
    CInStreamMemory text(line, length);
    va_list args;
    va_start(args, format);
    const int n = text.vscanf(format, args);
    va_end(args);
    return n;
}

void skipLine(CInStream& in)
{
    // The small buffer relies on getLine consuming the whole line even when just its start fits.
    char line[8];
    in.getLine(line, sizeof line);
}

} // namespace

// ---- SBoneSim -------------------------------------------------------------------------------------

void SBoneSim::reset()
{
    // load starts from these values. Older file versions give fewer fields, and what a file leaves
    // out stays as set here.
    position = CVector(0.0f, 0.0f, 0.0f);
    velocity = CVector(0.0f, 0.0f, 0.0f);
    previousPosition = CVector(0.0f, 0.0f, 0.0f);
    stiffness = 0.0f;
    damping = 0.98f;
    gravity = 32.0f;
    inertia = 0.01f;
    collide = 0;
    collisionRadius = 0.0625f;
    groundFriction = 0.5f;
    reservedFactor = 0.75f;
    limitAngles = 0;
    collideMidpoints = 0;
    midpointRadius = 0.0625f;
    useVerlet = 0;
    restOffset = CVector(0.0f, 0.0f, 0.0f);
    restLength = 0.0f;
    boneName[0] = 0;
    boneIndex = 0;
    parentBoneIndex = -1;
    reservedFlag = 0;
    // Wide enough to leave pitch and heading alone until a file narrows them.
    minPitch = -9999.9f;
    maxPitch = 9999.9f;
    minHeading = -9999.9f;
    maxHeading = 9999.9f;
    linkCount = 0;
    for (int i = 0; i < kMaxLinks; i++) {
        links[i] = nullptr;
        linkLength[i] = 0.0f;
    }
}

// Later versions mostly append fields, but 5 and 6 put inertia and collide before the rest offset,
// and from 8 on the bone index is gone, as the name line identifies the bone. Returns the number
// of values read, or -1 at the end of the data.
int SBoneSim::load(CInStream& in)
{
    reset();
    const int v = currentVersion;
    CVector& r = restOffset;
    if (v < 3)
        return scanLine(in, "%d,%f,%f\n", &boneIndex, &stiffness, &damping);
    if (v == 3)
        return scanLine(in, "%d,%f,%f,%f\n", &boneIndex, &stiffness, &damping, &gravity);
    if (v == 4)
        return scanLine(in, "%d,%f,%f,%f,%f,%f,%f\n", &boneIndex, &stiffness, &damping, &gravity, &r.x, &r.y, &r.z);
    if (v == 5)
        return scanLine(in, "%d,%f,%f,%f,%f,%f,%f,%f\n", &boneIndex, &stiffness, &damping, &gravity, &inertia, &r.x,
                        &r.y, &r.z);
    if (v == 6)
        return scanLine(in, "%d,%f,%f,%f,%f,%d,%f,%f,%f\n", &boneIndex, &stiffness, &damping, &gravity, &inertia,
                        &collide, &r.x, &r.y, &r.z);
    if (v == 7)
        return scanLine(in, "%d,%f,%f,%f,%f,%d,%f,%f,%f,%d\n", &boneIndex, &stiffness, &damping, &gravity, &inertia,
                        &collide, &r.x, &r.y, &r.z, &reservedFlag);
    if (v <= 9)
        return scanLine(in, "%f,%f,%f,%f,%d,%f,%f,%f,%d\n", &stiffness, &damping, &gravity, &inertia, &collide, &r.x,
                        &r.y, &r.z, &reservedFlag);
    if (v == 10)
        return scanLine(in, "%f,%f,%f,%f,%d,%f,%f,%f,%d,%f\n", &stiffness, &damping, &gravity, &inertia, &collide,
                        &r.x, &r.y, &r.z, &reservedFlag, &collisionRadius);
    if (v == 11)
        return scanLine(in, "%f,%f,%f,%f,%d,%f,%f,%f,%d,%f,%f,%f,%f,%f,%f,%f\n", &stiffness, &damping, &gravity,
                        &inertia, &collide, &r.x, &r.y, &r.z, &reservedFlag, &collisionRadius, &minPitch, &maxPitch,
                        &minHeading, &maxHeading, &groundFriction, &reservedFactor);
    if (v <= 13)
        return scanLine(in, "%f,%f,%f,%f,%d,%f,%f,%f,%d,%f,%f,%f,%f,%f,%f,%f,%d\n", &stiffness, &damping, &gravity,
                        &inertia, &collide, &r.x, &r.y, &r.z, &reservedFlag, &collisionRadius, &minPitch, &maxPitch,
                        &minHeading, &maxHeading, &groundFriction, &reservedFactor, &limitAngles);
    if (v <= 16)
        return scanLine(in, "%f,%f,%f,%f,%d,%f,%f,%f,%d,%f,%f,%f,%f,%f,%f,%f,%d,%d,%f\n", &stiffness, &damping,
                        &gravity, &inertia, &collide, &r.x, &r.y, &r.z, &reservedFlag, &collisionRadius, &minPitch,
                        &maxPitch, &minHeading, &maxHeading, &groundFriction, &reservedFactor, &limitAngles,
                        &collideMidpoints, &midpointRadius);
    return scanLine(in, "%f,%f,%f,%f,%d,%f,%f,%f,%d,%f,%f,%f,%f,%f,%f,%f,%d,%d,%f,%d\n", &stiffness, &damping,
                    &gravity, &inertia, &collide, &r.x, &r.y, &r.z, &reservedFlag, &collisionRadius, &minPitch,
                    &maxPitch, &minHeading, &maxHeading, &groundFriction, &reservedFactor, &limitAngles,
                    &collideMidpoints, &midpointRadius, &useVerlet);
}

void SBoneSim::setup(CDeformableModelInstance* instance, int bone)
{
    if (bone < 0 || bone >= instance->getBoneCount())
        BONESIM_GTFO("SBoneSim::setup - invalid bone index");
    boneIndex = bone;
    // The home pose gives the rest state: the offset goes to body space through the bone's home
    // matrix, so the tip starts where the spring would hold it.
    instance->poseToHome(nullptr);
    restLength = restOffset.length();
    const CXForm& m = instance->getOneMatrix(bone);
    position = previousPosition = restOffset * m;
    velocity = CVector(0.0f, 0.0f, 0.0f);
    const SSkeletonBone& record = instance->getSkeletonPtr()->bones[bone];
    parentBoneIndex = record.parent;
    // A bone without a parent is simulated from its own origin instead of a tip, and writeBack
    // then moves the origin itself.
    if (parentBoneIndex < 0) {
        restOffset = CVector(0.0f, 0.0f, 0.0f);
        position = m.extractTrans();
    }
    snprintf(boneName, sizeof boneName, "%.*s", (int)sizeof record.name, record.name);
    linkCount = 0;
}

void SBoneSim::process(float dt, CDeformableModelInstance* instance, CVector* movement, int collideBoneCount,
                       SCollideBone* collideBones, CVector* unused, const CVector* bodyPosition,
                       const CMatrix* bodyOrientation, int groundMode)
{
    if (useVerlet) {
        processVerlet(dt, instance, movement, collideBoneCount, collideBones, unused, bodyPosition, bodyOrientation,
                      groundMode);
        return;
    }
    step(dt, instance, movement, collideBoneCount, collideBones, bodyPosition, bodyOrientation, groundMode, false);
}

void SBoneSim::processVerlet(float dt, CDeformableModelInstance* instance, CVector* movement, int collideBoneCount,
                             SCollideBone* collideBones, CVector*, const CVector* bodyPosition,
                             const CMatrix* bodyOrientation, int groundMode)
{
    step(dt, instance, movement, collideBoneCount, collideBones, bodyPosition, bodyOrientation, groundMode, true);
}

void SBoneSim::step(float dt, CDeformableModelInstance* instance, const CVector* movement, int collideBoneCount,
                    SCollideBone* collideBones, const CVector* bodyPosition, const CMatrix* bodyOrientation,
                    int groundMode, bool verlet)
{
    PROFILE_ENTER(gTagBoneSimProcess);
    // The work below is in body space. m is taken after the bones earlier in the list have written
    // their results into the instance.
    const CXForm m = instance->getOneMatrix(boneIndex);
    CXForm parentInverse = kXFormIdentity;
    if (parentBoneIndex >= 0)
        parentInverse = inverse(instance->getOneMatrix(parentBoneIndex));
    // Turns the position corrections below into velocity. For a zero dt it is 0, so they add none.
    const float invDt = dt > 0.0f ? 1.0f / dt : 0.0f;
    // Damping applies per step, not per second: 0.98 leaves about 30% of the speed after 60 steps
    // and about 55% after 30.
    velocity *= damping;

    // Gravity points down in the world and is turned into body space, so that a tilted body's
    // bones still hang toward the ground.
    CVector a(0.0f, -gravity, 0.0f);
    if (bodyOrientation)
        a = bodyOrientation->xformI2B(a);
    const CVector origin = m.extractTrans();
    // The body's displacement acts as an opposite push, so the bones lag behind it. With inertia
    // 0.01 and dt 1/60, a movement of 0.1 takes 0.1 * 3600 * 0.01 = 3.6 off the acceleration.
    if (movement)
        a -= *movement * (invDt * invDt * inertia);
    const CVector target = restOffset * m;
    a += (target - position) * stiffness;

    if (verlet) {
        position += (position - previousPosition) + a * (32.0f * dt * dt);
    } else {
        velocity += a * dt;
        position += velocity * dt;
    }

    // Links only pull.
    for (int i = 0; i < linkCount; i++) {
        // This end takes the whole excess, and the other stays put until its own step. At distance
        // 1.5 on a link of 1.0, d is scaled by a third and the tip moves 0.5.
        const CVector d = position - links[i]->position;
        const float distance = d.length();
        if (distance > linkLength[i]) {
            const CVector c = d * ((distance - linkLength[i]) / distance);
            position -= c;
            velocity -= c * invDt;
        }
    }

    // The tip at its rest length from the animated origin.
    {
        // Done after the links, so the bone's own length wins over theirs. A tip exactly on the
        // origin has no direction: the correction is zero and it stays there.
        const CVector d = position - origin;
        const CVector c = normalised(d) * (d.length() - restLength);
        position -= c;
        velocity -= c * invDt;
    }

    // Collision, angle limits and ground follow in this order, and a later one may undo an earlier
    // one: the floor has the last word.
    if (collide) {
        PROFILE_ENTER(gTagBoneSimCollide);
        if (verlet)
            collideVerlet(invDt, collideBoneCount, collideBones);
        else
            collideEuler(origin, invDt, collideBoneCount, collideBones);
        PROFILE_EXIT(gTagBoneSimCollide);
    }
    if (limitAngles) {
        PROFILE_ENTER(gTagBoneSimConstrain);
        limitDirection(instance, origin, invDt);
        PROFILE_EXIT(gTagBoneSimConstrain);
    }
    collideGround(invDt, bodyPosition, bodyOrientation, groundMode);

    PROFILE_ENTER(gTagBoneSimPose);
    writeBack(instance, parentInverse);
    PROFILE_EXIT(gTagBoneSimPose);
    if (verlet)
        previousPosition = position;
    PROFILE_EXIT(gTagBoneSimProcess);
}

// Pushes p out of one collision shape: an elliptical tube along the shape's z axis from 0 to
// length, closed by half an ellipsoid at either end. The point's radius is added to the shape's
// radii, so the test itself is for a bare point. p changes only when the result is true.
bool SBoneSim::collidePoint(CVector& p, float radius, const SCollideBone& bone)
{
    const CVector local = rowTimes(p - bone.centre, bone.bodyToShape);
    const float rx = bone.radiusX + radius, ry = bone.radiusY + radius, rc = bone.capRadius + radius;
    const float x = local.x, y = local.y, z = local.z, length = bone.length;
    CVector moved;
    if (z >= 0.0f && z <= length) {
        // e is the distance from the axis measured in radii, so below 1 is inside. With rx 0.5, ry
        // 0.25 and a point at (0.3, 0), e is 0.6 and the point moves to (0.5, 0).
        const float e = mathSqrt((x / rx) * (x / rx) + (y / ry) * (y / ry));
        if (!(e < 1.0f))
            return false;
        // Scaling the point's direction by the radii lands on the surface, though not necessarily
        // at its nearest point. A point on the axis has no direction: it stays on the axis and
        // still counts as a hit.
        const CVector n = normalised(CVector(x, y, 0.0f));
        moved = CVector(n.x * rx, n.y * ry, z);
    } else if (z < 0.0f && z > -rc) {
        const float e = mathSqrt((x / rx) * (x / rx) + (y / ry) * (y / ry) + (z / rc) * (z / rc));
        if (!(e < 1.0f))
            return false;
        const CVector n = normalised(local);
        moved = CVector(n.x * rx, n.y * ry, n.z * rc);
    } else if (z > length && z < length + rc) {
        const float zc = z - length;
        const float e = mathSqrt((x / rx) * (x / rx) + (y / ry) * (y / ry) + (zc / rc) * (zc / rc));
        if (!(e < 1.0f))
            return false;
        const CVector n = normalised(CVector(x, y, zc));
        moved = CVector(n.x * rx, n.y * ry, n.z * rc + length);
    } else {
        return false;
    }
    // bodyToShape is taken as a rotation, whose transpose is its inverse, so this leads back to
    // body space.
    p = bone.centre + rowTimesTransposed(moved, bone.bodyToShape);
    return true;
}

// Tests the point against every collide bone in order, each later one
// testing the moved point; true when any hit.
static bool collideWithAll(CVector& p, float radius, int count, const SCollideBone* bones)
{
    bool hit = false;
    for (int i = 0; i < count; i++)
        hit |= SBoneSim::collidePoint(p, radius, bones[i]);
    return hit;
}

void SBoneSim::collideTip(float invDt, int count, const SCollideBone* bones)
{
    // The shapes are handled in turn, each testing the tip as the one before left it; where shapes
    // overlap, the last hit decides.
    for (int i = 0; i < count; i++) {
        CVector p = position;
        if (collidePoint(p, collisionRadius, bones[i])) {
            const CVector d = p - position;
            position = p;
            // Half of the push goes into the velocity: a push of 0.1 at dt 1/60 adds 0.1 * 0.5 *
            // 60 = 3.
            velocity += d * (0.5f * invDt);
        }
    }
}

void SBoneSim::collideEuler(const CVector& origin, float invDt, int count, const SCollideBone* bones)
{
    if (collideMidpoints) {
        // A midpoint pushed by D moves the tip by twice D: the bone turns
        // about its origin (or its linked end) to clear the shape.
        CVector p = (origin + position) * 0.5f;
        const CVector p0 = p;
        if (collideWithAll(p, midpointRadius, count, bones)) {
            const CVector d = p - p0;
            // The midpoint moves half as far as the tip, hence the factor 2. d * invDt is then
            // half of the tip's move, the same share as in collideTip.
            position += d * 2.0f;
            velocity += d * invDt;
        }
        for (int i = 0; i < linkCount; i++) {
            CVector q = (position + links[i]->position) * 0.5f;
            const CVector q0 = q;
            if (collideWithAll(q, midpointRadius, count, bones)) {
                const CVector d = q - q0;
                position += d * 2.0f;
                velocity += d * invDt;
            }
        }
    }
    // The tip is tested after the midpoints, since their pushes may have driven it into a shape.
    collideTip(invDt, count, bones);
}

void SBoneSim::collideVerlet(float invDt, int count, const SCollideBone* bones)
{
    // Unlike collideEuler, this tests the links whatever collideMidpoints says, uses the tip's
    // radius for them, and moves both ends by d so that the midpoint moves by d too.
    collideTip(invDt, count, bones);
    for (int i = 0; i < linkCount; i++) {
        CVector q = (position + links[i]->position) * 0.5f;
        const CVector q0 = q;
        if (collideWithAll(q, collisionRadius, count, bones)) {
            const CVector d = q - q0;
            position += d;
            // This writes into another bone: one already stepped in this pass shows the change
            // from its next step on.
            links[i]->position += d;
            velocity += d * invDt;
        }
    }
}

void SBoneSim::limitDirection(CDeformableModelInstance* instance, const CVector& origin, float invDt)
{
    // The direction is measured and clamped in the bone's canonical space, then turned back to
    // body space. The maxima are applied after the minima, so where a file crosses them the
    // maximum wins.
    CXForm k;
    instance->getBoneCanonicalToBodyMatrix(boneIndex, &k);
    const CVector local = rotateTransposed(position - origin, k);
    CEulerAngles angles = delta2Orient(local);
    if (angles.pitch < minPitch)
        angles.pitch = minPitch;
    if (angles.pitch > maxPitch)
        angles.pitch = maxPitch;
    if (angles.heading < minHeading)
        angles.heading = minHeading;
    if (angles.heading > maxHeading)
        angles.heading = maxHeading;
    const CVector direction = k.rotate(orient2Delta(angles));
    // The tip is placed anew even when no limit was hit, which also brings it back to restLength
    // after collisions have moved it.
    const CVector placed = origin + direction * restLength;
    const CVector d = placed - position;
    position = placed;
    velocity += d * (0.5f * invDt);
}

void SBoneSim::collideGround(float invDt, const CVector* bodyPosition, const CMatrix* bodyOrientation,
                             int groundMode)
{
    // Mode 1 compares in body space and mode 2 in world space; with other values there is no
    // floor.
    if (groundMode == 1) {
        // The body-space floor is the ground height itself.
        if (position.y - collisionRadius < worldGroundHeight) {
            const float lift = worldGroundHeight + collisionRadius - position.y;
            position.y += lift;
            // The lift adds upward speed, then friction scales the whole velocity and not just its
            // sideways part: 0.5 halves it.
            velocity = (velocity + CVector(0.0f, lift * invDt, 0.0f)) * groundFriction;
        }
    } else if (groundMode == 2) {
        CMatrix o;
        if (bodyOrientation)
            o = *bodyOrientation;
        else
            o.identity();
        const CVector body = bodyPosition ? *bodyPosition : CVector(0.0f, 0.0f, 0.0f);
        const CVector w = o.xformB2I(position) + body;
        if (w.y - collisionRadius < worldGroundHeight) {
            const float lift = worldGroundHeight - w.y + collisionRadius;
            // The lift is vertical in the world, so it is turned into body space before it moves
            // the tip. With ground 0, radius 0.0625 and w.y 0.05 it is 0.0125.
            const CVector b = o.xformI2B(CVector(0.0f, lift, 0.0f));
            position += b;
            velocity = (velocity + b * invDt) * groundFriction;
        }
    }
}

void SBoneSim::writeBack(CDeformableModelInstance* instance, const CXForm& parentInverse)
{
    // A bone with a parent and a length keeps its place and is turned until its rest offset points
    // at the tip, so a tip that collisions left too near or too far doesn't stretch it. A
    // parentless bone, or one without length, has its origin moved to the simulated point instead.
    if (parentBoneIndex < 0) {
        instance->setBoneOrgInBodySpace(boneIndex, position);
        instance->setBoneOrientInParentBoneSpace(boneIndex, CQuat(1.0f, 0.0f, 0.0f, 0.0f));
    } else if (restLength > 0.0f) {
        const CVector tip = position * parentInverse;
        const CVector direction = normalised(tip - instance->getBoneOrgInParentBoneSpace(boneIndex));
        const CVector rest = normalised(restOffset);
        instance->setBoneOrientInParentBoneSpace(boneIndex, quatRotVectorIntoVector(rest, direction));
    } else {
        instance->setBoneOrgInBodySpace(boneIndex, position);
    }
}

// ---- CClothSim -------------------------------------------------------------------------------------

CClothSim::CClothSim()
    : collideBoneCount(0), collideBones(nullptr), linkCount(0), links(nullptr), boneCount(0), bones(nullptr),
      reservedValue(0), instanceBoneCount(0), savedPose(nullptr), groundHeight(-999.9f), linkLengthScale(1.0f),
      activity(1.0f)
{
    reset();
}

CClothSim::~CClothSim()
{
    reset();
}

// The constructor, the destructor and load call this, so it has to work on an empty sim: deleting
// null does nothing. groundHeight is left alone and so survives a reload.
void CClothSim::reset()
{
    delete[] bones;
    bones = nullptr;
    delete[] collideBones;
    collideBones = nullptr;
    delete[] links;
    links = nullptr;
    delete[] savedPose;
    savedPose = nullptr;
    boneCount = collideBoneCount = linkCount = 0;
    instanceBoneCount = 0;
    linkLengthScale = 1.0f;
    activity = 1.0f;
}

bool CClothSim::load(const char* name, String& error)
{
    CInStreamMemory stream;
    if (!CSkeletalSimFileCache::cache(name, stream, error))
        return false;
    return load(stream, error);
}

// A count from a file: none below 1, a refusal above the limit.
static bool readCount(CInStream& in, int limit, const char* what, int* count, String& error)
{
    *count = 0;
    // A line that gives no number leaves the 0, so a missing count reads as an empty list.
    scanLine(in, "%d\n", count);
    if (*count < 0)
        *count = 0;
    if (*count > limit) {
        error.printf("Too many %s in the simulation file: %d (at most %d)", what, *count, limit);
        return false;
    }
    return true;
}

bool CClothSim::load(CInStream& in, String& error)
{
    // Frees the arrays of an earlier load. The file is a run of sections, each led by a line that
    // is skipped, and later versions add more at the end: collide bones from 6, links from 9, one
    // value from 15, the link scale from 16.
    reset();
    skipLine(in);
    scanLine(in, "%d\n", &SBoneSim::currentVersion);
    const int version = SBoneSim::currentVersion;
    skipLine(in);
    int count;
    // Nothing has been allocated yet, so no reset is needed here, unlike at the refusals below.
    if (!readCount(in, kMaxBones, "bones", &count, error))
        return false;
    skipLine(in);
    if (count > 0) {
        bones = new (std::nothrow) SBoneSim[count];
        if (!bones)
            BONESIM_GTFO("Out of memory");
        boneCount = count;
        for (int i = 0; i < count; i++) {
            char name[SBoneSim::kNameSize] = "";
            // At most 31 characters of the name line are kept.
            scanLine(in, "%31s", name);
            bones[i].load(in);
            // Copied after load, whose reset clears boneName. Below version 8 the name is dropped
            // and setup takes it from the skeleton by index.
            if (version >= 8)
                memcpy(bones[i].boneName, name, sizeof name);
        }
    }
    if (version >= 6) {
        skipLine(in);
        if (!readCount(in, kMaxCollideBones, "collide bones", &count, error)) {
            reset();
            return false;
        }
        if (count > 0) {
            collideBones = new (std::nothrow) SCollideBone[count];
            if (!collideBones)
                BONESIM_GTFO("SBoneSimList::load - Out of memory");
            collideBoneCount = count;
            for (int i = 0; i < count; i++) {
                SCollideBone& c = collideBones[i];
                // Fields the line lacks stay 0; a lengthOverride of 0 makes setupCollideBone keep
                // the measured length.
                memset(&c, 0, sizeof c);
                scanLine(in, "\"%31[^\"]\",%f,%f, %f,%f,%f, %f,%f,%f, %f\n", c.name, &c.radiusX, &c.radiusY,
                         &c.offset.x, &c.offset.y, &c.offset.z, &c.angles.pitch, &c.angles.bank, &c.angles.heading,
                         &c.lengthOverride);
            }
        }
    }
    if (version >= 9) {
        skipLine(in);
        if (!readCount(in, kMaxLinks, "links", &count, error)) {
            reset();
            return false;
        }
        if (count > 0) {
            links = new (std::nothrow) SBoneLink[count];
            if (!links)
                BONESIM_GTFO("SBoneSimList::load - Out of memory");
            linkCount = count;
            for (int i = 0; i < count; i++) {
                SBoneLink& l = links[i];
                // An empty name tells setupBoneLinks that the link is given by index.
                memset(&l, 0, sizeof l);
                // The length read here is replaced in setupBoneLinks by the distance in the home
                // pose.
                if (version < 13)
                    scanLine(in, "%d,%d,%f\n", &l.firstBone, &l.secondBone, &l.length);
                else
                    scanLine(in, "\"%31[^\"]\",\"%31[^\"]\",%f\n", l.firstName, l.secondName, &l.length);
            }
        }
    }
    reservedValue = 0;
    if (version >= 15) {
        skipLine(in);
        scanLine(in, "%d\n", &reservedValue);
    }
    linkLengthScale = 1.0f;
    if (version >= 16) {
        skipLine(in);
        scanLine(in, "%f\n", &linkLengthScale);
    }
    return true;
}

// The skeleton bone of the name; fatal with the lookup's message when none.
static int findBoneOrDie(const CSkeleton* skeleton, const char* name, const char* format)
{
    char why[512] = "";
    const int bone = skeleton->findBoneByName(name, why);
    if (bone < 0)
        BONESIM_GTFO(format, why);
    return bone;
}

bool CClothSim::setup(CDeformableModelInstance* instance, String&)
{
    // Order matters: setupBoneLinks finds bones by the skeleton index that the first loop sets,
    // and a bone's own setup clears its links. Failures are fatal, so a return means true, and the
    // error string stays unused.
    instanceBoneCount = instance->getBoneCount();
    const CSkeleton* skeleton = instance->getSkeletonPtr();
    for (int i = 0; i < boneCount; i++) {
        SBoneSim& b = bones[i];
        if (SBoneSim::currentVersion < 8) {
            // The file's index names the bone: it must be one.
            if (b.boneIndex < 0 || b.boneIndex >= instanceBoneCount)
                BONESIM_GTFO("SBoneSim::setup - invalid bone index");
            snprintf(b.boneName, sizeof b.boneName, "%.*s", (int)sizeof skeleton->bones[0].name,
                     skeleton->bones[b.boneIndex].name);
        } else {
            b.boneIndex = findBoneOrDie(skeleton, b.boneName, "%s");
        }
        b.setup(instance, b.boneIndex);
    }
    for (int i = 0; i < collideBoneCount; i++)
        setupCollideBone(i, instance);
    setupBoneLinks(instance);
    // setupBoneLinks has just put the instance in its home pose, so the first tween starts from
    // there.
    if (!savedPose && instanceBoneCount > 0) {
        savedPose = new (std::nothrow) SPoseBone[instanceBoneCount];
        if (!savedPose)
            BONESIM_GTFO("CClothSim::setup - Out of memory");
        instance->getPose(savedPose);
    }
    activity = 1.0f;
    return true;
}

void CClothSim::setupCollideBone(int index, CDeformableModelInstance* instance)
{
    SCollideBone& c = collideBones[index];
    c.boneIndex = findBoneOrDie(instance->getSkeletonPtr(), c.name, "Can't setup collide bone.  %s");
    // The shape runs from the bone toward this child, so a bone without one has no direction to
    // take. The distance gives the length unless the file overrides it.
    const int child = instance->getModelPtr()->childBones[c.boneIndex];
    if (child < 0 || child >= instance->getBoneCount())
        BONESIM_GTFO("Can't orient bone with no children!");
    const CVector toChild = instance->getBoneOrgInParentBoneSpace(child);
    c.length = toChild.length();
    CXForm alongBone, placed;
    // Two steps lead from bone space to shape space: alongBone turns the axes toward the child,
    // then placed applies the file's offset and angles.
    alongBone.identity();
    alongBone.setupParentToLocal(CVector(0.0f, 0.0f, 0.0f), delta2Orient(toChild));
    placed.identity();
    placed.setupParentToLocal(c.offset, c.angles);
    c.boneToShape = alongBone * placed;
    c.capRadius = (c.radiusX + c.radiusY) * 0.5f;
    if (c.lengthOverride > 0.0f)
        c.length = c.lengthOverride;
}

void CClothSim::setupBoneLinks(CDeformableModelInstance* instance)
{
    for (int i = 0; i < boneCount; i++)
        bones[i].linkCount = 0;
    // Link lengths are measured in the home pose, so the instance must be posed before the
    // distances below are taken.
    instance->poseToHome(nullptr);
    const CSkeleton* skeleton = instance->getSkeletonPtr();
    for (int i = 0; i < linkCount; i++) {
        SBoneLink& l = links[i];
        // Files below version 13 give the simulated bones by index.
        if (!l.firstName[0]) {
            if (l.firstBone < 0 || l.firstBone >= boneCount)
                BONESIM_GTFO("Can't find bone %d of the %d simulated bones!", l.firstBone, boneCount);
            memcpy(l.firstName, bones[l.firstBone].boneName, sizeof l.firstName);
        }
        if (!l.secondName[0]) {
            if (l.secondBone < 0 || l.secondBone >= boneCount)
                BONESIM_GTFO("Can't find bone %d of the %d simulated bones!", l.secondBone, boneCount);
            memcpy(l.secondName, bones[l.secondBone].boneName, sizeof l.secondName);
        }
        l.firstName[sizeof l.firstName - 1] = l.secondName[sizeof l.secondName - 1] = 0;
        const int first = findBoneOrDie(skeleton, l.firstName, "%s");
        const int second = findBoneOrDie(skeleton, l.secondName, "%s");
        int found = 0;
        for (int b = 0; b < boneCount; b++) {
            if (bones[b].boneIndex == first) {
                l.firstBone = b;
                found++;
            }
            if (bones[b].boneIndex == second) {
                l.secondBone = b;
                found++;
            }
        }
        // A bone that isn't simulated leaves fewer than two matches, and one simulated twice gives
        // more.
        if (found != 2)
            BONESIM_GTFO("CClothSim::setupLinks - Didn't find two");
        l.length = (instance->getBoneOrgInBodySpace(first) - instance->getBoneOrgInBodySpace(second)).length();
        SBoneSim& a = bones[l.firstBone];
        SBoneSim& b = bones[l.secondBone];
        if (a.linkCount >= SBoneSim::kMaxLinks)
            BONESIM_GTFO("Too many bone links");
        // Both ends record the link, so either one pulls itself in when stepped. The pointers lead
        // into the bones array, which must stay in place while they are used.
        a.links[a.linkCount] = &b;
        // A scale above 1 gives slack: a distance of 0.5 with a scale of 1.2 lets the ends drift
        // to 0.6 before they are pulled.
        a.linkLength[a.linkCount++] = l.length * linkLengthScale;
        if (b.linkCount >= SBoneSim::kMaxLinks)
            BONESIM_GTFO("Too many bone links");
        b.links[b.linkCount] = &a;
        b.linkLength[b.linkCount++] = l.length * linkLengthScale;
    }
}

void CClothSim::process(float dt, CDeformableModelInstance* instance, CVector* movement, const CVector* bodyPosition,
                        const CMatrix* bodyOrientation, int groundMode)
{
    SBoneSim::worldGroundHeight = groundHeight;
    // Steps outside 1/60 to 1/30 second are simulated at the nearer bound, which limits what the
    // springs and the divisions by dt can do.
    if (dt > 1.0f / 30.0f)
        dt = 1.0f / 30.0f;
    if (dt < 1.0f / 60.0f)
        dt = 1.0f / 60.0f;
    // activity is a rest timer in seconds. Movement or a force sets it back to 1; at 0 the bones
    // are no longer stepped and the instance keeps the pose it was given.
    if (movement && movement->length() > 0.0f)
        activity = 1.0f;
    if (activity <= 0.0f)
        return;
    PROFILE_ENTER(gTagClothProcess);
    for (int i = 0; i < collideBoneCount; i++) {
        SCollideBone& c = collideBones[i];
        // Leads from body space through bone space to shape space. The whole list is placed before
        // the first bone is stepped, so the simulated bones of one pass meet the same shapes.
        const CXForm s = inverse(instance->getOneMatrix(c.boneIndex)) * c.boneToShape;
        for (int row = 0; row < 3; row++)
            for (int column = 0; column < 3; column++)
                c.bodyToShape.m[row * 3 + column] = s.e[row * 4 + column];
        c.centre = inverse(s).extractTrans();
    }
    bool allSlow = true;
    const CVector zero(0.0f, 0.0f, 0.0f);
    for (int i = 0; i < boneCount; i++) {
        CVector unused = zero;
        bones[i].process(dt, instance, movement, collideBoneCount, collideBones, &unused, bodyPosition,
                         bodyOrientation, groundMode);
        // A NaN speed fails the comparison and so counts as moving.
        if (!(bones[i].velocity.length() < 0.1f))
            allSlow = false;
    }
    // With every bone slower than 0.1 the timer runs down by dt, about 60 steps of 1/60 until the
    // sim rests. One faster bone starts it over.
    if (allSlow) {
        activity -= dt;
        if (activity < 0.0f)
            activity = 0.0f;
    } else {
        activity = 1.0f;
    }
    PROFILE_EXIT(gTagClothProcess);
}

void CClothSim::process(float dt, int steps, CDeformableModelInstance* instance, CVector* movement,
                        const CVector* bodyPosition, const CMatrix* bodyOrientation, int groundMode)
{
    SBoneSim::worldGroundHeight = groundHeight;
    const int count = instance->getBoneCount();
    SPoseBone animated[CDeformableModelInstance::kMaxBones];
    SPoseBone blended[CDeformableModelInstance::kMaxBones];
    instance->getPose(animated);
    // A pose saved for another bone count cannot start the tween.
    const bool tween = savedPose && count == instanceBoneCount && instance->getSkeletonPtr();
    for (int i = 0; i < steps; i++) {
        // With four steps the pose is set at 1/4, 1/2 and 3/4 of the way from the last call's
        // result to the new animation; the last step takes the animated pose itself, free of
        // rounding.
        const float t = (float)(i + 1) / (float)steps;
        if (i == steps - 1 || !tween) {
            instance->setPose(animated, nullptr);
        } else {
            // tweenPoses works in place, so blended is refilled from savedPose; otherwise the
            // steps would compound.
            CDeformableModelInstance::copyPose(blended, savedPose, nullptr, count);
            tweenPoses(blended, animated, t, &instance->getSkeletonPtr()->allBonesSet);
            instance->setPose(blended, nullptr);
        }
        process(dt / (float)steps, instance, movement, bodyPosition, bodyOrientation, groundMode);
    }
    // Saved with the simulation's changes in it: the next call starts its tween here.
    if (tween)
        instance->getPose(savedPose);
}

void CClothSim::applyForceToSystem(const CVector& force)
{
    for (int i = 0; i < boneCount; i++) {
        float push[3];
        const float components[3] = { force.x, force.y, force.z };
        for (int k = 0; k < 3; k++) {
            // For u from 0 to 1 the component varies by up to a tenth either way, drawn anew per
            // axis and bone so that the bones don't move in lockstep. With 10 and u = 0.75 it is
            // 10 + 1 * 0.5 = 10.5.
            const float u = (float)randomStep() * 0x1p-31f;
            push[k] = components[k] + 0.1f * mathAbs(components[k]) * (2.0f * u - 1.0f);
        }
        bones[i].velocity += CVector(push[0], push[1], push[2]) * (1.0f - bones[i].inertia);
    }
    activity = 1.0f;
}

void CClothSim::applyForceToLocation(const CVector& location, const CVector& force)
{
    SBoneSim* nearest = nullptr;
    // Distances are compared squared, so this start value means that a tip 100000 units away or
    // farther gets no push. The sim is woken either way.
    float best = 1e10f;
    for (int i = 0; i < boneCount; i++) {
        const float d = (bones[i].position - location).lengthSq();
        if (d < best) {
            best = d;
            nearest = &bones[i];
        }
    }
    if (nearest)
        nearest->velocity += force * (1.0f - nearest->inertia);
    activity = 1.0f;
}

// ---- CSkeletalSimFileCache -------------------------------------------------------------------------

CSkeletalSimFileCache::SEntry CSkeletalSimFileCache::cacheList[kMaxEntries];
// Entries below this count are in use; the slot at the count may still hold bytes of a refused
// chunk.
s32 CSkeletalSimFileCache::cacheUsedCount = 0;
const char* const CSkeletalSimFileCache::kBoneSimDirectory = "skeletal";

void CSkeletalSimFileCache::reset()
{
    // Goes past the used count, because a refused chunk can leave bytes there.
    for (int i = 0; i < kMaxEntries; i++) {
        delete[] cacheList[i].data;
        cacheList[i].data = nullptr;
        cacheList[i].size = 0;
        cacheList[i].name[0] = 0;
    }
    cacheUsedCount = 0;
}

void CSkeletalSimFileCache::addPackageLoadHandlers()
{
    addPackageLoadHandler("_sbs", packageHandler__sbs);
    addPackageLoadHandler("_jug", packageHandler__jug);
}

int CSkeletalSimFileCache::find(const char* name)
{
    for (int i = 0; i < cacheUsedCount; i++)
        if (!__zevi_stricmp(cacheList[i].name, name))
            return i;
    return -1;
}

void CSkeletalSimFileCache::cacheChunk(const char* name, CInStream& in)
{
    // The first entry of a name wins, and the new chunk is left unread.
    if (find(name) >= 0) {
        debugPrintf("CSkeletalSimFileCache: %s already cached\n", name);
        return;
    }
    if (cacheUsedCount >= kMaxEntries)
        BONESIM_GTFO("CSkeletalSimFileCache - FULL");
    // A damaged chunk is refused (the package's load fails with the
    // reason) and takes no entry.
    s32 version = 0;
    readBinary(in, &version);
    if (version != kChunkVersion) {
        refusePackageChunk("Incorrect skeletal sim file package header version %d should be %d", version,
                           kChunkVersion);
        return;
    }
    s32 size = 0;
    const bool sized = readBinary(in, &size);
    // A size the chunk cannot hold is a short chunk: refused before it
    // sizes an allocation.
    const int left = in.bytesLeft();
    // A negative left sets no bound; a short chunk is then caught by the read below.
    if (!sized || size < 0 || (left >= 0 && size > left)) {
        refusePackageChunk("%s", "Error reading file");
        return;
    }
    SEntry& e = cacheList[cacheUsedCount];
    delete[] e.data;
    e.data = new (std::nothrow) u8[size > 0 ? size : 1];
    e.size = 0;
    if (!e.data)
        BONESIM_GTFO("Out of memory");
    if (size > 0 && in.read(e.data, size) != size) {
        refusePackageChunk("%s", "Error reading file");
        return;
    }
    // Size, name and count are set after the read has succeeded, so find can't return a
    // half-filled entry.
    e.size = size;
    snprintf(e.name, sizeof e.name, "%s", name);
    cacheUsedCount++;
}

void CSkeletalSimFileCache::packageHandler__sbs(int, const char* name, CInStream& in)
{
    cacheChunk(name, in);
}

void CSkeletalSimFileCache::packageHandler__jug(int, const char* name, CInStream& in)
{
    cacheChunk(name, in);
}

bool CSkeletalSimFileCache::cache(const char* name, CInStreamMemory& stream, String& error)
{
    // A file delivered by a package or an earlier call is served from memory without touching the
    // disc.
    int slot = find(name);
    if (slot < 0) {
        if (cacheUsedCount >= kMaxEntries)
            BONESIM_GTFO("CSkeletalSimFileCache - FULL");
        SFileInfo info;
        memset(&info, 0, sizeof info);
        // Names never reach outside the disc root.
        if (!isRelativeDiscPath(name) || !info.setName(kBoneSimDirectory, name) || !getFileInfo(&info)) {
            error.printf("Can't find file %s", name);
            return false;
        }
        CInStreamFile file;
        if (!file.open(info, eFileModeBinary)) {
            error.printf("Can't open file %s", name);
            return false;
        }
        // A compressed file is read whole: the stream delivers its
        // uncompressed bytes.
        const int size = info.uncompressedSize > 0 ? info.uncompressedSize : 0;
        // The slot isn't counted as used until the read has succeeded, so a failed file isn't
        // remembered and the next call tries again.
        SEntry& e = cacheList[cacheUsedCount];
        delete[] e.data;
        e.data = new (std::nothrow) u8[size > 0 ? size : 1];
        if (!e.data)
            BONESIM_GTFO("Out of memory");
        if (size > 0 && file.read(e.data, size) != size) {
            delete[] e.data;
            e.data = nullptr;
            error.printf("Can't load file %s: %s", name, "Error reading file");
            return false;
        }
        e.size = size;
        snprintf(e.name, sizeof e.name, "%s", name);
        slot = cacheUsedCount++;
    }
    stream.open(cacheList[slot].data, cacheList[slot].size);
    return true;
}
