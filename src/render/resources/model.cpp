/*
 * Reads models from ".smb" streams into memory, then serves their boxes, node transforms,
 * collision meshes and drawing. CModel::load opens the file and runs loadHeader, which checks
 * versions and counts, sizes the model through allocMemory and fills it; loadData then reads the
 * mesh data that follows in the same stream. The counts of parts, collision parts and tags fix the
 * node numbering that names, keys, status flags and transforms share. Damaged input returns false
 * with a reason, while a failed allocation ends in GTFO. CModel::render gathers the included parts
 * into static lists and hands them over in one draw.
 */
#include "render/resources/model.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <new>

#include "collision/portbvt.h"
#include "core/io/file_path_manip.h"
#include "core/io/record_reader.h"
#include "core/io/woxstream.h"
#include "core/io/woxstream_file.h"
#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"
#include "core/memory/scratch.h"
#include "core/text/strlist.h"
#include "core/text/strutil.h"
#include "core/text/woxstring.h"
#include "framework/asset_build_list.h"
#include "render/resources/material.h"
#include "render/resources/material_cache.h"
#include "render/resources/mesh.h"
#include "render/resources/morph.h"
#include "render/scene/render_context.h"

namespace {

const char kSimpleModelDirectory[] = "models";
const float kEmptyExtent = 9.999999933815813e36f;

// Static lists of the immediate draw.
CMesh* gRenderMeshes[CModel::kMaxParts];
CMaterial* gRenderMaterials[CModel::kMaxParts];

// Values read before a failure stay written, so callers discard the whole group when this returns
// false.
bool readFloats(CInStream& in, float* values, int n)
{
    for (int i = 0; i < n; i++)
        if (!readBinary(in, &values[i]))
            return false;
    return true;
}

bool readBox(CInStream& in, CBoundingBox3D& box)
{
    // The floats go through a local array first, so a short stream leaves the box as it was.
    float b[6];
    if (!readFloats(in, b, 6))
        return false;
    box.min = CVector(b[0], b[1], b[2]);
    box.max = CVector(b[3], b[4], b[5]);
    return true;
}

// A char[48] name; one without its terminator is damage.
bool readName(CInStream& in, char* name, String& error)
{
    if (in.read(name, CModel::kNameSize) != CModel::kNameSize) {
        error = "CModel - the file is cut short";
        return false;
    }
    // Names are later compared as C strings, in getTagToBodyMatrix for one. Without a zero in its
    // 48 bytes, a name would run on into the next one.
    if (!memchr(name, 0, CModel::kNameSize)) {
        error = "CModel - a node name has no end";
        return false;
    }
    return true;
}

bool isTransparent(const CMaterial* m)
{
    return m && m->alphaMode > 1;
}

} // namespace

// ---- Collision meshes -----------------------------------------------------------------------

CCollisionMesh::CCollisionMesh()
    : tree(nullptr), vertexCount(0), vertices(nullptr), triangleCount(0), indices(nullptr), triangleBytes(nullptr),
      node(0)
{
    box.empty();
}

CCollisionMesh::~CCollisionMesh()
{
    freeMemory();
}

// Nulling the pointers and counts lets this run repeatedly: readBinary starts with it and the
// destructor calls it again. The node number is left alone.
void CCollisionMesh::freeMemory()
{
    delete tree;
    delete[] vertices;
    delete[] indices;
    delete[] triangleBytes;
    tree = nullptr;
    vertices = nullptr;
    indices = nullptr;
    triangleBytes = nullptr;
    vertexCount = triangleCount = 0;
    box.empty();
}

// Control comes back only after a complete read, because readBinary's reason becomes the fatal
// message.
void CCollisionMesh::loadBinary(CInStream& in)
{
    DynamicString refusal;
    if (!readBinary(in, refusal))
        GTFO("%s", (const char*)refusal);
}

