/*
 * Evaluates one animation, either into a pose or into the root motion between two frames, and
 * manages what the record owns. Both evaluations go to the blend node when there is one and
 * otherwise read the bound file, applying the same reversed and mirrored rules. The record holds
 * one cache reference on that file, taken on binding and given up on rebinding or freeing. The
 * pose evaluation is a merge: it needs the file's tracks and the skeleton's matchup lists in the
 * same ascending hash order, so those lists must be built before the first query.
 */
#include "animation/skeletal_animation.h"

#include "animation/animation_file.h"
#include "animation/animation_file_cache.h"
#include "animation/blend_node.h"
#include "animation/skeleton.h"
#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"
#include "core/memory/profile.h"
#include "core/text/strlist.h"
#include "render/render_hooks.h"

static ProfileTag gTagGetPose("CSkeletalAnimation_getPose");
static ProfileTag gTagSumCanceledMovement("CSkeletalAnimation_sumCanceledMovement");

namespace {

// A rotation from its track's axes into its bone's.
inline CQuat intoBoneAxes(const CQuat& q, const float* a)
{
    // The nine floats are a 3x3 matrix, row by row, applied to the vector part only. Since w is
    // untouched, a matrix that is a pure rotation changes the axis of the turn but not its angle.
    return CQuat(q.w, a[0] * q.x + a[1] * q.y + a[2] * q.z, a[3] * q.x + a[4] * q.y + a[5] * q.z,
                 a[6] * q.x + a[7] * q.y + a[8] * q.z);
}

// The bones of a pose whose rotations wait for one batch of slerps.
struct SPendingSlerps {
    // The first count entries are in use, and index k means the same bone in all four arrays. A
    // bone holds at most one entry, and its pointer leads into the skeleton's own list, not to a
    // copy.
    int count;
    CQuat from[CSkeleton::kMaxBones], to[CSkeleton::kMaxBones];
    float t[CSkeleton::kMaxBones];
    const SBoneMatchup* bone[CSkeleton::kMaxBones];
};

} // namespace

CSkeletalAnimation::~CSkeletalAnimation()
{
    freeMemory();
}

void CSkeletalAnimation::reset()
{
    animationFile = nullptr;
    flags = 0;
    frameCount = 0;
    boneCount = 0;
    name = "";
    fileName = "";
    framesPerSecond = 30.0f;
    defaultTweenTime = 0.2f;
    outTweenTime = 0.0f;
    followOnStartFrame = 0.0f;
    followOnAnimation = eHoldLastFrame;
    followOnMirrorMode = 0;
    eventCount = soundEventCount = effectEventCount = integerCount = rangeCount = 0;
    events = nullptr;
    soundEvents = nullptr;
    effectEvents = nullptr;
    integers = nullptr;
    ranges = nullptr;
    blendNode = nullptr;
}

void CSkeletalAnimation::freeMemory()
{
    delete[] events;
    delete[] soundEvents;
    delete[] effectEvents;
    delete[] integers;
    delete[] ranges;
    CSkeletalAnimationFileCache::removeReference(animationFile);
    delete blendNode;
    userData.empty();
    // Comes last because it nulls the pointers just deleted; a later call, such as the
    // destructor's, then deletes only nulls.
    reset();
}

bool CSkeletalAnimation::cacheAnimationFile(const CSkeleton* skeleton, String& error)
{
    CStrList warnings;
    CSkeletalAnimationFile* file = CSkeletalAnimationFileCache::load(fileName, error, warnings);
    if (!file)
        return false;
    setAnimationDataPtr(skeleton, file);
    // The load handed over a reference and the binding took its own, so this one is given back
    // after the binding, leaving the record's single reference.
    CSkeletalAnimationFileCache::removeReference(file);
    return true;
}

void CSkeletalAnimation::setAnimationDataPtr(const CSkeleton*, CSkeletalAnimationFile* file)
{
    // The new reference is taken before the old one is dropped, so binding the file that is
    // already bound cannot bring its count to zero in between.
    CSkeletalAnimationFileCache::addReference(file);
    CSkeletalAnimationFileCache::removeReference(animationFile);
    animationFile = file;
    frameCount = file->frameCount;
}

