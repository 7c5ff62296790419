// GX texture records: the texture table, allocation, upload, registered data,
// GX object creation and the loaders of pre-converted texture data.
#include <string.h>

#include "core/io/woxstream.h"
#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"
#include "core/memory/woxiheap.h"
#include "platform/asyncload.h"
#include "platform/gx/texture_formats.h"
#include "platform/gx/wiirend_internal.h"

CGXTexture textureList[kMaxTextures];
CGXTexture* desiredTexture[kNumTextureStages];
CGXTexture* lastTexture[kNumTexMaps];
u8 textureStageMapID[kNumTextureStages];
u8 clampModeS[kNumTextureStages], clampModeT[kNumTextureStages];

// ---- Size arithmetic -------------------------------------------------------------------------

int texturePaletteSize(int format)
{
    return consoleTexturePaletteSize(format);
}

int textureImageSize(int format, int width, int height, int mipLevels)
{
    SNativeTexture native;
    if (!nativeTextureOf(format, native))
        return 0;
    return nativeImageSize(native, width, height, mipLevels);
}

int optimizedTextureDataSize(const SAPITextureFormat& format, int type)
{
    if (!isConsoleTextureType(type))
        return 0;
    SAPITextureFormat f = format;
    f.type = type;
    if (!isValidTextureSize(f))
        return -1;
    return textureFileDataSize(f);
}

static bool isPowerOfTwoUpTo1024(int v)
{
    return v > 0 && v <= 1024 && (v & (v - 1)) == 0;
}

// ---- What the texture maps hold ----------------------------------------------------------------

// The image bytes each GX texture map was last loaded with by the back end.
// GX reads a map's image again whenever it is invalidated, so memory freed
// under a loaded map would be read by the next stage that samples it.
struct SMapImage {
    const u8* begin;
    const u8* end;
};
static SMapImage mapImages[kNumTexMaps];

void loadTextureMap(const CGXTexture& t, GXTexMapID map)
{
    GXLoadTexObj(t.gxTexture, map);
    if ((u32)map < kNumTexMaps)
        mapImages[map] = {t.image, t.image ? t.image + t.imageSize : nullptr};
}

void unloadTextureMapsOver(const u8* image, int bytes)
{
    if (!image || bytes <= 0)
        return;
    GXTexObj none;
    GXInitTexObj(&none, nullptr, 0, 0, GX_TF_I8, GX_CLAMP, GX_CLAMP, GX_FALSE);
    for (int map = 0; map < kNumTexMaps; map++) {
        SMapImage& m = mapImages[map];
        if (m.begin && m.begin < image + bytes && image < m.end) {
            GXLoadTexObj(&none, (GXTexMapID)map);
            m = {nullptr, nullptr};
            lastTexture[map] = nullptr;
        }
    }
}

// ---- The record ------------------------------------------------------------------------------

void CGXTexture::forget()
{
    for (CGXTexture*& t : desiredTexture)
        if (t == this)
            t = nullptr;
    for (CGXTexture*& t : lastTexture)
        if (t == this)
            t = nullptr;
}

void CGXTexture::release()
{
    if (owns) {
        unloadTextureMapsOver(image, imageSize);
        ourFree(image);
        ourFree(palette);
    }
    ourFree(gxTexture);
    ourFree(gxTlut);
    forget();
    memset(this, 0, sizeof(*this));
}

void CGXTexture::allocate(const SAPITextureFormat* f, int noMemory)
{
    if (!isPowerOfTwoUpTo1024(f->width) || !isPowerOfTwoUpTo1024(f->height))
        GTFO("CTexture::allocate - invalid texture size %dx%d!", f->width, f->height);
    SNativeTexture native;
    if (!nativeTextureOf(f->type, native))
        GTFO("APIDLLallocateTexture : Unsupported texture format %d!", f->type);
    // A chain stops at a level of one texel on the smaller side.
    const int smaller = f->width < f->height ? f->width : f->height;
    int mips = f->mipLevels < 0 ? 0 : f->mipLevels;
    while (mips > 0 && (smaller >> mips) == 0)
        mips--;
    release();
    width = (u16)f->width;
    height = (u16)f->height;
    format = f->type;
    mipLevels = (u16)mips;
    owns = 1;
    paletteSize = texturePaletteSize(format);
    imageSize = nativeImageSize(native, width, height, mipLevels);
    if (!noMemory) {
        CHeapUse counted("textures");
        image = (u8*)ourMemAlign2(64, imageSize);
        if (paletteSize > 0)
            palette = (u8*)ourMemAlign2(64, paletteSize);
        if (!image || (paletteSize > 0 && !palette))
            GTFO("Out of texture heap space");
    }
    if (native.gxFormat == GX_TF_RGBA8 && mipLevels)
        debugPrintf("CTexture::allocate - WARNING: Use of RGBA8888 textures with mipmaps can cause TMEM cache issues!\n");
}

