// Script threads: creation and release, the frame's tick, synchronous runs,
// destructors, exception handlers and the reports of failed runs.

#include <string.h>

#include "core/memory/debug_print.h"
#include "core/memory/profile.h"
#include "core/text/strutil.h"
#include "core/timefact.h"
#include "framework/dromel_internal.h"

// Runs script threads out of a fixed table, in which a slot is free while its code address is
// negative. beginTick hands every live thread the frame's time, and processTick then selects
// runnable threads one at a time and runs them until no slice is above zero. selectThread keeps
// the current index, the slice pointer and the 32-bit slice word in step, so code that runs a
// thread inside another must restore the earlier selection. Each thread carries a stack of
// destructors and try markers, which is unwound on release and on exceptions; script destructors
// in turn borrow a slot of the same table.
float gDromelZeroTimeSlice;
float* gTimeSlice = &gDromelZeroTimeSlice;
// What "@float gTimeSlice" names: the 32-bit address of the selected slice.
u32 gDromelTimeSliceWord;

namespace {

ProfileTag gTagProcessTick("DromelVirtualMachine_processTick");
ProfileTag gTagProcessCurrentThread("DromelVirtualMachine_processCurrentThread");

// Threads can give each other slices through their slice references; a tick
// stops after this many runs so that two such threads cannot hold the frame.
const int kMaxRunsPerTick = kDromelMaxThreads * 16;

// Call-stack entries of a report.
const int kMaxCallStackEntries = kDromelStackBytes / 8;

// A script destructor runs on a thread of its own, whose release runs its
// own destructors: without a bound, destructors that register destructors
// multiply. One unwinding (of a thread, a program, or a single DTR) runs at
// most this many script destructors, nested at most this deep.
const int kDestructorRunsPerUnwinding = 64;
const int kMaxDestructorDepth = 4;
int gDestructorDepth;
int gDestructorBudget;
bool gInUnwinding;

// Marks the span of one unwinding. Only the outermost object refills the budget and clears the
// flag, so nested unwindings draw on the same 64 runs instead of starting again at 64.
class CUnwinding {
public:
    CUnwinding() : outer(!gInUnwinding)
    {
        if (outer) {
            gInUnwinding = true;
            gDestructorBudget = kDestructorRunsPerUnwinding;
        }
    }
    ~CUnwinding()
    {
        if (outer)
            gInUnwinding = false;
    }

private:
    bool outer;
};

} // namespace

DromelThread* DromelVirtualMachine::getThread(int index)
{
    return threadList && index >= 0 && index < kDromelMaxThreads ? &threadList[index] : nullptr;
}

// The result is always above zero, so a thread run on the spot counts as runnable even when the
// frame time is 0; it then gets 1/60 second.
float DromelVirtualMachine::getSynchronousSlice()
{
    float dt = getUnscaledFrameTime();
    return dt > 0.0f ? dt : 1.0f / 60.0f;
}

void DromelVirtualMachine::selectThread(int index)
{
    // With no valid thread, the pointer goes to the spare slice stored after the last thread's, or
    // to the static one while script memory is absent. It is zeroed, and gTimeSlice can be written
    // through at any time.
    if (!threadList || index < 0 || index >= kDromelMaxThreads) {
        currentThreadIndex = -1;
        gTimeSlice = gDromelScriptMemory ? &gDromelScriptMemory->timeSlices[kDromelMaxThreads] : &gDromelZeroTimeSlice;
        *gTimeSlice = 0.0f;
    } else {
        currentThreadIndex = index;
        // Not reset on deselection, because processTick starts its search from here.
        lastSelectedThreadIndex = index;
        gTimeSlice = threadList[index].timeSlice;
    }
    gDromelTimeSliceWord = dromelAddress(gTimeSlice);
}

