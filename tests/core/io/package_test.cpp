/*
 * Checks the package loader, which walks a stream of tagged chunks and hands each one to the
 * handler registered for its tag, and the writer that makes such streams. Most tests build a
 * package in memory, load it and compare what recordingHandler noted in gSeen with what was
 * written. The handler registry, the game hooks and the recording variables are global, so the
 * fixture sets them before each test and clears the registry and hooks after it. Later tests load
 * by name, from an archive or from loose files, where a missing package is told apart from a
 * damaged one.
 */
#include "core/io/package.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "console/host.h"
#include "core/core_hooks.h"
#include "core/io/package_writer.h"
#include "core/io/woxstream_memory.h"
#include "support/disc_support.h"
#include "support/pod_support.h"
#include "support/test_support.h"

namespace {

struct SChunkSeen {
    std::string tag;
    std::string name;
    int position;        // of the stream when the handler was called
    std::string data;    // what the handler read
};

// Handlers are plain functions with no place for test data, so they record into globals. A test
// that loads more than once clears this list between loads.
std::vector<SChunkSeen> gSeen;
int gReadCount;          // bytes each handler reads; -1 reads nothing
bool gQuitInHandler;
bool gQuitRequested;

// Unpacks the tag from its top byte down, so the word for "1tex" gives '1' first. It can be told
// to read nothing, a part or more than its data, which lets the tests show that the loader finds
// the next chunk without relying on the handler.
void recordingHandler(int tag, const char* name, CInStream& stream)
{
    char text[5] = { (char)(tag >> 24), (char)(tag >> 16), (char)(tag >> 8), (char)tag, 0 };
    // The position is taken before the read below moves it.
    SChunkSeen seen = { text, name, stream.tell(), "" };
    // A handler knows its data's size: the empty chunk's reads nothing.
    if (gReadCount > 0 && strcmp(name, "empty") != 0) {
        std::string buffer(gReadCount, '\0');
        int n = stream.read(&buffer[0], gReadCount);
        // A read may return fewer bytes than asked for, or none, so only the part that was filled
        // is kept.
        seen.data = buffer.substr(0, n > 0 ? n : 0);
    }
    gSeen.push_back(seen);
    if (gQuitInHandler)
        gQuitRequested = true;
}

// The game base as the loader sees it (core/core_hooks.h): the quit request
// the handler above makes, and the load screen kept alive, counted.
int gIndicatorCalls;
// The texts are joined without a separator; an empty result means that no call passed any text.
std::string gIndicatorTexts;

// The entries are matched to the fields of SGameHooks by position, so a change in the order of
// that struct has to be followed here. Only the first two do something for these tests, the others
// return fixed values.
const SGameHooks kPackageGameHooks = {
    []() { return gQuitRequested; },
    [](const char* text) {
        gIndicatorCalls++;
        gIndicatorTexts += text;
    },
    []() { return 0.0f; },
    []() { return 0.0f; },
    []() {},
    [](const char*) { return -1; },
    [](const char*) { return -1; },
};

class PackageTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The first handler registered for a tag wins, so one left from elsewhere would take the
        // chunks meant for recordingHandler.
        resetPackageLoadHandlers();
        addPackageLoadHandler("1tex", recordingHandler);
        addPackageLoadHandler("_mat", recordingHandler);
        gSeen.clear();
        gReadCount = -1;
        gQuitInHandler = false;
        gQuitRequested = false;
        gIndicatorCalls = 0;
        gIndicatorTexts.clear();
        gGameHooks.install(&kPackageGameHooks);
    }
    void TearDown() override
    {
        resetPackageLoadHandlers();
        // The installed hooks read and write this test's globals, so they are taken out again when
        // the test ends.
        gGameHooks.install(nullptr);
    }
};

struct SChunk {
    const char* tag;
    const char* name;
    std::string data;
};

// Writes the chunks in the order given. With end set to false the closing chunk is left out, which
// gives a package that stops without saying so.
std::string package(const std::vector<SChunk>& chunks, bool end = true)
{
    COutStreamMemory out;
    for (const SChunk& c : chunks)
        EXPECT_TRUE(writePackageChunk(out, c.tag, c.name, c.data.data(), (int)c.data.size()));
    if (end) {
        EXPECT_TRUE(writePackageEnd(out));
    }
    // The size is passed because the bytes contain zeros, which would end the string early.
    return std::string((const char*)out.getBuffer(), out.getSize());
}

