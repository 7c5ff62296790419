// The particle sub-modules that reach outside their particle system: the
// meta-effect module (type 18) gives each particle a child effect of its
// own; the collision-plane (19) and collision (23) modules make particles
// bounce off, or die at, a plane or the level's geometry, and may start an
// effect at each contact. Child and contact effects start through the
// effects manager with the parent's group and take their memory from the
// effects heap.
//
// Records follow the common module record; flags are u32 (non-zero is
// true), variables s32 references, names padded strings.
#pragma once

#include "core/math/xform.h"
#include "effects/particle_system.h"

class CCollisionInfo;
class CFloatBase;

// Starts each particle's child effect once the particle has lived the
// threshold's percentage of its life, keeps it on the particle while follow
// is set and releases it when the particle dies. A system without age or
// lifetime gives every particle a normalised age of 0.
class CMetaEffectModule : public CParticleSystemModule {
public:
    CMetaEffectModule();
    int getType() const override { return eModuleType_MetaEffect; }
    int getMemorySizeInBytes() const override { return sizeof(*this); }
    void cache() override;
    void loadBinary(CInStream& in) override;
    void removeVariablePointer(CVizarovevVariable* victim) override;
    void processParticles(CEffectInstance* instance, SParticleSystemInstance* block, float* steps, float* ages,
                          char* first) override;
    void processPostDeath(CEffectInstance* instance, SParticleSystemInstance* block, char* record) override;
    // Starts the particle's child at the threshold and places it.
    void processOneParticle(CEffectInstance* instance, char* record, float t);

    DynamicString effectName;
    CFloatBase* threshold;   // percent of the particle's life
    bool follow;
};

// What the two collision modules share: what a contact does.
struct SContactSettings {
    bool kill;
    bool separate;            // restitution and friction in place of one bounce
    CFloatBase* bounce;
    CFloatBase* restitution;
    CFloatBase* friction;
    DynamicString effectName;
};

// Bounces particles off, or kills them at, the module frame's xy plane, or
// the ground found by a ray under the effect (searched again only when the
// effect moves).
class CCollisionPlaneModule : public CParticleSystemModule {
public:
    // Per instance.
    struct SPlane {
        bool found;
        CXForm worldToLocal;
        CXForm localToWorld;
        CVector lastSeen;   // the effect position of the last search
    };

    CCollisionPlaneModule();
    int getType() const override { return eModuleType_CollisionPlane; }
    int getMemorySizeInBytes() const override { return sizeof(*this); }
    void cache() override;
    void loadBinary(CInStream& in) override;
    void removeVariablePointer(CVizarovevVariable* victim) override;
    bool setupInstance(CEffectInstance* instance) override;
    int getInstanceMemoryUsed(CEffectInstance* instance) const override { return sizeof(SPlane); }
    void processParticles(CEffectInstance* instance, SParticleSystemInstance* block, float* steps, float* ages,
                          char* first) override;
    void processDeath(CEffectInstance* instance, SParticleSystemInstance* block, char* first) override;

    // The ground plane from the ray cast down from start (start + (0, -100,
    // 0) at the query's t on a hit): origin the hit point raised the height
    // along the normal, its local z the normal (straight up when it is not
    // of unit length).
    void placeGround(SPlane* plane, bool hit, const CCollisionInfo& query, const CVector& start) const;
    // A velocity in plane space after a bounce (z the normal part).
    static CVector bounceVelocity(const CVector& v, bool separate, float bounce, float restitution, float friction);

    bool ground;
    float height;   // above the ground
    SContactSettings contact;
};

// Sweeps each particle as a sphere (half the sum of its size's x and y)
// from its previous position through the level's geometry, and bounces it
// or kills it at a contact.
class CCollisionModule : public CParticleSystemModule {
public:
    CCollisionModule();
    int getType() const override { return eModuleType_Collision; }
    int getMemorySizeInBytes() const override { return sizeof(*this); }
    void cache() override;
    void loadBinary(CInStream& in) override;
    void removeVariablePointer(CVizarovevVariable* victim) override;
    void processParticles(CEffectInstance* instance, SParticleSystemInstance* block, float* steps, float* ages,
                          char* first) override;
    void processDeath(CEffectInstance* instance, SParticleSystemInstance* block, char* first) override;

    // The sweep's radius: from currentSize when the system has it, else
    // initialSize.
    float sweepRadius(char* record) const;
    // Sets the query up as the particle's sweep, in the world, from a to b.
    void setupSweep(CEffectInstance* instance, char* record, CCollisionInfo& query, CVector* a, CVector* b) const;
    // What a hit does: the contact effect, then the bounce from where the
    // sphere first touched.
    void applyHit(CEffectInstance* instance, char* record, const CCollisionInfo& query, const CVector& a,
                  const CVector& b);
    // The orientation of a contact effect: the normal its z column, its x
    // column level.
    static CMatrix contactOrientation(const CVector& n);

    SContactSettings contact;
};