// Starts by dropping what the mesh held, so a streaming model can read its collision parts a
// second time into the same objects. After a false return the arrays may be partly filled; the
// next freeMemory releases them.
bool CCollisionMesh::readBinary(CInStream& in, String& refusal)
{
    freeMemory();
    s32 version = 0, vertices_ = 0, triangles = 0;
    // The :: is needed because the member function hides the free readBinary. A stream that ends
    // here is reported with the version message as well.
    if (!::readBinary(in, &version) || version != kVersion) {
        refusal.printf("CCollisionMesh::loadBinary - Bad version %d must be %d", version, (int)kVersion);
        return false;
    }
    // The reader's message goes to a string of its own: a caller may hand
    // in a refusal that already holds text, which the reader would take for
    // a failure of its own.
    DynamicString cut;
    SRecordReader r(in, "collision mesh", cut, "CCollisionMesh::loadBinary");
    r.endsEarly = "CCollisionMesh - the record is cut short";
    // Copies the reader's message into refusal once a read has failed. It is called after a group
    // of reads and before their values are relied on.
    auto ended = [&] {
        if (!r.failed())
            return false;
        refusal = (const char*)cut;
        return true;
    };
    // The mesh does not know its model, so the node number is stored unchecked here and
    // CModel::loadHeader compares it with the node count.
    node = r.word();
    vertices_ = r.word();
    triangles = r.word();
    if (ended())
        return false;
    // Checked before anything is allocated. With at most 65536 vertices the highest vertex number
    // is 65535, which just fits a u16, and 0x100000 triangles need 6291456 index bytes, well
    // within an int.
    if (vertices_ < 0 || vertices_ > kMaxVertices || triangles < 0 || triangles > kMaxTriangles) {
        refusal.printf("CCollisionMesh - %d vertices and %d triangles is not valid", vertices_, triangles);
        return false;
    }
    vertexCount = vertices_;
    triangleCount = triangles;
    // A count of 0 still allocates one element, so after this point none of the three pointers is
    // null, even for an empty mesh.
    vertices = new (std::nothrow) CVector[vertexCount ? vertexCount : 1];
    indices = new (std::nothrow) u16[triangleCount ? triangleCount * 3 : 1];
    triangleBytes = new (std::nothrow) u8[triangleCount ? triangleCount : 1];
    if (!vertices || !indices || !triangleBytes)
        GTFO("CModel::allocMemory - Out of it!");
    memset(triangleBytes, 255, (size_t)(triangleCount ? triangleCount : 1));
    box.empty();
    for (int i = 0; i < vertexCount; i++) {
        const float x = r.real(), y = r.real(), z = r.real();
        if (ended())
            return false;
        vertices[i] = CVector(x, y, z);
        // The box grows from empty with each vertex. A mesh without vertices keeps the empty box,
        // which calcBoundingBox passes over.
        box.add(vertices[i]);
    }
    const int indexBytes = triangleCount * 3 * 2;
    r.bytes(indices, indexBytes);
    r.bytes(triangleBytes, triangleCount);
    if (ended())
        return false;
    for (int t = 0; t < triangleCount; t++)
        for (int k = 0; k < 3; k++) {
            u16& v = indices[t * 3 + k];
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
            // The indices were read as raw little-endian bytes. The bytes 34 12 arrive on a
            // big-endian machine as 0x3412 and become 0x1234 here, which must happen before the
            // range test below.
            v = (u16)(v >> 8 | v << 8);
#endif
            // Later users can index vertices without a test of their own. A record with triangles
            // but no vertices is refused here too, since even vertex 0 is out of range.
            if (v >= vertexCount) {
                refusal.printf("CCollisionMesh - vertex %d of triangle %d is not one of its %d vertices", v, t,
                               vertexCount);
                return false;
            }
        }
    // The tree block is in the record only when both counts are above 0. Reading it in other cases
    // would swallow bytes that belong to whatever follows the mesh.
    if (vertexCount > 0 && triangleCount > 0) {
        tree = new (std::nothrow) CBoundingVolumeTree;
        if (!tree)
            GTFO("CModel::allocMemory - Out of it!");
        if (!tree->readBinary(in, nullptr, refusal))
            return false;
    }
    return true;
}

