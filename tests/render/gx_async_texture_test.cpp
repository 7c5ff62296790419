// Pre-converted textures loaded in the background: a ".tex" file on a test
// disc, the request filled by the back end, loaded by the asynchronous load
// manager and uploaded from its completion callback. The result must be the
// record the stream loader makes from the same bytes, the scratch block must
// go back to the heap, and bad data is refused as the stream loader refuses it.
#include <gtest/gtest.h>
#include <sched.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "console/host.h"
#include "core/io/woxstream_memory.h"
#include "core/memory/woxiheap.h"
#include "platform/asyncload.h"
#include "platform/gx/wiirend.h"
#include "platform/gx/wiirend_internal.h"
#include "platform/system.h"
#include "support/backend_support.h"
#include "support/disc_support.h"
#include "support/kvz_support.h"

namespace {

// The texture loader starts reading a ".tex" file's data here, after its header.
const int kTexDataOffset = 52;

// Blocks rather than bytes: an aligned block's padding joins the block before
// it and stays there when the block is freed.
int heapUsedBlocks()
{
    return gOurHeap.usedBlocks + gOurMem2Heap.usedBlocks;
}

std::string patternBytes(int n, u32 seed)
{
    std::string s(n, '\0');
    u32 x = seed * 2654435761u + 1;
    for (int i = 0; i < n; i++) {
        x = x * 1664525u + 1013904223u;
        s[i] = (char)(x >> 24);
    }
    return s;
}

// A ".tex"-style file: a header the data load skips (version 7 and the
// format words), zero-padded to the data offset, then the data.
std::string texFileBytes(const SAPITextureFormat& f, const std::string& data)
{
    std::string file(kTexDataOffset, '\0');
    const s32 words[6] = {7, f.type, f.width, f.height, f.alphaKind, f.mipLevels};
    memcpy(&file[0], words, sizeof words);
    return file + data;
}

// What the completion callback saw and did.
struct SAsyncTexLoad {
    int slot;
    SAPITexture desc;
    int type;
    bool done;
    int usedBeforeUpload;
    int usedAfterUpload;
    void* bufferAfterUpload;
};

void onTextureData(const SAsyncLoadRequest& request)
{
    SAsyncTexLoad* load = (SAsyncTexLoad*)request.userData;
    SAsyncLoadRequest copy = request;
    load->usedBeforeUpload = heapUsedBlocks();
    loadOptimizedTextureGC(load->slot, &load->desc, copy, load->type);
    load->usedAfterUpload = heapUsedBlocks();
    load->bufferAfterUpload = copy.buffer;
    load->done = true;
}

// The fatal tests' witness: an exit hook that prints how far the engine heaps
// are from the blocks in use the test expects once the refusal has run.
int gExpectedHeapBlocks;

void printHeapDifference()
{
    fprintf(stderr, "heap blocks difference %d\n", heapUsedBlocks() - gExpectedHeapBlocks);
}

class GXAsyncTexture : public testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_NO_FATAL_FAILURE(startBackend()); }
    void SetUp() override { initAsyncIO(); }
    void TearDown() override
    {
        gAsyncLoadManager->kill();
        killAsyncIO();
    }

    // The first call fills the request, the manager loads it, the callback
    // uploads. growth: the blocks the first call took from the heap.
    void loadInBackground(SAsyncTexLoad& load, const char* name, int dataBytes, int& growth)
    {
        SAsyncLoadRequest r;
        r.priority = 5;
        r.fileName = name;
        r.offset = kTexDataOffset;
        r.callback = onTextureData;
        r.userData = &load;
        const int before = heapUsedBlocks();
        loadOptimizedTextureGC(load.slot, &load.desc, r, load.type);
        growth = heapUsedBlocks() - before;
        ASSERT_NE(nullptr, r.buffer);
        EXPECT_EQ(0u, (uintptr_t)r.buffer % 64);
        EXPECT_EQ(dataBytes, r.length);
        EXPECT_EQ(1, growth);
        EXPECT_GE(heapBlockSize(r.buffer), dataBytes);
        ASSERT_GE(gAsyncLoadManager->request(r), 1);
        for (long i = 0; i < 20000000 && !load.done; i++) {
            gAsyncLoadManager->process();
            sched_yield();
        }
        ASSERT_TRUE(load.done) << "the load did not finish";
    }

    CScopedDiscRoot disc;
};

