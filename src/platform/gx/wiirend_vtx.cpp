// Vertex formats and descriptors: the attribute formats set once, the fixed
// descriptor lists of the immediate vertex types and the packet descriptor,
// switched only when something changed.
#include "platform/gx/wiirend_internal.h"

const u32 vtxFlagList[3] = {0x19, 0x60011, 0x60019};
// Room for every attribute and the end marker.
static GXVtxDescList vtxDescList[4][GX_VA_MAX_ATTR + 1];
// Asks for position and normal inline in the next packet, while the other attributes keep the
// index type of the header. Set it before setVertexType; a descriptor rebuild there clears it
// again.
bool directSkeletalPosNormMode;

// What the descriptors were last built for: 0-2 is an immediate type, 3 a packet. The starting
// values match no real state, so the first setVertexType programs the hardware.
static int lastVertexType = -1;
static int lastAttrType = -1;
static u32 lastVertexDataFlags = 0xFFFFFFFF;
static bool lastDirectSkeletalPosNormMode = true;

// Makes the next setVertexType program its descriptors whatever its arguments. Needed after code
// that changes them directly, as setupVertexDescs does; otherwise a matching type would be skipped
// with the wrong descriptors in place.
void resetVertexTypeCache()
{
    lastVertexType = -1;
    lastAttrType = -1;
    lastVertexDataFlags = 0xFFFFFFFF;
    lastDirectSkeletalPosNormMode = true;
    directSkeletalPosNormMode = false;
}

// One vertex format. posFrac counts fraction bits, so with 7 a raw 128 is 1.0. clr0Cnt must agree
// with clr0: GX_RGB565 has no alpha and goes with GX_CLR_RGB. tex serves all eight coordinates.
struct SFormatRow {
    GXCompType pos;
    u8 posFrac;
    GXCompType clr0;
    GXCompCnt clr0Cnt;
    GXCompType clr1;
    GXCompType tex;
};

// Programs formats 0-6; format 7 is left to setVertexType, which fills it from each packet header.
// The descriptor lists are made by setting the live descriptors and reading them back, so this
// disturbs the current state and ends by resetting the cache.
void setupVertexDescs()
{
    // Formats 0-6: position, normal, colours, texture coordinates.
    static const SFormatRow rows[7] = {
        {GX_F32, 0, GX_RGBA8, GX_CLR_RGBA, GX_RGBA8, GX_F32},
        {GX_S16, 7, GX_RGB565, GX_CLR_RGB, GX_RGBA4, GX_S16},
        {GX_S16, 7, GX_RGBA8, GX_CLR_RGBA, GX_RGBA4, GX_S16},
        {GX_S16, 5, GX_RGB565, GX_CLR_RGB, GX_RGBA4, GX_S16},
        {GX_S16, 3, GX_RGB565, GX_CLR_RGB, GX_RGBA4, GX_S16},
        {GX_S16, 3, GX_RGBA8, GX_CLR_RGBA, GX_RGBA4, GX_S16},
        {GX_F32, 0, GX_RGBA4, GX_CLR_RGBA, GX_RGBA4, GX_S16},
    };
    for (int f = 0; f < 7; f++) {
        const SFormatRow& r = rows[f];
        const GXVtxFmt fmt = (GXVtxFmt)(GX_VTXFMT0 + f);
        const bool floats = f == 0 || f == 6;
        GXSetVtxAttrFmt(fmt, GX_VA_POS, GX_POS_XYZ, r.pos, r.posFrac);
        // Signed byte normals have 6 fraction bits: a raw 64 is 1.0.
        GXSetVtxAttrFmt(fmt, GX_VA_NRM, GX_NRM_XYZ, floats ? GX_F32 : GX_S8, floats ? 0 : 6);
        GXSetVtxAttrFmt(fmt, GX_VA_CLR0, r.clr0Cnt, r.clr0, 0);
        GXSetVtxAttrFmt(fmt, GX_VA_CLR1, GX_CLR_RGBA, r.clr1, 0);
        for (int t = 0; t < 8; t++)
            GXSetVtxAttrFmt(fmt, (GXAttr)(GX_VA_TEX0 + t), GX_TEX_ST, r.tex, f == 0 ? 0 : 10);
    }

    static const GXAttr lists[3][4] = {
        {GX_VA_POS, GX_VA_NRM, GX_VA_TEX0, GX_VA_NULL},
        {GX_VA_POS, GX_VA_CLR0, GX_VA_TEX0, GX_VA_NULL},
        {GX_VA_POS, GX_VA_NRM, GX_VA_CLR0, GX_VA_TEX0},
    };
    for (int l = 0; l < 3; l++) {
        GXClearVtxDesc();
        // The third list fills all four entries and has no GX_VA_NULL, so the count must end the
        // loop too.
        for (int a = 0; a < 4 && lists[l][a] != GX_VA_NULL; a++)
            GXSetVtxDesc(lists[l][a], GX_DIRECT);
        GXGetVtxDescv(vtxDescList[l]);
    }
    GXClearVtxDesc();
    GXGetVtxDescv(vtxDescList[3]);
    resetVertexTypeCache();
}