// ---- Life -----------------------------------------------------------------------------------

CModel::CModel()
    : materialCount(0), materialPal(nullptr), nodeNames(nullptr), partTree(nullptr), rotations(nullptr),
      translations(nullptr), morphTargetCount(0), morphTargets(nullptr), collisionPartCount(0),
      collisionParts(nullptr), tagCount(0)
{
    // The initialisers null the pointers and counts because allocMemory begins with freeMemory,
    // which reads them. construct sets only the plain fields and does not touch the arrays.
    construct();
}

CModel::~CModel()
{
    freeMemory();
}

// Releases nothing. It must not run on a model that holds animation arrays: it sets frameCount to
// 1, and freeAnimationMemory uses frameCount to know how many rows to delete.
void CModel::construct()
{
    name[0] = 0;
    geometryTypes = 1;
    frameCount = 1;
    frameRate = 30.0f;
    box.empty();
    headerSize = 0;
    streaming = 0;
}

// Deletes one row per frame, so frameCount must still be the value the rows were allocated with.
// It is left unchanged here, and callers change it afterwards.
void CModel::freeAnimationMemory()
{
    if (rotations)
        for (int f = 0; f < frameCount; f++)
            delete[] rotations[f];
    if (translations)
        for (int f = 0; f < frameCount; f++)
            delete[] translations[f];
    delete[] rotations;
    delete[] translations;
    delete[] partTree;
    rotations = nullptr;
    translations = nullptr;
    partTree = nullptr;
}

// The old rows are freed under the old frameCount before the new one is stored. The node count
// comes from the parts, collisionPartCount and tagCount, so these must be set before the call.
// Without force, a model of one frame and no tags gets no arrays, and the three pointers stay
// null.
void CModel::allocAnimationMemory(int frames, bool force)
{
    freeAnimationMemory();
    frameCount = frames;
    if (!isAnimated() && !force)
        return;
    const int nodes = getNodeCount();
    partTree = new (std::nothrow) u16[nodes ? nodes : 1];
    if (!partTree)
        GTFO("CModel::allocAnimationMemory - Out of memory for part tree");
    rotations = new (std::nothrow) CQuat*[frames];
    translations = new (std::nothrow) CVector*[frames];
    if (!rotations)
        GTFO("CModel::allocAnimationMemory - Out of memory for partToWorld quats");
    if (!translations)
        GTFO("CModel::allocAnimationMemory - Out of memory for partToWorld vectors");
    for (int f = 0; f < frames; f++) {
        rotations[f] = new (std::nothrow) CQuat[nodes ? nodes : 1];
        translations[f] = new (std::nothrow) CVector[nodes ? nodes : 1];
        if (!rotations[f])
            GTFO("CModel::allocAnimationMemory - Out of memory for partToWorld quats");
        if (!translations[f])
            GTFO("CModel::allocAnimationMemory - Out of memory for partToWorld vectors");
        // Until keys are read, a node sits at the origin without rotation.
        for (int n = 0; n < nodes; n++) {
            rotations[f][n].identity();
            translations[f][n] = CVector(0, 0, 0);
        }
    }
}

