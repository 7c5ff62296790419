// Vertex description and the vertex loader. Immediate vertices and display
// lists take the same road: the writers put the console's big-endian bytes
// into a primitive buffer, as the hardware FIFO would see them, and one
// loader decodes a primitive's bytes by the descriptor and the vertex format.

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <new>
#include <vector>
#ifdef __SSE4_2__
#include <nmmintrin.h>
#endif

#include "console/gx_internal.h"
#include "console/os.h"

// ---- Descriptor and formats --------------------------------------------------------

void GXClearVtxDesc()
{
    memset(gGX.vtxDesc, GX_NONE, sizeof gGX.vtxDesc);
}

// The normal and the normal-binormal-tangent triple share one slot: turning
// one on turns the other off.
void GXSetVtxDesc(GXAttr attr, GXAttrType type)
{
    if ((u32)attr >= GX_VA_MAX_ATTR)
        return;
    if ((attr == GX_VA_NRM || attr == GX_VA_NBT) && type != GX_NONE) {
        gGX.vtxDesc[GX_VA_NRM] = GX_NONE;
        gGX.vtxDesc[GX_VA_NBT] = GX_NONE;
    }
    gGX.vtxDesc[attr] = (u8)(type & 3);
}

void GXSetVtxDescv(const GXVtxDescList* list)
{
    for (int i = 0; list && list[i].attr != GX_VA_NULL && i < GX_VA_MAX_ATTR; i++)
        GXSetVtxDesc(list[i].attr, list[i].type);
}

void GXGetVtxDesc(GXAttr attr, GXAttrType* type)
{
    *type = (u32)attr < GX_VA_MAX_ATTR ? (GXAttrType)gGX.vtxDesc[attr] : GX_NONE;
}

// Writes every attribute that the loader knows, in attribute order, then the
// end marker: GX_VA_MAX_ATTR - 5 + 1 entries at most.
void GXGetVtxDescv(GXVtxDescList* list)
{
    int n = 0;
    for (int a = 0; a < GX_VA_MAX_ATTR; a++) {
        if (a >= GX_POS_MTX_ARRAY && a <= GX_LIGHT_ARRAY)
            continue;
        list[n].attr = (GXAttr)a;
        list[n].type = (GXAttrType)gGX.vtxDesc[a];
        n++;
    }
    list[n].attr = GX_VA_NULL;
    list[n].type = GX_NONE;
}

void GXSetVtxAttrFmt(GXVtxFmt format, GXAttr attr, GXCompCnt count, GXCompType type, u8 frac)
{
    if ((u32)format >= GX_MAX_VTXFMT || (u32)attr >= GX_VA_MAX_ATTR)
        return;
    SGXVtxAttrFmt f = { (u8)count, (u8)type, (u8)(frac & 31) };
    if (attr == GX_VA_NRM || attr == GX_VA_NBT) {
        gGX.vtxAttrFmt[format][GX_VA_NRM] = f;
        gGX.vtxAttrFmt[format][GX_VA_NBT] = f;
        return;
    }
    gGX.vtxAttrFmt[format][attr] = f;
}

void GXSetVtxAttrFmtv(GXVtxFmt format, const GXVtxAttrFmtList* list)
{
    for (int i = 0; list && list[i].attr != GX_VA_NULL && i < GX_VA_MAX_ATTR; i++)
        GXSetVtxAttrFmt(format, list[i].attr, list[i].cnt, list[i].type, list[i].frac);
}

void GXGetVtxAttrFmt(GXVtxFmt format, GXAttr attr, GXCompCnt* count, GXCompType* type, u8* frac)
{
    SGXVtxAttrFmt f = {};
    if ((u32)format < GX_MAX_VTXFMT && (u32)attr < GX_VA_MAX_ATTR)
        f = gGX.vtxAttrFmt[format][attr];
    *count = (GXCompCnt)f.count;
    *type = (GXCompType)f.type;
    *frac = f.frac;
}

void GXSetArray(GXAttr attr, const void* base, u8 stride)
{
    if ((u32)attr >= GX_VA_MAX_ATTR)
        return;
    // The normal arrays are one.
    GXAttr slot = attr == GX_VA_NBT ? GX_VA_NRM : attr;
    gGX.arrays[slot] = { base, stride, nullptr };
}

void gxSetArrayLimit(GXAttr attr, const void* end)
{
    if ((u32)attr >= GX_VA_MAX_ATTR)
        return;
    GXAttr slot = attr == GX_VA_NBT ? GX_VA_NRM : attr;
    gGX.arrays[slot].limit = end;
}

// ---- Vertex layout ------------------------------------------------------------------