void CGXTexture::upload(const SAPITexture& source)
{
    // The paletted types need their palette, the opacity-map type its second plane.
    const bool paletted = format == 1 || format == 2 || format == 8;
    if (!source.pixels || (paletted && !source.palette) || (format == 2 && !source.opacityMap))
        GTFO("CGXTexture::upload - no texture data!");
    if (!image)
        GTFO("CGXTexture::upload - no texture memory allocated!");
    SNativeTexture native;
    if (!nativeTextureOf(format, native) || native.conversion == eConvertNone)
        GTFO("Invalid texture type.");
    if (native.conversion == eConvertCopy) {
        // The data as stored holds the levels' texels, which may be fewer
        // bytes than the tiles they fill: no more is read than that.
        const SAPITextureFormat f = {format, width, height, 0, mipLevels, 0, 0};
        int dataBytes = textureFileDataSize(f) - consoleTexturePaletteSize(format);
        dataBytes = dataBytes < 0 ? 0 : dataBytes > imageSize ? imageSize : dataBytes;
        if (source.pixels != image) {
            memcpy(image, source.pixels, dataBytes);
            memset(image + dataBytes, 0, imageSize - dataBytes);
        }
        if (palette && source.palette && source.palette != palette)
            memcpy(palette, source.palette, paletteSize);
    } else {
        convertTextureToNative(*this, source, image);
    }
    // The GX objects describe the texels; a new upload is read again.
    ourFree(gxTexture);
    ourFree(gxTlut);
    gxTexture = nullptr;
    gxTlut = nullptr;
    forget();
}

void CGXTexture::load(GXTexMapID map, GXTlut tlut, GXTexWrapMode wrapS, GXTexWrapMode wrapT)
{
    if (image && !gxTexture) {
        SNativeTexture native;
        nativeTextureOf(format, native);
        gxTexture = (GXTexObj*)ourMemAlign2(64, sizeof(GXTexObj));
        if (!gxTexture)
            GTFO("Could not allocate gxTex!");
        const bool mipmapped = mipLevels != 0;
        const bool indexed = native.tlutEntries > 0;
        if (indexed && palette) {
            gxTlut = (GXTlutObj*)ourMemAlign2(64, sizeof(GXTlutObj));
            if (!gxTlut)
                GTFO("Could not Allocate gxTlut!");
            GXInitTlutObj(gxTlut, palette, (GXTlutFmt)native.tlutFormat, (u16)native.tlutEntries);
            GXInitTexObjCI(gxTexture, image, width, height, (GXCITexFmt)native.gxFormat, wrapS, wrapT, mipmapped,
                           tlut);
        } else if (indexed) {
            // In-place data without its own palette uses the last one set.
            GXInitTexObjCI(gxTexture, image, width, height, (GXCITexFmt)native.gxFormat, wrapS, wrapT, mipmapped,
                           (u32)lastTLUT);
        } else {
            GXInitTexObj(gxTexture, image, width, height, (GXTexFmt)native.gxFormat, wrapS, wrapT, mipmapped);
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
        loadTextureMap(*this, map);
    }
}

void releaseAllTextures()
{
    for (CGXTexture& t : textureList)
        t.release();
}

// ---- Table operations --------------------------------------------------------------------------

// Texels of every level of one face.
static int texelCountOf(const CGXTexture& t)
{
    int n = 0;
    for (int k = 0; k <= t.mipLevels; k++)
        n += (t.width >> k) * (t.height >> k);
    return n;
}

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
        textureList[slot].upload(*texture);
    return 0;
}

int APIDLLregisterTexture(int slot, void* data)
{
    if (!validSlot(slot) || !data)
        return 0;
    CGXTexture& t = textureList[slot];
    u8* bytes = (u8*)data;
    SNativeTexture native;
    if (!nativeTextureOf(t.format, native))
        return 0;
    if (native.conversion == eConvertToRGBA8 || native.conversion == eConvertDXT1ToCMPR) {
        // Data in an engine layout is converted into an image of the record's
        // own, which the unregistration frees.
        if (!t.image) {
            CHeapUse counted("textures");
            t.image = (u8*)ourMemAlign2(64, t.imageSize);
            if (!t.image)
                GTFO("Out of texture heap space");
        }
        t.owns = 1;
        const SAPITexture source = {{}, bytes + (t.format == 1 || t.format == 2 || t.format == 8
                                                     ? kTexturePaletteBlockSize : 0),
                                    t.format == 2 ? bytes + kTexturePaletteBlockSize + texelCountOf(t) : nullptr,
                                    bytes};
        t.upload(source);
        return 1;
    }
    unloadTextureMapsOver(t.image, t.imageSize);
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
    CGXTexture& t = textureList[slot];
    SNativeTexture native;
    const bool converted = nativeTextureOf(t.format, native) &&
                           (native.conversion == eConvertToRGBA8 || native.conversion == eConvertDXT1ToCMPR);
    // Registered data goes back to its owner, who may free it.
    unloadTextureMapsOver(t.image, t.imageSize);
    if (converted && t.owns) {
        ourFree(t.image);
        t.image = nullptr;
    } else if (!t.owns) {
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
    const CGXTexture& t = textureList[slot];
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
        const CGXTexture& t = textureList[slot];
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
    CHeapUse counted("textures");
    u8* data = (u8*)ourMemAlign2(64, block.blockBytes);
    if (!data)
        GTFO("loadOptimizedTextureGC::loadOptimized - Out of memory");
    memset(data, 0, block.blockBytes);
    return data;
}

static void uploadOptimized(int slot, u8* data, int type)
{
    const int paletteBytes = texturePaletteSize(type);
    if (validSlot(slot)) {
        const SAPITexture source = {{}, data + paletteBytes, nullptr, paletteBytes ? data : nullptr};
        textureList[slot].upload(source);
    }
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
