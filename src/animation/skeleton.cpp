/*
 * Finds a skeleton's bones, animations, ranges and variables by name, passes pose queries to the
 * chosen animation and turns a finished pose into one matrix per bone. Parents must precede their
 * children in the bone array; the matrix pass depends on it. Once names, mirror partners and track
 * axes are filled in, the matchup lists have to be computed, because evaluating an animation walks
 * them in hash order.
 */
#include "animation/skeleton.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "animation/animation_file.h"
#include "core/memory/gtfo.h"
#include "core/memory/profile.h"
#include "core/text/strlist.h"
#include "core/text/strutil.h"
#include "core/text/woxstring.h"

static ProfileTag gTagComputeMatricesForPose("CSkeleton_computeMatricesForPose");

// Names that differ only in case get the same hash, in line with the lookups by name, which ignore
// case too.
u32 computeBoneNameHash(const char* name)
{
    return computeStringHashIgnoreCase(name, 0);
}

CSkeleton::CSkeleton()
{
    memset(name, 0, sizeof name);
    boneCount = 0;
    memset(bones, 0, sizeof bones);
    memset(plainMatchups, 0, sizeof plainMatchups);
    memset(mirroredMatchups, 0, sizeof mirroredMatchups);
    rangeCount = 0;
    memset(rangeNames, 0, sizeof rangeNames);
    memset((void*)variableDefs, 0, sizeof variableDefs);
    variableDefCount = 0;
    // -1 means no such bone; 0 would name the first one.
    headBone = eyeBones[0] = eyeBones[1] = -1;
    animationCount = 0;
    animations = nullptr;
}

CSkeleton::~CSkeleton()
{
    freeAnimations();
}

void CSkeleton::freeAnimations()
{
    delete[] animations;
    animations = nullptr;
    animationCount = 0;
}

int CSkeleton::findBoneByName(const char* boneName, char* error) const
{
    for (int i = 0; i < boneCount; i++)
        if (__zevi_stricmp(bones[i].name, boneName) == 0)
            return i;
    // The precisions bound the message: with both names at full length it takes 223 bytes
    // including the terminator, which the caller's buffer must hold.
    if (error)
        sprintf(error, "Can't find bone %.64s in skeleton %.128s!", boneName, name);
    return -1;
}

int CSkeleton::findBoneByNameHash(int hash, char* error) const
{
    for (int i = 0; i < boneCount; i++)
        if (bones[i].nameHash == hash)
            return i;
    if (error)
        sprintf(error, "Can't find bone with hash %x in skeleton %.128s!", (unsigned)hash, name);
    return -1;
}

// Counts the parent steps from bone up to ancestor. In a chain 0, 1, 2 with 0 as the root, bone 2
// is 2 steps from 0, and 0 steps from itself. With ancestor -1 the walk runs past the root, so
// bone 2 gives 3 and the root 1.
int CSkeleton::boneBranchLevel(int bone, int ancestor) const
{
    int steps = 0;
    // A parent always precedes its bone, so the walk ends within boneCount steps.
    while (bone != ancestor) {
        // The walk left the skeleton without meeting the ancestor: -1 if a real bone was asked
        // for, so bone 0 is not below bone 2.
        if (bone < 0 || bone >= boneCount)
            return ancestor >= 0 ? -1 : steps;
        bone = bones[bone].parent;
        steps++;
    }
    return steps;
}

int CSkeleton::findAnimationByName(const char* animationName, char* error) const
{
    for (int i = 0; i < animationCount; i++)
        if (__zevi_stricmp(animations[i].name, animationName) == 0)
            return i;
    if (error)
        sprintf(error, "Can't find animation \"%.64s\" in skeleton \"%.128s\"", animationName, name);
    return -1;
}

int CSkeleton::findRangeByName(const char* rangeName, char* error) const
{
    for (int i = 0; i < rangeCount; i++) {
        // A name may fill its whole field.
        char stored[kRangeNameSize + 1];
        // The extra byte ends the text; without it a name that fills its field would be compared
        // together with the one stored after it.
        memcpy(stored, rangeNames[i], kRangeNameSize);
        stored[kRangeNameSize] = 0;
        if (__zevi_stricmp(stored, rangeName) == 0)
            return i;
    }
    if (error)
        sprintf(error, "Can't find range \"%.64s\" in skeleton '%.128s'", rangeName, name);
    return -1;
}

void CSkeleton::getPoseFrame(const SGetPoseInfo& info) const
{
    // A query whose animation was never set still holds -999 and stops here rather than indexing
    // outside the array.
    if (info.animation < 0 || info.animation >= animationCount)
        GTFO("CSkeleton::getPoseFrame - bogus animation %d requested from skeleton '%s'", (int)info.animation, name);
    animations[info.animation].getPose(info, this);
}

