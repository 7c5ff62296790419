// A temporary pose of one bone per skeleton bone for the length of one
// evaluation: on the scratch stack while the stack keeps room for the rest
// of the frame's work, else on the engine heap (blend trees nest as deep as
// their files say). It starts as a copy of the pose given, or cleared to
// the home pose, so that a query that writes nothing into it (a blend node
// without components) leaves known values in it, never the bytes an earlier
// user left on the stack.
#pragma once

#include "animation/pose.h"

class CScratchPose {
public:
    // initial: the pose to copy (bones entries), or null for the home pose
    // (no rotation, unit scale, no offset: a model adds its bone origins to
    // what a query leaves, as it does to an animation without a file).
    CScratchPose(int bones, const SPoseBone* initial);
    ~CScratchPose();
    CScratchPose(const CScratchPose&) = delete;
    CScratchPose& operator=(const CScratchPose&) = delete;

    // Null only when neither the stack nor the heap had room.
    SPoseBone* pose;

private:
    int bytes;
    bool onHeap;
};
