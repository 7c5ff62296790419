// Script programs: the ".dromel" loader, the program list and the export table.

#include "core/text/strutil.h"
#include "framework/dromel_fixture.h"
#include "framework/dromel_isa.h"

namespace {

// Exports code offset 0 as the function the loader runs to finish a load. Its name contains the
// program's own name, so this text only suits a program called "p", in either case; without it the
// load ends in "'void __p_init()' not found". It takes three lines of the file, which the expected
// line numbers below count on.
const char kInit[] = "BEGIN EXPORTS\nC 0 \"void __p_init()\"\nEND EXPORTS\n";
// Three one-word instructions at addresses 0 to 2, to go with a code size of 3. A zero word at the
// entry point lets the initialization function run to completion, so a program made of these
// loads. The block takes five lines of the file.
const char kCode3[] = "BEGIN CODE\n0 : 0000\n1 : 0000\n2 : 0000\nEND CODE\n";

// Wraps the sections in a valid header and trailer. The data size is in bytes and the code size in
// 16-bit words; the loader checks the sections against both, so a case can provoke an error by
// declaring a size that doesn't fit its contents.
std::string programText(int dataSize, int codeSize, const std::string& sections)
{
    return "1\n" + std::to_string(dataSize) + "\n" + std::to_string(codeSize) + "\n" + sections + "END PROGRAM\n";
}

// The base's SetUp and TearDown surround each test with a new init and kill of the machine, so a
// test may leave the program list or the export table full.
class DromelPrograms : public DromelMachine {
protected:
    // Loads the text as program "p" and returns the loader's error, "" on success. The name is
    // fixed because kInit and the expected messages contain it.
    std::string loadText(const std::string& text)
    {
        // Replaces the text of the previous call on the disc, so one test can go through many
        // versions of the same program.
        addProgramText("p", text);
        std::string error = loadProgram("p");
        // Needed after a failure too: a failed load leaves its record in the list, and the next
        // call would then get "Program already loaded" instead of the error it is meant to see.
        DromelVirtualMachine::unloadAllUserPrograms();
        return error;
    }
};

// Each case breaks one rule of the format and compares the whole message, including the line
// number and the trailing newlines. The last case parses correctly and fails only when the
// initialization function runs, because its word 003d calls a null function.
TEST_F(DromelPrograms, LoaderErrors)
{
    // 40000 would fit an unsigned 16-bit word but is above 32767, the largest signed one, and the
    // 16-bit fixup case expects an overflow. These two symbols belong to no user program, so they
    // survive the unload after each case and stay available to the fixup and assumption cases.
    DromelVirtualMachine::exportEnumValue("EBig", "eBig", 40000);
    // The value 3 contradicts the assumption of 4 in the out-of-date case. The symbol also serves
    // where the symbol itself must resolve, so that the error comes from the kind, the address or
    // the width instead.
    DromelVirtualMachine::exportEnumValue("ESmall", "eSmall", 3);
    const std::string longLine = "BEGIN STRINGS\n0 \"" + std::string(520, 'x') + "\"\nEND STRINGS\n";
    // The text is a std::string because most cases are put together at run time; the error is the
    // exact message expected from loadText.
    struct SCase {
        std::string text;
        const char* error;
    } const kCases[] = {
        { "2\n0\n3\n" + std::string(kInit) + kCode3 + "END PROGRAM\n",
          "Can't load p.dromel.  Incorrect version 2, current version is 1\n\n" },
        { programText(8, 3, "BEGIN STRINGS\n0 \"a\"\n8 \"b\"\nEND STRINGS\n"),
          "Can't load p.dromel.  Corrupt reading STRING near line 6.  Address was 8, expected 4\n\n" },
        { programText(4, 3, "BEGIN STRINGS\n0 \"a\"\n4 \"b\"\nEND STRINGS\n"),
          "Can't load p.dromel.  Corrupt reading STRING near line 6.  String 1 lies outside the program's 4 bytes of "
          "data\n\n" },
        { programText(4, 3, "BEGIN STRINGS\n0 \"a\\qb\"\nEND STRINGS\n"),
          "Can't load p.dromel.  Corrupt reading STRING near line 5.  Invalid escape sequence \\q\n\n" },
        { programText(4, 3, "BEGIN STRINGS\n0 \"open\nEND STRINGS\n"),
          "Can't load p.dromel.  Corrupt reading STRING near line 5\n\n" },
        // Destination mode 3 carries one extra word: two are one too many.
        { programText(0, 3, std::string(kInit) + "BEGIN CODE\n0 : 0180 0001 0002\nEND CODE\n"),
          "Can't load p.dromel.  Corrupt reading CODE address 00000000 near line 8\n\n" },
        { programText(0, 3, std::string(kInit) + "BEGIN CODE\n1 : 0000\nEND CODE\n"),
          "Can't load p.dromel.  Expected CODE address 00000000 but read 00000001 near line 8\n\n" },
        { programText(0, 3, std::string(kInit) + "BEGIN CODE\n0 : 0000\nEND CODE\n"),
          "Can't load p.dromel.  Premature END CODE near line 9\n\n" },
        { programText(0, 1, std::string(kInit) + "BEGIN CODE\n0 : 0000\n1 : 0000\nEND CODE\n"),
          "Can't load p.dromel.  Expected END CODE near line 9\n\n" },
        // An instruction whose extra words would run past the program's code.
        { programText(0, 2, std::string(kInit) + "BEGIN CODE\n0 : 0000\n1 : 0200 0001 0002\nEND CODE\n"),
          "Can't load p.dromel.  Corrupt reading CODE address 00000001 near line 9\n\n" },
        { programText(0, 3, std::string(kInit) + kCode3 + "BEGIN FIXUPS\nI \"EBig eBig\"\n@1.16\nEND FIXUPS\n"),
          "Can't load p.dromel.  16-bit fixup overflow involving symbol 'EBig eBig' (address or offset is 40000)  "
          "(FIXUP error near line 14.)\n" },
        { programText(0, 3, std::string(kInit) + kCode3 + "BEGIN FIXUPS\nI \"ESmall eSmall\"\n@2.32\nEND FIXUPS\n"),
          "Can't load p.dromel.  Code address 00000002 is out of range.  The program's code size is 00000003  "
          "(FIXUP error near line 14.)\n" },
        { programText(0, 3, std::string(kInit) + kCode3 + "BEGIN FIXUPS\nI \"ENone eNone\"\n@1\nEND FIXUPS\n"),
          "Can't load p.dromel.  'ENone eNone' referenced but not defined at line 13\n\n" },
        { programText(0, 3, std::string(kInit) + kCode3 + "BEGIN FIXUPS\nD \"ESmall eSmall\"\n@1\nEND FIXUPS\n"),
          "Can't load p.dromel.  'ESmall eSmall' referenced as kind 'D' but exported as kind 'I' at line 13\n\n" },
        { programText(0, 3, std::string(kInit) + kCode3 + "BEGIN FIXUPS\n@1.32\nEND FIXUPS\n"),
          "Can't load p.dromel.  Corrupt reading FIXUP near line 13\n\n" },
        { programText(0, 3, std::string(kInit) + kCode3 + "BEGIN FIXUPS\nI \"ESmall eSmall\"\n@1.8\nEND FIXUPS\n"),
          "Can't load p.dromel.  Corrupt reading FIXUP near line 14\n\n" },
        { programText(0, 3, "BEGIN ASSUMPTIONS\nI \"ESmall eSmall\" 4\nEND ASSUMPTIONS\n"),
          "Can't load p.dromel.  Script is out of date and must be recompiled.  Assumption ESmall eSmall=4 at line 5 "
          "failed\n\n" },
        { programText(0, 3, "BEGIN ASSUMPTIONS\nS \"sizeof(Door)\" 4\nEND ASSUMPTIONS\n"),
          "Can't load p.dromel.  Assumption sizeof(Door)=4 at line 5 cannot be verified, symbol 'sizeof(Door)' not "
          "found\n\n" },
        { programText(0, 3, "BEGIN EXPORTS\nC 0 \"void __p_init()\"\nC 1 \"void __P_INIT()\"\nEND EXPORTS\n"),
          "Can't load p.dromel.  EXPORT 'void __P_INIT()' on line 6 was multiply defined\n\n" },
        { programText(0, 3, "BEGIN EXPORTS\nX 0 \"x\"\nEND EXPORTS\n"),
          "Can't load p.dromel.  Invalid EXPORT code 'X' near line 5\n\n" },
        // Values the export table would refuse as fatal are a corrupt file.
        { programText(0, 3, "BEGIN EXPORTS\nC 3 \"void f()\"\nEND EXPORTS\n"),
          "Can't load p.dromel.  EXPORT 'void f()' on line 5 lies outside the program's code\n\n" },
        { programText(8, 3, "BEGIN EXPORTS\nD 6 \"int g\"\nEND EXPORTS\n"),
          "Can't load p.dromel.  EXPORT 'int g' on line 5 lies outside the program's data\n\n" },
        { programText(0, 3, "BEGIN EXPORTS\nM 2 \"int C::m\"\nEND EXPORTS\n"),
          "Can't load p.dromel.  EXPORT 'int C::m' on line 5 has the invalid offset or size 2\n\n" },
        { programText(0, 3, "STRAY\n"), "Can't load p.dromel.  Corrupt near line 4\n\n" },
        // Lines are trimmed, cut at "//" and blank ones skipped, and the
        // line numbers still count every line of the file.
        { programText(0, 3, "\n  // a comment\r\n\n  BEGIN CODE  // code\n0 : 0000\n\t7 : 0000\n"),
          "Can't load p.dromel.  Expected CODE address 00000001 but read 00000007 near line 9\n\n" },
        { programText(4, 3, "BEGIN STRINGS\n0 \"http://a\"\nEND STRINGS\n"),
          "Can't load p.dromel.  Corrupt reading STRING near line 5\n\n" },
        { "1\n0\n", "Can't load p.dromel.  Corrupt near line 3\n\n" },
        { "1\n-4\n3\nEND PROGRAM\n", "Can't load p.dromel.  Corrupt near line 2\n\n" },
        { programText(4, 3, longLine), "Can't load p.dromel.  Line 5 is longer than 511 characters\n\n" },
        // A long comment is no long line.
        { programText(0, 3, std::string(kInit) + kCode3 + "BEGIN FIXUPS  //" + std::string(600, 'c') +
                                "\n@1\nEND FIXUPS\n"),
          "Can't load p.dromel.  Corrupt reading FIXUP near line 13\n\n" },
        { programText(0, 3, kCode3), "'void __p_init()' not found" },
        { programText(0, 0, ""),
          "Can't load p.dromel.  The program has no code, so it cannot hold its initialization function 'void "
          "__p_init()'\n\n" },
        { programText(0, 3, std::string(kInit) + "BEGIN CODE\n0 : 003d\n1 : 0000\n2 : 0000\nEND CODE\n"),
          "Error calling initialization function.  Thread didn't complete successfully.  Call of NULL function" },
    };
    // The program text is printed on a mismatch, since the cases have no names. EXPECT_EQ lets the
    // remaining cases run after one fails.
    for (const SCase& c : kCases)
        EXPECT_EQ(loadText(c.text), c.error) << c.text;
}

// Loads one program that uses strings, the code, data and enum export kinds and code, then follows
// each into the machine's memory and back out on unload.
TEST_F(DromelPrograms, ProgramsLoadTheirStringsExportsAndCode)
{
    addProgramText("p", programText(12, 3,
                                    "BEGIN STRINGS\n  0 \"http:/a\\tb\"  // first\r\n\n4 \"q\\\"\\\\\"  ignored\nEND STRINGS\n"
                                    "BEGIN EXPORTS\nC 0 \"void __p_init()\"\nC 2 \"void later()\"\nD 8 \"int gValue\"\n"
                                    "I fffffffe \"EMode eModeB\"\nEND EXPORTS\n" +
                                        std::string(kCode3)));
    // The file was added as "p" but is loaded as "P": the file and the initialization function are
    // still found, while the record keeps the spelling it was given.
    ASSERT_EQ(loadProgram("P"), "");
    DromelProgram* p = DromelVirtualMachine::getProgram(1);
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->getName(), "P");
    // A program created with an empty parent name is placed under the built-in "_native".
    EXPECT_STREQ(p->getParentName(), "_native");
    EXPECT_EQ(p->getStringCount(), 2);
    const u8* data = DromelVirtualMachine::getData() + p->getDataBase();
    // A string variable is a 32-bit word in program data that scriptStringText turns into text, so
    // the word is copied out first and not read as characters.
    u32 word;
    memcpy(&word, data, 4);
    EXPECT_STREQ(scriptStringText(word), "http:/a\tb");
    memcpy(&word, data + 4, 4);
    EXPECT_STREQ(scriptStringText(word), "q\"\\");
    // Export lookup ignores case, as the declaration was exported in lower case.
    const DromelExport* later = DromelVirtualMachine::findExport("VOID LATER()");
    ASSERT_NE(later, nullptr);
    EXPECT_EQ(later->kind, DromelExport::eCode);
    // Code addresses in the file count from the program's own start; loading adds the code base,
    // so address 2 becomes base + 2.
    EXPECT_EQ(later->value, p->getCodeBase() + 2);
    EXPECT_EQ(variable("int gValue"), data + 8);
    // Export values are hexadecimal 32-bit words: fffffffe reads as -2. An enum value is kept as
    // it is, without a base added.
    EXPECT_EQ(DromelVirtualMachine::findExport("EMode eModeB")->value, -2);
    // This symbol isn't in the text. The machine exports it under the program's name, and it marks
    // the start of the program's data.
    EXPECT_EQ(variable("__P_data"), data);
    EXPECT_EQ(DromelVirtualMachine::getExportForCodeAddress(p->getCodeBase() + 2), later);
    // An address inside a function gives the export at or before it: base + 1 lies between the
    // exports at base and base + 2, so it belongs to the first.
    EXPECT_EQ(DromelVirtualMachine::getExportForCodeAddress(p->getCodeBase() + 1)->value, p->getCodeBase());

