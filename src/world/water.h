// The level's global water: an endless horizontal plane at a still height
// whose waves are a precomputed animation read from a ".wdf" file beside the
// level set. It answers height queries, advances one stored frame per
// simulation step, and draws itself (water_render.cpp) as a 31 x 31 window
// of patches round the camera whose detail falls with distance, a flat ring
// out to the horizon, and a fake reflection of the sky and of the last frame.
//
// The ".wdf" file (little-endian):
//   char[4] "WDF2", u32 frames per second, u32 length in seconds (both only
//   printed), u32 frame count F (at least 1), u32 grid size N (1..128), f32
//   height scale, then F frames of N rows (along z) of N s8 samples (along x).
// A sample s stands for a height of scale · s above the still height. The
// grid's cells are 2.5 units; a patch is 16 x 16 cells (40 units).
#pragma once

#include "console/types.h"
#include "core/math/vector.h"
#include "core/text/woxstring.h"
#include "platform/gx/vertex_formats.h"

class CDisplayList;
class CDisplayListScene;
class CInStream;
class CMaterial;
class CMatrix;
class CStrList;

// The index pattern of one patch at one detail level and edge mask.
struct SWaterPatch {
    int triangleCount;
    u16* indices;   // three per triangle
};

// One patch of the drawn window.
struct SPatchInfo {
    int level;     // 0..4
    int mask;      // edges that border a coarser neighbour
    int visible;
};

// What the level tells the water about itself.
struct SWaterLevelSettings {
    u32 colour;                 // 0x00RRGGBB of the surface
    float opacity;              // of the surface, 0..1
    CVector lightDirection;     // the one light that shades the waves
    bool useMaterial;           // the level names a water material
    char materialName[64];
};

extern const char kWaterRefractionMaterialName[];   // "water_refract_mask"

class CWater {
public:
    enum {
        kCellsPerPatch = 16,
        kWindowPatches = 31,
        kMaxGridSize = 128,
        kLevels = 5,
        kMasks = 16,
        kRingVertices = 441,          // 21 x 21
        kRingTriangleCapacity = 800,
    };
    // Edge-mask bits: the side that borders a coarser neighbour.
    enum { kEdgeFirstColumn = 1, kEdgeLastRow = 2, kEdgeLastColumn = 4, kEdgeFirstRow = 8 };

    CWater();
    ~CWater();

    // Reads "sets\<base name of setName>.wdf": false with "Can't open %s."
    // when it is missing, or the reader's reason.
    bool loadBinary(const char* setName, String& error);
    // Reads a ".wdf" from the stream: false with the reason for a wrong
    // magic, a grid size of 0 or above 128, no frames, frames that cannot fit
    // in memory, or data that ends early (nothing stays loaded then).
    bool loadBinary(CInStream& in, String& error);
    // Loads the level's water material and the refraction mask material
    // when the level names one; false when one is missing.
    bool cache(String& error, CStrList& warnings);
    // Frees the animation and releases both materials.
    void kill();
    void process(float);   // one stored frame a call, whatever the time step
    void setHeight(float height, float) { stillHeight = height; }
    // Whether the level has water; with it the animated height at p into
    // *height when that is not null.
    bool getHeight(const CVector& p, float* height) const;
    // The animated height at p; without water or frames the level's lowest y.
    float getDynamicHeight(const CVector* p) const;

    // Loading's steps. allocMemory frees first; a failed allocation is fatal.
    void allocMemory(int frames, int size);
    void freeMemory();
    void setupGeometry();
    static void buildPatch(SWaterPatch* patch, int level, int mask);

    // ---- Drawing (water_render.cpp) --------------------------------------------------
    // Whether a room the scene shows can show the surface, the waves' reach
    // and the far ring's drop toward the eye included: it must reach above
    // the floor of one of the scene's visible rooms (a room without a sky
    // seen inside its box) and meet the scene's view volume. A level without
    // rooms always can. The lit pass draws the water only then.
    bool canBeSeen(const CDisplayListScene& scene) const;
    // The lowest and highest heights the drawn surface reaches for an eye
    // at eyeY: the still height, the waves, and the far ring up to 20 units
    // toward the eye.
    void drawnHeights(float eyeY, float* lowest, float* highest) const;
    // The whole water pass of the view's lit scene.
    void render(CDisplayList& list, CDisplayListScene* scene);
    void setupFakeReflectionRenderTexture(CDisplayList& list, CDisplayListScene* scene);
    // Picks each patch's detail level and stitched edges for the camera at
    // eye; the window starts at the stored first patch.
    void buildPatchWindow(const CVector& eye, SPatchInfo* window) const;
    // Where the window starts for a camera at eye (stored in the water).
    void placeWindow(const CVector& eye);
    void renderWaterWii(SPatchInfo* window);
    void renderStillWater(CVector* centre);
    // A water-coloured plane over the sky box, so that the horizon below the
    // sky is water; under the surface a fog wall and a depth clear follow.
    void renderOverSkyBox();
    void renderPlane(u32 colour, float heightOffset, float texelSize);

    // The sample of the current frame at grid cell (x, z), the grid
    // repeating every N cells.
    int sample(int x, int z) const;
    int getCurrentFrame() const { return currentFrame; }
    int getFrameCount() const { return frameCount; }
    int getGridSize() const { return gridSize; }
    float getStillHeight() const { return stillHeight; }

    int ringVertexCount;
    int ringTriangleCount;   // 800 capacity until the ring is built, then 792
    SVertex* ringVertices;
    u16* ringIndices;
    int cameraCellX, cameraCellZ;
    u8 enabled;
    float stillHeight;
    int currentFrame, frameCount, gridSize;
    int firstPatchX, firstPatchZ;
    CMaterial* waterMaterial;
    CMaterial* refractionMaskMaterial;
    SWaterLevelSettings level;

    static s8* precomp;                      // frameCount x N x N
    static s8 lowestSample, highestSample;   // over every frame of precomp
    static float pcMult;                     // height scale
    static SWaterPatch* pat[kLevels];        // 16 patterns a level, by edge mask
    static float lodLevel[kLevels];          // squared distance limits
};

// The fog wall's distance below the surface: the fog's end, no farther than
// the far plane, and no farther than 1024 beyond a far plane past 1024.
float waterFogWallDistance(float fogEnd, float farClip);

extern CWater ourWater;
extern CWater* gWater;