// Takes the first free slot and builds the starting stack: frameSize zeroed argument bytes, then
// an 8-byte frame record. Returns the slot index, or -1 with the reason in error. The thread is
// not run here, and its slice of zero keeps it out of the tick until it is given time.
int DromelVirtualMachine::createThread(int codeAddress, int frameSize, DromelProgram* program, String& error)
{
    if (!threadList) {
        error = "The script machine is not running";
        return -1;
    }
    // Address 0 is refused along with everything past the code area.
    if (codeAddress < 1 || codeAddress >= kDromelCodeWords) {
        error.printf("Invalid VM function address %08X", codeAddress);
        return -1;
    }
    // The argument area and the outermost frame record must fit the stack.
    if (frameSize < 0 || frameSize > kDromelMaxFrameSize) {
        error.printf("Invalid thread frame size %d (0 to %d bytes)", frameSize, kDromelMaxFrameSize);
        return -1;
    }
    int index = 0;
    while (index < kDromelMaxThreads && threadList[index].codeAddress >= 0)
        index++;
    // The table is full, so the call stack of each thread is printed to show what occupies the
    // slots.
    if (index == kDromelMaxThreads) {
        debugPrintf("DROMEL: Too many theads active.  List of active threads:\n");
        DynamicString entries[kMaxCallStackEntries];
        for (int i = 0; i < kDromelMaxThreads; i++) {
            debugPrintf("Thread %d call stack:\n", i);
            int n = getCallStack(i, entries, kMaxCallStackEntries);
            for (int k = 0; k < n; k++)
                debugPrintf("%s\n", (const char*)entries[k]);
        }
        error = "Too many threads already active.  (See debug output for list of active threads)";
        return -1;
    }
    DromelThread& t = threadList[index];
    t.program = program;
    t.codeAddress = codeAddress;
    // codeAddress can change later, while this keeps the starting function for beginThread's
    // duplicate check.
    t.entryFunction = codeAddress;
    t.frameOffset = frameSize;
    t.destructorCount = 0;
    *t.timeSlice = 0.0f;
    memset(t.stack, 0, frameSize);
    // Return address and previous frame are both -1, which ends the walk in getCallStack. With a
    // frameSize of 4, the argument is at bytes 0 to 3, the return address at 4 and the previous
    // frame at 8.
    dromelStore(t.stack + frameSize, 0xFFFFFFFFu);
    dromelStore(t.stack + frameSize + 4, 0xFFFFFFFFu);
    // Zero means "no thread", so the counter skips it when it wraps.
    if (++nextHandle == 0)
        nextHandle = 1;
    t.handle = nextHandle;
    return index;
}

int DromelVirtualMachine::createThread(const char* functionText, int frameSize, DromelProgram* program, String& error)
{
    // Resolves the name to an export and accepts only script code, whose value is the address to
    // start at.
    const DromelExport* e = findExport(functionText);
    if (!e) {
        error.printf("'%s' not found", functionText);
        return -1;
    }
    if (e->kind != DromelExport::eCode) {
        error.printf("'%s' is not a VM function", functionText);
        return -1;
    }
    return createThread(e->value, frameSize, program, error);
}

void DromelVirtualMachine::unwindDestructors(DromelDestructorStackEntry* stack, s32* count)
{
    CUnwinding unwinding;
    while (*count > 0) {
        // The entry is copied and popped before its destructor runs, so a nested unwinding of the
        // same stack cannot run it a second time.
        DromelDestructorStackEntry entry = stack[--*count];
        destructVariable(entry);
    }
}

void DromelVirtualMachine::releaseThread(int index)
{
    DromelThread& t = threadList[index];
    // Must come first: while codeAddress is still set the slot counts as taken, so a script
    // destructor's thread is created in another slot and cannot overwrite this one.
    unwindDestructors(t.destructors, &t.destructorCount);
    t.program = nullptr;
    t.codeAddress = -1;
    t.entryFunction = -1;
    t.handle = 0;
    t.frameOffset = 0;
    *t.timeSlice = 0.0f;
    t.destructorCount = 0;
}

void DromelVirtualMachine::killThread(int index)
{
    // A free slot or an index out of range is ignored.
    if (getThread(index) && threadList[index].codeAddress >= 0)
        releaseThread(index);
}

void DromelVirtualMachine::killAllThreads()
{
    for (int i = 0; i < kDromelMaxThreads; i++)
        killThread(i);
}

