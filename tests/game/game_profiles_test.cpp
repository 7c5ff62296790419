// Player profiles and the save file that keeps them.

#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "console/host.h"
#include "console/nand.h"
#include "console/sc.h"
#include "game/FloorGameplay.h"
#include "game/game.h"
#include "platform/gcsave.h"
#include "platform/wiimu.h"
#include "support/game_state_support.h"
#include "support/test_support.h"

namespace {

// Checks the game's profile table and its save path from both ends: tests act through gGame and
// then read the bytes of the save file, or plant bytes in the file and then load them through
// gGame. Saves and loads that are queued take effect when processSaveLoadRequests runs, so tests
// call it before they look at the result. The game, the floor game, the host options and the
// host's copy of the console memory are shared by the whole process, so the fixture resets them
// around each test.
typedef std::vector<u8> Bytes;

// Puts the first byte highest whatever the host's own byte order: 00 00 04 64 gives 0x464, which
// is 1124.
u32 getBE32(const u8* p)
{
    return (u32)p[0] << 24 | (u32)p[1] << 16 | (u32)p[2] << 8 | p[3];
}

// The value is read after end(), which has to follow the last update.
u32 crcOf(const u8* data, int length)
{
    SConsoleSaveFileCrc crc;
    crc.begin();
    crc.update(data, length);
    crc.end();
    return crc.crc;
}

// Gives each test an empty disc folder, a reset console memory and a reset game, and holds the
// helpers that reach the save file without going through the game.
class Profiles : public testing::Test {
protected:
    void SetUp() override
    {
        // Copied before the disc root and language below are changed, so that TearDown can hand
        // the next test the options as they were.
        savedOptions = hostOptions();
        nandHostReset();
        std::string disc = out.path() + "/disc";
        mkdir(disc.c_str(), 0777);
        snprintf(hostOptions().discRoot, sizeof hostOptions().discRoot, "%s", disc.c_str());
        hostOptions().language = SC_LANG_ENGLISH;
        resetGameState();
    }
    void TearDown() override
    {
        resetGameState();
        nandHostReset();
        hostOptions() = savedOptions;
    }
    // Turns a name in the title's data folder into the host path behind it, so a test can read,
    // damage or remove the file directly. It uses EXPECT because ASSERT needs a function that
    // returns void.
    std::string nandFile(const char* name)
    {
        char path[1100];
        std::string nandPath = std::string("/title/ruvu/data/") + name;
        EXPECT_TRUE(nandHostPath(nandPath.c_str(), path, sizeof path));
        return path;
    }
    // Replaces the whole file with the bytes given. A failed ASSERT leaves this helper alone, not
    // the test that called it.
    void writeNandFile(const char* name, const std::string& bytes)
    {
        FILE* f = fopen(nandFile(name).c_str(), "wb");
        ASSERT_TRUE(f);
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }
    // The save's data without its file header, so offset 0 here is the CRC and the offsets in the
    // tests count from there. The same offset in the raw file needs kFileHeaderSize added.
    Bytes payload()
    {
        std::string file = readHostFile(nandFile("save1.sav"));
        EXPECT_EQ(16384u, file.size());
        return Bytes(file.begin() + kFileHeaderSize, file.end());
    }
    // Writes the file with a valid CRC around any block bytes.
    void writeRawBlock(const Bytes& block)
    {
        // The game's own writer adds the CRC, so a load that refuses such a file does so for what
        // the block holds, not for a broken checksum.
        ASSERT_EQ(kStorageOk, saveGameFile(block.data()));
    }
    // addProfile answers the new record's index, or a negative number when it refuses the name.
    static void addProfiles(std::initializer_list<const char*> names)
    {
        for (const char* n : names)
            ASSERT_GE(gGame->addProfile(n), 0) << n;
    }