bool CSkeletalAnimation::cacheSoundsAndEffects(String& error, CStrList& warnings) const
{
    for (int i = 0; i < soundEventCount; i++)
        soundEvents[i].sound.cache(soundEvents[i].name, true);
    // The error string only carries each effect's message into the warnings; it may still hold
    // text when the call returns true.
    for (int i = 0; i < effectEventCount; i++)
        if (!gFx->cacheEffect(effectEvents[i].name, error, warnings))
            warnings.addf("%s", (const char*)error);
    return true;
}

float CSkeletalAnimation::getLengthInSeconds() const
{
    // Frames are points in time, so 31 frames at 30 per second span 30 steps, one second. The test
    // also keeps a zero rate out of the division.
    if (frameCount <= 1 || framesPerSecond <= 0.0f)
        return 0.0f;
    return ((float)frameCount - 1.0f) / framesPerSecond;
}

void CSkeletalAnimation::getPose(const SGetPoseInfo& info, const CSkeleton* skeleton) const
{
    // The query is passed on as it came, before this animation's own frame limits could alter it.
    if (blendNode) {
        blendNode->getPose(info, skeleton);
        return;
    }
    // Entered after the blend branch has returned, so that each return from here on has to pass
    // its own PROFILE_EXIT.
    PROFILE_ENTER(gTagGetPose);
    float frame = info.frame;
    // With 31 frames the range is 0 to 30. The lower limit is applied second, so a frame count of
    // 0, whose upper limit is -1, still gives frame 0, as does the query's default of -999.
    if (frame > ((float)frameCount - 1.0f))
        frame = ((float)frameCount - 1.0f);
    if (frame < 0.0f)
        frame = 0.0f;
    const CBoneSet* set = info.boneSet;
    if (!animationFile) {
        debugPrintf("**WARNING** Tried to use animation '%s', but it was not loaded\n", (const char*)name);
        const CBoneSet* bones = set ? set : &skeleton->allBonesSet;
        for (int b = 0; b < bones->blockCount; b++)
            for (int i = bones->blocks[b].first; i <= bones->blocks[b].last; i++) {
                info.pose[i].rotation.identity();
                info.pose[i].scale = kHomePoseBoneScale;
                info.pose[i].position = kHomePoseBonePos;
            }
        PROFILE_EXIT(gTagGetPose);
        return;
    }
    // Done after the clamp, so the subtraction starts from a frame within the animation: of 31
    // frames, frame 10 reads frame 20.
    if (flags & eFlagReversed)
        frame = ((float)frameCount - 1.0f) - frame;
    const bool mirrored = ((flags & eFlagMirrored) != 0) != info.mirror;
    // In the mirrored list a bone carries the name hash and axes of its mirror partner, so the
    // merge below feeds it the partner's tracks without any special case.
    const SBoneMatchup* list = mirrored ? skeleton->mirroredMatchups : skeleton->plainMatchups;
    // A null set skips the search per bone when it would accept each one anyway.
    if (set && set->isAllBones())
        set = nullptr;
    // Rotations that lie between two keys are gathered and slerped together
    // after the pass (four at a time), then turned into their bones' axes.
    SPendingSlerps pending;
    pending.count = 0;
    const SKeyFrameList* track = animationFile->tracks;
    const SKeyFrameList* const end = track + animationFile->trackCount;
    // Both sequences only move forward, which is why one pass is enough. If two entries share a
    // hash, the first one evaluated uses up the tracks and the second keeps the home values.
    for (int i = 0; i < boneCount; i++) {
        const SBoneMatchup& m = list[i];
        // The bone's pose entry is left untouched. Its tracks are not skipped here; the next
        // evaluated bone's search steps over them.
        if (set && !set->isBoneInSet(m.bone))
            continue;
        SPoseBone& p = info.pose[m.bone];
        // These values stand for whatever the file does not animate: a bone with only a rotation
        // track keeps unit scale and no offset.
        p.rotation.identity();
        p.scale = kHomePoseBoneScale;
        p.position = kHomePoseBonePos;
        int slerped = -1;   // this bone's pending slerp
        // Steps over tracks whose hash belongs to no evaluated bone.
        while (track < end && track->nameHash < m.nameHash)
            track++;
        for (; track < end && track->nameHash == m.nameHash; track++) {
            if (track->keyType == eKeyPosition) {
                p.position = track->vector(frame);
            } else if (track->keyType == eKeyScale) {
                p.scale = track->vector(frame);
            } else if (track->keyType <= eKeyQuat3) {
                CQuat lo, hi;
                float t;
                // When the frame does not fall between two keys, lo alone is the rotation.
                const bool between = track->quatKeys(frame, lo, hi, t);
                // A later rotation track of the bone replaces an earlier one.
                if (between && pending.count < CSkeleton::kMaxBones) {
                    // A second rotation track reuses the bone's entry, which keeps it to one entry
                    // per bone.
                    if (slerped < 0)
                        slerped = pending.count++;
                    pending.from[slerped] = lo;
                    pending.to[slerped] = hi;
                    pending.t[slerped] = t;
                    pending.bone[slerped] = &m;
                    continue;
                }
                // The later track needs no slerp or found the batch full, so the waiting entry
                // must not overwrite it afterwards. That entry is the newest, so lowering the
                // count removes exactly it.
                if (slerped >= 0) {
                    pending.count--;
                    slerped = -1;
                }
                if (between)
                    lo = slerp(lo, hi, t);
                p.rotation = intoBoneAxes(lo, m.trackAxis);
            }
        }
        // Negating w and x gives the same turn as negating y and z, which is the reflection across
        // the plane x = 0. For a bone with a pending slerp the rotation flipped here is only a
        // placeholder, replaced after the batch.
        if (mirrored) {
            p.rotation.w = -p.rotation.w;
            p.rotation.x = -p.rotation.x;
            p.position.x = -p.position.x;
        }
    }
    // The results overwrite the from array, which the loop below reads.
    slerpEach(pending.from, pending.from, pending.to, pending.t, pending.count);
    for (int k = 0; k < pending.count; k++) {
        const SBoneMatchup& m = *pending.bone[k];
        CQuat& r = info.pose[m.bone].rotation;
        r = intoBoneAxes(pending.from[k], m.trackAxis);
        // Not a second flip: the line above has just replaced the value that the pass flipped.
        if (mirrored) {
            r.w = -r.w;
            r.x = -r.x;
        }
    }
    PROFILE_EXIT(gTagGetPose);
}

