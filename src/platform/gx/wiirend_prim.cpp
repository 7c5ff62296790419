// Primitive submission: the renderer's vertex lists written straight into the
// GX FIFO, lines, and skinned render packets (skinned on the CPU, cached per
// frame, drawn through their display list or vertex by vertex).
#include <string.h>

#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"
#include "platform/gx/wiirend_internal.h"
#include "platform/gx/renderer_state.h"

// ---- Immediate lists -----------------------------------------------------------------------

static int vertexTypeOf(const CVertexDesc* desc, const char* fatal)
{
    if (desc == kSVertexDesc)
        return eWiiVertexPlain;
    if (desc == kSD3DLVertexDesc || desc == kSD3DTLVertexDesc)
        return eWiiVertexPrelit;
    if (desc == kSVertexBasisDesc)
        return eWiiVertexBasis;
    GTFO("%s", fatal);
}

static void sendColour(u32 argb)
{
    GXColor4u8((u8)(argb >> 16), (u8)(argb >> 8), (u8)argb, (u8)(argb >> 24));
}

static void sendVertex(const CVertexDesc* desc, const void* vertices, int i)
{
    if (desc == kSVertexDesc) {
        const SVertex& v = ((const SVertex*)vertices)[i];
        GXPosition3f32(v.x, v.y, v.z);
        GXNormal3f32(v.nx, v.ny, v.nz);
        GXTexCoord2f32(v.u, v.v);
    } else if (desc == kSVertexBasisDesc) {
        const SVertexBasis& v = ((const SVertexBasis*)vertices)[i];
        GXPosition3f32(v.x, v.y, v.z);
        GXNormal3f32(v.nx, v.ny, v.nz);
        sendColour(v.color);
        GXTexCoord2f32(v.u, v.v);
    } else {
        const SD3DLVertex& v = ((const SD3DLVertex*)vertices)[i];
        GXPosition3f32(v.x, v.y, v.z);
        sendColour(v.color);
        GXTexCoord2f32(v.u, v.v);
    }
}

static bool isScreenSpace(const CVertexDesc* desc)
{
    return (desc->mask & 0x4) != 0;
}

static void restoreProjection()
{
    GXSetCurrentMtx(GX_PNMTX0);
    if (desiredProjectionMode == 1)
        GXSetProjection(orthoProjectionMatrix, GX_ORTHOGRAPHIC);
    else
        GXSetProjection(perspectiveProjectionMatrix, GX_PERSPECTIVE);
}

// Sets the states and, for screen-space vertices, the screen projection.
static void beginList(const CVertexDesc* desc, int vertexType, int flags)
{
    if (desc == kSD3DTLVertexDesc)
        forceZBufferOff = true;
    setRenderStates(flags, vertexType, nullptr);
    if (isScreenSpace(desc)) {
        SRenderLock lock;
        GXSetProjection(screenSpaceOrthoProjectionMatrix, GX_ORTHOGRAPHIC);
        GXSetCurrentMtx(GX_PNMTX1);
    }
}

static void endList(const CVertexDesc* desc)
{
    if (isScreenSpace(desc))
        restoreProjection();
    // Drawing into a render texture keeps depth off until its end, unless
    // the drawing asked for it.
    forceZBufferOff = curRenderTextureSlot != -1 && !renderTextureDepth;
}

// A primitive of GX can hold 65535 vertices; longer lists go in pieces of
// whole primitives.
static void drawInOrder(GXPrimitive primitive, int perPrimitive, const CVertexDesc* desc, const void* vertices,
                        int vertexCount)
{
    const int maxPerBatch = 65535 / perPrimitive * perPrimitive;
    int done = 0;
    while (done < vertexCount) {
        int n = vertexCount - done;
        if (n > maxPerBatch)
            n = maxPerBatch;
        SRenderLock lock;
        GXBegin(primitive, GX_VTXFMT0, (u16)n);
        for (int i = 0; i < n; i++)
            sendVertex(desc, vertices, done + i);
        GXEnd();
        GXFlush();
        done += n;
    }
}

