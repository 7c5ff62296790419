/*
 * Checks the path helpers, the file lookup with its hooks, the header of compressed files and the
 * staging area. The path tests run tables of inputs through functions that write into a caller's
 * buffer of kMaxPath characters. The lookup tests build a small disc, name a file in an SFileInfo
 * and look at what the lookup filled in. The hook list, the disk guard and the file info cache are
 * global state, so a test that changes one puts it back before the next test can be affected.
 */
#include "core/io/dosio.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "console/host.h"
#include "support/disc_support.h"
#include "support/test_support.h"

namespace {

TEST(PathFunctions, SplitFilename)
{
    // The four expected parts put together give the path again, separators and the extension's dot
    // included.
    struct SCase { const char* path; const char* drive; const char* dir; const char* name; const char* ext; };
    // The extension starts at the last dot, so "b.c.txt" splits into "b.c" and ".txt". A dot
    // counts only after the last separator: in "a.b/c" it belongs to the directory and the
    // extension is empty. Both kinds of slash end a directory.
    const SCase cases[] = {
        { "c:\\a\\b.c.txt", "c:", "\\a\\", "b.c", ".txt" },
        { "readme", "", "", "readme", "" },
        { "a\\", "", "a\\", "", "" },
        { "a.b/c", "", "a.b/", "c", "" },
        { "world/level.lvl", "", "world/", "level", ".lvl" },
        { "", "", "", "", "" },
    };
    for (const SCase& c : cases) {
        char drive[kMaxPath], dir[kMaxPath], name[kMaxPath], ext[kMaxPath];
        splitFilename(c.path, drive, dir, name, ext);
        EXPECT_STREQ(drive, c.drive) << c.path;
        EXPECT_STREQ(dir, c.dir) << c.path;
        EXPECT_STREQ(name, c.name) << c.path;
        EXPECT_STREQ(ext, c.ext) << c.path;
    }
}

TEST(PathFunctions, MergeAndChange)
{
    char out[kMaxPath];
    // A missing dot is added, so "txt" gives ".txt", while ".x" below is taken as it is. The
    // drive's colon works alike: "c" gives "c:" and "d:" stays.
    EXPECT_TRUE(mergeFilename(out, nullptr, "world", "level", "txt"));
    EXPECT_STREQ(out, "world\\level.txt");
    mergeFilename(out, "c", "a/", "b", ".x");
    EXPECT_STREQ(out, "c:a/\\b.x");   // a trailing slash still gets a backslash
    mergeFilename(out, "d:", "dir\\", "n", nullptr);
    EXPECT_STREQ(out, "d:dir\\n");
    // A directory of 300 characters cannot fit. The merge returns false but still leaves a
    // terminated string, cut at kMaxPath - 1 characters.
    std::string wide(300, 'w');
    EXPECT_FALSE(mergeFilename(out, nullptr, wide.c_str(), "n", nullptr));
    EXPECT_EQ(strlen(out), (size_t)kMaxPath - 1);

    char path[kMaxPath] = "world\\level.lvl";
    changeExtension(path, "txt");
    EXPECT_STREQ(path, "world\\level.txt");
    removeExtension(path);
    EXPECT_STREQ(path, "world\\level");
}

TEST(PathFunctions, RemoveLeadingDirectory)
{
    // The result is 1 when the directory was taken off and 0 when the path was left as it was.
    struct SCase { const char* path; const char* dir; int result; const char* after; };
    // The directory has to match whole path parts, in any case and with either slash: "wor"
    // matches the start of "WORLD" but stops inside the name, so nothing is removed. A path that
    // is the directory itself becomes empty. An empty directory or a lone slash removes nothing.
    const SCase cases[] = {
        { "WORLD\\level.lvl", "world/", 1, "level.lvl" },
        { "WORLD\\level.lvl", "wor", 0, "WORLD\\level.lvl" },
        { "data\\tweak.txt", "data", 1, "tweak.txt" },
        { "data", "data\\", 1, "" },
        { "data", "/", 0, "data" },
        { "data", "", 0, "data" },
    };
    for (const SCase& c : cases) {
        char path[kMaxPath];
        // The function edits the path in place, so it needs a writable copy of the table's
        // literal.
        strcpy(path, c.path);
        EXPECT_EQ(removeLeadingDirectory(path, c.dir), c.result) << c.path << " - " << c.dir;
        EXPECT_STREQ(path, c.after) << c.path << " - " << c.dir;
    }
}

TEST(PathFunctions, AppendPathAndPatternLists)
{
    struct SCase { const char* base; const char* rel; const char* out; };
    // A relative path that starts with one backslash replaces the base's directory but keeps its
    // drive. One with its own drive or a leading double backslash replaces the whole base.
    const SCase cases[] = {
        { "editData\\staging", "WII", "editData\\staging\\WII" },
        { "c:editData\\staging", "\\x\\y.z", "c:\\x\\y.z" },
        { "base", "d:abs.txt", "d:abs.txt" },
        { "base", "\\\\server\\f", "\\\\server\\f" },
        { "a\\", "b\\c.d", "a\\b\\c.d" },
        { "", "name.x", "name.x" },       // an empty base adds no separator
    };
    for (const SCase& c : cases) {
        char out[kMaxPath];
        appendPath(c.base, c.rel, out);
        EXPECT_STREQ(out, c.out) << c.base << " + " << c.rel;
    }

    // Blanks around a pattern are dropped. In this list the pattern after the comma takes the
    // directory of the one before it, so "*.y" comes out as "a\\*.y", while the pattern after the
    // semicolon has no directory.
    const char* list = " a\\*.x , *.y ;*.z";
    const char* expected[] = { "a\\*.x", "a\\*.y", "*.z" };
    char out[kMaxPath];
    for (int i = 0; i < 3; i++) {
        EXPECT_TRUE(getFileWildcardList(list, i, out));
        EXPECT_STREQ(out, expected[i]);
    }
    // An index past the last pattern gives false and empties the output, so the pattern from the
    // previous call does not linger there.
    EXPECT_FALSE(getFileWildcardList(list, 3, out));
    EXPECT_STREQ(out, "");

    CFileFinder finder;
    EXPECT_FALSE(finder.open(list));   // the console cannot list directories
}

// ---- Lookup ------------------------------------------------------------------

bool refuseAll(SFileInfo*) { return false; }
// Answers for any name, with a size of 7 that differs from the 10 bytes of the file on the disc,
// so the test can tell which source answered.
bool answerSeven(SFileInfo* info)
{
    snprintf(info->physicalName, sizeof info->physicalName, "from/hook");
    info->storedSize = 7;
    info->uncompressedSize = 99;   // an uncompressed file reports its stored size
    return true;
}

// Clears the hooks in its destructor, which also runs when a failed ASSERT leaves the test early.
// Hooks left behind would answer the lookups of later tests.
struct SHookReset {
    ~SHookReset() { resetGetFileInfoHooks(); }
};

TEST(FileLookup, HooksAreAskedInOrder)
{
    SHookReset reset;
    CScopedDiscRoot disc;
    disc.addFile("world/level.txt", "0123456789");
    SFileInfo info = {};
    info.setName("WORLD", "Level.TXT");
    EXPECT_STREQ(info.name, "WORLD\\Level.TXT");
    ASSERT_TRUE(getFileInfo(&info));   // no hooks: the disc
    EXPECT_EQ(info.storedSize, 10);
    EXPECT_EQ(info.uncompressedSize, 10);
    EXPECT_EQ(info.location, (int)eFileOnDisc);
    EXPECT_STREQ(info.physicalName, "WORLD/Level.TXT");
    EXPECT_GE(info.discEntry, 0);
    EXPECT_EQ(dosFileLength("world", "level.txt"), 10);
    EXPECT_EQ(dosFileLength("world", "missing.txt"), -1);

    addGetFileInfoHook(refuseAll);
    addGetFileInfoHook(answerSeven);
    addGetFileInfoHook(getLocalFileInfo);
    // refuseAll declines, answerSeven answers, and the disc lookup registered last is not used.
    ASSERT_TRUE(getFileInfo(&info));
    EXPECT_STREQ(info.physicalName, "from/hook");
    EXPECT_EQ(info.uncompressedSize, 7);
    removeGetFileInfoHook(answerSeven);
    removeGetFileInfoHook(answerSeven);   // absent: ignored
    ASSERT_TRUE(getFileInfo(&info));
    EXPECT_EQ(info.storedSize, 10);
    // This leaves refuseAll alone. The lookup now fails although the file is still on the disc:
    // the disc is asked by default only while no hook is registered.
    removeGetFileInfoHook(getLocalFileInfo);
    EXPECT_FALSE(getFileInfo(&info));
}

TEST(FileLookup, GuardWarnsOnSynchronousLookups)
{
    CScopedDiscRoot disc;
    disc.addFile("a.txt", "a");
    SFileInfo info = {};
    info.setName(nullptr, "a.txt");
    // The guard does not stop a lookup, it only makes it report. The flag is global and is cleared
    // before the results are checked.
    gShouldNotHitTheDisk = true;
    std::string report = captureReport([&] { EXPECT_TRUE(getLocalFileInfo(&info)); });
    gShouldNotHitTheDisk = false;
    EXPECT_NE(report.find("**WARNING** You are hitting the disk syncronously"), std::string::npos);
    EXPECT_NE(report.find("**WARNING** Querying for file info for a.txt"), std::string::npos);
}

TEST(FileLookup, NamesThatDoNotFit)
{
    std::string wide(300, 'w');
    SFileInfo info = {};
    // A name that does not fit is emptied and not cut short, since a cut name could match some
    // other file. The lookup of the empty name then fails.
    EXPECT_FALSE(info.setName("dir", wide.c_str()));
    EXPECT_STREQ(info.name, "");
    EXPECT_FALSE(getLocalFileInfo(&info));
}

TEST(FileLookupDeathTest, SixthHookIsFatal)
{
    // The statement runs in a child process, so the hooks it registers do not reach the other
    // tests. Five registrations fit and the sixth ends the process.
    EXPECT_EXIT(
        {
            for (int i = 0; i < 6; i++)
                addGetFileInfoHook(refuseAll);
        },
        testing::ExitedWithCode(kHostExitFatal), "addGetFileInfoHook - too many!");
}

// Builds the 12 header bytes: four of magic, two of version, two of compression type and four of
// size, low byte first. A size of 5000, 0x1388, is stored as 88 13 00 00. The magic is copied by
// count because "kvz\0" holds a zero that would end a plain string copy.
std::string kvzHeader(const char* magic, int version, int type, int size)
{
    std::string h(magic, 4);
    h += (char)version;
    h += (char)(version >> 8);
    h += (char)type;
    h += (char)(type >> 8);
    for (int i = 0; i < 4; i++)
        h += (char)(size >> (8 * i));
    return h;
}

TEST(CompressedFiles, HeaderCases)
{
    CScopedDiscRoot disc;
    disc.addFile("good.txt.kvz", kvzHeader("kvz\0", 0, 3, 5000) + "packed");
    disc.addFile("newer.txt.kvz", kvzHeader("kvz\0", 1, 3, 5000) + "packed");
    disc.addFile("magic.txt.kvz", kvzHeader("kvzz", 0, 3, 5000) + "packed");
    disc.addFile("short.txt.kvz", "kvz\0\0");
    disc.addFile("type.txt.kvz", kvzHeader("kvz\0", 0, 11, 5000) + "packed");
    struct SCase { const char* name; bool found; const char* message; };
    const SCase cases[] = {
        { "good.txt", true, "" },
        { "newer.txt", false, "KVZ header version for newer.txt.kvz was 1 (expected 0)!" },
        { "magic.txt", false, "First four bytes of KVZ header from magic.txt.kvz weren't \"kvz\"!" },
        { "short.txt", false, "Error reading KVZ header from short.txt.kvz!" },
        { "type.txt", false, "KVZ header of type.txt.kvz names unknown compression type 11!" },
        { "missing.txt", false, "" },
    };
    for (const SCase& c : cases) {
        SFileInfo info = {};
        info.setName(nullptr, c.name);
        bool found = false;
        // The lookup to use is passed in. It is asked for the name with ".kvz" added, which is why
        // the messages show the longer name.
        std::string report = captureReport([&] { found = getKVZFileInfo(&info, getLocalFileInfo); });
        EXPECT_EQ(found, c.found) << c.name;
        EXPECT_STREQ(info.name, c.name);   // the name asked for is restored
        // An empty message is skipped because a search for an empty string succeeds in any report.
        if (*c.message) {
            EXPECT_NE(report.find(c.message), std::string::npos) << report;
        }
        if (found) {
            EXPECT_EQ(info.compressionType, 3);
            EXPECT_EQ(info.uncompressedSize, 5000);
            // The header is not part of the packed data: of the 18 bytes on the disc, 12 are
            // skipped by the offset and 6 are left, the length of "packed".
            EXPECT_EQ(info.storedSize, 6);
            EXPECT_EQ(info.offset, 12);
        }
    }
    SFileInfo wide = {};
    // With ".kvz" and a terminator the name would take 252 + 4 + 1 = 257 bytes.
    memset(wide.name, 'w', 252);
    std::string report = captureReport([&] { EXPECT_FALSE(getKVZFileInfo(&wide, getLocalFileInfo)); });
    EXPECT_NE(report.find("is too long to append '.kvz'"), std::string::npos);
}

TEST(StagingArea, PlatformThenCommonThenCache)
{
    CScopedDiscRoot disc;
    disc.addFile("editData/staging/WII/world/a.txt", "platform");
    disc.addFile("editData/staging/COMMON/b.txt", "common!");
    SFileInfo info = {};
    info.setName("World", "A.txt");
    ASSERT_TRUE(getStagingAreaFileInfo(&info));
    EXPECT_STREQ(info.name, "World\\A.txt");
    // The physical name is built in lower case with forward slashes, while the name that was asked
    // for keeps its own spelling.
    EXPECT_STREQ(info.physicalName, "editdata/staging/wii/world/a.txt");
    EXPECT_EQ(info.storedSize, 8);
    info.setName(nullptr, "b.txt");
    ASSERT_TRUE(getStagingAreaFileInfo(&info));
    EXPECT_STREQ(info.physicalName, "editdata/staging/common/b.txt");

    // Found again from the cache, without the disc.
    std::string gone = disc.path() + "/editData/staging/COMMON/b.txt";
    // With the file gone, the next answer can come only from the cache. Asking for "B.TXT" shows
    // that the cache ignores case too.
    remove(gone.c_str());
    SFileInfo again = {};
    again.setName(nullptr, "B.TXT");
    ASSERT_TRUE(getStagingAreaFileInfo(&again));
    EXPECT_STREQ(again.physicalName, "editdata/staging/common/b.txt");
    EXPECT_EQ(again.storedSize, 7);
    EXPECT_EQ(again.discEntry, 0);
    killFileInfoCache();
    EXPECT_FALSE(getStagingAreaFileInfo(&again));

    SFileInfo escape = {};
    // Three steps up from the platform directory and down again lead to a file that exists, so the
    // failure comes from the climbing name and not from a missing file.
    escape.setName(nullptr, "..\\..\\..\\editData\\staging\\WII\\world\\a.txt");
    EXPECT_FALSE(getStagingAreaFileInfo(&escape));
    // The cache outlives the disc of this test, so it is emptied before another test builds its
    // own.
    killFileInfoCache();
}

} // namespace
