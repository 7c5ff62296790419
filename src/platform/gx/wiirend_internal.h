// State shared by the files of the GX back end. Single instance, file-level
// globals, as the console kept them; nothing outside platform/gx includes this.
#pragma once

#include "console/gx.h"
#include "console/os.h"
#include "core/math/vector.h"
#include "core/memory/profile.h"
#include "platform/gx/wiirend.h"

// ---- Screen and frame (start-up, flip) --------------------------------------------
extern int   rendgcInitialized;
extern GXRenderModeObj mode;
extern int   overScanY;
extern float efbSizeXNormal, efbSizeYNormal, efbSizeXOversized, efbSizeYOversized, efbSizeX, efbSizeY;
extern float screenScaleX, screenScaleY, scaleX, scaleY;
extern float windowX1, windowY1;
extern int   pixelsX, pixelsY;
extern int   desiredProjectionMode;   // 0 perspective, 1 orthographic
extern void* frameBuffer;
extern u32   frameBufferSize;
extern bool  frameReadyForDisplay;
extern u32   lastRetraceCount;
extern bool  enableQuickClear;
extern OSMutex renderMutex;
extern bool  oversizeEFBActive;
extern int   curRenderTextureSlot;    // the render texture being drawn into, -1 none
extern bool  renderTextureDepth;      // that drawing tests and writes depth
void setupGX(bool first);

// ---- Skeletal render cache ------------------------------------------------------------
enum {
    kSkeletalHeapSize = 1048576,
    kSkeletalCacheEntries = 512,
    kMaxFramesLoad = 786432,
    kMaxSkinnedVertices = 8192,
};
struct SSkeletalRenderCacheEntry {
    u32 frameNumber;     // currentFrameNumber when reserved
    u32 block;           // heap block address, 0 = free
    u32 key;
    const void* owner;
};
extern SSkeletalRenderCacheEntry skeletalRenderCacheEntries[kSkeletalCacheEntries];
extern int lastEntryIndex;
extern int currentFramesLoad;
extern int lastFrameRendered;
SSkeletalRenderCacheEntry* addSkeletalRenderCacheEntry(u32 key, const void* owner, int size);
// The record of this frame made for the key and owner, or null.
SSkeletalRenderCacheEntry* findSkeletalRenderCacheEntry(u32 key, const void* owner);

// ---- Texture records --------------------------------------------------------------------
enum {
    kMaxTextures = 768,
    kNumTextureStages = 36,
    kNumTexMaps = 8,
    kNoTexMap = 255,
};

class CGXTexture {
public:
    // Prepares the record for a texture of this format; with noMemory set the
    // data will be registered instead of allocated here.
    void allocate(const SAPITextureFormat* format, int noMemory);
    // Fills the image (and palette) from the engine's data of the record's type.
    void upload(const SAPITexture& source);
    void load(GXTexMapID map, GXTlut tlut, GXTexWrapMode wrapS, GXTexWrapMode wrapT);
    // Frees owned memory and GX objects and clears every field.
    void release();
    // Clears every stage-table entry that points at the record.
    void forget();

    u8* image;
    u8* palette;
    GXTexObj* gxTexture;
    GXTlutObj* gxTlut;
    u16 width, height;
    int format;          // the engine's texture type
    u8  owns;
    u16 mipLevels;
    int imageSize;       // bytes of the native image: every level (every face), rounded up to 32
    int paletteSize;
};

// How the back end holds one engine texture type: the GX format it samples,
// its palette, its faces, and what the upload does with the engine's data.
enum ETextureConversion {
    eConvertNone,         // allocated for in-place data only; the upload refuses it
    eConvertCopy,         // the console's own layout, copied as it is
    eConvertToRGBA8,      // decoded and written as RGBA8 tiles
    eConvertDXT1ToCMPR,   // the DXT1 blocks reordered into the console's compressed tiles
};
struct SNativeTexture {
    u32 gxFormat;
    u32 tlutFormat;
    int tlutEntries;      // 0: not colour-indexed
    int faces;
    int conversion;       // ETextureConversion
};
// False for a type the back end cannot draw.
bool nativeTextureOf(int type, SNativeTexture& out);
// Bytes of the native image: every level as the tiles take it, every face,
// rounded up to 32.
int  nativeImageSize(const SNativeTexture& native, int width, int height, int mipLevels);
// Writes the record's native image from the engine's data of its type (see
// platform/gx/texture_formats.h); image holds record.imageSize bytes.
void convertTextureToNative(const CGXTexture& record, const SAPITexture& source, u8* image);

