// GX texture records: the texture table, allocation, upload, registered data,
// GX object creation and the loaders of pre-converted texture data.
#include <string.h>

#include "core/io/asyncload.h"
#include "core/io/woxstream.h"
#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"
#include "core/memory/woxiheap.h"
#include "platform/gx/wiirend_internal.h"

CTexture textureList[kMaxTextures];
CTexture* desiredTexture[kNumTextureStages];
CTexture* lastTexture[kNumTexMaps];
u8 textureStageMapID[kNumTextureStages];
u8 clampModeS[kNumTextureStages], clampModeT[kNumTextureStages];

// ---- Size arithmetic -------------------------------------------------------------------------

int textureTexelSizeTimes2(int format)
{
    switch (format) {
    case 1: case 8: case 18: case 19: case 56: return 2;
    case 2: case 3: case 17: return 8;
    case 4: case 59: return 4;
    case 11: case 42: return 1;
    case 53: return 48;
    default: return 0;
    }
}

int texturePaletteSize(int format)
{
    switch (format) {
    case 1: case 8: case 18: case 19: return 512;
    case 42: return 32;
    default: return 0;
    }
}

static bool isPowerOfTwoUpTo1024(int v)
{
    return v > 0 && v <= 1024 && (v & (v - 1)) == 0;
}

int textureImageSize(int format, int width, int height, int mipLevels)
{
    if (format == 53)
        mipLevels = 0;
    int base = width * height * textureTexelSizeTimes2(format) / 2;
    int size = base;
    for (int i = 1; i <= mipLevels && i < 16; i++)
        size += base >> (2 * i);
    return (size + 31) & ~31;
}

int optimizedTextureDataSize(const SAPITextureFormat& format, int type)
{
    switch (type) {
    case 17: case 56: case 59: case 11: case 18: case 19: case 42: break;
    default: return 0;
    }
    if (!isPowerOfTwoUpTo1024(format.width) || !isPowerOfTwoUpTo1024(format.height) || format.mipLevels < 0 ||
        format.mipLevels > 10)
        return -1;
    const bool half = type == 11 || type == 42;
    int size = 0;
    for (int i = 0; i <= format.mipLevels; i++) {
        int texels = (format.width >> i) * (format.height >> i);
        size += half ? texels / 2 : texels * textureTexelSizeTimes2(type) / 2;
    }
    return size + texturePaletteSize(type == 1 || type == 8 ? 0 : type);
}

// ---- The record ------------------------------------------------------------------------------

void CTexture::forget()
{
    for (CTexture*& t : desiredTexture)
        if (t == this)
            t = nullptr;
    for (CTexture*& t : lastTexture)
        if (t == this)
            t = nullptr;
}

void CTexture::release()
{
    if (owns) {
        ourFree(image);
        ourFree(palette);
    }
    ourFree(gxTexture);
    ourFree(gxTlut);
    forget();
    memset(this, 0, sizeof(*this));
}

void CTexture::allocate(const SAPITextureFormat* f, int noMemory)
{
    if (!isPowerOfTwoUpTo1024(f->width) || !isPowerOfTwoUpTo1024(f->height))
        GTFO("CTexture::allocate - invalid texture size %dx%d!", f->width, f->height);
    if (!textureTexelSizeTimes2(f->type))
        GTFO("APIDLLallocateTexture : Unsupported texture format %d!", f->type);
    // A mip chain cannot go below one texel of a 1024 texture.
    int mips = f->mipLevels < 0 ? 0 : (f->mipLevels > 10 ? 10 : f->mipLevels);
    release();
    width = (u16)f->width;
    height = (u16)f->height;
    format = f->type;
    mipLevels = (u16)(format == 53 ? 0 : mips);
    owns = 1;
    paletteSize = texturePaletteSize(format);
    imageSize = textureImageSize(format, width, height, mipLevels);
    if (!noMemory) {
        if (imageSize == 0)
            GTFO("WHY am I allocating a zero-size texture?");
        image = (u8*)ourMemAlign2(64, imageSize);
        if (paletteSize > 0)
            palette = (u8*)ourMemAlign2(64, paletteSize);
        if (!image || (paletteSize > 0 && !palette))
            GTFO("Out of texture heap space");
    }
    if ((format == 3 || format == 17) && mipLevels)
        debugPrintf("CTexture::allocate - WARNING: Use of RGBA8888 textures with mipmaps can cause TMEM cache issues!\n");
}

void CTexture::upload(unsigned char* src, unsigned char* second, unsigned char* srcPalette)
{
    if (!src)
        GTFO("CTexture::upload - no texture data!");
    if (!image)
        GTFO("CTexture::upload - no texture memory allocated!");
    switch (format) {
    case 53:
        break;
    case 3: case 11: case 17: case 56: case 59:
        if (src != image)
            memcpy(image, src, imageSize);
        break;
    case 18: case 19: case 42:
        if (src != image)
            memcpy(image, src, imageSize);
        if (palette && srcPalette && srcPalette != palette)
            memcpy(palette, srcPalette, paletteSize);
        break;
    default:
        GTFO("Invalid texture type.");
    }
    forget();
}

