// The records that travel with every pass of the scene: the render mode a
// node's callback is told, the view's rendering options, and the render
// context handed to every mesh and model draw of one pass.
//
// A display-list callback's info begins with a render context (it derives
// from SRenderContext), so every callback may read its info as one.
#pragma once

#include "console/types.h"
#include "core/math/vector.h"

class CBasicLightInfo;
class CBonePacket;
class CDisplayList;
class CMaterial;
class CMesh;
class CRenderPacket;
class CXForm;
struct SDisplayListCallbackInfo;
struct SMorph;

// The submission mesh drawing hands its packet lists to (at most 256 a
// call): CRenderPacket::renderPacketList.
extern void (*gRenderPacketListFunction)(CRenderPacket* const* packets, int count);
// Draws skinned packets; off leaves them out (for debugging).
extern bool gRenderBoneMeshes;

// Which pass is running. The view's passes store the named values; the mesh
// renderer and the level's callbacks switch over 0 to 15, the others being
// the accumulate-light passes (4 and 9) and modes nothing stores here.
enum ERenderMode : int {
    eRenderModeDefault = 0,      // outside the view's passes: normal lit drawing
    eRenderModeNodeShadow = 1,   // flat colour from the light's camera into the node-shadow texture
    eRenderModeLitGen2 = 3,      // lit and textured with the lights chosen per object
    eRenderModeDepth = 8,        // depth only, through the world-to-light matrix
    eRenderModeRaw = 11,         // bare geometry under the caller's state
};

enum ELightingMode : int {
    eLightingModeLevel = 0,    // lights chosen per object from the level and the dynamic-light queue
    eLightingModeBasic = 1,    // everything lit by a fixed two-light rig
    eLightingModeUnlit = 2,    // hardware lighting off
    eLightingModeProbes = 5,   // as 0, with the ambient of objects from the room's lighting probes
};

// Multi-texture blends as the context names them. The back end draws only
// some numbers; getBackEndMultiTextureBlend settles the others.
enum EMultiTextureBlend : int {
    eMultiTextureBlendNone = 0,
    eMultiTextureBlendDepth = 44,          // the depth pass
    eMultiTextureBlendLit = 50,            // lit by the hardware lights (fixed lighting, classes 3 and 6)
    eMultiTextureBlendDefault = 62,
    eMultiTextureBlendLightMapped = 66,    // geometry classes 1 and 4
    eMultiTextureBlendVertexLit = 67,      // geometry classes 2 and 5
};

// The blend the back end draws for a context's blend: the numbers its table
// holds stand for themselves; 62 (which it has no program for) becomes 50,
// the lit blend of geometry without light maps, and any other number,
// 44 included, becomes 0, plain texturing. Selecting a number outside the
// table is fatal in the back end, so passes select through this.
int getBackEndMultiTextureBlend(int blend);

// The per-view rendering switches. A view holds one, copies it into the
// display list each frame, and every pass copies it into its context.
struct SRenderOptions {
    ELightingMode lightingMode;
    // Modes 1 and 2: the level's lights are not chosen per object, and every
    // geometry-class blend of a context becomes 50.
    bool fixedLighting;
    // The view leaves out a light-mapped light that does not light actors.
    bool skipLightMappedLights;
    bool probeAmbient;           // mode 5: ambient from the room's lighting probes
    int  lightingGeneration;     // always 2: the only lighting code this system runs
    bool useRoomLights;          // the view gathers the lights of the visible rooms
    bool usePortalVisibility;    // false: trivial visibility and no portal culling
    bool postProcessMainScene;
    bool seeThrough;             // the lit pass drawn at half opacity
    // 0 the level's visible geometry, 1 its collision geometry, other both;
    // 2 draws only the collision faces of parts flagged see-through.
    int  collisionGeometryMode;
    // How drawn collision faces are coloured: 2 white, 3 by part, 4 by
    // face, 5 highlighted by part flags, 6 (the default) by ground type.
    int  collisionColourMode;
    bool showDoorways;           // the level adds a node for each doorway

    // The start values; collisionGeometryMode is startCollisionGeometryMode.
    void setDefaults();
    // What setDefaults gives collisionGeometryMode (the program's
    // arguments may ask for the collision triangles).
    static int startCollisionGeometryMode;
    // Stores the mode (any value but 1, 2 and 5 stores 0) and the switches
    // that go with it.
    void setLightingMode(int mode);
    // How the light casts shadows under these options: 0 none, 3 the
    // lighting generation 2 method, 1 the other.
    int getLightShadowMethod(const CBasicLightInfo* light) const;
};

// A mirror whose reflection a scene draws, as the scenes know it: the mirror
// actors implement it (actors/mirror.h).
class ISceneMirror {
public:
    // The texture the reflection is drawn into.
    virtual int getTextureIndex() const = 0;
    // The mirror's plane: normal · p + offset = 0.
    virtual const CVector& getPlaneNormal() const = 0;
    virtual float getPlaneOffset() const = 0;

protected:
    ~ISceneMirror() = default;
};

struct SRenderContext {
    enum { kGeometryClasses = 6 };

    ERenderMode renderMode;
    CBasicLightInfo* light;       // the light of a per-light pass (modes 4 and 9)
    ISceneMirror* mirror;         // the mirror being reflected, in its scene
    CBasicLightInfo* moonLight;   // the display list's moon when it lights this frame
    // The blend of each lighting class of level geometry, in the order of
    // classes 1, 4, 2, 5, 3, 6 (1 and 4 light-mapped, 2 and 5 vertex-lit).
    EMultiTextureBlend geometryClassBlend[kGeometryClasses];
    EMultiTextureBlend depthPassBlend;
    EMultiTextureBlend lightPassBlend;
    EMultiTextureBlend defaultBlend;
    SRenderOptions options;

    // Every field zero, the default options, then the blends.
    void reset();
    void setRenderOptions(const SRenderOptions& o);
    // The class blends from the options, and the default blend.
    void determineMultiTextureBlendModes();
    // Makes a blend current in the renderer, settled to one the back end draws.
    static void selectMultiTextureBlend(int blend);
    // Lighting modes 1 and 2: the fixed two-light rig (mode 2 with hardware
    // lighting off). Other modes only switch lighting on.
    void applyBasicLightingState() const;

    // Draws mesh i with material i as the render mode asks: the lit modes
    // select each material and cull each mesh's box; the shadow and depth
    // modes leave blended materials out; modes 2, 5, 6, 7, 10, 13 and any
    // above 14 draw nothing. With xforms (one per mesh) each mesh is drawn
    // under its transform; without, meshes are drawn in batches of up to
    // 256, a batch with clipping once one of its meshes crosses the view's
    // edge.
    void renderMesh(CMesh** meshes, CMaterial** materials, int count, const CXForm* xforms) const;
    // Skinned packets, with the bone palette loaded; runs of one material
    // are drawn in one call. Modes 2, 5, 6, 7, 10 and any above 15 are fatal.
    void renderBoneMesh(CBonePacket** packets, CMaterial** materials, int count) const;
    // One packet; its owner has blended the morph into the vertices.
    void renderBoneMeshMorph(CBonePacket* packet, CMaterial* material, const SMorph* morph) const;
    void renderBoneMeshCommon(CBonePacket** packets, CMaterial** materials, int count, const SMorph* morph) const;
};