extern CGXTexture textureList[kMaxTextures];
extern CGXTexture* desiredTexture[kNumTextureStages];
extern CGXTexture* lastTexture[kNumTexMaps];
extern u8 textureStageMapID[kNumTextureStages];
extern u8 clampModeS[kNumTextureStages], clampModeT[kNumTextureStages];
extern int lastTLUT;

// Bytes of a console type's palette (512 for 18 and 19, 32 for 42, else 0).
int texturePaletteSize(int format);
// Image bytes of a texture as the back end holds it (nativeImageSize); 0 for a
// type it cannot draw.
int textureImageSize(int format, int width, int height, int mipLevels);
void resetTextureStageTables();
void releaseAllTextures();
// Loads the record's GX object into the map and notes the image the map
// now reads.
void loadTextureMap(const CGXTexture& t, GXTexMapID map);
// Every map loaded with image bytes within [image, image + bytes) is loaded
// with an object that has no image instead (it samples as zero), so that the
// bytes can be freed.
void unloadTextureMapsOver(const u8* image, int bytes);

// ---- Transforms and lights ---------------------------------------------------------------
extern float posMatrix[2][3][4];
extern float nrmMatrix[2][3][4];
extern float perspectiveProjectionMatrix[4][4];
extern float orthoProjectionMatrix[4][4];
extern float screenSpaceOrthoProjectionMatrix[4][4];
extern float texMat2x4[3][2][4];
extern float texMat3x4[3][4];
extern float planarTexMat3x4[3][4];
extern float falloffTexMat2x4[2][4];
extern bool  reloadMatrices;
extern float zMin, zMax;
extern int   logicalWinX1, logicalWinY1, logicalWinXS, logicalWinYS;
extern u32   directionalLightsChanged;
extern float lightR[8], lightG[8], lightB[8];
extern GXColor ambientLightColor;
extern GXColor constantColor;
extern float specularShininess;
extern float omniRadius, omniLightColorR, omniLightColorG, omniLightColorB;
extern int   omniLightScaleFactor;     // GX TEV scale: 0 x1, 1 x2
void setIdentity3x4(float m[3][4]);
void inverseTranspose3x4(const float in[3][4], float out[3][4]);
void rebuildScreenSpaceOrtho();

// ---- Render states ------------------------------------------------------------------------
enum {
    kRenderFog = 0x08,
    kRenderBlend = 0x20,
    kRenderDepthTest = 0x40,
    kRenderDepthWrite = 0x80,
};
extern int  srcBlend, destBlend, blendMode;
extern int  zCompare;
extern int  enableFog;
extern GXColor fogColor;
extern float fogMin, fogMax;
extern bool fogModeChanged;
extern int  enableLighting;
extern int  multiTextureBlendMode;
extern int  glowStrength;
extern bool clampModeChanged;
extern bool forceZBufferOff;
extern bool materialUseVertexColor, materialUseVertexAlpha, materialUseFoliageLighting;
extern float materialEmbossTexelOffset;
extern int  materialUVChannels;
extern CVector directionalLightVector[8];
extern GXColor directionalLightColor[8];
extern const float kOmniLightMinLightLevel;

void setRenderStates(int flags, int vertexType, const SGCPacketHeader* header);
// Puts every "last sent" record of the state cache back to its start value.
void resetStateCache();

// ---- Vertex formats -----------------------------------------------------------------------
enum EWiiVertexType {
    eWiiVertexPlain = 0,
    eWiiVertexPrelit = 1,
    eWiiVertexBasis = 2,
    eWiiVertexPacket = 3,
};
enum {
    kVtxPosition = 0x1,
    kVtxNormal = 0x8,
    kVtxTex0 = 0x10,
    kVtxTexExtra1 = 0x20,
    kVtxTexExtra2 = 0x40,
    kVtxNBT = 0x80,
    kVtxLightMap = 0x400,
    kVtxColor0 = 0x20000,
    kVtxColor0Alpha = 0x40000,
    kVtxColor1 = 0x80000,
};
extern const u32 vtxFlagList[3];
extern bool directSkeletalPosNormMode;
void setupVertexDescs();
void setVertexType(int type, const SGCPacketHeader* header);
void resetVertexTypeCache();