// Leaves a model that can be sized again or destroyed. Each count is reset only after the loop
// that needs it, and frameCount goes back to 1 only once the animation rows are gone.
void CModel::freeMemory()
{
    for (int i = parts.n() - 1; i >= 0; i--)
        delete parts[i].mesh;
    parts.freeMemory();
    for (int i = 0; i < collisionPartCount; i++)
        delete collisionParts[i];
    delete[] collisionParts;
    collisionParts = nullptr;
    collisionPartCount = 0;
    // The palette holds references into the material cache, so its materials are released there
    // and not deleted. Null entries are skipped because a load may have stopped partway through
    // the palette.
    for (int i = 0; i < materialCount; i++)
        if (materialPal[i])
            CMaterialCache::removeReference(materialPal[i]);
    delete[] materialPal;
    materialPal = nullptr;
    materialCount = 0;
    freeAnimationMemory();
    delete[] nodeNames;
    nodeNames = nullptr;
    delete[] morphTargets;
    morphTargets = nullptr;
    morphTargetCount = 0;
    tagCount = 0;
    frameCount = 1;
}

// Any earlier contents are lost. The order matters: the parts and both other node counts are in
// place before getNodeCount sizes the name table, and allocAnimationMemory comes last because it
// uses the same count and tests tagCount.
void CModel::allocMemory(int partCount, int collisions, int tags, int materials, int frames, int)
{
    freeMemory();
    parts.allocate(partCount);
    for (int i = 0; i < partCount; i++) {
        SPart* p = parts.add();
        p->mesh = new (std::nothrow) CMesh;
        p->materialIndex = 0;
        if (!p->mesh)
            GTFO("CModel::allocMemory - Out of memory");
    }
    collisionPartCount = collisions;
    if (collisions) {
        collisionParts = new (std::nothrow) CCollisionMesh*[collisions];
        if (!collisionParts)
            GTFO("CModel::allocMemory - Out of it!");
        for (int i = 0; i < collisions; i++) {
            collisionParts[i] = new (std::nothrow) CCollisionMesh;
            if (!collisionParts[i])
                GTFO("CModel::allocMemory - Out of it!");
        }
    }
    tagCount = tags;
    const int nodes = getNodeCount();
    nodeNames = new (std::nothrow) char[nodes ? nodes : 1][kNameSize];
    if (!nodeNames)
        GTFO("CModel::allocMemory - Out of memory");
    memset(nodeNames, 0, sizeof(*nodeNames) * (nodes ? nodes : 1));
    materialCount = materials;
    materialPal = new (std::nothrow) CMaterial*[materials ? materials : 1];
    if (!materialPal)
        GTFO("CModel::allocMemory - Out of memory for material palette");
    // Zeroed entries let freeMemory tell the materials already loaded from those not reached.
    memset(materialPal, 0, sizeof(CMaterial*) * (materials ? materials : 1));
    allocAnimationMemory(frames, false);
}

// ---- Loading --------------------------------------------------------------------------------

bool CModel::loadBinaryHeaderVersion(CInStream& in, String& error, EPlatform)
{
    static const struct {
        s32 expected;
        const char* message;
    } kVersions[5] = {
        { kVersion, "CModel - Incorrect .SMB file version %d - current version is %d" },
        { kMaterialVersionBinary, "CModel - Incorrect material file version %d - current version is %d" },
        { kMeshVersion, "CModel - Incorrect mesh file version %d - current version is %d" },
        { kPacketVersion, "CModel - Incorrect render packet file version %d - current version is %d" },
        { kCollisionVersion, "CModel - Incorrect collision mesh file version %d - current version is %d" },
    };
    // The five versions are read in file order and the first mismatch ends the load. A leading 18,
    // for example, gives "Incorrect .SMB file version 18 - current version is 19".
    for (const auto& v : kVersions) {
        s32 value = 0;
        if (!readBinary(in, &value)) {
            error = "CModel - the file is cut short";
            return false;
        }
        if (value != v.expected) {
            error.printf(v.message, value, v.expected);
            return false;
        }
    }
    return true;
}

