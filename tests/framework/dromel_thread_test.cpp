// Script threads: the tick, idle(), limits, reports, destructors, handlers
// and the thread natives.

#include "framework/dromel_fixture.h"
#include "support/test_support.h"

namespace {

// Each test starts with an empty machine from DromelMachine and its own list of exception reports;
// frame() and start() wrap the two steps nearly every test repeats.
class DromelThreads : public DromelMachine {
protected:
    void SetUp() override
    {
        DromelMachine::SetUp();
        // The list is static and so outlives each test object: without this, a report from one
        // test would still be there in the next.
        reports.clear();
        DromelVirtualMachine::scriptExceptionReporter = [](const char* report) { reports.push_back(report); };
    }
    // One frame as the game base runs it: a failed run's thread is killed.
    EProcessTickResult frame(std::string* error = nullptr)
    {
        // processTick() runs threads only on the time slice handed out here. Calling it again
        // without a new beginTick() runs nothing, as the first test checks.
        DromelVirtualMachine::beginTick(1.0f / 30.0f);
        DynamicString why;
        EProcessTickResult r = DromelVirtualMachine::processTick(why);
        // Failures are the results below zero; completed and yielded are not. The failed thread is
        // still the current one when processTick() returns, so it has to be killed here, before
        // another tick selects a different thread.
        if (r < 0)
            DromelVirtualMachine::killThread(DromelVirtualMachine::getCurrentThreadIndex());
        if (error)
            *error = (const char*)why;
        return r;
    }
    // Creates a thread of the first loaded program and returns its index. Nothing of the function
    // runs until the next frame(). A failed creation is only an EXPECT, so the test goes on with a
    // negative index.
    int start(const char* function)
    {
        DynamicString why;
        int index = DromelVirtualMachine::createThread(function, 0, DromelVirtualMachine::getProgram(1), why);
        EXPECT_GE(index, 0) << (const char*)why;
        return index;
    }
    // Static because the reporter set in SetUp() is a lambda that captures nothing, and so has no
    // fixture object to reach.
    static std::vector<std::string> reports;
};

std::vector<std::string> DromelThreads::reports;

// countA() and countB() add one to their own variable and then idle, so each variable counts the
// slices its thread was given. spin() calls deeper(), which jumps to itself for ever; the extra
// call gives the failure a call stack of two entries to report.
const char kCounters[] =
    "var a 4 \"int gA\"\n"
    "var b 4 \"int gB\"\n"
    "func \"void __t_init()\"\n  RET\n"
    "func \"void countA()\"\n"
    "loopA:\n"
    "  ADDI [a], [a], one\n"
    "  CALL native(\"void idle()\"), zero, -1\n"
    "  JMP loopA\n"
    "func \"void countB()\"\n"
    "loopB:\n"
    "  ADDI [b], [b], one\n"
    "  CALL native(\"void idle()\"), zero, -1\n"
    "  JMP loopB\n"
    "func \"void spin()\"\n"
    "  CALL code(\"void deeper()\"), 8, zero\n"
    "  RET\n"
    "func \"void deeper()\"\n"
    "spin:\n"
    "  JMP spin\n";

TEST_F(DromelThreads, IdleEndsTheSliceAndResumesNextFrame)
{
    load("t", kCounters);
    start("void countA()");
    start("void countB()");
    // Each frame gives both threads one slice, and each slice is one turn of the loop: after three
    // frames both counters stand at 3. Had idle() not ended the slice, they would have run far
    // beyond that.
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(frame(), eProcessTickYielded);
    EXPECT_EQ(intVariable("int gA"), 3);
    EXPECT_EQ(intVariable("int gB"), 3);
    // No slice, no run.
    DynamicString why;
    EXPECT_EQ(DromelVirtualMachine::processTick(why), eProcessTickYielded);
    EXPECT_EQ(intVariable("int gA"), 3);
}

TEST_F(DromelThreads, AnInfiniteLoopFailsAndTheOthersGoOn)
{
    load("t", kCounters);
    start("void countA()");
    int spinner = start("void spin()");
    std::string error;
    std::string output = captureReport([&] {
        EProcessTickResult r = eProcessTickYielded;
        // The failure may come in the first or the second frame. The test on r stops the loop at
        // the failing result, which another frame would overwrite.
        for (int i = 0; i < 2 && r >= 0; i++)
            r = frame(&error);
        EXPECT_EQ(r, eProcessTickTooManyInstructions);
    });
    EXPECT_EQ(error, "Infinite loop.  (Missing idle() call?)");
    EXPECT_FALSE(DromelVirtualMachine::isThreadLive(spinner));
    // The report names the failing function's program, then its caller's.
    const int deeper = DromelVirtualMachine::findExport("void deeper()")->value;
    // The caller's line in the report is a return address, not the address of the CALL: the CALL
    // is the first instruction of spin(), so execution would resume four words after its start.
    const int spin = DromelVirtualMachine::findExport("void spin()")->value;
    char innermost[32], caller[32];
    snprintf(innermost, sizeof innermost, "%04X: t", deeper);
    snprintf(caller, sizeof caller, "%04X: t", spin + 4);   // after the 4-word CALL
    EXPECT_NE(output.find("** DROMEL EXCEPTION **\nInfinite loop.  (Missing idle() call?)\n"), std::string::npos)
        << output;
    EXPECT_NE(output.find(std::string(innermost) + "\n" + caller + "\n"), std::string::npos) << output;
    // The reporter is called once and gets the message with the innermost address only, while the
    // debug output holds the whole stack.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], std::string("Infinite loop.  (Missing idle() call?)\n") + innermost);

    // Read instead of assumed, since the number of slices countA() had before the failure is not
    // fixed. From here each frame must add exactly one, which shows that the failed thread no
    // longer takes part.
    int counted = intVariable("int gA");
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(frame(), eProcessTickYielded);
    EXPECT_EQ(intVariable("int gA"), counted + 3);
}

TEST_F(DromelThreads, ThirtyThreeThreadsAreTooMany)
{
    load("t", kCounters);
    // Fills every thread slot. The listing below runs from thread 0 to thread 31, so there are 32
    // slots and the next creation is the 33rd.
    for (int i = 0; i < kDromelMaxThreads; i++)
        start("void countA()");
    DynamicString why;
    std::string output = captureReport([&] {
        EXPECT_EQ(DromelVirtualMachine::createThread("void countB()", 0, nullptr, why), -1);
    });
    EXPECT_STREQ(why, "Too many threads already active.  (See debug output for list of active threads)");
    EXPECT_NE(output.find("DROMEL: Too many theads active.  List of active threads:\nThread 0 call stack:\n"),
              std::string::npos);
    EXPECT_NE(output.find("Thread 31 call stack:\n"), std::string::npos);
}

TEST_F(DromelThreads, CreationChecksItsArguments)
{
    load("t", kCounters);
    // Function addresses run from 1 to 65535 and frame sizes from 0 to 4088, so the cases sit just
    // outside each end. The two frame size cases use address 1, which is in range, so that the
    // frame size is what gets refused.
    struct SCase {
        int address;
        int frameSize;
        const char* error;
    } const kCases[] = {
        { 0, 0, "Invalid VM function address 00000000" },
        { 65536, 0, "Invalid VM function address 00010000" },
        { 1, -4, "Invalid thread frame size -4 (0 to 4088 bytes)" },
        { 1, 4092, "Invalid thread frame size 4092 (0 to 4088 bytes)" },
    };
    for (const SCase& c : kCases) {
        DynamicString why;
        EXPECT_EQ(DromelVirtualMachine::createThread(c.address, c.frameSize, nullptr, why), -1);
        EXPECT_STREQ(why, c.error);
    }
    DynamicString why;
    EXPECT_EQ(DromelVirtualMachine::createThread("void nothing()", 0, nullptr, why), -1);
    EXPECT_STREQ(why, "'void nothing()' not found");
    // This name is found, unlike the one before, but it exports a variable: the lookup succeeds
    // and the kind of the export is refused, with a message of its own.
    EXPECT_EQ(DromelVirtualMachine::createThread("int gA", 0, nullptr, why), -1);
    EXPECT_STREQ(why, "'int gA' is not a VM function");
}

// Each destructor multiplies gOrder by ten and adds its own digit, and the handler does the same
// with 7. Read from left to right, the digits of gOrder therefore give the order in which they
// ran.
const char kDestructors[] =
    "var order 4 \"int gOrder\"\n"
    "func \"void __t_init()\"\n  RET\n"
    "func \"void dtorOne(int v)\"\n"
    "  MULI [order], [order], 10\n  ADDI [order], [order], 1\n  RET\n"
    "func \"void dtorTwo(int v)\"\n"
    "  MULI [order], [order], 10\n  ADDI [order], [order], 2\n  RET\n"
    "func \"void scoped()\"\n"
    "  CTR [fp+8], zero, code(\"void dtorOne(int v)\")\n"
    "  CTR [fp+12], zero, code(\"void dtorTwo(int v)\")\n"
    "  RET\n"
    "func \"void guarded()\"\n"
    "  CTR [fp+8], zero, code(\"void dtorOne(int v)\")\n"
    "  TRY handler\n"
    "  CALL native(\"void idle()\"), zero, -1\n"
    "  RET\n"
    "handler:\n"
    "  MULI [order], [order], 10\n  ADDI [order], [order], 7\n"
    "  RET\n"
    "func \"void unguarded()\"\n"
    "  CTR [fp+8], zero, code(\"void dtorTwo(int v)\")\n"
    "  CALL native(\"void idle()\"), zero, -1\n"
    "  RET\n";

TEST_F(DromelThreads, DestructorsRunLastRegisteredFirst)
{
    load("t", kDestructors);
    // scoped() registers dtorOne and then dtorTwo. On return dtorTwo runs first, 0 * 10 + 2 = 2,
    // then dtorOne, 2 * 10 + 1 = 21; the opposite order would give 12.
    EXPECT_EQ(runFunction("void scoped()"), eProcessTickCompleted);
    EXPECT_EQ(intVariable("int gOrder"), 21);
}

TEST_F(DromelThreads, ExceptionHandlers)
{
    load("t", kDestructors);
    DynamicString why;
    // The handler runs after the destructors registered inside its block.
    int guarded = start("void guarded()");
    // Runs guarded() as far as its idle(), so that the destructor and the TRY are both registered
    // when the exception is raised.
    frame();
    // As a cinematic skip during the next frame's script step.
    DromelVirtualMachine::beginTick(1.0f / 30.0f);
    // The exception is raised on whichever thread is selected, so the selection has to come first.
    DromelVirtualMachine::selectThread(guarded);
    EXPECT_EQ(DromelVirtualMachine::handleExceptionOnCurrentThread(why), eProcessTickCompleted);
    // The handler ran on (7) and returned from the thread, whose remaining
    // destructor, registered before the TRY, ran last (1).
    EXPECT_EQ(intVariable("int gOrder"), 71);
    EXPECT_FALSE(DromelVirtualMachine::isThreadLive(guarded));

    int unguarded = start("void unguarded()");
    frame();
    DromelVirtualMachine::selectThread(unguarded);
    // Without a TRY the thread is ended all the same and the result is still "completed". Only the
    // message tells this case from a handled exception, so a caller can't go by the result alone.
    EXPECT_EQ(DromelVirtualMachine::handleExceptionOnCurrentThread(why), eProcessTickCompleted);
    EXPECT_STREQ(why, "Unhandled exception");
    EXPECT_FALSE(DromelVirtualMachine::isThreadLive(unguarded));

    // Index -1 selects no thread. The call then touches none and says so in the message, again
    // with the result "completed".
    DromelVirtualMachine::selectThread(-1);
    EXPECT_EQ(DromelVirtualMachine::handleExceptionOnCurrentThread(why), eProcessTickCompleted);
    EXPECT_STREQ(why, "No thread selected");
}

// quick() leaves a countable mark and ends, waiter() idles once and then ends. In selfKill() the
// CALL's last operand, 8, places the argument block at fp+8: its first word receives the result,
// so the handle to kill goes into the next word, fp+12.
const char kThreadNatives[] =
    "var r 4 \"int gR\"\n"
    "var h 4 \"int gH\"\n"
    "func \"void __t_init()\"\n  RET\n"
    "func \"void quick()\"\n  ADDI [r], [r], one\n  RET\n"
    "func \"void waiter()\"\n  CALL native(\"void idle()\"), zero, -1\n  RET\n"
    "func \"void selfKill()\"\n"
    "  MOVI [fp+12], [h]\n"
    "  CALL native(\"bool killThreadByHandle(int)\"), zero, 8\n"
    "  MOVI [r], 99\n"
    "  RET\n";

TEST_F(DromelThreads, BeginThread)
{
    load("t", kThreadNatives);
    // beginThread() takes the address of a function, not its name, so the addresses come from the
    // export table.
    const u32 quick = (u32)DromelVirtualMachine::findExport("void quick()")->value;
    const u32 waiter = (u32)DromelVirtualMachine::findExport("void waiter()")->value;
    // A function that ends without idle() runs to its end at once: handle 0.
    EXPECT_EQ(DromelVirtualMachine::beginThread(quick, false), 0u);
    EXPECT_EQ(intVariable("int gR"), 1);
    u32 first = DromelVirtualMachine::beginThread(waiter, false);
    EXPECT_NE(first, 0u);
    EXPECT_EQ(DromelVirtualMachine::beginThread(waiter, false), 0u);   // still alive: no duplicate
    // Passing true allows a second thread of a function that already has one. Handles grow with
    // each new thread, so the later one is the greater.
    u32 second = DromelVirtualMachine::beginThread(waiter, true);
    EXPECT_GT(second, first);
    // An invalid address also gives 0, with a warning. Zero can thus mean finished at once,
    // already running or refused, where createThread() reports failure with -1.
    std::string output = captureReport([&] { EXPECT_EQ(DromelVirtualMachine::beginThread(0x10000, true), 0u); });
    EXPECT_NE(output.find("WARNING: beginThread() called with invalid VM function address 00010000"), std::string::npos);
}

TEST_F(DromelThreads, FindAndKillThreadsByFunction)
{
    load("t", kThreadNatives);
    const u32 waiter = (u32)DromelVirtualMachine::findExport("void waiter()")->value;
    // Kept in the order of creation, which is the order in which the search below has to find the
    // threads.
    u32 handles[3];
    for (u32& h : handles) {
        h = DromelVirtualMachine::beginThread(waiter, true);
        ASSERT_NE(h, 0u);
    }
    // Script natives take their arguments in a block: [result, function, start].
    const DromelExport* find = DromelVirtualMachine::findExport("int findThreadByFunction((void()),int)");
    const DromelExport* kill = DromelVirtualMachine::findExport("int killThreadByFunction((void()))");
    ASSERT_TRUE(find && kill);
    struct SCase {
        // The search goes on behind this handle: 0 starts at the beginning and gives the first
        // thread, the first handle gives the second, and the last has nothing behind it, so the
        // answer is 0. A script can walk all threads of a function by passing each answer back in.
        u32 after;
        u32 expected;
    } const kCases[] = { { 0, handles[0] }, { handles[0], handles[1] }, { handles[2], 0 } };
    for (const SCase& c : kCases) {
        u32 block[3] = { 0, waiter, c.after };
        DynamicString why;
        ASSERT_TRUE(DromelVirtualMachine::callNativeFunction((u32)find->value, block, why));
        EXPECT_EQ(block[0], c.expected);
    }
    // The kill function takes one argument, so its block is a word shorter. The first word comes
    // back as the number of threads killed, all three here.
    u32 block[2] = { 0, waiter };
    DynamicString why;
    ASSERT_TRUE(DromelVirtualMachine::callNativeFunction((u32)kill->value, block, why));
    EXPECT_EQ(block[0], 3u);
    EXPECT_EQ(DromelVirtualMachine::findThreadByHandle(handles[1]), -1);
}

TEST_F(DromelThreads, AThreadThatKillsItselfStops)
{
    load("t", kThreadNatives);
    // The handle exists only once the thread does, so it is written into gH between creation and
    // the first frame, which is when selfKill() reads it.
    int index = start("void selfKill()");
    *(s32*)variable("int gH") = (s32)DromelVirtualMachine::getThread(index)->handle;
    // The result is not a failure, so frame() does not kill the thread: if it is dead afterwards,
    // it was the script's own call that did it.
    EXPECT_EQ(frame(), eProcessTickYielded);
    EXPECT_FALSE(DromelVirtualMachine::isThreadLive(index));
    EXPECT_EQ(intVariable("int gR"), 0);   // the instruction after the call never ran
}

TEST_F(DromelThreads, SynchronousRunsMustFinish)
{
    load("t", kThreadNatives);
    std::string error;
    // A synchronous run has no later frame in which to resume, so a function that idles is
    // reported as an error although the tick result is merely "yielded".
    EXPECT_EQ(runFunction("void waiter()", &error), eProcessTickYielded);
    EXPECT_EQ(error, "Thread did not complete immediately, idle() was called.");

    // The initialisation function is found by the program's name, __i_init for program "i", and
    // idles here where it must run to its end.
    addProgram("i", "func \"void __i_init()\"\n  CALL native(\"void idle()\"), zero, -1\n  RET\n");
    // The load fails with a text, not a result code. The loop that follows looks at every slot, so
    // it also covers the waiter() thread from the run above.
    EXPECT_EQ(loadProgram("i"),
              "Error calling initialization function.  Initialization function thread didn't finish immediately, and "
              "entered idle state??");
    // The initialisation thread is released whatever its result.
    for (int i = 0; i < kDromelMaxThreads; i++)
        EXPECT_FALSE(DromelVirtualMachine::isThreadLive(i));
}

// Destructors that register destructors on their own threads would
// multiply without end: they stop at a fixed depth, with a warning.
TEST_F(DromelThreads, NestedScriptDestructorsAreBounded)
{
    // Each multiply() registers two more of itself in its own frame, so every level of nesting
    // runs twice as many destructors as the one before.
    load("t", "var count 4 \"int gCount\"\n"
              "func \"void __t_init()\"\n  RET\n"
              "func \"void multiply(int v)\"\n"
              "  CTR [fp+8], zero, code(\"void multiply(int v)\")\n"
              "  CTR [fp+12], zero, code(\"void multiply(int v)\")\n"
              "  ADDI [count], [count], one\n"
              "  RET\n"
              "func \"void run()\"\n"
              "  CTR [fp+8], zero, code(\"void multiply(int v)\")\n"
              "  RET\n");
    std::string output = captureReport([] { EXPECT_EQ(runFunction("void run()"), eProcessTickCompleted); });
    // run() registers one destructor, and the levels below it run 2, 4 and 8: 15 in all. The
    // sixteen registered by the fourth level never add to the count, so the nesting stops there.
    EXPECT_EQ(intVariable("int gCount"), 1 + 2 + 4 + 8);
    EXPECT_NE(output.find("too many nested script destructors"), std::string::npos);
}

// Two threads that give each other a new slice through their slice
// references cannot hold the frame: the tick ends after a bounded number
// of runs.
TEST_F(DromelThreads, ThreadsCannotKeepTheTickRunning)
{
    // Each thread publishes the reference to its own time slice in sa or sb, then writes 1.0
    // through the other's reference before it idles. The BEQI skips that write while the other
    // reference is still zero: a() runs first, before b() has published anything, and would
    // otherwise write through address 0.
    load("t", "var sa 4 \"int gSliceA\"\nvar sb 4 \"int gSliceB\"\nvar runs 4 \"int gRuns\"\n"
              "func \"void __t_init()\"\n  RET\n"
              "func \"void a()\"\n"
              "  MOVI [sa], [global(\"@float gTimeSlice\")]\n"
              "loopA:\n"
              "  ADDI [runs], [runs], one\n"
              "  MOVI [fp+8], [sb]\n"
              "  BEQI idleA, [fp+8], zero\n"
              "  MOVI [[fp+8]], 1.0\n"
              "idleA:\n"
              "  CALL native(\"void idle()\"), zero, -1\n"
              "  JMP loopA\n"
              "func \"void b()\"\n"
              "  MOVI [sb], [global(\"@float gTimeSlice\")]\n"
              "loopB:\n"
              "  ADDI [runs], [runs], one\n"
              "  MOVI [fp+8], [sa]\n"
              "  BEQI idleB, [fp+8], zero\n"
              "  MOVI [[fp+8]], 1.0\n"
              "idleB:\n"
              "  CALL native(\"void idle()\"), zero, -1\n"
              "  JMP loopB\n");
    start("void a()");
    start("void b()");
    EXPECT_EQ(frame(), eProcessTickYielded);
    // gRuns counts the runs of both threads together. With 32 thread slots the limit is 32 * 16 =
    // 512 runs in one tick, after which the frame ends as an ordinary yield.
    EXPECT_EQ(intVariable("int gRuns"), kDromelMaxThreads * 16);
}

} // namespace
