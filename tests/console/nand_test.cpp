/*
 * Exercises the console memory from two sides: through the NAND calls themselves, and through the
 * host files those calls leave behind. The fixture resets the host side around each test and makes
 * the home directory current, so a relative name such as "f" lands there. A typical test creates a
 * file, runs an open, write and close session on a NANDFileInfo, and compares the host file before
 * and after the close. Free space and failing calls are arranged with the nandHost functions just
 * before the calls they should affect. The last test goes without the fixture because it picks the
 * root directory itself.
 */
#include "console/nand.h"

#include <string.h>

#include <string>

#include "console/host.h"
#include "support/host_support.h"

namespace {

class ConsoleMemory : public testing::Test {
protected:
    void SetUp() override
    {
        // The reset comes first so that the home directory is looked up and entered on a fresh
        // host side. A failed ASSERT here makes gtest skip the test body.
        nandHostReset();
        char home[NAND_MAX_PATH];
        ASSERT_EQ(NAND_RESULT_OK, NANDGetHomeDir(home));
        ASSERT_EQ(NAND_RESULT_OK, NANDChangeDir(home));
    }
    void TearDown() override { nandHostReset(); }
    std::string hostPath(const char* name)
    {
        char path[1100];
        // EXPECT, because gtest's ASSERT macros return without a value and do not compile in a
        // function that returns a string.
        EXPECT_TRUE(nandHostPath(name, path, sizeof path)) << name;
        return path;
    }
    // Runs a whole session, so the host file holds the data on return. NANDWrite returns either
    // the byte count or a result code, so comparing with the size catches both short and failed
    // writes. A failed ASSERT leaves only this helper, not the test that called it.
    void writeFile(const char* name, const std::string& data, u8 access = NAND_ACCESS_WRITE)
    {
        NANDFileInfo f;
        ASSERT_EQ(NAND_RESULT_OK, NANDOpen(name, &f, access));
        ASSERT_EQ((s32)data.size(), NANDWrite(&f, data.data(), (u32)data.size()));
        ASSERT_EQ(NAND_RESULT_OK, NANDClose(&f));
    }
    std::string contents(const char* name) { return readHostFile(hostPath(name)); }

