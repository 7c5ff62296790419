// The texture cache: loading ".tex" files and refusing damaged ones, slots
// handed out, found, released and removed, dropped top levels and the memory
// report, special names, streaming textures, background loads and package
// chunks, over a test disc and a back end that records what it is asked.
#include <string.h>

#include <algorithm>

#include "console/dvd.h"
#include "console/host.h"
#include "core/io/woxstream_memory.h"
#include "core/text/strlist.h"
#include "core/text/woxstring.h"
#include "gamebase/gamebase.h"
#include "platform/asyncload.h"
#include "platform/gx/render_texture_sizes.h"
#include "platform/system.h"
#include "support/apidll_recorder.h"
#include "support/test_support.h"
#include "support/texture_fixture.h"

namespace {

// Built once for the whole file, because the dropped-level test makes the same texture file twice
// from it: once to load, once to compare the uploaded bytes against.
const std::vector<u8> kPicture64 = checkerPicture(64, 64, 8, 0xFF204080, 0xFFF0E0C0);

// The mips argument counts the levels below the top one, so 0 still gives one level. At 4 bytes a
// texel, file32(32, 1) holds (1024 + 256) * 4 = 5120 bytes of texels.
std::string file32(int size, int mips, const std::vector<std::string>& dependencies = {})
{
    return textureFileBytes(3, size, size, checkerPicture(size, size, 4, 0xFF102030, 0xFFC0B0A0), mips, 0,
                            dependencies);
}

// The offset of the format words in a file with an empty dependency list.
const int kFormatAt = 24;

// The bytes come in by value, so the caller's good file stays whole and each damaged one differs
// from it in a single word. The four bytes from the offset on must lie inside the string.
std::string withWord(std::string bytes, int at, s32 value)
{
    memcpy(&bytes[at], &value, 4);
    return bytes;
}

// Searching backwards from position 0 can match only at the start, so this counts the calls that
// begin with the prefix. An opening bracket in the prefix keeps out longer call names that start
// the same way.
int count(const Calls& calls, const std::string& prefix)
{
    return (int)std::count_if(calls.begin(), calls.end(), [&](const std::string& c) { return c.rfind(prefix, 0) == 0; });
}

// ---- Damaged files ------------------------------------------------------------------------

TEST_F(TextureCacheTest, FilesThatCannotBeTexturesFailWithoutAllocating)
{
    const std::string good = file32(16, 0);
    // The version word is kept, so the load gets past that check. The name at offset 20 then runs
    // to the end of the file with no closing zero.
    std::string noListEnd = good.substr(0, 4) + std::string(16, '\0') + "name-without-end";
    struct SCase {
        const char* what;
        std::string bytes;
        const char* message;
    };
    // From kFormatAt on, the words are the type at +0, the width at +4, the height at +8 and the
    // level count at +16. A 16 x 16 texture has four levels below the top (8, 4, 2, 1), so 5 is
    // the smallest count that is too large.
    const SCase cases[] = {
        {"version 6", withWord(good, 0, 6), "file is legacy or corrupt"},
        {"version 8", withWord(good, 0, 8), "file is legacy or corrupt"},
        {"cut in the header", good.substr(0, kFormatAt + 10), "file is legacy or corrupt"},
        {"cut in the dependency list", noListEnd, "file is legacy or corrupt"},
        {"width not a power of two", withWord(good, kFormatAt + 4, 48), "file is legacy or corrupt"},
        {"wider than 1024", withWord(good, kFormatAt + 4, 2048), "file is legacy or corrupt"},
        {"negative height", withWord(good, kFormatAt + 8, -16), "file is legacy or corrupt"},
        {"more levels than the size has", withWord(good, kFormatAt + 16, 5), "file is legacy or corrupt"},
        {"a level count that would shift too far", withWord(good, kFormatAt + 16, 40), "file is legacy or corrupt"},
        {"a type this console cannot load", withWord(good, kFormatAt, 7),
         "TEXTURE: WARNING - type 7 for 'bad.tga' not supported on this platform"},
    };
    // Every case uses the same name, which works because a failed load leaves no slot behind. If
    // one stayed, the next case would find it in the cache and its own bytes would go unread.
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        addTexture("bad", c.bytes);
        textureStruct h = handle("bad.tga");
        std::string reason;
        const std::string out = captureReport([&] { EXPECT_FALSE(cache(h, &reason)); });
        EXPECT_EQ("'bad.tga': Error loading file", reason);
        EXPECT_NE(std::string::npos, out.find(c.message)) << out;
        // The header has to be judged before the back end is asked for anything, so a refused file
        // leaves no hardware texture to give back.
        EXPECT_EQ(0, count(takeRecordedCalls(), "allocateTexture"));
        EXPECT_EQ(nullptr, findSlot(&h));
    }
}

