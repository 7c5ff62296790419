#include "effects/particle_system.h"
#include "effects/vizarovev_binary.h"

#include <float.h>
#include <math.h>
#include <new>
#include <string.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "animation/dfm_instance.h"
#include "console/host_cpu.h"
#include "core/io/woxstream.h"
#include "core/math/mathutil.h"
#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"
#include "core/memory/profile.h"
#include "core/memory/woxiheap.h"
#include "effects/particle_modules.h"
#include "effects/vizarovev_effect.h"
#include "effects/vizarovev_variables.h"

const SParticleAttribInfo kParticleAttribInfo[eParticleAttribCount] = {
    { "CVector", "position", 12 },
    { "CVector", "velocity", 12 },
    { "CVector", "initialSize", 12 },
    { "CVector", "currentSize", 12 },
    { "float", "age", 4 },
    { "float", "lifetime", 4 },
    { "CEulerAngles", "orientation", 12 },
    { "CEulerAngles", "rotationRate", 12 },
    { "unsigned int", "color", 4 },
    { "float", "initialAnimationFrame", 4 },
    { "float", "currentAnimationFrame", 4 },
    { "int", "childEffectHandle", 4 },
    { "CDeformableModelInstance*", "deformableModelInstance", (int)sizeof(CDeformableModelInstance*) },
    { "CVector", "previousPosition", 12 },
    { "int", "flags", 4 },
    { "unsigned int", "currentColor", 4 },
};

static ProfileTag gTagProcess("CParticleSystem_process");
static ProfileTag gTagPremove("CParticleSystem_process_premove");
static ProfileTag gTagMove("CParticleSystem_process_move");
static ProfileTag gTagPostmove("CParticleSystem_process_postmove");
static ProfileTag gTagDeath("CParticleSystem_process_death");

// ---- Sub-module base -------------------------------------------------------------------

CParticleSystemModule::CParticleSystemModule() : attribMask(0), hookFlags(0)
{
    flags |= kFlagParticleModule;
}

float CParticleSystemModule::getAgeT(char* record) const
{
    const float lifetime = attribFloat(record, eParticleAttrib_Lifetime);
    return lifetime == 0.0f ? 0.0f : attribFloat(record, eParticleAttrib_Age) / lifetime;
}

void CParticleSystemModule::processAsOneRun(CEffectInstance* instance, SParticleSystemInstance* block, float* steps,
                                            float* ages, char* first) const
{
    SParticleRunFrame frame;
    frame.instance = instance;
    frame.systemToWorld = &particleFrameLocalToWorld(instance, getSystem());
    beginRuns(instance, frame);
    processRun(frame, steps, ages, first, block->count);
}

void matrixConcatonate(CMatrix* out, const CMatrix& a, const CMatrix& b)
{
    CMatrix r;
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++)
            r.m[i * 3 + j] = a.m[i * 3] * b.m[j] + a.m[i * 3 + 1] * b.m[3 + j] + a.m[i * 3 + 2] * b.m[6 + j];
    }
    *out = r;
}

// ---- The particle system ---------------------------------------------------------------

CParticleSystem::CParticleSystem() : particleSize(-1), initialParticleCount(0), keepOrder(false)
{
    for (int& o : attribOffsets)
        o = -1;
}

void CParticleSystem::loadBinary(CInStream& in)
{
    CVizarovevModule::loadBinary(in);
    // Its children are read as particle modules.
    for (int i = 0; i < childCount; i++) {
        if (!(children[i]->flags & kFlagParticleModule)) {
            refuseVizarovevLoad("VIZAROVEV: Particle system %d has child %d, which is not a particle module",
                                moduleIndex, children[i]->moduleIndex);
            return;
        }
    }
    u32 size = 0, n = 0;
    readBinary(in, &size);
    readBinary(in, &n);
    if (n > eParticleAttribCount) {
        refuseVizarovevLoad("VIZAROVEV: Particle system %d stores %u attribute offsets (at most %d)", moduleIndex, n,
                            (int)eParticleAttribCount);
        return;
    }
    // The stored layout is read past and never used: the layout is the
    // children's, known as soon as they are attached (their masks come from
    // their classes, not the file). A system that no cache reaches (outside
    // its effect's module tree) still has records its children fit.
    (void)size;
    for (u32 i = 0; i < n; i++) {
        s32 offset = -1;
        readBinary(in, &offset);
    }
    calculateLayout();
}

void CParticleSystem::cache()
{
    CVizarovevModule::cache();
    calculateParticleFormat();
}

void CParticleSystem::calculateParticleFormat()
{
    calculateLayout();
    calculateInitialParticleAlloc();
}