static int componentSize(u8 type)
{
    switch (type) {
    case GX_U8: case GX_S8: return 1;
    case GX_U16: case GX_S16: return 2;
    default: return 4;
    }
}

static int colorSize(u8 type)
{
    switch (type) {
    case GX_RGB565: case GX_RGBA4: return 2;
    case GX_RGB8: case GX_RGBA6: return 3;
    default: return 4;
    }
}

// The attributes in the order the loader reads them.
static const u8 kAttrOrder[] = {
    GX_VA_PNMTXIDX,
    GX_VA_TEX0MTXIDX, GX_VA_TEX1MTXIDX, GX_VA_TEX2MTXIDX, GX_VA_TEX3MTXIDX,
    GX_VA_TEX4MTXIDX, GX_VA_TEX5MTXIDX, GX_VA_TEX6MTXIDX, GX_VA_TEX7MTXIDX,
    GX_VA_POS, GX_VA_NRM, GX_VA_CLR0, GX_VA_CLR1,
    GX_VA_TEX0, GX_VA_TEX1, GX_VA_TEX2, GX_VA_TEX3, GX_VA_TEX4, GX_VA_TEX5, GX_VA_TEX6, GX_VA_TEX7,
};

static u8 descOf(int attr)
{
    if (attr == GX_VA_NRM)
        return gGX.vtxDesc[GX_VA_NRM] ? gGX.vtxDesc[GX_VA_NRM] : gGX.vtxDesc[GX_VA_NBT];
    return gGX.vtxDesc[attr];
}

static bool hasNbt()
{
    return gGX.vtxDesc[GX_VA_NBT] != GX_NONE;
}

// Bytes of one element of an attribute's data, direct or in its array.
static int elementSize(int fmt, int attr)
{
    const SGXVtxAttrFmt& f = gGX.vtxAttrFmt[fmt][attr];
    if (attr <= GX_VA_TEX7MTXIDX)
        return 1;
    if (attr == GX_VA_POS)
        return (f.count == GX_POS_XY ? 2 : 3) * componentSize(f.type);
    if (attr == GX_VA_NRM)
        return (hasNbt() ? 9 : 3) * componentSize(f.type);
    if (attr == GX_VA_CLR0 || attr == GX_VA_CLR1)
        return colorSize(f.type);
    return (f.count == GX_TEX_S ? 1 : 2) * componentSize(f.type);
}

// Bytes one vertex of this format takes in the stream.
static int vertexSize(int fmt)
{
    int size = 0;
    for (u8 attr : kAttrOrder) {
        u8 d = descOf(attr);
        if (d == GX_NONE)
            continue;
        if (d == GX_DIRECT || attr <= GX_VA_TEX7MTXIDX) {
            size += elementSize(fmt, attr);
            continue;
        }
        int indexSize = d == GX_INDEX8 ? 1 : 2;
        // Three separate normals each take an index of their own.
        if (attr == GX_VA_NRM && hasNbt() && gGX.vtxAttrFmt[fmt][GX_VA_NRM].count == GX_NRM_NBT3)
            indexSize *= 3;
        size += indexSize;
    }
    return size;
}

// ---- Decoding ---------------------------------------------------------------------

static void readComponents(const u8* p, u8 type, int n, f32 scale, f32* out)
{
    switch (type) {
    case GX_U8:
        for (int i = 0; i < n; i++)
            out[i] = p[i] * scale;
        break;
    case GX_S8:
        for (int i = 0; i < n; i++)
            out[i] = (s8)p[i] * scale;
        break;
    case GX_U16:
        for (int i = 0; i < n; i++)
            out[i] = gxLoadBE16(p + i * 2) * scale;
        break;
    case GX_S16:
        for (int i = 0; i < n; i++)
            out[i] = (s16)gxLoadBE16(p + i * 2) * scale;
        break;
    default:
        for (int i = 0; i < n; i++) {
            union { u32 u; f32 f; } c;
            c.u = gxLoadBE32(p + i * 4);
            out[i] = c.f;
        }
        break;
    }
}

static void readColor(const u8* p, u8 type, f32 out[4])
{
    u32 r, g, b, a = 255;
    switch (type) {
    case GX_RGB565: {
        u16 v = gxLoadBE16(p);
        r = (v >> 11) * 255 / 31;
        g = ((v >> 5) & 63) * 255 / 63;
        b = (v & 31) * 255 / 31;
        break;
    }
    case GX_RGB8:
    case GX_RGBX8:
        r = p[0]; g = p[1]; b = p[2];
        break;
    case GX_RGBA4: {
        u16 v = gxLoadBE16(p);
        r = (v >> 12) * 17;
        g = ((v >> 8) & 15) * 17;
        b = ((v >> 4) & 15) * 17;
        a = (v & 15) * 17;
        break;
    }
    case GX_RGBA6: {
        u32 v = (u32)p[0] << 16 | (u32)p[1] << 8 | p[2];
        r = (v >> 18) * 255 / 63;
        g = ((v >> 12) & 63) * 255 / 63;
        b = ((v >> 6) & 63) * 255 / 63;
        a = (v & 63) * 255 / 63;
        break;
    }
    default:
        r = p[0]; g = p[1]; b = p[2]; a = p[3];
        break;
    }
    out[0] = r / 255.0f;
    out[1] = g / 255.0f;
    out[2] = b / 255.0f;
    out[3] = a / 255.0f;
}

