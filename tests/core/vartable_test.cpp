/*
 * Exercises globalVarTable, which ties pairs of category and name to floats, ints and bools owned
 * by the caller. The table keeps pointers, so loading text writes straight into a test's locals
 * and saving reads them back out. Most tests register variables first, then pass INI text through
 * load() or compare the text from save(); others cover the tweak file, lookups, removal and the
 * table's limits. Because the records point into a test's locals, the fixture empties the table
 * around each test.
 */
#include "core/vartable.h"

#include <gtest/gtest.h>
#include <float.h>
#include <math.h>
#include <string.h>

#include <string>

#include "core/io/woxstream_memory.h"
#include "support/disc_support.h"
#include "support/test_support.h"

namespace {

// Every test starts from an empty table and leaves one.
class VarTable : public testing::Test {
protected:
    void SetUp() override { globalVarTable.kill(); }
    // The records still point at locals of the test body that has just ended, so they are dropped
    // before anything can load or save through them.
    void TearDown() override { globalVarTable.kill(); }

    // Loading adds to the present state: a variable the text does not name keeps its value, which
    // lets a test load several texts in a row.
    void load(const std::string& text)
    {
        CInStreamMemory in(text.data(), (int)text.size());
        globalVarTable.loadIni(in);
    }
    // With all false only the persistent variables are written; with true the others are written
    // too.
    std::string save(bool all)
    {
        CCaptureOutStream out;
        globalVarTable.saveIni(out, all);
        return out.text;
    }
};

TEST_F(VarTable, LoadSetsPersistentVariablesOnly)
{
    float fov = 1.0f;
    float plain = 1.0f;
    int count = 7;
    bool flag = true;
    // Registered as "camera" but loaded under "[Camera]": names match without regard to case. The
    // text below also has spaces around the name and number and words after the bracket, none of
    // which may matter.
    globalVarTable.insertPersistentFloat("camera", "fov", &fov, 0, 10, 0.1f);
    globalVarTable.insertFloat("Camera", "plain", &plain, 0, 10, 0.1f);
    CGlobalVariable* countVar = globalVarTable.insert("Game", "count", &count, eGlobalVarInt, -100, 100, 1, true);
    globalVarTable.insert("Game", "flag", &flag, eGlobalVarBool, 0, 1, 1, true);
    load("  [Camera] trailing\n"
         " fov = 1.5 \n"
         "plain=3\n"
         "[Game]\n"
         "count=-2.9\n"
         "flag=0.0\n"
         "unknown=4\n");
    EXPECT_FLOAT_EQ(fov, 1.5f);
    EXPECT_FLOAT_EQ(plain, 1.0f);     // not persistent
    EXPECT_EQ(count, -2);             // truncated toward zero
    // A load moves the default along with the value, and the default gets the truncated -2, not
    // the -2.9 of the text.
    EXPECT_FLOAT_EQ(countVar->defaultValue, -2.0f);
    EXPECT_FALSE(flag);
    load("[game]\ncount=2.9\nflag=-1\n");
    EXPECT_EQ(count, 2);
    EXPECT_TRUE(flag);
    // 1e30 does not fit an int, and converting such a float is undefined in C++, so the limit has
    // to be applied before the conversion.
    load("[game]\ncount=1e30\n");
    EXPECT_EQ(count, 100);            // held at the range's limit
}

// Whatever number a file holds, the variable ends within its declared range,
// and within the float range when it declares none.
TEST_F(VarTable, LoadedValuesStayInTheirRange)
{
    float speed = 1.0f;
    float free = 1.0f;
    int lives = 1;
    globalVarTable.insertPersistentFloat("t", "speed", &speed, 0, 10, 1);
    // A minimum above the maximum, here 1 and -1, is how a variable declares that it has no range.
    globalVarTable.insertPersistentFloat("t", "free", &free, 1, -1, 1);   // no range
    globalVarTable.insert("t", "lives", &lives, eGlobalVarInt, 1, 9, 1, true);
    struct SCase {
        const char* line;
        float speed;
        float free;
        int lives;
    };
    // 3.5e38 is just above FLT_MAX, about 3.403e38, so as a float it would be infinite: speed is
    // held at 10 and free at FLT_MAX. For the int, 8.9 is cut to 8 rather than rounded to 9, and
    // 0.5 ends at the minimum 1.
    const SCase cases[] = {
        { "speed=2e51", 10.0f, 1.0f, 1 },
        { "speed=3.5e38", 10.0f, 1.0f, 1 },
        { "speed=-3.5e38", 0.0f, 1.0f, 1 },
        { "speed=4.5", 4.5f, 1.0f, 1 },
        { "free=3.5e38", 1.0f, FLT_MAX, 1 },
        { "free=-1e300", 1.0f, -FLT_MAX, 1 },
        { "free=-7", 1.0f, -7.0f, 1 },
        { "lives=2e51", 1.0f, 1.0f, 9 },
        { "lives=0.5", 1.0f, 1.0f, 1 },
        { "lives=-5e9", 1.0f, 1.0f, 1 },
        { "lives=8.9", 1.0f, 1.0f, 8 },
    };
    for (const SCase& c : cases) {
        // Each line names one variable, so all three go back to 1 first; the two it does not name
        // must still be 1 afterwards.
        speed = free = 1.0f;
        lives = 1;
        load(std::string("[t]\n") + c.line + "\n");
        EXPECT_EQ(speed, c.speed) << c.line;
        EXPECT_EQ(free, c.free) << c.line;
        EXPECT_EQ(lives, c.lives) << c.line;
    }
}

// What the writer writes, the reader takes back: an infinite float comes back
// as the largest float of its sign, one that is no number is left out.
TEST_F(VarTable, WrittenValuesReadBack)
{
    float up = INFINITY;
    float down = -INFINITY;
    float none = NAN;
    globalVarTable.insertPersistentFloat("t", "up", &up, 1, -1, 1);
    globalVarTable.insertPersistentFloat("t", "down", &down, 1, -1, 1);
    globalVarTable.insertPersistentFloat("t", "none", &none, 1, -1, 1);
    std::string written = save(false);
    // Six significant digits give 3.40282e+38, slightly below FLT_MAX, so the text reads back as a
    // finite float. The NaN has no line at all.
    EXPECT_EQ(written, "[t]\nup=3.40282e+38\ndown=-3.40282e+38\n");
    // Zeroed so that the values seen next can come only from the text; none stays 0 because
    // nothing was written for it.
    up = down = none = 0.0f;
    load(written);
    EXPECT_FLOAT_EQ(up, 3.40282e38f);
    EXPECT_FLOAT_EQ(down, -3.40282e38f);
    EXPECT_EQ(none, 0.0f);
}

TEST_F(VarTable, LinesThatDoNotMatchAreIgnored)
{
    float a = 1.0f;
    globalVarTable.insertPersistentFloat("cat", "a", &a, 0, 10, 1);
    const char* ignored[] = {
        "a=5\n[cat]\n",                 // before any category
        "[cat\na=5\n",                  // no closing bracket: no category
        "[cat]\na\n",                   // no equals sign
        "[cat]\na=\n",                  // no number
        "[cat]\n=5\n",                  // no name
        "[cat]\na=x\n",
        "[cat]\n\n\n",
    };
    // The 5 in these texts lies within the range 0 to 10, so if a line were wrongly accepted the
    // variable would show it.
    for (const char* text : ignored) {
        load(text);
        EXPECT_FLOAT_EQ(a, 1.0f) << text;
    }
}

TEST_F(VarTable, LongNamesAreRejectedNotOverflowed)
{
    float shortName = 1.0f;
    float longName = 1.0f;
    std::string wide(63, 'n');
    std::string tooWide(64, 'n');
    globalVarTable.insertPersistentFloat("cat", wide.c_str(), &shortName, 0, 10, 1);
    globalVarTable.insertPersistentFloat("cat", tooWide.c_str(), &longName, 0, 10, 1);
    // The first 63 characters of tooWide are the same text as wide, so this names the first record
    // again. Were the 64-character name cut to fit, it would land on that record too, and the =3
    // below would replace the 2.
    globalVarTable.insertPersistentFloat("cat", tooWide.substr(0, 63).c_str(), &shortName, 0, 10, 1);
    // The 700-character name checks that a line far longer than a name can be is passed over as
    // well.
    load("[cat]\n" + wide + "=2\n" + tooWide + "=3\n" + std::string(700, 'x') + "=4\n");
    EXPECT_FLOAT_EQ(shortName, 2.0f);   // 63 characters fit
    EXPECT_FLOAT_EQ(longName, 1.0f);    // 64 do not, and are not cut into the other name

    // A category name too long for its buffer is no category: the values
    // under it do not go to the category before it.
    float a = 1.0f;
    globalVarTable.insertPersistentFloat("first", "a", &a, 0, 10, 1);
    load("[first]\n[" + std::string(100, 'c') + "]\na=9\n");
    EXPECT_FLOAT_EQ(a, 1.0f);
}

TEST_F(VarTable, SaveWritesBlocks)
{
    float speed = 2.5f;
    int lives = 3;
    bool on = true;
    float hidden = 4.0f;
    globalVarTable.insertPersistentFloat("Player", "speed", &speed, 0, 10, 0.5f);
    globalVarTable.insertFloat("Debug", "hidden", &hidden, 0, 10, 1);
    globalVarTable.insert("World", "lives", &lives, eGlobalVarInt, 0, 9999999, 1, true);
    globalVarTable.insert("World", "on", &on, eGlobalVarBool, 0, 1, 1, true);
    // Blocks follow the order in which categories were registered, with a blank line between them
    // and none after the last. Debug has only a variable that is not persistent, so its heading is
    // left out too.
    EXPECT_EQ(save(false), "[Player]\nspeed=2.5\n\n[World]\nlives=3\non=1\n");
    EXPECT_EQ(save(true), "[Player]\nspeed=2.5\n\n[Debug]\nhidden=4\n\n[World]\nlives=3\non=1\n");
    // Large ints keep every digit.
    lives = 1234567;
    // With the six digits that floats get, this would be written as 1.23457e+06 and read back as
    // 1234570.
    EXPECT_EQ(save(false), "[Player]\nspeed=2.5\n\n[World]\nlives=1234567\non=1\n");
    lives = 0;
    load("[World]\nlives=1234567\n");
    EXPECT_EQ(lives, 1234567);
}

TEST_F(VarTable, MissingOrEmptyTweakFile)
{
    CScopedDiscRoot disc;
    // The missing file has to be tried before addFile() creates it; the two cases give different
    // messages, so a report tells which one occurred.
    std::string report = captureReport([] { globalVarTable.loadIni(); });
    EXPECT_NE(report.find("Could not load tweak file data\\tweak.txt"), std::string::npos);
    disc.addFile("data/tweak.txt", "");
    report = captureReport([] { globalVarTable.loadIni(); });
    EXPECT_NE(report.find("Tweak file data\\tweak.txt is empty"), std::string::npos);
}

TEST_F(VarTable, RegistrationAndQueries)
{
    float a = 1, b = 2;
    int c = 3;
    CGlobalVariable* first = globalVarTable.insertFloat("Cat", "a", &a, 0, 1, 0.1f);
    // Inserting a known pair again, in whatever case, returns the existing record and points it at
    // the new variable, so a is no longer tied to it.
    EXPECT_EQ(globalVarTable.insertFloat("cat", "A", &b, 0, 1, 0.1f), first);   // same record
    EXPECT_EQ(first->value, &b);
    globalVarTable.insertInt("Other", "c", &c, 0, 5, 1);
    globalVarTable.insertFloat("", "nameless", &a, 0, 1, 1);
    EXPECT_EQ(globalVarTable.getCategoryCount(), 2);
    EXPECT_STREQ(globalVarTable.getCategoryName(0), "Cat");
    EXPECT_STREQ(globalVarTable.getCategoryName(1), "Other");
    EXPECT_EQ(globalVarTable.getCategoryName(2), nullptr);
    EXPECT_EQ(globalVarTable.getCategoryMemberCount("CAT"), 1);
    EXPECT_EQ(globalVarTable.getCategoryMemberCount(""), 0);   // stored, never listed
    EXPECT_NE(globalVarTable.findMember("", "nameless"), nullptr);
    EXPECT_STREQ(globalVarTable.getCategoryMemberName("other", 0), "c");
    EXPECT_STREQ(globalVarTable.getCategoryMemberName("other", 1), "No label match");
    globalVarTable.toggleRunTimeDisplay("other", "C");
    EXPECT_EQ(globalVarTable.getRunTimeDisplay("Other", "c"), 1);
    // The default is taken from the variable when it is registered, and c was 3 then.
    EXPECT_FLOAT_EQ(globalVarTable.findMember("Other", "c")->defaultValue, 3.0f);

    globalVarTable.remove("Other", "c");
    EXPECT_EQ(globalVarTable.findMember("Other", "c"), nullptr);
    EXPECT_EQ(globalVarTable.getCategoryCount(), 1);   // its category went with it

    float p = 5;
    globalVarTable.insertPersistentFloat("Keep", "p", &p, 0, 9, 1);
    // With false the persistent variables stay: "p" survives, while "a" goes and takes its
    // category with it.
    globalVarTable.removeAll(false);
    EXPECT_NE(globalVarTable.findMember("keep", "p"), nullptr);
    EXPECT_EQ(globalVarTable.findMember("cat", "a"), nullptr);
    EXPECT_EQ(globalVarTable.getCategoryCount(), 1);
}

TEST_F(VarTable, TableLimits)
{
    // One element more than the table holds gives the refused insert an address of its own; static
    // keeps the array off the stack.
    static float values[kMaxGlobalVariables + 1];
    char name[32];
    for (int i = 0; i < kMaxGlobalVariables; i++) {
        snprintf(name, sizeof name, "v%d", i);
        ASSERT_NE(globalVarTable.insertFloat("many", name, &values[i], 0, 1, 1), nullptr);
    }
    // A full table answers with nullptr and adds nothing, so a caller has to check the result
    // before using it.
    EXPECT_EQ(globalVarTable.insertFloat("many", "one more", &values[kMaxGlobalVariables], 0, 1, 1), nullptr);
    // Emptied so that the next loop meets the limit on categories and not the one on variables:
    // each insert there opens a new category with a single member.
    globalVarTable.kill();
    for (int i = 0; i < kMaxGlobalVarCategories; i++) {
        snprintf(name, sizeof name, "c%d", i);
        ASSERT_NE(globalVarTable.insertFloat(name, "v", &values[i], 0, 1, 1), nullptr);
    }
    EXPECT_EQ(globalVarTable.insertFloat("c-extra", "v", &values[0], 0, 1, 1), nullptr);
}

} // namespace