    // Freeing takes the program's exports, strings and memory back.
    int exportsWithProgram = DromelVirtualMachine::getExportCount();
    // Counted while the program is loaded, so the difference after unloading shows what the
    // program gave back.
    int poolBlocks = String::fastPoolBlocksInUse();
    DromelVirtualMachine::unloadAllUserPrograms();
    // Five are the four exports listed in the text plus the "__P_data" symbol.
    EXPECT_EQ(DromelVirtualMachine::getExportCount(), exportsWithProgram - 5);
    // One pool block for each of the two strings.
    EXPECT_EQ(String::fastPoolBlocksInUse(), poolBlocks - 2);
    EXPECT_EQ(DromelVirtualMachine::findExport("int gValue"), nullptr);
    EXPECT_EQ(DromelVirtualMachine::getExportForCodeAddress(p->getCodeBase()), nullptr);
}

// A fixup adds the symbol's value to the code already there. Only words 1 to 4 are patched, so
// word 0, where the initialization function starts, stays zero and the load can complete.
TEST_F(DromelPrograms, FixupsPatchCode)
{
    // Needs more than 16 bits, so the 32-bit patch has to fill both words.
    DromelVirtualMachine::exportEnumValue("EBig", "eBig", 0x12345);
    DromelVirtualMachine::exportEnumValue("ENeg", "eNeg", -5);
    // The suffix gives the width in bits, and an address without one means 32. Both ENeg patches
    // cover word 3, so the second works on the result of the first.
    addProgramText("p", programText(0, 5,
                                    std::string(kInit) + "BEGIN CODE\n0 : 0000\n1 : 0000\n2 : 0000\n3 : 0000\n4 : 0000\n"
                                                         "END CODE\nBEGIN FIXUPS\ni \"EBig eBig\"\n@1.32\n"
                                                         "I \"ENeg eNeg\"\n@3.16\n@3\nEND FIXUPS\n"));
    ASSERT_EQ(loadProgram("p"), "");
    const u16* code = DromelVirtualMachine::getCode() + DromelVirtualMachine::getProgram(1)->getCodeBase();
    // A 32-bit value is stored high word first: 0x12345 becomes 0x0001 and 0x2345.
    EXPECT_EQ(code[1], 0x0001);
    EXPECT_EQ(code[2], 0x2345);
    // -5 as a 16-bit patch, then -5 added to the 32-bit pair 3-4: the low
    // word's borrow reaches the high word.
    EXPECT_EQ(code[3], 0xFFFA);
    // The first patch makes word 3 0xFFFB, so the pair is 0xFFFB0000. Adding -5 (0xFFFFFFFB) gives
    // 0xFFFAFFFB modulo 2^32, which is split into these two words.
    EXPECT_EQ(code[4], 0xFFFB);
}

