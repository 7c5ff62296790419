// The script machine's memory, its export table, its programs and the
// binding of native classes, variables and functions.

#include "framework/dromel.h"

#include <stdio.h>
#include <string.h>

#include <new>

#include "core/io/file_path_manip.h"
#include "core/memory/gtfo.h"
#include "core/memory/profile.h"
#include "core/memory/remheap.h"
#include "core/memory/sanitizer.h"
#include "core/memory/woxiheap.h"
#include "core/text/strutil.h"
#include "core/text/textdb.h"
#include "framework/dromel_internal.h"

// ---- Machine state -----------------------------------------------------------------------

DromelExport* DromelVirtualMachine::exportList;
// Entries in use at the front of exportList. They stay sorted by hash, compared as signed numbers,
// and no hash occurs twice; the binary searches depend on it.
int DromelVirtualMachine::exportCount;
// Also the sign that the machine is running: init returns at once when it is set, and many calls
// refuse to work while it is null.
u16* DromelVirtualMachine::code;
u8* DromelVirtualMachine::data;
DromelThread* DromelVirtualMachine::threadList;
// Programs in load order. A parent must be loaded before its child, so it has the lower index, and
// the root is at index 0.
DromelProgram* DromelVirtualMachine::programList[kDromelMaxPrograms];
int DromelVirtualMachine::programCount;
int DromelVirtualMachine::specialVariableCount;
int DromelVirtualMachine::currentThreadIndex = -1;
int DromelVirtualMachine::lastSelectedThreadIndex = -1;
u32 DromelVirtualMachine::nextHandle;
int DromelVirtualMachine::nativeFunctionCallDepth;
// 0 means that no exception is pending.
int DromelVirtualMachine::nativeFunctionExceptionCode;
DynamicString* DromelVirtualMachine::nativeFunctionExceptionMessage;
void (*DromelVirtualMachine::scriptExceptionReporter)(const char*);

SDromelControl* gDromelControl;
SDromelScriptMemory* gDromelScriptMemory;