void CParticleSystem::calculateLayout()
{
    keepOrder = false;
    u32 mask = 0;
    for (int i = 0; i < childCount; i++) {
        const CParticleSystemModule* m = (const CParticleSystemModule*)children[i];
        if (m->hookFlags & CParticleSystemModule::kHookKeepOrder)
            keepOrder = true;
        mask |= m->attribMask;
    }
    // A particle's skinned instance lives on the heap and the record holds
    // its pointer: records are moved as bytes (growing, removing, sorting),
    // which an instance, pointing into itself, would not survive. The
    // pointer and every record stride are aligned for it; the other
    // attributes pack without gaps.
    const int instanceAlign = (int)alignof(CDeformableModelInstance*);
    const bool holdsInstance = (mask & (1u << eParticleAttrib_DeformableModelInstance)) != 0;
    particleSize = 0;
    for (int a = 0; a < eParticleAttribCount; a++) {
        if (mask & (1u << a)) {
            if (a == eParticleAttrib_DeformableModelInstance)
                particleSize = (particleSize + instanceAlign - 1) / instanceAlign * instanceAlign;
            attribOffsets[a] = particleSize;
            particleSize += kParticleAttribInfo[a].size;
        } else {
            attribOffsets[a] = -1;
        }
    }
    if (holdsInstance)
        particleSize = (particleSize + instanceAlign - 1) / instanceAlign * instanceAlign;
}

// One emitter's term of the first block's count, truncated as the float
// holds it: a variable's extreme (an infinite or huge maximum) may give a
// value no int holds, and one that is not a number gives none.
static double initialCountTerm(float value)
{
    return value == value ? (double)value : 0.0;
}

void CParticleSystem::calculateInitialParticleAlloc()
{
    float lifetime = -1.0f;
    for (int i = 0; i < childCount; i++) {
        if (children[i]->getType() == eModuleType_Lifetime) {
            const float most = ((const CLifetimeModule*)children[i])->lifetime->getMax();
            if (most > lifetime)
                lifetime = most;
        }
    }
    if (lifetime == -1.0f) {
        initialParticleCount = kDefaultInitialCount;
        debugPrintf("No lifetime module\n");
        return;
    }
    double count = 0.0;
    for (int i = 0; i < childCount; i++) {
        const int type = children[i]->getType();
        if (type == eModuleType_Emitter || type == eModuleType_OrderedMeshEmitter) {
            const SEmitterSettings& e = ((const CEmitterModuleBase*)children[i])->settings;
            if (e.burst) {
                const float c = e.burstCount->getMax();
                float interval = e.burstInterval->getMin();
                if (interval <= 0.0f)
                    interval = 1.0f / 30.0f;
                count += initialCountTerm(ceilf(c * ceilf(lifetime / interval)));
                count += initialCountTerm(ceilf(c * ceilf(1.0f / (15.0f * interval))));
            } else {
                const float r = e.rate->getMax();
                count += initialCountTerm(ceilf(r * lifetime));
                count += initialCountTerm(ceilf(r / 15.0f));
            }
        } else if (type == eModuleType_SkeletalEmitter) {
            count += (double)kSkeletalInitialCount;
        }
    }
    // A count that no block could hold (a variable's huge maximum) starts at
    // none, as does one below none; the block grows as particles come.
    initialParticleCount = count > 0.0 && count <= (double)0x7FFFFFFF ? (int)count : 0;
}

SParticleSystemInstance* CParticleSystem::getBlock(CEffectInstance* instance) const
{
    return (SParticleSystemInstance*)instance->getModuleMemory(moduleIndex);
}

bool CParticleSystem::setupInstance(CEffectInstance* instance)
{
    const int size = particleSize < 0 ? 0 : particleSize;
    // A first block beyond what any heap could give fails the start.
    const long long bytes = 8 + (long long)size * initialParticleCount;
    SParticleSystemInstance* block =
        bytes > 0x7FFFFFFF ? nullptr : (SParticleSystemInstance*)instance->allocInstanceMemory((int)bytes);
    instance->setModuleMemory(moduleIndex, block);
    if (!block)
        return false;
    block->capacity = initialParticleCount;
    block->count = 0;
    return true;
}

void CParticleSystem::killInstance(CEffectInstance* instance)
{
    removeAllParticles(instance);
    CVizarovevModule::killInstance(instance);
}

int CParticleSystem::getInstanceMemoryUsed(CEffectInstance* instance) const
{
    const SParticleSystemInstance* block = getBlock(instance);
    return block ? 8 + block->capacity * particleSize : 0;
}

int CParticleSystem::getParticleCount(CEffectInstance* instance) const
{
    const SParticleSystemInstance* block = getBlock(instance);
    return block ? block->count : 0;
}

int CParticleSystem::grownCapacity(int capacity)
{
    const int grown = (capacity * 4) / 3;
    return grown > capacity ? grown : capacity + 1;
}

