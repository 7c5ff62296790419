// The particle system (module type 1) and the base of its sub-modules.
//
// A particle system keeps the particles of one effect instance as records of
// one fixed size in one block of instance memory. Its children are particle
// sub-modules (emitters, per-particle modules, renderers), each of which says
// which particle attributes it needs and which of six hooks it wants called;
// caching builds the record from the union of the attributes, in attribute
// order and without gaps, and sizes the first block from the emitters and
// the lifetime module.
//
// Each frame: emission (not while Released), the time slice of each particle
// (a particle born during the frame carries a negative age, the part of the
// frame before its birth), premove hooks, velocity, rotation, age, postmove
// hooks, then death hooks, which remove particles themselves.
//
// A record is moved as bytes (grown blocks, removal, sorting) but never
// copied while both copies live: what a record owns is given back only when
// its particle is removed.
//
// The record of a particle system, after the common module record: u32
// particle size, u32 n (at most 16), n × s32 attribute offsets; caching
// replaces them all with the computed layout.
#pragma once

#include "console/types.h"
#include "core/math/dirmat.h"
#include "core/math/float4.h"
#include "core/math/vector.h"
#include "effects/vizarovev_module.h"

class CMatrix;

enum EParticleAttrib {
    eParticleAttrib_Position = 0,
    eParticleAttrib_Velocity = 1,
    eParticleAttrib_InitialSize = 2,
    eParticleAttrib_CurrentSize = 3,
    eParticleAttrib_Age = 4,                    // seconds; negative before birth
    eParticleAttrib_Lifetime = 5,               // seconds
    eParticleAttrib_Orientation = 6,
    eParticleAttrib_RotationRate = 7,           // radians per second
    eParticleAttrib_Color = 8,                  // 0xAARRGGBB
    eParticleAttrib_InitialAnimationFrame = 9,
    eParticleAttrib_CurrentAnimationFrame = 10,
    eParticleAttrib_ChildEffectHandle = 11,
    eParticleAttrib_DeformableModelInstance = 12,
    eParticleAttrib_PreviousPosition = 13,
    eParticleAttrib_Flags = 14,                 // 1 mirrored in u, 2 in v
    eParticleAttrib_CurrentColor = 15,
    eParticleAttribCount = 16,
};

struct SParticleAttribInfo {
    const char* typeName;
    const char* name;
    int size;   // bytes in a record
};
extern const SParticleAttribInfo kParticleAttribInfo[eParticleAttribCount];

// Module type numbers of the particle sub-modules.
enum {
    eModuleType_Emitter = 2,
    eModuleType_InitialVelocity = 3,
    eModuleType_InitialSize = 4,
    eModuleType_InitialOrientation = 5,
    eModuleType_InitialRotationRate = 6,
    eModuleType_InitialColor = 7,
    eModuleType_Lifetime = 8,
    eModuleType_Acceleration = 9,
    eModuleType_Drag = 10,
    eModuleType_Attraction = 11,
    eModuleType_SizeMultiplier = 12,
    eModuleType_ColorOverLife = 13,
    eModuleType_AnimatedTexture = 14,
    eModuleType_OrientWithVelocity = 15,
    eModuleType_QuadRenderer = 16,
    eModuleType_StripRenderer = 17,
    eModuleType_MetaEffect = 18,
    eModuleType_CollisionPlane = 19,
    eModuleType_ModelRenderer = 20,
    eModuleType_DeformableModelRenderer = 21,
    eModuleType_Collision = 23,
    eModuleType_SkeletalEmitter = 24,
    eModuleType_OrderedMeshEmitter = 30,
};

// The particle block of one particle system in one effect instance: 8 bytes
// of header, then capacity records; the first count are live.
struct SParticleSystemInstance {
    s32 capacity;
    s32 count;

    char* records() { return (char*)(this + 1); }
};

class CParticleSystem;
class CXForm;

// What a sub-module reads once a frame for its work over runs of particles.
struct SParticleRunFrame {
    CEffectInstance* instance;
    const CXForm* systemToWorld;   // the system's frame (identity without one)
    float values[4];
};

// A run module's work on one particle that reads and changes its velocity
// alone, from the particle's step: nothing, v + a · step, or a drag's
// factor f = 1 - k · step, the velocity zero where f <= 0 and v · f
// elsewhere.
struct SParticleVelocityStep {
    enum EKind { eNone, eAdd, eDrag } kind;
    float4 a;   // x, y, z, 0
    float k;
};