static GXTexFmt gxFormatOf(int format)
{
    switch (format) {
    case 4: return GX_TF_RGB565;
    case 11: return GX_TF_CMPR;
    case 56: return GX_TF_I8;
    case 59: return GX_TF_IA8;
    default: return GX_TF_RGBA8;
    }
}

void CTexture::load(GXTexMapID map, GXTlut tlut, GXTexWrapMode wrapS, GXTexWrapMode wrapT)
{
    if (image && !gxTexture) {
        gxTexture = (GXTexObj*)ourMemAlign2(64, sizeof(GXTexObj));
        if (!gxTexture)
            GTFO("Could not allocate gxTex!");
        const bool mipmapped = mipLevels != 0;
        const bool indexed = palette != nullptr || format == 42;
        if (palette) {
            gxTlut = (GXTlutObj*)ourMemAlign2(64, sizeof(GXTlutObj));
            if (!gxTlut)
                GTFO("Could not Allocate gxTlut!");
            if (format == 42)
                GXInitTlutObj(gxTlut, palette, GX_TL_RGB5A3, 16);
            else
                GXInitTlutObj(gxTlut, palette, format == 19 ? GX_TL_RGB5A3 : GX_TL_RGB565, 256);
            GXInitTexObjCI(gxTexture, image, width, height, format == 42 ? GX_TF_C4 : GX_TF_C8, wrapS, wrapT,
                           mipmapped, tlut);
        } else if (format == 42) {
            GXInitTexObjCI(gxTexture, image, width, height, GX_TF_C4, wrapS, wrapT, mipmapped, (u32)lastTLUT);
        } else {
            GXInitTexObj(gxTexture, image, width, height, gxFormatOf(format), wrapS, wrapT, mipmapped);
        }
        if (mipmapped)
            GXInitTexObjLOD(gxTexture, indexed ? GX_LIN_MIP_NEAR : GX_LIN_MIP_LIN, GX_LINEAR, 0.0f,
                            (float)mipLevels, 0.0f, GX_FALSE, indexed ? GX_FALSE : GX_TRUE,
                            indexed ? GX_ANISO_1 : GX_ANISO_4);
    }
    if (gxTlut) {
        GXInitTexObjTlut(gxTexture, tlut);
        GXLoadTlut(gxTlut, tlut);
    }
    if (gxTexture) {
        GXInitTexObjWrapMode(gxTexture, wrapS, wrapT);
        GXLoadTexObj(gxTexture, map);
    }
}

void releaseAllTextures()
{
    for (CTexture& t : textureList)
        t.release();
}

// ---- Table operations --------------------------------------------------------------------------

static bool validSlot(int slot)
{
    return slot > 0 && slot < kMaxTextures;
}

int APIDLLallocateTexture(const SAPITextureFormat* format, int noMemory)
{
    for (int slot = 1; slot < kMaxTextures; slot++) {
        if (textureList[slot].imageSize == 0) {
            textureList[slot].allocate(format, noMemory);
            return slot;
        }
    }
    GTFO("You need to increase the size of texture cache.");
}

int APIDLLuploadTexture(int slot, const SAPITexture* texture)
{
    if (validSlot(slot) && texture)
        textureList[slot].upload(texture->pixels, texture->opacityMap, texture->palette);
    return 0;
}

int APIDLLregisterTexture(int slot, void* data)
{
    if (!validSlot(slot) || !data)
        return 0;
    CTexture& t = textureList[slot];
    u8* bytes = (u8*)data;
    if (t.format == 18 || t.format == 19) {
        t.palette = bytes;
        t.image = bytes + 512;
    } else if (t.format == 42) {
        t.palette = bytes;
        t.image = bytes + 32;
    } else {
        t.image = bytes;
    }
    t.owns = 0;
    // The GX objects point at the old data.
    ourFree(t.gxTexture);
    ourFree(t.gxTlut);
    t.gxTexture = nullptr;
    t.gxTlut = nullptr;
    t.forget();
    return 1;
}

int APIDLLunregisterTexture(int slot)
{
    if (!validSlot(slot))
        return 0;
    CTexture& t = textureList[slot];
    if (!t.owns) {
        t.image = nullptr;
        t.palette = nullptr;
    }
    ourFree(t.gxTexture);
    ourFree(t.gxTlut);
    t.gxTexture = nullptr;
    t.gxTlut = nullptr;
    t.forget();
    return 0;
}

int APIDLLfreeTexture(int slot)
{
    if (slot < 0 || slot >= kMaxTextures)
        return 0;
    textureList[slot].release();
    return 1;
}

// ---- Pre-converted data ----------------------------------------------------------------------------

// A pre-converted texture's data (palette first, then every level) and the
// scratch block it lands in. The upload copies the record's whole (32-rounded)
// image, and its palette, out of the block: the block covers that too, its
// tail zero, so the copy never reads past what was allocated.
struct SOptimizedBlock {
    int dataBytes;    // 0: the format has no pre-converted data
    int blockBytes;
};