void CParticleSystem::resetParticle(char* record) const
{
    static const CVector kOne(1.0f, 1.0f, 1.0f);
    for (int a = 0; a < eParticleAttribCount; a++) {
        const int offset = attribOffsets[a];
        if (offset < 0)
            continue;
        char* p = record + offset;
        switch (a) {
        case eParticleAttrib_InitialSize:
        case eParticleAttrib_CurrentSize: memcpy(p, &kOne, 12); break;
        case eParticleAttrib_Lifetime: *(float*)p = FLT_MAX; break;
        case eParticleAttrib_Color:
        case eParticleAttrib_CurrentColor: *(u32*)p = 0xFFFFFFFFu; break;
        case eParticleAttrib_DeformableModelInstance: {
            // Out of memory: the particle has no model of its own and is
            // drawn by no one.
            void* own = ourMalloc((int)sizeof(CDeformableModelInstance));
            CDeformableModelInstance* instance = own ? new (own) CDeformableModelInstance() : nullptr;
            memcpy(p, &instance, sizeof instance);
            break;
        }
        default: memset(p, 0, (size_t)kParticleAttribInfo[a].size); break;
        }
    }
}

char* CParticleSystem::addParticle(CEffectInstance* instance, SParticleSystemInstance* block, float dt)
{
    if (!block)
        return nullptr;
    if (block->count >= block->capacity) {
        const int capacity = grownCapacity(block->capacity);
        SParticleSystemInstance* grown = (SParticleSystemInstance*)instance->reallocInstanceMemory(
            block, 8 + block->capacity * particleSize, 8 + capacity * particleSize);
        if (!grown)
            return nullptr;
        block = grown;
        instance->setModuleMemory(moduleIndex, block);
        block->capacity = capacity;
    }
    char* record = block->records() + block->count * particleSize;
    block->count++;
    resetParticle(record);
    for (int i = 0; i < childCount; i++) {
        CParticleSystemModule* m = (CParticleSystemModule*)children[i];
        if (m->enabled && (m->hookFlags & CParticleSystemModule::kHookNew))
            m->processNew(instance, block, dt, record);
    }
    for (int i = 0; i < childCount; i++) {
        CParticleSystemModule* m = (CParticleSystemModule*)children[i];
        if (m->enabled && (m->hookFlags & CParticleSystemModule::kHookPostNew))
            m->processPostNew(instance, block, record);
    }
    return record;
}

void CParticleSystem::removeParticle(CEffectInstance* instance, SParticleSystemInstance* block, char* record)
{
    for (int i = 0; i < childCount; i++) {
        CParticleSystemModule* m = (CParticleSystemModule*)children[i];
        if (m->enabled && (m->hookFlags & CParticleSystemModule::kHookPostDeath))
            m->processPostDeath(instance, block, record);
    }
    releaseParticle(record);
    block->count--;
    char* last = block->records() + block->count * particleSize;
    if (keepOrder)
        memmove(record, record + particleSize, (size_t)(last - record));
    else if (record != last)
        memcpy(record, last, (size_t)particleSize);
}

void CParticleSystem::removeAllParticles(CEffectInstance* instance)
{
    SParticleSystemInstance* block = getBlock(instance);
    if (!block)
        return;
    for (int i = 0; i < childCount; i++) {
        CParticleSystemModule* m = (CParticleSystemModule*)children[i];
        if (!m->enabled || !(m->hookFlags & CParticleSystemModule::kHookPostDeath))
            continue;
        for (int p = 0; p < block->count; p++)
            m->processPostDeath(instance, block, block->records() + p * particleSize);
    }
    for (int p = 0; p < block->count; p++)
        releaseParticle(block->records() + p * particleSize);
    block->count = 0;
}

void CParticleSystem::releaseParticle(char* record) const
{
    const int at = attribOffsets[eParticleAttrib_DeformableModelInstance];
    if (at < 0)
        return;
    CDeformableModelInstance* own;
    memcpy(&own, record + at, sizeof own);
    if (!own)
        return;
    own->~CDeformableModelInstance();
    ourFree(own);
    own = nullptr;
    memcpy(record + at, &own, sizeof own);
}

// Whether the move takes its copy for hosts with AVX2.
static bool gParticleMoveWide = hostTakesX86V3Copy(true);

bool particleMoveUseWide(bool wide)
{
    gParticleMoveWide = hostTakesX86V3Copy(wide);
    return gParticleMoveWide;
}

namespace {

// The per-frame arrays of steps and normalised ages, and of the marks of
// the particles that die: kept between frames so that a frame takes no heap
// memory once the largest system has been seen.
template <class T>
struct SFrameScratch {
    T* data = nullptr;
    int capacity = 0;   // elements

    T* take(int count, int particles)
    {
        if (count > capacity) {
            ourFree(data);
            capacity = count + count / 2;
            data = (T*)ourMalloc(capacity * (int)sizeof(T));
            if (!data)
                GTFO("CParticleSystem::process - Out of memory for %d particles", particles);
        }
        return data;
    }
};
SFrameScratch<float> gScratch;
SFrameScratch<u64> gDeathMarks;

} // namespace