    // As a member it is built before SetUp and destroyed after TearDown, so the directory outlives
    // both resets.
    CScopedOutputDir out;
};

TEST_F(ConsoleMemory, TheHomeDirectoryIsInsideTheOutputDirectory)
{
    char path[NAND_MAX_PATH];
    NANDGetCurrentDir(path);
    EXPECT_STREQ("/title/ruvu/data", path);
    EXPECT_EQ(out.path() + "/nand", std::string(nandHostRoot()));
    EXPECT_TRUE(hostFileExists(out.path() + "/nand/title/ruvu/data"));
    ASSERT_EQ(NAND_RESULT_OK, NANDCreate("a.dat", 0x34, 0));
    EXPECT_TRUE(hostFileExists(out.path() + "/nand/title/ruvu/data/a.dat"));
    EXPECT_EQ(NAND_RESULT_OK, NANDChangeDir("/"));
    EXPECT_EQ(NAND_RESULT_NOT_FOUND, NANDChangeDir("/nowhere"));
    // A path that exists but names a file is INVALID, while a path that does not exist is
    // NOT_FOUND.
    EXPECT_EQ(NAND_RESULT_INVALID, NANDChangeDir("/title/ruvu/data/a.dat"));
}

TEST_F(ConsoleMemory, NamesNeverLeaveTheMemory)
{
    // Length counts as well as characters: "thirteenchars" has 13 and is refused, "twelve.chars"
    // below has 12 and is accepted. The absolute path takes four steps up from a directory three
    // levels deep.
    const char* bad[] = { "..", "../x", "a/../../b", ".hidden", "thirteenchars", "a\\b", "", "a b", "dir/",
                          "/title/ruvu/data/../../../../etc" };
    for (const char* name : bad) {
        // INVALID tells a refused name from one that is merely absent, which gives NOT_FOUND
        // further down.
        EXPECT_EQ(NAND_RESULT_INVALID, NANDCreate(name, 0x34, 0)) << name;
        NANDFileInfo f;
        EXPECT_EQ(NAND_RESULT_INVALID, NANDOpen(name, &f, NAND_ACCESS_READ)) << name;
        EXPECT_EQ(NAND_RESULT_INVALID, NANDDelete(name)) << name;
    }
    EXPECT_EQ(NAND_RESULT_OK, NANDCreate("twelve.chars", 0x34, 0));
    EXPECT_EQ(NAND_RESULT_EXISTS, NANDCreate("twelve.chars", 0x34, 0));
    NANDFileInfo f;
    EXPECT_EQ(NAND_RESULT_NOT_FOUND, NANDOpen("missing", &f, NAND_ACCESS_READ));
    EXPECT_EQ(NAND_RESULT_NOT_FOUND, NANDDelete("missing"));
}

TEST_F(ConsoleMemory, AWriteSessionReplacesTheFileAtTheClose)
{
    ASSERT_EQ(NAND_RESULT_OK, NANDCreate("f", 0x34, 0));
    writeFile("f", "0123456789");
    EXPECT_EQ("0123456789", contents("f"));

    // Reading and writing starts from a copy; the file changes at the close.
    NANDFileInfo f;
    ASSERT_EQ(NAND_RESULT_OK, NANDOpen("f", &f, NAND_ACCESS_RW));
    ASSERT_EQ(4, NANDSeek(&f, 4, NAND_SEEK_SET));
    ASSERT_EQ(2, NANDWrite(&f, "ab", 2));
    EXPECT_EQ("0123456789", contents("f"));
    // The read asks for 16 bytes and gets the 10 there are. The zeroed buffer supplies the
    // terminator that the string comparison needs.
    char buffer[16] = {};
    ASSERT_EQ(0, NANDSeek(&f, 0, NAND_SEEK_SET));
    ASSERT_EQ(10, NANDRead(&f, buffer, sizeof buffer));
    EXPECT_STREQ("0123ab6789", buffer);
    ASSERT_EQ(NAND_RESULT_OK, NANDClose(&f));
    EXPECT_EQ("0123ab6789", contents("f"));

    // Writing alone replaces the whole file, shorter or not.
    writeFile("f", "xyz");
    EXPECT_EQ("xyz", contents("f"));

    // A session whose write failed is dropped: the old file stays.
    nandHostFailCall(kNandCallWrite, NAND_RESULT_ECC, 1);
    ASSERT_EQ(NAND_RESULT_OK, NANDOpen("f", &f, NAND_ACCESS_WRITE));
    // The fault lets one write pass and strikes the second, so the session already holds three
    // good bytes when it fails.
    EXPECT_EQ(3, NANDWrite(&f, "new", 3));
    EXPECT_EQ(NAND_RESULT_ECC, NANDWrite(&f, "more", 4));
    EXPECT_NE(NAND_RESULT_OK, NANDClose(&f));
    EXPECT_EQ("xyz", contents("f"));

    // So is one whose close fails, and one that wrote nothing.
    nandHostFailCall(kNandCallClose, NAND_RESULT_FATAL);
    ASSERT_EQ(NAND_RESULT_OK, NANDOpen("f", &f, NAND_ACCESS_WRITE));
    EXPECT_EQ(3, NANDWrite(&f, "new", 3));
    EXPECT_EQ(NAND_RESULT_FATAL, NANDClose(&f));
    // This session closes with OK although it wrote nothing. The single check of the contents
    // afterwards covers it and the failed close before it.
    ASSERT_EQ(NAND_RESULT_OK, NANDOpen("f", &f, NAND_ACCESS_WRITE));
    EXPECT_EQ(NAND_RESULT_OK, NANDClose(&f));
    EXPECT_EQ("xyz", contents("f"));

    // Reading alone cannot write.
    ASSERT_EQ(NAND_RESULT_OK, NANDOpen("f", &f, NAND_ACCESS_READ));
    EXPECT_EQ(NAND_RESULT_INVALID, NANDWrite(&f, "a", 1));
    // A seek returns the new position, here the length 3. Reading there gives 0 rather than an
    // error, and moving back by 4 would reach -1, which is refused.
    EXPECT_EQ(3, NANDSeek(&f, 0, NAND_SEEK_END));
    EXPECT_EQ(0, NANDRead(&f, buffer, 4));
    EXPECT_EQ(NAND_RESULT_INVALID, NANDSeek(&f, -4, NAND_SEEK_CUR));
    EXPECT_EQ(NAND_RESULT_OK, NANDClose(&f));
    EXPECT_EQ(NAND_RESULT_INVALID, NANDClose(&f));
}

TEST_F(ConsoleMemory, ListingShowsFilesNotWhatIsWrittenAside)
{
    // Created in reverse, so that getting "a.dat" first cannot be mere creation order.
    ASSERT_EQ(NAND_RESULT_OK, NANDCreate("b.dat", 0x34, 0));
    ASSERT_EQ(NAND_RESULT_OK, NANDCreate("a.dat", 0x34, 0));
    NANDFileInfo f;
    ASSERT_EQ(NAND_RESULT_OK, NANDOpen("a.dat", &f, NAND_ACCESS_WRITE));   // its aside file exists now
    u32 count = 0;
    // With no name buffer the call only reports how many entries there are.
    ASSERT_EQ(NAND_RESULT_OK, NANDReadDir(".", nullptr, &count));
    EXPECT_EQ(2u, count);
    // Names come back in fixed slots of NAND_MAX_NAME + 1 bytes, so the second starts at that
    // offset however short the first is.
    char names[2 * (NAND_MAX_NAME + 1)];
    count = 2;
    ASSERT_EQ(NAND_RESULT_OK, NANDReadDir(".", names, &count));
    EXPECT_STREQ("a.dat", names);
    EXPECT_STREQ("b.dat", names + NAND_MAX_NAME + 1);
    // The count is the buffer's room on the way in and the names stored on the way out. Too little
    // room shortens the list without an error.
    count = 1;
    ASSERT_EQ(NAND_RESULT_OK, NANDReadDir("/title/ruvu/data", names, &count));
    EXPECT_EQ(1u, count);
    NANDClose(&f);
    EXPECT_EQ(NAND_RESULT_INVALID, NANDReadDir("../..", names, &count));
}

TEST_F(ConsoleMemory, OpenHandlesAreLimited)
{
    ASSERT_EQ(NAND_RESULT_OK, NANDCreate("f", 0x34, 0));
    NANDFileInfo files[NAND_MAX_OPEN + 1];
    for (int i = 0; i < NAND_MAX_OPEN; i++)
        ASSERT_EQ(NAND_RESULT_OK, NANDOpen("f", &files[i], NAND_ACCESS_READ)) << i;
    // The limit is on handles, not files: all of these are sessions on the same file.
    EXPECT_EQ(NAND_RESULT_MAX_HANDLES, NANDOpen("f", &files[NAND_MAX_OPEN], NAND_ACCESS_READ));
    for (int i = 0; i < NAND_MAX_OPEN; i++)
        NANDClose(&files[i]);
    EXPECT_EQ(NAND_RESULT_OK, NANDOpen("f", &files[0], NAND_ACCESS_READ));
    NANDClose(&files[0]);
}

TEST_F(ConsoleMemory, FreeSpaceAndInjectedFaults)
{
    // Starts at a value that is not the expected answer, so the 0 must come from the call.
    u32 answer = 99;
    ASSERT_EQ(NAND_RESULT_OK, NANDCheck(2048, 1000, &answer));
    EXPECT_EQ(0u, answer);
    nandHostSetFree(10, 1);
    // Asks for one more than is free of each kind, 11 of 10 and 2 of 1, so both flags must be set
    // together.
    ASSERT_EQ(NAND_RESULT_OK, NANDCheck(11, 2, &answer));
    EXPECT_EQ((u32)(NAND_CHECK_HOME_NO_SPACE | NAND_CHECK_HOME_NO_INODES), answer);
    // The host's disk under the memory counts as well: no disk here holds
    // 2^30 blocks of 16 KiB (16 TiB), and every disk has one block free.
    nandHostSetFree(0xFFFFFFFFu, 1000);
    // The set limits are well above this request, so the space flag can only come from the host's
    // disk, and the inode flag must stay clear.
    ASSERT_EQ(NAND_RESULT_OK, NANDCheck(1u << 30, 1, &answer));
    EXPECT_EQ((u32)NAND_CHECK_HOME_NO_SPACE, answer);
    ASSERT_EQ(NAND_RESULT_OK, NANDCheck(1, 1, &answer));
    EXPECT_EQ(0u, answer);

    // The fault waits for its turn, strikes once, then is gone.
    nandHostFailCall(kNandCallCreate, NAND_RESULT_DAMAGED, 1);
    EXPECT_EQ(NAND_RESULT_OK, NANDCreate("one", 0x34, 0));
    EXPECT_EQ(NAND_RESULT_DAMAGED, NANDCreate("two", 0x34, 0));
    // OK instead of EXISTS shows that the failed create left no file behind.
    EXPECT_EQ(NAND_RESULT_OK, NANDCreate("two", 0x34, 0));
}

TEST_F(ConsoleMemory, TheBannerHeadIsBigEndian)
{
    static NANDBanner banner;
    const u16 title[] = { 'T', 0x00E9, 0 };
    NANDInitBanner(&banner, 0x12345678, title, nullptr);
    // The sizes fit together: 24736 bytes come before iconTexture, one 4608-byte unit makes 29344,
    // and eight of them make 61600.
    EXPECT_EQ(61600u, sizeof banner);
    EXPECT_EQ(29344, NAND_BANNER_FILE_SIZE(1));
    EXPECT_EQ(0x12, banner.flags[0]);
    EXPECT_EQ(0x78, banner.flags[3]);
    // Each 16-bit character is stored high byte first: 'T' becomes 0x00, 0x54 and 0x00E9 becomes
    // 0x00, 0xE9, so the readable halves sit at odd indexes.
    EXPECT_EQ(0, banner.title[0]);
    EXPECT_EQ('T', banner.title[1]);
    EXPECT_EQ(0xE9, banner.title[3]);
    EXPECT_EQ(0, banner.subtitle[0]);
    EXPECT_EQ(160u, offsetof(NANDBanner, bannerTexture));
    EXPECT_EQ(24736u, offsetof(NANDBanner, iconTexture));
}

TEST(ConsoleMemoryOption, NamesTheDirectory)
{
    CScopedOutputDir out;
    std::string dir = out.path() + "/elsewhere";
    ASSERT_TRUE(nandHostOption(dir.c_str()));
    EXPECT_EQ(dir, std::string(nandHostRoot()));
    EXPECT_FALSE(nandHostOption(""));
    // A trailing slash is dropped, so the root still compares equal to dir.
    ASSERT_TRUE(nandHostOption((dir + "/").c_str()));
    EXPECT_EQ(dir, std::string(nandHostRoot()));
    // The reset forgets the chosen directory, and the root falls back to "nand" in the output
    // directory.
    nandHostReset();
    EXPECT_EQ(out.path() + "/nand", std::string(nandHostRoot()));
}

} // namespace
