// The save banner: the picture, icon and two lines of text the console's
// data management screen shows for the game's data. Built the first time
// the game saves, and again only when "banner.bin" is found missing or
// damaged beside a save.

#include <stdio.h>
#include <string.h>

#include "console/byte_order.h"
#include "core/io/woxstream_file.h"
#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"
#include "core/memory/woxiheap.h"
#include "platform/wiimu.h"

namespace {

// The banner's two lines: the game's title and its makers.
const u16 kBannerTitle[] = { 'r', 'u', 'v', 'u', 0 };
const u16 kBannerSubtitle[] = { 'r', 'u', 'v', 'u', ' ', 'd', 'e', 'v', 'e', 'l', 'o', 'p', 'e', 'r', 's', 0 };

// The block of a TGA file that carries the native texture data.
const char kTextureBlockName[8] = { 'n', 'w', '4', 'r', '_', 't', 'x', 'd' };

// A banner source, read through the engine's file stream, so it may come
// from an archive.
class CBannerSource {
public:
    explicit CBannerSource(const char* name) { opened = stream.open(name, eFileModeBinary); }
    bool isOpen() const { return opened; }
    // All of size bytes, or false.
    bool read(void* buffer, int size) { return stream.read(buffer, size) == size; }
    bool seek(long offset) { return offset >= 0 && offset <= 0x7FFFFFFF && stream.seek((int)offset, 0) == 1; }
    bool skip(long bytes) { return bytes >= 0 && bytes <= 0x7FFFFFFF && stream.seek((int)bytes, 1) == 1; }

private:
    CInStreamFile stream;
    bool opened;
};

bool pictureSize(unsigned int size, int* width, int* height)
{
    if (size == NAND_BANNER_TEXTURE_SIZE) {
        *width = 192;
        *height = 64;
        return true;
    }
    if (size == NAND_BANNER_ICON_SIZE) {
        *width = 48;
        *height = 48;
        return true;
    }
    return false;
}

// A picture from the TGA file, else the raw file, else white.
void loadPicture(const char* tga, const char* raw, u8* destination, unsigned int size)
{
    if (getTgaTexData(tga, (char*)destination, size) >= 0)
        return;
    if (getARGBTexData(raw, (char*)destination, size) >= 0)
        return;
    memset(destination, 0xFF, size);
}

} // namespace

int getTgaTexData(const char* path, char* destination, unsigned int size)
{
    if (size > 0x7FFFFFFF)
        return -1;
    CBannerSource file(path);
    if (!file.isOpen())
        return -1;
    // The TGA head and the start of its identification field, which holds
    // the big-endian offset of the block chain at bytes 34 to 37.
    u8 head[38];
    if (!file.read(head, sizeof head) || !file.seek((long)loadBE32(head + 34)))
        return -1;
    for (;;) {
        u8 blockHead[12];
        if (!file.read(blockHead, sizeof blockHead))
            return -1;
        u32 blockSize = loadBE32(blockHead + 8);   // counts its head
        if (!memcmp(blockHead, kTextureBlockName, sizeof kTextureBlockName))
            break;
        if (blockSize < sizeof blockHead || !file.skip((long)(blockSize - sizeof blockHead)))
            return -1;   // a chain that cannot move on is corrupt
    }
    if (!file.read(destination, (int)size))
        return -1;
    return (int)size;
}

int getARGBTexData(const char* path, char* destination, unsigned int size)
{
    int width, height;
    if (!pictureSize(size, &width, &height))
        return -1;
    CBannerSource file(path);
    if (!file.isOpen())
        return -1;
    int bytes = width * height * 4;
    u8* pixels = (u8*)ourMalloc(bytes);
    if (!pixels)
        return -1;
    if (!file.read(pixels, bytes)) {
        ourFree(pixels);
        return -1;   // a short file would leave part of the picture unknown
    }
    // RGB5A3 texels in 4 x 4 tiles, tiles left to right then top to bottom.
    u8* out = (u8*)destination;
    for (int ty = 0; ty < height; ty += 4) {
        for (int tx = 0; tx < width; tx += 4) {
            for (int y = ty; y < ty + 4; y++) {
                for (int x = tx; x < tx + 4; x++) {
                    const u8* p = pixels + (y * width + x) * 4;
                    u16 texel = (u16)((p[3] ? 0x8000 : 0) | (p[0] >> 3) << 10 | (p[1] >> 3) << 5 | p[2] >> 3);
                    *out++ = (u8)(texel >> 8);
                    *out++ = (u8)texel;
                }
            }
        }
    }
    ourFree(pixels);
    return 0;
}

int CNAND::preloadBannersAssets()
{
    char home[NAND_MAX_PATH];
    if (NANDGetHomeDir(home) == NAND_RESULT_OK)
        NANDChangeDir(home);
    NANDFileInfo file;
    s32 result = NANDOpen("banner.bin", &file, NAND_ACCESS_READ);
    if (result == NAND_RESULT_OK) {
        NANDClose(&file);
        return 1;
    }
    if (result != NAND_RESULT_NOT_FOUND)
        checkNandErrors(result);
    buildBanner();
    return 0;
}

void CNAND::buildBanner()
{
    ourFree(banner);
    banner = (NANDBanner*)ourMemAlign(32, kBannerBufferSize);
    if (!banner)
        GTFO("Out of memory!");
    NANDInitBanner(banner, 0, kBannerTitle, kBannerSubtitle);
    loadPicture("banner.tga", "banner.raw", banner->bannerTexture, NAND_BANNER_TEXTURE_SIZE);
    loadPicture("icon.tga", "icon.raw", banner->iconTexture[0], NAND_BANNER_ICON_SIZE);
    // One still icon; the data may not be copied off the console.
    banner->iconSpeed[1] &= (u8)~3;
    banner->flags[3] |= NAND_BANNER_FLAG_NO_COPY;
}