int APIDLLpolyList(const CVertexDesc* desc, const void* vertices, int vertexCount, const u16* indices, int faceCount,
                   int flags)
{
    const int type = vertexTypeOf(desc, "APIDLLpolyList - Unknown vertex type");
    if (faceCount <= 0 || vertexCount <= 0 || !vertices || !indices)
        return 1;
    // An index beyond the vertices would read past them: such a list is not drawn.
    for (int i = 0; i < 3 * faceCount; i++) {
        if (indices[i] >= vertexCount) {
            debugPrintf("**WARNING** APIDLLpolyList: index %d of %d vertices\n", indices[i], vertexCount);
            return 0;
        }
    }
    beginList(desc, type, flags);
    const int maxFaces = 65535 / 3;
    for (int done = 0; done < faceCount;) {
        int faces = faceCount - done;
        if (faces > maxFaces)
            faces = maxFaces;
        SRenderLock lock;
        GXBegin(GX_TRIANGLES, GX_VTXFMT0, (u16)(3 * faces));
        for (int i = 3 * done; i < 3 * (done + faces); i++)
            sendVertex(desc, vertices, indices[i]);
        GXEnd();
        GXFlush();
        done += faces;
    }
    endList(desc);
    rendererStats()[1] += 3 * faceCount - vertexCount;
    return 1;
}

int APIDLLpolyListV(const void* v, int n, const u16* idx, int faces, int flags)
{
    return APIDLLpolyList(kSVertexDesc, v, n, idx, faces, flags);
}

int APIDLLpolyListD3DL(const void* v, int n, const u16* idx, int faces, int flags)
{
    return APIDLLpolyList(kSD3DLVertexDesc, v, n, idx, faces, flags);
}

int APIDLLpolyListD3DTL(const void* v, int n, const u16* idx, int faces, int flags)
{
    return APIDLLpolyList(kSD3DTLVertexDesc, v, n, idx, faces, flags);
}

int APIDLLpolyListBasis(const void* v, int n, const u16* idx, int faces, int flags)
{
    return APIDLLpolyList(kSVertexBasisDesc, v, n, idx, faces, flags);
}

int APIDLLtriList(const CVertexDesc* desc, const void* vertices, int vertexCount, int flags)
{
    const int type = vertexTypeOf(desc, "APIDLLtriList - Unknown vertex type");
    vertexCount -= vertexCount % 3;
    if (vertexCount <= 0 || !vertices)
        return 1;
    beginList(desc, type, flags);
    drawInOrder(GX_TRIANGLES, 3, desc, vertices, vertexCount);
    endList(desc);
    return 1;
}

int APIDLLquadList(const CVertexDesc* desc, const void* vertices, int vertexCount, int flags)
{
    PROFILE_ENTER(gTagQuadList);
    const int type = vertexTypeOf(desc, "APIDLLquadList - Unknown vertex type");
    vertexCount -= vertexCount % 4;
    if (vertexCount > 0 && vertices) {
        beginList(desc, type, flags);
        drawInOrder(GX_QUADS, 4, desc, vertices, vertexCount);
        endList(desc);
    }
    PROFILE_EXIT(gTagQuadList);
    return 1;
}

int APIDLLlineListD3DL(const void* vertices, int vertexCount, int flags, int strip)
{
    if (!strip)
        vertexCount -= vertexCount % 2;
    if (vertexCount < 2 || !vertices)
        return 1;
    setRenderStates(flags, eWiiVertexPrelit, nullptr);
    drawInOrder(strip ? GX_LINESTRIP : GX_LINES, strip ? 1 : 2, kSD3DLVertexDesc, vertices,
                strip && vertexCount > 65535 ? 65535 : vertexCount);
    return 1;
}

int APIDLLsetLineThickness(float width)
{
    float w = 6.0f * width;
    GXSetLineWidth((u8)(w < 0.0f ? 0.0f : (w > 255.0f ? 255.0f : w)), GX_TO_ZERO);
    return 1;
}

// ---- Skinned packets ---------------------------------------------------------------------------

static s16 loadS16(const u8* p)
{
    return (s16)gxLoadBE16(p);
}