// Works on program records alone: createProgram adds an entry without loading code, so the names
// need no files on the disc.
TEST_F(DromelPrograms, ProgramList)
{
    const std::string program = programText(0, 1, "BEGIN CODE\n0 : 0000\nEND CODE\n");
    DynamicString error;
    EXPECT_EQ(DromelVirtualMachine::createProgram("", nullptr, error), nullptr);
    EXPECT_STREQ(error, "Program must have a name");
    // A parent has to be in the list before its child; the same call succeeds further down, once
    // "global" exists.
    EXPECT_EQ(DromelVirtualMachine::createProgram("level", "global", error), nullptr);
    EXPECT_STREQ(error, "Parent program 'global' not loaded");
    // The folder and the extension are stripped from the name, so the record is found as "global",
    // and it comes after the entry already at index 0.
    ASSERT_NE(DromelVirtualMachine::createProgram("world\\global.dromel", nullptr, error), nullptr);
    EXPECT_EQ(DromelVirtualMachine::findProgramByName("GLOBAL"), 1);
    EXPECT_EQ(DromelVirtualMachine::createProgram("Global", nullptr, error), nullptr);
    EXPECT_STREQ(error, "Program already loaded");
    ASSERT_NE(DromelVirtualMachine::createProgram("level", "global", error), nullptr);
    ASSERT_NE(DromelVirtualMachine::createProgram("other", nullptr, error), nullptr);
    ASSERT_NE(DromelVirtualMachine::createProgram("levelChild", "level", error), nullptr);
    // One entry is in the list before the test adds its four, which makes the five the message
    // reports.
    EXPECT_EQ(DromelVirtualMachine::createProgram("sixth", nullptr, error), nullptr);
    EXPECT_STREQ(error, "Max number of programs (5) reached");

    // Unloading "global" takes its descendants with it.
    EXPECT_TRUE(DromelVirtualMachine::unloadProgramByName("global"));
    // "level" goes as a child of "global" and "levelChild" as a child of "level", leaving the
    // first entry and "other". The list closes up, so "other" moves to index 1.
    EXPECT_EQ(DromelVirtualMachine::getProgramCount(), 2);
    EXPECT_STREQ(DromelVirtualMachine::getProgram(1)->getName(), "other");
    // Already removed with its parent, so there is nothing to unload and the call reports false.
    EXPECT_FALSE(DromelVirtualMachine::unloadProgramByName("level"));
}

