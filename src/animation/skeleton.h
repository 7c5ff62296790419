// Skeletons: the shared, read-only description of a bone hierarchy and of
// everything animated on it: the bones (a parent always before its
// children, stored depth first), the named frame ranges, the definitions of
// the animation variables that blend trees read, the named animations and
// the head and eye bones of the look-at. Read from ".skb" files or "_skl"
// package chunks and shared through the skeleton cache; models name the
// skeleton they are skinned to and instances evaluate poses against it.
//
// Bones are known by the hash of their name (computeStringHashIgnoreCase
// with seed 0), which animation tracks and cinematics use to find them. Two
// match-up lists, sorted by hash, let a file's hash-sorted tracks be merged
// against the bones in one pass; the mirrored list makes each bone read the
// tracks of its mirror bone.
//
// ".skb" file (little-endian): u32 version 30; the asset build dependency
// list; i32 bone count and 76-byte bone records; i32 range count and
// char[16] names; i32 variable definition count and 44-byte records; i32
// animation count and the animation records (skeleton_file.cpp); i32 head
// bone and the two eye bones.
#pragma once

#include "animation/anim_vars.h"
#include "animation/pose.h"
#include "animation/skeletal_animation.h"
#include "console/types.h"

class CInStream;
class CStrList;
class String;

// One bone, identical to its file record (76 bytes).
struct SSkeletonBone {
    char name[24];
    s32 nameHash;        // stored in the file, never recomputed
    s32 parent;          // -1 for a root
    s32 mirror;          // the bone on the other side of the body; -1 none
    f32 trackAxis[9];    // row by row; turns the vector part of the bone's rotation keys
    s32 lastDescendant;  // the subtree is the block from the bone to this index
};

struct SBoneMatchup {
    s32 nameHash;
    s32 bone;
    f32 trackAxis[9];
};

class CSkeleton {
public:
    enum {
        kVersion = 30,
        kMaxBones = 200,
        kMaxRanges = 32,
        kMaxVariableDefs = 32,
        kRangeNameSize = 16,
    };

    CSkeleton();
    virtual ~CSkeleton();
    // Reference counting of the skeleton cache's entries; nothing on a
    // plain skeleton.
    virtual void addRef() {}
    virtual void removeRef() {}

    // Replaces the contents with a ".skb" file read from the stream; the
    // skeleton is named after name with the extension ".skl". False with
    // the reason, and no bones or animations, for a damaged file: a wrong
    // version ("CSkeleton::loadStreamBinary - Bad version %d must be %d"),
    // a file that ends early, more bones, ranges or variables than the
    // tables hold, blend nodes naming animations that are not there or
    // (through other nodes) themselves.
    bool loadStreamBinary(CInStream& in, const char* name, String& error);

    int getBoneCount() const { return boneCount; }
    u32 getBoneNameHash(int bone) const { return (u32)bones[bone].nameHash; }
    // The first bone of the name, ignoring case; -1, with "Can't find bone
    // %s in skeleton %s!" in error when error is not null.
    int findBoneByName(const char* boneName, char* error) const;
    // The first bone with the hash; -1, with "Can't find bone with hash %x
    // in skeleton %s!" in error when error is not null.
    int findBoneByNameHash(int hash, char* error) const;
    // The number of parent steps from bone up to ancestor (0 when equal); a
    // chain that ends first gives -1, or, for a negative ancestor, the
    // steps taken to leave the root (the bone's depth plus one).
    int boneBranchLevel(int bone, int ancestor) const;

    int getAnimationCount() const { return animationCount; }
    // No range check.
    CSkeletalAnimation* animation(int i) { return &animations[i]; }
    const CSkeletalAnimation* animation(int i) const { return &animations[i]; }
    // The first animation of the name, ignoring case; -1 with "Can't find
    // animation "%s" in skeleton "%s"" in error when error is not null.
    int findAnimationByName(const char* animationName, char* error) const;
    // -1 with "Can't find range "%s" in skeleton '%s'" in error.
    int findRangeByName(const char* rangeName, char* error) const;

    // Evaluates the query's animation; an index outside the animations is
    // fatal.
    void getPoseFrame(const SGetPoseInfo& info) const;
    // One body-space matrix per bone: a bone's bone-to-parent matrix times
    // its parent's body matrix. The fourth columns are left as they were.
    void computeMatricesForPose(CXForm* matrices, const SPoseBone* pose) const;

    // Null for a null or empty name.
    SAnimationVarDef* getVariableDefByName(const char* variableName) const;
    // The next free definition (as it was left; the caller fills it in); null
    // with "Variable Definition List Full.  Max is %d!" when 32 are taken.
    SAnimationVarDef* addVariableDef(String& error);

    // Caches every animation's sounds and effects. Always true.
    bool cache(String& error, CStrList& warnings);
    // Builds and sorts the two match-up lists from the bones.
    void computeBoneMatchupLists();

    char name[128];
    s32 boneCount;
    SSkeletonBone bones[kMaxBones];
    CBoneSet allBonesSet;
    SBoneMatchup plainMatchups[kMaxBones];
    SBoneMatchup mirroredMatchups[kMaxBones];
    s32 rangeCount;
    char rangeNames[kMaxRanges][kRangeNameSize];
    SAnimationVarDef variableDefs[kMaxVariableDefs];
    s32 variableDefCount;
    s32 headBone;
    s32 eyeBones[2];

private:
    CSkeleton(const CSkeleton&) = delete;
    CSkeleton& operator=(const CSkeleton&) = delete;
    void freeAnimations();
    bool readStreamBinary(CInStream& in, const char* name, String& error);
    // Refuses blend nodes that name animations outside the skeleton,
    // variables outside its table, or (through other nodes) themselves.
    bool checkBlendNodes(String& error) const;

    s32 animationCount;
    CSkeletalAnimation* animations;
};

// The hash a bone's name is known by.
u32 computeBoneNameHash(const char* name);
