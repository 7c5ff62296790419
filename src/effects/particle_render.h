// Drawing particles: what the particle renderers share (the draw record, the
// pass gating, the placement of one particle, the pivot, size and colour,
// two batching quad builders, the frame-alignment rule, the bounding-box
// check) and the quad renderer (module type 16), which draws each particle
// of its system as one textured, coloured quad.
//
// Quads are drawn in world space under the effect node's origin at the world
// origin; a particle's position is taken through its system's frame.
//
// The quad renderer's record, after the common module record: u32 billboard
// axis (0 none, 1 about the particle's x axis, 2 about its y axis), u32
// billboard style (0 the camera's viewing direction, 1 from the camera to
// the particle; any other value acts as 0), u32 destination blend, u32 sort
// order (0 none, 1 back to front, other front to back), u32 depth write,
// u32 depth test, texture name (text padded to 4), u32 use material,
// material name (text padded to 4), u32 curved normals, f32 u flip percent,
// f32 v flip percent, s32 pivot (vector variable), u32 lit.
#pragma once

#include "core/math/box3d.h"
#include "core/math/dirmat.h"
#include "effects/particle_system.h"
#include "render/resources/texture_struct.h"
#include "render/scene/render_context.h"

class CAnimatedTextureModule;
class CMaterial;
class CVectorBase;
struct SD3DLVertex;
struct SVertexBasis;
struct SZfaFrameInstance;

enum EBillboardAxis { eBillboardAxis_None = 0, eBillboardAxis_X = 1, eBillboardAxis_Y = 2 };
enum EBillboardStyle { eBillboardStyle_ViewDirection = 0, eBillboardStyle_CameraToParticle = 1 };

// One call's draw record, carried to the callbacks as a local node's data.
struct SParticleRenderData {
    CEffectInstance* instance;
    CParticleSystem* system;
    SParticleSystemInstance* block;
    CParticleSystemModule* renderer;
    SZfaFrameInstance* rendererFrame;   // null: the renderer has no frame
    SZfaFrameInstance* systemFrame;     // null: the system has none
};

// Render modes 0 and 3 are the first passes.
bool isFirstPass(ERenderMode mode);
// The multi-texture blend of this pass: in render mode 3 the context's
// default blend, or its light-pass blend with a current light.
void setMultiTextureBlend(SDisplayListCallbackInfo* info);
// The alpha byte scaled by f (truncated); the colour bytes kept.
u32 blendAlpha(u32 argb, float f);

// Which way the renderer's frame aligns its particles: its first parent
// frame being a velocity frame or a face-camera frame. A renderer without a
// frame, or in a frame without a parent, aligns nothing.
void getFrameAlignment(const CVizarovevModule* renderer, bool* alongVelocity, bool* faceCamera);

// The rotation that places one particle in the world (columns its axes).
void getParticleToWorld(CMatrix& out, char* record, SZfaFrameInstance* rendererFrame, SZfaFrameInstance* systemFrame,
                        CParticleSystemModule* renderer, CParticleSystem* system, bool alongVelocity, bool faceCamera,
                        EBillboardAxis axis, EBillboardStyle style);

// Batches of quads of four consecutive vertices in the renderer's shared
// temporary buffer. Corner k of a quad is vertex count + 3 − k. A builder
// destroyed with vertices waiting is fatal "CQuadBuilder - Data left".
class CQuadBuilder3 {
public:
    enum { kMaxVertices = 8188 };
    explicit CQuadBuilder3(int unused = 0);
    ~CQuadBuilder3();
    void start() {}
    void position(int corner, const CVector& p);
    void uv(int corner, float u, float v);
    void color(int corner, u32 argb);
    // Mode 0 ends the quad, drawing when the batch is full; 1 ends it and
    // draws; 2 draws without adding.
    void end(int mode);
    void allDone();
    int pending() const { return count; }

private:
    SD3DLVertex* corner(int k) const;
    SD3DLVertex* vertices;
    int count;
};

class CBumpQuadBuilder3 {
public:
    enum { kMaxVertices = 3851 };
    explicit CBumpQuadBuilder3(int unused = 0);
    ~CBumpQuadBuilder3();
    void start() {}
    void position(int corner, const CVector& p);
    void position(int corner, float x, float y, float z);
    void u1v1(int corner, float u, float v);
    void color(int corner, u32 argb);
    void normal(int corner, const CVector& n);
    void du(int corner, const CVector& d);
    void dv(int corner, const CVector& d);
    void end(int mode);
    void allDone();
    int pending() const { return count; }

private:
    SVertexBasis* corner(int k) const;
    SVertexBasis* vertices;
    int count;
};