namespace {

// Where the system's own work finds a particle's attributes (-1: absent).
struct SFrameLayout {
    int size, ageAt, lifeAt, posAt, prevAt, velAt, rateAt, orientAt;
};

// The ages and lifetimes of the four records from r, a lane each: one read
// of eight bytes a record when the lifetime follows the age, as the layout
// puts them.
inline void agesAndLifetimes4(const SFrameLayout& l, const char* r, float4& age, float4& lifetime)
{
#if defined(__SSE2__)
    if (l.lifeAt == l.ageAt + 4) {
        const char* at = r + l.ageAt;
        const __m128 r01 = _mm_loadh_pi(_mm_castpd_ps(_mm_load_sd((const double*)at)), (const __m64*)(at + l.size));
        const __m128 r23 = _mm_loadh_pi(_mm_castpd_ps(_mm_load_sd((const double*)(at + 2 * l.size))),
                                        (const __m64*)(at + 3 * l.size));
        age = (float4)_mm_shuffle_ps(r01, r23, _MM_SHUFFLE(2, 0, 2, 0));
        lifetime = (float4)_mm_shuffle_ps(r01, r23, _MM_SHUFFLE(3, 1, 3, 1));
        return;
    }
#endif
    const char* a = r + l.ageAt;
    const char* life = r + l.lifeAt;
    age = (float4){ *(const float*)a, *(const float*)(a + l.size), *(const float*)(a + 2 * l.size),
                    *(const float*)(a + 3 * l.size) };
    lifetime = (float4){ *(const float*)life, *(const float*)(life + l.size), *(const float*)(life + 2 * l.size),
                         *(const float*)(life + 3 * l.size) };
}

// The time slice of count particles from first: each one's step and, with
// ages, its normalised age; the last position kept.
inline void sliceTime(const SFrameLayout& l, float dt, char* first, int count, float* steps, float* ages)
{
    const bool keepPrevious = l.prevAt >= 0 && l.posAt >= 0;
    char* r = first;
    if (l.ageAt >= 0) {
        int p = 0;
        if (ages) {
            // Four particles at a time, a lane each, as the single particle
            // below: the newborn's step is its negated age and its age 0;
            // a lifetime of 0 gives a normalised age of 0.
            const float4 step = splat4(dt), zero = splat4(0.0f);
            for (; p + 4 <= count; p += 4, r += 4 * l.size) {
                float4 before, lifetime;
                agesAndLifetimes4(l, r, before, lifetime);
                const int4 born = before < 0.0f;
                store4(steps + p, select4(born, -before, step));
                const float4 now = select4(born, zero, before);
                if (bits4(born)) {
                    for (int i = 0; i < 4; i++)
                        *(float*)(r + i * l.size + l.ageAt) = now[i];
                }
                store4(ages + p, select4(lifetime == 0.0f, zero, now / lifetime));
                if (keepPrevious) {
                    for (int i = 0; i < 4; i++)
                        memcpy(r + i * l.size + l.prevAt, r + i * l.size + l.posAt, 12);
                }
            }
        }
        for (; p < count; p++, r += l.size) {
            float& age = *(float*)(r + l.ageAt);
            if (age < 0.0f) {
                steps[p] = -age;
                age = 0.0f;
            } else {
                steps[p] = dt;
            }
            if (ages) {
                const float lifetime = *(const float*)(r + l.lifeAt);
                ages[p] = lifetime == 0.0f ? 0.0f : age / lifetime;
            }
            if (keepPrevious)
                memcpy(r + l.prevAt, r + l.posAt, 12);
        }
    } else {
        for (int p = 0; p < count; p++, r += l.size) {
            steps[p] = dt;
            if (keepPrevious)
                memcpy(r + l.prevAt, r + l.posAt, 12);
        }
    }
}

// The velocity steps taken into the move, in their modules' order.
struct SVelocitySteps {
    enum { kMost = 16 };
    SParticleVelocityStep step[kMost];
    int count = 0;
};

// A drag's factor on a velocity, each lane a component: zero where the
// factor is not above 0, v · f elsewhere (a NaN factor included).
inline float4 dragged(float4 velocity, float k, float step)
{
    const float4 f = splat4(1.0f - k * step);
    return (float4)(~(f <= 0.0f) & (int4)(velocity * f));
}

// The velocity steps on one velocity, as the modules' own run work does
// them: any list of them, and the lists a frame most often has, without a
// branch a step.
struct SAnyVelocitySteps {
    const SVelocitySteps& v;
    float4 operator()(float4 velocity, float step) const
    {
        for (int i = 0; i < v.count; i++) {
            const SParticleVelocityStep& s = v.step[i];
            if (s.kind == SParticleVelocityStep::eAdd)
                velocity = velocity + s.a * splat4(step);
            else if (s.kind == SParticleVelocityStep::eDrag)
                velocity = dragged(velocity, s.k, step);
        }
        return velocity;
    }
};
struct SNoVelocitySteps {
    float4 operator()(float4 velocity, float) const { return velocity; }
};
struct SAddThenDrag {
    float4 a;
    float k;
    float4 operator()(float4 velocity, float step) const { return dragged(velocity + a * splat4(step), k, step); }
};

// The position moved by the velocity after its steps, and the age, of the
// records from p to until, each position and velocity as one vector. The
// position, first in the record, is stored first: its fourth lane may be
// the velocity's first as read.
template <class TSteps>
inline int moveWide(const SFrameLayout& l, char*& r, int p, int until, const float* steps, const TSteps& velocitySteps,
                    bool changesVelocity)
{
    // The layout in locals: a record's stores might otherwise be its bytes.
    const int size = l.size, posAt = l.posAt, velAt = l.velAt, ageAt = l.ageAt;
    char* at = r;
    for (; p < until; p++, at += size) {
        const float step = steps[p];
        const float4 pos = load4((const float*)(at + posAt));
        const float4 read = load4((const float*)(at + velAt));
        const float4 vel = velocitySteps(vectorOf(read), step);
        storeVector((float*)(at + posAt), vectorOf(pos) + vel * splat4(step), pos);
        if (changesVelocity)
            storeVector((float*)(at + velAt), vel, read);
        if (ageAt >= 0)
            *(float*)(at + ageAt) += step;
    }
    r = at;
    return p;
}

#if defined(__x86_64__)

// The velocity steps on two velocities at once, a record in each half of
// the vector, each lane by the same operations as the four-lane steps
// above (no fused multiply-adds), so the same bits.
__attribute__((target("avx2"))) inline __m256 dragged8(__m256 velocity, __m256 k, __m256 step)
{
    const __m256 f = _mm256_sub_ps(_mm256_set1_ps(1.0f), _mm256_mul_ps(k, step));
    return _mm256_andnot_ps(_mm256_cmp_ps(f, _mm256_setzero_ps(), _CMP_LE_OQ), _mm256_mul_ps(velocity, f));
}
struct SAnyVelocitySteps8 {
    const SVelocitySteps& v;
    __attribute__((target("avx2"))) __m256 operator()(__m256 velocity, __m256 step) const
    {
        for (int i = 0; i < v.count; i++) {
            const SParticleVelocityStep& s = v.step[i];
            if (s.kind == SParticleVelocityStep::eAdd) {
                const __m128 a = (__m128)s.a;
                velocity = _mm256_add_ps(velocity, _mm256_mul_ps(_mm256_set_m128(a, a), step));
            } else if (s.kind == SParticleVelocityStep::eDrag) {
                velocity = dragged8(velocity, _mm256_set1_ps(s.k), step);
            }
        }
        return velocity;
    }
};
struct SNoVelocitySteps8 {
    __attribute__((target("avx2"))) __m256 operator()(__m256 velocity, __m256) const { return velocity; }
};
struct SAddThenDrag8 {
    __m256 a, k;
    __attribute__((target("avx2"))) __m256 operator()(__m256 velocity, __m256 step) const
    {
        return dragged8(_mm256_add_ps(velocity, _mm256_mul_ps(a, step)), k, step);
    }
};

// The sixteen bytes at a and at b, a half each.
__attribute__((target("avx2"))) inline __m256 loadPair(const char* a, const char* b)
{
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps((const float*)a)), _mm_loadu_ps((const float*)b),
                                1);
}

