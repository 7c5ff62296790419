// Native binding: declarations, their export texts, proxies and the
// argument block, and the built-in natives.

#include <math.h>

#include "core/math/mathutil.h"
#include "core/math/vector.h"
#include "core/text/strutil.h"
#include "core/text/tagged_text.h"
#include "core/text/textdb.h"
#include "framework/dromel_fixture.h"

namespace {

// Follows a native from its C++ declaration to a script's call of it. The declaration is reduced
// to a text without parameter names or defaults, findExport looks exports up by such texts, and
// assembled programs CALL a native with a block of 4-byte slots in their frame: the result first,
// then `this`, then the arguments. A program's initialiser runs inside load, so whatever it calls
// must be exported beforehand, and its results can be read from script variables once load
// returns. Loops that load a program for each case unload it before the next, because the names
// are reused.
TEST(DromelBinding, DeclarationsNormalise)
{
    // The slots count the 4-byte words of the whole block: result, `this` and arguments.
    // crossProduct takes 3 for its vector result and 3 for each argument, so 9; warpTo has no
    // result, one word for `this` and two vectors, so 7.
    struct SCase {
        const char* className;
        const char* declaration;
        const char* text;   // null: invalid
        int slots;
    } const kCases[] = {
        { nullptr, "bool killThreadByHandle(int threadHandle)", "bool killThreadByHandle(int)", 2 },
        { nullptr, "int beginThread((void()) threadProc, bool allowDuplicateFunction=false)",
          "int beginThread((void()),bool)", 3 },
        { "String", "int length()", "int String::length{@String}()", 2 },
        { nullptr, "void setTimeFactor(float timeFactor, float rampTime = 0.0f)", "void setTimeFactor(float,float)", 2 },
        { nullptr, "vector crossProduct(vector a, vector b)", "vector crossProduct(vector,vector)", 9 },
        { "CActorBase", "void warpTo(Vector pos, Vector orient);", "void CActorBase::warpTo{@CActorBase}(Vector,Vector)",
          7 },
        { nullptr, "void idle()", "void idle()", 0 },
        { nullptr, "void idle() x", nullptr, 0 },
        { nullptr, "void idle();;", nullptr, 0 },
        { nullptr, "void f(int)", nullptr, 0 },      // a parameter needs a name
        { nullptr, "f()", nullptr, 0 },
        { nullptr, "void f(int a", nullptr, 0 },
    };
    for (const SCase& c : kCases) {
        char text[256];
        // No declaration can have -1 slots, so a count left unset fails the comparison below.
        int slots = -1;
        bool ok = DromelVirtualMachine::normalizeNativeDeclaration(c.className, c.declaration, text, sizeof text, &slots);
        EXPECT_EQ(ok, c.text != nullptr) << c.declaration;
        // A rejected declaration promises nothing about its text or slot count, so both are
        // compared only after success.
        if (ok && c.text) {
            EXPECT_STREQ(text, c.text);
            EXPECT_EQ(slots, c.slots) << c.declaration;
        }
    }
}

// Adds nothing to the fixture; the separate type gives these tests a suite name of their own.
class DromelNatives : public DromelMachine {};

// Slot 0 is the float result and slot 1 the argument, so 1.25 comes back as 2.5. The death tests
// below register it under other signatures, but there it is never run.
void testProxy(void* block)
{
    CScriptArgs args(block);
    args.setFloat(0, args.getFloat(1) * 2.0f);
}

TEST_F(DromelNatives, LookupIgnoresCase)
{
    // As the compiler writes a call, in any case.
    const DromelExport* e = DromelVirtualMachine::findExport("FLOAT fRAND(FLOAT,float)");
    // An assertion that ends the test, since the next lines read through the pointer.
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->kind, DromelExport::eNative);
    int blockBytes = 0;
    // The export's value is what identifies the native to the machine, and the block size follows
    // from its signature: a float result and two float arguments are three slots, 12 bytes.
    EXPECT_TRUE(DromelVirtualMachine::isCallableNative((u32)e->value, &blockBytes));
    EXPECT_EQ(blockBytes, 12);
    EXPECT_NE(DromelVirtualMachine::findExport("string String::left{@String}(int)"), nullptr);
    // Sizes and member offsets are exports too, with the number itself as their value. A Vector is
    // three 4-byte floats, which puts z at 8.
    EXPECT_EQ(DromelVirtualMachine::findExport("sizeof(Vector)")->value, 12);
    EXPECT_EQ(DromelVirtualMachine::findExport("float Vector::z")->value, 8);
    EXPECT_EQ(DromelVirtualMachine::findExport("string CDialogDatabaseEntry::text")->kind, DromelExport::eMember);
}

