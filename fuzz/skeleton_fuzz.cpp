// Feeds arbitrary bytes, unchanged, to the skeleton reader the skeleton
// cache loads ".skb" files and "_skl" chunks with: bones, ranges, variable
// definitions, animation records with their events, ranges and blend nodes,
// and the head and eye bones. A skeleton that reads is then used as the
// model instances use one: every animation posed plain, mirrored, on one
// subtree and through its blend node's variables, its root motion and rate
// asked for, the pose turned into matrices and every lookup made. A wrong
// version, a file that ends early, a table overfilled and an index outside
// what it names are the reader's deliberate fatal exits, caught here.

#include <stdlib.h>
#include <string.h>

#include <string>

#include "animation/blend_node.h"
#include "animation/skeleton.h"
#include "core/io/woxstream_memory.h"
#include "core/memory/scratch.h"
#include "core/text/woxstring.h"
#include "fuzz_support.h"

namespace {

SPoseBone gPose[CSkeleton::kMaxBones];
CXForm gMatrices[CSkeleton::kMaxBones];

void usePoses(const CSkeleton& s)
{
    CAnimationVarContext variables;
    for (int v = 0; v < s.variableDefCount; v++)
        variables.set(&s.variableDefs[v], { 0.5f * (s.variableDefs[v].minimum + s.variableDefs[v].maximum) });
    CBoneSet subtree;
    if (s.boneCount > 0)
        subtree.reset(&s, s.boneCount / 2);
    for (int a = 0; a < s.getAnimationCount(); a++) {
        const CSkeletalAnimation* animation = s.animation(a);
        SGetPoseInfo info;
        info.animation = a;
        info.pose = gPose;
        for (float frame : { -1.0f, 0.0f, 2.5f, (float)animation->frameCount }) {
            info.frame = frame;
            info.mirror = false;
            info.boneSet = nullptr;
            info.variables = nullptr;
            s.getPoseFrame(info);
            info.mirror = true;
            info.variables = &variables;
            s.getPoseFrame(info);
            if (s.boneCount > 0) {
                info.boneSet = &subtree;
                s.getPoseFrame(info);
            }
        }
        CVector position;
        CQuat rotation;
        animation->sumCanceledMovement(0.0f, (float)animation->frameCount, &position, &rotation, true, variables, &s);
        getAnimationFPS(animation, variables, &s);
        s.findAnimationByName(animation->name, nullptr);
    }
    s.computeMatricesForPose(gMatrices, gPose);
    for (int b = 0; b < s.boneCount; b++) {
        checkFuzzRule(s.findBoneByNameHash(s.bones[b].nameHash, nullptr) <= b, "skeleton", "a bone is found by its hash");
        s.boneBranchLevel(b, -1);
        s.boneBranchLevel(b, 0);
    }
    for (int r = 0; r < s.rangeCount; r++) {
        char name[CSkeleton::kRangeNameSize + 1] = {};
        for (int i = 0; i < CSkeleton::kRangeNameSize; i++)
            name[i] = s.rangeNames[r][i];
        checkFuzzRule(s.findRangeByName(name, nullptr) <= r, "skeleton", "a range is found by its name");
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    initScratchMemory();
    setUpFuzzTarget();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size)
{
    CSkeleton* skeleton = new CSkeleton;
    CInStreamMemory in(data, (int)size);
    std::string message;
    DynamicString refusal;
    bool loaded = false;
    if (catchFatalExit([&] { loaded = skeleton->loadStreamBinary(in, "fuzz.skb", refusal); }, &message)) {
        expectFatalMessage(message, { "CUserDataList - Bad file version", "Out of memory",
                                      "FastString - Alignment error" });
    } else if (!loaded) {
        // A refusal names the file and the numbers read, and leaves nothing.
        if (strstr((const char*)refusal, "CSkeleton::loadStreamBinary - ") != (const char*)refusal ||
            skeleton->getBoneCount() != 0 || skeleton->getAnimationCount() != 0)
            abort();
    } else {
        usePoses(*skeleton);
    }
    delete skeleton;
    return 0;
}
