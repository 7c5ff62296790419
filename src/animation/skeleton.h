// Skeletons and their named animations, and the skeleton cache.
//
// The skeletal subsystem is here only as far as the ruvu actors need it: a
// skeleton's animations with their length and events, played on an
// instance's channel 0. Bones, poses and the ".skb" and animation files
// arrive with the skeletal subsystem; skeletons enter the cache through add.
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

class CSkeleton {
public:
    enum { kMaxAnimations = 64 };

    char name[128] = {};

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
    // Takes the skeleton into the cache, which owns it from now on; false
    // when the cache is full (the skeleton is then freed).
    static bool add(CSkeleton* skeleton);
    // The first animation of that name in any cached skeleton, or null.
    static CSkeletalAnimation* getSkeletalAnimation(const char* name);
    // Drops every skeleton.
    static void removeAll();
};