TEST_F(DromelNatives, ProxiesRunWithTheirBlock)
{
    // Exported before the load, because the initialiser already calls it. The program names the
    // parameter v instead of value and still finds it, as names are not part of the looked-up
    // text.
    DromelVirtualMachine::exportNativeFunction(nullptr, "float twice(float value)", testProxy);
    // The last operand of CALL is the block's offset from fp. With 8, the result slot is [fp+8]
    // and the argument [fp+12].
    load("t", "var r 4 \"float gR\"\n"
              "func \"void __t_init()\"\n"
              "  MOVI [fp+12], 1.25\n"
              "  CALL native(\"float twice(float v)\"), zero, 8\n"
              "  MOVI [r], [fp+8]\n"
              "  RET\n");
    // Both 1.25 and 2.5 are exact in binary, so plain equality holds.
    EXPECT_EQ(floatVariable("float gR"), 2.5f);
}

TEST_F(DromelNatives, NativeCallsAreChecked)
{
    DromelVirtualMachine::exportNativeFunction(nullptr, "float twice(float value)", testProxy);
    // The initialiser returns at once so that the load succeeds, and the bad calls wait in
    // functions of their own. An offset of -1 passes no block, which suits a native without slots
    // but not twice, which needs two.
    load("t", "func \"void __t_init()\"\n  RET\n"
              "func \"void unknown()\"\n  CALL 0x7FFF0000, zero, zero\n  RET\n"
              "func \"void noBlock()\"\n  CALL native(\"float twice(float)\"), zero, -1\n  RET\n"
              "func \"void pastStack()\"\n  CALL native(\"float twice(float)\"), zero, 4088\n  RET\n");
    struct SCase {
        const char* function;
        EProcessTickResult result;
        // Null leaves the message unchecked; the result code is still compared.
        const char* error;
    } const kCases[] = {
        { "void unknown()", eProcessTickInvalidPointer, "Call of 7FFF0000, which is not an exported native function" },
        { "void noBlock()", eProcessTickInvalidPointer, nullptr },
        { "void pastStack()", eProcessTickStackOverflow, "Stack overflow calling native function" },
    };
    // The cases share one loaded program, so this also shows that a failed call leaves the machine
    // able to run the next function.
    for (const SCase& c : kCases) {
        std::string error;
        EXPECT_EQ(runFunction(c.function, &error), c.result) << c.function;
        if (c.error) {
            EXPECT_EQ(error, c.error);
        }
    }
}