// Serves both a first load, which sizes the model, and a second read into a streaming model, which
// keeps its arrays and meshes. On false the model may be partly filled, and it is left to
// freeMemory or the destructor to release it.
bool CModel::loadHeader(CInStream& in, String& error)
{
    // The record may begin anywhere in a stream, such as inside a package, so the padding and
    // headerSize are measured from this position.
    const int start = in.tell();
    if (!loadBinaryHeaderVersion(in, error, (EPlatform)10))
        return false;
    if (!readPastAssetBuildDependencyList(in)) {
        error = "Corrupt skipping asset build dependency list";
        return false;
    }
    s32 partCount = 0, collisions = 0, tags = 0, materials = 0, frames = 0;
    f32 rate = 30.0f;
    if (!readBinary(in, &partCount) || !readBinary(in, &collisions) || !readBinary(in, &tags) ||
        !readBinary(in, &materials) || !readBinary(in, &frames) || !readBinary(in, &rate)) {
        error = "CModel - the file is cut short";
        return false;
    }
    // Summed as long long because three large s32 counts could overflow an int and slip under the
    // limit below.
    const long long nodes = (long long)partCount + collisions + tags;
    // The animation keeps a node's worth of keys a frame even without nodes.
    const long long animatedNodes = nodes > 1 ? nodes : 1;
    // The node count is already bounded when the key product is formed, so the product fits a long
    // long. With 100 nodes, 2621 frames make 262100 keys and pass; 2622 frames make 262200, above
    // the limit of 262144, and are refused. A model of one frame without tags stores no keys and
    // skips that limit.
    if (partCount < 0 || partCount > kMaxParts || collisions < 0 || tags < 0 || nodes > kMaxNodes ||
        materials < 0 || materials > CMaterialCache::kMaxMaterials || frames < 1 ||
        ((frames > 1 || tags > 0) && animatedNodes * frames > kMaxAnimationKeys)) {
        error.printf("CModel - %d parts, %d collision parts, %d tags, %d materials and %d frames is not valid",
                     partCount, collisions, tags, materials, frames);
        return false;
    }
    const bool arriving = parts.n() > 0;   // a streaming model's data
    if (arriving && partCount != parts.n()) {
        error = "CModel::loadHeader - Streaming, but part counts do not match";
        return false;
    }
    // The rest of the header is read into the model as it stands, so it
    // must have the model's shape.
    if (arriving && (collisions != collisionPartCount || tags != tagCount || frames != frameCount)) {
        error = "CModel::loadHeader - Streaming, but the nodes do not match";
        return false;
    }
    if (!arriving)
        allocMemory(partCount, collisions, tags, materials, frames, 0);
    frameRate = rate;

    // The palette: each record loaded through the material cache. A model
    // already holding its palette lets go of the records read again.
    for (int i = 0; i < materials; i++) {
        // The returned material carries a reference that this model must give back. On a first
        // load it goes into materialPal, where freeMemory finds it even if a later record fails.
        CMaterial* m = CMaterialCache::readBinary(in, geometryTypes, error);
        if (!m)
            return false;
        if (!arriving)
            materialPal[i] = m;
        else
            CMaterialCache::removeReference(m);
    }
    for (int i = 0; i < collisions; i++) {
        // Collision part names follow the part names in nodeNames, and tag names follow those,
        // matching the node numbering. With 5 parts and 2 collision parts, the first tag's name
        // lands in entry 7.
        if (!readName(in, nodeNames[partCount + i], error) || !collisionParts[i]->readBinary(in, error))
            return false;
        // Any node of the model is accepted as the owner, not just the collision part's own
        // number.
        if (collisionParts[i]->node < 0 || collisionParts[i]->node >= nodes) {
            error.printf("CModel - collision part %d belongs to node %d of %d", i, collisionParts[i]->node,
                         (int)nodes);
            return false;
        }
    }
    for (int i = 0; i < tags; i++)
        if (!readName(in, nodeNames[partCount + collisions + i], error))
            return false;
    if (!readBox(in, box)) {
        error = "CModel - the file is cut short";
        return false;
    }
    for (int i = 0; i < partCount; i++) {
        SPart& p = parts[i];
        if (!readName(in, nodeNames[i], error))
            return false;
        if (!readBinary(in, &p.materialIndex)) {
            error = "CModel - the file is cut short";
            return false;
        }
        // Compared with the palette the model holds, because render and isIncluded index
        // materialPal with this value without testing it again.
        if (p.materialIndex < 0 || p.materialIndex >= materialCount) {
            error.printf("CModel - part %d names material %d of %d", i, p.materialIndex, materialCount);
            return false;
        }
        if (!p.mesh->readHeader(in, error))
            return false;
    }
    // The same test decided in allocAnimationMemory whether the arrays exist, so they are present
    // whenever this branch is taken.
    if (isAnimated()) {
        for (int n = 0; n < nodes; n++)
            if (in.read(&partTree[n], 2) != 2) {
                error = "CModel - the file is cut short";
                return false;
            }
        for (int f = 0; f < frameCount; f++)
            for (int n = 0; n < nodes; n++) {
                CQuat& q = rotations[f][n];
                float v[3];
                if (!readBinary(in, &q.w) || !readBinary(in, &q.x) || !readBinary(in, &q.y) ||
                    !readBinary(in, &q.z) || !readFloats(in, v, 3)) {
                    error = "CModel - the file is cut short";
                    return false;
                }
                translations[f][n] = CVector(v[0], v[1], v[2]);
            }
    }
    // Skips to the next multiple of 16 from the start without looking at the bytes. A record that
    // began at 100 and now stands at 230 has used 130 bytes, so 14 more are read and headerSize
    // becomes 144.
    while ((in.tell() - start) % 16 != 0)
        if (in.getChar() < 0) {
            error = "CModel - the file is cut short";
            return false;
        }
    headerSize = in.tell() - start;
    return true;
}