int DromelVirtualMachine::findThreadByHandle(u32 handle)
{
    // Released threads hold handle 0, so 0 must never match.
    if (!threadList || handle == 0)
        return -1;
    for (int i = 0; i < kDromelMaxThreads; i++) {
        if (threadList[i].codeAddress >= 0 && threadList[i].handle == handle)
            return i;
    }
    return -1;
}

// ---- The tick --------------------------------------------------------------------------

void DromelVirtualMachine::beginTick(float dt)
{
    selectThread(-1);
    if (!threadList)
        return;
    // Sets the slice rather than adding to it, so time left from an earlier frame is dropped.
    for (int i = 0; i < kDromelMaxThreads; i++) {
        if (threadList[i].codeAddress >= 0)
            *threadList[i].timeSlice = dt;
    }
}

EProcessTickResult DromelVirtualMachine::processTick(String& error)
{
    if (!threadList)
        return eProcessTickYielded;
    PROFILE_ENTER(gTagProcessTick);
    // Fixed for the whole tick. If it is 3, each search looks at slots 3, 4 and so on to the last,
    // then 0, 1 and 2.
    int start = lastSelectedThreadIndex >= 0 ? lastSelectedThreadIndex : 0;
    EProcessTickResult result = eProcessTickYielded;
    for (int runs = 0; runs < kMaxRunsPerTick; runs++) {
        int found = -1;
        // The search restarts after every run, since a run may have given time to a thread already
        // passed over.
        for (int k = 0; k < kDromelMaxThreads && found < 0; k++) {
            int i = (start + k) % kDromelMaxThreads;
            if (threadList[i].codeAddress >= 0 && *threadList[i].timeSlice > 0.0f)
                found = i;
        }
        if (found < 0)
            break;
        selectThread(found);
        result = processCurrentThread(error);
        // A negative result ends the tick at once. The failed thread stays selected, and the other
        // threads keep their unused slices.
        if (result < 0) {
            reportFailedRun(found, error);
            PROFILE_EXIT(gTagProcessTick);
            return result;
        }
    }
    selectThread(-1);
    PROFILE_EXIT(gTagProcessTick);
    return eProcessTickYielded;
}

EProcessTickResult DromelVirtualMachine::processCurrentThread(String& error)
{
    // With nothing selected there is nothing to run, which is reported as a yield.
    if (currentThreadIndex < 0)
        return eProcessTickYielded;
    PROFILE_ENTER(gTagProcessCurrentThread);
    EProcessTickResult r = run(currentThreadIndex, error);
    PROFILE_EXIT(gTagProcessCurrentThread);
    return r;
}

// Runs one thread at once, outside the order of the tick. A thread that yields keeps its slot, and
// error then says that it did not finish.
EProcessTickResult DromelVirtualMachine::processThreadSynchronously(int index, String& error)
{
    if (!getThread(index) || threadList[index].codeAddress < 0) {
        error = "No such thread";
        return eProcessTickThreadError;
    }
    // The caller may itself be a running thread, so its selection is put back after the run.
    int previous = currentThreadIndex;
    selectThread(index);
    *gTimeSlice = getSynchronousSlice();
    EProcessTickResult r = processCurrentThread(error);
    if (r == eProcessTickYielded)
        error = "Thread did not complete immediately, idle() was called.";
    selectThread(previous);
    return r;
}

// ---- Reports ---------------------------------------------------------------------------

int DromelVirtualMachine::getCallStack(int index, DynamicString* entries, int maxEntries)
{
    const DromelThread* t = getThread(index);
    if (!t)
        return 0;
    s32 address = t->codeAddress;
    s32 frame = t->frameOffset;
    int n = 0;
    // The frame offset comes from script memory, so it is checked for range and 4-byte alignment
    // before each load. The -1 pair of the outermost record ends the loop, and maxEntries stops a
    // chain that loops back on itself.
    while (n < maxEntries && frame >= 0 && frame + 8 <= kDromelStackBytes && (frame & 3) == 0 && address >= 0) {
        const DromelExport* e = getExportForCodeAddress(address);
        const DromelProgram* owner = nullptr;
        for (int p = 0; e && p < programCount; p++) {
            if (programList[p]->id == e->programId)
                owner = programList[p];
        }
        if (owner)
            entries[n].printf("%04X: %s", address, owner->name);
        else
            entries[n].printf("%04X: ???", address);
        n++;
        address = (s32)dromelLoad(t->stack + frame);
        frame = (s32)dromelLoad(t->stack + frame + 4);
    }
    return n;
}

