// The records every pass of the scene hands to what it draws: the render
// mode that tells a drawable which pass runs, the view's render options and
// the render context through which meshes are drawn. The scene's views,
// lights and passes fill more of these as they are built; what is here is
// what drawing a mesh needs.
#pragma once

class CMaterial;
class CMesh;
class CXForm;

enum ERenderMode : int {
    eRenderModeDefault = 0,      // outside the view's passes: lit geometry
    eRenderModeNodeShadow = 1,
    eRenderModeLitGen2 = 3,
    eRenderModeDepth = 8,
    eRenderModeRaw = 11,         // bare geometry, no material
};

struct SRenderOptions {
    void setDefaults() {}
};

struct SRenderContext {
    enum { kMaxBatch = 256 };

    // Render mode 0 and the default options.
    void reset();
    void setRenderOptions(const SRenderOptions& o) { options = o; }

    // Draws count meshes, mesh i with material i (null: no selection); with
    // transforms, each mesh under its own. The lit modes (0 and 3) select
    // each material as it changes, culling each mesh by its box and keeping
    // the renderer's lighting state; the raw mode (11) draws the geometry
    // alone; the other modes belong to passes not built here and draw
    // nothing. Without transforms the meshes go to the back end in lists of
    // at most 256.
    void renderMesh(CMesh** meshes, CMaterial** materials, int count, const CXForm* xforms) const;

    ERenderMode renderMode;
    SRenderOptions options;
};
