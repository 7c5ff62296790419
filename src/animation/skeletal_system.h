// The skeletal animation system's life: the start-up and shut-down of its
// three caches (skinned models, skeletons, animation files), their memory
// report, the two home-pose functions, the job listener the game's frame
// waits on. Character definitions (".cib") are kept by the manager of
// animation/character_info.h.
#pragma once

class CBoneSet;
class COutStream;
class CVector;
struct SPoseBone;
class CJobListener;
class String;

// Marks the three caches initialised and lets the script functions that
// cache animation files reach them.
void initSkeletalSystem();
// For the model, the skeleton and the animation file cache in that order:
// removes the unused entries (naming the rest) and stops the program when
// any is left ("%d model(s) left in the dfm cache.  See debug output for
// more info." and the skeleton and animation file ones).
void killSkeletalSystem();
bool isSkeletalSystemInitialised();

// The animation file report, then the skeleton report, then the model one.
void skeletalModelMemoryUsageReport(COutStream& out, bool detailed);

// Each walks every bone of every block of the set, which must not be null.
// The home pose: the origin, no turn, unit scale.
void poseToHome(SPoseBone* pose, const CBoneSet* bones, const CVector* origins);
// Adds the origins to the positions: animations keep positions relative to
// the model's home origins.
void addDefaultBoneOrgToPose(SPoseBone* pose, const CVector* origins, const CBoneSet* bones);

// The game's frame waits on it before the actors process; no jobs are
// posted to it.
extern CJobListener animCapBusy;

// What the game base's two animation-caching script functions need of the
// skeletal animation system, which fills it in once its caches exist. Until then no skeleton
// knows an animation and no animation file loads.
struct SSkeletalAnimationCaching {
    // Loads the animation file (or finds it cached) and lets go of the
    // reference the load took, so it stays until unused entries are removed;
    // false with the reason.
    bool (*cacheFile)(const char* fileName, String& error);
    // The file of the animation of that name in any loaded skeleton; null
    // when no skeleton has it.
    const char* (*findAnimationFile)(const char* animationName);
};

extern SSkeletalAnimationCaching gSkeletalAnimationCaching;