TEST_F(DromelNatives, BuiltInFunctions)
{
    // Each case calls one native with its arguments at [fp+8] on and leaves
    // the result slot's first word in gR.
    struct SCase {
        // Sets just the arguments that are not zero. Their place depends on the result: after a
        // float at [fp+8] they begin at [fp+12], after a vector at [fp+20]. For crossProduct,
        // [fp+20] is therefore a.x and [fp+36] is b.y.
        const char* setup;
        const char* call;
        // The first word is enough for a float result; for a vector it is x alone. The rows for
        // limit show its argument order as low, value, high: 0, 5, 1 gives 1 and 0, -5, 1 gives 0.
        float expected;
    } const kCases[] = {
        { "MOVI [fp+12], 0.0\n  MOVI [fp+16], 5.0\n  MOVI [fp+20], 1.0", "float limit(float,float,float)", 1.0f },
        { "MOVI [fp+12], 0.0\n  MOVI [fp+16], -5.0\n  MOVI [fp+20], 1.0", "float limit(float,float,float)", 0.0f },
        { "MOVI [fp+12], -4.0", "float sqrt(float)", 0.0f },
        { "MOVI [fp+12], -2.5", "float fAbs(float)", 2.5f },
        { "MOVI [fp+12], -2.5", "float floor(float)", -3.0f },
        { "MOVI [fp+12], -2.5", "float ceil(float)", -2.0f },
        { "MOVI [fp+12], 4.0", "float wrapPi(float)", 4.0f - 6.2831855f },
        { "MOVI [fp+12], 3.0\n  MOVI [fp+28], 4.0", "float distance(Vector,Vector)", 5.0f },
        { "MOVI [fp+12], 2.0\n  MOVI [fp+24], 3.0", "float dotProduct(vector,vector)", 6.0f },
        // The first component of (1, 0, 0) × (0, 1, 0) is 0; the third is 1.
        { "MOVI [fp+20], 1.0\n  MOVI [fp+36], 1.0", "vector crossProduct(vector,vector)", 0.0f },
        // A target 10 away: with a flight time of 1.0 the velocity's x is 10.
        { "MOVI [fp+32], 10.0\n  MOVI [fp+44], 1.0", "vector calcLaunchVelocityTime(vector,vector,float)", 10.0f },
        { "MOVI [fp+32], 10.0\n  MOVI [fp+44], -1.0", "vector calcLaunchVelocityTime(vector,vector,float)", 0.0f },
        { "MOVI [fp+32], 10.0\n  MOVI [fp+44], 10.0\n  MOVI [fp+48], 90.0", "vector calcLaunchVelocityPitch(vector,vector,float,float)",
          0.0f },
    };
    for (const SCase& c : kCases) {
        // The stack is not cleared between threads: the arguments start at zero.
        std::string source = "var r 4 \"float gR\"\nfunc \"void __t_init()\"\n"
                             "  MOVV [fp+12], zero\n  MOVV [fp+24], zero\n  MOVV [fp+36], zero\n  MOVV [fp+48], zero\n  ";
        // Comes after the clearing, which would otherwise wipe the arguments. The four vector
        // moves cover [fp+12] up to [fp+60], beyond the last argument used, at [fp+48].
        source += c.setup;
        source += "\n  CALL native(\"";
        source += c.call;
        source += "\"), zero, 8\n  MOVI [r], [fp+8]\n  RET\n";
        load("t", source);
        EXPECT_FLOAT_EQ(floatVariable("float gR"), c.expected) << c.call;
        // The next case loads another program t with the same variable, so gR has to be read
        // before this.
        DromelVirtualMachine::unloadAllUserPrograms();
    }
}