void expectSameGXObjects(const CGXTexture& a, const CGXTexture& b, const char* what)
{
    ASSERT_NE(nullptr, a.gxTexture) << what;
    ASSERT_NE(nullptr, b.gxTexture) << what;
    const GXTexObj& x = *a.gxTexture;
    const GXTexObj& y = *b.gxTexture;
    EXPECT_EQ(a.image, x.image) << what;
    EXPECT_EQ(b.image, y.image) << what;
    EXPECT_EQ(x.width, y.width) << what;
    EXPECT_EQ(x.height, y.height) << what;
    EXPECT_EQ(x.format, y.format) << what;
    EXPECT_EQ(x.wrapS, y.wrapS) << what;
    EXPECT_EQ(x.wrapT, y.wrapT) << what;
    EXPECT_EQ(x.mipmap, y.mipmap) << what;
    EXPECT_EQ(x.minFilter, y.minFilter) << what;
    EXPECT_EQ(x.magFilter, y.magFilter) << what;
    EXPECT_EQ(x.minLod, y.minLod) << what;
    EXPECT_EQ(x.maxLod, y.maxLod) << what;
    EXPECT_EQ(x.lodBias, y.lodBias) << what;
    EXPECT_EQ(x.biasClamp, y.biasClamp) << what;
    EXPECT_EQ(x.edgeLod, y.edgeLod) << what;
    EXPECT_EQ(x.anisotropy, y.anisotropy) << what;
    EXPECT_EQ(x.tlut, y.tlut) << what;
    ASSERT_EQ(a.gxTlut == nullptr, b.gxTlut == nullptr) << what;
    if (a.gxTlut) {
        EXPECT_EQ(a.palette, a.gxTlut->data) << what;
        EXPECT_EQ(b.palette, b.gxTlut->data) << what;
        EXPECT_EQ(a.gxTlut->format, b.gxTlut->format) << what;
        EXPECT_EQ(a.gxTlut->entries, b.gxTlut->entries) << what;
    }
}

TEST_F(GXAsyncTexture, BackgroundLoadMatchesTheStreamLoad)
{
    struct SCase {
        const char* what;
        SAPITextureFormat format;
        int dataBytes;     // palette first, then every level
        bool compressed;   // stored as a ".kvz" file, decoded in place by the manager
    };
    const SCase cases[] = {
        {"C4 with palette", {42, 64, 64, 0, 0, 0, 0}, 32 + 2048, false},
        {"C8 RGB5A3 with mips", {19, 32, 32, 0, 2, 0, 0}, 512 + 1024 + 256 + 64, false},
        {"CMPR with mips", {11, 64, 64, 0, 3, 0, 0}, 2048 + 512 + 128 + 32, false},
        {"RGBA8 with a mip, compressed", {17, 16, 16, 0, 1, 0, 0}, 1024 + 256, true},
        {"I8, not a multiple of 32 after the header", {56, 4, 4, 0, 1, 0, 0}, 16 + 4, false},
        {"IA8 tall", {59, 8, 32, 0, 1, 0, 0}, 512 + 128, false},
    };
    CScopedKvzLookup kvzLookup;
    int n = 0;
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(c.dataBytes, optimizedTextureDataSize(c.format, c.format.type));
        const std::string data = patternBytes(c.dataBytes, 100 + n);
        const std::string file = texFileBytes(c.format, data);
        const std::string base = "art/tex" + std::to_string(n++) + ".tex";
        if (c.compressed)
            disc.addFile(base + ".kvz", kvzFileBytes(eCompressionLZW, file));
        else
            disc.addFile(base, file);
        const std::string discName = "art\\" + base.substr(4);

        // The stream loader reads the same bytes into its own slot.
        const int streamSlot = APIDLLallocateTexture(&c.format, 0);
        SAPITexture desc = {c.format, nullptr, nullptr, nullptr};
        CInStreamMemory in(file.data() + kTexDataOffset, c.dataBytes);
        loadOptimizedTextureGC(streamSlot, &desc, in, c.format.type);

        SAsyncTexLoad load = {APIDLLallocateTexture(&c.format, 0), desc, c.format.type, false, 0, 0, nullptr};
        int growth = 0;
        ASSERT_NO_FATAL_FAILURE(loadInBackground(load, discName.c_str(), c.dataBytes, growth));
        EXPECT_EQ(growth, load.usedBeforeUpload - load.usedAfterUpload) << "the scratch block was not freed";
        EXPECT_EQ(nullptr, load.bufferAfterUpload);

        const CGXTexture& s = textureList[streamSlot];
        const CGXTexture& a = textureList[load.slot];
        const int paletteBytes = texturePaletteSize(c.format.type);
        ASSERT_EQ(s.imageSize, a.imageSize);
        ASSERT_EQ(s.paletteSize, a.paletteSize);
        EXPECT_EQ(0, memcmp(a.image, data.data() + paletteBytes, c.dataBytes - paletteBytes));
        EXPECT_EQ(0, memcmp(a.image, s.image, a.imageSize));
        if (paletteBytes) {
            EXPECT_EQ(0, memcmp(a.palette, data.data(), paletteBytes));
            EXPECT_EQ(0, memcmp(a.palette, s.palette, paletteBytes));
        }
        textureList[streamSlot].load(GX_TEXMAP0, GX_TLUT0, GX_REPEAT, GX_CLAMP);
        textureList[load.slot].load(GX_TEXMAP1, GX_TLUT0, GX_REPEAT, GX_CLAMP);
        expectSameGXObjects(s, a, c.what);
        APIDLLfreeTexture(streamSlot);
        APIDLLfreeTexture(load.slot);
    }
}

