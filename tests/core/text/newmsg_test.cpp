/*
 * Feeds message files to the table's reader, from memory or from a temporary disc root, and checks
 * what lookups then answer. A file is six header lines followed by quoted key and text pairs, and
 * a key without a text answers itself. The table, the double byte settings and the current
 * language are state shared by the tests, so the fixture empties the table around each test.
 * Malformed content is handed back as an error by readMessageTable but ends the program when it
 * comes through initMessage, while a missing or empty file just fails to load.
 */
#include "core/text/newmsg.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "console/host.h"
#include "core/io/woxstream_memory.h"
#include "support/disc_support.h"
#include "support/test_support.h"

namespace {

const char* const kHeader = "// version\n0\n// double byte\n1\n// font\n\"kanji.fnt\"\n";

class MessageTable : public testing::Test {
protected:
    // Each test starts without a table, so a lookup can't be answered by records an earlier test
    // loaded.
    void SetUp() override { killMessageTable(); }
    void TearDown() override
    {
        // Some tests switch to French or German, and the language outlives the table, so it has to
        // be put back separately.
        killMessageTable();
        setCurrentLanguage(eLanguageEnglish);
    }
};

bool readTable(const std::string& bytes, String& err)
{
    // The name passed along opens no file here; it turns up in errors such as "Too many messages
    // in msglist.txt".
    CInStreamMemory in(bytes.data(), (int)bytes.size());
    return readMessageTable(in, (int)bytes.size(), "msglist.txt", err);
}

TEST_F(MessageTable, SixHeaderLinesThenRecords)
{
    DynamicString err;
    // The second record is indented and has no blank after its comma, and both are accepted. Its
    // text holds the five escapes the lookup below must decode: tab, line feed, both quotes and
    // the backslash.
    std::string file = std::string(kHeader) + "\"New Game\", \"Nouvelle partie\"\n  \"Tab\",\"a\\tb\\nc \\\" \\' \\\\\"\n";
    ASSERT_TRUE(readTable(file, err)) << (const char*)err;
    EXPECT_EQ(getMessageCount(), 2);
    EXPECT_STREQ(messageLookup("New Game"), "Nouvelle partie");
    EXPECT_STREQ(messageLookup("Tab"), "a\tb\nc \" ' \\");
    // Letter case counts; an unknown key answers itself.
    EXPECT_STREQ(messageLookup("new game"), "new game");
    EXPECT_EQ(doubleByteFlag, 1);
    EXPECT_STREQ(doubleByteFont, "kanji.fnt");
}

TEST_F(MessageTable, NoTableAnswersTheKey)
{
    // With no table loaded the whole key comes back, its "WII:" prefix included.
    EXPECT_STREQ(messageLookup("WII:Continue without saving"), "WII:Continue without saving");
    EXPECT_FALSE(initMessage("world\\en\\missing.txt"));
}

TEST_F(MessageTable, AMissingOrEmptyTableIsReported)
{
    // French is the current language in each case, so the French file is tried first and the
    // English one after it. The reported texts are searched for one by one, so their order in the
    // report isn't checked.
    struct SCase {
        bool english, french;     // which tables the disc has (empty when false)
        bool missing;             // no file at all instead of an empty one
        bool loads;
        std::vector<const char*> reported;
    };
    const SCase cases[] = {
        { false, false, true, false,
          { "Loading localized string table world\\fr\\msglist.txt...FAILED.  File not found",
            "WARNING: Can't load world\\fr\\msglist.txt.  Trying English version.",
            "Loading localized string table world\\en\\msglist.txt...FAILED.  File not found",
            "WARNING: No localized string table.  Messages will show their keys." } },
        { false, false, false, false,
          { "Loading localized string table world\\fr\\msglist.txt...FAILED.  File is empty",
            "Loading localized string table world\\en\\msglist.txt...FAILED.  File is empty",
            "Messages will show their keys." } },
        { true, false, false, true,
          { "world\\fr\\msglist.txt...FAILED.  File is empty", "Trying English version.",
            "Loaded 1 strings from world\\en\\msglist.txt OK." } },
    };
    setCurrentLanguage(eLanguageFrench);
    for (const SCase& c : cases) {
        // The previous case may have loaded a table, which must not be there when this one starts.
        killMessageTable();
        CScopedDiscRoot disc;
        // For a missing table the disc root stays without files. Otherwise both files exist, and a
        // false flag makes that one zero bytes long, which is reported as empty rather than as not
        // found.
        if (!c.missing) {
            disc.addFile("world/en/msglist.txt", c.english ? std::string(kHeader) + "\"Yes\", \"Yes\"\n" : "");
            disc.addFile("world/fr/msglist.txt", c.french ? std::string(kHeader) + "\"Yes\", \"Oui\"\n" : "");
        }
        bool loaded = false;
        std::string report = captureReport([&] { loaded = initMessageForCurrentLanguage(); });
        EXPECT_EQ(c.loads, loaded) << report;
        for (const char* line : c.reported)
            EXPECT_NE(std::string::npos, report.find(line)) << line << "\nin\n" << report;
    }
}

TEST_F(MessageTable, MalformedFilesAreRefusedWithTheirLine)
{
    struct SCase {
        const char* records;
        const char* error;
    } const kCases[] = {
        { "\"key\" , \"text\"\n", "Error reading message file on line 7" },
        { "\"a\", \"b\"\n\"key\", \"bad \\x escape\"\n", "Unknown character excape sequence \\x in message file on line 8" },
        { "\"key\", \"line\nbreak\"\n", "Error reading message file on line 7" },
        { "\"key\", \"never closed", "Error reading message file on line 7" },
        { "\"key\"\n", "Error reading message file on line 7" },
        { "key, \"text\"\n", "Error reading message file on line 7" },
    };
    for (const SCase& c : kCases) {
        DynamicString err;
        EXPECT_FALSE(readTable(std::string(kHeader) + c.records, err)) << c.records;
        EXPECT_STREQ(err, c.error) << c.records;
        // Nothing is kept of a refused file, not even the good record before the bad one in the
        // second case.
        EXPECT_EQ(getMessageCount(), 0);
    }
    DynamicString err;
    EXPECT_FALSE(readTable("x\n1\nx\n0\nx\n\"\"\n", err));
    EXPECT_STREQ(err, "Unknown message file version");
    // Three lines are there, so reading fails at the fourth, where the double byte flag belongs.
    EXPECT_FALSE(readTable("x\n0\nx\n", err));
    EXPECT_STREQ(err, "Error reading message file on line 4");
    // A key of 1024 characters is refused with a message of its own, not the general reading
    // error.
    std::string tooLong = std::string(kHeader) + "\"" + std::string(1024, 'm') + "\", \"t\"\n";
    EXPECT_FALSE(readTable(tooLong, err));
    EXPECT_STREQ(err, "Message too long on line 7");
}

std::string records(int n)
{
    std::string s;
    for (int i = 0; i < n; i++)
        s += "\"key" + std::to_string(i) + "\", \"text" + std::to_string(i) + "\"\n";
    return s;
}

TEST_F(MessageTable, AtMost1024Records)
{
    DynamicString err;
    ASSERT_TRUE(readTable(kHeader + records(1024), err)) << (const char*)err;
    EXPECT_EQ(getMessageCount(), 1024);
    // Looking up both the last and the first key shows that a full table lost neither end.
    EXPECT_STREQ(messageLookup("key1023"), "text1023");
    EXPECT_STREQ(messageLookup("key0"), "text0");
    killMessageTable();
    // One record too many fails the whole file: the count ends at 0, not at the 1024 that would
    // have fitted.
    EXPECT_FALSE(readTable(kHeader + records(1025), err));
    EXPECT_STREQ(err, "Too many messages in msglist.txt");
    EXPECT_EQ(getMessageCount(), 0);
}

TEST_F(MessageTable, MalformedDiscFileIsFatal)
{
    CScopedDiscRoot disc;
    disc.addFile("world/en/msglist.txt", kHeader + records(1025));
    // The expected text is a regular expression, so the dots in the path stand for its
    // backslashes. The exit happens in a child process, and the test program itself goes on.
    EXPECT_EXIT(initMessage("world\\en\\msglist.txt"), testing::ExitedWithCode(kHostExitFatal),
                "Too many messages in world.en.msglist.txt");
}

TEST_F(MessageTable, LoadsTheConsoleLanguageWithEnglishAsFallback)
{
    CScopedDiscRoot disc;
    disc.addFile("world/en/msglist.txt", std::string(kHeader) + "\"Yes\", \"Yes\"\n");
    disc.addFile("world/fr/msglist.txt", std::string(kHeader) + "\"Yes\", \"Oui\"\n");
    setCurrentLanguage(eLanguageFrench);
    ASSERT_TRUE(initMessageForCurrentLanguage());
    EXPECT_STREQ(messageLookup("Yes"), "Oui");
    killMessageTable();
    // The disc has no German file, so the load succeeds through the English one.
    setCurrentLanguage(eLanguageGerman);
    ASSERT_TRUE(initMessageForCurrentLanguage());
    EXPECT_STREQ(messageLookup("Yes"), "Yes");
    EXPECT_EQ(getMessageCount(), 1);
}

TEST_F(MessageTable, WriterOutputReadsBack)
{
    // Between them these strings need each escape the writer must produce to be read back: the
    // quote and the backslash in a key, the tab and the line feed in a text.
    const char* keys[] = { "WII:Continue without saving", "Quote \" and \\", "Time factor = " };
    const char* texts[] = { "WII:Continuer sans sauvegarder", "tab\there\nnew line", "Facteur = " };
    COutStreamMemory out;
    DynamicString err;
    ASSERT_TRUE(writeMessageTable(out, keys, texts, 3, 0, "", err)) << (const char*)err;
    std::string file((const char*)out.getBuffer(), out.getSize());
    ASSERT_TRUE(readTable(file, err)) << (const char*)err << "\n" << file;
    for (int i = 0; i < 3; i++)
        EXPECT_STREQ(messageLookup(keys[i]), texts[i]);

    // The bell character is refused instead of being written in a form the reader wouldn't take.
    const char* bad[] = { "bell\a" };
    EXPECT_FALSE(writeMessageTable(out, bad, bad, 1, 0, "", err));
    // The writer refuses the same key length the reader does, 1024 characters, so it can't produce
    // a file that won't load.
    std::string longKey(1024, 'k');
    const char* longOnes[] = { longKey.c_str() };
    EXPECT_FALSE(writeMessageTable(out, longOnes, texts, 1, 0, "", err));
}

TEST(LanguageCodes, Tables)
{
    const char* const kCodes[] = { "en", "fr", "it", "es", "de", "ja", "pt", "nl", "ko", "cs", "hu", "pl", "ru", "??" };
    for (int i = 0; i <= 13; i++)
        EXPECT_STREQ(getLanguageCode((ELanguage)i), kCodes[i]);
    EXPECT_STREQ(getLanguageCode((ELanguage)-1), "??");
    EXPECT_STREQ(getPlatformCode(ePlatformWII), "WII");
    EXPECT_STREQ(getPlatformName(ePlatformWII), "Nintendo Wii");
    EXPECT_STREQ(getPlatformCode(ePlatformW32), "W32");
    EXPECT_STREQ(getPlatformName(ePlatformUNX), "Unix");
}

TEST(LanguageCodesDeathTest, UnknownPlatformIsFatal)
{
    // Unlike an unknown language, a platform number outside the known ones ends the program.
    EXPECT_EXIT(getPlatformCode((EPlatform)12), testing::ExitedWithCode(kHostExitFatal), "Unknown platform");
}

} // namespace