namespace {

CRemoteHeap* vmCodeHeap;
CRemoteHeap* vmDataHeap;

// Address ranges inside the engine heaps that scripts may never reach: the
// machine's own records, its code and its heaps' block records.
enum { kMaxExcludedRanges = 4 };
SDromelRange gExcluded[kMaxExcludedRanges];
int gExcludedCount;

// Adds a half-open range, end not included. Null or empty ranges are passed over, and so is a
// fifth one: init fills all 4 places, so a further range needs a larger kMaxExcludedRanges.
void excludeRange(const void* start, size_t bytes)
{
    if (gExcludedCount < kMaxExcludedRanges && start && bytes) {
        gExcluded[gExcludedCount].start = (u32)(uintptr_t)start;
        gExcluded[gExcludedCount].end = (u32)(uintptr_t)start + (u32)bytes;
        gExcludedCount++;
    }
}

bool insideHeap(const SHeap& heap, u64 start, u64 end)
{
    return heap.memory && start >= (uintptr_t)heap.memory && end <= (uintptr_t)heap.end;
}

u32 textHash(const char* text)
{
    return computeStringHashIgnoreCase(text, 0);
}

// The first export whose hash is not below the given one (signed order).
int lowerBound(u32 hash)
{
    // Signed order puts 0x80000001 before 5. With the hashes 0x80000001, 5 and 9, a search for 6
    // answers 2, the place where 6 would be inserted. When all hashes are lower the answer is the
    // export count, so callers must check it before they read the entry.
    int lo = 0, hi = DromelVirtualMachine::getExportCount();
    while (lo < hi) {
        int mid = (lo + hi) / 2;
        if ((s32)DromelVirtualMachine::getExport(mid).hash < (s32)hash)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

void* allocOrDie(size_t bytes)
{
    void* p = ourMemAlign(32, (int)bytes);
    // Scripts hold addresses in 32 bits, so a block that reaches past 4 GB is as useless to them
    // as none.
    if (!p || (uintptr_t)p + bytes > 0xFFFFFFFFu)
        GTFO("Out of memory");
    memset(p, 0, bytes);
    return p;
}

} // namespace

CRemoteHeap* dromelCodeHeap() { return vmCodeHeap; }
CRemoteHeap* dromelDataHeap() { return vmDataHeap; }

void DromelVirtualMachine::init()
{
    if (code)
        return;
    code = (u16*)allocOrDie(kDromelCodeWords * sizeof(u16));
    gDromelControl = new (allocOrDie(sizeof(SDromelControl))) SDromelControl();
    dromelCodeChanged();
    gDromelScriptMemory = new (allocOrDie(sizeof(SDromelScriptMemory))) SDromelScriptMemory();
    data = gDromelScriptMemory->data;
    exportList = gDromelControl->exports;
    exportCount = 0;
    threadList = gDromelControl->threads;
    for (int i = 0; i < kDromelMaxThreads; i++) {
        DromelThread& t = threadList[i];
        t.program = nullptr;
        t.codeAddress = -1;
        t.frameOffset = 0;
        // Each thread keeps its own stack and time slice in the script memory for as long as the
        // machine runs.
        t.stack = gDromelScriptMemory->stacks[i];
        t.timeSlice = &gDromelScriptMemory->timeSlices[i];
        *t.timeSlice = 0.0f;
        t.destructorCount = 0;
        t.handle = 0;
        t.entryFunction = -1;
    }
    programCount = 0;
    specialVariableCount = 0;
    nextHandle = 0;
    nativeFunctionCallDepth = 0;
    nativeFunctionExceptionCode = 0;
    nativeFunctionExceptionMessage = new (std::nothrow) DynamicString();
    if (!nativeFunctionExceptionMessage)
        GTFO("Out of memory");
    currentThreadIndex = -1;
    lastSelectedThreadIndex = -1;
    // Starts with no thread selected; the thread table must be filled in before this.
    selectThread(-1);

    vmCodeHeap = new (std::nothrow) CRemoteHeap();
    vmDataHeap = new (std::nothrow) CRemoteHeap();
    if (!vmCodeHeap || !vmDataHeap)
        GTFO("Out of memory");
    // Offset 0 is never handed out, so 0 means failure. Five programs need
    // at most 11 blocks; the records leave room to spare.
    vmCodeHeap->init(1, kDromelCodeWords - 1, 1, 32);
    vmDataHeap->init(4, kDromelDataBytes - 4, 4, 32);

    // The ranges are rebuilt at each start, as the addresses can differ. The script memory is not
    // among them, since scripts must reach their own data and stacks.
    gExcludedCount = 0;
    excludeRange(gDromelControl, sizeof(SDromelControl));
    excludeRange(code, kDromelCodeWords * sizeof(u16));
    excludeRange(vmCodeHeap->getRecords(), vmCodeHeap->getRecordCount() * sizeof(SRemoteHeapRecord));
    excludeRange(vmDataHeap->getRecords(), vmDataHeap->getRecordCount() * sizeof(SRemoteHeapRecord));

    // Comes last, with the tables and heaps in place. The first program that createProgram makes
    // becomes the root and needs no parent.
    initNativeProgram();
}

// Takes the machine down in reverse order: threads, then programs, then the heaps and the blocks
// that hold them all. Unloading a program still writes to gDromelControl, so the control block has
// to outlive the programs. Does nothing when the machine is not running.
void DromelVirtualMachine::kill()
{
    if (!code)
        return;
    // Threads without a program (started by native code) unwind too.
    killAllThreads();
    // Children first: unloading index 0 takes every program descended from it.
    while (programCount > 0)
        unloadProgramByIndex(programCount - 1);
    delete vmCodeHeap;
    delete vmDataHeap;
    vmCodeHeap = vmDataHeap = nullptr;
    delete nativeFunctionExceptionMessage;
    nativeFunctionExceptionMessage = nullptr;
    // The object was built in place in memory from ourMemAlign, so its destructor is called by
    // hand and the memory goes back through ourFree, not delete.
    gDromelControl->~SDromelControl();
    ourFree(gDromelControl);
    ourFree(gDromelScriptMemory);
    ourFree(code);
    gDromelControl = nullptr;
    gDromelScriptMemory = nullptr;
    code = nullptr;
    data = nullptr;
    exportList = nullptr;
    exportCount = 0;
    threadList = nullptr;
    gExcludedCount = 0;
    currentThreadIndex = -1;
    lastSelectedThreadIndex = -1;
    // The threads' time slices were in the script memory just freed, so the pointer must not be
    // left on one of them.
    gTimeSlice = &gDromelZeroTimeSlice;
}

// ---- Memory ------------------------------------------------------------------------------

bool DromelVirtualMachine::isKnownAddress(u32 address, int size)
{
    // The bottom 64 KB is refused outright: code addresses, at most 65535, lie there and are not
    // memory a script may read or write.
    if (!code || address < 0x10000 || size < 0)
        return false;
    // The sum is made in 64 bits so that it cannot wrap: address 0xFFFFFFF0 with size 32 ends at
    // 0x100000010, past every 32-bit range, and not at 0x10.
    u64 start = address;
    u64 end = start + (u32)size;
    u64 dataStart = (uintptr_t)data;
    if (start >= dataStart && end <= dataStart + kDromelDataBytes)
        return true;
    if (insideHeap(gOurHeap, start, end) || insideHeap(gOurMem2Heap, start, end)) {
        for (int i = 0; i < gExcludedCount; i++) {
            // One shared byte is enough to refuse. For an excluded range from 100 to 200, an
            // access from 196 to 204 fails, while one that starts at 200 does not touch it.
            if (start < gExcluded[i].end && end > gExcluded[i].start)
                return false;
        }
#ifdef RUVU_ASAN
        // The heaps poison what they have not handed out: with the
        // sanitizer, scripts are held to the live allocations as well.
        if (__asan_region_is_poisoned(dromelPointer(address), size))
            return false;
#endif
        return true;
    }
    // Exported variables: the range with the greatest start at or below.
    const SDromelRange* ranges = gDromelControl->globals;
    // Finds how many ranges start at or below the address. With starts 100, 200 and 300, address
    // 250 gives 2, so ranges[1] is the one that must also cover the end of the access.
    int lo = 0, hi = gDromelControl->globalCount;
    while (lo < hi) {
        int mid = (lo + hi) / 2;
        if (ranges[mid].start <= start)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo > 0 && end <= ranges[lo - 1].end;
}

void DromelVirtualMachine::addGlobalRange(u32 address, int size)
{
    SDromelControl& c = *gDromelControl;
    if (c.globalCount >= kDromelMaxExports)
        return;
    int i = c.globalCount;
    // Keeps the ranges sorted by start for the search in isKnownAddress. A range with an equal
    // start goes after those already there.
    while (i > 0 && c.globals[i - 1].start > address) {
        c.globals[i] = c.globals[i - 1];
        i--;
    }
    c.globals[i].start = address;
    c.globals[i].end = address + (u32)size;
    c.globalCount++;
}

void DromelVirtualMachine::removeGlobalRange(u32 address)
{
    SDromelControl& c = *gDromelControl;
    for (int i = 0; i < c.globalCount; i++) {
        // Only the first match goes, so when two exports share an address, each removal takes one
        // range and the other stays known.
        if (c.globals[i].start == address) {
            memmove(&c.globals[i], &c.globals[i + 1], (c.globalCount - i - 1) * sizeof(SDromelRange));
            c.globalCount--;
            return;
        }
    }
}

// ---- Natives ------------------------------------------------------------------------------

void DromelVirtualMachine::addNative(u32 address, int blockBytes)
{
    // The table is sorted by address for isCallableNative. Several declarations may share one
    // function, so an entry counts its references.
    SDromelControl& c = *gDromelControl;
    int i = 0;
    while (i < c.nativeCount && c.natives[i].address < address)
        i++;
    if (i < c.nativeCount && c.natives[i].address == address) {
        c.natives[i].references++;
        // A shared function keeps the largest block that its declarations need: after 4 and 12
        // bytes the entry says 12, in either order.
        if (blockBytes > c.natives[i].blockBytes) {
            c.natives[i].blockBytes = blockBytes;
            dromelCodeChanged();
        }
        return;
    }
    if (c.nativeCount >= kDromelMaxExports)
        return;
    memmove(&c.natives[i + 1], &c.natives[i], (c.nativeCount - i) * sizeof(SDromelNative));
    c.natives[i].address = address;
    c.natives[i].blockBytes = blockBytes;
    c.natives[i].references = 1;
    c.nativeCount++;
    // A change to the set of natives or to a block size is announced this way; a change of the
    // reference count alone is not.
    dromelCodeChanged();
}

void DromelVirtualMachine::removeNative(u32 address)
{
    SDromelControl& c = *gDromelControl;
    for (int i = 0; i < c.nativeCount; i++) {
        if (c.natives[i].address != address)
            continue;
        // The entry stays until its last declaration is gone, so unloading one program does not
        // take a function from another.
        if (--c.natives[i].references > 0)
            return;
        memmove(&c.natives[i], &c.natives[i + 1], (c.nativeCount - i - 1) * sizeof(SDromelNative));
        c.nativeCount--;
        dromelCodeChanged();
        return;
    }
}

bool DromelVirtualMachine::isCallableNative(u32 address, int* blockBytes)
{
    if (!code)
        return false;
    // The string destructor is callable without being in the table; it takes one 4-byte slot.
    if (address == (u32)(uintptr_t)&DromelVirtualMachine::stringDestructor) {
        if (blockBytes)
            *blockBytes = 4;
        return true;
    }
    const SDromelControl& c = *gDromelControl;
    int lo = 0, hi = c.nativeCount;
    while (lo < hi) {
        int mid = (lo + hi) / 2;
        if (c.natives[mid].address < address)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo >= c.nativeCount || c.natives[lo].address != address)
        return false;
    if (blockBytes)
        *blockBytes = c.natives[lo].blockBytes;
    return true;
}

// ---- The export table ------------------------------------------------------------------------

DromelExport* DromelVirtualMachine::addExport(int programId, DromelExport::EKind kind, const char* text, int value,
                                              char* errorText)
{
    // Declarers run after the machine's start-up.
    if (!code)
        GTFO("DromelVirtualMachine::addExport - the script machine is not running ('%s')", text);
    // A value that does not suit its kind ends the program even when errorText is given. Only a
    // duplicate symbol or a full table is reported to the caller.
    switch (kind) {
    case DromelExport::eCode:
        if (value < 1 || value > 65535)
            GTFO("Invalid VM code address 0x%X for symbol '%s'", value, text);
        break;
    case DromelExport::eData:
        // Data must lie on a 4-byte boundary: 0x1002 is refused, 0x1004 is accepted.
        if (value & 3)
            GTFO("Invalid data address 0x%X for symbol '%s'", value, text);
        break;
    case DromelExport::eMember:
        if (value < 0 || (value & 3))
            GTFO("Invalid member variable offset %d for symbol '%s'", value, text);
        break;
    case DromelExport::eClassSize:
        if (value < 0 || (value & 3))
            GTFO("Invalid class size %d for symbol '%s'", value, text);
        break;
    default:
        break;
    }

    char reason[256];
    reason[0] = 0;
    u32 hash = textHash(text);
    int at = lowerBound(hash);
    // Only hashes are compared, and they ignore case, so "int Foo" and "int foo" count as the same
    // symbol, as would two different texts that happen to share a hash.
    if (at < exportCount && exportList[at].hash == hash)
        snprintf(reason, sizeof reason, "Symbol %s already exported", text);
    else if (exportCount >= kDromelMaxExports)
        snprintf(reason, sizeof reason, "Export table full.  Need to increase DROMEL_MAX_EXPORTS.");
    if (reason[0]) {
        if (!errorText)
            GTFO("DromelVirtualMachine::addExport - %s", reason);
        // The message can fill all of reason, so errorText must have room for 256 bytes.
        memcpy(errorText, reason, strlen(reason) + 1);
        return nullptr;
    }
    // Opens a gap at the sorted place. Entries behind it move, so a DelomelExport pointer obtained
    // earlier may name another export afterwards.
    memmove(&exportList[at + 1], &exportList[at], (exportCount - at) * sizeof(DromelExport));
    exportCount++;
    DromelExport& e = exportList[at];
    e.kind = kind;
    e.programId = programId;
    e.hash = hash;
    e.value = value;
    return &e;
}

DromelExport* DromelVirtualMachine::findExport(const char* text)
{
    if (!code || !text)
        return nullptr;
    u32 hash = textHash(text);
    int at = lowerBound(hash);
    // lowerBound may answer one past the last export, so the index is checked before the hash.
    return at < exportCount && exportList[at].hash == hash ? &exportList[at] : nullptr;
}

void DromelVirtualMachine::removeExportsOfProgram(int programId)
{
    // Survivors are moved down in their old order, which leaves the table sorted without a new
    // sort.
    int kept = 0;
    for (int i = 0; i < exportCount; i++) {
        const DromelExport& e = exportList[i];
        if (e.programId != programId) {
            exportList[kept++] = e;
            continue;
        }
        // Natives and variables also have entries in the address tables; these are given back
        // here, or scripts could go on using the addresses.
        if (e.kind == DromelExport::eNative)
            removeNative((u32)e.value);
        else if (e.kind == DromelExport::eData)
            removeGlobalRange((u32)e.value);
    }
    exportCount = kept;
}

const DromelExport* DromelVirtualMachine::getExportForCodeAddress(int address)
{
    // Index 0 is passed over because it is the native program. A negative codeBase marks a program
    // that has no code yet.
    for (int p = 1; p < programCount; p++) {
        const DromelProgram* program = programList[p];
        if (program->codeBase < 0 || address < program->codeBase || address >= program->codeBase + program->codeSize)
            continue;
        const DromelExport* best = nullptr;
        for (int i = 0; i < exportCount; i++) {
            const DromelExport& e = exportList[i];
            if (e.programId != program->id || e.kind != DromelExport::eCode || e.value == 0 || e.value > address)
                continue;
            // The function that holds an address is the one with the greatest start at or below
            // it: with functions at 100 and 140, address 120 gives the first and 150 the second.
            if (!best || e.value > best->value)
                best = &e;
        }
        return best;
    }
    return nullptr;
}

// ---- Programs -------------------------------------------------------------------------------

DromelProgram* DromelVirtualMachine::getProgram(int index)
{
    return index >= 0 && index < programCount ? programList[index] : nullptr;
}

int DromelVirtualMachine::findProgramByName(const char* name)
{
    for (int i = 0; i < programCount; i++) {
        if (__zevi_stricmp(programList[i]->name, name) == 0)
            return i;
    }
    return -1;
}

// The program count at creation, as the exports record it; when a program
// unloaded from the middle of the list left that id in use, the next free
// one, so that two loaded programs never share an id.
int DromelVirtualMachine::chooseProgramId()
{
    // With ids 0, 1 and 2 loaded, unloading 1 leaves a count of 2, but id 2 is still taken, so the
    // new program gets 3.
    for (int id = programCount;; id++) {
        bool used = false;
        for (int i = 0; i < programCount; i++)
            used = used || programList[i]->id == id;
        if (!used)
            return id;
    }
}

// Checks everything before it takes a slot, so a failure leaves the machine unchanged, with the
// reason in error. The new program has no code or data yet.
DromelProgram* DromelVirtualMachine::createProgram(const char* name, const char* parentName, String& error)
{
    if (!code) {
        error = "The script machine is not running";
        return nullptr;
    }
    if (!name || !*name) {
        error = "Program must have a name";
        return nullptr;
    }
    char baseName[kMaxPath];
    // A program is known by its base name alone, so two files with the same base name cannot be
    // loaded together.
    splitFilename(name, nullptr, nullptr, baseName, nullptr);
    if (!baseName[0]) {
        error = "Program must have a name";
        return nullptr;
    }
    // This limit also leaves room for the terminator when strcpy fills the name below.
    if (strlen(baseName) >= kDromelNameLength) {
        error.printf("Program name '%s' is longer than %d characters", baseName, kDromelNameLength - 1);
        return nullptr;
    }
    if (findProgramByName(baseName) >= 0) {
        error = "Program already loaded";
        return nullptr;
    }
    if (!parentName || !*parentName)
        parentName = "_native";
    // The parent has to be loaded already, except for the very first program, which has none.
    if (strlen(parentName) >= kDromelNameLength || (programCount > 0 && findProgramByName(parentName) < 0)) {
        error.printf("Parent program '%s' not loaded", parentName);
        return nullptr;
    }
    if (programCount >= kDromelMaxPrograms) {
        error.printf("Max number of programs (%d) reached", kDromelMaxPrograms);
        return nullptr;
    }
    SDromelControl& c = *gDromelControl;
    // The search has no bound of its own: it relies on the program count check above to leave a
    // free slot.
    int slot = 0;
    while (c.programSlotUsed[slot])
        slot++;
    c.programSlotUsed[slot] = true;
    DromelProgram* p = &c.programs[slot];
    memset(p->name, 0, sizeof p->name);
    memset(p->parentName, 0, sizeof p->parentName);
    strcpy(p->name, baseName);
    // The native program is the root: it has no parent.
    if (programCount > 0)
        strcpy(p->parentName, parentName);
    p->id = chooseProgramId();
    // -1 means that nothing is placed yet, as 0 could be mistaken for an offset.
    p->codeBase = -1;
    p->codeSize = 0;
    p->dataBase = -1;
    p->dataSize = 0;
    p->stringCount = 0;
    p->dialogDatabase = nullptr;
    p->staticDestructorCount = 0;
    programList[programCount++] = p;
    return p;
}

void DromelVirtualMachine::unloadProgramByIndex(int index)
{
    if (index < 0 || index >= programCount)
        return;
    DromelProgram* p = programList[index];
    // Children come after their parent in the list, so walking down from the end removes them
    // without moving p. Each call takes its own children first: with A, its child B and B's child
    // C, unloading A removes C, then B, then A.
    for (int i = programCount - 1; i > index; i--) {
        if (i < programCount && __zevi_stricmp(programList[i]->parentName, p->name) == 0)
            unloadProgramByIndex(i);
    }
    p->freeMemory();
    delete p->dialogDatabase;
    p->dialogDatabase = nullptr;
    for (int i = index; i < programCount - 1; i++)
        programList[i] = programList[i + 1];
    programCount--;
    programList[programCount] = nullptr;
    // The distance from the start of the array is the slot's number. Slots are separate from list
    // positions, so the programs that remain do not move in memory.
    gDromelControl->programSlotUsed[p - gDromelControl->programs] = false;
}

bool DromelVirtualMachine::unloadProgramByName(const char* name)
{
    int index = findProgramByName(name);
    if (index < 0)
        return false;
    unloadProgramByIndex(index);
    return true;
}

void DromelVirtualMachine::unloadAllUserPrograms()
{
    // Stops at 1 to keep the native program, and goes from the end so that children leave before
    // their parents.
    while (programCount > 1)
        unloadProgramByIndex(programCount - 1);
}

const CDialogDatabaseEntry* DromelVirtualMachine::findDialogEntryByTag(const char* tag)
{
    // The first program in load order that knows the tag wins; programs without a database are
    // passed over.
    for (int i = 1; i < programCount; i++) {
        const CDialogDatabase* db = programList[i]->dialogDatabase;
        if (const CDialogDatabaseEntry* e = db ? db->find(tag) : nullptr)
            return e;
    }
    return nullptr;
}

// ---- Native binding -----------------------------------------------------------------------

namespace {

ProfileTag gTagExportGlobalVariable("DromelVirtualMachine_exportGlobalVariable");

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// sscanf's "%s": skips white space, then takes a non-empty run of the rest.
bool scanWord(const char*& s, char* out, int size)
{
    while (isSpace(*s))
        s++;
    int n = 0;
    while (*s && !isSpace(*s)) {
        // A word that does not fit is a failure, not cut short: a 128-byte buffer takes up to 127
        // characters. On this path out has no terminator and s has already moved, so callers give
        // up.
        if (n + 1 >= size)
            return false;
        out[n++] = *s++;
    }
    out[n] = 0;
    return n > 0;
}

bool atEndOfText(const char* s)
{
    while (isSpace(*s))
        s++;
    return *s == 0;
}

// sscanf's "%[^...]": a non-empty run of characters not in the set.
bool scanUntil(const char*& s, const char* stops, char* out, int size)
{
    // Unlike scanWord this does not skip leading white space, and white space inside or at the end
    // of the run is kept.
    int n = 0;
    while (*s && !strchr(stops, *s)) {
        if (n + 1 >= size)
            return false;
        out[n++] = *s++;
    }
    out[n] = 0;
    return n > 0;
}

int slotsOfType(const char* type)
{
    // Slots are 4 bytes each: nothing for void, three for a vector, one for any other type.
    if (__zevi_stricmp(type, "void") == 0)
        return 0;
    return __zevi_stricmp(type, "vector") == 0 ? 3 : 1;
}

bool append(char* out, int size, int& length, const char* text)
{
    int n = (int)strlen(text);
    // Counts the terminator too. Text that does not fit is not written at all, and out keeps what
    // it had.
    if (length + n + 1 > size)
        return false;
    memcpy(out + length, text, n + 1);
    length += n;
    return true;
}

} // namespace

// Brings a declaration to the one spelling under which it is exported, and counts its slots. For
// class CActorBase, "void setPos(vector p, int n = 3);" becomes "void
// CActorBase::setPos{@CActorBase}(vector,int)" with 5 slots: none for void, 1 for the object, 3
// for the vector and 1 for the int. Parameter names and defaults are dropped, so changing them
// leaves the symbol as it was.
bool DromelVirtualMachine::normalizeNativeDeclaration(const char* className, const char* declaration, char* out,
                                                      int outSize, int* argumentSlots)
{
    if (!declaration || outSize < 1)
        return false;
    out[0] = 0;
    char returnType[128], name[128], buffer[640];
    const char* s = declaration;
    // "%s %[^(](%n", at least four characters consumed.
    if (!scanWord(s, returnType, sizeof returnType))
        return false;
    while (isSpace(*s))
        s++;
    if (!scanUntil(s, "(", name, sizeof name) || *s != '(')
        return false;
    s++;
    if (s - declaration < 4)
        return false;
    int length = 0;
    // The return value has its place in the same block, so its slots are counted with the
    // arguments.
    int slots = slotsOfType(returnType);
    int written = className ? snprintf(buffer, sizeof buffer, "%s %s::%s{@%s}(", returnType, className, name, className)
                            : snprintf(buffer, sizeof buffer, "%s %s(", returnType, name);
    if (written >= (int)sizeof buffer || !append(out, outSize, length, buffer))
        return false;
    if (className)
        slots++;
    if (*s != ')') {
        for (;;) {
            // "%s %[^),=]%n": a type word and a name, of which only the type stays.
            const char* start = s;
            char type[128], parameter[128];
            // A word ends only at white space, so each parameter needs a type, a space and a name;
            // "int" alone would take the bracket with it and fail.
            if (!scanWord(s, type, sizeof type))
                return false;
            while (isSpace(*s))
                s++;
            if (!scanUntil(s, "),=", parameter, sizeof parameter) || s - start < 3)
                return false;
            if (!append(out, outSize, length, type))
                return false;
            // A parameter takes at least one slot, even when its type counts as none.
            slots += slotsOfType(type) ? slotsOfType(type) : 1;
            if (*s == '=') {
                // The default ends at the first comma or closing bracket, so it may contain
                // neither.
                while (*s && *s != ',' && *s != ')')
                    s++;
            }
            if (*s == ',') {
                if (!append(out, outSize, length, ","))
                    return false;
                s++;
                continue;
            }
            if (*s == ')')
                break;
            return false;
        }
    }
    s++;
    if (*s == ';')
        s++;
    // After the bracket only one semicolon may follow; even a trailing space is refused.
    if (*s)
        return false;
    if (!append(out, outSize, length, ")"))
        return false;
    if (argumentSlots)
        *argumentSlots = slots;
    return true;
}

void DromelVirtualMachine::exportNativeFunction(const char* className, const char* declaration,
                                                ScriptNativeFunction proxy)
{
    char text[512];
    int slots = 0;
    if (!normalizeNativeDeclaration(className, declaration, text, sizeof text, &slots))
        GTFO("Invalid native function declaration '%s'", declaration);
    uintptr_t address = (uintptr_t)proxy;
    // A script's call tells a native from a code address by its size.
    if (address <= 0x10000 || address > 0xFFFFFFFFu)
        GTFO("Native function '%s' lies outside the 32-bit address space", text);
    // Ends the program on a duplicate symbol, so each reference that addNative counts next belongs
    // to exactly one export, and removeExportsOfProgram can give it back.
    addExport(0, DromelExport::eNative, text, (s32)(u32)address, nullptr);
    addNative((u32)address, slots * 4);
}

void DromelVirtualMachine::exportClass(const char* name, const char* baseName, int size)
{
    if (size <= 0)
        return;
    char text[256];
    // This spelling is a contract: exportGlobalVariable looks up the same "sizeof(...)" text to
    // learn how large a variable is.
    snprintf(text, sizeof text, "sizeof(%s)", name);
    addExport(0, DromelExport::eClassSize, text, size, nullptr);
}

void DromelVirtualMachine::exportEnumValue(const char* enumName, const char* valueName, int value)
{
    char text[256];
    snprintf(text, sizeof text, "%s %s", enumName, valueName);
    addExport(0, DromelExport::eEnumValue, text, value, nullptr);
}

void DromelVirtualMachine::exportMemberVariable(const char* className, const char* declaration, int offset)
{
    char type[128], name[128], text[512];
    const char* s = declaration;
    // Exactly two words are accepted. Rebuilding the text from them squeezes the white space, so
    // "float   mass" and "float mass" give the same symbol.
    if (!scanWord(s, type, sizeof type) || !scanWord(s, name, sizeof name) || !atEndOfText(s))
        GTFO("Invalid member variable declaration '%s'", declaration);
    snprintf(text, sizeof text, "%s %s::%s", type, className, name);
    addExport(0, DromelExport::eMember, text, offset, nullptr);
}

DromelExport* DromelVirtualMachine::exportGlobalVariable(const char* declaration, void* address,
                                                         DromelProgram* program, char* errorText)
{
    PROFILE_ENTER(gTagExportGlobalVariable);
    char reason[256];
    reason[0] = 0;
    DromelExport* e = nullptr;
    int programId = program ? program->id : 0;
    uintptr_t where = (uintptr_t)address;
    if (where > 0xFFFFFFFFu) {
        snprintf(reason, sizeof reason, "The variable lies outside the 32-bit address space");
    } else if ((e = addExport(programId, DromelExport::eData, declaration, (s32)(u32)where, reason)) != nullptr) {
        // The variable's size, for the address checks: its type's, when the
        // type is a class of known size.
        char words[2][128];
        const char* s = declaration;
        // 4 bytes unless the type is a vector or a class whose exported size is larger. The class
        // must therefore be exported before its variables, or only their first 4 bytes are known.
        int size = 4;
        if (scanWord(s, words[0], sizeof words[0])) {
            const char* type = words[0];
            // The storage word is not the type: for "persistent int gScore" the size is looked up
            // for "int".
            if (__zevi_stricmp(type, "persistent") == 0 && scanWord(s, words[1], sizeof words[1]))
                type = words[1];
            char sizeSymbol[160];
            // For a type that starts with @ the class name is left out, so the size of the class
            // it names is not used.
            snprintf(sizeSymbol, sizeof sizeSymbol, "sizeof(%s)", type[0] == '@' ? "" : type);
            const DromelExport* classSize = findExport(sizeSymbol);
            if (__zevi_stricmp(type, "vector") == 0)
                size = 12;
            else if (classSize && classSize->kind == DromelExport::eClassSize && classSize->value > 4)
                size = classSize->value;
        }
        addGlobalRange((u32)where, size);
        e = findExport(declaration);

        if (stristr(declaration, "persistent")) {
            char type[64], name[64];
            const char* p = declaration;
            bool parsed = scanWord(p, type, sizeof type) && __zevi_stricmp(type, "persistent") == 0 &&
                          scanWord(p, type, sizeof type) && scanWord(p, name, sizeof name);
            // The kinds are 0 for bool, 1 for int and 2 for float; "persistent int gScore" gives
            // 1. -1 refuses other types and text that did not parse.
            int kind = !parsed ? -1 : !__zevi_stricmp(type, "bool") ? 0 : !__zevi_stricmp(type, "int") ? 1
                                      : !__zevi_stricmp(type, "float") ? 2 : -1;
            if (!parsed)
                snprintf(reason, sizeof reason, "Error parsing persistent value declaration: '%s'", declaration);
            else if (specialVariableCount >= kDromelMaxSpecialVariables)
                snprintf(reason, sizeof reason,
                               "Too many Dromel special variables.  Increase DROMEL_MAX_SPECIAL_VARIABLES");
            else if (kind < 0)
                snprintf(reason, sizeof reason, "Invalid data type '%s' in Dromel special variable declaration '%s'",
                               type, declaration);
            else {
                SDromelSpecialVariable& v = gDromelControl->specialVariables[specialVariableCount++];
                snprintf(v.name, sizeof v.name, "%s", name);
                // Hashes the whole declaration the way addExport does, so the record and its
                // export carry the same hash.
                v.exportHash = computeStringHashIgnoreCase(declaration, 0);
                v.programId = programId;
                v.type = kind;
                v.set = false;
            }
            if (reason[0])
                e = nullptr;
        }
    }
    PROFILE_EXIT(gTagExportGlobalVariable);
    if (!e) {
        if (!errorText)
            GTFO("Error exporting global variable declaration '%s'.  %s", declaration, reason);
        // As with addExport, the caller's buffer must have room for 256 bytes.
        memcpy(errorText, reason, strlen(reason) + 1);
    }
    return e;
}

void DromelVirtualMachine::removeSpecialVariablesOfProgram(int programId)
{
    // Packs the remaining variables to the front in their old order; the count then hides the
    // leftovers.
    int kept = 0;
    for (int i = 0; i < specialVariableCount; i++) {
        if (gDromelControl->specialVariables[i].programId != programId)
            gDromelControl->specialVariables[kept++] = gDromelControl->specialVariables[i];
    }
    specialVariableCount = kept;
}

void DromelVirtualMachine::nativeFunctionException(const char* message, EProcessTickResult code)
{
    if (!nativeFunctionExceptionMessage)
        return;
    *nativeFunctionExceptionMessage = message ? message : "";
    // Only negative codes are kept. 0 would read as no exception at all, so it and positive codes
    // become the general native exception.
    nativeFunctionExceptionCode = code < 0 ? code : eProcessTickNativeException;
}

// Runs an exported native on an argument block and turns an exception it raised into false with
// the message. The block must be at least as large as the size isCallableNative reports, as it is
// not checked here.
bool DromelVirtualMachine::callNativeFunction(u32 function, void* block, String& error)
{
    if (!isCallableNative(function, nullptr)) {
        error.printf("Function %08X is not an exported native function", function);
        return false;
    }
    nativeFunctionCallDepth++;
    ((ScriptNativeFunction)(uintptr_t)function)(block);
    nativeFunctionCallDepth--;
    if (nativeFunctionExceptionCode == 0)
        return true;
    // The message is copied out before it is emptied. Code and message are then reset, or the next
    // call would seem to fail too.
    error = *nativeFunctionExceptionMessage;
    nativeFunctionExceptionCode = 0;
    nativeFunctionExceptionMessage->empty();
    return false;
}

// ---- Every library's bindings reach the machine here -------------------------------------------

static const SScriptMachineCalls kScriptMachineCalls = {
    DromelVirtualMachine::exportClass,
    DromelVirtualMachine::exportMemberVariable,
    DromelVirtualMachine::exportNativeFunction,
    DromelVirtualMachine::exportEnum,
    DromelVirtualMachine::exportEnumValue,
    [](const char* message, int code) {
        // The table's callers pass the code as a plain int, so this small adapter converts it.
        DromelVirtualMachine::nativeFunctionException(message, (EProcessTickResult)code);
    },
    DromelVirtualMachine::isKnownAddress,
};

void installScriptMachineCalls()
{
    // The table is static and constant, so its address stays valid for as long as the program
    // runs.
    gScriptMachine.install(&kScriptMachineCalls);
}
