/*
 * Keeps sets of bones as sorted runs of indices and does per-bone arithmetic on poses over such a
 * set. A set starts from reset, as a subtree or the whole skeleton, and grows through addRange,
 * whose ordering and merging the membership tests rely on. The pose functions walk the runs and
 * leave bones outside them untouched in the output. A difference taken by computePoseDifference is
 * what applyDifferenceToPose adds back onto a base pose.
 */
#include "animation/pose.h"

#include "animation/skeleton.h"
#include "core/memory/gtfo.h"

const CVector kHomePoseBoneScale(1.0f, 1.0f, 1.0f);
const CVector kHomePoseBonePos(0.0f, 0.0f, 0.0f);

// ---- Bone sets --------------------------------------------------------------------------------

void CBoneSet::reset(const CSkeleton* s, int bone)
{
    skeleton = s;
    blockCount = 1;
    // A skeleton without bones has no block to give.
    if (s->boneCount <= 0) {
        blockCount = 0;
        return;
    }
    // A negative bone selects the whole skeleton. Otherwise the subtree is one run, since
    // descendants follow their bone in index order: bone 3 with lastDescendant 7 gives 3 to 7.
    if (bone < 0) {
        blocks[0].first = 0;
        blocks[0].last = (u8)(s->boneCount - 1);
    } else {
        blocks[0].first = (u8)bone;
        blocks[0].last = (u8)s->bones[bone].lastDescendant;
    }
}

// One comparison is enough because addRange joins touching runs, so a full set cannot stay split
// over several blocks.
bool CBoneSet::isAllBones() const
{
    return blockCount == 1 && blocks[0].first == 0 && skeleton && blocks[0].last == skeleton->boneCount - 1;
}

// Both ends are inclusive. Blocks stay sorted, disjoint and at least one bone apart. With 2-4 and
// 8-9 stored, adding 5-7 extends the first block to 7, absorbs the second and leaves 2-9.
void CBoneSet::addRange(int first, int last)
{
    int k = 0;
    while (k < blockCount && blocks[k].last + 1 < first)
        k++;
    if (k == blockCount || blocks[k].first > last + 1) {
        // Only a range that touches no block needs a free slot; a merge still works when the set
        // is full.
        if (blockCount == kMaxBlocks)
            GTFO("CBoneSet::addRange - too many blocks");
        // Shifts from the end so that no block is overwritten before it is copied.
        for (int i = blockCount; i > k; i--)
            blocks[i] = blocks[i - 1];
        blocks[k].first = (u8)first;
        blocks[k].last = (u8)last;
        blockCount++;
        return;
    }
    if (first < blocks[k].first)
        blocks[k].first = (u8)first;
    if (last <= blocks[k].last)
        return;
    blocks[k].last = (u8)last;
    int next = k + 1;
    while (next < blockCount && blocks[next].first <= last + 1) {
        if (blocks[next].last > blocks[k].last)
            blocks[k].last = blocks[next].last;
        next++;
    }
    const int absorbed = next - (k + 1);
    for (int i = k + 1; i + absorbed < blockCount; i++)
        blocks[i] = blocks[i + absorbed];
    blockCount -= absorbed;
}

// Binary search, valid only while the blocks are sorted and disjoint; an empty set answers false.
bool CBoneSet::isBoneInSet(int bone) const
{
    int low = 0, high = blockCount - 1;
    while (low <= high) {
        const int mid = (low + high) / 2;
        if (bone < blocks[mid].first)
            high = mid - 1;
        else if (bone > blocks[mid].last)
            low = mid + 1;
        else
            return true;
    }
    return false;
}

void SGetPoseInfo::reset()
{
    animation = -999;
    frame = -999.0f;
    mirror = false;
    boneSet = nullptr;
    pose = nullptr;
    channel = -1;
    variables = nullptr;
}

// ---- Pose arithmetic --------------------------------------------------------------------------

