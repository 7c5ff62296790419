// A moving platform: a model carried along a camera path by path time.
// Script conditions start and stop it, script events announce its arrival
// at either end and each frame of motion, and three cues go with it (start,
// stop, a looping hum while it moves). Actors resting on it or attached to
// it travel with it through the actor base's links.
//
// With a geom type the platform is also a rigid body of the main physics
// world, driven each frame by a linear and an angular motor towards its
// path point, so that the bodies it meets are pushed and carried; it is
// locked once it stands on its point. With geom type 0 it is placed on the
// path directly. A platform attached to another one by its "male" tag rides
// the parent's "female" tag, searching its own path for the place where
// the two meet.
#pragma once

#include "core/math/vector.h"
#include "core/text/woxstring.h"
#include "actorbase/actor_base.h"
#include "framework/eventobj.h"
#include "render/resources/model_instance.h"
#include "sound/st_sound_handles.h"

class CCameraPathActor;
class CGeomContainer;
struct phBody;
struct phJoint;

class CPlatform : public CActor {
public:
    enum {
        kFileVersion = 30,
        kProcessPriority = 50,   // after the paths, before the actors they carry
    };

    // The motion state (the "state" property).
    enum EState {
        eStateAtStart = 0,
        eStateAtEnd = 1,
        eStateStopped = 2,
        eStateMovingForward = 3,
        eStateMovingBackward = 4,
    };

    CPlatform();
    ~CPlatform() override;

    const CEntityClassType* getClassType() const override { return &classType; }
    static void* CreateFunc() { return static_cast<CEntity*>(new CPlatform); }
    // Registers "CPlatform" under CActor with its properties, and the script
    // class with the member "pathActor" and its functions.
    static void initClass(CEntityClassTypeRegistry* registry);
    static CEntityClassType classType;
    static int fileVersion;

    // The base reader; "hPathActor" also resolves the path.
    bool readPropertyText(const char* name, CInStream& in, String& error) override;
    void onEnabled(bool enable) override;
    // The base's move, then the body follows (at the geom offset).
    void setPos(const CVector* pos, const CMatrix* mat) override;
    // The model, the flags and box by "modelType", the body with its
    // motors, the place on the path, the events and the cues.
    bool setup(String& error, CStrList& warnings) override;
    void process(float dt) override;
    void addToDisplayList(CDisplayList& list) override;
    bool collideWithMe(CCollisionInfo& query) override;
    void attachParentMovedNotify(const CXForm& parentToWorld) override;
    void restingOnActorNotify(SRestingOnActorNotify& notify) override;
    bool getTagToBodyMatrix(const char* tag, CXForm* out) override;
    // The path's velocity at the platform's time times its rate; zero
    // while it does not move.
    CVector getInertialVelocity() override;
    CModelInstance* getModelInstancePtr() override { return &modelInstance; }
    phBody* getPhysBody(CVector* cog) override;

    virtual bool shouldWeGoTransparent() { return transparent != 0; }
    // The body, its geom and its motors for a non-zero geom type.
    virtual bool createPhysStuff(String& error);

    // Sets off towards the path time goal (clamped to the path) at the rate:
    // a positive rate is taken, a negative one is the direction's default,
    // 0 keeps the current rate. The start cue plays whatever the goal.
    void startMoving(float goal, float rate);
    // Places the platform at its path time: at once when warp is set or it
    // has no body, else by setting its motors towards the point.
    void positionPlatform(int warp);
    // Searches the path for the time at which the platform's male tag
    // (maleOffset in its frame) meets the world point target.
    void computeAttachPositionAlongPath(const CVector& target, const CVector& maleOffset);
    // Stops: state 2 and the stop cue, unless already stopped.
    void stop();
    // One frame along the path (see platform.cpp); true while still on its way.
    bool moveAlongPath(float dt, float total, bool forward);
    // The path's total time; 0 without a path or keys.
    float getPathTotalTime() const;
    // The path's key count; 0 without a path.
    int getPathKeyCount() const;
    CCameraPathActor* getPath() const { return pathActor; }
    void setPath(CCameraPathActor* path);

    // ---- Properties and state, by their level-text keys ---------------------------------
    CModelInstance modelInstance;
    s32 state = eStateAtStart;
    s32 groundType = 0;
    float param = 0.0f;              // path time
    float goalParam = 0.0f;
    float movementRate = 0.0f;       // path seconds a second
    float forwardMovementRate = 1.0f;
    float backwardMovementRate = 1.0f;
    HActor hPathActor;
    CCameraPathActor* pathActor = nullptr;
    CEventCondition toStartCondition;
    CEventCondition toEndCondition;
    CEventCondition stopCondition;
    CEventCommand arriveAtEndEvent;
    CEventCommand arriveAtStartEvent;
    DynamicString startSound;
    DynamicString stopSound;
    DynamicString activeSound;
    HSound stopCue;
    HSound startCue;
    HSound activeCue;
    HSoundInstance activeSoundInstance;
    s32 oneShot = 0;                 // 2: an end was reached, motion is over
    s32 plotAsBoxInShadow = 0;
    s32 plotInShadowFlag = 1;
    CEventCommand movingEvent;
    s32 transparent = 0;
    bool alwaysVisible = false;
    bool pushCamera = true;          // false: camera queries pass through
    s32 loop = 0;
    s32 damageStyle = 0;
    s32 damageType = 100;
    CVector pathPos;                 // the last point evaluated on the path
    float damageTimer = 0.0f;
    s32 geomType = 1;                // 0: no body
    s32 geomMaterial = 0;
    CVector geomOffset{ 0.0f, 0.0f, 0.0f };   // the body's centre in the actor frame
    phBody* body = nullptr;
    CGeomContainer* geomContainer = nullptr;   // the body's geoms, owned
    phJoint* angularMotor = nullptr;
    phJoint* linearMotor = nullptr;
    s32 modelType = 0;               // 0 drawn, 1 collision only, 2 none

private:
    void destroyPhysStuff();
    void placeBody();
    // The body's rotation in the physics core's 3 x 4 form.
    void bodyRotation(float* out) const;
    bool collideWithMyMesh(CCollisionInfo& query, int part);
    void playCue(const HSound& cue);
    static void initClass_IMPL();
};