TEST_F(GXAsyncTexture, FormatsWithoutConvertedDataAskForNothing)
{
    SAPITextureFormat f = {3, 16, 16, 0, 0, 0, 0};
    const int slot = APIDLLallocateTexture(&f, 0);
    SAPITexture desc = {f, nullptr, nullptr, nullptr};
    SAsyncLoadRequest r;
    const int before = heapUsedBlocks();
    loadOptimizedTextureGC(slot, &desc, r, 3);
    EXPECT_EQ(nullptr, r.buffer);
    EXPECT_EQ(0, r.length);
    EXPECT_EQ(before, heapUsedBlocks());
    APIDLLfreeTexture(slot);
}

// Each refusal ends the program with the stream loader's message, and the
// scratch block is back in the heap by then (the exit hook prints 0).
TEST_F(GXAsyncTexture, BadDataIsRefusedAsByTheStreamLoad)
{
    static const SAPITextureFormat kFormat = {42, 64, 64, 0, 0, 0, 0};
    static const SAPITextureFormat kSmaller = {42, 32, 32, 0, 0, 0, 0};
    static const SAPITexture kDesc = {kFormat, nullptr, nullptr, nullptr};
    static const int kDataBytes = 32 + 2048;
    struct SCase {
        const char* what;
        void (*refuse)();
    };
    const SCase cases[] = {
        {"stream form: data ends short",
         [] {
             const int slot = APIDLLallocateTexture(&kFormat, 0);
             std::string data = patternBytes(kDataBytes - 1, 1);
             CInStreamMemory in(data.data(), (int)data.size());
             gExpectedHeapBlocks = heapUsedBlocks();
             loadOptimizedTextureGC(slot, &kDesc, in, 42);
         }},
        {"stream form: record smaller than the data",
         [] {
             const int slot = APIDLLallocateTexture(&kSmaller, 0);
             std::string data = patternBytes(kDataBytes, 1);
             CInStreamMemory in(data.data(), (int)data.size());
             gExpectedHeapBlocks = heapUsedBlocks();
             loadOptimizedTextureGC(slot, &kDesc, in, 42);
         }},
        {"record smaller than the data, before the load",
         [] {
             const int slot = APIDLLallocateTexture(&kSmaller, 0);
             SAsyncLoadRequest r;
             gExpectedHeapBlocks = heapUsedBlocks();
             loadOptimizedTextureGC(slot, &kDesc, r, 42);
         }},
        {"data arrived short",
         [] {
             const int slot = APIDLLallocateTexture(&kFormat, 0);
             SAsyncLoadRequest r;
             gExpectedHeapBlocks = heapUsedBlocks();
             loadOptimizedTextureGC(slot, &kDesc, r, 42);
             r.length -= 32;
             loadOptimizedTextureGC(slot, &kDesc, r, 42);
         }},
        {"record made smaller while the data was loading",
         [] {
             const int slot = APIDLLallocateTexture(&kFormat, 0);
             SAsyncLoadRequest r;
             loadOptimizedTextureGC(slot, &kDesc, r, 42);
             textureList[slot].allocate(&kSmaller, 0);
             gExpectedHeapBlocks = heapUsedBlocks() - 1;
             loadOptimizedTextureGC(slot, &kDesc, r, 42);
         }},
    };
    for (const SCase& c : cases) {
        EXPECT_EXIT(
            {
                hostAddExitHook(printHeapDifference);
                c.refuse();
            },
            testing::ExitedWithCode(kHostExitFatal), "Unable to read optimized texture\\..*heap blocks difference 0\n")
            << c.what;
    }
}

TEST_F(GXAsyncTexture, ATruncatedFileNeverReachesTheUpload)
{
    const SAPITextureFormat f = {42, 64, 64, 0, 0, 0, 0};
    disc.addFile("art/cut.tex", texFileBytes(f, patternBytes(1000, 3)));
    auto load = [&] {
        SAsyncTexLoad load = {APIDLLallocateTexture(&f, 0), {f, nullptr, nullptr, nullptr}, 42, false, 0, 0,
                              nullptr};
        int growth = 0;
        loadInBackground(load, "art\\cut.tex", 32 + 2048, growth);
    };
    EXPECT_EXIT(load(), testing::ExitedWithCode(kHostExitFatal), "outside art.cut\\.tex");
}

} // namespace
