// Render packets: the arrays and display list of a packet, and lists of
// packets drawn with one state set-up for each run of equal vertex layouts.
#include "core/memory/debug_print.h"
#include "platform/gx/wiirend_internal.h"
#include "platform/gx/renderer_state.h"

// Draws lists of packets by one of two paths. Skinned packets go whole to
// APIDLLpolyListGCBoneVertex; the others get setRenderStates when their layout differs from the
// last header's, then render(), which points the GX arrays into the packet's own block and calls
// its display list. render() sets no vertex format itself, so the states must be in place before
// it runs.
static u32 texSize(u8 frac)
{
    return frac == 255 ? 8 : 4;
}

void SGCPacketHeader::render() const
{
    PROFILE_ENTER(gTagPacketRender);
    const u32 F = vertexDataFlags();
    // With any other index size no array is bound and the display list is called as it is.
    if (indexSize == 1 || indexSize == 2) {
        PROFILE_ENTER(gTagPacketIndexSetup);
        const u8* a = vertexArrays();
        // Every element read must lie in the packet's own array block.
        const u8* end = a + vertexArraySize();
        // Captures the cursor by reference: each call binds at the current offset, then steps past
        // that attribute, so the calls must follow the order of the interleaved vertex. With
        // 16-bit positions, one normal and kVtxColor0 alone, the offsets are 0, 6, 9 for the
        // colour and 11 for the first texture set.
        auto bind = [&](GXAttr attr, u32 bytes) {
            GXSetArray(attr, a, stride);
            gxSetArrayLimit(attr, end);
            a += bytes;
        };
        bind(GX_VA_POS, posFrac == 255 ? 12 : 6);
        if (F & kVtxNBT)
            bind(GX_VA_NBT, 9);
        else
            bind(GX_VA_NRM, 3);
        if (F & (kVtxColor0 | kVtxColor0Alpha))
            bind(GX_VA_CLR0, ((F & kVtxColor0) && (F & kVtxColor0Alpha)) ? 4 : 2);
        if ((F & kVtxColor1) && ((F & kVtxColor0) || ((F & kVtxColor0Alpha) && !(F & kVtxLightMap))))
            bind(GX_VA_CLR1, 2);
        bind(GX_VA_TEX0, texSize(tex0Frac));
        // Texture slots are packed: without kVtxLightMap, the kVtxTexExtra1 set takes GX_VA_TEX1.
        int next = 1;
        if (F & kVtxLightMap)
            bind((GXAttr)(GX_VA_TEX0 + next++), texSize(tex1Frac));
        if (F & kVtxTexExtra1)
            bind((GXAttr)(GX_VA_TEX0 + next++), texSize(tex2Frac));
        if (F & kVtxTexExtra2)
            bind((GXAttr)(GX_VA_TEX0 + next++), texSize(tex3Frac));
        PROFILE_EXIT(gTagPacketIndexSetup);
    }
    GXFlush();
    PROFILE_ENTER(gTagPacketDisplayList);
    GXCallDisplayList(displayList(), displayListSize());
    PROFILE_EXIT(gTagPacketDisplayList);
    PROFILE_EXIT(gTagPacketRender);
}

// Stride and array addresses are not compared, because render() binds them anew for each packet.
static bool sameLayout(const SGCPacketHeader* a, const SGCPacketHeader* b)
{
    return a->vertexDataFlags() == b->vertexDataFlags() && a->indexSize == b->indexSize &&
           a->posFrac == b->posFrac && a->tex0Frac == b->tex0Frac && a->tex2Frac == b->tex2Frac &&
           a->tex3Frac == b->tex3Frac && a->tex1Frac == b->tex1Frac && a->format == b->format;
}

void wiiRendRenderPacketList(const SGCRenderPacket* const* packets, int count)
{
    rendererLoadMatrix();
    if (!packets || count <= 0)
        return;
    u32* stats = rendererStats();
    // Counts the whole list, including entries skipped below.
    stats[2] += count;
    const SGCPacketHeader* lastHeader = nullptr;
    for (int i = 0; i < count; i++) {
        const SGCRenderPacket* p = packets[i];
        if (!p || !p->data)
            continue;
        if (p->vertexCount > SGCRenderPacket::kMaxVertexCount || p->faceCount > SGCRenderPacket::kMaxFaceCount) {
            debugPrintf("**WARNING** Render packet size exceeded: %d verts, %d polys\n", p->vertexCount, p->faceCount);
            continue;
        }
        int flags = (int)rendererPolyFlag();
        if (rendererBlendFlag())
            flags |= kRenderBlend;
        if (rendererFogFlag())
            flags |= kRenderFog;
        const SGCPacketHeader* h = p->data;
        if (p->kind == SGCRenderPacket::kSkinned) {
            stats[0] += p->faceCount;
            stats[1] += 3 * p->faceCount;
            APIDLLpolyListGCBoneVertex(h, p->vertexCount, p->indices, p->faceCount, rendererBoneList(),
                                       rendererBoneCount(), flags, p->dataSize);
            // The skinned draw set states of its own.
            lastHeader = nullptr;
            continue;
        }
        stats[0] += p->faceCount;
        stats[1] += h->displayListVertexCount();
        // Layouts A, A, B, A cause three set-ups: only neighbours are compared.
        if (!lastHeader || !sameLayout(h, lastHeader)) {
            setRenderStates(flags, eWiiVertexPacket, h);
            lastHeader = h;
        }
        h->render();
    }
}
