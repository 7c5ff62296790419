#include "animation/scratch_pose.h"

#include <string.h>

#include <new>

#include "core/memory/scratch.h"

namespace {

// What a temporary pose leaves free on the stack for the work below it:
// two poses of the largest skeleton and their guard words.
const int kKeptFree = 2 * (200 * (int)sizeof(SPoseBone) + kScratchGuardBytes);

} // namespace

CScratchPose::CScratchPose(int bones, const SPoseBone* initial)
    : pose(nullptr), bytes(bones > 0 ? bones * (int)sizeof(SPoseBone) : (int)sizeof(SPoseBone)), onHeap(false)
{
    if (scratchMemoryFree() >= bytes + kScratchGuardBytes + kKeptFree) {
        pose = (SPoseBone*)pushScratchMemory(bytes);
    } else {
        pose = (SPoseBone*)new (std::nothrow) u8[bytes];
        onHeap = true;
    }
    if (!pose)
        return;
    if (initial) {
        memcpy(pose, initial, (size_t)(bones > 0 ? bones : 0) * sizeof(SPoseBone));
        return;
    }
    for (int i = 0; i < bones; i++) {
        pose[i].rotation.identity();
        pose[i].scale = kHomePoseBoneScale;
        pose[i].position = kHomePoseBonePos;
    }
}

CScratchPose::~CScratchPose()
{
    if (onHeap)
        delete[] (u8*)pose;
    else
        popScratchMemory(bytes);
}