// Bytes of a skin record by its first byte (the number of bones).
static int skinRecordSize(u8 kind, int& bones)
{
    switch (kind) {
    case 1: bones = 1; return 16;
    case 2: bones = 2; return 19;
    case 3: bones = 3; return 22;
    default: bones = 4; return 25;
    }
}

// The layout of one packet, every part checked against the data block.
struct SSkinnedLayout {
    const u8* displayList;
    u32 displayListSize;
    const u8* arrays;
    const u8* skin;
    int indexBytes;      // 1 or 2
    int indexCount;      // indices the vertex draw reads
};

static bool checkSkinnedPacket(const SGCPacketHeader* h, int vertexCount, int faceCount, int boneCount, int dataSize,
                               SSkinnedLayout& out)
{
    const u64 size = dataSize < 0 ? 0 : (u64)dataSize;
    const u64 dl = h->displayListSize();
    const u64 arraysAt = 32 + dl;
    const u64 skinAt = arraysAt + h->vertexArraySize() + 8ull * h->skinPad;
    if (size < 32 || arraysAt > size || skinAt > size || dl < 4 || h->posFrac > 15 || h->indicesPerVertex == 0)
        return false;
    if (h->vertexArraySize() < (u64)vertexCount * h->stride)
        return false;
    out.displayList = h->displayList();
    out.displayListSize = (u32)dl;
    out.arrays = (const u8*)h + arraysAt;
    out.skin = (const u8*)h + skinAt;
    out.indexBytes = h->indexSize == 2 ? 2 : 1;
    out.indexCount = 3 * faceCount * h->indicesPerVertex;
    if (4 + (u64)out.indexCount * out.indexBytes > dl)
        return false;
    // The largest index, found in one pass for each width, names a vertex.
    const u8* indices = out.displayList + 4;
    int largest = 0;
    if (out.indexBytes == 2) {
        // Eight big-endian indices at a time, their bytes swapped in lanes.
        typedef u16 v8u __attribute__((vector_size(16)));
        v8u most = {};
        int i = 0;
        for (; i + 8 <= out.indexCount; i += 8) {
            v8u x;
            memcpy(&x, indices + 2 * i, sizeof x);
            x = (v8u)((x << 8) | (x >> 8));
            most = x > most ? x : most;
        }
        for (int lane = 0; lane < 8; lane++)
            largest = most[lane] > largest ? most[lane] : largest;
        for (; i < out.indexCount; i++) {
            const int index = gxLoadBE16(indices + 2 * i);
            largest = index > largest ? index : largest;
        }
    } else {
        for (int i = 0; i < out.indexCount; i++)
            largest = indices[i] > largest ? indices[i] : largest;
    }
    if (largest >= vertexCount)
        return false;
    // Every skin record inside the block, every bone inside the bone list.
    const u8* p = out.skin;
    const u8* end = (const u8*)h + size;
    for (int v = 0; v < vertexCount; v++) {
        if (p >= end)
            return false;
        int bones;
        const int bytes = skinRecordSize(*p, bones);
        if (end - p < bytes)
            return false;
        for (int b = 0; b < bones; b++)
            if (p[bytes - bones + b] >= boneCount)
                return false;
        p += bytes;
    }
    return true;
}

typedef float v4f __attribute__((vector_size(16)));

inline v4f splat(float x)
{
    return v4f{ x, x, x, x };
}

typedef u32 v4u __attribute__((vector_size(16)));
typedef u16 v8u16 __attribute__((vector_size(16)));

// Each lane's bytes in big-endian order, in registers: the bytes of each
// half swapped, then the halves.
static inline v4u bigEndianLanes(v4f x)
{
    v8u16 halves = (v8u16)x;
    halves = (v8u16)(halves << 8) | (v8u16)(halves >> 8);
    const v4u words = (v4u)halves;
    return (words << 16) | (words >> 16);
}

// A bone's matrix by columns, rows in the first three lanes, so that a
// vertex's three rows are summed in lanes in the order a row is summed
// alone: each lane rounds as the one row does.
struct SBoneColumns {
    v4f column[4];
};

