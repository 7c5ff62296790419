// The particle sub-modules that make particles and change them: emitters
// (types 2, 24 and 30) and the per-particle modules (types 3 to 15).
//
// Every record begins with the common module record; variable references
// are s32 (vizarovev_variables.h), flags u32 (non-zero is true). A short
// record leaves the remaining fields at their values at creation.
//
// E is the module's own frame instance and P its particle system's; a module
// or system without a frame uses the identity. Variables "at the instance's
// age" take the effect instance's age as their time; "at t" the particle's
// normalised age.
#pragma once

#include "core/math/xform.h"
#include "effects/particle_system.h"
#include "render/resources/keyframed_argb.h"

class CColorBase;
class CModel;
class CFloatBase;
class COrientBase;
class CVectorBase;

// The emitter fields shared by the plain and the ordered-mesh emitter.
struct SEmitterSettings {
    bool emitAlongNormal;
    CFloatBase* normalSpeed;
    CFloatBase* rate;            // particles per second
    bool burst;
    CFloatBase* burstCount;      // particles per burst, truncated
    CFloatBase* burstInterval;   // seconds
};

// Per instance of a plain or ordered-mesh emitter.
struct SEmitterInstance {
    enum { kNotStarted = -10000 };
    float sinceEmission;    // T: seconds from the last emission to the frame's end
    CXForm previous;        // the emitter's frame in the system's, last frame
    CXForm current;         // and this frame
    float emissionTime;     // seconds into the frame of the particle being made
    float burstInterval;    // the interval in force
};

class CEmitterModuleBase : public CParticleSystemModule {
public:
    CEmitterModuleBase();
    // A variable replaced by the shared constant one.
    void removeVariablePointer(CVizarovevVariable* victim) override;

    SEmitterSettings settings;

protected:
    void loadSettings(CInStream& in);
};

// Emits at a rate or in bursts from points of its shape, carrying the
// emitter's motion during the frame into the birth positions. An emitter
// without a shape is refused when its record is read.
class CEmitterModule : public CEmitterModuleBase {
public:
    enum {
        kMaxBurstsPerFrame = 256,   // an interval of 0.13 ms at 30 frames a second
    };

    CEmitterModule();
    int getType() const override { return eModuleType_Emitter; }
    bool setupInstance(CEffectInstance* instance) override;
    int getInstanceMemoryUsed(CEffectInstance* instance) const override { return sizeof(SEmitterInstance); }
    int getMemorySizeInBytes() const override;
    void loadBinary(CInStream& in) override;
    void processEmission(CEffectInstance* instance, SParticleSystemInstance* block, float dt) override;
    void processNew(CEffectInstance* instance, SParticleSystemInstance* block, float dt, char* record) override;
};

// Reads a model and the emitter settings; this platform emits nothing from it.
class COrderedMeshEmitterModule : public CEmitterModuleBase {
public:
    COrderedMeshEmitterModule();
    // Gives the model back to the model cache.
    ~COrderedMeshEmitterModule() override;
    int getType() const override { return eModuleType_OrderedMeshEmitter; }
    // Loads the named model through the model cache (none when the name is
    // empty or the model does not load).
    void cache() override;
    bool setupInstance(CEffectInstance* instance) override;
    int getInstanceMemoryUsed(CEffectInstance* instance) const override { return sizeof(SEmitterInstance) + 12; }
    int getMemorySizeInBytes() const override;
    void loadBinary(CInStream& in) override;
    void processEmission(CEffectInstance* instance, SParticleSystemInstance* block, float dt) override;
    void processNew(CEffectInstance* instance, SParticleSystemInstance* block, float dt, char* record) override;
    void removeVariablePointer(CVizarovevVariable* victim) override;

    DynamicString modelName;
    CModel* model;
    u32 words[5];
    bool flag;
    CFloatBase* extra[2];
};

// Lays particles along the bones of the skinned model an instance is
// attached to by bone; records of more than 200 entries are refused. It
// asks for initialSize, which it writes.
class CSkeletalEmitterModule : public CParticleSystemModule {
public:
    enum { kMaxBones = 200, kTextBytes = 80 };
    struct SBoneEntry {
        bool enabled;
        float size;
        float density;   // particles per unit of length
    };

    CSkeletalEmitterModule();
    int getType() const override { return eModuleType_SkeletalEmitter; }
    bool setupInstance(CEffectInstance* instance) override;
    int getInstanceMemoryUsed(CEffectInstance* instance) const override { return sizeof(void*); }
    int getMemorySizeInBytes() const override;
    void loadBinary(CInStream& in) override;
    void processEmission(CEffectInstance* instance, SParticleSystemInstance* block, float dt) override;
    void processDeath(CEffectInstance* instance, SParticleSystemInstance* block, char* first) override;

    char text[kTextBytes];
    int boneCount;
    SBoneEntry bones[kMaxBones];
};

// ---- Initial values ---------------------------------------------------------------------

