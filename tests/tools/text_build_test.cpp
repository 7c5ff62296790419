/*
 * Builds the engine's text files from their sources and checks them through the engine's own
 * lookups. Two tests build the whole disc-src tree into a scoped disc root, choose a language and
 * then load, in that order, because the language in force decides which texts are found. The last
 * test feeds tiny bad sources to the two builders and looks for the reason they give. Message
 * table and current language are shared by the process, so the fixture resets them.
 */
#include "discbuild/text_build.h"

#include <gtest/gtest.h>

#include <string>

#include "core/text/newmsg.h"
#include "core/text/textdb.h"
#include "support/disc_support.h"
#include "support/test_support.h"

namespace {

class TextBuild : public testing::Test {
protected:
    // Clearing before the test as well as after it keeps out a table loaded by some other test in
    // the same process.
    void SetUp() override { killMessageTable(); }
    void TearDown() override
    {
        killMessageTable();
        setCurrentLanguage(eLanguageEnglish);
    }
    // Puts a source into the scratch directory and returns its path. Binary mode keeps line ends
    // and bytes above 0x7F exactly as given.
    std::string write(const char* name, const std::string& text)
    {
        std::string path = out.file(name);
        FILE* f = fopen(path.c_str(), "wb");
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
        return path;
    }

    CScopedOutputDir out;
};

TEST_F(TextBuild, SampleSourcesLoadInTheEngine)
{
    CScopedDiscRoot disc;
    DynamicString reason;
    ASSERT_TRUE(buildTextSources(RUVU_SOURCE_DIR "/disc-src", disc.path().c_str(), reason)) << (const char*)reason;

    setCurrentLanguage(eLanguageFrench);
    ASSERT_TRUE(initMessageForCurrentLanguage());
    EXPECT_STREQ(messageLookup("New Game"), "Nouvelle partie");
    EXPECT_STREQ(messageLookup("WII:Unknown error"), "WII:Erreur inconnue");
    // ISO 8859-1 on the disc, as the platform's own keys are written.
    const char* french = "WII:Acc\xE9" "der \xE0 l'\xE9" "cran de gestion des donn\xE9" "es";
    // The literal above is cut after some escapes because a hex escape swallows each hex digit
    // that follows: without the cut, the d of "der" would be read as part of \xE9.
    EXPECT_EQ(messageLookup(french), std::string(french));
    // Key and text are the same words here, so the text can't tell a found entry from a lookup
    // that hands the key back. The different address does.
    EXPECT_NE(messageLookup(french), french);
    EXPECT_GT(getMessageCount(), 10);

    CDialogDatabase db;
    ASSERT_TRUE(db.load("global", reason)) << (const char*)reason;
    ASSERT_NE(db.find("SAVING"), nullptr);
    // The dialog texts are UTF-8, with two bytes for an accented letter, unlike the one-byte
    // letters of the message table above.
    EXPECT_STREQ(db.find("SAVING")->text, "Sauvegarde en cours. N'\xC3\xA9teignez pas la console.");
    ASSERT_NE(db.find("MNU_BTN_OK"), nullptr);   // included from the English GUI
    EXPECT_STREQ(db.find("WRIST_STRAP")->text, "Veuillez utiliser la dragonne.\nTenez fermement la t\xC3\xA9l\xC3\xA9" "commande.");
}

// The rooms' and halls' lines are shown in the language the voices speak:
// each of their databases has every English tag in French, in words of its own.
TEST_F(TextBuild, LevelTextsHaveEveryLineInFrench)
{
    CScopedDiscRoot disc;
    DynamicString reason;
    ASSERT_TRUE(buildTextSources(RUVU_SOURCE_DIR "/disc-src", disc.path().c_str(), reason)) << (const char*)reason;

    const char* const databases[] = {"Floor_1_Entrance", "Floor_1_Hall", "Floor_2_Hall", "Floor_3_Hall",
                                     "Floor_4_Hall",     "RoomGameplay", "Room_Sample",  "Room_Tree",
                                     "Room_Tree2",       "Room_Tree3",   "Room_Tree4"};
    for (const char* name : databases) {
        SCOPED_TRACE(name);
        setCurrentLanguage(eLanguageEnglish);
        CDialogDatabase english;
        ASSERT_TRUE(english.load(name, reason)) << (const char*)reason;
        ASSERT_GT(english.getCount(), 0);
        setCurrentLanguage(eLanguageFrench);
        CDialogDatabase french;
        ASSERT_TRUE(french.load(name, reason)) << (const char*)reason;
        // Equal counts, together with the tag lookups below, also catch a tag that only the French
        // side has, as long as tags don't repeat.
        EXPECT_EQ(french.getCount(), english.getCount());
        for (int i = 0; i < english.getCount(); ++i) {
            const CDialogDatabaseEntry& line = english.getEntry(i);
            const CDialogDatabaseEntry* translated = french.find(line.tag);
            ASSERT_NE(translated, nullptr) << (const char*)line.tag;
            // A line copied over untranslated fails here, and so does a translation that happens
            // to be spelt like the English.
            EXPECT_STRNE(translated->text, line.text) << (const char*)line.tag;
        }
    }
}

TEST_F(TextBuild, SourcesTheWritersCannotCarryAreRefused)
{
    struct SCase {
        // Chooses the builder: true for buildMessageTable, false for buildTextDatabase.
        bool messageTable;
        const char* source;
        const char* reasonPart;
    } const kCases[] = {
        { true, "no tab here\n", "line 1: expected a key, a tab and a text" },
        { true, "# ok\nkey\tbad \\q escape\n", "line 2: unknown escape" },
        { true, "key\t\xE2\x82\xAC euro\n", "line 1: a character beyond ISO 8859-1" },
        { true, "@include other\n", "a message table has no includes" },
        { false, "@font x\n", "a text database has no font" },
        { false, "tag\ttext with // inside\n", "line 1: Text of tag 'tag' cannot be carried" },
        { false, "@bogus\n", "line 1: unknown directive @bogus" },
    };
    for (const SCase& c : kCases) {
        // Each round overwrites the same source file, so the rows don't depend on each other.
        std::string source = write("source.tsv", c.source);
        std::string target = out.file("target.txt");
        DynamicString reason;
        bool ok = c.messageTable ? buildMessageTable(source.c_str(), target.c_str(), reason)
                                 : buildTextDatabase(source.c_str(), target.c_str(), reason);
        EXPECT_FALSE(ok) << c.source;
        // The expected part may stand anywhere in the reason, which leaves room for other words
        // around it.
        EXPECT_NE(std::string(reason).find(c.reasonPart), std::string::npos) << (const char*)reason;
    }
}

} // namespace
