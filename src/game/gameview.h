// The game camera: a view of the scene that places itself every frame from
// the actor it follows (the hero), from a cinematic camera mode a level
// script chose (a camera path, a fixed camera looking at an actor, an orbit
// round an actor) or from a streaming cinematic; then two shakers and a
// one-shot impact move the finished pose. The game owns two views; the
// first, gMainView, is the main camera that the sound listener, the hall
// player and the level's scripts read.
#pragma once

#include "console/types.h"
#include "core/math/vector.h"
#include "world/baseview.h"

class CActor;
class CCameraPathActor;
struct SControlInstance;

class CGameView : public CBaseView {
public:
    // The follow modes in use.
    enum EViewMode {
        eViewModeStandard = 2,
        eViewModeFirstPerson = 5,
        eViewModeFreeFlying = 10,
    };
    enum ESpecialViewMode {
        eSpecialViewModeNone = 0,
    };
    // The cinematic camera modes.
    enum {
        eCinematCamNone = 0,
        eCinematCamPath = 6,
        eCinematCamFixed = 7,
        eCinematCamOrbit = 9,
    };
    // The transition states.
    enum {
        eBlendNone = 0,
        eBlendCut = 1,        // lasts one processed frame
        eBlendTimed = 3,
    };

    // One shake generator: an offset in camera axes that wobbles while its
    // time runs, ramped in and out.
    class CShaker {
    public:
        // Idle (time 0), speed 1, no offset; the ramp times stay.
        void clear();
        // Advances by dt and computes this frame's offset.
        void process(float dt);

        float amplitude = 0.0f;
        float duration = 0.0f;      // s
        float timeLeft = 0.0f;      // s; 0 idle
        float rampUpTime = 0.0f;    // s
        float rampDownTime = 0.0f;  // s
        float speed = 1.0f;
        CVector offset{ 0.0f, 0.0f, 0.0f };   // x right, y up
    };

    CGameView();
    ~CGameView() override;

    // The base's reset, then the camera's own state: no target, standard
    // mode, no cinematic mode, a cut, the standard focal length and pitch,
    // both shakers idle and no blur. Impacts survive it.
    void reset() override;
    // reset(), then follows the actor.
    void reset(CActor* actor) override;
    // Ignored while a streaming cinematic drives a view whose cinematic
    // control is overridden; else the base's.
    void applyStreamingCinemat(const CVector& pos, const CEulerAngles& orient) override;
    // The overlay advanced, the base's nodes, then the debug nodes.
    void addToDisplayList(CDisplayList& list) override;
    // The base's debug nodes, then the sound engine's debug panel.
    void addDebugToDisplayList(CDisplayList& list) override;
    // The base's drawing, the level's fog, the shadow-map debug when asked,
    // and the 2D pass.
    void renderDisplayList(CDisplayList& list) override;

    // Places the camera for this frame (dt in seconds).
    void process(float dt);
    // Places the camera of a level without a hall player: at the level's
    // "CameraSpot" actor, looking its way, when the level has one; else
    // behind and above the first hero, looking its way; else where it
    // stood. Its lens is the one the rooms' figures are drawn with, so that
    // they stand in the room. True when it stands at the camera spot.
    bool placeCamera();
    // The level's "CameraSpot" actor; null when it has none.
    static CActor* findCameraSpot();
    // A zoom of 1.6 (focal length / 18).
    static constexpr float kCameraFocalLength = 28.8f;
    // Behind the hero: this far back along its facing, this high above its feet.
    static constexpr float kHeroCameraDistance = 13.0f;   // feet
    static constexpr float kHeroCameraHeight = 5.5f;
    // Stores the mode (1 as 2); process chooses it again from the target.
    void setViewMode(int mode) { viewMode = mode == 1 ? eViewModeStandard : mode; }
    // Stores the mode (1 as 0) when it changes.
    void setSpecialViewMode(int mode);
    // Starts the code's shaker; its speed stays as it was.
    void shakeCamera(float amplitude, float duration, float rampUpTime, float rampDownTime);
    // The standard focal length, taken at the next reset or normal mode.
    void SetFOV(float focalLength);
    // Advances both shakers and the impact and moves the pose by them.
    void processCameraShake(float dt);

    // The tweakable camera variables, in the developer variable table.
    static void initDebugInfo();
    // The script class "CGameView", its global "gMainView" and functions.
    static void initClass();

    // ---- Script-facing operations (the script functions call these) ---------------
    void resetCamera() { blendState = eBlendCut; }
    void shakeCameraScript(float strength, float duration, float rampUpTime, float rampDownTime, float speed);
    void impactCamera(const CVector& dirMag, float hitDuration, float recoveryDuration);
    void setCameraModeNormal();
    void setCameraPathActor(CCameraPathActor* path, float transitionTime, float startTime);
    void setCameraModeFixed(CCameraPathActor* path, CActor* follow, float transitionTime);
    // Nothing without a target to orbit.
    void setCameraModeOrbit(CActor* follow, float radius, float rps, float targetHeightPct, float offsetHeight,
                            float initialAngle, float orbitTime);

    // ---- State -------------------------------------------------------------------------
    CActor* target = nullptr;
    // The target last reported as one the view cannot follow: reported once,
    // not every frame.
    const CActor* unfollowedTarget = nullptr;
    CActor* followTarget = nullptr;
    s32 viewMode = eViewModeStandard;
    s32 cinematCamMode = eCinematCamNone;
    s32 specialViewMode = eSpecialViewModeNone;
    CVector pivot{ 0.0f, 0.0f, 0.0f };
    CVector prevPos{ 0.0f, 0.0f, 0.0f };
    s32 blendState = eBlendCut;
    float blendTime = 0.0f;
    CCameraPathActor* cameraPath = nullptr;
    float pathTime = 0.0f;
    float orbitRadius = 0.0f;
    float orbitRps = 0.0f;
    float orbitTargetHeight = 0.0f;
    float orbitOffsetHeight = 0.0f;
    float orbitAngle = 0.0f;
    float orbitTime = -1.0f;
    bool cinematControlOverride = false;
    bool streamingCinemat = false;   // a streaming cinematic drives the view
    CVector impactDirMag{ 0.0f, 0.0f, 0.0f };
    float impactHitDuration = 0.0f;
    float impactRecoveryDuration = 0.0f;
    float impactTimeLeft = 0.0f;
    CShaker codeShaker;
    CShaker scriptShaker;

private:
    void placeFirstPerson();
    void placeFreeFlying(float dt);
    void placeSlew(float dt);
    void placeOnPath(float dt, bool wrapEveryLoop);
    void placeFixed(float dt);
    void placeOrbit(float dt);
    // Keeps the orbit camera out of the level's geometry.
    void pushCamera(float dt);
    void checkRoomJump();
    // The control instance of the target's local player; null for none.
    const SControlInstance* targetControls() const;
};

enum { kGameViews = 2 };

extern CGameView gameViewList[kGameViews];
extern CGameView* gGameViewList[kGameViews];
extern int gGameViewCount;
extern CGameView* const gMainView;
// The main camera, which the frame draws through and the level's caching
// readies.
CGameView* getMainGameView();
// Set to draw the shadow maps for debugging.
extern bool gDebugShadowMapsEnable;

// The camera's tweakable variables (degrees and world units).
extern float sGVarStandard_Dist, sGVarStandard_Pitch, sGVarStandard_PivotY, sGVarStandard_PivotX;
extern float sGVarStandard_AimPivotY, sGVarStandard_AimPivotX;
extern float sGVarStandard_FocalLength;
extern float sGVarImpactBlurAmount;