// moveWide two records at a time, for hosts with AVX2: each record's
// position and velocity are one half of a vector, and the records are
// stored in their order, the first record's position, its velocity (whose
// fourth lane may be the second's first float, written back as read before
// the second's position is stored), then the second's. Answers the record
// it reached, until or one before it.
template <class TSteps>
__attribute__((target("avx2"))) int movePairs(const SFrameLayout& l, char*& r, int p, int until, const float* steps,
                                              const TSteps& velocitySteps, bool changesVelocity)
{
    const int size = l.size, posAt = l.posAt, velAt = l.velAt, ageAt = l.ageAt;
    const __m256 firstThree = _mm256_castsi256_ps(_mm256_setr_epi32(-1, -1, -1, 0, -1, -1, -1, 0));
    const __m256i halves = _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1);
    char* at = r;
    for (; p + 2 <= until; p += 2, at += 2 * size) {
        const __m256 step =
            _mm256_permutevar8x32_ps(_mm256_castps128_ps256(_mm_castpd_ps(_mm_load_sd((const double*)(steps + p)))),
                                     halves);
        const __m256 pos = loadPair(at + posAt, at + size + posAt);
        const __m256 read = loadPair(at + velAt, at + size + velAt);
        const __m256 vel = velocitySteps(_mm256_and_ps(read, firstThree), step);
        const __m256 moved = _mm256_blend_ps(_mm256_add_ps(_mm256_and_ps(pos, firstThree), _mm256_mul_ps(vel, step)),
                                             pos, 0x88);
        const __m256 kept = _mm256_blend_ps(vel, read, 0x88);
        _mm_storeu_ps((float*)(at + posAt), _mm256_castps256_ps128(moved));
        if (changesVelocity)
            _mm_storeu_ps((float*)(at + velAt), _mm256_castps256_ps128(kept));
        _mm_storeu_ps((float*)(at + size + posAt), _mm256_extractf128_ps(moved, 1));
        if (changesVelocity)
            _mm_storeu_ps((float*)(at + size + velAt), _mm256_extractf128_ps(kept, 1));
        if (ageAt >= 0) {
            *(float*)(at + ageAt) += steps[p];
            *(float*)(at + size + ageAt) += steps[p + 1];
        }
    }
    r = at;
    return p;
}