// Must follow loadHeader on the same stream: that call creates the meshes, reads their headers and
// leaves the stream just past the padding, where the first part's data begins.
bool CModel::loadData(CInStream& in, String& error)
{
    for (int i = 0; i < parts.n(); i++)
        if (!parts[i].mesh->readData(in, error))
            return false;
    return true;
}

// The name is stored before the file is opened, so it remains even when the load fails. Each way
// out undoes the debug indent.
bool CModel::load(const char* modelName, String& error, CStrList& warnings)
{
    (void)warnings;
    debugText(DEBUG_CHANNEL_MODEL, "MODEL: Loading '%s'\n", modelName);
    debugPrintIndent(1);
    const int length = (int)strlen(modelName);
    // One of the 48 bytes is for the terminator, so 47 characters pass and 48 are refused before
    // the strcpy.
    if (length >= kNameSize) {
        error.printf("Name %s is %d characters long. Max is %d", modelName, length, kNameSize - 1);
        debugPrintIndent(-1);
        return false;
    }
    strcpy(name, modelName);
    char fileName[kMaxPath + 8];
    snprintf(fileName, sizeof fileName, "%s", modelName);
    changeExtension(fileName, ".smb");
    CInStreamFile in;
    bool ok = in.open(kSimpleModelDirectory, fileName, eFileModeBinary);
    if (!ok)
        error.printf("Can't open file %s\\%s", kSimpleModelDirectory, fileName);
    // The short circuit stops at the first failing step, so the error string keeps that step's
    // reason.
    ok = ok && loadHeader(in, error) && loadData(in, error);
    debugPrintIndent(-1);
    return ok;
}

// ---- Queries --------------------------------------------------------------------------------

const CBoundingBox3D& CModel::getPartBoundingBox(int node) const
{
    // The node must be below the number of parts plus collision parts, since tags have no box. The
    // caller has to see to this, as the collision index is not tested.
    if (node >= 0 && node < parts.n())
        return parts[node].mesh->box;
    return collisionParts[node - parts.n()]->box;
}

