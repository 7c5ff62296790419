// The script machine. Level logic is written in the engine's compiled script
// language; programs arrive as ".dromel" text files in "world" and are loaded
// into one code area (16-bit words) and one data area. An export table links
// programs with each other and with the engine's native functions, globals,
// members, class sizes and enumeration values, all found by the
// case-insensitive hash of their declaration text. Up to 32 script threads
// run cooperatively on the main thread: every frame each live thread runs
// until it calls idle(), finishes or fails.
//
// Scripts keep pointers and strings in 32-bit slots. The machine checks every
// address a script reaches (its data, its stacks, the engine heaps, exported
// variables; never its own records or the code area), calls native functions
// only through its export table and refuses code addresses outside the code
// area: a bad value in a script stops that thread with an error, never the
// program.
#pragma once

#include "console/types.h"
#include "core/script_binding.h"
#include "core/text/woxstring.h"

class CDialogDatabase;
class CDialogDatabaseEntry;

enum {
    kDromelMaxExports = 4096,
    kDromelCodeWords = 65536,
    kDromelDataBytes = 16384,
    kDromelMaxThreads = 32,
    kDromelMaxPrograms = 5,
    kDromelMaxSpecialVariables = 100,
    kDromelStackBytes = 4096,
    kDromelStackLimit = 4080,          // frames must start below this offset
    kDromelMaxFrameSize = 4088,        // room for the outermost frame record
    kDromelThreadDestructors = 64,
    kDromelProgramDestructors = 256,
    kDromelMaxInstructionsPerRun = 10000,
    kDromelNameLength = 32,            // program names: 31 characters and the NUL
    kDromelFileVersion = 1,
    kDromelLineLength = 511,           // the longest line a program file may hold
};

// The result of a run of a thread.
enum EProcessTickResult {
    eProcessTickCompleted = 1,          // the outermost function returned
    eProcessTickYielded = 0,            // the slice is used up, or nothing ran
    eProcessTickInvalidPointer = -2,    // also a call of a null or unknown function
    eProcessTickTooManyInstructions = -3,
    eProcessTickDivideByZero = -4,
    eProcessTickStackOverflow = -5,     // overflow or underflow
    eProcessTickInvalidOpcode = -7,
    eProcessTickThreadError = -8,
    eProcessTickNativeException = -10,  // the engine's natives' own code
};

struct DromelExport {
    enum EKind {
        eCode = 'C',        // a code address (word) of a script function
        eData = 'D',        // the address of a variable
        eMember = 'M',      // a member variable's byte offset
        eClassSize = 'S',
        eEnumValue = 'I',
        eNative = 'N',      // a native function's proxy
    };
    s32 kind;
    s32 programId;
    u32 hash;      // computeStringHashIgnoreCase of the declaration text
    s32 value;
};

// A variable and its destructor: a script function's code address (up to
// 0x10000) or a native function given a one-word block holding the
// variable's address. Variables of 0xFFFFFFF0 and above are markers of a TRY
// block: -1 holds the handler's code address, -2 the frame offset of the TRY.
struct DromelDestructorStackEntry {
    u32 variable;
    u32 destructor;
};

enum : u32 {
    kDromelTryHandlerMarker = 0xFFFFFFFFu,
    kDromelTryFrameMarker = 0xFFFFFFFEu,
    kDromelFirstMarker = 0xFFFFFFF0u,
};

class DromelProgram {
public:
    // Reads "world\<name>.dromel" and runs its initialisation function
    // "void __<name>_init()". False with the reason.
    bool load(String& error);
    // Releases everything the program holds: its threads, static
    // destructors, strings, special variables, exports, code and data.
    void freeMemory();
    // Loads the program's text database (named after the program) and
    // exports every entry as "CDialogDatabaseEntry <tag>".
    bool loadDialogDatabase(String& error);

    const char* getName() const { return name; }
    const char* getParentName() const { return parentName; }
    int getId() const { return id; }
    int getCodeBase() const { return codeBase; }
    int getCodeSize() const { return codeSize; }
    int getDataBase() const { return dataBase; }
    int getDataSize() const { return dataSize; }
    int getStringCount() const { return stringCount; }
    CDialogDatabase* getDialogDatabase() const { return dialogDatabase; }
    int getStaticDestructorCount() const { return staticDestructorCount; }

private:
    friend class DromelVirtualMachine;
    struct SLoader;

    bool applyFixup(int address, int width, const char* symbol, s32 value, String& reason);
    bool runInitFunction(String& error);