// A fraction count of 255 in a packet header marks floats; other values are the fraction bits of
// 16-bit integers. So 8 gives GX_S16 with 256 as 1.0, and 255 gives GX_F32 with no fraction.
static GXCompType fracType(u8 frac)
{
    return frac == 255 ? GX_F32 : GX_S16;
}

static u8 fracBits(u8 frac)
{
    return frac == 255 ? 0 : frac;
}

// Types 0-2 load a ready-made list; a packet builds its descriptors from the header flags. Other
// types, or a packet without a header, change nothing. An immediate type overwrites
// lastVertexType, so the next packet rebuilds even if its flags are those of the last one.
void setVertexType(int type, const SGCPacketHeader* header)
{
    if (type >= 0 && type <= 2) {
        if (type == lastVertexType && !forceStateChanges)
            return;
        PROFILE_ENTER(gTagSetVtxDescv);
        GXSetVtxDescv(vtxDescList[type]);
        PROFILE_EXIT(gTagSetVtxDescv);
        lastVertexType = type;
        return;
    }
    if (type != eWiiVertexPacket || !header)
        return;

    const u32 F = header->vertexDataFlags();
    const GXAttrType index = header->indexSize == 1 ? GX_INDEX8 : (header->indexSize == 2 ? GX_INDEX16 : GX_DIRECT);
    const int format = header->format;
    // Formats 6 and 7 never count as unchanged, so their descriptors are rebuilt for each packet.
    const bool same = lastVertexType == 3 && format != 6 && format != 7 && (int)index == lastAttrType &&
                      F == lastVertexDataFlags && directSkeletalPosNormMode == lastDirectSkeletalPosNormMode &&
                      !forceStateChanges;
    if (!same) {
        PROFILE_ENTER(gTagSetVariableDesc);
        GXClearVtxDesc();
        const GXAttrType posNrm = directSkeletalPosNormMode ? GX_DIRECT : index;
        GXSetVtxDesc(GX_VA_POS, posNrm);
        GXSetVtxDesc((F & kVtxNBT) ? GX_VA_NBT : GX_VA_NRM, posNrm);
        // With kVtxColor0Alpha and kVtxLightMap but no kVtxColor0, kVtxColor1 is not looked at and
        // only one colour is described.
        if (F & kVtxColor0) {
            GXSetVtxDesc(GX_VA_CLR0, index);
            if (F & kVtxColor1)
                GXSetVtxDesc(GX_VA_CLR1, index);
        } else if ((F & kVtxColor0Alpha) && (F & kVtxLightMap)) {
            GXSetVtxDesc(GX_VA_CLR0, index);
        } else if (F & kVtxColor0Alpha) {
            GXSetVtxDesc(GX_VA_CLR0, index);
            if (F & kVtxColor1)
                GXSetVtxDesc(GX_VA_CLR1, index);
        }
        GXSetVtxDesc(GX_VA_TEX0, index);
        // Optional coordinates take the next free slot, without gaps: kVtxTexExtra1 lands in TEX1
        // alone, but in TEX2 beside a light map. The format 7 code below must count in the same
        // order.
        int next = 1;
        if (F & kVtxLightMap)
            GXSetVtxDesc((GXAttr)(GX_VA_TEX0 + next++), index);
        if (F & kVtxTexExtra1)
            GXSetVtxDesc((GXAttr)(GX_VA_TEX0 + next++), index);
        if (F & kVtxTexExtra2)
            GXSetVtxDesc((GXAttr)(GX_VA_TEX0 + next++), index);
        lastAttrType = index;
        lastVertexDataFlags = F;
        // Remember the flag before clearing it, or the cache would record the wrong mode.
        lastDirectSkeletalPosNormMode = directSkeletalPosNormMode;
        directSkeletalPosNormMode = false;
        PROFILE_EXIT(gTagSetVariableDesc);
    }

    // The fraction bits can differ from one header to the next and are not part of the cache test,
    // so format 7 is set for each packet.
    if (format == 7) {
        PROFILE_ENTER(gTagSetVariableFormat);
        GXSetVtxAttrFmt(GX_VTXFMT7, GX_VA_POS, GX_POS_XYZ, fracType(header->posFrac), fracBits(header->posFrac));
        if (F & kVtxNBT)
            GXSetVtxAttrFmt(GX_VTXFMT7, GX_VA_NBT, GX_NRM_NBT, GX_S8, 6);
        else
            GXSetVtxAttrFmt(GX_VTXFMT7, GX_VA_NRM, GX_NRM_XYZ, GX_S8, 6);
        GXCompType clr0;
        if ((F & kVtxColor0) && (F & kVtxColor0Alpha))
            clr0 = GX_RGBA8;
        else if (F & kVtxColor0)
            clr0 = GX_RGB565;
        else if ((F & kVtxLightMap) && (F & kVtxColor0Alpha))
            clr0 = GX_RGB565;
        else
            clr0 = GX_RGBA4;
        GXSetVtxAttrFmt(GX_VTXFMT7, GX_VA_CLR0, clr0 == GX_RGB565 ? GX_CLR_RGB : GX_CLR_RGBA, clr0, 0);
        GXSetVtxAttrFmt(GX_VTXFMT7, GX_VA_CLR1, GX_CLR_RGBA, GX_RGBA4, 0);
        GXSetVtxAttrFmt(GX_VTXFMT7, GX_VA_TEX0, GX_TEX_ST, fracType(header->tex0Frac), fracBits(header->tex0Frac));
        int next = 1;
        if (F & kVtxLightMap) {
            GXSetVtxAttrFmt(GX_VTXFMT7, (GXAttr)(GX_VA_TEX0 + next++), GX_TEX_ST, fracType(header->tex1Frac),
                            fracBits(header->tex1Frac));
        }
        // The slot follows next, but the fraction belongs to the flag: without a light map this is
        // TEX1, still read with tex2Frac.
        if (F & kVtxTexExtra1) {
            GXSetVtxAttrFmt(GX_VTXFMT7, (GXAttr)(GX_VA_TEX0 + next++), GX_TEX_ST, fracType(header->tex2Frac),
                            fracBits(header->tex2Frac));
        }
        if (F & kVtxTexExtra2) {
            GXSetVtxAttrFmt(GX_VTXFMT7, (GXAttr)(GX_VA_TEX0 + next++), GX_TEX_ST, fracType(header->tex3Frac),
                            fracBits(header->tex3Frac));
        }
        PROFILE_EXIT(gTagSetVariableFormat);
    }
    lastVertexType = 3;
}