bool load(const std::string& bytes, std::string& error)
{
    CInStreamMemory in(bytes.data(), (int)bytes.size());
    // The text starts empty, so after a load that reports no reason the caller's error is empty as
    // well.
    char text[kPackageErrorSize] = "";
    bool loaded = false;
    captureReport([&] { loaded = loadPackage(in, text); });
    error = text;
    return loaded;
}

TEST_F(PackageTest, ChunksGoToTheirHandlersAtAlignedPositions)
{
    const std::string bytes = package({ { "1tex", "five", "12345" },
                                        { "_mat", "exact", std::string(32, 'm') },
                                        { "1tex", "empty", "" },
                                        { "_mat", "last", "xyz" } });
    // The handler reads nothing, then part of the first chunk, then all five bytes of it. The
    // positions must be the same in the three rounds.
    for (int readCount : { -1, 2, 5 }) {
        gSeen.clear();
        gReadCount = readCount;
        std::string error;
        EXPECT_TRUE(load(bytes, error)) << error;
        ASSERT_EQ(gSeen.size(), 4u);
        // A 5-byte chunk is padded to 32: the next head is read at 96 + 32,
        // whatever the handler read.
        const int positions[] = { 96, 128 + 96, 256 + 96, 352 + 96 };
        const char* names[] = { "five", "exact", "empty", "last" };
        for (int i = 0; i < 4; i++) {
            EXPECT_EQ(gSeen[i].position, positions[i]) << i;
            EXPECT_EQ(gSeen[i].name, names[i]);
        }
        EXPECT_EQ(gSeen[0].tag, "1tex");
        EXPECT_EQ(gSeen[1].tag, "_mat");
        if (readCount == 5) {
            EXPECT_EQ(gSeen[0].data, "12345");
            EXPECT_EQ(gSeen[1].data, "mmmmm");
        }
    }
    // A chunk is a head of 96 bytes and its data padded to a multiple of 32. The four take 128,
    // 128, 96 and 128 bytes, 480 together, and the end chunk adds a head without data.
    EXPECT_EQ(bytes.size(), 480u + 96u);
    // The tag is stored as a little-endian word whose top byte is the first character.
    EXPECT_EQ(bytes.substr(4, 4), "xet1");
}

// The game keeps its load screen alive before each chunk head is read.
TEST_F(PackageTest, LevelIndicatorBeforeEachChunk)
{
    std::string error;
    bool loaded = load(package({ { "1tex", "a", "1" }, { "_mat", "b", "2" } }), error);
    EXPECT_TRUE(loaded);
    EXPECT_EQ(gIndicatorCalls, 3);   // two chunks and the end
    EXPECT_EQ(gIndicatorTexts, "");
}

TEST_F(PackageTest, EndOnlyPackageLoads)
{
    std::string error;
    // A package without chunks is a valid one: the load succeeds and no handler is called.
    EXPECT_TRUE(load(package({}), error));
    EXPECT_TRUE(gSeen.empty());
}

TEST_F(PackageTest, DamagedPackagesStopWithAReason)
{
    const std::string good = package({ { "1tex", "a", "abc" }, { "_mat", "b", "def" } });
    std::string badMagic = good;
    // The first chunk fills 96 + 32 = 128 bytes, so this byte is in the magic value of the second
    // head. The first chunk is therefore still handed on.
    badMagic[128] ^= 1;
    std::string longName = package({ { "1tex", "a", "abc" } });
    // The name field starts at byte 12 of the head. Filling it completely makes the reader end the
    // name itself, which costs the last character.
    memset(&longName[12], 'n', kPackageChunkNameSize);   // no terminator
    // The last field is the number of chunks that reached a handler before the load stopped.
    // Damage further on does not take back a chunk already handed out: cut at 100 bytes, the
    // package still delivers "abc" and fails afterwards.
    struct SCase { const char* what; std::string bytes; bool loaded; const char* error; int handled; };
    const std::vector<SCase> cases = {
        { "unregistered tag", package({ { "1tex", "a", "abc" }, { "_smf", "ruvu_mat", "x" } }), false,
          "Unknown tag '_smf', name 'ruvu_mat'", 1 },
        { "magic", badMagic, false, "File is corrupt - magic value mismatch in chunk head", 1 },
        { "no end chunk", package({ { "1tex", "a", "abc" } }, false), false, "I/O error or file is corrupt", 1 },
        { "cut in the data", good.substr(0, 100), false, "I/O error or file is corrupt", 1 },
        { "cut in a head", good.substr(0, 150), false, "I/O error or file is corrupt", 1 },
        { "empty", "", false, "I/O error or file is corrupt", 0 },
        { "name without terminator", longName, true, "", 1 },
    };
    for (const SCase& c : cases) {
        gSeen.clear();
        std::string error;
        EXPECT_EQ(load(c.bytes, error), c.loaded) << c.what;
        EXPECT_EQ(error, c.error) << c.what;
        EXPECT_EQ((int)gSeen.size(), c.handled) << c.what;
    }
    // gSeen still holds the last row of the table, so the case of the unterminated name has to
    // stay at the end.
    EXPECT_EQ(gSeen[0].name, std::string(kPackageChunkNameSize - 1, 'n'));
}