// movePairs from the first record with the velocity steps given.
__attribute__((target("avx2"))) int movePairs(const SFrameLayout& l, char*& r, int until, const float* steps,
                                              const SVelocitySteps& velocitySteps)
{
    const SParticleVelocityStep* s = velocitySteps.step;
    if (velocitySteps.count == 0)
        return movePairs(l, r, 0, until, steps, SNoVelocitySteps8(), false);
    if (velocitySteps.count == 2 && s[0].kind == SParticleVelocityStep::eAdd &&
        s[1].kind == SParticleVelocityStep::eDrag) {
        const __m128 a = (__m128)s[0].a;
        return movePairs(l, r, 0, until, steps, SAddThenDrag8{ _mm256_set_m128(a, a), _mm256_set1_ps(s[1].k) }, true);
    }
    return movePairs(l, r, 0, until, steps, SAnyVelocitySteps8{ velocitySteps }, true);
}
#endif

// The velocity steps given, then the velocity, rotation and age of count
// particles from first (velocity steps only without rotation).
inline void moveParticles(const SFrameLayout& l, char* first, int count, const float* steps,
                          const SVelocitySteps& velocitySteps)
{
    const bool moves = l.velAt >= 0 && l.posAt >= 0;
    const bool turns = l.rateAt >= 0 && l.orientAt >= 0;
    char* r = first;
    if (moves && !turns) {
        const int wideUntil = wideVectorsUntil(l.posAt > l.velAt ? l.posAt : l.velAt, l.size, count);
        const SParticleVelocityStep* s = velocitySteps.step;
        int p = 0;
#if defined(__x86_64__)
        if (gParticleMoveWide)
            p = movePairs(l, r, wideUntil, steps, velocitySteps);
#endif
        if (velocitySteps.count == 0)
            p = moveWide(l, r, p, wideUntil, steps, SNoVelocitySteps(), false);
        else if (velocitySteps.count == 2 && s[0].kind == SParticleVelocityStep::eAdd &&
                 s[1].kind == SParticleVelocityStep::eDrag)
            p = moveWide(l, r, p, wideUntil, steps, SAddThenDrag{ s[0].a, s[1].k }, true);
        else
            p = moveWide(l, r, p, wideUntil, steps, SAnyVelocitySteps{ velocitySteps }, true);
        // The last record, when its sixteen bytes might end past the block.
        for (; p < count; p++, r += l.size) {
            const float step = steps[p];
            float* pos = (float*)(r + l.posAt);
            float* vel = (float*)(r + l.velAt);
            store3(vel, SAnyVelocitySteps{ velocitySteps }(load3(vel), step));
            pos[0] += vel[0] * step;
            pos[1] += vel[1] * step;
            pos[2] += vel[2] * step;
            if (l.ageAt >= 0)
                *(float*)(r + l.ageAt) += step;
        }
        return;
    }
    for (int p = 0; p < count; p++, r += l.size) {
        const float step = steps[p];
        if (moves) {
            float* pos = (float*)(r + l.posAt);
            const float* vel = (const float*)(r + l.velAt);
            pos[0] += vel[0] * step;
            pos[1] += vel[1] * step;
            pos[2] += vel[2] * step;
        }
        if (turns) {
            CEulerAngles& o = *(CEulerAngles*)(r + l.orientAt);
            const CEulerAngles& rate = *(const CEulerAngles*)(r + l.rateAt);
            o.pitch = wrapPi(o.pitch + rate.pitch * step);
            o.heading = wrapPi(o.heading + rate.heading * step);
            o.bank = wrapPi(o.bank + rate.bank * step);
        }
        if (l.ageAt >= 0)
            *(float*)(r + l.ageAt) += step;
    }
}

// Marks those of count particles from first that the lifetime removes (the
// age at or past the lifetime), bit p of marks the particle p.
inline void markDeaths(const SFrameLayout& l, const char* first, int count, u64* marks)
{
    for (int w = 0; w < (count + 63) / 64; w++) {
        const int until = count - 64 * w < 64 ? count - 64 * w : 64;
        const char* r = first + (size_t)(64 * w) * l.size;
        u64 bits = 0;
        int p = 0;
        for (; p + 4 <= until; p += 4, r += 4 * l.size) {
            float4 age, lifetime;
            agesAndLifetimes4(l, r, age, lifetime);
            bits |= (u64)bits4(age >= lifetime) << p;
        }
        for (; p < until; p++, r += l.size)
            bits |= (u64)(*(const float*)(r + l.ageAt) >= *(const float*)(r + l.lifeAt)) << p;
        marks[w] = bits;
    }
}