int CSkeletalAnimation::sumCanceledMovement(float from, float to, CVector* position, CQuat* rotation, bool mirror,
                                            const CAnimationVarContext& variables, const CSkeleton* skeleton) const
{
    if (blendNode)
        return blendNode->sumCanceledMovement(from, to, position, rotation, mirror, variables, skeleton);
    PROFILE_ENTER(gTagSumCanceledMovement);
    if (!animationFile) {
        debugPrintf("**WARNING** Tried to use animation %s, but %s was not cached\n", (const char*)name,
                    (const char*)fileName);
        // The outputs are set even though the result 0 marks neither as valid, so a caller that
        // adds them regardless adds nothing.
        position->zero();
        rotation->identity();
        PROFILE_EXIT(gTagSumCanceledMovement);
        return 0;
    }
    // Both ends are turned round, so the motion runs backwards through the file: with 31 frames, 5
    // to 10 becomes 25 to 20. Unlike in getPose, the frames are not clamped here.
    if (flags & eFlagReversed) {
        from = ((float)frameCount - 1.0f) - from;
        to = ((float)frameCount - 1.0f) - to;
    }
    const int result = animationFile->sumCanceledMovement(from, to, position, rotation);
    // The same either-but-not-both rule and the same reflection as in getPose, so that root motion
    // and pose agree.
    if (mirror != ((flags & eFlagMirrored) != 0)) {
        position->x = -position->x;
        rotation->w = -rotation->w;
        rotation->x = -rotation->x;
    }
    PROFILE_EXIT(gTagSumCanceledMovement);
    return result;
}