TEST_F(PackageTest, HugeDataSizeIsAnErrorNotAHang)
{
    std::string bytes = package({ { "1tex", "a", "abc" } });
    // The first size is the largest multiple of 32 that a signed 32-bit number can hold. The
    // second is -1 when read as signed, and rounding it up to 32 without a check would wrap to
    // zero.
    for (u32 size : { 0x7fffffe0u, 0xffffffffu }) {
        // The data size is stored in bytes 8 to 11 of the head, low byte first.
        for (int i = 0; i < 4; i++)
            bytes[8 + i] = (char)(size >> (8 * i));
        std::string error;
        EXPECT_FALSE(load(bytes, error));
        EXPECT_EQ(error, "I/O error or file is corrupt");
    }
}

TEST_F(PackageTest, QuitFlagEndsTheLoadAtTheNextChunk)
{
    gQuitInHandler = true;
    std::string error;
    // Quitting counts as a successful load. The first handler asks for it, the loader sees it
    // before the next chunk, and two of the three chunks are not handed on.
    EXPECT_TRUE(load(package({ { "1tex", "a", "1" }, { "_mat", "b", "2" }, { "1tex", "c", "3" } }), error));
    EXPECT_EQ(gSeen.size(), 1u);
}

TEST_F(PackageTest, FirstRegistrationOfATagWins)
{
    // A lambda that captures nothing can be passed as a plain function pointer, and a static can
    // be used in it without a capture. It is set to zero separately because its initialisation
    // happens once, even if the test is run again in the same process.
    static int second;
    second = 0;
    addPackageLoadHandler("1tex", [](int, const char*, CInStream&) { second++; });
    std::string error;
    EXPECT_TRUE(load(package({ { "1tex", "a", "1" } }), error));
    EXPECT_EQ(gSeen.size(), 1u);
    EXPECT_EQ(second, 0);
}

TEST_F(PackageTest, NamedPackagesComeThroughTheArchives)
{
    char name[256];
    getPackageName("common", name);
    EXPECT_STREQ(name, "common.pkg");
    getLocalizedPackageName("Room_Tree", name, "de");
    EXPECT_STREQ(name, "de_Room_Tree.pkg");

    CScopedDiscRoot disc;
    // The caller asks for "common.pkg" and the entry is "package\\common.pkg": the loader adds the
    // directory. The entry is compressed, so the chunks are read through the unpacking stream.
    disc.addFile("WIIPKG.POD", makePod(5, { { "package\\common.pkg", package({ { "_mat", "stone", "s" } }), 3 } }));
    CScopedPodSystem system;
    char error[kPodErrorSize];
    ASSERT_TRUE(system.pods().mountPodSet("WIIPKG.POD", error, false));
    // Starts with a result the load should not give, so a call that never assigned it would fail
    // the check.
    EPackageLoad loaded = ePackageDamaged;
    char why[kPackageErrorSize];
    std::string report = captureReport([&] { loaded = loadPackage("common.pkg", why); });
    EXPECT_EQ(ePackageLoaded, loaded);
    ASSERT_EQ(gSeen.size(), 1u);
    EXPECT_EQ(gSeen[0].name, "stone");
    EXPECT_NE(report.find("Loading package 'common.pkg' {"), std::string::npos);
    EXPECT_NE(report.find("} Loaded package 'common.pkg' OK"), std::string::npos);

    report = captureReport([&] { loaded = loadPackage("en_common.pkg", why); });
    EXPECT_EQ(ePackageMissing, loaded);
    EXPECT_NE(report.find("} failed - no such file"), std::string::npos);
}