// The address of element `index` of an attribute's array, or null when the
// array is missing or the element lies past its limit.
static const u8* arrayElement(const SGXArray& a, u32 index, int size, int offset)
{
    if (!a.base)
        return nullptr;
    const u8* p = (const u8*)a.base + (size_t)index * a.stride + offset;
    if (a.limit && (p < (const u8*)a.base || p + size > (const u8*)a.limit))
        return nullptr;
    return p;
}

// A vertex format is resolved once per primitive into the steps that read
// its attributes, so that decoding a vertex does not ask the descriptor and
// the format again for every attribute and component.
enum { kStepMatrix, kStepDirect, kStepIndex8, kStepIndex16 };

// The common elements read in a few instructions; the rest through
// readElement.
enum { kReadOther, kReadF32x2, kReadF32x3, kReadS16x2, kReadS16x3 };

struct SAttrStep {
    u8 kind;
    u8 colour;            // read as a colour of `type`, not as components
    u8 type;
    u8 parts;             // separate normals: three indices, three elements
    u8 comps;             // components of one element (of one part)
    u8 read;              // kRead*
    u16 size;             // bytes of one element (of one part)
    u16 out;              // offset of the first destination in SGXVertex
    f32 scale;            // of the fixed-point components
    const SGXArray* array;
    // An index step of one part: the array's base and stride, and the
    // largest index whose element lies within the array's limit (−1: none,
    // the array is missing), as arrayElement finds them.
    const u8* base;
    size_t stride;
    s64 lastIndex;
};

// The largest index of an element of `size` bytes at `offset` that
// arrayElement answers, or −1 when it answers none.
static s64 lastIndexOf(const SGXArray& a, int size, int offset)
{
    if (!a.base)
        return -1;
    if (!a.limit)
        return INT64_MAX;
    const u8* base = (const u8*)a.base;
    const u8* limit = (const u8*)a.limit;
    if (limit < base || (size_t)(limit - base) < (size_t)(offset + size))
        return -1;
    const size_t room = (size_t)(limit - base) - (size_t)(offset + size);
    if (a.stride == 0)
        return INT64_MAX;
    const size_t last = room / a.stride;
    return last > (size_t)INT64_MAX ? INT64_MAX : (s64)last;
}

struct SVertexPlan {
    int steps;
    SAttrStep step[sizeof kAttrOrder];
    SGXVertex blank;      // the values of the attributes a vertex leaves out
};