class CParticleSystemModule : public CVizarovevModule {
public:
    enum EHook {
        kHookDeath = 0x01,
        kHookEmission = 0x02,
        kHookPremove = 0x04,
        kHookPostmove = 0x08,
        kHookNew = 0x10,
        kHookPostNew = 0x20,
        kHookPostDeath = 0x40,
        kHookKeepOrder = 0x80,   // no hook: the system keeps particle order on removal
    };

    CParticleSystemModule();

    // Sub-modules draw nothing unless they are renderers.
    void render(SDisplayListCallbackInfo* info, CEffectInstance* instance) override {}

    virtual void processDeath(CEffectInstance* instance, SParticleSystemInstance* block, char* first) {}
    virtual void processEmission(CEffectInstance* instance, SParticleSystemInstance* block, float dt) {}
    // steps: each particle's seconds of this frame; ages: normalised ages,
    // null unless the system has both age and lifetime.
    virtual void processParticles(CEffectInstance* instance, SParticleSystemInstance* block, float* steps,
                                  float* ages, char* first)
    {
    }
    virtual void processNew(CEffectInstance* instance, SParticleSystemInstance* block, float dt, char* record) {}

    // A premove or postmove module whose work on a particle reads and
    // changes that particle's record alone, asking its variables at most
    // once a frame, can be run over the block a run of particles at a time,
    // with the system's own work and the other modules' on the same run in
    // between: each particle sees the same operations in the same order as
    // with a whole pass each, and a run stays in the nearest cache.
    // True when this frame's work can be done so; it asks no variable.
    virtual bool runsParticlesAlone() const { return false; }
    // Reads the frame's values, once a frame, before any run.
    virtual void beginRuns(CEffectInstance* instance, SParticleRunFrame& frame) const {}
    // The work on count particles from first; steps and ages are theirs
    // (ages null as for processParticles).
    virtual void processRun(const SParticleRunFrame& frame, float* steps, float* ages, char* first, int count) const {}
    // True when this frame's run work on a particle, the frame's values
    // read, is a velocity step, written to step: the system may then take
    // it into its own move of the particle when no module between reads
    // the velocity.
    virtual bool velocityStep(const SParticleRunFrame& frame, SParticleVelocityStep& step) const { return false; }
    // processParticles done by the run work: the frame's values, then the
    // whole block as one run.
    void processAsOneRun(CEffectInstance* instance, SParticleSystemInstance* block, float* steps, float* ages,
                         char* first) const;
    virtual void processPostNew(CEffectInstance* instance, SParticleSystemInstance* block, char* record) {}
    virtual void processPostDeath(CEffectInstance* instance, SParticleSystemInstance* block, char* record) {}

    // The parent particle system (every sub-module of a loaded effect file
    // has one); null when the module sits elsewhere.
    CParticleSystem* getSystem() const
    {
        return parent && parent->getType() == eModuleType_ParticleSystem ? (CParticleSystem*)parent : nullptr;
    }
    // The record's attribute; the caller knows the system has it (the
    // hooks are called by the parent system only).
    CVector& attribVector(char* record, EParticleAttrib a) const;
    float& attribFloat(char* record, EParticleAttrib a) const;
    CEulerAngles& attribEulerAngles(char* record, EParticleAttrib a) const;
    u32& attribColor(char* record, EParticleAttrib a) const;
    int& attribInt(char* record, EParticleAttrib a) const;
    // age / lifetime; 0 when the lifetime is exactly 0.
    float getAgeT(char* record) const;
    // getAgeT, or 0 when the system lacks the age or the lifetime.
    float getAgeTOrZero(char* record) const;

    u32 attribMask;   // bit i: attribute i; set by each class, never from a file
    u32 hookFlags;    // EHook bits
};

class CParticleSystem : public CVizarovevModule {
public:
    enum {
        kDefaultInitialCount = 32,   // without a lifetime module
        kSkeletalInitialCount = 150,
    };

    CParticleSystem();

    int getType() const override { return eModuleType_ParticleSystem; }
    // The children's caches, then the layout.
    void cache() override;
    void process(float dt, CEffectInstance* instance) override;
    // The first block: 8 + size × initial count bytes; false when it can't be had.
    bool setupInstance(CEffectInstance* instance) override;
    // Runs the post-death hooks of the live particles, then frees the block.
    void killInstance(CEffectInstance* instance) override;
    int getInstanceMemoryUsed(CEffectInstance* instance) const override;
    int getParticleCount(CEffectInstance* instance) const override;
    int getMemorySizeInBytes() const override { return sizeof(*this); }
    // More than 16 stored offsets is refused; the stored layout is replaced
    // by the children's.
    void loadBinary(CInStream& in) override;

