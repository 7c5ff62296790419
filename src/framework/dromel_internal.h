// The script machine's records, shared by its source files only.
#pragma once

#include "framework/dromel.h"

struct SDromelRange {
    u32 start;
    u32 end;   // one past the last byte
};

// A native function scripts may call, with the size of its argument block.
struct SDromelNative {
    u32 address;
    s32 blockBytes;
    s32 references;   // exports naming it
};

// A global variable declared "persistent".
struct SDromelSpecialVariable {
    char name[64];
    u32 exportHash;
    s32 programId;
    s32 type;   // 0 bool, 1 int, 2 float
    bool set;
};

// An instruction made ready to run (dromel_exec.cpp): what its word and
// extra words say. A branch may land inside another instruction; that word
// decodes as an instruction of its own.
//
// Instructions that cannot fail on their own (a form) are run in runs: the
// forms from a word to the first instruction that transfers control or
// needs the full decode. Entering a run at a word counts the whole run and
// checks the frame once against the frames for which every stack slot and
// frame record of the run lies inside the stack; the forms then run
// unchecked one after another. The instructions of a run are decoded one
// after another in the decoded list, so that each form's successor is the
// next entry; where a run goes on into instructions decoded before, a link
// entry leads there.
struct SDromelDecoded {
    const void* label;   // where the run loop runs it
    s32 value[3];        // each operand's immediate bits, stack offset or address; a branch's target
    // A division by a constant d of 2 or more: a non-negative dividend n
    // gives n / d = n * magic >> shift.
    u32 magic;
    s32 pc;              // its code address
    u8 shift;
    u8 kinds;            // each operand's kind (EDromelOperandKind), two bits each, destination lowest
    u8 words;            // its words, the extra words included
    u8 run;              // instructions counted on entering here; 0: the full decode runs it alone
    // The frames for which the run from here fits: frameLow to frameLow + frameSpan.
    s16 frameLow;
    u16 frameSpan;
};

enum {
    kDromelDecodedEntries = 16384,   // once full, everything is decoded again
};

// The machine's own records: never reachable by a script's addresses.
struct SDromelControl {
    DromelExport exports[kDromelMaxExports];
    SDromelNative natives[kDromelMaxExports];
    int nativeCount;
    SDromelRange globals[kDromelMaxExports];   // exported variables, by start
    int globalCount;
    DromelThread threads[kDromelMaxThreads];
    DromelProgram programs[kDromelMaxPrograms];
    bool programSlotUsed[kDromelMaxPrograms];
    SDromelSpecialVariable specialVariables[kDromelMaxSpecialVariables];
    // The decoded instruction of each code word (and of the word past the
    // code area, which stays undecodable); forgotten before a run when code
    // or natives have changed, or when the decoded list is full.
    SDromelDecoded* decodedAt[kDromelCodeWords + 1];
    SDromelDecoded decoded[kDromelDecodedEntries];
    int decodedCount;
    SDromelDecoded undecoded;   // the entry of every word not decoded yet
    SDromelDecoded outside;     // the word past the code area
    bool decodedStale;
};


// What scripts address of the machine's memory: the data area, the thread
// stacks and the time slices (the last one is the zero slice of "no thread").
struct SDromelScriptMemory {
    u8 data[kDromelDataBytes];
    u8 stacks[kDromelMaxThreads][kDromelStackBytes];
    f32 timeSlices[kDromelMaxThreads + 1];
};

extern SDromelControl* gDromelControl;

// Code or the natives changed: every decoded instruction is forgotten before
// the next instruction runs.
inline void dromelCodeChanged()
{
    if (gDromelControl)
        gDromelControl->decodedStale = true;
}
extern SDromelScriptMemory* gDromelScriptMemory;
class CRemoteHeap;
// Word offsets of the code area and byte offsets of the data area.
CRemoteHeap* dromelCodeHeap();
CRemoteHeap* dromelDataHeap();

// The slice gTimeSlice points at before the machine starts.
extern float gDromelZeroTimeSlice;

// Unaligned 32-bit access to script memory.
inline u32 dromelLoad(const void* p)
{
    u32 v;
    __builtin_memcpy(&v, p, 4);
    return v;
}
inline void dromelStore(void* p, u32 v) { __builtin_memcpy(p, &v, 4); }
inline void* dromelPointer(u32 address) { return (void*)(uintptr_t)address; }
inline u32 dromelAddress(const void* p) { return (u32)(uintptr_t)p; }