TEST_F(TextureCacheTest, ShortDataIsAFailureOfEveryKindOfType)
{
    const int types[] = {1, 2, 3, 8, 11, 17, 18, 19, 23, 42, 43, 47, 50, 56, 59};
    for (int type : types) {
        SCOPED_TRACE(type);
        const std::string whole = textureFileBytes(type, 16, 16, checkerPicture(16, 16, 4, 0xFF000000, 0xFFFFFFFF));
        // One byte short is the smallest possible cut. The header is whole and valid here, so the
        // load can fail only on the amount of data, which is worked out differently from type to
        // type.
        addTexture("short", whole.substr(0, whole.size() - 1));
        textureStruct h = handle("short.tga");
        std::string reason;
        const std::string out = captureReport([&] { EXPECT_FALSE(cache(h, &reason)); });
        EXPECT_NE(std::string::npos, out.find("TEXTURE: Optimized version of 'short.tga' - file is legacy or corrupt"));
        EXPECT_EQ(nullptr, findSlot(&h));
    }
}

TEST_F(TextureCacheTest, AMissingFileOrANameLeavingTheArtDirectoryFails)
{
    // After the plain missing file come a step up to the parent directory, a path from the root
    // and a drive letter. All must give the same reason as a missing file, with the name quoted
    // unchanged.
    for (const char* name : {"missing.tga", "..\\data\\tweak.txt", "\\art\\x.tga", "c:x.tga"}) {
        textureStruct h = handle(name);
        std::string reason;
        EXPECT_FALSE(cache(h, &reason)) << name;
        EXPECT_EQ(std::string("'") + name + "': Error loading file", reason);
    }
}

TEST_F(TextureCacheTest, ADependencyListOfAnyLengthIsReadPast)
{
    // Two names in the list push the format words beyond kFormatAt. Reading the type and width
    // back correctly shows that the loader walks the list and does not rely on a fixed offset.
    addTexture("deps", file32(8, 0, {"source\\deps.png", "tools\\converter.exe"}));
    textureStruct h = handle("deps.tga");
    ASSERT_TRUE(cache(h));
    SAPITextureFormat f;
    ASSERT_TRUE(CMini3D::getTextureFormat(&h, &f));
    EXPECT_EQ(3, f.type);
    EXPECT_EQ(8, f.width);
}

// ---- Slots --------------------------------------------------------------------------------

TEST_F(TextureCacheTest, HandlesOfOneNameShareTheSlotAndCountIt)
{
    addTexture("shared", file32(8, 0));
    // The names differ only in case and must still lead to one slot.
    textureStruct a = handle("shared.tga"), b = handle("SHARED.TGA");
    ASSERT_TRUE(cache(a));
    ASSERT_TRUE(cache(b));
    EXPECT_EQ(a.slot, b.slot);
    STextureEntry* e = findSlot(&a);
    ASSERT_NE(nullptr, e);
    EXPECT_EQ(2, e->useCount);
    // Releasing lowers the count and clears the handle's slot to 0, but the texture stays cached.
    // The lookup below therefore succeeds by name, through a handle that no longer names a slot.
    CMini3D::releaseTexture(&b);
    EXPECT_EQ(1, e->useCount);
    EXPECT_EQ(0, b.slot);
    EXPECT_TRUE(CMini3D::isTextureInCache(&b));
    // One file read, one allocation.
    EXPECT_EQ(1, count(takeRecordedCalls(), "allocateTexture"));
}