class CInitialVelocityModule : public CParticleSystemModule {
public:
    CInitialVelocityModule();
    int getType() const override { return eModuleType_InitialVelocity; }
    int getMemorySizeInBytes() const override { return sizeof(*this); }
    void loadBinary(CInStream& in) override;
    void removeVariablePointer(CVizarovevVariable* victim) override;
    // Adds the variable, turned from E into P.
    void processNew(CEffectInstance* instance, SParticleSystemInstance* block, float dt, char* record) override;
    CVectorBase* velocity;
};

class CInitialSizeModule : public CParticleSystemModule {
public:
    CInitialSizeModule();
    int getType() const override { return eModuleType_InitialSize; }
    int getMemorySizeInBytes() const override { return sizeof(*this); }
    void loadBinary(CInStream& in) override;
    void removeVariablePointer(CVizarovevVariable* victim) override;
    void processNew(CEffectInstance* instance, SParticleSystemInstance* block, float dt, char* record) override;
    bool keepAspect;
    CFloatBase* aspect;
    CFloatBase* width;    // half extents
    CFloatBase* height;
};

class CInitialOrientationModule : public CParticleSystemModule {
public:
    enum EMode { eMode_Variable = 0, eMode_RendererFrame = 1, eMode_AlongVelocity = 2 };
    CInitialOrientationModule();
    int getType() const override { return eModuleType_InitialOrientation; }
    int getMemorySizeInBytes() const override { return sizeof(*this); }
    // Finds the first renderer among its system's children.
    void cache() override;
    // The frame of its common record is not used.
    void loadBinary(CInStream& in) override;
    void removeVariablePointer(CVizarovevVariable* victim) override;
    void processPostNew(CEffectInstance* instance, SParticleSystemInstance* block, char* record) override;
    COrientBase* orientation;
    u32 mode;
    CParticleSystemModule* renderer;
};

class CInitialRotationRateModule : public CParticleSystemModule {
public:
    CInitialRotationRateModule();
    int getType() const override { return eModuleType_InitialRotationRate; }
    int getMemorySizeInBytes() const override { return sizeof(*this); }
    void loadBinary(CInStream& in) override;
    void removeVariablePointer(CVizarovevVariable* victim) override;
    void processNew(CEffectInstance* instance, SParticleSystemInstance* block, float dt, char* record) override;
    COrientBase* rate;   // radians per second
};

class CInitialColorModule : public CParticleSystemModule {
public:
    CInitialColorModule();
    int getType() const override { return eModuleType_InitialColor; }
    int getMemorySizeInBytes() const override { return sizeof(*this); }
    void loadBinary(CInStream& in) override;
    void removeVariablePointer(CVizarovevVariable* victim) override;
    void processNew(CEffectInstance* instance, SParticleSystemInstance* block, float dt, char* record) override;
    CColorBase* color;
};

// Gives each particle its lifetime and removes it once its age reaches it.
class CLifetimeModule : public CParticleSystemModule {
public:
    CLifetimeModule();
    int getType() const override { return eModuleType_Lifetime; }
    int getMemorySizeInBytes() const override { return sizeof(*this); }
    void loadBinary(CInStream& in) override;
    void removeVariablePointer(CVizarovevVariable* victim) override;
    void processNew(CEffectInstance* instance, SParticleSystemInstance* block, float dt, char* record) override;
    void processDeath(CEffectInstance* instance, SParticleSystemInstance* block, char* first) override;
    CFloatBase* lifetime;   // seconds
};

// ---- Forces -------------------------------------------------------------------------------

// Acceleration and drag act only on particles inside their linked region,
// when they have one; they then ask for the position they test.
class CAccelerationModule : public CParticleSystemModule {
public:
    CAccelerationModule();
    int getType() const override { return eModuleType_Acceleration; }
    int getMemorySizeInBytes() const override { return sizeof(*this); }
    void cache() override;
    void loadBinary(CInStream& in) override;
    void removeVariablePointer(CVizarovevVariable* victim) override;
    void processParticles(CEffectInstance* instance, SParticleSystemInstance* block, float* steps, float* ages,
                          char* first) override;
    bool runsParticlesAlone() const override { return true; }
    void beginRuns(CEffectInstance* instance, SParticleRunFrame& frame) const override;
    void processRun(const SParticleRunFrame& frame, float* steps, float* ages, char* first, int count) const override;
    bool velocityStep(const SParticleRunFrame& frame, SParticleVelocityStep& step) const override;
    CVectorBase* acceleration;
};

class CDragModule : public CParticleSystemModule {
public:
    CDragModule();
    int getType() const override { return eModuleType_Drag; }
    int getMemorySizeInBytes() const override { return sizeof(*this); }
    void cache() override;
    void loadBinary(CInStream& in) override;
    void removeVariablePointer(CVizarovevVariable* victim) override;
    // Mode 0: velocity × (1 − k·step); any other: × (1 − k·|velocity|·step);
    // a factor of 0 or less stops the particle.
    void processParticles(CEffectInstance* instance, SParticleSystemInstance* block, float* steps, float* ages,
                          char* first) override;
    bool runsParticlesAlone() const override;
    void beginRuns(CEffectInstance* instance, SParticleRunFrame& frame) const override;
    void processRun(const SParticleRunFrame& frame, float* steps, float* ages, char* first, int count) const override;
    bool velocityStep(const SParticleRunFrame& frame, SParticleVelocityStep& step) const override;
    CFloatBase* drag;
    u32 mode;
};