// The debug output gets the whole call stack, the reporter only the message and the innermost
// entry. A thread already released has a code address of -1, so it yields no entries and the
// message goes out alone.
void DromelVirtualMachine::reportFailedRun(int index, const char* error)
{
    debugPrintf("** DROMEL EXCEPTION **\n");
    debugPrintf("%s\n", error);
    DynamicString entries[kMaxCallStackEntries];
    int n = getCallStack(index, entries, kMaxCallStackEntries);
    for (int i = 0; i < n; i++)
        debugPrintf("%s\n", (const char*)entries[i]);
    DynamicString report(error);
    if (n > 0) {
        report += "\n";
        report += entries[0];
    }
    if (scriptExceptionReporter)
        scriptExceptionReporter(report);
}

// ---- Exception handlers -------------------------------------------------------------------

EProcessTickResult DromelVirtualMachine::handleExceptionOnCurrentThread(String& error)
{
    if (currentThreadIndex < 0) {
        error = "No thread selected";
        return eProcessTickCompleted;
    }
    // Pops the thread's stack, destroying variables on the way, until a try block turns up. Its
    // handler then resumes on the same thread; without one the thread is released.
    int index = currentThreadIndex;
    DromelThread& t = threadList[index];
    bool handled = false;
    {
        CUnwinding unwinding;
        while (t.destructorCount > 0 && !handled) {
            DromelDestructorStackEntry entry = t.destructors[--t.destructorCount];
            if (entry.variable < kDromelFirstMarker) {
                destructVariable(entry);
                continue;
            }
            // A try block is a pair of entries, the handler's address below and the frame offset
            // on top. With handler 0x120 below frame 8, the thread continues at 0x120 with its
            // frame at 8. Any other marker arrangement counts as corrupt.
            s32 frame = (s32)entry.destructor;
            if (entry.variable == kDromelTryFrameMarker && frame >= 0 && frame < kDromelStackBytes &&
                t.destructorCount > 0 && t.destructors[t.destructorCount - 1].variable == kDromelTryHandlerMarker &&
                t.destructors[t.destructorCount - 1].destructor <= 65535) {
                t.codeAddress = (s32)t.destructors[--t.destructorCount].destructor;
                t.frameOffset = frame;
                handled = true;
                continue;
            }
            releaseThread(index);
            error = "Corrupt exception unwind stack";
            return eProcessTickCompleted;
        }
    }
    // The handler runs after the scope above has closed, so unless an outer unwinding is still
    // active, its own unwindings start with a full budget.
    if (handled)
        return processCurrentThread(error);
    releaseThread(index);
    error = "Unhandled exception";
    return eProcessTickCompleted;
}

// ---- Destructors ---------------------------------------------------------------------------

void DromelVirtualMachine::stringDestructor(void* block)
{
    // The block is the one destructVariable builds for a native call: four bytes holding the
    // variable's address.
    u32 variable = dromelLoad(block);
    if (isKnownAddress(variable, 4))
        scriptStringRelease(dromelPointer(variable));
}