    char name[kDromelNameLength];
    char parentName[kDromelNameLength];
    s32 id;
    s32 codeBase;     // first word in the code area; -1 none
    s32 codeSize;     // words
    s32 dataBase;     // first byte in the data area; -1 none
    s32 dataSize;     // bytes
    s32 stringCount;  // string constant i is the string slot at data offset 4 * i
    CDialogDatabase* dialogDatabase;
    DromelDestructorStackEntry staticDestructors[kDromelProgramDestructors];
    s32 staticDestructorCount;
};

struct DromelThread {
    DromelProgram* program;   // may be null
    s32 codeAddress;          // word address of the next instruction; -1: a free record
    s32 frameOffset;          // byte offset of the current frame record in the stack
    u8* stack;                // kDromelStackBytes in script memory
    f32* timeSlice;           // in script memory: "@float gTimeSlice" reaches it
    DromelDestructorStackEntry destructors[kDromelThreadDestructors];
    s32 destructorCount;
    u32 handle;               // never 0 for a live thread
    s32 entryFunction;        // code address the thread started at; -1 free
};

class DromelVirtualMachine {
public:
    // ---- Start-up and shut-down ----------------------------------------------------
    // Allocates the areas and records ("Out of memory" is fatal) and creates
    // the native program "_native" with its built-in natives.
    static void init();
    // Unloads every program, the native one last, and frees everything.
    static void kill();
    static bool isInitialised() { return code != nullptr; }

    // ---- Programs ---------------------------------------------------------------
    // A new, empty program record named after the file's base name; null
    // with the reason. An empty parent means "_native".
    static DromelProgram* createProgram(const char* name, const char* parentName, String& error);
    static int findProgramByName(const char* name);   // index or -1, ignoring case
    static DromelProgram* getProgram(int index);      // null outside the list
    static int getProgramCount() { return programCount; }
    // Unloading also unloads every later program whose parent it is.
    static bool unloadProgramByName(const char* name);
    static void unloadProgramByIndex(int index);
    static void unloadAllUserPrograms();   // keeps "_native"
    // The first entry with that tag in the text databases of the user
    // programs, in list order; null when none.
    static const CDialogDatabaseEntry* findDialogEntryByTag(const char* tag);

    // ---- The export table ---------------------------------------------------------
    // Inserts an export. Invalid values are fatal. A symbol whose hash is
    // already exported, or a full table, fails: the reason is copied to
    // errorText (256 bytes) when given, and is fatal otherwise. The entry's
    // address changes as the table changes.
    static DromelExport* addExport(int programId, DromelExport::EKind kind, const char* text, int value,
                                   char* errorText);
    static DromelExport* findExport(const char* text);
    // The code export of a user program nearest at or below the address.
    static const DromelExport* getExportForCodeAddress(int address);
    static int getExportCount() { return exportCount; }
    static const DromelExport& getExport(int i) { return exportList[i]; }
    // True when the address is a native function a script may call: one in
    // the export table (or the machine's own string destructor). blockBytes
    // receives the size of its argument block.
    static bool isCallableNative(u32 address, int* blockBytes);

    // ---- Native binding ---------------------------------------------------------------
    static void exportClass(const char* name, const char* baseName, int size);
    static void forwardDeclareClass(const char* name) {}
    static void exportEnum(const char* name) {}
    static void exportEnumValue(const char* enumName, const char* valueName, int value);
    static void exportMemberVariable(const char* className, const char* declaration, int offset);
    // The declaration as written ("float kHugeFloat", "@float gTimeSlice",
    // " persistent int gLevelCount") of a variable of the program (the
    // native one when null); null on failure, as addExport.
    static DromelExport* exportGlobalVariable(const char* declaration, void* address, DromelProgram* program,
                                              char* errorText);
    static void exportNativeFunction(const char* className, const char* declaration, ScriptNativeFunction proxy);
    // The export text of a native declaration, as the compiler writes a
    // call: parameter names and defaults dropped ("int beginThread((void()),bool)";
    // a member adds the class: "int String::length{@String}()"). False when
    // the declaration is invalid or the text does not fit. argumentSlots
    // receives the slots of its argument block (may be null).
    static bool normalizeNativeDeclaration(const char* className, const char* declaration, char* out,
                                           int outSize, int* argumentSlots);
    static void nativeFunctionException(const char* message, EProcessTickResult code);
    // Calls a native function for native code (an event): it must be one
    // scripts may call. False with the script error it raised, which is
    // taken and cleared.
    static bool callNativeFunction(u32 function, void* block, String& error);
    static int getSpecialVariableCount() { return specialVariableCount; }