TEST_F(TextureCacheTest, AnEmptyNameIsAWarningNotAnError)
{
    textureStruct h;
    // A leftover slot number shows that caching a nameless handle really resets it to 0 and does
    // not merely leave it alone.
    h.slot = 5;
    DynamicString error;
    CStrList warnings;
    EXPECT_TRUE(CMini3D::cacheTexture(&h, error, warnings));
    EXPECT_EQ(0, h.slot);
    ASSERT_EQ(1, warnings.n());
    EXPECT_STREQ("Tried to use a texture with no name", warnings[0]);
    takeRecordedCalls();
    // Drawing with the nameless handle must be harmless: no exit, and not a single call to the
    // back end.
    CMini3D::texture(&h, 0);
    EXPECT_TRUE(takeRecordedCalls().empty());
}

TEST_F(TextureCacheTest, AFullCacheIsFatalAndAnEmptiedSlotIsTakenFirst)
{
    // Slot 0 is not handed out, so a cache of size 4 holds three textures, while the fatal message
    // further down still gives the size as 4.
    start(4);   // slots 1 to 3
    textureStruct h[3] = {handle("a.tga"), handle("b.tga"), handle("c.tga")};
    for (int i = 0; i < 3; i++) {
        addTexture(std::string(1, (char)('a' + i)), file32(8, 0));
        ASSERT_TRUE(cache(h[i]));
    }
    addTexture("d", file32(8, 0));
    addTexture("e", file32(8, 0));
    // Removal overwrites the handle's slot with -1, unlike a release, which sets it to 0. The
    // number has to be saved first to compare it with the slot that d gets.
    const int freed = h[1].slot;
    CMini3D::removeTextureFromCache(&h[1]);
    EXPECT_EQ(-1, h[1].slot);
    textureStruct d = handle("d.tga");
    ASSERT_TRUE(cache(d));
    EXPECT_EQ(freed, d.slot);
    // (The fatal exit's clean-up takes the test disc with it: last.)
    textureStruct e = handle("e.tga");
    // With d in the emptied slot all three are taken again, so e has nowhere to go. The brackets
    // are escaped because the expected text is a regular expression.
    EXPECT_EXIT(cache(e), testing::ExitedWithCode(kHostExitFatal), "All texture cache slots used.  \\(Size is 4\\)!");
}

TEST_F(TextureCacheTest, RemovingTheHighestSlotGivesItBack)
{
    textureStruct a = handle("a.tga"), b = handle("b.tga");
    addTexture("a", file32(8, 0));
    addTexture("b", file32(8, 0));
    ASSERT_TRUE(cache(a));
    ASSERT_TRUE(cache(b));
    // The figure is one past the highest slot in use, with slot 0 counted in, so two textures give
    // 3. Removing a leaves a hole below b and changes nothing; removing b at the top brings it
    // down to 2.
    EXPECT_EQ(3, getTextureCacheSlotsUsed());
    CMini3D::removeTextureFromCache(&a);
    EXPECT_EQ(3, getTextureCacheSlotsUsed());
    CMini3D::removeTextureFromCache(&b);
    EXPECT_EQ(2, getTextureCacheSlotsUsed());
    const Calls calls = takeRecordedCalls();
    // Both removals must free their hardware texture, including the one that leaves the slot
    // figure unchanged.
    EXPECT_EQ(2, count(calls, "freeTexture("));
}

