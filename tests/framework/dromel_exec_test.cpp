// The script machine's instructions, each run in a small assembled program.

#include <math.h>

#include "framework/dromel_fixture.h"

namespace {

// A program with result variables of every type, and the case's code as the
// function "void run()".
std::string caseProgram(const std::string& body)
{
    return "var ri 4 \"int gInt\"\n"
           "var rf 4 \"float gFloat\"\n"
           "var rv 12 \"Vector gVector\"\n"
           "var rs 4 \"string gString\"\n"
           "func \"void __t_init()\"\n"
           "  CTRSTR [rs], zero\n"
           "  RET\n"
           "func \"void run()\"\n" +
           body + "\n  RET\n";
}

class DromelInstructions : public DromelMachine {
protected:
    EProcessTickResult run(const std::string& body, std::string* error = nullptr)
    {
        std::string e = addProgram("t", caseProgram(body));
        EXPECT_EQ(e, "") << body;
        e = loadProgram("t");
        EXPECT_EQ(e, "") << body;
        return runFunction("void run()", error);
    }
};

TEST_F(DromelInstructions, IntegerResults)
{
    struct SCase {
        const char* body;
        s32 expected;
    } const kCases[] = {
        { "FTOI [ri], -1.5", -2 },
        { "FTOI [ri], 2.9", 2 },
        { "FTOI [ri], 3e10", 0x7FFFFFFF },           // beyond an int: saturates
        { "MODI [ri], 17, 5", 2 },
        { "MODI [ri], 2147483647, 10", 7 },
        { "MODI [ri], 0, 9", 0 },
        { "MODI [ri], -7, 3", 2 },
        { "MODI [ri], 7, -3", 1 },
        { "MODI [ri], -3, 3", 0 },
        { "MODI [ri], -1, 3", 2 },
        { "MODI [ri], -2147483648, 3", 1 },          // no overflow on negation
        { "DIVI [ri], -7, 2", -3 },                  // toward zero
        { "DIVI [ri], -2147483648, -1", (s32)0x80000000u },
        { "ADDI [ri], 2147483647, one", (s32)0x80000000u },   // wraps
        { "MULI [ri], 65536, 65536", 0 },            // low 32 bits
        { "SUBI [ri], zero, 5", -5 },
        { "LTI [ri], 1, 2", 1 },
        { "LEF [ri], 2.0, 2.0", 1 },
        { "EQV [ri], zero, zero", 1 },
        { "NEB [ri], 256, zero", 0 },                // truth is the low 8 bits
        { "EQS [ri], \"Door\", \"DOOR\"", 1 },       // strings ignore case
        { "NES [ri], \"a\", \"b\"", 1 },
        { "MOVI [rf], 0x7FC00000\n  LTF [ri], [rf], 1.0", 0 },   // NaN: ordered tests fail
        { "MOVI [rf], 0x7FC00000\n  NEF [ri], [rf], [rf]", 1 },
        { "ITOF [rf], -3\n  FTOI [ri], [rf]", -3 },
    };
    for (const SCase& c : kCases) {
        std::string error;
        EXPECT_EQ(run(c.body, &error), eProcessTickCompleted) << c.body << ": " << error;
        EXPECT_EQ(intVariable("int gInt"), c.expected) << c.body;
        DromelVirtualMachine::unloadAllUserPrograms();
    }
}

TEST_F(DromelInstructions, FloatVectorAndStringResults)
{
    struct SCase {
        const char* body;
        const char* variable;
        float expected;        // for floats
        const char* text;      // for strings
    } const kCases[] = {
        { "MODF [rf], -1.0, 3.0", "float gFloat", 2.0f, nullptr },
        { "DIVF [rf], 1.0, 4.0", "float gFloat", 0.25f, nullptr },
        { "MOVV [rv], zero\n  ADDF [rv], 3.0, zero\n  ADDF [rv+4], 4.0, zero\n  DOTV [rf], [rv], [rv]",
          "float gFloat", 25.0f, nullptr },
        { "ITOS [rs], -42", "string gString", 0, "-42" },
        { "ITOS [rs], zero", "string gString", 0, "0" },
        { "ITOS [rs], -2147483648", "string gString", 0, "-2147483648" },
        { "ITOS [rs], 2147483647", "string gString", 0, "2147483647" },
        { "FTOS [rs], 0.5", "string gString", 0, "0.5" },
        { "LTI [ri], 1, 2\n  BTOS [rs], [ri]", "string gString", 0, "true" },
        { "ADDF [rv+8], 1.5, zero\n  VTOS [rs], [rv]", "string gString", 0, "{0, 0, 1.5}" },
        { "ADDS [rs], \"ab\", \"cd\"\n  ADDS [rs], [rs], [rs]", "string gString", 0, "abcdabcd" },
    };
    for (const SCase& c : kCases) {
        std::string error;
        EXPECT_EQ(run(c.body, &error), eProcessTickCompleted) << c.body << ": " << error;
        if (c.text)
            EXPECT_EQ(stringVariable(c.variable), c.text) << c.body;
        else
            EXPECT_EQ(floatVariable(c.variable), c.expected) << c.body;
        DromelVirtualMachine::unloadAllUserPrograms();
    }
}

TEST_F(DromelInstructions, Branches)
{
    // Each case jumps over the MOVI that would set the result to 1.
    struct SCase {
        const char* branch;
        bool jumps;
    } const kCases[] = {
        { "BLTI skip, -1, zero", true },    { "BLTI skip, zero, zero", false }, { "BLEF skip, 1.0, 1.0", true },
        { "BEQS skip, \"Abc\", \"aBC\"", true }, { "BNES skip, \"x\", \"X\"", false }, { "BEQB skip, 2, one", true },
        { "BNEV skip, zero, zero", false }, { "BEQF skip, -0.0, 0.0", true }, { "JMP skip", true },
    };
    for (const SCase& c : kCases) {
        std::string body = std::string("  ") + c.branch + "\n  MOVI [ri], one\nskip:";
        EXPECT_EQ(run(body), eProcessTickCompleted) << c.branch;
        EXPECT_EQ(intVariable("int gInt"), c.jumps ? 0 : 1) << c.branch;
        DromelVirtualMachine::unloadAllUserPrograms();
    }
}

TEST_F(DromelInstructions, Errors)
{
    struct SCase {
        std::string body;
        EProcessTickResult result;
        const char* error;
    } const kCases[] = {
        { "DIVF [rf], 1.0, -0.0", eProcessTickDivideByZero, "Divide by zero" },
        { "DIVVF [rv], [rv], zero", eProcessTickDivideByZero, "Divide by zero" },
        { "DIVI [ri], 1, zero", eProcessTickDivideByZero, "Divide by zero" },
        { "MODI [ri], 1, zero", eProcessTickDivideByZero, "Divide by zero" },
        { "MOVI [fp+8], zero\n  MOVI [ri], [[fp+8]]", eProcessTickInvalidPointer, "Invalid pointer in src1 operand" },
        { "MOVI [fp-4], one", eProcessTickStackOverflow, "Stack underflow in dest operand" },
        { "MOVI [fp+4096], one", eProcessTickStackOverflow, "Stack overflow in dest operand" },
        { "MOVV [fp+4088], zero", eProcessTickStackOverflow, "Stack overflow in dest operand" },
        { "MOVI [ri], [fp+40000]", eProcessTickStackOverflow, "Stack overflow in src1 operand" },
        { "CALL zero, zero, zero", eProcessTickInvalidPointer, "Call of NULL function" },
        { "CALL code(\"void run()\"), 4080, zero", eProcessTickStackOverflow, "Stack overflow calling VM function" },
        { "FRAME 4080", eProcessTickStackOverflow, "Stack overflow" },
        { "loop:\n  JMP loop", eProcessTickTooManyInstructions, "Infinite loop.  (Missing idle() call?)" },
        { "ALLOCTHREAD [rv], code(\"void run()\"), 4089", eProcessTickThreadError,
          "ALLOCTHREAD failed.  Invalid thread frame size 4089 (0 to 4088 bytes)" },
        { "ALLOCTHREAD [rv], code(\"void run()\"), -8", eProcessTickThreadError,
          "ALLOCTHREAD failed.  Invalid thread frame size -8 (0 to 4088 bytes)" },
        { "MOVI [fp+8], 12345\n  MOVS [rs], [fp+8]", eProcessTickInvalidPointer, "Invalid string in src1 operand" },
        // 4 × 1024 characters: one more than a script string may hold.
        { "MOVS [rs], \"" + std::string(256, 'x') + "\"\n  ADDS [rs], [rs], [rs]\n  ADDS [rs], [rs], [rs]\n"
          "  ADDS [rs], [rs], [rs]\n  ADDS [rs], [rs], [rs]",
          eProcessTickThreadError, "String too long or string memory full" },
        { "CTR [fp+8], zero, 0x7FFFF000", eProcessTickInvalidPointer, "Invalid destructor 7FFFF000 for CTR" },
        { "CTR [fp+8], 999, code(\"void run()\")", eProcessTickThreadError, "Invalid thread handle 999 for CTR" },
        { "DTR [fp+8]", eProcessTickThreadError, "Thread destructor stack mismatch" },
        { "TRY handler\n  ENDTRY other\nhandler:\n  RET\nother:", eProcessTickThreadError,
          "Thread destructor stack mismatch on ENDTRY" },
    };
    for (const SCase& c : kCases) {
        std::string error;
        EXPECT_EQ(run(c.body, &error), c.result) << c.body;
        EXPECT_EQ(error, c.error) << c.body;
        DromelVirtualMachine::unloadAllUserPrograms();
    }
}

// The same operations on every kind of operand (slots of the frame, words
// of data, immediates) give the same results; a slot the frame's depth
// takes past the stack fails as it always did.
TEST_F(DromelInstructions, OperandKindsAndFrameDepthsAgree)
{
    struct SCase {
        const char* body;
        s32 expected;
    } const kCases[] = {
        { "MOVI [fp+8], -7\n  MOVI [fp+12], 3\n  MODI [fp+16], [fp+8], [fp+12]\n  MOVI [ri], [fp+16]", 2 },
        { "MOVI [fp+8], -7\n  MODI [fp+16], [fp+8], 3\n  MOVI [ri], [fp+16]", 2 },
        { "MOVI [ri], -7\n  MODI [ri], [ri], 3", 2 },
        { "MOVI [fp+8], 7\n  DIVI [ri], [fp+8], -2", -3 },
        { "MOVI [fp+8], 2.5\n  MULF [fp+8], [fp+8], 4.0\n  FTOI [ri], [fp+8]", 10 },
        { "MOVI [fp+8], 9\n  ITOF [fp+12], [fp+8]\n  LTF [ri], [fp+12], 9.5", 1 },
        { "MOVI [fp+8], 3\n  BLTI skip, [fp+8], 4\n  MOVI [ri], 5\nskip:\n  ADDI [ri], [ri], [fp+8]", 3 },
        { "MOVI [fp+8], 3\n  BLTI skip, 4, [fp+8]\n  MOVI [ri], 5\nskip:\n  ADDI [ri], [ri], [fp+8]", 8 },
    };
    for (const SCase& c : kCases) {
        std::string error;
        EXPECT_EQ(run(c.body, &error), eProcessTickCompleted) << c.body << ": " << error;
        EXPECT_EQ(intVariable("int gInt"), c.expected) << c.body;
        DromelVirtualMachine::unloadAllUserPrograms();
    }
    // A function that calls itself ever deeper, 16 bytes a frame, each
    // frame writing its slot [fp+12]: the frame at 4080 cannot be made, so
    // the last one at 4064 is the deepest, and a slot 32 bytes into it is
    // past the stack.
    struct SDepth {
        const char* slot;
        EProcessTickResult result;
        const char* error;
    } const kDepths[] = {
        { "[fp+12]", eProcessTickStackOverflow, "Stack overflow calling VM function" },
        { "[fp+32]", eProcessTickStackOverflow, "Stack overflow in dest operand" },
    };
    for (const SDepth& d : kDepths) {
        const std::string body = std::string("  CALL code(\"void deeper()\"), 16, zero\n  RET\n"
                                             "func \"void deeper()\"\n  ADDI ") +
                                 d.slot + ", [ri], one\n  ADDI [ri], [ri], one\n  CALL code(\"void deeper()\"), 16, zero";
        std::string error;
        EXPECT_EQ(run(body, &error), d.result) << d.slot;
        EXPECT_EQ(error, d.error) << d.slot;
        DromelVirtualMachine::unloadAllUserPrograms();
    }
}

// A run may execute 10000 instructions: 1 + 2n before its last return.
TEST_F(DromelInstructions, TheInstructionLimitIsCountedExactly)
{
    for (int n : { 4999, 5000 }) {
        const std::string body = "  MOVI [fp+8], zero\nloop:\n  ADDI [fp+8], [fp+8], one\n  BLTI loop, [fp+8], " +
                                 std::to_string(n);
        std::string error;
        EXPECT_EQ(run(body, &error), n < 5000 ? eProcessTickCompleted : eProcessTickTooManyInstructions) << n;
        DromelVirtualMachine::unloadAllUserPrograms();
    }
}

// A dividend on the stack divided by an immediate of 2 or more takes a
// multiplication in place of the division: quotients and remainders agree
// with the division for every sign and size of dividend.
TEST_F(DromelInstructions, DivisionsByConstantsAgreeWithTheDivision)
{
    const s32 divisors[] = { 2, 3, 7, 10, 641, 65535, 1 << 30, (1 << 30) + 1, 2147483647 };
    for (s32 d : divisors) {
        const s64 dividends[] = { 0, 1, d - 1, d, (s64)d + 1, 123456789, 2147483646, 2147483647, -1, -(s64)d, -2147483647 - 1 };
        for (s64 wide : dividends) {
            const s32 n = (s32)wide;
            const std::string body = "  MOVI [fp+8], " + std::to_string(n) + "\n  DIVI [fp+12], [fp+8], " +
                                     std::to_string(d) + "\n  MODI [fp+16], [fp+8], " + std::to_string(d) +
                                     "\n  MOVI [rv], [fp+12]\n  MOVI [rv+4], [fp+16]";
            std::string error;
            ASSERT_EQ(run(body, &error), eProcessTickCompleted) << body << ": " << error;
            // Truncating division; the remainder of a negative dividend is
            // first made d - ((-n) rem d).
            s64 a = n;
            if (a < 0)
                a = d - ((-a) % d);
            const s32* words = (const s32*)variable("Vector gVector");
            EXPECT_EQ(words[0], n / d) << n << " / " << d;
            EXPECT_EQ(words[1], (s32)(a % d)) << n << " mod " << d;
            DromelVirtualMachine::unloadAllUserPrograms();
        }
    }
}

// Straight code longer than a run may count, and more of it than the
// decoded list holds, runs as written: counted to the instruction exactly,
// and decoded again whenever the list is full.
TEST_F(DromelInstructions, LongStraightCodeRunsAsWritten)
{
    // "MOVI [fp+8], zero", n additions and the move: n + 2 instructions
    // before the last return, which a run of 10000 reaches for n = 9998.
    auto straight = [](const char* name, int n) {
        std::string f = std::string("func \"void ") + name + "()\"\n  MOVI [fp+8], zero\n";
        for (int i = 0; i < n; i++)
            f += "  ADDI [fp+8], [fp+8], one\n";
        return f + "  MOVI [ri], [fp+8]\n  RET\n";
    };
    struct SCase {
        int n;
        EProcessTickResult result;
    } const kCases[] = {
        { 9998, eProcessTickCompleted },
        { 9999, eProcessTickTooManyInstructions },
    };
    for (const SCase& c : kCases) {
        std::string error;
        // "void run()" returns at once; the long function runs on its own.
        EXPECT_EQ(run("  RET\n" + straight("main", c.n), &error), eProcessTickCompleted) << error;
        EXPECT_EQ(runFunction("void main()", &error), c.result) << c.n << ": " << error;
        if (c.result == eProcessTickCompleted) {
            EXPECT_EQ(intVariable("int gInt"), c.n);
        }
        DromelVirtualMachine::unloadAllUserPrograms();
    }
    // Two functions of 8200 and 8300 instructions fill the decoded list between them.
    std::string error;
    ASSERT_EQ(run("  RET\n" + straight("first", 8200) + straight("second", 8300), &error), eProcessTickCompleted)
        << error;
    for (const char* function : { "void first()", "void second()", "void first()", "void second()" }) {
        EXPECT_EQ(runFunction(function, &error), eProcessTickCompleted) << function << ": " << error;
        EXPECT_EQ(intVariable("int gInt"), function[5] == 'f' ? 8200 : 8300) << function;
    }
}

// Code loaded where unloaded code ran is run as the new code.
TEST_F(DromelInstructions, NewCodeAtTheAddressOfUnloadedCodeRunsAsItself)
{
    for (int value : { 11, 22, 33 }) {
        std::string error;
        EXPECT_EQ(run("  MOVI [ri], " + std::to_string(value), &error), eProcessTickCompleted) << error;
        EXPECT_EQ(intVariable("int gInt"), value);
        DromelVirtualMachine::unloadAllUserPrograms();
    }
}

// Addresses a script names absolutely or through a pointer are checked
// against the memory the machine knows: never its own records or code.
TEST_F(DromelInstructions, AbsoluteAddressesAreChecked)
{
    ASSERT_EQ(run(""), eProcessTickCompleted);
    const DromelThread* thread = DromelVirtualMachine::getThread(0);
    struct SCase {
        u32 address;
        bool known;
    } const kCases[] = {
        { 0, false },
        { 0x8000, false },
        { (u32)(uintptr_t)variable("int gInt"), true },
        { (u32)(uintptr_t)thread->stack, true },
        { (u32)(uintptr_t)DromelVirtualMachine::getCode(), false },
        { (u32)(uintptr_t)thread, false },
        { (u32)(uintptr_t)variable("float kHugeFloat"), true },
        { (u32)(uintptr_t)variable("float kHugeFloat") + 2, false },   // a word would run past it
    };
    for (const SCase& c : kCases) {
        DromelVirtualMachine::unloadAllUserPrograms();
        char body[128];
        snprintf(body, sizeof body, "MOVI [fp+8], %u\n  MOVI [ri], [[fp+8]]", c.address);
        std::string error;
        EXPECT_EQ(run(body, &error), c.known ? eProcessTickCompleted : eProcessTickInvalidPointer) << std::hex
                                                                                                  << c.address;
        EXPECT_EQ(DromelVirtualMachine::isKnownAddress(c.address, 4), c.known);
    }
}

} // namespace

namespace {

// Operands are resolved before the opcode is looked at: RET ignores its
// destination, yet a destination 4 bytes below the outermost frame fails.
TEST_F(DromelMachine, OperandsResolveBeforeTheOpcode)
{
    addProgramText("p", "1\n0\n2\nBEGIN EXPORTS\nC 0 \"void __p_init()\"\nEND EXPORTS\n"
                        "BEGIN CODE\n0 : 0180 fffc\nEND CODE\nEND PROGRAM\n");
    EXPECT_EQ(loadProgram("p"),
              "Error calling initialization function.  Thread didn't complete successfully.  Stack underflow in dest "
              "operand");
    // Opcode 2 and those above 65 are invalid.
    addProgramText("q", "1\n0\n1\nBEGIN EXPORTS\nC 0 \"void __q_init()\"\nEND EXPORTS\n"
                        "BEGIN CODE\n0 : 0042\nEND CODE\nEND PROGRAM\n");
    EXPECT_EQ(loadProgram("q"),
              "Error calling initialization function.  Thread didn't complete successfully.  Invalid opcode 66");
}

} // namespace