void CModel::calcBoundingBox(CBoundingBox3D* out, const CXForm* transforms, const bool* status) const
{
    out->empty();
    for (int node = 0; node < parts.n() + collisionPartCount; node++) {
        // Both status and transforms are indexed by node, so when given they must cover the
        // collision parts as well as the parts.
        if (status && !status[node])
            continue;
        const CBoundingBox3D& b = getPartBoundingBox(node);
        // An empty box has its minimum above its maximum. Transforming or adding such corners
        // would spoil the union.
        if (b.min.x > b.max.x)
            continue;
        if (transforms) {
            CBoundingBox3D t;
            t.setToTransformedBox(b, transforms[node]);
            out->add(t);
        } else {
            out->add(b);
        }
    }
    if (out->min.x > out->max.x) {
        out->min = CVector(-1, -1, -1);
        out->max = CVector(1, 1, 1);
    }
}

CXForm CModel::getPartToWorldMatrix(int node, int frame) const
{
    CXForm x;
    x.identity();
    // A negative node is answered before the range tests, so it gives the identity on an animated
    // model as well. A model that is not animated has no key arrays to read.
    if (node < 0 || !isAnimated())
        return x;
    if (node >= getNodeCount())
        GTFO("CModel::getPartToWorldMatrix - invalid partIndex %d", node);
    if (frame < 0 || frame >= frameCount)
        GTFO("CModel::getPartToWorldMatrix - invalid frameNumber %d", frame);
    x = quat2xform(rotations[frame][node]);
    x.setTrans(translations[frame][node]);
    return x;
}

// Frames outside the range are clamped, not refused. Unlike the integer overload, this one treats
// a negative node of an animated model as fatal.
CXForm CModel::getPartToWorldMatrix(int node, float frame) const
{
    if (!isAnimated()) {
        CXForm x;
        x.identity();
        return x;
    }
    if (node < 0 || node >= getNodeCount())
        GTFO("CModel::getPartToWorldMatrix - invalid partIndex %d", node);
    // Written as a negated comparison so that a NaN, which fails every comparison, also becomes
    // frame 0.
    if (!(frame >= 0.0f))
        frame = 0.0f;
    if (frame > (float)(frameCount - 1))
        frame = (float)(frameCount - 1);
    if (frame < 0.0001f)
        return getPartToWorldMatrix(node, 0);
    const int i = (int)floorf(frame);
    // The last frame has no successor to blend with, so it is returned as it is. Past this test i
    // + 1 is a valid row.
    if (i >= frameCount - 1)
        return getPartToWorldMatrix(node, frameCount - 1);
    // At frame 2.25, i is 2 and t is 0.25: the translation is 0.75 of key 2 plus 0.25 of key 3,
    // and the rotation is a quarter of the way between the two.
    const float t = frame - (float)i;
    CXForm x = quat2xform(slerp(rotations[i][node], rotations[i + 1][node], t));
    x.setTrans(translations[i][node] * (1.0f - t) + translations[i + 1][node] * t);
    return x;
}

// When two tags share a name the first one wins. When none matches, out is not written. A model
// with tags counts as animated even with one frame, so a tag that is found has keys to read.
bool CModel::getTagToBodyMatrix(const char* tag, CXForm* out, float frame) const
{
    const int first = parts.n() + collisionPartCount;
    for (int i = 0; i < tagCount; i++)
        if (!__zevi_stricmp(nodeNames[first + i], tag)) {
            *out = getPartToWorldMatrix(first + i, frame);
            return true;
        }
    return false;
}

CCollisionMesh* CModel::getCollisionPart(int node) const
{
    if (collisionPartCount == 0)
        return nullptr;
    if (node == -1)
        return collisionParts[0];
    // With 5 parts and 2 collision parts, nodes 5 and 6 give entries 0 and 1, while node 4, a
    // part, and node 7, a tag, give null.
    const int i = node - parts.n();
    return i >= 0 && i < collisionPartCount ? collisionParts[i] : nullptr;
}