    // ---- Threads --------------------------------------------------------------------
    // Index of a new thread or -1 with the reason: a code address outside 1
    // to 65535, a frame size outside 0 to 4088, all 32 threads in use.
    static int createThread(int codeAddress, int frameSize, DromelProgram* program, String& error);
    // As above, for the code export of that function text.
    static int createThread(const char* functionText, int frameSize, DromelProgram* program, String& error);
    static void killThread(int index);   // unwinds the destructor stack and releases it
    static void killAllThreads();
    static int findThreadByHandle(u32 handle);   // -1; handle 0 is never found
    static void selectThread(int index);          // -1 selects none
    static int getCurrentThreadIndex() { return currentThreadIndex; }
    static DromelThread* getThread(int index);   // null outside 0-31
    static bool isThreadLive(int index) { return threadList && threadList[index].codeAddress >= 0; }

    // Every frame: beginTick gives each live thread the frame time as its
    // slice, processTick runs them in turn. A negative result is a failed
    // run, already reported; the caller kills the current thread.
    static void beginTick(float dt);
    static EProcessTickResult processTick(String& error);
    // Runs the selected thread until it yields, finishes or fails.
    static EProcessTickResult processCurrentThread(String& error);
    // Runs one thread once, now, with the frame time as its slice; a thread
    // that yields answers 0 with an error. The selection is restored.
    static EProcessTickResult processThreadSynchronously(int index, String& error);
    // Unwinds the selected thread to its innermost TRY handler and runs it on.
    static EProcessTickResult handleExceptionOnCurrentThread(String& error);
    // Runs one destructor entry (markers do nothing).
    static void destructVariable(const DromelDestructorStackEntry& entry);
    // The native destructor CTRSTR registers: empties the string slot whose
    // address is the block's first word.
    static void stringDestructor(void* block);
    // Appends "%04X: <program>" lines for the thread's call stack, innermost
    // first, at most maxEntries; the number written.
    static int getCallStack(int index, DynamicString* entries, int maxEntries);
    // The slice given to synchronous runs: the game's frame time, or 1/60 s
    // before the first frame.
    static float getSynchronousSlice();
    static int getNativeCallDepth() { return nativeFunctionCallDepth; }

    // beginThread's work, also for native code: starts a thread at the
    // function and runs it at once; its handle (0 when it already finished
    // or could not start).
    static u32 beginThread(u32 codeAddress, bool allowDuplicateFunction);

    // ---- Memory -------------------------------------------------------------------
    // True when size bytes at the address lie in the memory scripts may
    // reach: the data area, a thread's stack, the time slices, the engine
    // heaps outside the machine's own records and code, exported variables.
    static bool isKnownAddress(u32 address, int size);
    static u16* getCode() { return code; }
    static u8* getData() { return data; }

    // Failed runs are reported here (the game base installs its handler);
    // without one the report goes to the debug output only.
    static void (*scriptExceptionReporter)(const char* report);

private:
    friend class DromelProgram;
    struct SRun;

    static void initNativeProgram();
    static void removeExportsOfProgram(int programId);
    static void removeSpecialVariablesOfProgram(int programId);
    static void releaseThread(int index);
    static void unwindDestructors(DromelDestructorStackEntry* stack, s32* count);
    static void reportFailedRun(int index, const char* error);
    static int chooseProgramId();
    static EProcessTickResult run(int index, String& error);
    static void addNative(u32 address, int blockBytes);
    static void removeNative(u32 address);
    static void addGlobalRange(u32 address, int size);
    static void removeGlobalRange(u32 address);

    static DromelExport* exportList;
    static int exportCount;
    static u16* code;
    static u8* data;
    static DromelThread* threadList;
    static DromelProgram* programList[kDromelMaxPrograms];
    static int programCount;
    static int specialVariableCount;

    static int currentThreadIndex;
    static int lastSelectedThreadIndex;
    static u32 nextHandle;
    static int nativeFunctionCallDepth;
    static int nativeFunctionExceptionCode;
    static DynamicString* nativeFunctionExceptionMessage;
};

// The running thread's time slice (the zero slice when no thread is
// selected); idle() sets it to 0.0.
extern float* gTimeSlice;

// The tweak-variable category of the variables scripts register.
extern const char kScriptTweakCategory[];

// Installs the machine's declaring functions for every library's script
// bindings (gScriptMachine, core/script_binding.h); part of
// installFrameworkSeams.
void installScriptMachineCalls();

// The general functions every script uses: threads, debug output, random
// numbers, maths and text.
class DromelGlobals {
public:
    static void initClass();
};