// A program created after one in the middle of the list was unloaded gets
// an id no other program holds: unloading it leaves the others' exports.
TEST_F(DromelPrograms, ProgramIdsStayUnique)
{
    for (const char* name : { "a", "b", "c" }) {
        std::string n = name;
        // The initialization function has to carry each program's own name, so the shared kInit
        // can't be used here.
        addProgramText(n, programText(0, 1, "BEGIN EXPORTS\nC 0 \"void __" + n + "_init()\"\nEND EXPORTS\n"
                                      "BEGIN CODE\n0 : 0000\nEND CODE\n"));
    }
    ASSERT_EQ(loadProgram("a"), "");
    ASSERT_EQ(loadProgram("b"), "");
    // Leaves "b" in a list that is now one shorter. If ids came from the list position, "a" and
    // "b" would have had 1 and 2, and "c" would now get 2 as well.
    DromelVirtualMachine::unloadProgramByName("a");
    ASSERT_EQ(loadProgram("c"), "");
    EXPECT_NE(DromelVirtualMachine::getProgram(1)->getId(), DromelVirtualMachine::getProgram(2)->getId());
    DromelVirtualMachine::unloadProgramByName("c");
    // Exports are removed by program id, so with a shared id unloading "c" would have taken this
    // one too.
    EXPECT_NE(DromelVirtualMachine::findExport("void __b_init()"), nullptr);
}