static void makePlan(int fmt, SVertexPlan& plan)
{
    SGXVertex& v = plan.blank;
    memset(&v, 0, sizeof v);
    v.pnMtxIdx = (u8)gGX.currentMtx;
    for (int i = 0; i < 8; i++)
        v.texMtxIdx[i] = (u8)gGX.texGens[i].mtx;
    // A vertex without colours is white and opaque.
    for (int c = 0; c < 2; c++)
        for (int i = 0; i < 4; i++)
            v.clr[c][i] = 1.0f;
    v.nrm[2] = 1.0f;

    plan.steps = 0;
    for (u8 attr : kAttrOrder) {
        u8 d = descOf(attr);
        if (d == GX_NONE)
            continue;
        SAttrStep& s = plan.step[plan.steps++];
        memset(&s, 0, sizeof s);
        if (attr <= GX_VA_TEX7MTXIDX) {
            s.kind = kStepMatrix;
            s.out = attr == GX_VA_PNMTXIDX ? offsetof(SGXVertex, pnMtxIdx)
                                           : offsetof(SGXVertex, texMtxIdx) + (attr - GX_VA_TEX0MTXIDX);
            continue;
        }
        const SGXVtxAttrFmt& f = gGX.vtxAttrFmt[fmt][attr];
        s.kind = d == GX_DIRECT ? kStepDirect : d == GX_INDEX8 ? kStepIndex8 : kStepIndex16;
        s.type = f.type;
        s.parts = 1;
        s.size = (u16)elementSize(fmt, attr);
        s.array = &gGX.arrays[attr];
        int cs = componentSize(f.type);
        if (attr == GX_VA_POS) {
            s.comps = f.count == GX_POS_XY ? 2 : 3;
            s.scale = 1.0f / (f32)(1 << f.frac);
            s.out = offsetof(SGXVertex, pos);
        } else if (attr == GX_VA_NRM) {
            // Normals have fixed fractions: 6 bits for bytes, 14 for shorts.
            int frac = cs == 1 ? 6 : cs == 2 ? 14 : 0;
            s.scale = 1.0f / (f32)(1 << frac);
            s.comps = hasNbt() ? 9 : 3;
            s.out = offsetof(SGXVertex, nrm);
            // Three separate normals each take an index of their own.
            if (d != GX_DIRECT && hasNbt() && f.count == GX_NRM_NBT3) {
                s.parts = 3;
                s.comps = 3;
                s.size /= 3;
            }
        } else if (attr == GX_VA_CLR0 || attr == GX_VA_CLR1) {
            s.colour = 1;
            s.out = offsetof(SGXVertex, clr) + sizeof v.clr[0] * (attr - GX_VA_CLR0);
        } else {
            s.comps = f.count == GX_TEX_S ? 1 : 2;
            s.scale = 1.0f / (f32)(1 << f.frac);
            s.out = offsetof(SGXVertex, tex) + sizeof v.tex[0] * (attr - GX_VA_TEX0);
        }
        if (!s.colour && (s.comps == 2 || s.comps == 3)) {
            if (s.type == GX_F32)
                s.read = s.comps == 2 ? kReadF32x2 : kReadF32x3;
            else if (s.type == GX_S16)
                s.read = s.comps == 2 ? kReadS16x2 : kReadS16x3;
        }
        s.base = (const u8*)s.array->base;
        s.stride = s.array->stride;
        s.lastIndex = lastIndexOf(*s.array, s.size, 0);
    }
}

static void readElement(const SAttrStep& s, const u8* p, u8* out)
{
    if (s.colour)
        readColor(p, s.type, (f32*)out);
    else
        readComponents(p, s.type, s.comps, s.scale, (f32*)out);
}

inline f32 loadBEf32(const u8* p)
{
    union { u32 u; f32 f; } c;
    c.u = gxLoadBE32(p);
    return c.f;
}

// Decodes one vertex from exactly vertexSize(fmt) bytes. False when an index
// points outside its array.
static bool decodeVertex(const SVertexPlan& plan, const u8* p, SGXVertex& v)
{
    memcpy(&v, &plan.blank, sizeof v);
    u8* base = (u8*)&v;
    const SAttrStep* const end = plan.step + plan.steps;
    for (const SAttrStep* step = plan.step; step < end; step++) {
        const SAttrStep& s = *step;
        const u8* e;
        if (s.kind == kStepMatrix) {
            base[s.out] = *p++;
            continue;
        }
        if (s.kind == kStepDirect) {
            e = p;
            p += s.size;
        } else if (s.parts == 1) {
            u32 index;
            if (s.kind == kStepIndex16) {
                index = gxLoadBE16(p);
                p += 2;
            } else {
                index = *p++;
            }
            if ((s64)index > s.lastIndex)
                return false;
            e = s.base + (size_t)index * s.stride;
        } else {
            for (int part = 0; part < s.parts; part++) {
                u32 index = s.kind == kStepIndex16 ? gxLoadBE16(p) : *p;
                p += s.kind == kStepIndex16 ? 2 : 1;
                const u8* element = arrayElement(*s.array, index, s.size, part * s.size);
                if (!element)
                    return false;
                readElement(s, element, base + s.out + part * 3 * sizeof(f32));
            }
            continue;
        }
        f32* out = (f32*)(base + s.out);
        switch (s.read) {
        case kReadF32x3:
            out[2] = loadBEf32(e + 8);
            [[fallthrough]];
        case kReadF32x2:
            out[0] = loadBEf32(e);
            out[1] = loadBEf32(e + 4);
            break;
        case kReadS16x3:
            out[2] = (s16)gxLoadBE16(e + 4) * s.scale;
            [[fallthrough]];
        case kReadS16x2:
            out[0] = (s16)gxLoadBE16(e) * s.scale;
            out[1] = (s16)gxLoadBE16(e + 2) * s.scale;
            break;
        default:
            readElement(s, e, (u8*)out);
            break;
        }
    }
    return true;
}

// The bytes of a primitive's vertices, decoded a block at a time.
struct SDecodeJob {
    const SVertexPlan* plan;
    int size;
    const u8* data;
};

static bool decodeVertices(int first, int end, SGXVertex* out, void* context)
{
    const SDecodeJob& job = *(const SDecodeJob*)context;
    for (int i = first; i < end; i++)
        if (!decodeVertex(*job.plan, job.data + (size_t)i * job.size, out[i]))
            return false;
    return true;
}