CCollisionMesh* CModel::getCollisionPartByIndex(int i) const
{
    return i >= 0 && i < collisionPartCount ? collisionParts[i] : nullptr;
}

// ---- Drawing --------------------------------------------------------------------------------

bool CModel::isIncluded(int part, const bool* status, const SModelRenderOptions& options) const
{
    if (status && !status[part])
        return false;
    // The model's own palette decides between opaque and transparent, even when the options supply
    // replacement materials. A part whose palette entry is null passes both filters.
    const CMaterial* m = materialPal[parts[part].materialIndex];
    if (m && (isTransparent(m) ? !options.renderTransparent : !options.renderOpaque))
        return false;
    return true;
}

void CModel::render(const bool* status, const CXForm* transforms, const SRenderContext& context,
                    const SModelRenderOptions& options) const
{
    const int bytes = 64 * parts.n();
    // The transforms have to be packed alongside the included parts, so they are copied to scratch
    // memory. Without transforms none is taken and renderMesh receives null.
    CXForm* xforms = transforms && bytes ? (CXForm*)pushScratchMemory(bytes) : nullptr;
    if (transforms && bytes && !xforms) {
        // More parts than the scratch memory holds transforms for: one draw
        // a part.
        for (int i = 0; i < parts.n(); i++) {
            if (!isIncluded(i, status, options))
                continue;
            CMesh* mesh = parts[i].mesh;
            const int index = parts[i].materialIndex;
            CMaterial* material = options.materials ? options.materials[index] : materialPal[index];
            context.renderMesh(&mesh, &material, 1, &transforms[i]);
        }
        return;
    }
    // Included parts are packed to the front of the lists. If parts 0 and 2 are drawn they take
    // slots 0 and 1, and slot 1 gets transforms[2]. The lists are shared by all models and hold
    // kMaxParts entries, the limit loadHeader puts on the part count.
    int count = 0;
    for (int i = 0; i < parts.n(); i++) {
        if (!isIncluded(i, status, options))
            continue;
        const int index = parts[i].materialIndex;
        gRenderMeshes[count] = parts[i].mesh;
        gRenderMaterials[count] = options.materials ? options.materials[index] : materialPal[index];
        if (xforms)
            xforms[count] = transforms[i];
        count++;
    }
    context.renderMesh(gRenderMeshes, gRenderMaterials, count, xforms);
    // Popped after the draw, which reads the transforms, and with the same size that was pushed.
    if (xforms)
        popScratchMemory(bytes);
}

// Adds up fixed sizes per item instead of asking the allocator, so the result is an estimate.
// excludePacketData leaves out the data share that the meshes report.
int CModel::getMemoryUsage(int, bool excludePacketData) const
{
    int bytes = 160;
    for (int i = 0; i < parts.n(); i++) {
        int fixed = 0, data = 0;
        parts[i].mesh->getMemoryUsage(&fixed, &data, 0);
        bytes += fixed + (excludePacketData ? 0 : data);
    }
    // A vertex takes 12 bytes as three floats, and a triangle 7 as three u16 indices and one byte.
    // A mesh of 8 vertices and 12 triangles counts 52 + 96 + 84 = 232 bytes; its tree is not
    // included.
    for (int i = 0; i < collisionPartCount; i++)
        bytes += 52 + 12 * collisionParts[i]->vertexCount + 7 * collisionParts[i]->triangleCount;
    const int nodes = getNodeCount();
    bytes += 4 * materialCount + 52 * nodes;
    // A rotation counts 16 bytes and a translation 12. With 10 nodes and 30 frames this adds 20 +
    // 30 * 164 + 30 * 124 = 8660 bytes.
    if (partTree)
        bytes += 2 * nodes + frameCount * (4 + 16 * nodes) + frameCount * (4 + 12 * nodes);
    return bytes;
}