void CSkeleton::computeMatricesForPose(CXForm* matrices, const SPoseBone* pose) const
{
    PROFILE_ENTER(gTagComputeMatricesForPose);
    // The bones' own matrices four at a time (they are independent), then
    // each bone's through its parent's in order.
    float4 local[12];
    for (int first = 0; first < boneCount; first += 4) {
        const int last = boneCount - 1;
        // In the last round the final bone fills the spare lanes, so nothing past the pose is
        // read: with 6 bones the second round loads bones 4, 5, 5, 5.
        const SPoseBone* const four[4] = { &pose[first], &pose[first + 1 <= last ? first + 1 : last],
                                           &pose[first + 2 <= last ? first + 2 : last],
                                           &pose[first + 3 <= last ? first + 3 : last] };
        computeBoneToParentLanes(four, local);
        // Goes in bone order and leaves out the repeated lanes. A parent may sit in the same group
        // of four; its matrix is then already complete, because the lanes are combined one after
        // another.
        for (int j = 0; j < 4 && first + j < boneCount; j++) {
            const int i = first + j;
            float* out = matrices[i].e;
            const int parent = bones[i].parent;
            // A root has no parent to go through, so its local matrix is final. Elements 3, 7, 11
            // and 15 are not written, here or below, so the caller must have set them if it uses
            // them.
            if (parent < 0) {
                out[0] = local[0][j], out[1] = local[1][j], out[2] = local[2][j];
                out[4] = local[3][j], out[5] = local[4][j], out[6] = local[5][j];
                out[8] = local[6][j], out[9] = local[7][j], out[10] = local[8][j];
                out[12] = local[9][j], out[13] = local[10][j], out[14] = local[11][j];
                continue;
            }
            // Each row of the bone's matrix through the parent's 3x3 part, a
            // lane for each column: a * p0 + b * p4 + c * p8 and so on; the
            // translation row then adds the parent's translation. The fourth
            // column is kept as it was. The parent is read whole first: the
            // writes cannot then be taken to change it.
            const float* q = matrices[parent].e;
            const float4 p0 = load4(q), p1 = load4(q + 4), p2 = load4(q + 8), p3 = load4(q + 12);
            // Only the last lane is set, so the fourth column comes from the old contents and the
            // other three from r.
            const int4 kept = { 0, 0, 0, -1 };
            for (int row = 0; row < 4; row++) {
                const float a = local[3 * row][j], b = local[3 * row + 1][j], c = local[3 * row + 2][j];
                float4 r = a * p0 + b * p1 + c * p2;
                // Only the translation row is a point; the other three are directions, which the
                // parent's position must not shift. Under an unturned, unscaled parent at (0, 0,
                // 5), a bone at (1, 0, 0) lands at (1, 0, 5).
                if (row == 3)
                    r += p3;
                store4(out + 4 * row, select4(kept, load4(out + 4 * row), r));
            }
        }
    }
    PROFILE_EXIT(gTagComputeMatricesForPose);
}

SAnimationVarDef* CSkeleton::getVariableDefByName(const char* variableName) const
{
    // An empty name finds nothing, so it cannot match a definition that was added but not yet
    // named.
    if (!variableName || !variableName[0])
        return nullptr;
    for (int i = 0; i < variableDefCount; i++)
        if (__zevi_stricmp(variableDefs[i].name, variableName) == 0)
            return const_cast<SAnimationVarDef*>(&variableDefs[i]);
    return nullptr;
}

SAnimationVarDef* CSkeleton::addVariableDef(String& error)
{
    if (variableDefCount >= kMaxVariableDefs) {
        error.printf("Variable Definition List Full.  Max is %d!", (int)kMaxVariableDefs);
        return nullptr;
    }
    // The entry counts from this moment, so the caller has to fill it in. It lies inside the
    // skeleton, and the pointer stays good as long as the skeleton does.
    return &variableDefs[variableDefCount++];
}

bool CSkeleton::cache(String& error, CStrList& warnings)
{
    // The results are not looked at because they are always true; effects that fail show up only
    // in the warnings.
    for (int i = 0; i < animationCount; i++)
        animations[i].cacheSoundsAndEffects(error, warnings);
    return true;
}

void CSkeleton::computeBoneMatchupLists()
{
    for (int i = 0; i < boneCount; i++) {
        SBoneMatchup& plain = plainMatchups[i];
        plain.nameHash = bones[i].nameHash;
        plain.bone = i;
        memcpy(plain.trackAxis, bones[i].trackAxis, sizeof plain.trackAxis);
        const int m = bones[i].mirror;
        // A bone without a valid partner mirrors onto itself. If bones 3 and 4 are partners, bone
        // 3's mirrored entry carries bone 4's hash and axes but still names bone 3, so bone 4's
        // tracks are written to bone 3.
        const SSkeletonBone& source = m >= 0 && m < boneCount ? bones[m] : bones[i];
        SBoneMatchup& mirrored = mirroredMatchups[i];
        mirrored.nameHash = source.nameHash;
        mirrored.bone = i;
        memcpy(mirrored.trackAxis, source.trackAxis, sizeof mirrored.trackAxis);
    }
    // Ascending order is what the merge in CSkeletalAnimation::getPose relies on. The stable sort
    // keeps entries with equal hashes in bone order, which settles which of them gets the tracks.
    auto byHash = [](const SBoneMatchup& a, const SBoneMatchup& b) { return a.nameHash < b.nameHash; };
    std::stable_sort(plainMatchups, plainMatchups + boneCount, byHash);
    std::stable_sort(mirroredMatchups, mirroredMatchups + boneCount, byHash);
}