// A module's run work and the values it read for this frame.
struct SRunModule {
    const CParticleSystemModule* module;
    SParticleRunFrame frame;
};

} // namespace

bool CParticleSystem::diesByLifetimeAlone() const
{
    int lifetimes = 0;
    for (int i = 0; i < childCount; i++) {
        const CParticleSystemModule* m = (const CParticleSystemModule*)children[i];
        if (!m->enabled)
            continue;
        if (m->hookFlags & CParticleSystemModule::kHookPostDeath)
            return false;
        if (m->hookFlags & CParticleSystemModule::kHookDeath) {
            if (m->getType() != eModuleType_Lifetime)
                return false;
            lifetimes++;
        }
    }
    return lifetimes == 1;
}

void CParticleSystem::removeMarked(CEffectInstance* instance, SParticleSystemInstance* block, u64* marks)
{
    // The lifetime's own pass examines the records in turn, and a removal
    // puts the last record where the removed one was (or, keeping order,
    // moves all after it down one), to be examined next: the marks follow
    // the records, so the same particles go in the same order.
    const int size = particleSize;
    int end = block->count;
    const int words = (end + 63) / 64;
    if (keepOrder) {
        int removed = 0;
        for (int w = 0; w < words; w++) {
            for (u64 bits = marks[w]; bits; bits &= bits - 1) {
                const int p = 64 * w + __builtin_ctzll(bits);
                removeParticle(instance, block, block->records() + (size_t)(p - removed) * size);
                removed++;
            }
        }
        return;
    }
    for (int w = 0; w < words && 64 * w < end; w++) {
        while (u64 bits = marks[w] & (64 * w + 64 <= end ? ~0ull : (1ull << (end - 64 * w)) - 1)) {
            const int p = 64 * w + __builtin_ctzll(bits);
            removeParticle(instance, block, block->records() + (size_t)p * size);
            end--;
            // Record p is now the one that was last.
            const u64 bit = 1ull << (p & 63);
            if (marks[end / 64] >> (end & 63) & 1)
                marks[w] |= bit;
            else
                marks[w] &= ~bit;
        }
    }
}