    bool hasAttrib(EParticleAttrib a) const { return attribOffsets[a] >= 0; }
    int getAttribOffset(EParticleAttrib a) const { return attribOffsets[a]; }
    // The layout, then the initial count.
    void calculateParticleFormat();
    // The offsets, the record size and the keep-order flag from the
    // children's masks and hooks.
    void calculateLayout();
    void calculateInitialParticleAlloc();

    // The instance's block; null before setup or after a failed one.
    SParticleSystemInstance* getBlock(CEffectInstance* instance) const;
    // A new particle, its record reset and its new hooks run; null when the
    // block could not grow. The block may move: fetch it again after a call.
    char* addParticle(CEffectInstance* instance, SParticleSystemInstance* block, float dt);
    // Afterwards the same address holds the next particle to examine.
    void removeParticle(CEffectInstance* instance, SParticleSystemInstance* block, char* record);
    void removeAllParticles(CEffectInstance* instance);
    // What a record owns (its skinned instance's model and skeleton) given
    // back; the record's bytes may then be overwritten.
    void releaseParticle(char* record) const;
    void resetParticle(char* record) const;

    // Whether the lifetime module is the one enabled child with a death
    // hook and no child has a post-death hook: which particles a frame
    // removes then depends on each one's own age and lifetime alone.
    bool diesByLifetimeAlone() const;
    // The lifetime module's death pass with its answers known: bit p of
    // marks says whether the particle p of the block dies. The marks are
    // changed.
    void removeMarked(CEffectInstance* instance, SParticleSystemInstance* block, u64* marks);

    // The capacity a full block grows to: a third more, at least one more.
    static int grownCapacity(int capacity);

    int particleSize;   // bytes of a record; -1 until loaded
    int attribOffsets[eParticleAttribCount];
    int initialParticleCount;
    bool keepOrder;
};

// Whether the system's move of positions and velocities takes its copy
// built for hosts with AVX2 (both copies give the same bits); it does from
// start-up when the host has it. Answers whether it now does.
bool particleMoveUseWide(bool wide);

// out = a · b over the 3 × 3 rows as stored.
void matrixConcatonate(CMatrix* out, const CMatrix& a, const CMatrix& b);

inline CVector& CParticleSystemModule::attribVector(char* record, EParticleAttrib a) const
{
    return *(CVector*)(record + ((const CParticleSystem*)parent)->attribOffsets[a]);
}
inline float& CParticleSystemModule::attribFloat(char* record, EParticleAttrib a) const
{
    return *(float*)(record + ((const CParticleSystem*)parent)->attribOffsets[a]);
}
inline CEulerAngles& CParticleSystemModule::attribEulerAngles(char* record, EParticleAttrib a) const
{
    return *(CEulerAngles*)(record + ((const CParticleSystem*)parent)->attribOffsets[a]);
}
inline u32& CParticleSystemModule::attribColor(char* record, EParticleAttrib a) const
{
    return *(u32*)(record + ((const CParticleSystem*)parent)->attribOffsets[a]);
}
inline int& CParticleSystemModule::attribInt(char* record, EParticleAttrib a) const
{
    return *(int*)(record + ((const CParticleSystem*)parent)->attribOffsets[a]);
}

// A record's three floats (a position, a velocity) worked on as one vector
// read with the four bytes after them, which are written back as read.

// How many of count records in a row may be read so at offset at: all but
// the last, whose sixteen bytes may end past the block unless the record's
// own fields hold them.
inline int wideVectorsUntil(int at, int size, int count)
{
    return at + 16 <= size ? count : count - 1;
}

// The three floats of the four lanes read, the fourth lane zero: what lies
// there may be any bits, and a denormal would slow the arithmetic on some
// hosts.
inline float4 vectorOf(float4 read)
{
    return (float4)((int4)read & (int4){ -1, -1, -1, 0 });
}

// The first three lanes of v and the fourth of read.
inline float4 withLastOf(float4 v, float4 read)
{
#if defined(__SSE2__)
    const __m128 last = _mm_shuffle_ps((__m128)v, (__m128)read, _MM_SHUFFLE(3, 3, 2, 2));
    return (float4)_mm_shuffle_ps((__m128)v, last, _MM_SHUFFLE(2, 0, 1, 0));
#else
    return (float4){ v[0], v[1], v[2], read[3] };
#endif
}

inline void storeVector(float* at, float4 v, float4 read)
{
    store4(at, withLastOf(v, read));
}