namespace {

// The bytes of a vertex of at most 16 of them, the rest zero.
struct SVertexKey {
    u64 lo, hi;

    bool operator==(const SVertexKey& o) const { return lo == o.lo && hi == o.hi; }
};

// Folds eight bytes into a running hash. The hash picks slots alone (the
// vertices kept and their order follow from the bytes' equality), so any
// mix that spreads the keys will do: the CRC instruction where the host
// has it.
inline u64 hashWord(u64 h, u64 word)
{
#ifdef __SSE4_2__
    return _mm_crc32_u64(h, word);
#else
    h = (h ^ word) * 0x9E3779B97F4A7C15ull;
    return h ^ (h >> 29);
#endif
}

// The slot of a hash among 2^(32 - shift): its top bits once multiplied,
// which every bit of it reaches.
inline u32 slotOf(u64 h, u32 shift)
{
    return (u32)(((u32)h ^ (u32)(h >> 32)) * 0x9E3779B1u) >> shift;
}

// A hash of the `size` bytes at v (more than 8 of them), eight at a time:
// the last eight overlap the word before when the size is not a multiple.
inline u64 bytesHash(const u8* v, int size)
{
    u64 h = 0, word;
    int b = 0;
    for (; b + 8 <= size; b += 8) {
        memcpy(&word, v + b, 8);
        h = hashWord(h, word);
    }
    if (b < size) {
        memcpy(&word, v + size - 8, 8);
        h = hashWord(h, word);
    }
    return h;
}

// Whether the `size` bytes at a and b (more than 8 of them) are the same,
// eight at a time as bytesHash reads them: inline, where the library's
// compare was a call a probe.
inline bool sameBytes(const u8* a, const u8* b, int size)
{
    u64 x, y, differ = 0;
    int i = 0;
    for (; i + 8 <= size; i += 8) {
        memcpy(&x, a + i, 8);
        memcpy(&y, b + i, 8);
        differ |= x ^ y;
    }
    if (i < size) {
        memcpy(&x, a + size - 8, 8);
        memcpy(&y, b + size - 8, 8);
        differ |= x ^ y;
    }
    return differ == 0;
}

// The `size` bytes at from (more than 8 of them) to to, eight at a time,
// the last eight overlapping the word before when the size is not a
// multiple (the same bytes written twice).
inline void copyBytes(u8* to, const u8* from, int size)
{
    u64 word;
    int i = 0;
    for (; i + 8 <= size; i += 8) {
        memcpy(&word, from + i, 8);
        memcpy(to + i, &word, 8);
    }
    if (i < size) {
        memcpy(&word, from + size - 8, 8);
        memcpy(to + size - 8, &word, 8);
    }
}

}  // namespace

// A vertex's decoded and transformed values depend on its bytes and the
// state alone, so a vertex whose bytes another of the primitive already has
// (an indexed mesh's corner, shared by several of its triangles) need not
// be decoded and transformed again. Writes the distinct vertices' bytes to
// `distinct` in their first order and, for each vertex, the place of its
// bytes there to `at`; answers how many are distinct.
static int shareEqualVertices(const u8* data, int size, int count, u8*& distinct, u32*& at)
{
    // The slots are −1 between calls: those a call fills it empties again.
    static s32* slots;
    static u32* filledSlots;
    static u8* distinctBytes;
    static u32* places;
    static SVertexKey* keys;
    static size_t slotCapacity, filledCapacity, distinctCapacity, placeCapacity, keyCapacity;
    u32 capacity = 64, shift = 32 - 6;
    while (capacity < (u32)count * 2) {
        capacity *= 2;
        shift--;
    }
    if (capacity > slotCapacity) {
        grownScratch(slots, slotCapacity, capacity);
        memset(slots, 0xFF, sizeof(s32) * capacity);   // every slot −1
    }
    grownScratch(filledSlots, filledCapacity, (size_t)count);
    // Room for a key's sixteen bytes past the last vertex (see below).
    distinct = grownScratch(distinctBytes, distinctCapacity, (size_t)count * size + sizeof(SVertexKey));
    at = grownScratch(places, placeCapacity, (size_t)count);
    int kept = 0;
    const u32 mask = capacity - 1;
    if (size <= (int)sizeof(SVertexKey)) {
        // A vertex of a few index bytes is its own key: two words compared.
        // Sixteen bytes are loaded at once where they may be read, and those
        // past the vertex dropped.
        grownScratch(keys, keyCapacity, (size_t)count);
        const u64 loMask = size >= 8 ? ~0ull : (1ull << (8 * size)) - 1;
        const u64 hiMask = size <= 8 ? 0 : size == 16 ? ~0ull : (1ull << (8 * (size - 8))) - 1;
        const size_t total = (size_t)count * size;
        for (int i = 0; i < count; i++) {
            const size_t offset = (size_t)i * size;
            SVertexKey k = { 0, 0 };
            if (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ && total - offset >= sizeof k) {
                memcpy(&k, data + offset, sizeof k);
                k.lo &= loMask;
                k.hi &= hiMask;
            } else {
                memcpy(&k, data + offset, size);
            }
            u32 slot = slotOf(hashWord(hashWord(0, k.lo), k.hi), shift);
            while (slots[slot] >= 0 && !(keys[slots[slot]] == k))
                slot = (slot + 1) & mask;
            if (slots[slot] < 0) {
                slots[slot] = kept;
                filledSlots[kept] = slot;
                keys[kept] = k;
                // The key holds the vertex's bytes and zeros past them: its
                // sixteen bytes are one store, the zeros landing where the
                // next distinct vertex goes (or in the room past the last).
                memcpy(distinct + (size_t)kept * size, &k, sizeof k);
                kept++;
            }
            at[i] = (u32)slots[slot];
        }
        for (int i = 0; i < kept; i++)
            slots[filledSlots[i]] = -1;
        return kept;
    }
    for (int i = 0; i < count; i++) {
        const u8* v = data + (size_t)i * size;
        u32 slot = slotOf(bytesHash(v, size), shift);
        while (slots[slot] >= 0 && !sameBytes(distinct + (size_t)slots[slot] * size, v, size))
            slot = (slot + 1) & mask;
        if (slots[slot] < 0) {
            slots[slot] = kept;
            filledSlots[kept] = slot;
            copyBytes(distinct + (size_t)kept * size, v, size);
            kept++;
        }
        at[i] = (u32)slots[slot];
    }
    for (int i = 0; i < kept; i++)
        slots[filledSlots[i]] = -1;
    return kept;
}