// out: six floats a vertex (position, normal), big-endian when GX reads
// them as arrays.
static void skinVertices(const SSkinnedLayout& layout, const SGCPacketHeader* h, int vertexCount,
                         const CWiiBoneXForm* bones, int boneCount, u8* out, bool bigEndian)
{
    const float posScale = 1.0f / (float)(1 << h->posFrac);
    const float nrmScale = 1.0f / 32768.0f;
    // Each bone's columns are made at its first use by the packet.
    static SBoneColumns columns[kRendererMaxBones];
    static u32 madeFor[kRendererMaxBones], packet;
    if (++packet == 0) {
        memset(madeFor, 0, sizeof madeFor);
        packet = 1;
    }
    const u8* p = layout.skin;
    for (int v = 0; v < vertexCount; v++) {
        int count;
        const int bytes = skinRecordSize(*p, count);
        const u8* r = p + 1;
        const v4f px = splat(loadS16(r) * posScale), py = splat(loadS16(r + 2) * posScale);
        const v4f pz = splat(loadS16(r + 4) * posScale), pw = splat(1.0f);
        const u8* w = r + 6;
        const u8* n = w + 2 * count;
        const v4f nx = splat(loadS16(n) * nrmScale), ny = splat(loadS16(n + 2) * nrmScale);
        const v4f nz = splat(loadS16(n + 4) * nrmScale);
        const u8* b = n + 6;
        v4f pos = splat(0), nrm = splat(0);
        for (int k = 0; k < count; k++) {
            const v4f weight = splat(loadS16(w + 2 * k) * posScale);
            const int bone = b[k] < boneCount ? b[k] : 0;   // checked with the packet
            if (madeFor[bone] != packet) {
                const CWiiBoneXForm& m = bones[bone];
                for (int c = 0; c < 4; c++)
                    columns[bone].column[c] = v4f{ m.m[0][c], m.m[1][c], m.m[2][c], 0.0f };
                madeFor[bone] = packet;
            }
            const v4f* m = columns[bone].column;
            pos += weight * (m[0] * px + m[1] * py + m[2] * pz + m[3] * pw);
            nrm += weight * (m[0] * nx + m[1] * ny + m[2] * nz);
        }
        if (bigEndian && v + 1 < vertexCount) {
            // The position's four lanes, then the normal's over the
            // position's fourth: the normal's last four bytes reach into
            // the next vertex's place, which the next vertex writes.
            const v4u position = bigEndianLanes(pos), normal = bigEndianLanes(nrm);
            memcpy(out + v * 24, &position, 16);
            memcpy(out + v * 24 + 12, &normal, 16);
        } else {
            const float result[6] = { pos[0], pos[1], pos[2], nrm[0], nrm[1], nrm[2] };
            if (bigEndian) {
                for (int k = 0; k < 6; k++)
                    gxStoreBEf32(out + v * 24 + k * 4, result[k]);
            } else {
                memcpy(out + v * 24, result, sizeof result);
            }
        }
        p += bytes;
    }
}

static void sendIndex(int index, int bytes, void (*x8)(u8), void (*x16)(u16))
{
    if (bytes == 2)
        x16((u16)index);
    else
        x8((u8)index);
}