TEST_F(TextureCacheTest, SelectingReachesTheBackEndOnlyWhenTheStageChanges)
{
    addTexture("a", file32(8, 0));
    addTexture("b", file32(8, 0));
    textureStruct a = handle("a.tga"), b = handle("b.tga");
    ASSERT_TRUE(cache(a));
    ASSERT_TRUE(cache(b));
    // The loads' own calls are thrown away here, because the whole list is compared exactly below.
    takeRecordedCalls();
    const u32 selectsBefore = CMini3D::stats[3];
    CMini3D::texture(&a, 0);
    CMini3D::texture(&a, 0);
    CMini3D::texture(&b, 0);
    CMini3D::texture(&a, 3);
    // Switching a stage off must also forget what was selected on it. Otherwise the next line,
    // which selects the b that stage 0 held last, would be taken for a repeat and the stage would
    // stay off.
    CMini3D::disableTextureStage(0);
    CMini3D::texture(&b, 0);
    const Calls calls = takeRecordedCalls();
    EXPECT_EQ((Calls{"selectTexture(1,0)", "selectTexture(2,0)", "selectTexture(1,3)", "disableTextureStage(0)",
                     "selectTexture(2,0)"}),
              calls);
    // Five selections are made and one is a repeat, so the counter rises by 4. Disabling a stage
    // does not count.
    EXPECT_EQ(4u, CMini3D::stats[3] - selectsBefore);
}

TEST_F(TextureCacheTest, BlackSwitchesOffTheSpecularAndGlowStagesOnly)
{
    addBuiltInTextures(disc);
    ASSERT_TRUE(cache(CMini3D::blackTexture));
    takeRecordedCalls();
    // Stage 0 must keep the black texture as an ordinary selection, while 6 and 10 must be
    // switched off. The record is emptied on each round, so one stage's calls cannot pass for
    // another's.
    for (int stage : {0, 6, 10}) {
        CMini3D::selectBlackTexture(stage);
        const Calls calls = takeRecordedCalls();
        EXPECT_EQ(stage != 0, std::find(calls.begin(), calls.end(), "disableTextureStage(" + std::to_string(stage) + ")") !=
                                  calls.end())
            << stage;
    }
}

TEST_F(TextureCacheTest, AnUncachedOrStaleHandleIsNeverDrawnWithAnotherTexture)
{
    addTexture("old", file32(8, 0));
    addTexture("new", file32(8, 0));
    textureStruct old = handle("old.tga");
    ASSERT_TRUE(cache(old));
    // The reset empties the cache but cannot reach handles held elsewhere, so old goes on naming
    // this slot. Only a comparison of names can tell that the slot now holds something else.
    const int oldSlot = old.slot;
    // After a reset another texture takes the slot the old handle names.
    CMini3D::resetTextureCache();
    textureStruct fresh = handle("new.tga");
    ASSERT_TRUE(cache(fresh));
    ASSERT_EQ(oldSlot, fresh.slot);
    EXPECT_EXIT(CMini3D::texture(&old, 0), testing::ExitedWithCode(kHostExitFatal),
                "Texture 'old.tga' was selected for rendering without being cached");
    textureStruct never = handle("never.tga");
    EXPECT_EXIT(CMini3D::texture(&never, 0), testing::ExitedWithCode(kHostExitFatal),
                "Texture 'never.tga' was selected for rendering without being cached");

    // Cached again (from a package: the fatal exits' clean-up took the test
    // disc), it is found by its name, wherever it now lies.
    const std::string bytes = file32(8, 0);
    // Loading from memory puts the texture in the cache without the disc, so the cache call after
    // it has to find the name already there.
    CInStreamMemory in(bytes.data(), (int)bytes.size());
    ASSERT_TRUE(cacheOptimizedTexture("old.tga", false, in));
    textureStruct again = handle("old.tga");
    ASSERT_TRUE(cache(again));
    takeRecordedCalls();
    // The stale handle is used directly, without being cached again. The lookup by name also
    // writes the right slot back into it, as the next check shows.
    CMini3D::texture(&old, 0);
    EXPECT_EQ(again.slot, old.slot);
    EXPECT_EQ((Calls{"selectTexture(" + std::to_string(getTextureCacheSlot(again.slot)->hardwareTexture) + ",0)"}),
              takeRecordedCalls());
}

