// Script events: binding and calling script and native functions stored as
// property text.

#include "core/io/woxstream_memory.h"
#include "framework/dromel_fixture.h"
#include "framework/eventobj.h"
#include "support/test_support.h"

namespace {

// Binds events to script functions, native functions or constants by their text and runs them on a
// block of 4-byte slots that also carries the answer back. A condition's block starts with its
// answer, a command's with its first argument. A script function finds the block just below its
// frame, so in isBig [fp-8] is the answer and [fp-4] is n. An event is run either by call on the
// caller's block, or by beginCall, filling the returned block, processCall and endCall, which keep
// a call depth shared by all events. The late binding switch is shared as well, so the fixture
// sets it around each test.
const char kEvents[] =
    "func \"void __t_init()\"\n  RET\n"
    // A condition: answers whether its int argument is above 10.
    "func \"bool isBig(int n)\"\n  LTI [fp-8], 10, [fp-4]\n  RET\n"
    "func \"void sleepy(int n)\"\n  CALL native(\"void idle()\"), zero, -1\n  RET\n"
    "var g 4 \"int gValue\"\n";

// The function returns nothing, so slot 0 is its argument. Writing the doubled value back there
// makes the call visible to the test: 21 becomes 42.
void doubleFirstSlot(void* block)
{
    CScriptArgs args(block);
    args.setInt(0, args.getInt(0) * 2);
}

class DromelEvents : public DromelMachine {
protected:
    void SetUp() override
    {
        // The machine has to be up before anything is exported or loaded.
        DromelMachine::SetUp();
        // The switch is static and LateBinding turns it off, so it is set here and again in
        // TearDown, whatever the last test left behind.
        CEventBase::allowLateBinding = true;
        DromelVirtualMachine::exportNativeFunction(nullptr, "void doubleIt(int n)", doubleFirstSlot);
        load("t", kEvents);
    }
    void TearDown() override
    {
        CEventBase::allowLateBinding = true;
        DromelMachine::TearDown();
    }
};

TEST_F(DromelEvents, CallsAnswerThroughTheirBlock)
{
    struct SCase {
        const char* text;
        bool condition;
        // In bytes: 8 for a condition with its answer and one int, 4 for a command with the int
        // alone.
        int frameSize;
        u32 argument;
        u32 first;    // the first slot after the call
    } const kCases[] = {
        { "False", true, 8, 55, 0 },   // constants need no lookup
        { "TRUE", true, 8, 55, 1 },
        { "", true, 8, 55, 0 },
        { "", false, 4, 55, 55 },      // an empty command calls nothing
        { "bool isBig(int n)", true, 8, 11, 1 },
        { "bool isBig(int n)", true, 8, 10, 0 },
        { "void doubleIt(int)", false, 4, 21, 42 },
    };
    for (const SCase& c : kCases) {
        // Both kinds are built with the case's frame size, and the reference below picks the one
        // to test.
        CEventCommand command("", c.frameSize);
        CEventCondition condition("", c.frameSize);
        CEventBase& event = c.condition ? (CEventBase&)condition : (CEventBase&)command;
        event.setData(c.text);
        // A condition's answer slot starts with a pattern that is neither 0 nor 1, so an expected
        // 0 must really have been written. A command has its argument there instead.
        u32 block[2] = { c.condition ? 0xAAAAAAAAu : c.argument, c.argument };
        DynamicString error;
        EXPECT_TRUE(event.call(block, c.frameSize, &error)) << c.text << ": " << (const char*)error;
        EXPECT_EQ(block[0], c.first) << c.text << " " << c.argument;
    }
}

TEST_F(DromelEvents, Failures)
{
    struct SCase {
        const char* text;
        bool condition;
        int frameSize;
        // Differs from the event's own frame size only in the mismatch case.
        int callSize;
        const char* error;
    } const kCases[] = {
        { "true", false, 4, 4,
          "Call of event true failed.'true' or 'false' constants are only allowed for event conditions, not event "
          "commands." },
        { "bool isBig(int n)", true, 8, 4,
          "Call of event bool isBig(int n) failed.STACK FRAME SIZE MISMATCH!!  Expected stack frame to be 8 bytes, "
          "received 4 bytes" },
        { "int gValue", false, 4, 4, "Call of event int gValue failed.'int gValue' is not a function.  (It is a symbol "
                                     "of kind #68.)" },
        { "void sleepy(int n)", false, 4, 4,
          "Call of event void sleepy(int n) failed.Event call became idle - the function did not complete in one "
          "frame." },
    };
    for (const SCase& c : kCases) {
        CEventCommand command("", c.frameSize);
        CEventCondition condition("", c.frameSize);
        CEventBase& event = c.condition ? (CEventBase&)condition : (CEventBase&)command;
        event.setData(c.text);
        u32 block[2] = {};
        DynamicString error;
        // An event must finish within its call. sleepy goes idle, so it is reported as a failure
        // and not resumed later.
        EXPECT_FALSE(event.call(block, c.callSize, &error)) << c.text;
        EXPECT_STREQ(error, c.error);
    }
    // The idle script thread was killed.
    for (int i = 0; i < kDromelMaxThreads; i++)
        EXPECT_FALSE(DromelVirtualMachine::isThreadLive(i));
}

TEST_F(DromelEvents, LateBinding)
{
    CEventCommand command("", 4);
    command.setData("void later(int n)");
    DynamicString error;
    // While late binding is allowed, an unknown name is no error at setup; the event just stays
    // unbound.
    EXPECT_TRUE(command.setup((String&)error));
    EXPECT_EQ(command.getKind(), eEventUnbound);
    // With the switch off, the call's own lookup of the missing function becomes an error.
    CEventBase::allowLateBinding = false;
    u32 block = 0;
    EXPECT_FALSE(command.call(&block, 4, &error));
    EXPECT_STREQ(error, "Call of event void later(int n) failed.Function 'void later(int n)' not found");

    // Without an error string the failure is a warning.
    std::string output = captureReport([&] { EXPECT_FALSE(command.call(&block, 4, nullptr)); });
    EXPECT_NE(output.find("WARNING: Call of event 'void later(int n)' failed.  Function 'void later(int n)' not found"),
              std::string::npos);
}

// A native function named by address must be one the machine exported; an
// address that is not is an error, never a jump.
TEST_F(DromelEvents, NativeAddressesAreChecked)
{
    CEventCommand forged("", 4);
    // Setting an address makes the event native without a check; the check comes with the call.
    forged.setFunctionAddress(0x7FFF0000);
    EXPECT_EQ(forged.getKind(), eEventNative);
    u32 block = 0;
    DynamicString error;
    EXPECT_FALSE(forged.call(&block, 4, &error));
    // The two spaces surround the event's text, which is empty here.
    EXPECT_STREQ(error, "Call of event  failed.Function 7FFF0000 is not an exported native function");

    // A native begun with a frame larger than its call buffer is refused.
    CEventCommand large("", CEventBase::kNativeBufferBytes + 4);
    large.setData("void doubleIt(int)");
    // A refused begin does not count as a call, so the depth stays 0 and no endCall is due.
    EXPECT_EQ(large.beginCall(error), nullptr);
    EXPECT_STREQ(error, "A frame of 132 bytes does not fit the native call buffer of 128 bytes");
    EXPECT_EQ(CEventBase::getCallDepth(), 0);

    // A native whose block is larger than the event's frame is not called.
    CEventCommand small("", 0);
    small.setData("void doubleIt(int)");
    // The null block is never read, because the sizes are compared before the native runs.
    EXPECT_FALSE(small.call(nullptr, 0, &error));
    EXPECT_STREQ(error,
                 "Call of event void doubleIt(int) failed.The native function's 4 bytes of arguments do not fit the event's 0");
}

TEST_F(DromelEvents, BeginProcessEnd)
{
    CEventCondition condition("", 8);
    condition.setData("bool isBig(int n)");
    DynamicString error;
    u8* block = (u8*)condition.beginCall(error);
    ASSERT_NE(block, nullptr) << (const char*)error;
    EXPECT_EQ(CEventBase::getCallDepth(), 1);
    u32 n = 12;
    // The argument follows the 4-byte answer, so n goes to byte 4; 12 is above 10 and gives 1.
    memcpy(block + 4, &n, 4);
    EXPECT_TRUE(condition.processCall(error));
    u32 result;
    // Read before endCall, while the block still belongs to this call.
    memcpy(&result, block, 4);
    EXPECT_EQ(result, 1u);
    condition.endCall();
    EXPECT_EQ(CEventBase::getCallDepth(), 0);
}

TEST_F(DromelEvents, BinaryForm)
{
    // A 4-byte version, low byte first, then the text with its terminator: 9 bytes padded to 12.
    // The marker 0xEE at byte 16 shows where reading stopped.
    const u8 bytes[] = { 1, 0, 0, 0, 'v', 'o', 'i', 'd', ' ', 'f', '(', ')', 0, 0, 0, 0, 0xEE };
    CInStreamMemory in(bytes, sizeof bytes);
    CEventCommand command("", 0);
    // Gives the event a binding first, so that the kind checked below proves that loading text
    // discards it.
    command.setFunctionAddress(0x20);
    EXPECT_TRUE(command.loadBinary(in));
    EXPECT_STREQ(command.getData(), "void f()");
    EXPECT_EQ(command.getKind(), eEventUnbound);
    EXPECT_EQ(in.getChar(), 0xEE);   // the text was padded to a multiple of 4

    // Two bytes end inside the version, which is an ordinary failure, unlike a wrong version.
    CInStreamMemory shortStream(bytes, 2);
    EXPECT_FALSE(command.loadBinary(shortStream));
}

TEST(DromelEventsDeathTest, FatalErrors)
{
    const u8 bytes[] = { 2, 0, 0, 0, 0 };
    EXPECT_DEATH(
        {
            CInStreamMemory in(bytes, sizeof bytes);
            CEventCommand command("", 0);
            command.loadBinary(in);
        },
        "CEventBase::loadBinary - Bad version 2 must be 1");
    // The loop begins one call more than the limit and never ends any, so the last one overflows.
    // The machine is started inside the statement because this test has no fixture.
    EXPECT_DEATH(
        {
            DromelVirtualMachine::init();
            DromelVirtualMachine::exportNativeFunction(nullptr, "void doubleIt(int n)", doubleFirstSlot);
            CEventCommand command("", 4);
            command.setData("void doubleIt(int)");
            DynamicString error;
            for (int i = 0; i <= CEventBase::kMaxCallDepth; i++)
                command.beginCall(error);
        },
        "CEventBase::beginCall - call stack overflow calling 'void doubleIt\\(int\\)'");
}

} // namespace