int APIDLLpolyListGCBoneVertex(const SGCPacketHeader* header, int vertexCount, const void*, int faceCount,
                               const CWiiBoneXForm* bones, int boneCount, int flags, int dataSize)
{
    if (!header || vertexCount > kMaxSkinnedVertices || vertexCount <= 0 || faceCount <= 0 || !bones)
        return 0;
    if (boneCount > kRendererMaxBones)
        boneCount = kRendererMaxBones;
    SSkinnedLayout layout;
    if (!checkSkinnedPacket(header, vertexCount, faceCount, boneCount, dataSize, layout)) {
        debugPrintf("**WARNING** Skinned render packet is damaged: not drawn\n");
        return 0;
    }
    PROFILE_ENTER(gTagBoneVertex);
    const u32 F = header->vertexDataFlags();
    const u32 key = rendererBoneCacheID();

    SSkeletalRenderCacheEntry* entry = key ? findSkeletalRenderCacheEntry(key, header) : nullptr;
    const bool cached = entry != nullptr;
    if (!entry)
        entry = addSkeletalRenderCacheEntry(key, header, 24 * vertexCount);
    u8* out = entry ? (u8*)(uintptr_t)entry->block : (u8*)rendererTempVertexBuffer();
    if (!out) {
        PROFILE_EXIT(gTagBoneVertex);
        return 0;
    }
    if (!cached) {
        PROFILE_ENTER(gTagBoneVertexSkin);
        skinVertices(layout, header, vertexCount, bones, boneCount, out, entry != nullptr);
        if (entry)
            GXInvalidateVtxCache();
        PROFILE_EXIT(gTagBoneVertexSkin);
    }

    // The static arrays: colours and texture coordinates, each limited to
    // the packet's array block, bound for every set the vertex descriptor
    // names (setVertexType), so that no set is read through an array a
    // packet drawn before left behind.
    const u8* a = layout.arrays;
    const u8* arraysEnd = layout.arrays + header->vertexArraySize();
    const u8 stride = header->stride;
    auto bind = [&](GXAttr attr, int bytes) {
        GXSetArray(attr, a, stride);
        gxSetArrayLimit(attr, arraysEnd);
        a += bytes;
    };
    const bool colour0 = (F & (kVtxColor0 | kVtxColor0Alpha)) != 0;
    if (colour0)
        bind(GX_VA_CLR0, 2);
    if (F & kVtxColor1)
        bind(GX_VA_CLR1, 2);
    bind(GX_VA_TEX0, 4);
    int nextSet = 1;
    for (u32 set : { (u32)kVtxLightMap, (u32)kVtxTexExtra1, (u32)kVtxTexExtra2 }) {
        if (F & set)
            bind((GXAttr)(GX_VA_TEX0 + nextSet++), 4);
    }

    if (entry) {
        PROFILE_ENTER(gTagBoneVertexCallDispList);
        setRenderStates(flags, eWiiVertexPacket, header);
        GXSetArray(GX_VA_POS, out, 24);
        gxSetArrayLimit(GX_VA_POS, out + 24 * vertexCount);
        GXSetArray(GX_VA_NRM, out + 12, 24);
        gxSetArrayLimit(GX_VA_NRM, out + 24 * vertexCount);
        GXFlush();
        GXCallDisplayList(layout.displayList, layout.displayListSize);
        PROFILE_EXIT(gTagBoneVertexCallDispList);
    } else {
        PROFILE_ENTER(gTagBoneVertexDispPkt);
        directSkeletalPosNormMode = true;
        setRenderStates(flags, eWiiVertexPacket, header);
        SRenderLock lock;
        const float* vtx = (const float*)out;
        const int width = layout.indexBytes;
        GXBegin(GX_TRIANGLES, (GXVtxFmt)(header->format & 7), (u16)(3 * faceCount));
        for (int k = 0; k < 3 * faceCount; k++) {
            const u8* ip = layout.displayList + 4 + k * header->indicesPerVertex * width;
            const int i = width == 2 ? gxLoadBE16(ip) : *ip;
            const float* v = vtx + 6 * i;
            GXPosition3f32(v[0], v[1], v[2]);
            GXNormal3f32(v[3], v[4], v[5]);
            // The index of every attribute the descriptor enabled, in its order.
            if (colour0)
                sendIndex(i, width, GXColor1x8, GXColor1x16);
            if ((F & kVtxColor1) && ((F & kVtxColor0) || !(F & kVtxLightMap)) && colour0)
                sendIndex(i, width, GXColor1x8, GXColor1x16);
            sendIndex(i, width, GXTexCoord1x8, GXTexCoord1x16);
            const int extraSets = ((F & kVtxLightMap) ? 1 : 0) + ((F & kVtxTexExtra1) ? 1 : 0) +
                                  ((F & kVtxTexExtra2) ? 1 : 0);
            for (int s = 0; s < extraSets; s++)
                sendIndex(i, width, GXTexCoord1x8, GXTexCoord1x16);
        }
        GXEnd();
        GXFlush();
        PROFILE_EXIT(gTagBoneVertexDispPkt);
    }
    PROFILE_EXIT(gTagBoneVertex);
    return 1;
}