// The allocator of the decoded vertices and of an immediate primitive's
// bytes: the same memory as the standard one, but an element a resize adds
// is left as it is rather than cleared (the decoder writes every vertex the
// draw reads, the writers every byte of a primitive before it is drawn).
template <typename T>
struct SUnclearedAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        typedef SUnclearedAllocator<U> other;
    };
    SUnclearedAllocator() = default;
    template <typename U>
    SUnclearedAllocator(const SUnclearedAllocator<U>&) {}
    template <typename U>
    void construct(U* p)
    {
        ::new ((void*)p) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args)
    {
        ::new ((void*)p) U(static_cast<Args&&>(args)...);
    }
};

// Decodes `count` vertices and draws them as one primitive.
static void drawFromBytes(u8 primitive, int fmt, const u8* data, int count)
{
    static std::vector<SGXVertex, SUnclearedAllocator<SGXVertex>> vertices;
    static SVertexPlan plan;
    u8* distinct = nullptr;
    u32* at = nullptr;
    makePlan(fmt, plan);
    const int size = vertexSize(fmt);
    // Lists of triangles and quads share corners; strips, fans, lines and
    // points seldom repeat a vertex.
    const bool shared = (primitive == GX_TRIANGLES || primitive == GX_QUADS) && count > 4;
    const int decoded = shared ? shareEqualVertices(data, size, count, distinct, at) : count;
    vertices.resize(count);   // as large as every corner would need: the engine heap sees the same requests
    SDecodeJob job = { &plan, size, shared ? distinct : data };
    if (!gxDrawPrimitive(primitive, vertices.data(), decoded, decodeVertices, &job, at, count)) {
        gGXCounters.badData++;
        return;
    }
    gGXCounters.primitives++;
    gGXCounters.vertices += count;
}

// ---- Immediate vertices -----------------------------------------------------------

static struct {
    bool open;
    u8 primitive;
    u8 fmt;
    int count;
    size_t need;
    // The primitive's bytes: sized to `need` while it is open, of which
    // the first `filled` are written (the rest not cleared first: a
    // primitive is drawn only once all its bytes are written).
    std::vector<u8, SUnclearedAllocator<u8>> bytes;
    size_t filled;
} gPrim;

void gxResetVertexLoader()
{
    gPrim.open = false;
    gPrim.bytes.clear();
    gPrim.need = 0;
    gPrim.filled = 0;
}

static bool isPrimitive(u8 type)
{
    switch (type) {
    case GX_QUADS: case GX_TRIANGLES: case GX_TRIANGLESTRIP: case GX_TRIANGLEFAN:
    case GX_LINES: case GX_LINESTRIP: case GX_POINTS:
        return true;
    default:
        return false;
    }
}

