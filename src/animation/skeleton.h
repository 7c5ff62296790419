// Skeletons: the bones a skinned model is posed by, each known by the hash
// of its name (computeStringHashIgnoreCase with seed 0), which recorded
// animations and cinematics use to find it; the skeleton's named
// animations with their length and events, played on an instance's channel
// 0; and the skeleton cache, which reads ".skb" files. Poses from the
// animations' keys arrive with the skeletal animation system.
#pragma once

#include "console/types.h"
#include "core/containers/woxarray.h"

// The data of an animation's sound event: the event's name, then the name
// of its cue, which the sound engine caches.
struct SAnimationSoundEventData {
    char name[64];
    char cue[64];
};

struct SAnimationEvent {
    enum EKind { eSignal = 0, eSound = 1, eEffect = 2 };

    s16 frame;    // fired when the animation passes this frame
    s16 kind;     // EKind
    void* data;   // eSound: an SAnimationSoundEventData
};

class CSkeletalAnimation {
public:
    enum { kMaxEvents = 16 };

    char name[64] = {};
    float framesPerSecond = 30.0f;
    int frameCount = 1;
    int eventCount = 0;
    SAnimationEvent events[kMaxEvents] = {};
    SAnimationSoundEventData soundData[kMaxEvents] = {};

    // (frame count - 1) / frames per second; 0 for a still animation.
    float getLengthInSeconds() const;
    // Adds a sound event at the frame; false when the list is full.
    bool addSoundEvent(int frame, const char* eventName, const char* cueName);
};

struct SSkeletonBone {
    char name[24];
    s32 nameHash;
    s32 parent;        // -1 for a root
    s32 mirror;        // -1 none
    f32 trackAxis[9];
    s32 lastDescendant;
};

class CInStream;
class String;

class CSkeleton {
public:
    enum { kMaxAnimations = 64, kMaxBones = 200, kVersion = 30 };

    char name[128] = {};
    int boneCount = 0;
    SSkeletonBone bones[kMaxBones];
    int headBone = -1, eyeBones[2] = { -1, -1 };

    // Replaces the contents with a ".skb" file read from the stream; the
    // skeleton is named after name with the extension ".skl". A wrong
    // version is fatal ("CSkeleton::loadStreamBinary - Bad version %d must
    // be %d"), and so is a file that ends early or holds more than the
    // skeleton can (200 bones, 64 animations, 16 events an animation).
    void loadStreamBinary(CInStream& in, const char* name);

    // Appends a bone of the name (no parent, no mirror); its index, or -1
    // when the skeleton holds kMaxBones.
    int addBone(const char* name);
    int getBoneCount() const { return boneCount; }
    u32 getBoneNameHash(int bone) const { return (u32)bones[bone].nameHash; }
    // The first bone of that name hash; -1 none.
    int findBoneByNameHash(u32 hash) const;

    int getAnimationCount() const { return animationCount; }
    CSkeletalAnimation* animation(int i) { return &animations[i]; }
    const CSkeletalAnimation* animation(int i) const { return &animations[i]; }
    // The first animation of that name, ignoring case; -1 with "Can't find
    // animation "%s" in skeleton "%s"" in error when error is not null.
    int findAnimationByName(const char* animationName, char* error) const;
    // Appends an animation; null when the skeleton holds kMaxAnimations.
    CSkeletalAnimation* addAnimation(const char* animationName, int frameCount, float framesPerSecond);

private:
    int animationCount = 0;
    CSkeletalAnimation animations[kMaxAnimations];
};

class CSkeletonCache {
public:
    enum { kCapacity = 48 };

    // A cached skeleton of that name (ignoring case), or null.
    static CSkeleton* find(const char* name);
    // The cached skeleton of that name, or one read from
    // "skeletal\<name with the extension .skb>"; null with "Can't open
    // '%s\%s'" when there is no such file.
    static CSkeleton* load(const char* name, String& error);
    // Takes the skeleton into the cache, which owns it from now on; false
    // when the cache is full (the skeleton is then freed).
    static bool add(CSkeleton* skeleton);
    // The first animation of that name in any cached skeleton, or null.
    static CSkeletalAnimation* getSkeletalAnimation(const char* name);
    // Drops every skeleton.
    static void removeAll();
};

// The hash a bone's name is known by.
u32 computeBoneNameHash(const char* name);