// A damaged package, or a chunk its handler refuses, fails the load with
// the reason (the level's error screen shows it); the chunks after a
// refused one are not handed on.
TEST_F(PackageTest, DamageAndRefusedChunksFailTheLoadWithTheReason)
{
    CScopedDiscRoot disc;
    disc.addFile("package/bad.pkg", "not a package at all, but long enough for one head............"
                                    "..............................................................");
    // Refuses its chunk twice. The first reason is the one that is kept, and the loader puts the
    // tag and the chunk's name in front of it.
    addPackageLoadHandler("_ani", [](int, const char* name, CInStream&) {
        gSeen.push_back({ "_ani", name, 0, "" });
        refusePackageChunk("the file ends inside its %s", "keys");
        refusePackageChunk("a second reason is not kept");
    });
    disc.addFile("package/refused.pkg",
                 package({ { "1tex", "first", "1" }, { "_ani", "walk", "w" }, { "_mat", "after", "a" } }));
    struct SCase {
        const char* file;
        EPackageLoad result;
        const char* error;
        size_t handled;
    } const cases[] = {
        { "bad.pkg", ePackageDamaged, "File is corrupt - magic value mismatch in chunk head", 0 },
        { "refused.pkg", ePackageDamaged, "'_ani' chunk 'walk': the file ends inside its keys", 2 },
        { "none.pkg", ePackageMissing, "", 0 },
    };
    for (const SCase& c : cases) {
        gSeen.clear();
        // Left without a value: loadPackage has to write it in every case, and for the missing
        // package that means an empty string.
        char why[kPackageErrorSize];
        EPackageLoad result = ePackageLoaded;
        const std::string report = captureReport([&] { result = loadPackage(c.file, why); });
        EXPECT_EQ(c.result, result) << c.file;
        EXPECT_STREQ(c.error, why) << c.file;
        // For the refused package two handlers ran, those of "first" and "walk". The chunk "after"
        // was not handed on.
        EXPECT_EQ(c.handled, gSeen.size()) << c.file;
    }
    // The refusal was the chunk's alone: the next load goes through.
    gSeen.clear();
    std::string error;
    EXPECT_TRUE(load(package({ { "1tex", "again", "1" } }), error)) << error;
}

TEST(PackageDeathTest, RegistryFailuresAreFatal)
{
    EXPECT_EXIT(addPackageLoadHandler("abc", recordingHandler), testing::ExitedWithCode(kHostExitFatal),
                "addPackageLoadHandler - Invalid tag name 'abc'");
    // The registry is filled with one tag, so repeated tags take up places too. The line printed
    // before the last call must come ahead of the error in the output, which proves that the full
    // number was accepted and that one more was fatal.
    EXPECT_EXIT(
        {
            resetPackageLoadHandlers();
            for (int i = 0; i < kMaxPackageHandlers; i++)
                addPackageLoadHandler("_ani", recordingHandler);
            fprintf(stderr, "twenty-five registered\n");
            addPackageLoadHandler("_ani", recordingHandler);
        },
        testing::ExitedWithCode(kHostExitFatal), "twenty-five registered(.|\n)*addPackageLoadHandler - too many!");
}

TEST(PackageWriter, RefusesWhatTheReaderCannotTake)
{
    COutStreamMemory out;
    EXPECT_FALSE(writePackageChunk(out, "abc", "n", "x", 1));
    EXPECT_FALSE(writePackageChunk(out, "abcde", "n", "x", 1));
    EXPECT_FALSE(writePackageChunk(out, "1tex", std::string(kPackageChunkNameSize, 'n').c_str(), "x", 1));
    EXPECT_TRUE(writePackageChunk(out, "1tex", std::string(kPackageChunkNameSize - 1, 'n').c_str(), "x", 1));
    // The refused chunks left nothing in the stream. What is there is the one accepted chunk: a
    // head of 96 bytes and one byte of data padded to 32. Its name is the longest allowed, one
    // less than the field, to leave room for the terminator.
    EXPECT_EQ(out.getSize(), 128);
}

} // namespace