void GXBegin(GXPrimitive type, GXVtxFmt format, u16 vertexCount)
{
    if (gPrim.open && gPrim.filled < gPrim.need)
        gGXCounters.badData++;   // the previous primitive was left unfinished
    gxResetVertexLoader();
    if (!isPrimitive((u8)type) || (u32)format >= GX_MAX_VTXFMT) {
        gGXCounters.badData++;
        return;
    }
    gPrim.open = true;
    gPrim.primitive = (u8)type;
    gPrim.fmt = (u8)format;
    gPrim.count = vertexCount;
    gPrim.need = (size_t)vertexSize(format) * vertexCount;
    gPrim.bytes.reserve(gPrim.need);
    if (gPrim.need == 0 || descOf(GX_VA_POS) == GX_NONE) {
        gPrim.open = false;
        if (vertexCount)
            gGXCounters.badData++;   // vertices without a position
        return;
    }
    gPrim.bytes.resize(gPrim.need);   // within what was reserved
}

void GXEnd()
{
    if (gPrim.open && gPrim.filled < gPrim.need)
        gGXCounters.badData++;
    gxResetVertexLoader();
}

// put's rarer cases: no primitive open, and the bytes that finish one (or
// run past its end, when a writer did not match the format).
__attribute__((noinline)) static void putLast(const u8* bytes, int n)
{
    if (!gPrim.open) {
        gGXCounters.badData++;
        return;
    }
    if (gPrim.filled + n > gPrim.need) {
        gGXCounters.badData++;   // a writer did not match the format
        gPrim.bytes.resize(gPrim.filled);
        gPrim.bytes.insert(gPrim.bytes.end(), bytes, bytes + n);
    } else {
        memcpy(gPrim.bytes.data() + gPrim.filled, bytes, n);
    }
    drawFromBytes(gPrim.primitive, gPrim.fmt, gPrim.bytes.data(), gPrim.count);
    gxResetVertexLoader();
}

// A writer's bytes into the open primitive; the writers are small and each
// puts a known number of bytes, so the common case is a few moves inline.
static inline __attribute__((always_inline)) void put(const u8* bytes, int n)
{
    if (gPrim.open && gPrim.filled + n < gPrim.need) {
        memcpy(gPrim.bytes.data() + gPrim.filled, bytes, n);
        gPrim.filled += n;
        return;
    }
    putLast(bytes, n);
}

// The writers' values in the console's byte order, swapped in a register:
// the bytes gxStoreBE16 and gxStoreBEf32 write. (Stored byte by byte, the
// compiler merged a position's first two floats into one word built a byte
// at a time, some forty instructions a position.)
static inline u16 wordBE(u16 v)
{
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    return __builtin_bswap16(v);
#else
    return v;
#endif
}

static inline u32 wordBE(u32 v)
{
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    return __builtin_bswap32(v);
#else
    return v;
#endif
}

static inline u32 wordBE(f32 v)
{
    u32 bits;
    memcpy(&bits, &v, sizeof bits);
    return wordBE(bits);
}

static void put8(u8 v)          { put(&v, 1); }
static void put16(u16 v)        { const u16 b = wordBE(v); put((const u8*)&b, 2); }
static void putf(f32 v)         { const u32 b = wordBE(v); put((const u8*)&b, 4); }

void GXMatrixIndex1u8(u8 index)  { put8(index); }
void GXMatrixIndex1x8(u8 index)  { put8(index); }

void GXPosition3f32(f32 x, f32 y, f32 z)  { const u32 b[3] = { wordBE(x), wordBE(y), wordBE(z) }; put((const u8*)b, 12); }
void GXPosition3u8(u8 x, u8 y, u8 z)      { u8 b[3] = { x, y, z }; put(b, 3); }
void GXPosition3s8(s8 x, s8 y, s8 z)      { u8 b[3] = { (u8)x, (u8)y, (u8)z }; put(b, 3); }
void GXPosition3u16(u16 x, u16 y, u16 z)  { const u16 b[3] = { wordBE(x), wordBE(y), wordBE(z) }; put((const u8*)b, 6); }
void GXPosition3s16(s16 x, s16 y, s16 z)  { GXPosition3u16((u16)x, (u16)y, (u16)z); }
void GXPosition2f32(f32 x, f32 y)         { const u32 b[2] = { wordBE(x), wordBE(y) }; put((const u8*)b, 8); }
void GXPosition2u8(u8 x, u8 y)            { u8 b[2] = { x, y }; put(b, 2); }
void GXPosition2s8(s8 x, s8 y)            { GXPosition2u8((u8)x, (u8)y); }
void GXPosition2u16(u16 x, u16 y)         { const u16 b[2] = { wordBE(x), wordBE(y) }; put((const u8*)b, 4); }
void GXPosition2s16(s16 x, s16 y)         { GXPosition2u16((u16)x, (u16)y); }
void GXPosition1x8(u8 index)              { put8(index); }
void GXPosition1x16(u16 index)            { put16(index); }

