// Skinned (deformable) models: the shared, read-only description of one
// skinned model: its geometry in bone packets (render packets drawn with a
// bone palette), the materials they use, the switchable parts with their
// boxes, named tags, the home origins of the bones and the skeleton it is
// bound to. Read from "skeletal\<name>.bfm" or from "_dfm" / "sdfm" package
// chunks through the model cache, which shares each model between instances.
//
// ".bfm" file (little-endian): four version words (model 20, material 25,
// render packet 9, bone packet 6); the asset build dependency list; the
// counts of LODs (at most 1), parts (200), bones (200), materials, tags,
// bone palettes and morph names; per LOD two parameters; the skeleton's
// name (char[128]); the parts (char[30] name, i32 bone, 6 f32 box in the
// bone's canonical frame); the tags (char[24] name, i32 bone, 16 f32
// tag-to-bone transform); the material references; per bone its origin
// relative to its parent, a box, an integer and a child bone; the palettes
// (i32 count of at most 128, the bone indices); the morph names (char[64]);
// per LOD the bone packet count (at most 600) and the bone packet headers;
// zero bytes to a multiple of 16 from the start; the packets' data.
#pragma once

#include "console/types.h"
#include "core/math/box3d.h"
#include "core/math/vector.h"
#include "core/math/xform.h"
#include "render/resources/mini3d_vertex.h"

class CBonePacket;
class CInStream;
class CMaterial;
class CSkeleton;
class CStrList;
struct SSkeletonBone;
class String;
struct SGetPoseInfo;
enum EPlatform : int;

class CDeformableModel;
class CDisplayList;
class CDisplayListNode;
class CRenderPacket;
struct SDisplayListCallbackInfo;
struct SMorph;
struct SRenderContext;

// How an instance is drawn; setDefaults gives the values after each field.
struct SDeformableModelRenderOptions {
    void setDefaults();

    bool drawOpaque;                 // true: packets of materials with alpha mode 0 or 1
    bool drawTransparent;            // true: packets of materials with a higher alpha mode
    s32 lod;                         // -1: chosen (direct path) or 0 (display-list path)
    CMaterial** materials;           // null: the instance's palette
    CRenderPacket** auxiliaryPackets;   // null; accepted, never drawn
    const CDeformableModel* model;   // null: the instance's (display-list path only)
};

// The user data of an instance's display-list node, built in the list's
// arena and followed there by the bone matrices, the packet pointers and
// the material pointers it points at: the instance may be posed again
// while the list is drawn.
struct SDeformableModelDisplayListData {
    const CDeformableModel* model;
    const CXForm* matrices;
    s32 packetCount;
    CBonePacket** packets;
    CMaterial** materials;
    SMorph* morph;   // null

    void render(const SDisplayListCallbackInfo* info) const;
};

class CDeformableModel {
public:
    enum {
        kVersion = 20,
        kBonePacketVersion = 6,
        kMaxLods = 1,
        kMaxParts = 200,
        kMaxBones = 200,
        kMaxPackets = 600,
        kNameSize = 80,
        kMorphNameSize = 64,
        kGeometryTypes = 2,   // the material geometry kinds of a skinned model
    };

    struct SLod {
        s32 parameters[2];   // 1 and 0 after allocMemory; read, kept, unused
        s32 bonePacketCount;
        CBonePacket* bonePackets;
    };
    struct SPart {
        char name[30];
        s32 bone;             // the bone the part moves with
        CBoundingBox3D box;   // in that bone's canonical frame
    };
    struct STag {
        char name[24];
        s32 bone;
        CXForm tagToBone;
    };

    CDeformableModel();
    virtual ~CDeformableModel();
    // Reference counting of the model cache's entries; nothing here.
    virtual void addRef() {}
    virtual void removeRef() {}

    // Frees the old contents and allocates for the counts. False with the
    // reason: a LOD without material ("CDeformableModel::allocMemory - must
    // have one texture"), more than 200 parts or 1 LOD ("Too many parts in
    // CDeformableModel::allocMemory.  Max is %d, requested %d.", "Too many
    // LODs ..."); no memory is fatal.
    bool allocMemory(int lodCount, int materialCount, int partCount, int tagCount, int morphNameCount,
                     String& error);
    // Frees the packets, palettes, materials, morph names and tags, lets go
    // of the skeleton and clears the names and per-bone arrays.
    void freeMemory();

    // Reads the four version words and compares them in file order; false
    // with "Incorrect .bfm version %d - current version is %d" (".mtb",
    // "render packet", "bone packet") at the first that differs.
    bool loadBinaryHeaderVersion(CInStream& in, String& error, EPlatform platform);
    // Reads everything up to the packets' data and the padding after it.
    // Every structural fault is refused with the reason, and nothing read
    // stays: the versions ("Error loading '%s'.  %s"), counts beyond the
    // tables, indices outside what they name, damaged materials or packets.
    bool loadHeader(CInStream& in, const char* modelName, String& error);
    // Reads the packets' data; false with the reason.
    bool loadData(CInStream& in, String& error);
    // Reads "skeletal\<name with the extension .bfm>"; false with "Can't open
    // file '%s'" when there is none, or with "'skeletal\<file>' is damaged:"
    // and the reason.
    bool load(const char* modelName, String& error);
    // Binds the skeleton the model names through the skeleton cache, then
    // caches the materials and the skeleton's sounds and effects; false with
    // the reason ("Can't cache skeleton %s.  %s", a material's).
    bool cache(String& error, CStrList& warnings);
    bool cache(bool flag, String& error, CStrList& warnings);
    // Holds a reference on the skeleton (null is fatal) and works out the
    // bones' home origins in body space. Always true.
    bool setSkeletonPtr(CSkeleton* skeleton, String& error);
    // The bound skeleton; fatal "Tried to do something with the skeleton, but
    // skeleton ptr not set!" when none is.
    CSkeleton* getSkeletonPtr() const;
    // The bound skeleton or null, for callers that may find none.
    CSkeleton* findSkeletonPtr() const { return skeleton; }