// The draw record of a renderer's call: false when its system has no
// particles in the instance.
bool fillParticleRenderData(SParticleRenderData& data, CParticleSystemModule* renderer, CEffectInstance* instance);
// What a renderer draws with, loaded: in material mode the named material
// (one reference, or null with "VIZAROVEV: Invalid material name" or
// "VIZAROVEV: Failed to load material" in the debug output), else the
// texture, when it has a name, cached; null then.
CMaterial* cacheParticleLook(bool useMaterial, const DynamicString& materialName, textureStruct* texture);

// The material a renderer draws with, holding its one reference of the
// material cache: given back when the look is cached again and when the
// renderer goes.
class CParticleMaterialRef {
public:
    CParticleMaterialRef() = default;
    CParticleMaterialRef(const CParticleMaterialRef&) = delete;
    CParticleMaterialRef& operator=(const CParticleMaterialRef&) = delete;
    ~CParticleMaterialRef() { drop(); }

    // Gives back the reference held, then loads the look (cacheParticleLook).
    void cache(bool useMaterial, const DynamicString& materialName, textureStruct* texture);
    void drop();

    CMaterial* get() const { return material; }
    CMaterial* operator->() const { return material; }
    explicit operator bool() const { return material != nullptr; }
    bool operator!() const { return material == nullptr; }

private:
    CMaterial* material = nullptr;
};

// An invalid box (inverted, or wider than 1,000,000) prints the message and
// becomes the box at the origin.
void checkParticleBoundingBox(CBoundingBox3D& box, const char* message);

// Whether the quad renderer's box grows by its copy built for hosts with
// AVX2 (both copies give the same bits); it does from start-up when the
// host has it. Answers whether it now does.
bool particleBoundsUseWide(bool wide);

class CQuadRendererModule : public CParticleSystemModule {
public:
    CQuadRendererModule();
    ~CQuadRendererModule() override;

    int getType() const override { return eModuleType_QuadRenderer; }
    // Loads its material or texture, finds its animated-texture sibling and
    // sets its attributes: position, initialSize, age and lifetime, and the
    // flags with the new hook when a flip percentage is neither 0 nor 100.
    void cache() override;
    void render(SDisplayListCallbackInfo* info, CEffectInstance* instance) override;
    void calculateBoundingBox(CBoundingBox3D& box, CEffectInstance* instance) override;
    // 2 when lit, else 0x42.
    u32 getDisplayListFlags() const override { return lit ? 2u : 0x42u; }
    int getMemorySizeInBytes() const override { return sizeof(*this); }
    void loadBinary(CInStream& in) override;
    void removeVariablePointer(CVizarovevVariable* victim) override;
    // Draws the flip bits of a new particle.
    void processNew(CEffectInstance* instance, SParticleSystemInstance* block, float dt, char* record) override;

    // Sorts the records by view depth in the sort order.
    void sortParticleList(SParticleSystemInstance* block);
    // Whether this render mode sorts, given the module's order and blend.
    bool sortsIn(ERenderMode mode) const;
    static void quadRendererRenderCallback_texture(SDisplayListCallbackInfo* info, int pass);
    static void quadRendererRenderCallback_material(SDisplayListCallbackInfo* info, int pass);
    static int particleZBackToFrontCmpFunc(const void* a, const void* b);
    static int particleZFrontToBackCmpFunc(const void* a, const void* b);

    // Texture coordinates of a particle in a pass: the frame drawn and the
    // flips. frameBlendAlpha is the factor of the colour's alpha.
    struct SQuadUV {
        float uL, uR, vT, vB;
        float alpha;
    };
    SQuadUV quadUV(char* record, int pass) const;

    u32 billboardAxis;
    u32 billboardStyle;
    u32 destBlend;
    u32 sortOrder;
    bool depthWrite;
    bool depthTest;
    textureStruct texture;
    bool useMaterial;
    CParticleMaterialRef material;
    DynamicString materialName;
    bool curvedNormals;
    f32 uFlipPercentage;
    f32 vFlipPercentage;
    CVectorBase* pivot;
    u32 lit;
    CAnimatedTextureModule* animatedTexture;
};