TEST_F(DromelNatives, StringAndVectorMethods)
{
    // The rows fix what happens out of range: right with 5 of "abc" gives the whole string,
    // getCharacter takes -3 as the first character, and index 7 gives an empty string.
    struct SCase {
        const char* method;
        const char* text;
        int argument;
        const char* expected;
    } const kCases[] = {
        { "string String::right{@String}(int)", "abc", 5, "abc" },
        { "string String::right{@String}(int)", "abc", 2, "bc" },
        { "string String::left{@String}(int)", "abc", 0, "" },
        { "string String::left{@String}(int)", "abc", 2, "ab" },
        { "string String::getCharacter{@String}(int)", "abc", -3, "a" },
        { "string String::getCharacter{@String}(int)", "abc", 7, "" },
    };
    for (const SCase& c : kCases) {
        // CTRSTR has to come before a string slot is first assigned, since frame slots may hold
        // leftovers of earlier threads. The block is the result string at [fp+8], the address of
        // gS as `this` at [fp+12] and the number at [fp+16]. DTRSTR releases the temporary result
        // once it has been copied to gR.
        std::string source = std::string("var s 4 \"string gS\"\nvar r 4 \"string gR\"\nfunc \"void __t_init()\"\n") +
                             "  CTRSTR [s], zero\n  CTRSTR [r], zero\n  MOVS [s], \"" + c.text + "\"\n" +
                             "  CTRSTR [fp+8], zero\n  ADDR [fp+12], [s]\n  MOVI [fp+16], " +
                             std::to_string(c.argument) + "\n  CALL native(\"" + c.method + "\"), zero, 8\n" +
                             "  MOVS [r], [fp+8]\n  DTRSTR [fp+8]\n  RET\n";
        load("t", source);
        EXPECT_EQ(stringVariable("string gR"), c.expected) << c.method << " " << c.argument;
        DromelVirtualMachine::unloadAllUserPrograms();
    }

    // Members of Vector through their offsets, and its methods on `this`.
    load("v", "var v 12 \"Vector gV\"\nvar r 4 \"float gR\"\nfunc \"void __v_init()\"\n"
              "  ADDR [fp+8], [v]\n"
              "  MOVI [[fp+8]+member(\"float Vector::x\")], 3.0\n"
              "  MOVI [[fp+8]+member(\"float Vector::z\")], 4.0\n"
              "  MOVI [fp+16], [fp+8]\n"
              "  CALL native(\"float Vector::length{@Vector}()\"), zero, 12\n"
              "  MOVI [r], [fp+12]\n"
              "  CALL native(\"void Vector::normalize{@Vector}()\"), zero, 8\n"
              "  RET\n");
    // length returns a float, so its block starts at [fp+12] and `this` goes to [fp+16]. normalize
    // returns nothing, so its block starts with `this`, already at [fp+8]. The length is copied
    // out as 5, from 3 and 4, before the vector is scaled.
    EXPECT_EQ(floatVariable("float gR"), 5.0f);
    // Points at the program's own data, so it shows what normalize wrote in place: 3/5 and 4/5.
    const f32* v = (const f32*)variable("Vector gV");
    EXPECT_FLOAT_EQ(v[0], 0.6f);
    EXPECT_FLOAT_EQ(v[2], 0.8f);
}

TEST_F(DromelNatives, VectorNormalizeDividesByTheLength)
{
    // (1, 6, 0): y divided by the length is one step below y times its
    // inverse, so the two ways of normalising tell apart.
    struct SCase {
        // Whole numbers only: they are written into the source as integers followed by ".0", and a
        // fraction would be cut off.
        f32 x, y, z;
    } const kCases[] = { { 1, 6, 0 }, { 3, 0, 4 }, { 0, 0, 0 } };
    for (const SCase& c : kCases) {
        char text[400];
        snprintf(text, sizeof text,
                 "var v 12 \"Vector gV\"\nfunc \"void __v_init()\"\n  ADDR [fp+8], [v]\n"
                 "  MOVI [[fp+8]+member(\"float Vector::x\")], %d.0\n"
                 "  MOVI [[fp+8]+member(\"float Vector::y\")], %d.0\n"
                 "  MOVI [[fp+8]+member(\"float Vector::z\")], %d.0\n"
                 "  CALL native(\"void Vector::normalize{@Vector}()\"), zero, 8\n  RET\n",
                 (int)c.x, (int)c.y, (int)c.z);
        load("v", text);
        const f32* v = (const f32*)variable("Vector gV");
        // Taken from the engine's own length, so the expected values can differ from the native's
        // only in how the division is done.
        const f32 length = CVector(c.x, c.y, c.z).length();
        // A vector of length zero is expected back unchanged, not divided into NaN.
        const f32 expected[3] = { length > 0 ? c.x / length : c.x, length > 0 ? c.y / length : c.y,
                                  length > 0 ? c.z / length : c.z };
        // Exact equality is the point here: EXPECT_FLOAT_EQ accepts a few steps of difference and
        // would pass the multiplication by the inverse as well.
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(v[i], expected[i]) << c.x << " " << c.y << " " << c.z << " component " << i;
        DromelVirtualMachine::unloadAllUserPrograms();
    }
}