    const char* getName() const { return name; }
    int getPartCount() const { return partCount; }
    // No range check.
    const SPart& part(int index) const { return parts[index]; }
    // -1 for a name no part has; with error "Can't find part %s in model %s".
    int findPartByName(const char* partName, char* error) const;
    int findTagByName(const char* tagName) const;
    int determineLod(const CBoundingBox3D&) const { return 0; }
    // The skeleton's pose, with the model's home origins added to the bones
    // of the request's set (all bones when it names none).
    void getPoseFrame(const SGetPoseInfo& info) const;
    // The body-space box of the parts that are on (their boxes placed by
    // their bones' canonical-to-body transforms); (-1,-1,-1)-(1,1,1) when no
    // part is on. The skeleton must be bound.
    void calcBoundingBox(CBoundingBox3D* box, const CXForm* matrices, const bool* partOn) const;
    // The first hit, as a fraction in (0, 1], of the segment start ... start
    // + delta with the box of a part that is on; 1.01 for none. A hit sets
    // intersectedPart and intersectionNormal (body space, unit length);
    // without one they keep their values.
    float approxRayTrace(const CVector* start, const CVector* delta, const CXForm* matrices,
                         const bool* partOn) const;
    // The distance from the point to the nearest box of a part that is on
    // (0 inside one), the nearest point of it in closest when given and the
    // part in intersectedPart; 1e15 and part -1 when no part is on.
    float approxFindDistanceToPoint(const CVector& point, const CXForm* matrices, const bool* partOn,
                                    CVector* closest) const;
    // Draws the selected packets of the LOD (shown by a part that is on,
    // hidden by none, their material passing the options' switches) in
    // batches of one bone palette, uploading a palette only when it changes.
    // Fatal without a skeleton or with a null material slot; render mode
    // 13, or no render context, draws nothing.
    void render(const CXForm* matrices, const bool* partOn, SMorph* morph, const SRenderContext& context,
                const SDeformableModelRenderOptions& options, int flags, const void* decals) const;
    void renderCommon(const CXForm* matrices, const bool* partOn, SMorph* morph,
                      const SDeformableModelRenderOptions& options, const SRenderContext* context, int flags,
                      const void* decals) const;
    // Draws a display-list node's data: the palette taken from the data's
    // matrices, the instance the node's owner.
    void renderDisplayListData(const SDisplayListCallbackInfo* info, const SDeformableModelDisplayListData* data,
                               const void* decalData) const;
    // The packets of the LOD that the part flags and the options select, in
    // order, with their materials; at most 600.
    int selectPackets(int lod, const bool* partOn, CMaterial** materials, const SDeformableModelRenderOptions& options,
                      CBonePacket** packets) const;

    // The part's canonical frame to body space for the bone matrices.
    void partToBody(int part, const CXForm* matrices, CXForm* out) const;
    static constexpr float kNoRayHit = 1.01f;
    static s32 intersectedPart;
    static CVector intersectionNormal;

    // The model, its parts and packet records, and (unless excluded) the
    // packets' data, in bytes.
    int getMemoryUsage(int lod, bool excludePacketData) const;

    s32 lodCount;
    SLod lods[kMaxLods];
    s32 materialCount;
    CMaterial** materials;
    CVector boneOrigins[kMaxBones];       // relative to the parent bone
    CVector bodyBoneOrigins[kMaxBones];   // in body space, once bound
    s32 partCount;
    SPart parts[kMaxParts];
    s32 bonePaletteCount;
    SBonePalette* bonePalettes;
    s32 morphNameCount;
    char** morphNames;
    CBoundingBox3D boneBoxes[kMaxBones];  // read, kept, unused
    s32 boneValues[kMaxBones];            // read, kept, unused
    s32 tagCount;
    STag* tags;
    char skeletonName[128];
    char name[kNameSize];
    s32 childBones[kMaxBones];            // a child of each bone, -1 none
    s32 headerSize;                       // from the version word to the end of the padding
    bool streaming;                       // only the header came, from an "sdfm" chunk
    s32 boneCount;                        // from the file

private:
    bool readHeader(CInStream& in, const char* modelName, String& error);
    CDeformableModel(const CDeformableModel&) = delete;
    CDeformableModel& operator=(const CDeformableModel&) = delete;
    void freeBonePackets();
    void clearBoneArrays();

    CSkeleton* skeleton;
};

// The canonical-to-body transform of a bone with body matrix body: Kᵀ × body
// with body's translation, K the bone's track axis matrix.
void computeCanonicalToBody(const SSkeletonBone& bone, const CXForm& body, CXForm* out);