void GXNormal3f32(f32 x, f32 y, f32 z)    { GXPosition3f32(x, y, z); }
void GXNormal3s16(s16 x, s16 y, s16 z)    { GXPosition3s16(x, y, z); }
void GXNormal3s8(s8 x, s8 y, s8 z)        { GXPosition3s8(x, y, z); }
void GXNormal1x8(u8 index)                { put8(index); }
void GXNormal1x16(u16 index)              { put16(index); }

void GXColor4u8(u8 r, u8 g, u8 b, u8 a)   { u8 c[4] = { r, g, b, a }; put(c, 4); }
void GXColor3u8(u8 r, u8 g, u8 b)         { u8 c[3] = { r, g, b }; put(c, 3); }
void GXColor1u32(u32 rgba)                { const u32 c = wordBE(rgba); put((const u8*)&c, 4); }
void GXColor1u16(u16 packed)              { put16(packed); }
static u8 unit(f32 v)                     { return v <= 0 ? 0 : v >= 1 ? 255 : (u8)(v * 255.0f + 0.5f); }
void GXColor3f32(f32 r, f32 g, f32 b)     { GXColor3u8(unit(r), unit(g), unit(b)); }
void GXColor4f32(f32 r, f32 g, f32 b, f32 a) { GXColor4u8(unit(r), unit(g), unit(b), unit(a)); }
void GXColor1x8(u8 index)                 { put8(index); }
void GXColor1x16(u16 index)               { put16(index); }

void GXTexCoord2f32(f32 s, f32 t)         { GXPosition2f32(s, t); }
void GXTexCoord2s16(s16 s, s16 t)         { GXPosition2s16(s, t); }
void GXTexCoord2u16(u16 s, u16 t)         { GXPosition2u16(s, t); }
void GXTexCoord2s8(s8 s, s8 t)            { GXPosition2s8(s, t); }
void GXTexCoord2u8(u8 s, u8 t)            { GXPosition2u8(s, t); }
void GXTexCoord1f32(f32 s)                { putf(s); }
void GXTexCoord1s16(s16 s)                { put16((u16)s); }
void GXTexCoord1x8(u8 index)              { put8(index); }
void GXTexCoord1x16(u16 index)            { put16(index); }

// ---- Display lists ----------------------------------------------------------------

void GXCallDisplayList(const void* list, u32 byteCount)
{
    gGXCounters.displayLists++;
    if (!list) {
        if (byteCount)
            gGXCounters.badData++;
        return;
    }
    const u8* p = (const u8*)list;
    const u8* end = p + byteCount;
    while (p < end) {
        u8 op = *p;
        size_t left = (size_t)(end - p);
        if (op >= 0x80 && op < 0xC0) {
            u8 primitive = op & 0xF8;
            u8 fmt = op & 7;
            if (left < 3 || !isPrimitive(primitive)) {
                gGXCounters.badData++;
                return;
            }
            u16 count = gxLoadBE16(p + 1);
            size_t bytes = (size_t)vertexSize(fmt) * count;
            if (bytes > left - 3) {
                gGXCounters.badData++;
                return;
            }
            // A vertex must have a position; without one the command is
            // damaged (and would let a few bytes stand for any number of
            // vertices).
            if (count && descOf(GX_VA_POS) == GX_NONE)
                gGXCounters.badData++;
            else if (count)
                drawFromBytes(primitive, fmt, p + 3, count);
            p += 3 + bytes;
            continue;
        }
        size_t size;
        switch (op) {
        case GX_CMD_NOP:        size = 1; break;
        case GX_CMD_INVL_VC:    size = 1; GXInvalidateVtxCache(); break;
        case GX_CMD_LOAD_CP_REG: size = 6; break;
        case GX_CMD_LOAD_BP_REG: size = 5; break;
        case GX_CMD_LOAD_INDX_A: case GX_CMD_LOAD_INDX_B:
        case GX_CMD_LOAD_INDX_C: case GX_CMD_LOAD_INDX_D:
            size = 5;
            break;
        case GX_CMD_LOAD_XF_REG:
            if (left < 5) {
                gGXCounters.badData++;
                return;
            }
            size = 5 + 4 * (((gxLoadBE32(p + 1) >> 16) & 0xF) + 1);
            break;
        case GX_CMD_CALL_DL:
            // A list may not call another; the hardware ignores it.
            size = 9;
            gGXCounters.badData++;
            break;
        default:
            gGXCounters.badData++;
            return;
        }
        if (size > left) {
            gGXCounters.badData++;
            return;
        }
        p += size;
    }
}