void CParticleSystem::process(float dt, CEffectInstance* instance)
{
    if (!enabled)
        return;
    PROFILE_ENTER(gTagProcess);
    SParticleSystemInstance* block = getBlock(instance);
    if (!block) {
        PROFILE_EXIT(gTagProcess);
        return;
    }
    if (instance->state != eEffectInstance_Released) {
        for (int i = 0; i < childCount; i++) {
            CParticleSystemModule* m = (CParticleSystemModule*)children[i];
            if (m->enabled && (m->hookFlags & CParticleSystemModule::kHookEmission)) {
                m->processEmission(instance, block, dt);
                block = getBlock(instance);
            }
        }
    }

    const int n = block->count;
    SFrameLayout l;
    l.size = particleSize;
    l.ageAt = attribOffsets[eParticleAttrib_Age];
    l.lifeAt = attribOffsets[eParticleAttrib_Lifetime];
    l.posAt = attribOffsets[eParticleAttrib_Position];
    l.prevAt = attribOffsets[eParticleAttrib_PreviousPosition];
    l.velAt = attribOffsets[eParticleAttrib_Velocity];
    l.rateAt = attribOffsets[eParticleAttrib_RotationRate];
    l.orientAt = attribOffsets[eParticleAttrib_Orientation];
    const bool withAges = l.ageAt >= 0 && l.lifeAt >= 0;
    char* first = block->records();

    // When every premove and postmove module works on each particle alone,
    // the frame goes through the block once, a run at a time: the time
    // slice, the premove modules, the move and the postmove modules on one
    // run before the next. Modules read their frame's values first, in the
    // order their whole passes would.
    enum { kMostRunModules = 16, kRun = 128 };
    static_assert(kRun % 64 == 0, "a run's death marks begin a word");
    u64* deathMarks = nullptr;
    SRunModule premove[kMostRunModules], postmove[kMostRunModules];
    int premoveCount = 0, postmoveCount = 0;
    bool inRuns = true;
    for (int i = 0; i < childCount && inRuns; i++) {
        const CParticleSystemModule* m = (const CParticleSystemModule*)children[i];
        if (!m->enabled || !(m->hookFlags & (CParticleSystemModule::kHookPremove | CParticleSystemModule::kHookPostmove)))
            continue;
        if (!m->runsParticlesAlone())
            inRuns = false;
        if (m->hookFlags & CParticleSystemModule::kHookPremove) {
            if (premoveCount == kMostRunModules)
                inRuns = false;
            else
                premove[premoveCount++].module = m;
        }
        if (m->hookFlags & CParticleSystemModule::kHookPostmove) {
            if (postmoveCount == kMostRunModules)
                inRuns = false;
            else
                postmove[postmoveCount++].module = m;
        }
    }
    if (inRuns) {
        const CXForm& toWorld = particleFrameLocalToWorld(instance, this);
        for (int i = 0; i < premoveCount + postmoveCount; i++) {
            SRunModule& m = i < premoveCount ? premove[i] : postmove[i - premoveCount];
            m.frame.instance = instance;
            m.frame.systemToWorld = &toWorld;
            m.module->beginRuns(instance, m.frame);
        }
        // The premove modules that are velocity steps with no module after
        // them reading the velocity are taken into the move, in order.
        SVelocitySteps velocitySteps;
        if (l.velAt >= 0 && l.posAt >= 0 && !(l.rateAt >= 0 && l.orientAt >= 0)) {
            bool velocityRead = false;
            int taken = 0;
            bool take[kMostRunModules] = {};
            for (int i = premoveCount - 1; i >= 0; i--) {
                SParticleVelocityStep step;
                if (!velocityRead && premove[i].module->velocityStep(premove[i].frame, step)) {
                    take[i] = true;
                    taken++;
                } else if (premove[i].module->attribMask & (1u << eParticleAttrib_Velocity)) {
                    velocityRead = true;
                }
            }
            if (taken > 0) {
                int kept = 0;
                for (int i = 0; i < premoveCount; i++) {
                    if (take[i])
                        premove[i].module->velocityStep(premove[i].frame, velocitySteps.step[velocitySteps.count++]);
                    else
                        premove[kept++] = premove[i];
                }
                premoveCount = kept;
            }
        }
        // When the lifetime's is the frame's only death work, and no
        // removal runs a hook, which particles die is known as each run
        // ends: their ages and lifetimes are final there.
        if (withAges && n > 0 && diesByLifetimeAlone())
            deathMarks = gDeathMarks.take((n + 63) / 64, n);
        PROFILE_ENTER(gTagMove);
        float steps[kRun], ages[kRun];
        float* runAges = withAges ? ages : nullptr;
        for (int start = 0; start < n; start += kRun) {
            const int count = n - start < kRun ? n - start : (int)kRun;
            char* r = first + (size_t)start * l.size;
            sliceTime(l, dt, r, count, steps, runAges);
            for (int i = 0; i < premoveCount; i++)
                premove[i].module->processRun(premove[i].frame, steps, runAges, r, count);
            moveParticles(l, r, count, steps, velocitySteps);
            for (int i = 0; i < postmoveCount; i++)
                postmove[i].module->processRun(postmove[i].frame, steps, runAges, r, count);
            if (deathMarks)
                markDeaths(l, r, count, deathMarks + start / 64);
        }
        PROFILE_EXIT(gTagMove);
    } else {
        float* scratch = gScratch.take(2 * (n > 0 ? n : 1), n > 0 ? n : 1);
        float* steps = scratch;
        float* ages = withAges ? scratch + n : nullptr;
        // Each pass over the records does all that touches one particle
        // alone at that point of the frame: the time slice with the last
        // position kept, and after the premove hooks the velocity, rotation
        // and age.
        sliceTime(l, dt, first, n, steps, ages);
        auto wholePasses = [&](u32 hook) {
            for (int i = 0; i < childCount; i++) {
                CParticleSystemModule* m = (CParticleSystemModule*)children[i];
                if (m->enabled && (m->hookFlags & hook))
                    m->processParticles(instance, block, steps, ages, first);
            }
        };

        PROFILE_ENTER(gTagPremove);
        wholePasses(CParticleSystemModule::kHookPremove);
        PROFILE_EXIT(gTagPremove);

        PROFILE_ENTER(gTagMove);
        moveParticles(l, first, n, steps, SVelocitySteps());
        PROFILE_EXIT(gTagMove);

        PROFILE_ENTER(gTagPostmove);
        wholePasses(CParticleSystemModule::kHookPostmove);
        PROFILE_EXIT(gTagPostmove);
    }

    if (deathMarks) {
        PROFILE_ENTER(gTagDeath);
        removeMarked(instance, block, deathMarks);
        PROFILE_EXIT(gTagDeath);
    } else if (block->count > 0) {
        PROFILE_ENTER(gTagDeath);
        for (int i = 0; i < childCount; i++) {
            CParticleSystemModule* m = (CParticleSystemModule*)children[i];
            if (m->enabled && (m->hookFlags & CParticleSystemModule::kHookDeath))
                m->processDeath(instance, block, block->records());
        }
        PROFILE_EXIT(gTagDeath);
    }
    PROFILE_EXIT(gTagProcess);
}