TEST_F(DromelNatives, RandomNumbersStepTheSharedState)
{
    // Seeded before the load, because the initialiser draws the number.
    gRandomNumber = 1;
    u32 next = (1u * 1103515245u + 12345u) & 0x7FFFFFFFu;
    load("t", "var r 4 \"float gR\"\nfunc \"void __t_init()\"\n"
              "  MOVI [fp+12], 10.0\n  MOVI [fp+16], 20.0\n"
              "  CALL native(\"float fRand(float,float)\"), zero, 8\n  MOVI [r], [fp+8]\n  RET\n");
    // Equality with a single step shows that one fRand call advances the state once.
    EXPECT_EQ(gRandomNumber, next);
    // The state is scaled by 2 to the power of -31 into the range from 0 to 1. From seed 1 it is
    // 1103527590, about 0.5139, which gives roughly 15.139 between 10 and 20.
    EXPECT_FLOAT_EQ(floatVariable("float gR"), 10.0f + (float)next * 0x1p-31f * 10.0f);
}

TEST_F(DromelNatives, ScriptErrorsFromNatives)
{
    // GTFO and debugPrint return nothing, so their string is the first slot, [fp+8]; forged puts a
    // plain number there. nullDuration leaves its `this` slot, [fp+12], unwritten and counts on it
    // being zero, so the functions run before it must not store anything there.
    load("t", "func \"void __t_init()\"\n  RET\n"
              "func \"void fail()\"\n  CTRSTR [fp+8], zero\n  MOVS [fp+8], \"stop here\"\n"
              "  CALL native(\"void GTFO(String msg)\"), zero, 8\n  RET\n"
              "func \"void forged()\"\n  MOVI [fp+8], 0x12345678\n"
              "  CALL native(\"void debugPrint(String)\"), zero, 8\n  RET\n"
              "func \"void nullDuration()\"\n"
              "  CALL native(\"float CDialogDatabaseEntry::getDuration{@CDialogDatabaseEntry}()\"), zero, 8\n  RET\n");
    struct SCase {
        const char* function;
        const char* error;
    } const kCases[] = {
        { "void fail()", "stop here" },
        { "void forged()", "Invalid string argument" },
        { "void nullDuration()", "CDialogDatabaseEntry::getDuration - called on NULL object" },
    };
    // Errors raised inside natives share one result code, so the message is what tells the cases
    // apart.
    for (const SCase& c : kCases) {
        std::string error;
        EXPECT_EQ(runFunction(c.function, &error), eProcessTickNativeException) << c.function;
        EXPECT_EQ(error, c.error);
    }
}

TEST_F(DromelNatives, BindingsOfTheEngineCore)
{
    TaggedTextGlobals::initClass();
    // An enum constant is looked up by its type and name together, and its value is the
    // enumerator's number.
    EXPECT_EQ(DromelVirtualMachine::findExport("ETextAlignY eTextAlignY_Bottom")->value, 2);
    EXPECT_EQ(DromelVirtualMachine::findExport("ETextAlignX eTextAlignX_Center")->value, 1);

    // The time factor is a global that outlives the test, so it is reset before use and again at
    // the end.
    gTimeFactor->reset();
    load("t", "func \"void __t_init()\"\n"
              "  MOVI [fp+8], 0.5\n  MOVI [fp+12], zero\n"
              "  CALL native(\"void setTimeFactor(float,float)\"), zero, 8\n  RET\n");
    // The second argument, the ramp time, is zero, so the new factor is in force as soon as load
    // returns.
    EXPECT_FLOAT_EQ(gTimeFactor->getRealTimeFactor(eTimeFactorGlobal), 0.5f);
    gTimeFactor->reset();
}