TEST_F(TextureCacheTest, TransparencyOfAnUncachedTextureIsFatal)
{
    // The last argument marks the file as transparent, and that 1 is what the query must return.
    addTexture("cut", textureFileBytes(17, 8, 8, checkerPicture(8, 8, 2, 0xFFFFFFFF, 0x00000000), 0, 1));
    textureStruct h = handle("cut.tga");
    ASSERT_TRUE(cache(h));
    EXPECT_EQ(1, getTextureTransparency(&h));
    // A handle with no name counts as opaque and gives 0; a handle with a name that is not cached
    // ends the program.
    textureStruct none;
    EXPECT_EQ(0, getTextureTransparency(&none));
    textureStruct other = handle("other.tga");
    EXPECT_EXIT(getTextureTransparency(&other), testing::ExitedWithCode(kHostExitFatal),
                "getTextureTransparency - Texture 'other.tga' isn't cached");
}

// ---- The top level dropped ------------------------------------------------------------------

TEST_F(TextureCacheTest, SkipMipDropsTheTopLevelAndTheReportCountsTheSaving)
{
    // The setting takes effect during loading, so it covers these three loads and is cleared
    // before the results are examined.
    gForceSkipFirstMIP = true;
    addTexture("big", textureFileBytes(3, 64, 64, kPicture64, 2));
    addTexture("small", file32(32, 1));
    addTexture("cube", textureFileBytes(24, 64, 64, checkerPicture(64, 64 * 6, 8, 0xFF000000, 0xFFFFFFFF), 2));
    textureStruct big = handle("big.tga"), small = handle("small.tga"), cube = handle("cube.tga");
    ASSERT_TRUE(cache(big));
    ASSERT_TRUE(cache(small));
    ASSERT_TRUE(cache(cube));
    gForceSkipFirstMIP = false;

    // The 64 x 64 texture with two lower levels becomes 32 x 32 with one. The 32 x 32 texture
    // keeps its top level although it has a level below, and so does the cube, although its faces
    // are as large as the first texture.
    const STextureEntry* e = findSlot(&big);
    EXPECT_EQ(32, e->format.width);
    EXPECT_EQ(1, e->format.mipLevels);
    EXPECT_EQ(1, e->skippedFirstMip);
    // The kept data is the file's after the first 16384 bytes: level 1 onwards.
    const SUploaded& up = gUploads[e->hardwareTexture];
    // What remains is (32 * 32 + 16 * 16) * 4 = 5120 bytes.
    ASSERT_EQ(5120u, up.pixels.size());
    const std::string file = textureFileBytes(3, 64, 64, kPicture64, 2);
    // The texels start at 52: the format words begin at 24 and there are seven of 4 bytes each.
    // The dropped level is 64 * 64 * 4 = 16384 bytes.
    EXPECT_EQ(0, memcmp(up.pixels.data(), file.data() + 52 + 16384, 5120));
    EXPECT_EQ(32, findSlot(&small)->format.width);
    EXPECT_EQ(0, findSlot(&small)->skippedFirstMip);
    EXPECT_EQ(64, findSlot(&cube)->format.width);

    CCaptureOutStream out;
    textureMemoryUsageReport(out, false);
    const std::string& report = out.text;
    char line[256];
    // The report gives the size, level count and bytes of the texture as it was before the drop:
    // 16384 + 4096 + 1024 = 21504.
    snprintf(line, sizeof line, "%-64s%7d%7d%5d %-25s%10d  %s\n", "big.tga", 64, 64, 2, "32-bit", 21504, "static");
    EXPECT_NE(std::string::npos, report.find(line)) << report;
    // Big is counted in full here too, with the saving shown separately. The sum is 21504 + 5120 +
    // 129024 = 155648 bytes, or 152.0 K, and the saving is 16.0 K.
    const int total = 21504 + (1024 + 256) * 4 + 6 * (4096 + 1024 + 256) * 4;
    char totals[256];
    snprintf(totals, sizeof totals, "TOTAL: %d textures, %.1f K.  %d streaming, %.1f K.  skipped mip savings %.1f K\n",
             3, total / 1024.0, 0, 0.0, 16384 / 1024.0);
    EXPECT_NE(std::string::npos, report.find(totals)) << report;

    // The brief form leaves out the line for each texture but must still give the saving.
    CCaptureOutStream brief;
    textureMemoryUsageReport(brief, true);
    EXPECT_EQ(std::string::npos, brief.text.find("big.tga"));
    EXPECT_NE(std::string::npos, brief.text.find("skipped mip savings: 16.0K\n"));
}

