// The strip renderer (module type 17): the particles of its system drawn as
// one continuous ribbon, one quad per pair of successive particles from the
// oldest to the newest. Both ends slide: the tail moves from the oldest
// particle towards the next while the oldest dies, and the head grows from
// the second-newest towards the newest while the newest ages, so the ribbon
// does not jump when a particle is born or dies. It asks its system to keep
// birth order, so record 0 is the oldest particle.
//
// The width is the particle's size x on each side, turned by the particle's
// own x axis (orientation 0; any value above 2 acts as 0), or across the
// ribbon and the camera's viewing direction (1) or the line from the camera
// to each segment's middle (2). The texture's v runs along the ribbon,
// repeat times from tail to head, shifted by the offset variable evaluated
// at the instance's age.
//
// Record, after the common module record: u32 strip orientation, u32
// destination blend, texture name (text padded to 4), u32 use material,
// material name (text padded to 4), f32 texture repeat, s32 texture offset
// (float variable), u32 lit.
#pragma once

#include "effects/particle_render.h"

class CFloatBase;

class CStripRendererModule : public CParticleSystemModule {
public:
    enum EOrientation {
        eOrientation_Particle = 0,
        eOrientation_ViewDirection = 1,
        eOrientation_CameraToSegment = 2,
    };

    // One quad of the ribbon: corners 0 and 1 at the older point (plus and
    // minus its offset), 2 and 3 at the newer (minus and plus).
    struct SStripQuad {
        CVector corners[4];
        float vOlder, vNewer;
        u32 colourOlder, colourNewer;
        CMatrix newer;   // the newer record's placement (its axes as columns)
    };
    typedef void (*QuadSink)(const SStripQuad& quad, void* context);

    CStripRendererModule();
    ~CStripRendererModule() override;

    int getType() const override { return eModuleType_StripRenderer; }
    // Loads the material (material mode) or the texture.
    void cache() override;
    void render(SDisplayListCallbackInfo* info, CEffectInstance* instance) override;
    // Each particle as a sphere of its size x; the sliding ends stay inside.
    void calculateBoundingBox(CBoundingBox3D& box, CEffectInstance* instance) override;
    u32 getDisplayListFlags() const override { return lit ? 2u : 0x42u; }
    int getMemorySizeInBytes() const override { return sizeof(*this); }
    void loadBinary(CInStream& in) override;
    void removeVariablePointer(CVizarovevVariable* victim) override;

    // The ribbon's two ends and its texture scaling: v of record i (neither
    // end) is offset + repeat · (start + i · scale). A ribbon of no length
    // (or less) gives start and scale 0: nothing is divided by it.
    void getStripEndPositions(const SParticleRenderData& data, CVector* head, CVector* tail, float* start,
                              float* scale) const;
    // Walks the records oldest first and hands every quad of the ribbon,
    // in world space, to the sink. A point equal to the one before adds no
    // quad and no texture step.
    void buildStrip(const SParticleRenderData& data, const CVector& viewPosition, const CVector& viewDirection,
                    QuadSink sink, void* context) const;
    // The orientation drawn: values above 2 act as 0.
    EOrientation effectiveOrientation() const;

    static void stripRendererRenderCallback_texture(SDisplayListCallbackInfo* info);
    static void stripRendererRenderCallback_material(SDisplayListCallbackInfo* info);

    u32 stripOrientation;
    u32 destBlend;
    textureStruct texture;
    bool useMaterial;
    CParticleMaterialRef material;
    DynamicString materialName;
    f32 textureRepeat;
    CFloatBase* textureOffset;
    u32 lit;
};