namespace {

// The set must not be null; one without blocks makes no calls.
template <typename F>
void forEachBone(const CBoneSet* bones, F f)
{
    for (int b = 0; b < bones->blockCount; b++)
        for (int i = bones->blocks[b].first; i <= bones->blocks[b].last; i++)
            f(i);
}

} // namespace

// Works in place: destination moves towards source by t, with 0 keeping its positions and scales
// and 1 taking the source's.
void tweenPoses(SPoseBone* destination, const SPoseBone* source, float t, const CBoneSet* bones)
{
    // The rotations are gathered and slerped together (four at a time), a
    // run of bones at once.
    enum { kRun = 32 };
    CQuat from[kRun], to[kRun];
    float at[kRun];
    CQuat* rotation[kRun];
    int count = 0;
    auto slerpRun = [&] {
        if (count == 0)
            return;
        slerpEach(from, from, to, at, count);
        for (int k = 0; k < count; k++)
            *rotation[k] = from[k];
        count = 0;
    };
    forEachBone(bones, [&](int i) {
        SPoseBone& d = destination[i];
        const SPoseBone& s = source[i];
        d.position += (s.position - d.position) * t;
        d.scale += (s.scale - d.scale) * t;
        from[count] = d.rotation;
        to[count] = s.rotation;
        at[count] = t;
        rotation[count++] = &d.rotation;
        if (count == kRun)
            slerpRun();
    });
    // Flushes the last, partly filled run; without it up to 31 rotations would stay unblended.
    slerpRun();
}

void computePoseDifference(SPoseBone* out, const SPoseBone* a, const SPoseBone* b, const CBoneSet* bones)
{
    forEachBone(bones, [&](int i) {
        const SPoseBone& pa = a[i];
        const SPoseBone& pb = b[i];
        // Negating w gives the inverse of a unit rotation with opposite sign, which stands for the
        // same rotation.
        const CQuat inverse(-pa.rotation.w, pa.rotation.x, pa.rotation.y, pa.rotation.z);
        // Computed before anything is written, so out may be the same array as a or b. The scale
        // of a must have no zero component.
        const CVector scale(pb.scale.x / pa.scale.x, pb.scale.y / pa.scale.y, pb.scale.z / pa.scale.z);
        out[i].position = pb.position - pa.position;
        out[i].rotation = inverse * pb.rotation;
        out[i].scale = scale;
    });
}

namespace {

// Raises the scale ratio to the weight: base 2, difference 4 and weight 0.5 give 4. The logarithm
// needs a positive difference.
float scaleComponent(float base, float difference, float weight)
{
    return difference == 1.0f ? base : base * mathExp(weight * mathLog(difference));
}

} // namespace

void applyDifferenceToPose(SPoseBone* out, const SPoseBone* base, const SPoseBone* difference, float weight,
                           const CBoneSet* bones)
{
    // Near full weight, plain products replace the power, exponential and logarithm calls.
    const bool whole = mathAbs(weight - 1.0f) < 0.001f;
    forEachBone(bones, [&](int i) {
        const SPoseBone& b = base[i];
        const SPoseBone& d = difference[i];
        SPoseBone r;
        if (whole) {
            r.position = b.position + d.position;
            // The difference goes on the right, matching the inverse(a) * b order it was computed
            // in; swapping them would turn the bone about other axes.
            r.rotation = b.rotation * d.rotation;
            r.scale = CVector(b.scale.x * d.scale.x, b.scale.y * d.scale.y, b.scale.z * d.scale.z);
        } else {
            r.position = b.position + d.position * weight;
            r.rotation = b.rotation * quatPow(d.rotation, weight);
            r.scale = CVector(scaleComponent(b.scale.x, d.scale.x, weight), scaleComponent(b.scale.y, d.scale.y, weight),
                              scaleComponent(b.scale.z, d.scale.z, weight));
        }
        out[i] = r;
    });
}
