/*
 * Looks up, opens and reads disc files on the calling thread, with a scoped directory as the
 * disc's root and, in the last test, files held in memory in front of it. Most checks go through
 * readWhole, which folds a failed open, a failed read and the bytes read into one string, so a
 * case can state its outcome as text. The others keep a DVDFileInfo open to look at its length,
 * its status or repeated reads. Each test creates its root before it adds files or resolves names.
 */
#include "console/dvd.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "support/disc_support.h"

namespace {

// The result has as many bytes as DVDRead reports, zero fill included, so callers cut it with
// substr or expect the zeros. The length must not exceed the 256 bytes of the buffer.
std::string readWhole(const char* name, s32 length, s32 offset = 0)
{
    DVDFileInfo file;
    if (!DVDOpen(name, &file))
        return "<not found>";
    alignas(32) char buffer[256];
    s32 got = DVDRead(&file, buffer, length, offset);
    // Closed before the result is looked at, so a failed read leaves no file open either.
    DVDClose(&file);
    if (got < 0)
        return "<read error>";
    return std::string(buffer, got);
}

TEST(Disc, NamesAreMatchedIgnoringCase)
{
    CScopedDiscRoot disc;
    disc.addFile("Data/Tweak.TXT", "hello");
    disc.addFile("world/level.lvl", "L");
    struct SCase { const char* name; bool found; };
    const SCase cases[] = {
        { "data/tweak.txt", true },
        { "DATA\\TWEAK.txt", true },
        { "data//tweak.txt", true },
        { "World\\Level.LVL", true },
        { "data/tweak.tx", false },
        { "data", false },               // a directory is not a file
        { "", false },
    };
    for (const SCase& c : cases)
        EXPECT_EQ(DVDConvertPathToEntrynum(c.name) >= 0, c.found) << c.name;
    // Both spellings must lead to one entry, not merely be found.
    EXPECT_EQ(DVDConvertPathToEntrynum("data/tweak.txt"), DVDConvertPathToEntrynum("DATA\\TWEAK.TXT"));
    EXPECT_EQ(readWhole("data\\tweak.txt", 32).substr(0, 5), "hello");
}

TEST(Disc, NoNameLeavesTheRoot)
{
    CScopedDiscRoot outside;
    outside.addFile("secret.txt", "secret");
    CScopedDiscRoot disc;
    disc.addFile("data/inside.txt", "inside");
    // The last part of the outside root's path after "../": for /tmp/x this gives ../x/secret.txt.
    // With both roots in one directory it names a file that exists, so a refusal is not just a
    // missing file.
    std::string up = "../" + outside.path().substr(outside.path().rfind('/') + 1) + "/secret.txt";
    std::string linkToFile = disc.path() + "/data/link.txt";
    std::string linkToDir = disc.path() + "/escape";
    // The links are asserted because a link that was not made would also fail the lookup, and the
    // refusals below would prove nothing.
    ASSERT_EQ(symlink((outside.path() + "/secret.txt").c_str(), linkToFile.c_str()), 0);
    ASSERT_EQ(symlink(outside.path().c_str(), linkToDir.c_str()), 0);
    // A relative target is resolved from the link's own directory, so this one leads to
    // data/inside.txt.
    ASSERT_EQ(symlink("inside.txt", (disc.path() + "/data/alias.txt").c_str()), 0);
    // Some of these would reach data/inside.txt if the dot, the leading separator or the drive
    // prefix were dropped; they are refused for their form, not for where they lead.
    const std::string names[] = {
        up,
        "data/../" + up,
        "data/./inside.txt",
        outside.path() + "/secret.txt",   // absolute
        "/data/inside.txt",
        "\\data\\inside.txt",
        "c:data/inside.txt",
        "data/link.txt",                  // a link pointing outside
        "escape/secret.txt",
        "/etc/passwd",
    };
    for (const std::string& name : names)
        EXPECT_LT(DVDConvertPathToEntrynum(name.c_str()), 0) << name;
    // A link that stays inside the root is followed.
    EXPECT_EQ(readWhole("data/alias.txt", 32).substr(0, 6), "inside");
}

TEST(Disc, ReadsPastTheEndAreZeroFilledToA32ByteBoundary)
{
    CScopedDiscRoot disc;
    // 40 bytes round up to 64, so a read of 32 at offset 32 ends just at the limit and returns the
    // last 8 bytes and 24 zeros.
    disc.addFile("f.bin", std::string(40, 'x'));
    std::string tail = readWhole("f.bin", 32, 32);
    ASSERT_EQ(tail.size(), 32u);
    EXPECT_EQ(tail.substr(0, 8), std::string(8, 'x'));
    EXPECT_EQ(tail.substr(8), std::string(24, '\0'));
    // 32 + 64 = 96 is past the rounded end of 64.
    EXPECT_EQ(readWhole("f.bin", 64, 32), "<read error>");   // beyond the rounded end
    EXPECT_EQ(readWhole("f.bin", 20, 0), "<read error>");    // not whole 32-byte units
    // 2 + 32 = 34 is well within the 64, so the offset alone makes this fail.
    EXPECT_EQ(readWhole("f.bin", 32, 2), "<read error>");    // offset not a multiple of 4
}

TEST(Disc, EntryNumbersReopenFiles)
{
    CScopedDiscRoot disc;
    disc.addFile("a.txt", "A");
    disc.addFile("b.txt", "BB");
    s32 a = DVDConvertPathToEntrynum("a.txt");
    s32 b = DVDConvertPathToEntrynum("b.txt");
    EXPECT_NE(a, b);
    DVDFileInfo file;
    // The two files differ in length, so a length of 2 shows that the number led to b.txt.
    ASSERT_TRUE(DVDFastOpen(b, &file));
    EXPECT_EQ(file.length, 2u);
    EXPECT_EQ(DVDGetCommandBlockStatus(&file.block), kDVDStateEnd);
    EXPECT_TRUE(DVDClose(&file));
    EXPECT_FALSE(DVDFastOpen(9999, &file));
    EXPECT_FALSE(DVDFastOpen(-1, &file));
}

TEST(Disc, InjectedReadErrors)
{
    CScopedDiscRoot disc;
    disc.addFile("f.bin", "data");
    DVDFileInfo file;
    ASSERT_TRUE(DVDOpen("f.bin", &file));
    alignas(32) char buffer[32];
    // The count is compared with its value here, since earlier reads may have raised it already.
    int before = DVDHostReadCount();
    // The first two reads use up both failures, which leaves none for a later test.
    DVDHostFailNextReads(2);
    EXPECT_EQ(DVDRead(&file, buffer, 32, 0), kDVDResultFatalError);
    EXPECT_EQ(DVDRead(&file, buffer, 32, 0), kDVDResultFatalError);
    EXPECT_EQ(DVDRead(&file, buffer, 32, 0), 32);
    // The failed reads count as well: two failures and one success.
    EXPECT_EQ(DVDHostReadCount() - before, 3);
    EXPECT_EQ(memcmp(buffer, "data", 4), 0);
    DVDClose(&file);
}

// Files held in memory stand in front of the root's, by the same name rules,
// with the same zero-filled reads; replacing or taking one off shows at once.
TEST(Disc, MemoryFiles)
{
    CScopedDiscRoot disc;
    disc.addFile("data/a.txt", "on disc");
    disc.addFile("data/b.txt", "only on disc");
    DVDHostSetMemoryFile("Data\\A.TXT", "in memory", 9);
    // The string is a temporary that ends with this statement, so the reads below rely on the call
    // having kept its own copy.
    DVDHostSetMemoryFile("world//level.lvl", std::string(40, 'x').data(), 40);
    DVDHostSetMemoryFile("../up.txt", "u", 1);     // refused: it would leave the root
    DVDHostSetMemoryFile("/abs.txt", "a", 1);
    struct SCase {
        const char* name;
        s32 length;
        s32 offset;
        std::string read;
    };
    // A short file is filled up to the 32 bytes asked for: 9 of text and 23 zeros. The name
    // abs.txt is tried without its separator to show that /abs.txt was not stored under the
    // shortened name.
    const SCase cases[] = {
        { "data/a.txt", 32, 0, "in memory" + std::string(23, '\0') },
        { "DATA\\a.TXT", 32, 0, "in memory" + std::string(23, '\0') },
        { "data/b.txt", 32, 0, "only on disc" + std::string(20, '\0') },
        { "WORLD/Level.lvl", 32, 32, std::string(8, 'x') + std::string(24, '\0') },
        { "world/level.lvl", 64, 32, "<read error>" },   // beyond the rounded end
        { "world/./level.lvl", 32, 0, "<not found>" },
        { "/world/level.lvl", 32, 0, "<not found>" },
        { "../up.txt", 32, 0, "<not found>" },
        { "abs.txt", 32, 0, "<not found>" },
    };
    for (const SCase& c : cases)
        EXPECT_EQ(readWhole(c.name, c.length, c.offset), c.read) << c.name;

    DVDFileInfo file;
    ASSERT_TRUE(DVDOpen("data/a.txt", &file));
    // The length is the exact 9, not the rounded 32, and differs from the 7 bytes of the file on
    // disc behind it.
    EXPECT_EQ(file.length, 9u);
    DVDClose(&file);
    DVDHostSetMemoryFile("data/a.txt", "new", 3);
    EXPECT_EQ(readWhole("data/a.txt", 32), "new" + std::string(29, '\0'));
    // Null data takes the memory file off, and the disc's file of that name shows again.
    DVDHostSetMemoryFile("data/a.txt", nullptr, 0);
    EXPECT_EQ(readWhole("data/a.txt", 32), "on disc" + std::string(25, '\0'));
    // The root has no file of this name, so nothing is found once the memory file is gone.
    DVDHostSetMemoryFile("world/level.lvl", nullptr, 0);
    EXPECT_EQ(readWhole("world/level.lvl", 32), "<not found>");
}

} // namespace
