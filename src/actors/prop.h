// Props: a model placed in the level and drawn, neither processed nor, by
// default, collided with. With "useCollisionParts" each collision part the
// artist put into the model becomes a static physics geom (its shape from
// the part's name: "_BOX", "_SPHERE", "_CYLINDER", "_CAPSULE", or with a
// dot for the underscore; any other name a box), so that bodies rest on
// and bounce off the prop, and queries test the parts' meshes.
//
// The animated model is a prop that plays its model's frames: once, or
// looping along a saw, triangle or sine wave, at a speed that may ramp.
#pragma once

#include "actorbase/actor_base.h"
#include "core/containers/woxarray.h"
#include "render/resources/model_instance.h"
#include "render/resources/wavectrl.h"

class CGeomContainer;

class CProp : public CActor {
public:
    enum {
        kFileVersion = 1,
        kFlagShadow = 1,        // propFlags: drawn into the shadow pass
        kFlagFaceHeading = 2,   // turns its heading towards the camera
        kFlagFacePitch = 4,     // turns its pitch towards the camera
        kGeomCategoryBits = 1,
        kGeomCollideBits = 0x10D6,
    };
    // No side of a collision part's geom is thinner than this.
    static constexpr float kMinGeomSide = 0.5f;

    CProp();
    // Destroys the geoms and the model instance.
    ~CProp() override;

    const CEntityClassType* getClassType() const override { return &classType; }
    static void* CreateFunc() { return static_cast<CEntity*>(new CProp); }
    // Registers "CProp" under CActor with its three properties.
    static void initClass(CEntityClassTypeRegistry* registry);
    static CEntityClassType classType;
    static int fileVersion;

    // Enables or disables the geoms with the actor.
    void onEnabled(bool enable) override;
    // The geoms follow the actor.
    void setPos(const CVector* pos, const CMatrix* mat) override;
    // Caches the model; drawn only (not processed, not collidable) unless
    // the collision parts are used, which makes it collidable. A model
    // without collision parts then fails ("Model for CProp does not have
    // any collision parts.") and the flag is cleared.
    bool setup(String& error, CStrList& warnings) override;
    void prepareRender(bool on) override { modelInstance.prepareRender(on); }
    void setMipDemand(EMipDemand demand) override { modelInstance.setMipDemand((int)demand); }
    // The model, turned towards the camera as propFlags ask.
    void addToDisplayList(CDisplayList& list) override;
    // The collision parts' meshes with useCollisionParts, else the actor
    // base's answer.
    bool collideWithMe(CCollisionInfo& query) override;
    CModelInstance* getModelInstancePtr() override { return &modelInstance; }

    // Places every geom on its part at the model's current frame. True.
    virtual bool updateGeoms();
    // One geom per collision part: false with the reason on the first that
    // cannot be made.
    virtual bool createGeoms(String& error, CStrList& warnings);

    // The geom of collision part index (counted among the collision parts),
    // or null with the reason; a negative index gives null.
    CGeomContainer* addCollisionGeom(int index, String& error, CStrList& warnings);
    // The geom type a part's name asks for (any case); 0 when it names none.
    static int geomTypeForPartName(const char* name);
    // The orientation the prop is drawn with, seen from the eye.
    CMatrix drawOrientation(const CVector& eye) const;
    int getGeomCount() const { return geoms.n(); }
    CGeomContainer* getGeom(int i) const { return geoms[i]; }

    CModelInstance modelInstance;
    bool useCollisionParts;
    u32 propFlags;

protected:
    void destroyGeoms();

private:
    Array<CGeomContainer*> geoms;
};

// How an animated model plays: once, or along a waveform.
enum EAnimatedModelPlayPattern : s32 {
    eAnimatedModelPlayPattern_None = 0,
    eAnimatedModelPlayPattern_Saw = 1,
    eAnimatedModelPlayPattern_Triangle = 2,
    eAnimatedModelPlayPattern_Sine = 3,
    eAnimatedModelPlayPattern_Max = 4,
};

// The script enumeration EAnimatedModelPlayPattern.
class AnimatedModelGlobals {
public:
    static void initClass();
};

class CAnimatedModel : public CProp {
public:
    enum { kFileVersion = 1 };
    // Below this a ramp rate is no ramp.
    static constexpr float kRampEpsilon = 0.0001f;

    CAnimatedModel();
    ~CAnimatedModel() override;

    const CEntityClassType* getClassType() const override { return &classType; }
    static void* CreateFunc() { return static_cast<CEntity*>(new CAnimatedModel); }
    // Registers "CAnimatedModel" under CProp with its four properties and
    // its six script functions.
    static void initClass(CEntityClassTypeRegistry* registry);
    static CEntityClassType classType;
    static int fileVersion;

    // The prop's set-up, then processed every frame with the waveform set.
    bool setup(String& error, CStrList& warnings) override;
    // Ramps the speed, advances the frames, moves the geoms and the
    // attached actors.
    void process(float dt) override;

    // The new fraction of the frames played.
    float advanceAnimation(float dt);
    // The waveform of the pattern, its frequency from the model's length.
    void setupWaveform();

    // The script functions.
    void play(bool forward, int pattern, float newSpeed, float rampTime);
    void stop(float rampTime);
    bool isPlaying() const { return playing; }
    void setFrame(float frame);
    float getFrame() const { return modelInstance.getCurrentFrame(); }
    float getLastFrame() const;
    float getSpeed() const { return speed; }
    const CWaveformControl& getWaveform() const { return waveform; }

    s32 playPattern;
    bool playing;
    float speed;
    bool playsForward;

private:
    float targetSpeed;
    float rampRate;
    CWaveformControl waveform;
    float waveformTime;
};
