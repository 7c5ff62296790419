// Models: rigid, optionally animated objects read from ".smb" files in
// "models". A model is a list of parts (each a mesh drawn with one material
// of the model's palette), collision parts (collision meshes without
// graphics) and tags (named points), a bounding box and, for an animated
// model (more than one frame, or tags), every node's rotation and
// translation at every frame. Nodes are numbered parts first, then
// collision parts, then tags. Models are shared through the model cache
// (model_cache.h); instances (model_instance.h) hold the per-object state.
//
// The file (little-endian, every field swapped on load):
//   1. five int32 versions: model 19, material 25, mesh 2, render packet 9,
//      collision mesh 6;
//   2. the asset build dependency list;
//   3. int32 part, collision part, tag, material and frame counts, float
//      frame rate;
//   4. the material records (material_cache.h);
//   5. per collision part: char[48] node name, the collision mesh record;
//   6. per tag: char[48] node name;
//   7. the model's box: float minimum x, y, z, maximum x, y, z;
//   8. per part: char[48] node name, int32 material index, the mesh header
//      (mesh.h);
//   9. an animated model only: u16 part-tree entry per node, then for each
//      frame and node a rotation (float w, x, y, z) and a translation;
//  10. zeros up to a multiple of 16 bytes from the record's start;
//  11. per part its render packet data, then its morph targets' vertices.
//
// The collision mesh record: int32 version 6, int32 node, int32 vertex
// count, int32 triangle count, the vertices (three floats each), three u16
// vertex numbers per triangle, one byte per triangle, then (when both
// counts are above 0) the triangle tree block (collision/portbvt.h).
#pragma once

#include "console/types.h"
#include "core/containers/woxarray.h"
#include "core/math/box3d.h"
#include "core/math/quat.h"
#include "core/math/xform.h"

class CBoundingVolumeTree;
class CCollisionInfo;
class CInStream;
class CMaterial;
class CMesh;
class CMorphTarget;
class COutStream;
class CStrList;
class String;
struct SRenderContext;
enum EPlatform : int;

// Which parts a draw includes: opaque ones, transparent ones (a material
// whose alpha mode is above 1), and an optional palette replacing the
// model's, indexed alike.
struct SModelRenderOptions {
    void setDefaults()
    {
        renderOpaque = true;
        renderTransparent = true;
        materials = nullptr;
    }
    bool renderOpaque;
    bool renderTransparent;
    CMaterial** materials;
};

// The collision geometry of a model's node (and, in the level, of rooms).
class CCollisionMesh {
public:
    enum { kVersion = 6, kMaxVertices = 0x10000, kMaxTriangles = 0x100000 };

    CCollisionMesh();
    ~CCollisionMesh();
    void freeMemory();
    // Reads the record; a wrong version is fatal "CCollisionMesh::loadBinary
    // - Bad version %d must be %d", like any other damage (readBinary's
    // reason).
    void loadBinary(CInStream& in);
    // The same, false with the reason: the version message, "CCollisionMesh
    // - %d vertices and %d triangles is not valid", "CCollisionMesh - vertex
    // %d of triangle %d is not one of its %d vertices", "CCollisionMesh -
    // the record is cut short" or the triangle tree's.
    bool readBinary(CInStream& in, String& refusal);

    CBoundingVolumeTree* tree;
    s32 vertexCount;
    CVector* vertices;
    s32 triangleCount;
    u16* indices;            // three per triangle
    u8* triangleBytes;       // one per triangle, kept for the collision queries
    CBoundingBox3D box;      // of the vertices
    s32 node;                // the node the mesh belongs to

private:
    CCollisionMesh(const CCollisionMesh&) = delete;
    CCollisionMesh& operator=(const CCollisionMesh&) = delete;
};

// The query against a model's collision mesh (its tree's walk,
// CCollisionInfo::intersectBVT); null meshes and meshes without a tree
// answer false.
bool intersectCollisionMesh(CCollisionInfo& query, const CCollisionMesh* mesh);

