// The guru: the instructor model of the pose rooms and routines, a skinned
// model whose skeleton holds the pose's animations, played as numbered
// states. The pose room finds "RuvuGuru0" and drives it through its pose
// modes: View (the demonstration), Try (the player's try, whose hold is the
// feedback loop), Wait, Routine and Abort. The guru speaks the lines its
// animations' sound events carry and waits for A after each in View mode.
// A guru can follow another one's frame and "sync" tag.
//
// Animation states: 1 the rest, then for a try 2 into the pose, 3 the hold,
// 4 out of it, and for a pose with a second side 5, 6 and 7 the same.
#pragma once

#include "animation/dfm_instance.h"
#include "actorbase/actor_base.h"
#include "core/text/strlist.h"
#include "core/text/woxstring.h"

struct SAnimationEvent;

class CRuvuGuru : public CActor {
public:
    enum { kFileVersion = 1 };
    enum EPoseMode {
        ePoseWait = 0,
        ePoseView = 1,
        ePoseTry = 2,
        ePoseRoutine = 4,
    };

    CRuvuGuru();
    ~CRuvuGuru() override;

    const CEntityClassType* getClassType() const override { return &classType; }
    static void* CreateFunc() { return static_cast<CEntity*>(new CRuvuGuru); }
    // Registers "CRuvuGuru" under CActor with its properties, and its
    // script class.
    static void initClass(CEntityClassTypeRegistry* registry);
    static CEntityClassType classType;
    static int fileVersion;

    int getMemorySizeInBytes() override;
    void setPos(const CVector* pos, const CMatrix* mat) override;
    bool setup(String& error, CStrList& warnings) override;
    void process(float dt) override;
    void onCinematApplied(bool applied) override;
    void prepareRender(bool prepare) override {}
    void setMipDemand(EMipDemand demand) override {}
    // The skinned model without the visibility reject, under the actor's
    // transform.
    void addToDisplayList(CDisplayList& list) override;
    CDeformableModelInstance* getDFMInstancePtr() override { return &modelInstance; }
    // A sound event of the View mode: the guru speaks its line once a level.
    virtual void animationEventHandler(const SAnimationEvent* event);

    // "View", "Try", "Wait", "Routine" or "Abort" (case-insensitive
    // substrings; Try is refused in View and View in Try).
    void setPoseMode(const char* mode);
    int getPoseMode() const;
    // The player holds the pose: the pose room gives feedback now.
    bool inFeedbackLoop() const;
    void ResetTryPoseDuration();
    void setTryPoseDuration(float seconds);
    // Starts the named animation of the skeleton on channel 0 from frame 0.
    void setAnimationByName(const char* animationName);
    // Makes other follow this guru's frame and "sync" tag, both playing the
    // named animation; false when it cannot.
    bool syncWith(CRuvuGuru* other, const char* animationName);
    void stopSync();

    // Properties.
    CDeformableModelInstance modelInstance;
    s32 useCollision = 1;
    float TryPoseDuration = 0.0f;
    CEventCommand eventToRaiseAtSignal;
    bool castShadows = false;

    float poseNameTimer = 0.0f;
    CAnimInfo animInfo;
    float tryPoseDurationBase = 0.0f;
    // The model is animated only while set; the pose room clears it to
    // freeze the guru until the player presses A.
    bool animationRunning = false;
    float animTimeLeft = 0.0f;
    CRuvuGuru* syncMaster = nullptr;
    CRuvuGuru* syncSlave = nullptr;
    s32 savedProcessPriority = kDefaultProcessPriority;
    bool viewFinished = false;
    // Set by the pose room when the room starts over after the board check.
    bool promptFlag = false;
    // Set by the script's resumeAnimation; read by nothing.
    bool resumeRequested = false;

private:
    void waitForInput(float dt);
    void playAnim(float dt);
    void ViewPoseAnimControl();
    void TryPoseAnimControl(float dt);
    void TryPoseAnimEventHandler(const SAnimationEvent* event);
    void syncWithMaster(float dt);
    // Starts animation n on channel 0 from frame 0 unless it plays already,
    // and takes its length.
    void startAnimation(int n);
    // Re-applies the current animation with an end mode.
    void reapply(int endMode);
    void restartAnimation(int n, float blend);
    float currentAnimationLength() const;
    void handleAdvanceEvent();
};

// The state all gurus of a level share.
extern int poseMode;
extern bool inTryPose;
extern bool routine;
extern int m_currState;
extern int m_totalStates;
extern float m_waitDuration;
extern DynamicString kPoseName;
extern CStrList SaidIt;