// A destructor that fails reports itself and the unwinding goes on: a bad
// script stops its own thread, never the program.
void DromelVirtualMachine::destructVariable(const DromelDestructorStackEntry& entry)
{
    // Try markers share the stack with variables and have nothing to destroy.
    if (entry.variable >= kDromelFirstMarker)
        return;
    // Values above 0x10000 are addresses of native functions, lower ones are script code
    // addresses.
    if (entry.destructor > 0x10000) {
        if (!isCallableNative(entry.destructor, nullptr)) {
            debugPrintf("WARNING: DromelProgram::destructVariable - %08X is not a native function\n", entry.destructor);
            return;
        }
        u8 block[4];
        dromelStore(block, entry.variable);
        // An exception raised before this call belongs to someone else and must survive it; only
        // one raised by the destructor itself is cleared below.
        bool pending = nativeFunctionExceptionCode != 0;
        nativeFunctionCallDepth++;
        ((ScriptNativeFunction)dromelPointer(entry.destructor))(block);
        nativeFunctionCallDepth--;
        // A destructor has no caller to fail: its error is dropped.
        if (!pending && nativeFunctionExceptionCode != 0) {
            debugPrintf("WARNING: DromelProgram::destructVariable - %s\n", (const char*)*nativeFunctionExceptionMessage);
            nativeFunctionExceptionCode = 0;
            nativeFunctionExceptionMessage->empty();
        }
        return;
    }
    // Opens an unwinding for a destructor called on its own; inside a larger one it changes
    // nothing.
    CUnwinding unwinding;
    // Depths 0 to 3 may run, and a fifth nested level is skipped with a warning.
    if (gDestructorDepth >= kMaxDestructorDepth || gDestructorBudget <= 0) {
        debugPrintf("WARNING: DromelProgram::destructVariable - too many nested script destructors; %04X not run\n",
                    entry.destructor);
        return;
    }
    gDestructorBudget--;
    DynamicString error;
    // The 4-byte frame holds the destructor's single argument, the variable's address, stored
    // below.
    int index = createThread((int)entry.destructor, 4, nullptr, error);
    if (index < 0) {
        debugPrintf("WARNING: DromelProgram::destructVariable - can't create thread.  %s\n", (const char*)error);
        return;
    }
    gDestructorDepth++;
    DromelThread& t = threadList[index];
    // The run may release the slot, and another thread may then take it. Comparing handles makes
    // sure that only the destructor's own thread is released.
    u32 handle = t.handle;
    dromelStore(t.stack, entry.variable);
    int previous = currentThreadIndex;
    selectThread(index);
    *gTimeSlice = getSynchronousSlice();
    EProcessTickResult r = processCurrentThread(error);
    selectThread(previous);
    if (t.handle == handle)
        releaseThread(index);
    // Lowered only after the release, so destructors registered by this destructor count as one
    // level deeper.
    gDestructorDepth--;
    if (r == eProcessTickYielded)
        debugPrintf("WARNING: DromelProgram::destructVariable - thread didn't finish immediately, and entered idle "
                    "state??\n");
    else if (r < 0)
        debugPrintf("WARNING: DromelProgram::destructVariable - thread didn't complete successfully.  %s\n",
                    (const char*)error);
}

// ---- beginThread -------------------------------------------------------------------------

u32 DromelVirtualMachine::beginThread(u32 codeAddress, bool allowDuplicateFunction)
{
    if (codeAddress < 1 || codeAddress > 65535 || !threadList) {
        debugPrintf("WARNING: beginThread() called with invalid VM function address %08X\n", codeAddress);
        return 0;
    }
    // Compares starting functions, so a live thread counts as a duplicate wherever it has got to.
    // The result is then 0, with no warning.
    if (!allowDuplicateFunction) {
        for (int i = 0; i < kDromelMaxThreads; i++) {
            if (threadList[i].codeAddress >= 0 && threadList[i].entryFunction == (s32)codeAddress)
                return 0;
        }
    }
    // The new thread belongs to the program of the thread that starts it, or to program 1 if that
    // gives none.
    DromelProgram* program = currentThreadIndex >= 0 ? threadList[currentThreadIndex].program : nullptr;
    if (!program)
        program = getProgram(1);
    DynamicString error;
    int index = createThread((int)codeAddress, 0, program, error);
    if (index < 0) {
        debugPrintf("WARNING: beginThread() failed: %s\n", (const char*)error);
        return 0;
    }
    // The thread runs before the caller continues. The handle is read afterwards, and since a
    // release clears it, a thread that has already ended gives 0.
    processThreadSynchronously(index, error);
    return threadList[index].handle;
}