TEST(TextureSizes, MemorySizesOfTheTypes)
{
    struct SCase {
        SAPITextureFormat format;
        int memory;
        int fileData;
    };
    // Each case gives the bytes in memory, then the bytes in the file, and the two can differ. The
    // first takes 1024 + 1024 + 256 = 2304 in memory but 2048 in the file. For type 20 the answers
    // are 0 and -1, so a caller must check for a negative file size.
    const SCase cases[] = {
        {{1, 32, 32, 0, 1, 0, 0}, 1024 + 1024 + 256, 768 + 1024 + 256},
        {{24, 16, 16, 0, 0, 0, 0}, 16 * 16 * 6 * 4, 16 * 16 * 6 * 4},
        {{2, 8, 8, 0, 0, 0, 0}, 1024 + 128, 768 + 128},
        {{8, 8, 8, 0, 0, 0, 0}, 1024 + 64, 1024 + 64},
        {{43, 2, 2, 0, 0, 0, 0}, 2, 8},   // a 2 x 2 level still takes a whole block
        {{50, 8, 8, 0, 1, 0, 0}, 64 + 16, 64 + 16},
        {{42, 16, 16, 0, 0, 0, 0}, 128 + 32, 32 + 128},
        {{11, 16, 16, 0, 1, 0, 0}, 160, 160},
        {{20, 64, 64, 0, 0, 0, 0}, 0, -1},
    };
    for (const SCase& c : cases) {
        EXPECT_EQ(c.memory, c.format.getMemorySizeInBytes()) << c.format.type;
        EXPECT_EQ(c.fileData, textureFileDataSize(c.format)) << c.format.type;
    }
}

// ---- Special names -----------------------------------------------------------------------------

TEST_F(TextureCacheTest, RenderTextureNamesBelowTheBackEndsCountAreTargets)
{
    // This is a precondition: with no render targets made, even number 0 is out of range and the
    // name falls through to an ordinary file load, which fails.
    ASSERT_EQ(0, renderTexturesCreated());
    // None made: the name is a file like any other.
    textureStruct h = handle("renderTexture0");
    std::string reason;
    EXPECT_FALSE(cache(h, &reason));
    EXPECT_EQ("'renderTexture0': Error loading file", reason);

    // No file is added for this name. The digits at its end become the hardware texture number, so
    // 12 is what the back end is asked to select.
    textureStruct direct = handle("directHandle12");
    ASSERT_TRUE(cache(direct));
    const STextureEntry* e = findSlot(&direct);
    EXPECT_EQ(3, e->format.type);
    EXPECT_EQ(12, e->hardwareTexture);
    takeRecordedCalls();
    CMini3D::texture(&direct, 2);
    EXPECT_EQ((Calls{"selectTexture(12,2)"}), takeRecordedCalls());
}

// ---- Streaming textures -------------------------------------------------------------------------