// The first 32 bytes of a render packet's data block. Packets are used in
// place as GX reads them, so the 32-bit fields are big-endian like the
// display list and the arrays that follow.
struct SGCPacketHeader {
    u8  displayListSizeBE[4];   // the list starts 32 bytes into the block
    u8  vertexDataFlagsBE[4];
    u8  vertexArraySizeBE[4];   // the interleaved arrays follow the list
    u8  stride;
    u8  posFrac;                // 255: positions are floats
    u8  tex0Frac;
    u8  indexSize;              // 0 direct, 1 8-bit, 2 16-bit
    u8  format;                 // GX vertex format 1-7
    u8  version;                // 6
    u8  tex1Frac;               // light-map set
    u8  tex2Frac;               // set of flag 0x20
    u8  tex3Frac;               // set of flag 0x40
    u8  indicesPerVertex;
    u8  skinPad;                // 8-byte units between the arrays and the skin records
    u8  spare[9];

    u32 displayListSize() const { return gxLoadBE32(displayListSizeBE); }
    u32 vertexDataFlags() const { return gxLoadBE32(vertexDataFlagsBE); }
    u32 vertexArraySize() const { return gxLoadBE32(vertexArraySizeBE); }
    const u8* displayList() const { return (const u8*)this + 32; }
    const u8* vertexArrays() const { return displayList() + displayListSize(); }
    // Vertices of the display list's draw command (bytes 2-3 of the list).
    int displayListVertexCount() const { return displayListSize() >= 4 ? gxLoadBE16(displayList() + 2) : 0; }
    // Draws the packet with the states already set: binds the arrays (each
    // limited to the packet's array block) and calls the display list.
    void render() const;
};
static_assert(sizeof(SGCPacketHeader) == 32, "the packet header is 32 bytes");

// ---- Texture stages and the TEV program (the middle of setRenderStates) -------------------
struct STextureStageResult {
    u8   stageMap[kNumTextureStages];   // the map each stage uses in this draw, 255 none
    bool projected;
    bool detail;
    bool vertexAlphaInUse;
    bool channel0InUse;
    bool changed;                        // textures loaded or the stage choice moved
    bool skipped;                        // coordinate generators and TEV left as they were
    int  texCoordGenCount;
    int  tevStageCount;
};
// Chooses the stages, loads their textures and (unless nothing changed)
// writes the coordinate generators and the TEV program.
void setTextureStages(int flags, int vertexType, u32 vertexFlags, bool prelit, bool forced, bool sameAsLast,
                      STextureStageResult& out);
void resetTextureStageCache();
// Makes the next draw write its coordinate generators and TEV program.
void invalidateTevProgram();
bool lastUseVertexAlphaMatches(bool useVertexAlpha);
void loadGoboMatrix();
void loadPlanarReflectionMatrix();
// The four white vertices of a screen-space quad, (s0, t0) at the top left,
// with the TEV program already set; the projection and the matrix must
// already be the screen-space ones.
void renderQuadVertices(float x0, float y0, float x1, float y1, float z, float s0, float t0, float s1, float t1);

// ---- Profile tags of the back end ------------------------------------------------------------
extern ProfileTag gTagSetRenderStates, gTagSetRenderStatesTev, gTagSetRenderStatesLightConstants,
    gTagSetRenderStatesLightChannels, gTagToggle, gTagToggleDrawDone, gTagToggleVsync, gTagWriteEndOfFrame,
    gTagSetVtxDescv, gTagSetVariableDesc, gTagSetVariableFormat, gTagQuadList, gTagRenderQuadVertices,
    gTagBoneVertex, gTagBoneVertexSkin, gTagBoneVertexDispPkt, gTagBoneVertexCallDispList,
    gTagPacketRender, gTagPacketIndexSetup, gTagPacketDisplayList;

// Lock and unlock of the back end's mutex, scoped.
struct SRenderLock {
    SRenderLock() { OSLockMutex(&renderMutex); }
    ~SRenderLock() { OSUnlockMutex(&renderMutex); }
};