// Calls load on the record directly, because a second loadProgram would already be stopped by
// createProgram and never reach the check in load.
TEST_F(DromelPrograms, ARecordLoadsOnce)
{
    addProgramText("p", programText(4, 3, std::string(kInit) + kCode3));
    DynamicString error;
    DromelProgram* p = DromelVirtualMachine::createProgram("p", nullptr, error);
    ASSERT_TRUE(p->load(error)) << (const char*)error;
    EXPECT_FALSE(p->load(error));
    EXPECT_STREQ(error, "Program p is already loaded");
}

TEST_F(DromelPrograms, MissingFileAndDataSymbol)
{
    DynamicString error;
    // Creating the record doesn't look for the file; only load opens it and reports that it is
    // missing.
    DromelProgram* p = DromelVirtualMachine::createProgram("absent", nullptr, error);
    ASSERT_NE(p, nullptr);
    EXPECT_FALSE(p->load(error));
    EXPECT_STREQ(error, "Can't open 'absent.dromel'");
    // The record stays until user programs are unloaded.
    EXPECT_EQ(DromelVirtualMachine::findProgramByName("absent"), 1);
}

// Calls addExport with a buffer for the reason, so a duplicate comes back as a null result with a
// message.
TEST_F(DromelPrograms, ExportTable)
{
    char why[256];
    DromelExport* e = DromelVirtualMachine::addExport(0, DromelExport::eEnumValue, "EColour eRed", 7, why);
    ASSERT_NE(e, nullptr);
    // The hash ignores case, which is why the "ecolour ered" that follows counts as the same
    // symbol even though its value differs.
    EXPECT_EQ(e->hash, computeStringHashIgnoreCase("ECOLOUR ERED", 0));
    EXPECT_EQ(DromelVirtualMachine::addExport(0, DromelExport::eEnumValue, "ecolour ered", 8, why), nullptr);
    EXPECT_STREQ(why, "Symbol ecolour ered already exported");
    // The table stays sorted by hash, compared as signed numbers.
    for (int i = 1; i < DromelVirtualMachine::getExportCount(); i++)
        EXPECT_LT((s32)DromelVirtualMachine::getExport(i - 1).hash, (s32)DromelVirtualMachine::getExport(i).hash);
    // An export the machine did not bind as a native is never callable.
    DromelVirtualMachine::addExport(0, DromelExport::eNative, "void fake()", 0x7FFF0000, why);
    // Being in the table with the native kind isn't enough: script code must not be able to call
    // whatever address an export happens to hold.
    EXPECT_FALSE(DromelVirtualMachine::isCallableNative(0x7FFF0000, nullptr));
    // The counterpart: "void idle()" is a native the machine bound itself, so its value passes the
    // same check.
    EXPECT_TRUE(DromelVirtualMachine::isCallableNative(
        (u32)DromelVirtualMachine::findExport("void idle()")->value, nullptr));
}

