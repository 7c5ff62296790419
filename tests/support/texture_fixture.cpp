/*
 * Puts a texture cache on a back end whose allocate and upload entries replace the recorder's own.
 * An allocation takes the next number as its handle, and an upload leaves its format and texels in
 * gUploads under that handle, beside the recorded call. The fixture's start clears this shared
 * state for each test, while cacheCubeTexture builds a texture file in memory and starts a cache
 * itself if there is none.
 */
#include "support/texture_fixture.h"

#include "core/io/woxstream_memory.h"
#include "core/text/strlist.h"
#include "core/text/woxstring.h"
#include "render/resources/texture_writer.h"
#include "support/apidll_recorder.h"

std::map<int, SUploaded> gUploads;

namespace {
int gNextHandle;
}

const SAPIDLLEntries& handleEntries()
{
    // Built at the first call and shared after that. The lambdas capture nothing, as function
    // pointers require, so their state lives in gNextHandle and gUploads.
    static const SAPIDLLEntries e = [] {
        SAPIDLLEntries c = recordingEntries();
        c.allocateTexture = [](const SAPITextureFormat* f, int noMemory) -> int {
            // Incremented before use, so the first handle after start is 1 and 0 is not given out.
            const int h = ++gNextHandle;
            recordCall("allocateTexture(" + std::to_string(f->type) + "," + std::to_string(f->width) + "," +
                       std::to_string(f->height) + "," + std::to_string(f->mipLevels) + "," +
                       std::to_string(noMemory) + ")=" + std::to_string(h));
            return h;
        };
        c.uploadTexture = [](int h, const SAPITexture* t) -> int {
            recordCall("uploadTexture(" + std::to_string(h) + ")");
            SUploaded& u = gUploads[h];
            u.format = t->format;
            // The texel bytes of the type, without the palette the file holds.
            const int type = t->format.type;
            int size = textureFileDataSize(t->format);
            if (type == 1 || type == 2)
                size -= 768;
            else if (type == 8)
                size -= 1024;
            else
                size -= consoleTexturePaletteSize(type);
            // Each plane has half of what is left: 512 bytes mean 256 from pixels, then 256 from
            // opacityMap.
            if (type == 2) {
                // The indices and the opacity are two planes.
                u.pixels.assign(t->pixels, t->pixels + size / 2);
                u.pixels.insert(u.pixels.end(), t->opacityMap, t->opacityMap + size / 2);
                return 1;
            }
            u.pixels.assign(t->pixels, t->pixels + (size > 0 ? size : 0));
            return 1;
        };
        return c;
    }();
    return e;
}

void TextureCacheTest::start(int slots)
{
    // The recorded calls are taken last, which drops those of the set-up, so a test sees its own
    // calls first.
    resetMini3D();
    gUploads.clear();
    gNextHandle = 0;
    initTexture(slots);
    bindRecordingEntries(handleEntries(), 1);
    takeRecordedCalls();
}

textureStruct TextureCacheTest::handle(const char* name)
{
    textureStruct h;
    h.setName(name);
    return h;
}

// Answers the cache's verdict and leaves the check to the caller; reason is filled on success too,
// and the warnings are dropped.
bool TextureCacheTest::cache(textureStruct& h, std::string* reason)
{
    DynamicString error;
    CStrList warnings;
    const bool ok = CMini3D::cacheTexture(&h, error, warnings);
    if (reason)
        *reason = (const char*)error;
    return ok;
}

void cacheCubeTexture(const char* name, const u32* texels)
{
    if (getTextureCacheSlotCount() == 0) {
        initTexture(16);
        bindRecordingEntries(handleEntries(), 1);
    }
    u8 rgba[6][64];
    const u8* faces[6];
    for (int f = 0; f < 6; f++) {
        for (int i = 0; i < 16; i++) {
            // From 0xAARRGGBB to the bytes R, G, B, A: 0x80112233 becomes 11 22 33 80.
            const u32 c = texels[f * 16 + i];
            rgba[f][4 * i] = (u8)(c >> 16);
            rgba[f][4 * i + 1] = (u8)(c >> 8);
            rgba[f][4 * i + 2] = (u8)c;
            rgba[f][4 * i + 3] = (u8)(c >> 24);
        }
        faces[f] = rgba[f];
    }
    STextureWriteOptions options;
    options.type = 24;
    std::vector<u8> file;
    DynamicString error;
    // A failed ASSERT returns from this helper alone; the calling test runs on.
    ASSERT_TRUE(writeTextureFile(faces, 4, 4, options, file, error)) << (const char*)error;
    CInStreamMemory in(file.data(), (int)file.size());
    ASSERT_TRUE(cacheOptimizedTexture(name, false, in));
}
