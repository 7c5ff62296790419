#include "core/text/textdb.h"

#include <gtest/gtest.h>

#include <string>

#include "core/io/woxstream_memory.h"
#include "core/text/newmsg.h"
#include "core/text/strlist.h"
#include "core/text/text_depot.h"
#include "support/disc_support.h"

namespace {

class TextDatabase : public testing::Test {
protected:
    void SetUp() override { setCurrentLanguage(eLanguageEnglish); }
    void TearDown() override { setCurrentLanguage(eLanguageEnglish); }

    // Adds world/en/<name>.txt.
    void add(const char* name, const std::string& text, const char* language = "en")
    {
        disc.addFile(std::string("world/") + language + "/" + name + ".txt", text);
    }
    std::string text(const CDialogDatabase& db, const char* tag)
    {
        const CDialogDatabaseEntry* e = db.find(tag);
        return e ? std::string(e->text) : std::string("<absent>");
    }

    CScopedDiscRoot disc;
};

TEST_F(TextDatabase, RecordsCommentsAndContinuations)
{
    add("GUI",
        "\xEF\xBB\xBF" "MNU_BTN_OK , OK\n"
        "// a comment line\n"
        "\n"
        "EMPTY,\n"
        "URL, see http://example.com for more\n"
        "ESCAPES, tab\\there\\nnew \\\"quoted\\\" back\\\\slash \\q\n"
        "JOINED, first part \\\n"
        "   second part\\\n"
        "third\n"
        "EVEN, ends in two \\\\\\\\\n"
        "sound.wav, tag loses its extension\n");
    CDialogDatabase db;
    DynamicString err;
    ASSERT_TRUE(db.load("ui\\GUI.txt", err)) << (const char*)err;
    EXPECT_EQ(db.getCount(), 7);
    EXPECT_EQ(text(db, "MNU_BTN_OK"), "OK");
    EXPECT_EQ(text(db, "mnu_btn_ok"), "OK");
    EXPECT_EQ(text(db, "EMPTY"), "");
    EXPECT_EQ(text(db, "URL"), "see http:");
    EXPECT_EQ(text(db, "ESCAPES"), "tab\there\nnew \"quoted\" back\\slash \\q");
    EXPECT_EQ(text(db, "JOINED"), "first partsecond partthird");
    EXPECT_EQ(text(db, "EVEN"), "ends in two \\\\");
    EXPECT_EQ(text(db, "sound"), "tag loses its extension");
    // Sorted by tag ignoring case; an absent tag answers index 0.
    EXPECT_STREQ(db.getEntry(0).tag, "EMPTY");
    EXPECT_EQ(db.returnTagIndex("zzz"), 0);
    EXPECT_EQ(db.returnTagIndex("URL"), 6);
    EXPECT_FLOAT_EQ(db.find("MNU_BTN_OK")->estimateDurationBasedOnText(), 1.08f);
}

TEST_F(TextDatabase, IncludesAndLanguages)
{
    add("global", "#include \"common\"\nG, global\n", "fr");
    add("common", "\xEF\xBB\xBF" "C, commun\n", "fr");
    add("english", "E, only English\n");
    setCurrentLanguage(eLanguageFrench);
    CDialogDatabase db;
    DynamicString err;
    ASSERT_TRUE(db.load("global", err)) << (const char*)err;
    EXPECT_EQ(text(db, "C"), "commun");
    EXPECT_EQ(text(db, "G"), "global");
    ASSERT_TRUE(db.load("english", err));
    EXPECT_EQ(text(db, "E"), "only English");
    // No file in either language: an empty database, not an error.
    ASSERT_TRUE(db.load("nowhere", err));
    EXPECT_EQ(db.getCount(), 0);
}

TEST_F(TextDatabase, FaultsAreRefused)
{
    std::string longTag(256, 't'), longName(128, 'n');
    add("self", "A, a\n#include \"self\"\n");
    add("loopA", "#include \"loopB\"\n");
    add("loopB", "B, b\n#include \"loopA.txt\"\n");
    add("longTag", longTag + ", text\n");
    add("longInclude", "#include \"" + longName + "\"\n");
    add("missingInclude", "A, a\n#include \"absent\"\n");
    add("noComma", "A, a\nno comma here\n");
    add("badInclude", "#include common\n");
    add("dangling", "A, text \\\n");
    add("commentAfter", "A, text \\\n// comment\n");
    add("hugeLine", "A, " + std::string(3000, 'x') + "\n");
    struct SCase {
        const char* name;
        const char* error;
    } const kCases[] = {
        { "self", "Error parsing dialog database self. 'self' includes itself" },
        { "loopA", "Error parsing dialog database loopA. 'loopA' includes itself" },
        { "longTag", "Error parsing dialog database longTag. Tag on line 1 is longer than 255 characters" },
        { "longInclude",
          "Error parsing dialog database longInclude. Include name on line 1 is longer than 127 characters" },
        { "missingInclude",
          "Error parsing dialog database missingInclude. Can't open included database 'absent' on line 2" },
        { "noComma", "Error parsing dialog database noComma record 1 on line 2" },
        { "badInclude", "Error parsing dialog database badInclude record 0 on line 1" },
        { "dangling",
          "Error parsing dialog database dangling. Line 1 ends in line-continuation escape character, but nothing "
          "follows" },
        { "commentAfter",
          "Error parsing dialog database commentAfter. Illegal comment on line 2, previous line uses "
          "line-continuation escape character" },
        { "hugeLine", "Error parsing dialog database hugeLine. Line 1 is longer than 2047 characters" },
    };
    for (const SCase& c : kCases) {
        CDialogDatabase db;
        DynamicString err;
        EXPECT_FALSE(db.load(c.name, err)) << c.name;
        EXPECT_STREQ(err, c.error);
        EXPECT_EQ(db.getCount(), 0) << c.name;
    }
    // A tag of exactly 255 characters is kept.
    add("maxTag", std::string(255, 't') + ", text\n");
    CDialogDatabase db;
    DynamicString err;
    EXPECT_TRUE(db.load("maxTag", err)) << (const char*)err;
    EXPECT_EQ(db.getCount(), 1);
}

TEST_F(TextDatabase, WriterOutputReadsBack)
{
    struct SRecord {
        const char* tag;
        const char* text;
    } const kRecords[] = {
        { "PLAIN", "Plain text" },
        { "ESCAPES", "tab\tline\nfeed back\\slash \\n \"quotes\" 'single'" },
        { "ENDS", "ends in a backslash\\" },
        { "EMPTY", "" },
        { "TABS", "\tleading and trailing tabs\t" },
    };
    COutStreamMemory out;
    DynamicString err;
    ASSERT_TRUE(writeTextDatabaseInclude(out, "other", err));
    for (const SRecord& r : kRecords)
        ASSERT_TRUE(writeTextDatabaseRecord(out, r.tag, r.text, err)) << r.tag << (const char*)err;
    add("written", std::string((const char*)out.getBuffer(), out.getSize()));
    add("other", "OTHER, from the include\n");
    CDialogDatabase db;
    ASSERT_TRUE(db.load("written", err)) << (const char*)err;
    for (const SRecord& r : kRecords)
        EXPECT_EQ(text(db, r.tag), r.text);
    EXPECT_EQ(text(db, "OTHER"), "from the include");

    struct SBad {
        const char* tag;
        const char* text;
    } const kBad[] = {
        { "", "no tag" }, { "a,b", "comma" }, { "a.b", "point" }, { "T", "a // comment" },
        { "T", " leading space" }, { "T", "#include \"x\"" }, { "T", "cr\r" },
    };
    for (const SBad& b : kBad)
        EXPECT_FALSE(writeTextDatabaseRecord(out, b.tag, b.text, err)) << b.tag << " " << b.text;
    EXPECT_FALSE(writeTextDatabaseInclude(out, "a\"b", err));
}

class TextDepot : public TextDatabase {
protected:
    void SetUp() override
    {
        TextDatabase::SetUp();
        theTextDepot.init();
    }
    void TearDown() override
    {
        theTextDepot.kill();
        TextDatabase::TearDown();
    }
    CStrList errors, warnings;
};

TEST_F(TextDepot, SearchOrderAndRegistry)
{
    add("global", "SHARED, from global\nG, g\n");
    add("GUI", "SHARED, from GUI\nU, u\n");
    ASSERT_TRUE(theTextDepot.loadDatabase("global", errors, warnings));
    ASSERT_TRUE(theTextDepot.loadDatabase("GUI", errors, warnings));
    ASSERT_TRUE(theTextDepot.loadDatabase("GLOBAL", errors, warnings));
    EXPECT_EQ(theTextDepot.getDatabaseCount(), 2);
    EXPECT_EQ(theTextDepot.databaseIndexForName("gui"), 1);
    EXPECT_EQ(theTextDepot.databaseIndexForName("unknown"), -1);
    EXPECT_EQ(theTextDepot.entryCountForDatabase(1), 2);
    EXPECT_EQ(theTextDepot.entryCountForDatabase(2), 0);
    EXPECT_STREQ(theTextDepot.tagForEntryIndex(theTextDepot.getTagIndex("U", 1), 1), "U");

    FastString shared = theTextDepot.translate("SHARED");
    EXPECT_STREQ(shared, "from global");
    EXPECT_TRUE(theTextDepot.unloadDatabase("global"));
    EXPECT_FALSE(theTextDepot.unloadDatabase("global"));
    // The text taken before stays valid after its database is gone.
    EXPECT_STREQ(shared, "from global");
    EXPECT_STREQ(theTextDepot.translate("SHARED"), "from GUI");
    EXPECT_FALSE(theTextDepot.hasTag("G"));
    EXPECT_TRUE(theTextDepot.hasTag("u"));
}

TEST_F(TextDepot, MissingTextsAndTags)
{
    add("GUI", "OK, Okay\n");
    ASSERT_TRUE(theTextDepot.loadDatabase("GUI", errors, warnings));
    EXPECT_STREQ(theTextDepot.translate("MNU_%s_MISSING"), "[[Unknown tag 'MNU_%s_MISSING']]");
    // A database with no files loads empty and is registered.
    EXPECT_TRUE(theTextDepot.loadDatabase("RoomGameplay", errors, warnings));
    EXPECT_EQ(theTextDepot.databaseIndexForName("RoomGameplay"), 1);
    add("broken", "no comma\n");
    EXPECT_FALSE(theTextDepot.loadDatabase("broken", errors, warnings));
    ASSERT_EQ(errors.n(), 1);
    EXPECT_STREQ(errors[0], "Error parsing dialog database broken record 0 on line 1");

    CTextDepotTag tag;
    tag.importTextForTag(FastString("OK"));
    EXPECT_STREQ(tag.getText(), "Okay");
    tag.importTextForTag(FastString(""));
    EXPECT_STREQ(tag.getText(), "");
    tag.importTextForTag(FastString("NOPE"));
    EXPECT_STREQ(tag.getTag(), "NOPE");
    EXPECT_STREQ(tag.getText(), "");
}

} // namespace