TEST_F(TextureCacheTest, StreamingTexturesTakeTheCallersTexels)
{
    const SAPITextureFormat f = {17, 16, 16, 0, 0, 0, 0};
    textureStruct h = handle("room0");
    DynamicString error;
    CStrList warnings;
    // This takes a slot from the format alone. The handle is then cached but not loaded, and
    // drawing with it is fatal until the texels arrive.
    ASSERT_TRUE(CMini3D::cacheTextureHeader(&f, &h, error, warnings));
    EXPECT_FALSE(CMini3D::isTextureLoaded(&h));
    EXPECT_EXIT(CMini3D::texture(&h, 0), testing::ExitedWithCode(kHostExitFatal),
                "Streamiing Texture 'room0' was selected for rendering without it's data being loaded");
    // The cache keeps the caller's pointer and makes no copy, as the raw memory check below shows,
    // so the buffer must outlive the texture's use. Being static, it does.
    static u8 texels[1024];
    takeRecordedCalls();
    CMini3D::loadStreamingTexture(&h, texels);
    EXPECT_TRUE(CMini3D::isTextureLoaded(&h));
    EXPECT_EQ(&texels[0], getRawTextureMemory(&h));
    // The exit checks run their statement in a child process, so the failed second load and second
    // free leave this process's state and record untouched. That is why one registration and one
    // unregistration are expected at the end.
    EXPECT_EXIT(CMini3D::loadStreamingTexture(&h, texels), testing::ExitedWithCode(kHostExitFatal),
                "CMini3D::loadStreamingTexture - room0 is already loaded");
    CMini3D::freeStreamingTexture(&h);
    EXPECT_EXIT(CMini3D::freeStreamingTexture(&h), testing::ExitedWithCode(kHostExitFatal),
                "CMini3D::freeStreamingTexture - room0 is not loaded");
    const Calls calls = takeRecordedCalls();
    EXPECT_EQ(1, count(calls, "registerTexture(1,ptr)"));
    EXPECT_EQ(1, count(calls, "unregisterTexture(1)"));
}

// ---- Package chunks ---------------------------------------------------------------------------------

TEST_F(TextureCacheTest, PackageTexturesAreFoundByNameAndFailuresReported)
{
    const std::string bytes = file32(8, 0);
    CInStreamMemory in(bytes.data(), (int)bytes.size());
    // Nothing of this name is on the disc, so the cache call below can succeed only by finding the
    // package's texture.
    packageHandler_1tex(0, "packaged.tga", in);
    textureStruct h = handle("packaged.tga");
    ASSERT_TRUE(cache(h));
    EXPECT_EQ(1, count(takeRecordedCalls(), "allocateTexture"));

    // The first stream has been read, so the duplicate gets a fresh one with the same good bytes.
    // Only the name already being cached can stop it.
    CInStreamMemory again(bytes.data(), (int)bytes.size());
    std::string out = captureReport([&] { packageHandler_1tex(0, "packaged.tga", again); });
    EXPECT_NE(std::string::npos, out.find("WARNING: packaged.tga was already cached.  Not loading.\n"));

    const std::string bad = withWord(bytes, 0, 6);
    CInStreamMemory badIn(bad.data(), (int)bad.size());
    out = captureReport([&] { packageHandler_1tex(0, "broken.tga", badIn); });
    EXPECT_NE(std::string::npos, out.find("the package texture 'broken.tga' did not load"));
    // The bytes are valid here, so the 70-character name alone must cause the refusal.
    const std::string longName(70, 'n');
    CInStreamMemory longIn(bytes.data(), (int)bytes.size());
    out = captureReport([&] { packageHandler_1tex(0, longName.c_str(), longIn); });
    EXPECT_NE(std::string::npos, out.find("did not load"));
}

// ---- Background loads -------------------------------------------------------------------------------

class TextureAsyncTest : public TextureCacheTest {
protected:
    void SetUp() override
    {
        TextureCacheTest::SetUp();
        initAsyncIO();
    }
    void TearDown() override
    {
        // The load manager is stopped before the asynchronous input and output it works through is
        // shut down.
        TextureCacheTest::TearDown();
        gAsyncLoadManager->kill();
        killAsyncIO();
    }
    // Serves the load manager until the texture is in, or for a long while;
    // between steps the drive is waited for, however slow the host.
    static void serveUntil(const textureStruct& h)
    {
        // The lookup takes a pointer to a handle it may change, so it works on a copy and the
        // caller's handle stays as it was. The limit on rounds turns a load that never finishes
        // into a failed check, not a hang.
        textureStruct probe = h;
        for (long i = 0; i < 200000 && !CMini3D::isTextureInCache(&probe); i++) {
            gAsyncLoadManager->process();
            DVDHostWaitUntilSettled();
        }
    }
    // For loads expected to fail: their texture never appears, so serveUntil would run through all
    // its rounds. This one stops once nothing is queued and no slot is busy.
    static void serveAll()
    {
        for (long i = 0; i < 200000 && gAsyncLoadManager->pendingCount() + busySlots() > 0; i++) {
            gAsyncLoadManager->process();
            DVDHostWaitUntilSettled();
        }
    }
    static int busySlots()
    {
        int n = 0;
        // An id of 0 marks a free slot; the comparison adds 1 for any other.
        for (int s = 0; s < CAsyncLoadManager::kActiveSlots; s++)
            n += gAsyncLoadManager->activeId(s) != 0;
        return n;
    }
};