    CScopedOutputDir out;
    SHostOptions savedOptions;
};

// Pins the layout. Four words (CRC, version, name code, size) come before the records, so the
// first starts at 16. Each record takes 56 bytes, which puts the second at 72 and the count at 16
// + 20 * 56 = 1136. The size word covers the twenty records and the count: 1120 + 4 = 1124.
TEST_F(Profiles, ThePayloadIsBigEndianAtItsOffsets)
{
    addProfiles({ "Anna", "Ben" });
    // The setters act on the current profile, so Anna is selected before her volume is set.
    gGame->setCurrentProfileName("Anna");
    // The two low bytes differ, so a word written in the wrong byte order would read as 0x34120000
    // and fail.
    gGame->setCurrentProfileMusicVol(0x1234);
    ASSERT_TRUE(gGame->saveGameInfos(gGame->saveInfos, true));
    Bytes p = payload();
    ASSERT_EQ((size_t)kSaveFileDataSize, p.size());
    struct Field { int offset; u32 value; const char* what; };
    // The CRC covers everything after its own four bytes, the tail past the block included, so it
    // is worked out again here from offset 4.
    const Field fields[] = {
        { 0, crcOf(&p[4], kSaveFileDataSize - 4), "CRC" },
        { 4, 1, "version" },
        { 8, 1, "name code: ISO 8859-1" },
        { 12, 1124, "size" },
        { 16, getBE32((const u8*)"Anna"), "first name" },
        { 16 + 20, 0xFFFFFFFF, "first floor" },
        { 16 + 24, 0xBF800000, "first guide path time (-1.0)" },
        { 16 + 36, 0x1234, "first music volume" },
        { 16 + 56, getBE32((const u8*)"Ben\0"), "second name" },
        { 1136, 2, "count" },
    };
    for (const Field& f : fields)
        EXPECT_EQ(f.value, getBE32(&p[f.offset])) << f.what;
    // This flag is a single byte, so it can't go in the table of words above.
    EXPECT_EQ(1, p[16 + 44]);   // use remote
    // The tail past the block is the writer's zeros.
    for (int i = 1140; i < kSaveFileDataSize; i++)
        ASSERT_EQ(0, p[i]) << i;
}

// Compares the whole structure byte by byte, so records past the count have to survive the trip as
// well as the three in use. Ben is the second profile, hence index 1 below.
TEST_F(Profiles, ASavedTableLoadsBackEqual)
{
    addProfiles({ "Anna", "Ben", "Carla" });
    gGame->setCurrentProfileName("Ben");
    gGame->setCurrentProfileSFXVol(35);
    gGame->setCurrentProfileWiiBalanceboard(false);
    sSaveGameInfos saved = gGame->saveInfos;
    ASSERT_TRUE(gGame->saveGameInfos(saved, true));
    sSaveGameInfos read;
    ASSERT_TRUE(gGame->loadGamesInfos(read, true));
    EXPECT_EQ(0, memcmp(&saved, &read, sizeof saved));
    EXPECT_EQ(3, read.count);
    EXPECT_EQ(35, read.profiles[1].sfxVolume);
    EXPECT_EQ(0, read.profiles[1].useBalanceBoard);
}

TEST_F(Profiles, ADamagedFileReadsAsNothingAndKeepsTheProfilesInPlay)
{
    addProfiles({ "Anna" });
    ASSERT_TRUE(gGame->saveGameInfos(gGame->saveInfos, true));
    std::string good = readHostFile(nandFile("save1.sav"));
    struct Damage { int offset; u8 value; const char* what; };
    // Each value is XORed into the byte, so the byte changes whatever it held: the version's low
    // byte goes from 1 to 3. The CRC is not worked out again, so it no longer matches in any of
    // these cases.
    const Damage damages[] = {
        { 0, 0x55, "CRC" },
        { 7, 2, "version" },
        { 16 + 30, 0x77, "a profile byte under the CRC" },
        { 5000, 1, "the tail under the CRC" },
    };
    for (const Damage& d : damages) {
        // Starts from the good file each time, so a case carries its own damage and none from the
        // case before.
        std::string bad = good;
        bad[kFileHeaderSize + d.offset] = (char)(bad[kFileHeaderSize + d.offset] ^ d.value);
        FILE* f = fopen(nandFile("save1.sav").c_str(), "wb");
        ASSERT_TRUE(f);
        fwrite(bad.data(), 1, bad.size(), f);
        fclose(f);

        sSaveGameInfos read;
        // Filled with junk first, so a count of 0 afterwards must have been written by the failed
        // load.
        memset(&read, 0x5A, sizeof read);
        EXPECT_FALSE(gGame->loadGamesInfos(read, true)) << d.what;
        EXPECT_EQ(0, read.count) << d.what;
        // A queued load of the damaged file keeps the profiles in play.
        gGame->loadGame(0, 0);
        // loadGame above just queues the request; the file is read here. Anna is still in play
        // from the start of the test, and a failed read must not clear her.
        gGame->processSaveLoadRequests();
        EXPECT_EQ(1, gGame->getProfileCount()) << d.what;
        EXPECT_STREQ("Anna", gGame->getSelectedProfileName()) << d.what;
    }
}

// The answer the stand-in for the player gives about a damaged save, and
// how often it was asked.
int gDamagedSaveAnswer;
int gDamagedSaveQuestions;
// Set as the game's damagedSaveQuestion. Counting the calls lets a case tell "not asked" from
// "asked and answered".
int answerDamagedSave()
{
    gDamagedSaveQuestions++;
    return gDamagedSaveAnswer;
}

TEST_F(Profiles, AnUnusableSaveIsWrittenOverOnlyWhenThePlayerStartsOverAndThenKeptAsACopy)
{
    gGame->loadOrCreateSaveFile();
    EXPECT_TRUE(hostFileExists(nandFile("save1.sav"))) << "a missing save is made";
    addProfiles({ "Anna" });
    ASSERT_TRUE(gGame->saveGameInfos(gGame->saveInfos, true));
    const std::string good = readHostFile(nandFile("save1.sav"));
    // Offset 16 + 3 is the last letter of Anna's name. Offset 7 is the version's low byte, and 1 ^
    // 3 makes it 2. The automation case has "start over" as its answer on purpose: the file can
    // stay as it is only if that answer is not acted on.
    const struct {
        const char* what;
        int offset;   // in the payload; -1: the file as it is
        u8 flip;
        int answer;
        int questions;
        int profiles;      // after the start
        bool rewritten;    // a new save replaces the damaged one
    } kCases[] = {
        { "a good save", -1, 0, eDamagedSaveStartOver, 0, 1, false },
        { "a flipped byte, kept", 16 + 3, 0x01, eDamagedSaveKeep, 1, 0, false },
        { "a flipped byte, started over", 16 + 3, 0x01, eDamagedSaveStartOver, 1, 0, true },
        { "a later version, kept", 7, 0x03, eDamagedSaveKeep, 1, 0, false },
        { "a later version, started over", 7, 0x03, eDamagedSaveStartOver, 1, 0, true },
        // The automation drives the run: no one is asked, the file stays.
        { "a flipped byte, automation", 16 + 3, 0x01, eDamagedSaveStartOver, 0, 0, false },
    };
    for (const auto& c : kCases) {
        std::string file = good;
        if (c.offset >= 0)
            file[kFileHeaderSize + c.offset] = (char)(file[kFileHeaderSize + c.offset] ^ c.flip);
        writeNandFile("save1.sav", file);
        // A copy left by an earlier case would otherwise pass for this one's.
        remove(nandFile("save1.bak").c_str());
        // Stands for a new start of the game: the profiles in play are dropped, so the count
        // checked below comes from the file. The question is set after the reset, for the game
        // that is about to load.
        resetGameState();
        gGame->damagedSaveQuestion = answerDamagedSave;
        gDamagedSaveAnswer = c.answer;
        gDamagedSaveQuestions = 0;
        // The case's text decides this, so rewording it without "automation" would change what the
        // case tests.
        const bool automation = strstr(c.what, "automation") != nullptr;
        const std::string autorun = std::string(hostOptions().discRoot) + "/autorun.txt";
        if (automation) {
            FILE* f = fopen(autorun.c_str(), "w");
            ASSERT_TRUE(f);
            fputs("wait(time=1)\n", f);
            fclose(f);
        }

        gGame->loadOrCreateSaveFile();
        // Removed before the checks and before the continue below, so the next case can't find it
        // and count as automation too.
        remove(autorun.c_str());
        EXPECT_EQ(c.questions, gDamagedSaveQuestions) << c.what;
        EXPECT_EQ(c.profiles, gGame->getProfileCount()) << c.what;
        // The sound save must come through the start byte for byte; the steps below are for
        // damaged files.
        if (c.offset < 0) {
            EXPECT_EQ(file, readHostFile(nandFile("save1.sav"))) << c.what;
            continue;
        }
        // A profile made afterwards, and its save.
        addProfiles({ "Ben" });
        // Adding Ben queued a save, and this is where it would reach the file. After starting over
        // it is written, and the file then holds Ben alone. After keeping the damaged save it must
        // leave that file untouched.
        gGame->processSaveLoadRequests();
        sSaveGameInfos read;
        if (c.rewritten) {
            EXPECT_EQ(file, readHostFile(nandFile("save1.bak"))) << c.what << ": the damaged file's copy";
            ASSERT_TRUE(gGame->loadGamesInfos(read, true)) << c.what;
            EXPECT_EQ(1, read.count) << c.what;
            EXPECT_STREQ("Ben", read.profiles[0].name) << c.what;
        } else {
            EXPECT_EQ(file, readHostFile(nandFile("save1.sav"))) << c.what << ": never written over";
            EXPECT_FALSE(hostFileExists(nandFile("save1.bak"))) << c.what;
            EXPECT_FALSE(gGame->loadGamesInfos(read, true)) << c.what;
        }
    }
}

// The stand-in for the storage error screen: what it was shown and the
// choice it answers.
struct SStorageDialogSeen {
    int shown = 0;
    int code = 0;
    int bytes = 0;
    // 0 goes on without saving, which then stops later saves; 1 picks the data management screen
    // and leaves saving on.
    int answer = 0;
} gStorageDialog;
int answerStorageDialog(int code, int bytes, bool)
{
    gStorageDialog.shown++;
    gStorageDialog.code = code;
    gStorageDialog.bytes = bytes;
    return gStorageDialog.answer;
}

// Tells apart two outcomes of a failed save. Going on without saving lasts even when room comes
// back, while a write error answered with the other choice leaves the next save free to succeed.
TEST_F(Profiles, ASaveTheMemoryCannotTakeIsToldAndGoingOnWithoutSavingStopsWrites)
{
    struct Case {
        const char* what;
        u32 blocks, entries;   // free in the memory
        int code;              // the error shown
    };
    const Case cases[] = {
        { "no blocks", 0, 1000, kStorageSaveNoSpace },
        { "no entries", 1000, 0, kStorageSaveNoEntries },
    };
    for (const Case& c : cases) {
        resetGameState();
        remove(nandFile("save1.sav").c_str());
        remove(nandFile("banner.bin").c_str());
        // A fresh record also puts the answer back to 0, the choice to go on without saving.
        gStorageDialog = SStorageDialogSeen();
        gGame->storageErrorDialog = answerStorageDialog;
        nandHostSetFree(c.blocks, c.entries);
        // A new profile queues its save; the player is told at once.
        addProfiles({ "Anna" });
        gGame->processSaveLoadRequests();
        EXPECT_EQ(1, gStorageDialog.shown) << c.what;
        EXPECT_EQ(c.code, gStorageDialog.code) << c.what;
        // The size is checked for the lack of blocks alone: three blocks, given in bytes.
        if (c.code == kStorageSaveNoSpace) {
            EXPECT_EQ(3 * NAND_BLOCK_SIZE, gStorageDialog.bytes) << c.what;
        }
        EXPECT_FALSE(hostFileExists(nandFile("save1.sav"))) << c.what;
        EXPECT_FALSE(hostFileExists(nandFile("banner.bin"))) << c.what;
        // Going on without saving: later saves are not tried, nor told,
        // even once the memory has room.
        nandHostReset();
        addProfiles({ "Ben" });
        gGame->processSaveLoadRequests();
        EXPECT_FALSE(gGame->saveGameInfos(gGame->saveInfos, false)) << c.what;
        EXPECT_EQ(1, gStorageDialog.shown) << c.what;
        EXPECT_FALSE(hostFileExists(nandFile("save1.sav"))) << c.what;
    }
    // A write that fails with room to spare is told by its own error.
    resetGameState();
    gStorageDialog = SStorageDialogSeen();
    gStorageDialog.answer = 1;   // the data management screen (the stand-in returns)
    gGame->storageErrorDialog = answerStorageDialog;
    // The memory has room here, so the error comes from the write itself and has to be reported as
    // corrupt data, not as lack of space.
    nandHostFailCall(kNandCallWrite, NAND_RESULT_ECC, 1);
    addProfiles({ "Cleo" });
    gGame->processSaveLoadRequests();
    EXPECT_EQ(1, gStorageDialog.shown);
    EXPECT_EQ(kStorageCorruptData, gStorageDialog.code);
    EXPECT_FALSE(hostFileExists(nandFile("save1.sav"))) << "no save cut short";
    EXPECT_FALSE(gGame->savingDeclined);
    addProfiles({ "Dora" });
    gGame->processSaveLoadRequests();
    sSaveGameInfos read;
    ASSERT_TRUE(gGame->loadGamesInfos(read, true)) << "not declined: the next save is written";
    // Cleo stayed in the table although her save failed, so the save made for Dora holds both.
    EXPECT_EQ(2, read.count);
}

TEST_F(Profiles, ContentsThatWouldIndexOutOfBoundsAreRefused)
{
    // Makes all twenty records sound, listed or not, so a case fails for its one change. Words are
    // big-endian, so setting the last byte is enough: 23 ends the floor at 20, 35 ends the guide
    // at 32, and the block's last byte ends the count.
    auto block = [](int count) {
        Bytes b(kProfileBlockSize, 0);
        for (int i = 0; i < kMaxProfiles; i++) {
            u8* r = &b[i * kProfileRecordSize];
            strcpy((char*)r, "P");
            r[23] = 1;   // floor 1
            r[35] = 2;   // guide 2
        }
        b[kProfileBlockSize - 1] = (u8)count;
        return b;
    };
    // Each case fills a name's field or writes one big-endian word.
    enum { kNone, kFillName, kWord };
    struct Case { const char* what; int count; int change; int offset; s32 value; bool ok; };
    // Records past the count are not checked: the same unterminated name in the third record is
    // refused with a count of 3 and accepted with 2. Floors are accepted up to 4 and refused at 5
    // and -2; a guide of -1 is accepted and 5 is refused.
    const Case cases[] = {
        { "a sound table", 3, kNone, 0, 0, true },
        { "no profiles", 0, kNone, 0, 0, true },
        { "twenty profiles", 20, kNone, 0, 0, true },
        { "a name filling its field", 3, kFillName, 2 * 56, 0, false },
        { "an unlisted profile's unterminated name", 2, kFillName, 2 * 56, 0, true },
        { "floor 5", 3, kWord, 56 + 20, 5, false },
        { "floor -2", 3, kWord, 56 + 20, -2, false },
        { "floor 4", 3, kWord, 56 + 20, 4, true },
        { "guide 5", 3, kWord, 32, 5, false },
        { "guide -1", 3, kWord, 32, -1, true },
        { "a count of 21", 3, kWord, kProfileBlockSize - 4, 21, false },
        { "a count below 0", 3, kWord, kProfileBlockSize - 4, -1, false },
    };
    for (const Case& c : cases) {
        Bytes b = block(c.count);
        if (c.change == kFillName)
            memset(&b[c.offset], 'x', kProfileNameSize);
        if (c.change == kWord) {
            // Going through u32 makes the shifts well defined for negative values: -1 is written
            // as FF FF FF FF.
            u32 v = (u32)c.value;
            u8 word[4] = { (u8)(v >> 24), (u8)(v >> 16), (u8)(v >> 8), (u8)v };
            memcpy(&b[c.offset], word, 4);
        }
        writeRawBlock(b);
        sSaveGameInfos read;
        EXPECT_EQ(c.ok, gGame->loadGamesInfos(read, true)) << c.what;
        // A refused file must leave a count of 0, not the count that was read from it.
        EXPECT_EQ(c.ok ? c.count : 0, read.count) << c.what;
    }
    // A game starting on a damaged save starts with no profiles.
    Bytes b = block(3);
    // Makes the second record's floor 9, past the highest one accepted. No profile is in play in
    // this test, so unlike a load over a running game there is nothing to keep.
    b[56 + 23] = 9;
    writeRawBlock(b);
    gGame->loadGame(0, 0);
    gGame->processSaveLoadRequests();
    EXPECT_EQ(0, gGame->getProfileCount());
}

// Results below 0 tell the cases apart. Adding gives -1 when the table is full and -2 for a name
// already there; deleting gives -1 for an unknown name and -3 when the last profile goes.
TEST_F(Profiles, TheTableRefusesTheTwentyFirstDuplicatesAndAnswersMinusThreeForTheLast)
{
    for (int i = 0; i < kMaxProfiles; i++) {
        char name[8];
        snprintf(name, sizeof name, "p%d", i);
        EXPECT_EQ(i, gGame->addProfile(name));
    }
    EXPECT_EQ(-1, gGame->addProfile("one more"));
    // Nineteen profiles are left, so the last has index 18. The free place also matters for the
    // next line, where -2 must come from the duplicate and not from a full table.
    ASSERT_EQ(18, gGame->deleteProfile("p0")) << "the last profile becomes current";
    EXPECT_EQ(-2, gGame->addProfile("p7"));
    EXPECT_EQ(19, gGame->addProfile("P7")) << "names compare exactly";
    EXPECT_EQ(-1, gGame->deleteProfile("nobody"));
    EXPECT_STREQ("p1", gGame->getProfiles(0).name) << "later records move down";
    // Deletes from the front, which works because the later records move down to index 0 each
    // time.
    while (gGame->getProfileCount() > 1)
        gGame->deleteProfile(gGame->getProfiles(0).name);
    EXPECT_EQ(-3, gGame->deleteProfile(gGame->getProfiles(0).name));
    EXPECT_EQ(0, gGame->getProfileCount());
    EXPECT_FALSE(gGame->hasCurrentProfile());
    EXPECT_STREQ("", gGame->getSelectedProfileName());
}

// The field has 20 bytes and one is the terminator, so the twentieth letter is dropped. The
// shortened name is the one to use for selecting, and it counts as taken.
TEST_F(Profiles, ANameOfTwentyCharactersKeepsNineteen)
{
    EXPECT_EQ(0, gGame->addProfile("ABCDEFGHIJKLMNOPQRST"));
    EXPECT_STREQ("ABCDEFGHIJKLMNOPQRS", gGame->getProfiles(0).name);
    EXPECT_EQ(0, gGame->setCurrentProfileName("ABCDEFGHIJKLMNOPQRS"));
    EXPECT_EQ(-2, gGame->addProfile("ABCDEFGHIJKLMNOPQRS"));
}

TEST_F(Profiles, NamesAreNineteenLettersKeptOneByteEachInTheFile)
{
    // Ten letters in twenty bytes: a limit counted in UTF-8 bytes would cut this name, a limit
    // counted in letters keeps it. The next name is 20 + 18 = 38 bytes for nineteen letters.
    const std::string tenE = "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9";
    const std::string nineteenE = tenE + tenE.substr(0, 18);
    struct Case {
        const char* what;
        std::string given;   // UTF-8
        std::string kept;    // UTF-8, as the game holds and shows it
        std::string field;   // the file's bytes
    };
    // What can't be kept becomes a question mark for each letter, not for each byte: the two bytes
    // of the Greek letter give one mark.
    const Case cases[] = {
        { "ASCII", "Anna", "Anna", "Anna" },
        { "one letter beyond ASCII", "Zo\xC3\xAB", "Zo\xC3\xAB", "Zo\xEB" },
        { "ten letters of two bytes", tenE, tenE, std::string(10, '\xE9') },
        { "nineteen letters of two bytes", nineteenE, nineteenE, std::string(19, '\xE9') },
        { "twenty letters", nineteenE + "\xC3\xA9", nineteenE, std::string(19, '\xE9') },
        { "a letter the font lacks", "\xCE\xA9mega", "?mega", "?mega" },
        { "a byte that is not UTF-8", "Ab\xE9", "Ab?", "Ab?" },
    };
    for (const Case& c : cases) {
        resetGameState();
        ASSERT_EQ(0, gGame->addProfile(c.given.c_str())) << c.what;
        EXPECT_EQ(c.kept, gGame->getProfiles(0).name) << c.what;
        ASSERT_TRUE(gGame->saveGameInfos(gGame->saveInfos, true)) << c.what;
        Bytes p = payload();
        EXPECT_EQ(c.field, std::string((const char*)&p[16], strnlen((const char*)&p[16], kProfileNameSize))) << c.what;
        sSaveGameInfos read;
        ASSERT_TRUE(gGame->loadGamesInfos(read, true)) << c.what;
        EXPECT_EQ(c.kept, read.profiles[0].name) << c.what;
        // Names are compared in the form they are kept in. The twenty-letter name is cut to
        // nineteen first and so meets its own record.
        EXPECT_EQ(-2, gGame->addProfile(c.given.c_str())) << c.what << ": the same name once kept";
    }
}

TEST_F(Profiles, AFileFromBeforeKeepsItsNamesBytesAndIsWrittenBackOneByteALetter)
{
    // A file written with the names as given (UTF-8) says so by a name code of 0.
    Bytes block(kProfileBlockSize, 0);
    const char* names[] = { "Zo\xC3\xAB", "Anna", "\xC3\xA9\xC3\xA9\xC3\xA9" };
    for (int i = 0; i < 3; i++) {
        strcpy((char*)&block[i * kProfileRecordSize], names[i]);
        block[i * kProfileRecordSize + 23] = 1;   // floor 1
    }
    block[kProfileBlockSize - 1] = 3;
    writeRawBlock(block);
    std::string file = readHostFile(nandFile("save1.sav"));
    // Points into the string itself, so the changes below alter the file's bytes in place. The
    // name code lies under the CRC, so the checksum has to be worked out again after clearing it,
    // or the load would refuse the file as damaged.
    u8* area = (u8*)&file[kFileHeaderSize];
    memset(area + 8, 0, 4);
    const u32 crc = crcOf(area + 4, kSaveFileDataSize - 4);
    const u8 crcBytes[4] = { (u8)(crc >> 24), (u8)(crc >> 16), (u8)(crc >> 8), (u8)crc };
    memcpy(area, crcBytes, 4);
    writeNandFile("save1.sav", file);

    gGame->loadOrCreateSaveFile();
    ASSERT_EQ(3, gGame->getProfileCount());
    for (int i = 0; i < 3; i++)
        EXPECT_STREQ(names[i], gGame->getProfiles(i).name) << i;
    ASSERT_TRUE(gGame->saveGameInfos(gGame->saveInfos, true));
    Bytes p = payload();
    // The next save moves the file to the current form: the name code becomes 1 and each accented
    // letter takes one byte instead of two.
    EXPECT_EQ(1u, getBE32(&p[8]));
    EXPECT_STREQ("Zo\xEB", (const char*)&p[16]);
    EXPECT_STREQ("\xE9\xE9\xE9", (const char*)&p[16 + 2 * kProfileRecordSize]);
}

TEST_F(Profiles, SettingsWithoutASelectedProfile)
{
    struct Case { const char* what; int (*get)(); int none; };
    // With no profile selected the getters still answer: music at 100, remote and board on, SFX
    // volume -1. The setters return -1. Lambdas that capture nothing convert to the plain function
    // pointers used here.
    const Case cases[] = {
        { "SFX volume", [] { return gGame->getCurrentProfileSFXVol(); }, -1 },
        { "music volume", [] { return gGame->getCurrentProfileMusicVol(); }, 100 },
        { "remote", [] { return gGame->getCurrentProfileWiiRemote(); }, 1 },
        { "board", [] { return gGame->getCurrentProfileWiiBalanceboard(); }, 1 },
        { "set SFX", [] { return gGame->setCurrentProfileSFXVol(3); }, -1 },
        { "set music", [] { return gGame->setCurrentProfileMusicVol(3); }, -1 },
        { "set remote", [] { return gGame->setCurrentProfileWiiRemote(false); }, -1 },
        { "set board", [] { return gGame->setCurrentProfileWiiBalanceboard(false); }, -1 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.none, c.get()) << c.what;
    EXPECT_EQ(-1, gGame->setCurrentProfileName("nobody"));
}

TEST_F(Profiles, FloorProgressIsBoundToTheSixRoomFlagsAndTheCurrentProfile)
{
    addProfiles({ "Anna", "Ben" });
    gGame->setCurrentProfileName("Anna");
    // Clears the request left by adding the profiles, so the save seen below must come from
    // saveCurrentGameState.
    gGame->saveLoadRequest = eRequestNone;
    gFloorGame->floorNumber = 3;
    gFloorGame->setGuide(2);
    const char* rooms[] = { "Room_A", "Room_B", "Room_C", "Room_D", "Room_E", "Room_F", "Room_G", "Room_H", "room_a" };
    for (const char* r : rooms)
        gFloorGame->roomEntered(r);
    // Eight rooms are counted, more than the six flags a profile has. Saving must stop at the
    // sixth; the checks on Ben show that nothing ran on into the next record.
    EXPECT_EQ(8, gFloorGame->RoomsVisited());
    gGame->saveCurrentGameState();
    EXPECT_EQ(eRequestSave, gGame->getSaveLoadRequest());
    PlayerProfiles anna = gGame->getProfiles(0);
    EXPECT_EQ(3, anna.floor);
    EXPECT_EQ(2, anna.guide);
    for (int i = 0; i < kProfileRoomFlags; i++)
        EXPECT_EQ(1, anna.roomsVisited[i]) << i;
    PlayerProfiles ben = gGame->getProfiles(1);
    EXPECT_STREQ("Ben", ben.name) << "the next profile is untouched";
    EXPECT_EQ(-1, ben.floor);
    EXPECT_EQ(0.0f, ben.reserved);

    // With no profile selected nothing is copied and nothing queued.
    gGame->deleteProfile("Anna");
    gGame->deleteProfile("Ben");
    gGame->saveLoadRequest = eRequestNone;
    gGame->saveCurrentGameState();
    EXPECT_EQ(eRequestNone, gGame->getSaveLoadRequest());
}

TEST_F(Profiles, ApplyingAProfileSetsTheFloorExceptInTheEntrance)
{
    addProfiles({ "Anna" });
    PlayerProfiles p = gGame->getProfiles(0);
    p.floor = 2;
    p.guide = 4;
    p.playerPathTime = 12.5f;
    p.guidePathTime = -1.0f;
    // The name and the reserved value are set to something different so the checks can show that
    // neither is copied into the current profile.
    strcpy(p.name, "Other");
    p.reserved = 7.0f;
    strcpy(gGame->levelName, "Floor_1_Entrance");
    gGame->setCurrentProfileData(p);
    // In the entrance the floor is not taken over, neither by the profile, which keeps -1, nor by
    // the floor game.
    EXPECT_EQ(-1, gGame->getProfiles(0).floor);
    EXPECT_NE(2, gFloorGame->floorNumber);

    strcpy(gGame->levelName, "Floor_2_Hall");
    gGame->setCurrentProfileData(p);
    PlayerProfiles now = gGame->getProfiles(0);
    EXPECT_EQ(2, now.floor);
    EXPECT_STREQ("Anna", now.name);
    EXPECT_EQ(0.0f, now.reserved);
    EXPECT_EQ(2, gFloorGame->floorNumber);
    EXPECT_EQ(4, gFloorGame->getGuideNo());
    EXPECT_EQ(12.5f, gFloorGame->playerPathTime) << "one path time set: both taken as they are";
    EXPECT_EQ(-1.0f, gFloorGame->guidePathTime);
    // With both times at -1 there is no time to restore, so both become 0. Above, one real time of
    // 12.5 was enough for the other's -1 to be passed on unchanged.
    p.playerPathTime = -1.0f;
    gGame->setCurrentProfileData(p);
    EXPECT_EQ(0.0f, gFloorGame->playerPathTime);
    EXPECT_EQ(0.0f, gFloorGame->guidePathTime);
}

// The load asked for while a save is waiting is dropped, and its position does not replace the
// first one's: 10 and 20 stay. The file that exists at the end shows that the save is what ran.
TEST_F(Profiles, OneRequestAtATime)
{
    gGame->saveGame(10, 20);
    gGame->loadGame(30, 40);
    EXPECT_EQ(eRequestSave, gGame->getSaveLoadRequest());
    EXPECT_EQ(10.0f, sSaveGameInfos::msgX);
    EXPECT_EQ(20.0f, sSaveGameInfos::msgY);
    gGame->processSaveLoadRequests();
    EXPECT_EQ(eRequestNone, gGame->getSaveLoadRequest());
    EXPECT_TRUE(hostFileExists(nandFile("save1.sav")));
}

} // namespace
