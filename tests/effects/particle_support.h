// What the particle tests share: a probe sub-module that asks for what it
// is given and records what its system calls, an effect of one particle
// system holding the sub-modules given, and a running instance of it.
#pragma once

#include <vector>

#include "effects/particle_system.h"
#include "effects/vizarovev_effect.h"
#include "effects/vizarovev_variables.h"
#include "effects_support.h"

// A sub-module that asks for the attributes and hooks given and records
// what the particle system calls.
class CProbeModule : public CParticleSystemModule {
public:
    CProbeModule(u32 mask, u32 hooks)
    {
        attribMask = mask;
        hookFlags = hooks;
    }
    int getMemorySizeInBytes() const override { return sizeof(*this); }
    void processParticles(CEffectInstance*, SParticleSystemInstance* block, float* steps, float* ages, char*) override
    {
        seenSteps.assign(steps, steps + block->count);
        if (ages)
            seenAges.assign(ages, ages + block->count);
    }
    void processPostDeath(CEffectInstance*, SParticleSystemInstance*, char* record) override
    {
        deaths++;
        if (getSystem()->hasAttrib(eParticleAttrib_ChildEffectHandle))
            lastChild = attribInt(record, eParticleAttrib_ChildEffectHandle);
    }
    std::vector<float> seenSteps;
    std::vector<float> seenAges;   // the normalised ages, when given
    int deaths = 0;
    int lastChild = 0;   // the child effect of the last particle removed
};

// An effect of one particle system (module 0, without a frame) holding the
// sub-modules given, loaded and cached.
class CParticleEffect : public CEffect {
public:
    explicit CParticleEffect(std::vector<CParticleSystemModule*> subs)
    {
        CRecordStream frameList(CEffectRecordWriter().word(1).word(3).data());
        frames.loadBinary(frameList);
        system = new CParticleSystem();
        add(system);
        std::vector<s32> children;
        for (CParticleSystemModule* m : subs) {
            children.push_back(moduleCount);
            add(m);
        }
        CRecordStream systemRecord(
            CEffectRecordWriter().moduleRecord(-3, -1, -1, true, 1, children).word(0).word(0).data());
        system->loadBinary(systemRecord);
        CRecordStream record(CEffectRecordWriter().moduleRecord(0, -1, -1, true, 0, { 0 }).data());
        CVizarovevModule::loadBinary(record);
        frame = frames.frames[0];
        cache();
    }
    CFloatBase* number(float v)
    {
        CFloatConstant* c = new CFloatConstant(v);
        variables.add(c);
        return c;
    }
    // A variable of the test's own kind, owned by the effect.
    template <class T> T* keep(T* v)
    {
        variables.add(v);
        return v;
    }
    CParticleSystem* system;

private:
    void add(CVizarovevModule* m)
    {
        m->owner = this;
        m->moduleIndex = moduleCount;
        modules[moduleCount++] = m;
    }
};

struct SRunning {
    explicit SRunning(CEffect& effect, bool effectsHeap = true)
    {
        instance.effect = &effect;
        instance.state = eEffectInstance_Active;
        instance.useEffectsHeap = effectsHeap;
        started = effect.setupEffectInstance(&instance);
    }
    SParticleSystemInstance* block(const CParticleSystem* s) { return s->getBlock(&instance); }
    CEffectInstance instance;
    bool started;
};