class CModel {
public:
    enum {
        kNameSize = 48,
        kVersion = 19,
        kMeshVersion = 2,
        kPacketVersion = 9,
        kCollisionVersion = 6,
        kMaxParts = 10000,       // the immediate draw's lists
        kMaxNodes = 0xFFFF,      // the part tree's u16 entries
        kMaxAnimationKeys = 0x40000,   // nodes x frames
    };

    struct SPart {
        CMesh* mesh;
        s32 materialIndex;
    };

    CModel();
    virtual ~CModel();
    // An empty model: no parts, frame count 1, frame rate 30, geometry mask 1.
    void construct();

    // Frees everything, then sizes the model (allocation failures are fatal
    // "CModel::allocMemory - Out of memory" and its siblings).
    void allocMemory(int parts, int collisionParts, int tags, int materials, int frames, int);
    void allocAnimationMemory(int frames, bool force);
    void freeAnimationMemory();
    // Releases everything, the palette's materials included.
    void freeMemory();

    // Loads "models\<name>.smb" (the extension changed): false with the
    // reason, a damaged file included ("Name %s is %d characters long. Max
    // is %d", "Can't open file %s\%s", a version message, or what is wrong).
    bool load(const char* name, String& error, CStrList& warnings);
    bool loadBinaryHeaderVersion(CInStream& in, String& error, EPlatform platform);
    // Items 1 to 10 of the file. A model that already has parts (a streaming
    // model whose data arrives now) must have as many in the file, and keeps
    // its palette.
    bool loadHeader(CInStream& in, String& error);
    // Item 11: each part's packet data.
    bool loadData(CInStream& in, String& error);

    bool isAnimated() const { return frameCount > 1 || tagCount > 0; }
    int getNodeCount() const { return parts.n() + collisionPartCount + tagCount; }
    const char* getNodeName(int node) const { return nodeNames[node]; }

    // The union of the boxes of the parts and collision parts whose status
    // is set (all when status is null), each in its node transform when
    // transforms are given; the box (-1, -1, -1) to (1, 1, 1) when empty.
    void calcBoundingBox(CBoundingBox3D* out, const CXForm* transforms, const bool* status) const;
    const CBoundingBox3D& getPartBoundingBox(int node) const;
    // The node's transform at a frame; the identity for a model that is not
    // animated or a negative node. An invalid node or frame is fatal.
    CXForm getPartToWorldMatrix(int node, int frame) const;
    // Between frames: rotations blended by slerp, translations linearly.
    CXForm getPartToWorldMatrix(int node, float frame) const;
    // A tag by name (ignoring case, tags only); false when absent.
    bool getTagToBodyMatrix(const char* tag, CXForm* out, float frame) const;
    // Node -1 gives the first collision part; null without collision parts.
    CCollisionMesh* getCollisionPart(int node) const;
    CCollisionMesh* getCollisionPartByIndex(int i) const;

    // Draws the parts whose status is set (all when null) that the options
    // allow, each under its node transform when transforms are given.
    void render(const bool* status, const CXForm* transforms, const SRenderContext& context,
                const SModelRenderOptions& options) const;
    int getMemoryUsage(int, bool excludePacketData) const;

    char name[kNameSize];
    s32 geometryTypes;
    s32 materialCount;
    CMaterial** materialPal;
    Array<SPart> parts;
    char (*nodeNames)[kNameSize];
    s32 frameCount;
    f32 frameRate;
    u16* partTree;
    CQuat** rotations;        // [frame][node]
    CVector** translations;   // [frame][node]
    s32 morphTargetCount;
    CMorphTarget* morphTargets;
    CBoundingBox3D box;
    s32 collisionPartCount;
    CCollisionMesh** collisionParts;
    s32 tagCount;
    s32 headerSize;
    s32 streaming;

private:
    CModel(const CModel&) = delete;
    CModel& operator=(const CModel&) = delete;
    bool isIncluded(int part, const bool* status, const SModelRenderOptions& options) const;
};

class CModelCacheEntry : public CModel {
public:
    s32 cacheIndex;
    s32 referenceCount;
};