TEST_F(DromelPrograms, ExportTableFull)
{
    char why[256], text[32];
    int i = 0;
    // Starts from the exports the machine already has, so the number added depends on how many
    // those are.
    while (DromelVirtualMachine::getExportCount() < kDromelMaxExports) {
        // The counter makes each name different, so no add is refused as a duplicate before the
        // table is full.
        snprintf(text, sizeof text, "EFill e%d", i++);
        // Has to be an ASSERT: if an add failed early, the count would stop growing and the loop
        // would never end.
        ASSERT_NE(DromelVirtualMachine::addExport(0, DromelExport::eEnumValue, text, i, why), nullptr) << why;
    }
    EXPECT_EQ(DromelVirtualMachine::addExport(0, DromelExport::eEnumValue, "EFill eLast", 0, why), nullptr);
    EXPECT_STREQ(why, "Export table full.  Need to increase DROMEL_MAX_EXPORTS.");
}

// A plain TEST without the fixture, so it calls init and kill itself. EXPECT_DEATH runs each call
// in a child process, which leaves the parent's table unchanged for the next case.
TEST(DromelExportsDeathTest, InvalidValuesAreFatal)
{
    struct SCase {
        DromelExport::EKind kind;
        int value;
        // EXPECT_DEATH matches this as a regular expression against what the dying process writes
        // to stderr, so special characters in a new message would need escaping.
        const char* message;
    } const kCases[] = {
        { DromelExport::eCode, 0, "Invalid VM code address 0x0 for symbol 'x'" },
        { DromelExport::eCode, 65536, "Invalid VM code address 0x10000 for symbol 'x'" },
        { DromelExport::eData, 0x10002, "Invalid data address 0x10002 for symbol 'x'" },
        { DromelExport::eMember, 2, "Invalid member variable offset 2 for symbol 'x'" },
        { DromelExport::eClassSize, -4, "Invalid class size -4 for symbol 'x'" },
    };
    DromelVirtualMachine::init();
    // The values sit just outside what each kind accepts: code address 0, and 65536, one more than
    // 16 bits can hold; 0x10002 and 2, which are not multiples of four; and a negative class size.
    for (const SCase& c : kCases)
        EXPECT_DEATH(DromelVirtualMachine::addExport(0, c.kind, "x", c.value, nullptr), c.message);
    // A duplicate of a symbol that exists right after init. With a null reason pointer the refusal
    // can't be handed back and ends the process, whereas the export table test passes a buffer and
    // gets null.
    EXPECT_DEATH(DromelVirtualMachine::addExport(0, DromelExport::eEnumValue, "float kHugeFloat", 0, nullptr),
                 "DromelVirtualMachine::addExport - Symbol float kHugeFloat already exported");
    DromelVirtualMachine::kill();
}

} // namespace