enum EOptimizedSizing {
    eOptimizedSized,
    eOptimizedBadSize,       // the description's size is not a texture size
    eOptimizedBadRecord,     // the slot's record cannot take the data
};

// Bytes of the block's leading part that the slot's record copies on upload.
static int recordCopyBytes(int slot, int paletteBytes)
{
    if (!validSlot(slot))
        return 0;
    const CTexture& t = textureList[slot];
    int bytes = paletteBytes + t.imageSize;
    if (paletteBytes && t.palette && t.paletteSize > bytes)
        bytes = t.paletteSize;
    return bytes;
}

// Sizes the block from the description. A record smaller than the data is bad
// data. With growForRecord the block grows to whatever the record copies (data
// and upload meet in one call); without it the block is sized from the
// description alone, so that the upload after an asynchronous load can check
// the record against the same size, and a record that would copy more is bad.
static EOptimizedSizing sizeOptimizedBlock(int slot, const SAPITexture* texture, int format, bool growForRecord,
                                           SOptimizedBlock& block)
{
    block.dataBytes = block.blockBytes = 0;
    const int size = optimizedTextureDataSize(texture->format, format);
    if (size < 0)
        return eOptimizedBadSize;
    if (size == 0)
        return eOptimizedSized;
    const int paletteBytes = texturePaletteSize(format);
    const SAPITextureFormat& f = texture->format;
    block.dataBytes = size;
    block.blockBytes = paletteBytes + textureImageSize(format, f.width, f.height, f.mipLevels);
    if (block.blockBytes < size)
        block.blockBytes = size;
    if (validSlot(slot)) {
        const CTexture& t = textureList[slot];
        if (t.imageSize < size - paletteBytes || t.paletteSize < paletteBytes)
            return eOptimizedBadRecord;
        const int copied = recordCopyBytes(slot, paletteBytes);
        if (copied > block.blockBytes) {
            if (!growForRecord)
                return eOptimizedBadRecord;
            block.blockBytes = copied;
        }
    }
    return eOptimizedSized;
}

[[noreturn]] static void refuseOptimized(EOptimizedSizing sizing, const SAPITexture* texture)
{
    if (sizing == eOptimizedBadSize)
        GTFO("CTexture::allocate - invalid texture size %dx%d!", texture->format.width, texture->format.height);
    GTFO("Unable to read optimized texture.");
}

static u8* allocateOptimizedBlock(const SOptimizedBlock& block)
{
    u8* data = (u8*)ourMemAlign2(64, block.blockBytes);
    if (!data)
        GTFO("loadOptimizedTextureGC::loadOptimized - Out of memory");
    memset(data, 0, block.blockBytes);
    return data;
}

static void uploadOptimized(int slot, u8* data, int type)
{
    const int paletteBytes = texturePaletteSize(type);
    if (validSlot(slot))
        textureList[slot].upload(data + paletteBytes, nullptr, paletteBytes ? data : nullptr);
}

void loadOptimizedTextureGC(int slot, const SAPITexture* texture, CInStream& stream, int format)
{
    SOptimizedBlock block;
    const EOptimizedSizing sizing = sizeOptimizedBlock(slot, texture, format, true, block);
    if (sizing != eOptimizedSized)
        refuseOptimized(sizing, texture);
    if (block.dataBytes == 0)
        return;
    u8* data = allocateOptimizedBlock(block);
    if (stream.read(data, block.dataBytes) != block.dataBytes) {
        ourFree(data);
        GTFO("Unable to read optimized texture.");
    }
    uploadOptimized(slot, data, format);
    ourFree(data);
}

void loadOptimizedTextureGC(int slot, const SAPITexture* texture, SAsyncLoadRequest& request, int format)
{
    SOptimizedBlock block;
    const EOptimizedSizing sizing = sizeOptimizedBlock(slot, texture, format, false, block);
    if (!request.buffer) {
        // Before the load: the block becomes the destination. A format without
        // pre-converted data leaves the request without one.
        if (sizing != eOptimizedSized)
            refuseOptimized(sizing, texture);
        if (block.dataBytes == 0)
            return;
        request.buffer = allocateOptimizedBlock(block);
        request.length = block.dataBytes;
        return;
    }
    // The data has arrived. The block is ours whatever happens next; the
    // description and the record are checked again because either may have
    // changed while the data was on its way, and a block of other data, or
    // one that came short, is refused rather than uploaded.
    u8* data = (u8*)request.buffer;
    request.buffer = nullptr;
    if (sizing != eOptimizedSized) {
        ourFree(data);
        refuseOptimized(sizing, texture);
    }
    if (block.dataBytes && request.length != block.dataBytes) {
        ourFree(data);
        GTFO("Unable to read optimized texture.");
    }
    if (block.dataBytes)
        uploadOptimized(slot, data, format);
    ourFree(data);
}