class CAttractionModule : public CParticleSystemModule {
public:
    CAttractionModule();
    int getType() const override { return eModuleType_Attraction; }
    int getMemorySizeInBytes() const override { return sizeof(*this); }
    void loadBinary(CInStream& in) override;
    void removeVariablePointer(CVizarovevVariable* victim) override;
    // Toward E's origin; falloff 1 divides by the distance, 2 by its square;
    // the change never carries a particle past the point in one step.
    void processParticles(CEffectInstance* instance, SParticleSystemInstance* block, float* steps, float* ages,
                          char* first) override;
    bool runsParticlesAlone() const override { return true; }
    void beginRuns(CEffectInstance* instance, SParticleRunFrame& frame) const override;
    void processRun(const SParticleRunFrame& frame, float* steps, float* ages, char* first, int count) const override;
    CFloatBase* strength;
    u32 falloff;
};

// ---- Over a particle's life ------------------------------------------------------------

class CSizeMultiplierModule : public CParticleSystemModule {
public:
    CSizeMultiplierModule();
    int getType() const override { return eModuleType_SizeMultiplier; }
    int getMemorySizeInBytes() const override { return sizeof(*this); }
    void loadBinary(CInStream& in) override;
    void removeVariablePointer(CVizarovevVariable* victim) override;
    void processParticles(CEffectInstance* instance, SParticleSystemInstance* block, float* steps, float* ages,
                          char* first) override;
    bool runsParticlesAlone() const override;
    void beginRuns(CEffectInstance* instance, SParticleRunFrame& frame) const override;
    void processRun(const SParticleRunFrame& frame, float* steps, float* ages, char* first, int count) const override;
    CFloatBase* width;
    CFloatBase* height;
    CFloatBase* depth;   // read and kept, not used
};

class CColorModule : public CParticleSystemModule {
public:
    CColorModule();
    int getType() const override { return eModuleType_ColorOverLife; }
    int getMemorySizeInBytes() const override { return sizeof(*this); }
    void loadBinary(CInStream& in) override;
    void processParticles(CEffectInstance* instance, SParticleSystemInstance* block, float* steps, float* ages,
                          char* first) override;
    bool runsParticlesAlone() const override { return true; }
    void processRun(const SParticleRunFrame& frame, float* steps, float* ages, char* first, int count) const override;
    // The track's colour at t: one key's, a once or loop blend, or for a
    // track of another type (or without keys) the first key's (white).
    CKeyFramedARGB::SColor colourAt(float t) const;
    // The packed current colour of components c, multiplying base when asked.
    static u32 packColour(const CKeyFramedARGB::SColor& c, bool multiply, u32 base);
    CKeyFramedARGB track;
    bool multiply;
};

// Whether the colour pass of a two-key track may take its copy built for
// hosts with AVX2 (both copies give the same bits); it does from start-up
// when the host has it. Answers whether it now does.
bool particleColourUseWide(bool wide);

class CAnimatedTextureModule : public CParticleSystemModule {
public:
    enum EMode { eMode_Clamp = 0, eMode_Loop = 1, eMode_PingPong = 2 };
    CAnimatedTextureModule();
    int getType() const override { return eModuleType_AnimatedTexture; }
    int getMemorySizeInBytes() const override { return sizeof(*this); }
    void loadBinary(CInStream& in) override;
    void removeVariablePointer(CVizarovevVariable* victim) override;
    void processNew(CEffectInstance* instance, SParticleSystemInstance* block, float dt, char* record) override;
    void processParticles(CEffectInstance* instance, SParticleSystemInstance* block, float* steps, float* ages,
                          char* first) override;
    bool runsParticlesAlone() const override { return true; }
    void processRun(const SParticleRunFrame& frame, float* steps, float* ages, char* first, int count) const override;
    // The frame at a frame position f of n frames in this mode; f itself
    // for an unknown mode.
    static float frameAt(u32 mode, float f, int n);
    u32 mode;
    f32 framesPerSecond;
    s32 frameCount;     // frames side by side in the texture
    bool frameBlend;    // the renderer cross-fades to the next frame
    CFloatBase* startFrame;
};

class COrientWithVelocityModule : public CParticleSystemModule {
public:
    int getType() const override { return eModuleType_OrientWithVelocity; }
    int getMemorySizeInBytes() const override { return sizeof(*this); }
};

// The frames' transforms of a module and its system (identity without one).
const CXForm& particleFrameLocalToWorld(CEffectInstance* instance, const CVizarovevModule* module);
const CXForm& particleFrameWorldToLocal(CEffectInstance* instance, const CVizarovevModule* module);
