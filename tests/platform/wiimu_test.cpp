/*
 * Checks the storage layer over a simulated system memory whose files are ordinary host files. A
 * save goes from a profile block through saveGameFile into save1.sav, which is a file header
 * followed by a payload with its own CRC, and banner.bin is written next to it; loadGameFile
 * checks both levels before it hands the block back. The tests reach under this interface to
 * damage files, fail chosen calls or limit free space, then compare codes and bytes. nandHostReset
 * lifts such limits and failures but keeps the files, so a test can fail a save, reset and load in
 * turn.
 */
#include "platform/wiimu.h"

#include <ctype.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "console/host.h"
#include "console/os.h"
#include "console/sc.h"
#include "core/math/mathutil.h"
#include "core/memory/woxiheap.h"
#include "platform/gcsave.h"
#include "support/test_support.h"

namespace {

typedef std::vector<u8> Bytes;

// Begin, update, end is the order the CRC needs; an update with a length of 0 or less leaves the
// result at 0.
u32 crcOf(const void* data, int length)
{
    SConsoleSaveFileCrc crc;
    crc.begin();
    crc.update(data, length);
    crc.end();
    return crc.crc;
}

u32 getBE32(const u8* p)
{
    return (u32)p[0] << 24 | (u32)p[1] << 16 | (u32)p[2] << 8 | p[3];
}

void putBE32(u8* p, u32 v)
{
    p[0] = (u8)(v >> 24);
    p[1] = (u8)(v >> 16);
    p[2] = (u8)(v >> 8);
    p[3] = (u8)v;
}

// Adding 31 and clearing the low five bits rounds up: 2660 becomes 2688, while 2688 stays.
int roundUpTo32(int value)
{
    return (value + 31) & ~31;
}

// ASSERT_TRUE returns from this helper alone, so after a failed open the calling test goes on. The
// empty case still opens the file, which cuts it to length 0.
void writeHostFile(const std::string& path, const Bytes& bytes)
{
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_TRUE(f) << path;
    if (!bytes.empty())
        fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

Bytes readHostBytes(const std::string& path)
{
    std::string s = readHostFile(path);
    return Bytes(s.begin(), s.end());
}

// A profile block: three profiles whose bytes follow the seed.
Bytes profileBlock(u8 seed)
{
    // Different seeds give blocks that differ at every byte before the count, so an old save
    // cannot pass for a new one. Seed 1 begins 1, 8, 15.
    Bytes block(kSaveProfileBlockSize);
    for (int i = 0; i < kSaveProfileCountOffset; i++)
        block[i] = (u8)(seed + i * 7);
    putBE32(&block[kSaveProfileCountOffset], 3);
    return block;
}

// A TGA file whose identification field points at a chain of blocks.
Bytes tgaFile(const std::vector<std::pair<std::string, Bytes>>& blocks, u32 blockSizeOverride = 0)
{
    Bytes file(38);
    file[0] = 4;   // identification field length; the header is little-endian
    file[2] = 2;
    putBE32(&file[34], 40);
    file.resize(40);
    for (const auto& b : blocks) {
        Bytes head(12);
        memcpy(head.data(), b.first.data(), 8);
        // A block's size covers its 12-byte head: 8 bytes of name, 4 of size. Twenty bytes of data
        // give 32. An override replaces the size in all blocks, to build chains that cannot be
        // followed.
        putBE32(&head[8], blockSizeOverride ? blockSizeOverride : (u32)(12 + b.second.size()));
        file.insert(file.end(), head.begin(), head.end());
        file.insert(file.end(), b.second.begin(), b.second.end());
    }
    return file;
}

class ConsoleSaves : public testing::Test {
protected:
    void SetUp() override
    {
        // Options are process-wide and the tests change language and disc root, so they are copied
        // here and put back in TearDown.
        savedOptions = hostOptions();
        nandHostReset();
        disc = out.path() + "/disc";
        mkdir(disc.c_str(), 0777);
        snprintf(hostOptions().discRoot, sizeof hostOptions().discRoot, "%s", disc.c_str());
        hostOptions().language = SC_LANG_ENGLISH;
    }
    void TearDown() override
    {
        nandHostReset();
        hostOptions() = savedOptions;
    }
    std::string nandFile(const char* name)
    {
        char path[1100];
        std::string nandPath = std::string("/title/ruvu/data/") + name;
        EXPECT_TRUE(nandHostPath(nandPath.c_str(), path, sizeof path));
        return path;
    }
    Bytes load(int* code)
    {
        // 0xAB fills the block first, so a refused load that wrote into it would be seen.
        Bytes block(kSaveProfileBlockSize, 0xAB);
        *code = loadGameFile(block.data());
        return block;
    }

    CScopedOutputDir out;
    std::string disc;
    SHostOptions savedOptions;
};

TEST(SaveFileCrc, IsTheConsolesCrc32)
{
    struct Case { const char* text; int length; u32 crc; };
    static const char zeros[2248] = {};
    // A run of zero bytes gives 0, so this is not the common CRC-32, which starts from all ones
    // and gives 0xCBF43926 for the nine digits.
    const Case cases[] = {
        { "abc", 3, 0x2C17398C },
        { "123456789", 9, 0x89A1897F },
        { zeros, 2248, 0 },
        { "abc", 0, 0 },
        { "abc", -1, 0 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.crc, crcOf(c.text, c.length)) << c.text << " " << c.length;
}

TEST_F(ConsoleSaves, ASaveWritesTheFileAndBannerThatReadBackEqual)
{
    // Banner sources on the disc: a raw banner picture and a TGA icon.
    Bytes raw(192 * 64 * 4, 0);
    // Byte order is red, green, blue, alpha; opaque red turns into the texel 0xFC00 that is looked
    // for at bytes 160 and 161.
    raw[0] = 0xFF, raw[3] = 0xFF;   // the top left pixel red
    writeHostFile(disc + "/banner.raw", raw);
    Bytes icon(NAND_BANNER_ICON_SIZE, 0x5A);
    writeHostFile(disc + "/icon.tga", tgaFile({ { "nw4r_txd", icon } }));

    // The banner the save is to write, built alone first.
    ASSERT_EQ(0, nand.preloadBannersAssets());
    // Copied out, because the buffer is freed next. The pointer is then cleared so the save below
    // does not find a freed banner.
    Bytes expectedBanner((u8*)nand.banner, (u8*)nand.banner + kBannerFileSize);
    ourFree(nand.banner);
    nand.banner = nullptr;
    EXPECT_EQ(0, memcmp(expectedBanner.data(), "BNR1", 4));
    EXPECT_EQ(0x10u, getBE32(&expectedBanner[4]) & 0x10);
    EXPECT_EQ(0, expectedBanner[9] & 3);
    EXPECT_EQ('r', expectedBanner[33]);   // the title, 16-bit big-endian
    EXPECT_EQ(0xFC, expectedBanner[160]);
    EXPECT_EQ(0x00, expectedBanner[161]);
    // The icon follows the banner picture: 160 + 192 * 64 * 2 = 24736, and 48 * 48 * 2 = 4608
    // bytes more make the 29344 of the file.
    EXPECT_EQ(0x5A, expectedBanner[24736]);

    Bytes block = profileBlock(1);
    ASSERT_EQ(kStorageOk, saveGameFile(block.data()));
    Bytes save = readHostBytes(nandFile("save1.sav"));
    Bytes banner = readHostBytes(nandFile("banner.bin"));
    ASSERT_EQ(16384u, save.size());
    ASSERT_EQ(29344u, banner.size());
    EXPECT_EQ(expectedBanner, banner);

    const SConsoleFileHeader& header = *(const SConsoleFileHeader*)save.data();
    EXPECT_TRUE(checkFileHeader(header));
    EXPECT_STREQ("save1", header.comment);
    EXPECT_EQ((u32)kSaveFileDataSize, getBE32(header.dataSize));
    // 946684800 is the number of seconds from 1970 to 2000, where the console's clock begins; the
    // stored time counts from 1970.
    EXPECT_EQ(946684800u + (u32)(OSGetTime() / OS_TIMER_CLOCK), getBE32(header.creationTime));
    Bytes payload(save.begin() + kFileHeaderSize, save.end());
    // The payload's first word is the CRC of the rest; the version is at 4, the block size at 12
    // and the block itself from 16.
    EXPECT_EQ(crcOf(&payload[4], kSaveFileDataSize - 4), getBE32(&payload[0]));
    EXPECT_EQ(1u, getBE32(&payload[4]));
    EXPECT_EQ(1124u, getBE32(&payload[12]));
    EXPECT_TRUE(std::equal(block.begin(), block.end(), payload.begin() + 16));

    int code;
    EXPECT_EQ(block, load(&code));
    EXPECT_EQ(kStorageOk, code);

    // A second save finds a whole banner and writes only the data file.
    Bytes marker = expectedBanner;
    // The change leaves size and signature intact, so the banner still counts as whole; if the
    // save rewrote it, the changed byte would be lost.
    marker[200] ^= 0x11;
    writeHostFile(nandFile("banner.bin"), marker);
    Bytes second = profileBlock(2);
    ASSERT_EQ(kStorageOk, saveGameFile(second.data()));
    EXPECT_EQ(marker, readHostBytes(nandFile("banner.bin")));
    EXPECT_EQ(second, load(&code));
}

TEST_F(ConsoleSaves, ASaveThatFailsAnyCheckIsRefused)
{
    Bytes block = profileBlock(3);
    ASSERT_EQ(kStorageOk, saveGameFile(block.data()));
    const Bytes good = readHostBytes(nandFile("save1.sav"));

    // Each damage, with the payload's CRC made right again where it says so.
    struct Case {
        const char* what;
        int offset;       // in the file
        u32 value;        // written big-endian
        bool resealPayload;
        int size;         // the file cut to this size; 0 keeps it
    };
    const int payload = kFileHeaderSize;
    const Case cases[] = {
        { "header byte", 5, 0x41424344, false, 0 },
        { "header size", 2112, 20000, false, 0 },
        { "payload CRC", payload + 100, 0x01020304, false, 0 },
        { "version", payload + 4, 2, true, 0 },
        { "profile count", payload + 16 + 1120, 21, true, 0 },
        { "negative count", payload + 16 + 1120, 0xFFFFFFFF, true, 0 },
        { "cut short", 0, 0, false, 8000 },
        { "header only", 0, 0, false, kFileHeaderSize },
    };
    for (const Case& c : cases) {
        Bytes bad = good;
        if (c.size)
            bad.resize(c.size);
        else
            putBE32(&bad[c.offset], c.value);
        // With the CRC made right again, it is the version or count check that has to refuse the
        // file.
        if (c.resealPayload)
            putBE32(&bad[payload], crcOf(&bad[payload + 4], kSaveFileDataSize - 4));
        writeHostFile(nandFile("save1.sav"), bad);
        int code;
        Bytes read = load(&code);
        EXPECT_EQ(kStorageCorruptData, code) << c.what;
        // A refused load must leave the caller's block as it was, so profiles in memory survive a
        // bad file.
        EXPECT_EQ(Bytes(kSaveProfileBlockSize, 0xAB), read) << c.what;
    }
    // The asynchronous read checks the header too.
    Bytes bad = good;
    // One flipped bit in the header is enough, although the 100 bytes asked for lie in the
    // undamaged payload.
    bad[0] ^= 1;
    writeHostFile(nandFile("save1.sav"), bad);
    u8 some[100];
    EXPECT_EQ(kStorageCorruptData, loadStorageDeviceFileBegin(2, "save1.sav", some, 16, 100));

    remove(nandFile("save1.sav").c_str());
    int code;
    load(&code);
    EXPECT_EQ(kStorageNoFile, code) << "only a missing save is no save";
}

TEST_F(ConsoleSaves, AMissingOrDamagedBannerIsWrittenAnewAndTheProfilesKept)
{
    Bytes block = profileBlock(12);
    ASSERT_EQ(kStorageOk, saveGameFile(block.data()));
    const Bytes save = readHostBytes(nandFile("save1.sav"));
    const Bytes banner = readHostBytes(nandFile("banner.bin"));
    ASSERT_EQ((size_t)kBannerFileSize, banner.size());

    struct Case {
        const char* what;
        int size;          // the banner cut or grown to this size; -1 removes it
        int damagedByte;   // flipped; -1 none
    };
    // Size and signature are what these rows break: a banner too short, too long or with the first
    // byte of BNR1 flipped brings a new one.
    const Case cases[] = {
        { "missing", -1, -1 },
        { "empty", 0, -1 },
        { "cut short", kBannerFileSize - 100, -1 },
        { "too long", kBannerFileSize + 1, -1 },
        { "without its signature", kBannerFileSize, 0 },
    };
    for (const Case& c : cases) {
        Bytes bad = banner;
        if (c.size >= 0)
            bad.resize(c.size, 0x33);
        if (c.damagedByte >= 0)
            bad[c.damagedByte] ^= 0xFF;
        if (c.size < 0)
            remove(nandFile("banner.bin").c_str());
        else
            writeHostFile(nandFile("banner.bin"), bad);
        int code;
        // It is the load that repairs the banner, while its result stays kStorageOk and the save
        // file is not touched.
        EXPECT_EQ(block, load(&code)) << c.what;
        EXPECT_EQ(kStorageOk, code) << c.what;
        EXPECT_EQ(banner, readHostBytes(nandFile("banner.bin"))) << c.what;
        EXPECT_EQ(save, readHostBytes(nandFile("save1.sav"))) << c.what << ": the save is left as it was";
    }

    // A damaged banner found by a save is written anew with it.
    Bytes cut = banner;
    cut.resize(64);
    writeHostFile(nandFile("banner.bin"), cut);
    Bytes second = profileBlock(13);
    ASSERT_EQ(kStorageOk, saveGameFile(second.data()));
    EXPECT_EQ(banner, readHostBytes(nandFile("banner.bin")));

    // No room for the banner: the profiles still load.
    remove(nandFile("banner.bin").c_str());
    // With no free block or entry the repair cannot run, and that must not turn a good load into a
    // failure.
    nandHostSetFree(0, 0);
    int code;
    EXPECT_EQ(second, load(&code));
    EXPECT_EQ(kStorageOk, code);
    EXPECT_FALSE(hostFileExists(nandFile("banner.bin")));
}

TEST_F(ConsoleSaves, ACrashMidSaveLeavesThePreviousSave)
{
    Bytes first = profileBlock(4);
    ASSERT_EQ(kStorageOk, saveGameFile(first.data()));
    // The save runs in a child that dies once its new file is written
    // aside, before it replaces the old one. The child must share this
    // test's directory, so it is forked here.
    GTEST_FLAG_SET(death_test_style, "fast");
    // Built before the fork, so child and parent hold the same bytes and the parent can save them
    // again later.
    Bytes second = profileBlock(5);
    EXPECT_EXIT(
        {
            nandHostCrashBeforeCommit();
            saveGameFile(second.data());
        },
        testing::ExitedWithCode(kNandHostCrashStatus), "");
    // Flags last for the whole process, so the style is set back for the tests after this one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");

    int code;
    EXPECT_EQ(first, load(&code));
    EXPECT_EQ(kStorageOk, code);
    // What the crash left aside is no file of the console's.
    SConsoleFileInfo files[8];
    // A null pattern asks for all files; a leftover from the crash would make a third.
    ASSERT_EQ(2, nand.listFiles(nullptr, files, 8));
    EXPECT_STREQ("banner.bin", files[0].fileName);
    EXPECT_STREQ("save1.sav", files[1].fileName);
    // The next save goes through.
    ASSERT_EQ(kStorageOk, saveGameFile(second.data()));
    EXPECT_EQ(second, load(&code));
}

TEST_F(ConsoleSaves, StorageFailuresAreReportedAndKeepThePreviousSave)
{
    Bytes first = profileBlock(6);
    ASSERT_EQ(kStorageOk, saveGameFile(first.data()));
    struct Case {
        const char* what;
        ENandHostCall call;
        s32 result;
        // Calls of that kind that go through before one fails: with 2, the third close fails.
        int skip;
        int code;
    };
    const Case cases[] = {
        { "memory full while writing", kNandCallWrite, NAND_RESULT_NO_SPACE, 0, kStorageNoSpace },
        { "replacing close fails", kNandCallClose, NAND_RESULT_ECC, 2, kStorageCorruptData },
        { "open refused", kNandCallOpen, NAND_RESULT_AUTHENTICATION, 1, kStorageCorruptData },
        { "no permission", kNandCallOpen, NAND_RESULT_ACCESS, 1, kStorageFailed },
        { "too many handles", kNandCallOpen, NAND_RESULT_MAX_HANDLES, 0, kStorageFailed },
        { "check fails", kNandCallCheck, NAND_RESULT_FATAL, 0, kStorageFailed },
        { "bad data", kNandCallRead, NAND_RESULT_BAD_DATA, 0, kStorageCorruptFile },
    };
    for (const Case& c : cases) {
        nandHostFailCall(c.call, c.result, c.skip);
        Bytes other = profileBlock(7);
        int code = c.call == kNandCallRead ? loadGameFile(other.data()) : saveGameFile(other.data());
        EXPECT_EQ(c.code, code) << c.what;
        // The failure is lifted before the check, or the load could run into it as well.
        nandHostReset();
        EXPECT_EQ(first, load(&code)) << c.what;
    }

    struct Space { u32 blocks, entries; int code; };
    // The save already exists, so the codes are the plain ones; a first save that finds too little
    // room reports kStorageSaveNoSpace or kStorageSaveNoEntries instead.
    for (const Space& s : { Space{ 0, 1000, kStorageNoSpace }, Space{ 1000, 0, kStorageNoEntries } }) {
        nandHostSetFree(s.blocks, s.entries);
        Bytes other = profileBlock(8);
        EXPECT_EQ(s.code, saveGameFile(other.data()));
        nandHostReset();
        int code;
        EXPECT_EQ(first, load(&code));
    }
}

TEST_F(ConsoleSaves, AFirstSaveThatCannotBeWrittenWholeLeavesNoCutFile)
{
    // The first save writes the save's header, then the whole save, then
    // the banner; the memory fills up at each in turn.
    struct Case {
        const char* what;
        int skip;          // writes that go through before the memory is full
        bool saveKept;     // the save itself was written whole
    };
    const Case cases[] = {
        { "full at the save's header", 0, false },
        { "full at the save's data", 1, false },
        { "full at the banner", 2, true },
    };
    for (const Case& c : cases) {
        remove(nandFile("save1.sav").c_str());
        remove(nandFile("banner.bin").c_str());
        nandHostFailCall(kNandCallWrite, NAND_RESULT_NO_SPACE, c.skip);
        Bytes block = profileBlock(5);
        EXPECT_EQ(kStorageNoSpace, saveGameFile(block.data())) << c.what;
        nandHostReset();
        EXPECT_FALSE(hostFileExists(nandFile("banner.bin"))) << c.what << ": no empty banner";
        // In the last row the save reports a failure but its data file is complete, so it stays
        // and the next load supplies the banner.
        EXPECT_EQ(c.saveKept, hostFileExists(nandFile("save1.sav"))) << c.what;
        int code;
        Bytes read = load(&code);
        if (c.saveKept) {
            EXPECT_EQ(kStorageOk, code) << c.what;
            EXPECT_EQ(block, read) << c.what;
            EXPECT_EQ((size_t)kBannerFileSize, readHostFile(nandFile("banner.bin")).size())
                << c.what << ": the next load writes the banner";
        } else {
            EXPECT_EQ(kStorageNoFile, code) << c.what;
        }
    }
}

TEST_F(ConsoleSaves, TheFirstSaveChecksRoomForTheBannerToo)
{
    struct Space { u32 blocks, entries; int code; };
    // One free entry cannot hold both the save and the banner, so the save is turned away before
    // its file appears.
    for (const Space& s : { Space{ 2, 1000, kStorageSaveNoSpace }, Space{ 1000, 1, kStorageSaveNoEntries } }) {
        nandHostSetFree(s.blocks, s.entries);
        Bytes block = profileBlock(9);
        EXPECT_EQ(s.code, saveGameFile(block.data()));
        EXPECT_FALSE(hostFileExists(nandFile("save1.sav")));
    }
    nandHostReset();
    nandHostFailCall(kNandCallCreate, NAND_RESULT_INVALID);
    Bytes block = profileBlock(9);
    EXPECT_EQ(kStorageFailed, saveGameFile(block.data()));
}

TEST_F(ConsoleSaves, NandResultsBecomeStorageCodes)
{
    struct Case { s32 result; int code; const char* printed; };
    // Zero and positive results are success. An empty text means that nothing may be reported.
    const Case cases[] = {
        { 5, kStorageOk, "" },
        { 0, kStorageOk, "" },
        { -1, kStorageFailed, "No permission/access privileges\n" },
        { -2, kStorageFailed, "NAND library out of memory\n" },
        { -3, kStorageCorruptFile, "" },
        { -5, kStorageCorruptData, "" },
        { -6, kStorageFailed, "File or directory already exists\n" },
        { -8, kStorageFailed, "Invalid NAND function parameter\n" },
        { -9, kStorageNoSpace, "" },
        { -10, kStorageFailed, "Too many file handles open\n" },
        { -11, kStorageNoEntries, "" },
        { -12, kStorageFailed, "File or directory doesn't exist\n" },
        { -13, kStorageFailed, "File is not empty\n" },
        { -14, kStorageFailed, "File descriptor is open\n" },
        { -15, kStorageCorruptData, "" },
        { -64, kStorageFailed, "Unknown NAND error\n" },
        { -128, kStorageFailed, "Something went haywire in NAND.\n" },
    };
    for (const Case& c : cases) {
        int code = 1;
        std::string report = captureReport([&] { code = checkNandErrors(c.result); });
        EXPECT_EQ(c.code, code) << c.result;
        EXPECT_NE(std::string::npos, report.find(c.printed)) << c.result << ": " << report;
        // Searching for an empty string succeeds in any report, so silence needs its own check.
        if (!*c.printed) {
            EXPECT_EQ("", report) << c.result;
        }
    }
    // -7 is not in the table and ends the process, and so does -4, damaged memory: no code comes
    // back that a caller could act on.
    EXPECT_EXIT(checkNandErrors(-7), testing::ExitedWithCode(kHostExitFatal), "Unknown NAND error code -7");
    EXPECT_EXIT(checkNandErrors(-4), testing::ExitedWithCode(kHostExitFatal),
                "The Wii system memory has been damaged\\. Refer to the Wii Operations Manual");
    EXPECT_EXIT(getStorageDeviceErrorMessageString(kStorageDamaged, 0), testing::ExitedWithCode(kHostExitFatal),
                "system memory has been damaged");
    // 63 characters are the most a name may have, so 64 is the first length refused.
    EXPECT_EXIT(doesStorageDeviceFileExist(std::string(64, 'a').c_str()), testing::ExitedWithCode(kHostExitFatal),
                "Filename too long 64 characters\\.\nMust be < 64 characters\\.");
}

TEST_F(ConsoleSaves, MessagesInTheConsolesLanguage)
{
    struct Case { int language; int code; int bytes; const char* begins; };
    // A block is 131072 bytes and sizes round up: 131073 needs 2 blocks, 300000 needs 3, as 2 *
    // 131072 is 262144, and 262145 needs 3 too.
    const Case cases[] = {
        { SC_LANG_ENGLISH, kStorageSaveNoSpace, 131073,
          "There is not enough available space in the Wii system memory. Create 2 blocks of free space by either" },
        { SC_LANG_ENGLISH, kStorageNoSpace, 1, "There is not enough available space in the Wii system memory. Create 1 block of" },
        { SC_LANG_JAPANESE, kStorageNoEntries, 0, "There is not enough available space in the Wii System Memory. Either" },
        { SC_LANG_FRENCH, kStorageSaveNoSpace, 300000, "Il n'y a pas assez d'espace libre dans la m\xE9moire de la console Wii. Lib\xE9rez 3 blocs en" },
        { SC_LANG_GERMAN, kStorageNoSpace, 131072, "Nicht gen\xFCgend freier" },
        { SC_LANG_SPANISH, kStorageSaveNoEntries, 0, "No hay suficiente espacio libre en la memoria de la consola Wii. Transfiere" },
        { SC_LANG_ITALIAN, kStorageNoSpace, 262145, "Non c'\xE8 abbastanza spazio libero nella memoria della console Wii. Blocchi liberi necessari: 3. Per" },
        { SC_LANG_ENGLISH, kStorageCorruptData, 0, "The ruvu save file cannot be used because its data is corrupted." },
        { SC_LANG_ITALIAN, kStorageCorruptFile, 0, "Il file di salvataggio di ruvu" },
        { SC_LANG_ENGLISH, -99, 0, "Unknown error" },
    };
    for (const Case& c : cases) {
        hostOptions().language = c.language;
        const char* text = getStorageDeviceErrorMessageString(c.code, c.bytes);
        // The text sits in the shared errMsg buffer, so the next call overwrites it; copying it
        // into a string, as done for the German text below, keeps it.
        EXPECT_EQ(text, errMsg);
        EXPECT_EQ(0, strncmp(text, c.begins, strlen(c.begins))) << c.code << ": " << text;
    }
    hostOptions().language = SC_LANG_GERMAN;
    std::string german = getStorageDeviceErrorMessageString(kStorageNoSpace, 131072);
    // The literal is split because a hex escape takes in all hex digits that follow, and the c of
    // cke is one.
    EXPECT_NE(std::string::npos, german.find("(erforderliche Bl\xF6" "cke: 1).")) << german;

    struct Size { int language; int bytes; const char* text; };
    // English and French put the word for block in the plural from 2 on; German and Spanish get
    // the bare number, so their messages have to name the blocks themselves.
    const Size sizes[] = {
        { SC_LANG_ENGLISH, 1, "1 block" }, { SC_LANG_ENGLISH, 131072, "1 block" },
        { SC_LANG_ENGLISH, 131073, "2 blocks" }, { SC_LANG_FRENCH, 1, "1 bloc" },
        { SC_LANG_FRENCH, 300000, "3 blocs" }, { SC_LANG_GERMAN, 1, "1" }, { SC_LANG_SPANISH, 300000, "3" },
    };
    for (const Size& s : sizes) {
        hostOptions().language = s.language;
        char text[32];
        getStorageDeviceSizeString(2, s.bytes, text, sizeof text);
        EXPECT_STREQ(s.text, text) << s.bytes;
    }

    hostOptions().language = SC_LANG_SPANISH;
    const char* first;
    const char* second;
    getStorageDialogChoices(true, &first, &second);
    EXPECT_STREQ("Continuar sin guardar/cargar", first);
    EXPECT_STREQ("Ir a la pantalla de gesti\xF3n de datos", second);
    getStorageDialogChoices(false, &first, &second);
    EXPECT_STREQ("Continuar sin guardar", first);
}

TEST(LocalisedText, IsFilledInAsDataNeverAsAFormat)
{
    struct Case { const char* text; const char* token; const char* value; int size; const char* out; bool whole; };
    // The first token alone is replaced, and the value goes in unread, so its %d stays text. size
    // counts the terminator: with 10, nine characters fit, the last of them the space after the 2.
    // An empty token replaces nothing. The return value tells whether all of the text fitted.
    const Case cases[] = {
        { "Create %s of space", "%s", "2 blocks", 64, "Create 2 blocks of space", true },
        { "%n%x then %s and %s", "%s", "%d", 64, "%n%x then %d and %s", true },
        { "no token", "%s", "x", 64, "no token", true },
        { "Create %s of space", "%s", "2 blocks", 10, "Create 2 ", false },
        { "%d", "%d", "12345", 3, "12", false },
        { "abc", "", "x", 2, "a", false },
    };
    for (const Case& c : cases) {
        // One byte longer than the largest size, 64, so that out[c.size] is a guard byte inside
        // the array.
        char out[65];
        memset(out, 'Z', sizeof out);
        EXPECT_EQ(c.whole, substituteText(out, c.size, c.text, c.token, c.value)) << c.text;
        EXPECT_STREQ(c.out, out) << c.text;
        EXPECT_EQ('Z', out[c.size]) << c.text;   // nothing written past the size
    }
    // Shorter than the four characters that are skipped, so the end of the string must be
    // respected.
    EXPECT_STREQ("", systemMessage("WII"));
    EXPECT_STREQ("x", systemMessage("WII:x"));
}

TEST_F(ConsoleSaves, ReadsAtAnOffsetCompleteThroughTheCallback)
{
    Bytes block = profileBlock(10);
    ASSERT_EQ(kStorageOk, saveGameFile(block.data()));
    u8 part[100];
    // 99 is a value the callback must overwrite; the read finishes within the call here, so the
    // flag is already down afterwards.
    callBackError = 99;
    ASSERT_EQ(kStorageOk, loadStorageDeviceFileBegin(2, "save1.sav", part, 16, 100));
    EXPECT_FALSE(nandReadWriteInProgress);
    EXPECT_EQ(kStorageOk, callBackError);
    // Offset 16 in the payload is where the profile block begins, so these are its first 100
    // bytes.
    EXPECT_TRUE(std::equal(part, part + 100, block.begin()));

    // Past the data, or a read that cannot start: refused, nothing left running.
    EXPECT_EQ(kStorageCorruptData, loadStorageDeviceFileBegin(2, "save1.sav", part, 13800, 100));
    nandHostFailCall(kNandCallReadAsync, NAND_RESULT_ECC);
    EXPECT_EQ(kStorageCorruptData, loadStorageDeviceFileBegin(2, "save1.sav", part, 16, 100));
    EXPECT_FALSE(nandReadWriteInProgress);
    // Works only if the failed start above cleared the in-progress state.
    EXPECT_EQ(kStorageOk, loadStorageDeviceFileBegin(2, "save1.sav", part, 16, 100));
}

TEST_F(ConsoleSaves, ListingDescribesFilesAndMarksCorruptOnes)
{
    Bytes block = profileBlock(11);
    ASSERT_EQ(kStorageOk, saveGameFile(block.data()));
    SConsoleFileInfo other = {};
    strcpy(other.fileName, "other.dat");
    strcpy(other.title, "Other");
    strcpy(other.comment, "something");
    other.dataSize = 100;
    SConsoleFileIcon icon = {};
    Bytes data(100, 1);
    ASSERT_EQ(kStorageOk, createStorageDeviceFileBegin(2, other, icon, data.data()));
    // 2560 bytes of header and 100 of data make 2660, padded to 2688.
    EXPECT_EQ(roundUpTo32(2660), (int)readHostBytes(nandFile("other.dat")).size());

    SConsoleFileInfo files[8];
    ASSERT_EQ(3, nand.listFiles("*", files, 8));
    ASSERT_EQ(1, nand.listFiles("save*", files, 8));
    EXPECT_STREQ("save1.sav", files[0].fileName);
    EXPECT_STREQ("save1", files[0].comment);
    EXPECT_EQ(16384, files[0].dataSize);
    // With no array the call just counts the matches, and the empty pattern matches all three
    // files.
    EXPECT_EQ(3, nand.listFiles("", nullptr, 0));

    Bytes bytes = readHostBytes(nandFile("other.dat"));
    // The flipped byte breaks the header's check; the comment is replaced then, but the title is
    // still shown.
    bytes[40] ^= 0xFF;   // in the subtitle
    writeHostFile(nandFile("other.dat"), bytes);
    ASSERT_EQ(1, nand.listFiles("other", files, 8));
    EXPECT_STREQ("Corrupt File", files[0].comment);
    EXPECT_STREQ("Other", files[0].title);

    // The same size keeps the file's header; another size brings it up to date.
    ASSERT_EQ(kStorageOk, nand.writeFile("save1.sav", data.data(), 50));
    Bytes save = readHostBytes(nandFile("save1.sav"));
    // The file shrinks with its data: 2560 + 50 = 2610, padded to 2624. The header's check must be
    // made anew after dataSize changes, or the file would list as corrupt.
    EXPECT_EQ(roundUpTo32(2610), (int)save.size());
    EXPECT_EQ(50u, getBE32(((SConsoleFileHeader*)save.data())->dataSize));
    EXPECT_TRUE(checkFileHeader(*(SConsoleFileHeader*)save.data()));
    EXPECT_STREQ("save1", ((SConsoleFileHeader*)save.data())->comment);
}

TEST_F(ConsoleSaves, RandomNamesAvoidTakenOnes)
{
    // The same start value later yields the same first name, which is what forces the clash below.
    gRandomNumber = 12345;
    char name[8];
    generateRandomName(2, "???????", name);
    EXPECT_EQ(7u, strlen(name));
    EXPECT_EQ(strspn(name, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"), 7u) << name;

    // Taken (in another case): the next try is used.
    SConsoleFileInfo file = {};
    for (int i = 0; i < 7; i++)
        file.fileName[i] = (char)tolower(name[i]);
    file.dataSize = 1;
    SConsoleFileIcon icon = {};
    u8 data = 0;
    ASSERT_EQ(kStorageOk, createStorageDeviceFileBegin(2, file, icon, &data));
    gRandomNumber = 12345;
    char again[8];
    std::string report = captureReport([&] { generateRandomName(2, "???????", again); });
    EXPECT_STRNE(name, again);
    EXPECT_NE(std::string::npos, report.find(std::string("Randomness: ") + name + " = " + file.fileName)) << report;

    // An empty name gets a random one.
    SConsoleFileInfo unnamed = {};
    unnamed.dataSize = 1;
    ASSERT_EQ(kStorageOk, createStorageDeviceFileBegin(2, unnamed, icon, &data));
    // The name made up is written back into the caller's record, since that is how it learns the
    // file's name.
    EXPECT_EQ(7u, strlen(unnamed.fileName));
}

TEST_F(ConsoleSaves, BannerPictures)
{
    // Raw pixels become RGB5A3 texels in 4 x 4 tiles.
    Bytes raw(48 * 48 * 4, 0);
    auto pixel = [&](int x, int y, u8 r, u8 g, u8 b, u8 a) {
        u8* p = &raw[(y * 48 + x) * 4];
        p[0] = r, p[1] = g, p[2] = b, p[3] = a;
    };
    pixel(0, 0, 0xFF, 0, 0, 0xFF);
    pixel(1, 0, 0xFF, 0, 0, 0);
    pixel(0, 1, 0, 0xFF, 0x08, 1);
    pixel(4, 0, 0, 0, 0xFF, 0xFF);
    pixel(0, 4, 0x80, 0x80, 0x80, 0xFF);
    writeHostFile(disc + "/icon.raw", raw);
    Bytes out(NAND_BANNER_ICON_SIZE);
    ASSERT_EQ(0, getARGBTexData("icon.raw", (char*)out.data(), NAND_BANNER_ICON_SIZE));
    auto texel = [&](int index) { return (u16)(out[2 * index] << 8 | out[2 * index + 1]); };
    // The top bit is set for an alpha other than 0, then come 5 bits each of red, green and blue.
    // For 0, 0xFF, 8 the fields are 0, 31 and 1, so 0x8000 + 31 * 32 + 1 = 0x83E1.
    EXPECT_EQ(0xFC00, texel(0));
    EXPECT_EQ(0x7C00, texel(1));
    EXPECT_EQ(0x83E1, texel(4));           // second row of the first tile
    EXPECT_EQ(0x801F, texel(16));          // first texel of the second tile
    // A picture 48 wide has 12 tiles to a row with 16 texels each, so pixel (0, 4) is texel 192.
    EXPECT_EQ(0xC210, texel(12 * 16));     // first tile of the second tile row
    EXPECT_EQ(-1, getARGBTexData("icon.raw", (char*)out.data(), 1000));
    writeHostFile(disc + "/short.raw", Bytes(100, 0));
    EXPECT_EQ(-1, getARGBTexData("short.raw", (char*)out.data(), NAND_BANNER_ICON_SIZE));
    EXPECT_EQ(-1, getARGBTexData("missing.raw", (char*)out.data(), NAND_BANNER_ICON_SIZE));

    // The texture block is found past other blocks; a chain without it, or
    // that cannot move on, is refused.
    Bytes texture(NAND_BANNER_ICON_SIZE, 0x33);
    struct Case { const char* what; Bytes file; int result; };
    // The huge size would wrap in 32 bits: 40 + 0xFFFFFFF0 comes to 24, back inside the header,
    // and the walk might never end. A size of 4 is less than the 12-byte head it includes. The
    // last file ends before byte 34, where the chain's start is kept.
    const Case cases[] = {
        { "found", tgaFile({ { "xxxxxxxx", Bytes(20, 1) }, { "nw4r_txd", texture } }), NAND_BANNER_ICON_SIZE },
        { "no block", tgaFile({ { "xxxxxxxx", Bytes(20, 1) } }), -1 },
        { "block size huge", tgaFile({ { "xxxxxxxx", Bytes(20, 1) } }, 0xFFFFFFF0), -1 },
        { "block too small", tgaFile({ { "abcdefgh", Bytes(20, 1) } }, 4), -1 },
        { "texture short", tgaFile({ { "nw4r_txd", Bytes(100, 1) } }), -1 },
        { "head short", Bytes(20, 0), -1 },
    };
    for (const Case& c : cases) {
        writeHostFile(disc + "/icon.tga", c.file);
        Bytes got(NAND_BANNER_ICON_SIZE, 0);
        EXPECT_EQ(c.result, getTgaTexData("icon.tga", (char*)got.data(), NAND_BANNER_ICON_SIZE)) << c.what;
        if (c.result > 0) {
            EXPECT_EQ(texture, got) << c.what;
        }
    }

    // A TGA without the block falls back to the raw file; neither gives white.
    writeHostFile(disc + "/icon.tga", tgaFile({ { "xxxxxxxx", Bytes(20, 1) } }));
    // icon.raw is still on the disc, so its red corner starts the icon; there is no banner
    // picture, so white is expected at both ends of that texture.
    ASSERT_EQ(0, nand.preloadBannersAssets());
    EXPECT_EQ(0xFC, nand.banner->iconTexture[0][0]);
    EXPECT_EQ(0xFF, nand.banner->bannerTexture[0]);
    EXPECT_EQ(0xFF, nand.banner->bannerTexture[NAND_BANNER_TEXTURE_SIZE - 1]);
    ourFree(nand.banner);
    nand.banner = nullptr;
}

} // namespace