TEST_F(TextureAsyncTest, BackgroundLoadsGiveWhatTheStreamLoaderGives)
{
    const int types[] = {1, 2, 3, 8, 17, 19, 23, 43, 47, 56};
    for (int type : types) {
        SCOPED_TRACE(type);
        const std::string name = "t" + std::to_string(type);
        const std::vector<u8> picture = checkerPicture(16, 16, 4, 0x80FF8040, 0xFF204060);
        // A dependency list: the header is not at a fixed place.
        const std::string bytes = textureFileBytes(type, 16, 16, picture, 1, 0, {"src\\" + name + ".png"});
        // The same bytes go in under two names, such as t17 and t17s. With a single name the
        // second load would find the first one's slot, and there would be nothing to compare.
        addTexture(name, bytes);
        addTexture(name + "s", bytes);
        textureStruct async = handle((name + ".tga").c_str()), sync = handle((name + "s.tga").c_str());
        DynamicString error;
        CStrList warnings;
        ASSERT_TRUE(CMini3D::cacheTextureAsync(&async, 5, error, warnings)) << (const char*)error;
        // The request only queues the work. Nothing may be cached until the manager is served.
        EXPECT_FALSE(CMini3D::isTextureInCache(&async));
        serveUntil(async);
        ASSERT_TRUE(CMini3D::isTextureInCache(&async));
        ASSERT_TRUE(cache(sync));
        const STextureEntry* a = findSlot(&async);
        const STextureEntry* s = findSlot(&sync);
        // These 20 bytes are the first five words of the format, from the type to the level count;
        // the last two are not compared.
        EXPECT_EQ(0, memcmp(&a->format, &s->format, 20));
        // For the console's own types the check ends with the format; their uploaded pixels are
        // not compared.
        if (!isConsoleTextureType(type)) {
            EXPECT_EQ(gUploads[s->hardwareTexture].pixels, gUploads[a->hardwareTexture].pixels);
        }
    }
}

TEST_F(TextureAsyncTest, AShortFileFailsInTheBackgroundToo)
{
    const std::string bytes = file32(16, 0);
    // The file lacks its last texel of 4 bytes. The request itself still succeeds, since the
    // shortage comes to light only while the load is served, and the failure is then reported as
    // text.
    addTexture("short", bytes.substr(0, bytes.size() - 4));
    textureStruct h = handle("short.tga");
    DynamicString error;
    CStrList warnings;
    ASSERT_TRUE(CMini3D::cacheTextureAsync(&h, 5, error, warnings));
    const std::string out = captureReport([&] { serveAll(); });
    EXPECT_NE(std::string::npos, out.find("TEXTURE: Optimized version of 'short.tga' - file is legacy or corrupt"));
    EXPECT_FALSE(CMini3D::isTextureInCache(&h));
}

TEST_F(TextureAsyncTest, UsingATextureFinishesItsLoadAtOnce)
{
    addTexture("soon", file32(16, 1));
    textureStruct h = handle("soon.tga");
    DynamicString error;
    CStrList warnings;
    ASSERT_TRUE(CMini3D::cacheTextureAsync(&h, 5, error, warnings));
    takeRecordedCalls();
    // The manager is not served anywhere in this test, so the selection itself must complete the
    // load. The record was emptied just before, so the single upload and the single selection both
    // come from this call.
    CMini3D::texture(&h, 0);
    EXPECT_TRUE(CMini3D::isTextureInCache(&h));
    const Calls calls = takeRecordedCalls();
    EXPECT_EQ(1, count(calls, "uploadTexture("));
    EXPECT_EQ(1, count(calls, "selectTexture("));
}

} // namespace