TEST_F(DromelNatives, DialogEntriesOfAProgram)
{
    // The file is named after program t, and each line holds a key, a comma and the text.
    disc.addFile("world/en/t.txt", "HELLO, Hello there\nBYE, Bye\n");
    // The lookup sits in run() and not in the initialiser, because the dialog database is loaded
    // after the program. "bye" finds BYE, so keys ignore case too.
    load("t", "var r 4 \"float gR\"\nvar s 4 \"string gS\"\nfunc \"void __t_init()\"\n  CTRSTR [s], zero\n  RET\n"
              "func \"void run()\"\n"
              "  CTRSTR [fp+12], zero\n  MOVS [fp+12], \"bye\"\n"
              "  CALL native(\"@CDialogDatabaseEntry findDBEntry(String)\"), zero, 8\n"
              "  MOVS [s], [[fp+8]+member(\"string CDialogDatabaseEntry::text\")]\n"
              "  MOVI [fp+20], [fp+8]\n"
              "  CALL native(\"float CDialogDatabaseEntry::estimateDurationBasedOnText{@CDialogDatabaseEntry}()\"), "
              "zero, 16\n"
              "  MOVI [r], [fp+16]\n  DTRSTR [fp+12]\n  RET\n");
    DynamicString error;
    // Ends the test on failure, since run() would read through an entry that was not found.
    ASSERT_TRUE(DromelVirtualMachine::getProgram(1)->loadDialogDatabase(error)) << (const char*)error;
    EXPECT_NE(DromelVirtualMachine::findExport("CDialogDatabaseEntry HELLO"), nullptr);
    std::string why;
    ASSERT_EQ(runFunction("void run()", &why), eProcessTickCompleted) << why;
    EXPECT_EQ(stringVariable("string gS"), "Bye");
    // A base of 1.0 plus 0.04 for each of the three characters of "Bye", so 1.12.
    EXPECT_FLOAT_EQ(floatVariable("float gR"), 1.0f + 0.04f * 3);
}

TEST_F(DromelNatives, GlobalVariables)
{
    // Static: the machine keeps their addresses. Each run starts them afresh.
    static s32 level, count;
    static DynamicString label;
    level = count = 0;
    char why[256];
    // The leading space is accepted, and the persistent variable is the one counted on the next
    // line.
    EXPECT_NE(DromelVirtualMachine::exportGlobalVariable(" persistent int gLevelCount", &count, nullptr, why), nullptr);
    EXPECT_EQ(DromelVirtualMachine::getSpecialVariableCount(), 1);
    // The export is made before the checks and stays when they fail.
    EXPECT_EQ(DromelVirtualMachine::exportGlobalVariable("persistent string gLabel", &label, nullptr, why), nullptr);
    EXPECT_STREQ(why, "Invalid data type 'string' in Dromel special variable declaration 'persistent string gLabel'");
    EXPECT_NE(DromelVirtualMachine::findExport("persistent string gLabel"), nullptr);
    EXPECT_NE(DromelVirtualMachine::exportGlobalVariable("int gLevel", &level, nullptr, why), nullptr);

    // The name resolves to the address of the C++ variable, so the script adds 41 directly to
    // level. That requires the export to be in place before the load.
    load("t", "func \"void __t_init()\"\n  ADDI [global(\"int gLevel\")], [global(\"int gLevel\")], 41\n  RET\n");
    EXPECT_EQ(level, 41);
}

TEST(DromelBindingDeathTest, InvalidDeclarationsAreFatal)
{
    // There is no fixture here, so the test starts and stops the machine itself.
    DromelVirtualMachine::init();
    // The expected text is a regular expression, hence the escaped parentheses.
    EXPECT_DEATH(DromelVirtualMachine::exportNativeFunction(nullptr, "void f() extra", testProxy),
                 "Invalid native function declaration 'void f\\(\\) extra'");
    EXPECT_DEATH(DromelVirtualMachine::exportMemberVariable("Door", "float", 0),
                 "Invalid member variable declaration 'float'");
    EXPECT_DEATH(DromelVirtualMachine::exportMemberVariable("Door", "float x", 2),
                 "Invalid member variable offset 2 for symbol 'float Door::x'");
    // The second declaration differs in case and parameter name alone, so it counts as the same
    // symbol. Both exports are made in the child process of the death test and leave the parent's
    // machine untouched.
    EXPECT_DEATH(
        {
            DromelVirtualMachine::exportNativeFunction(nullptr, "void f(int a)", testProxy);
            DromelVirtualMachine::exportNativeFunction(nullptr, "void F(int b)", testProxy);
        },
        "Symbol void F\\(int\\) already exported");
    DromelVirtualMachine::kill();
}

} // namespace
