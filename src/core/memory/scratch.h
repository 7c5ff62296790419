// The scratch stack: a 64 KB last-in-first-out area for the short-lived work
// buffers of one function. Every pushed block is followed by four guard words
// that the matching pop checks, so writing past a block or popping out of
// order stops the program instead of corrupting the caller's neighbours.
//
//     u8* work = (u8*)pushScratchMemory(size);
//     ...
//     popScratchMemory(size);
//
// Pushes and pops nest strictly. Only the main thread uses the stack.
#pragma once

#include "console/types.h"

enum {
    kScratchMemorySize = 65536,   // capacity of the stack in bytes
    kScratchGuardBytes = 16,      // four guard words after each block
};

extern void* gScratchMemoryAlloc;     // the block taken from the engine heap
extern u8* gScratchMemory;            // bottom of the stack, 16-byte aligned
extern u8* gScratchMemoryStackPtr;    // current top

// Takes the stack's memory from the engine heap; fatal when there is none.
void initScratchMemory();
// Returns the memory to the engine heap and clears the three globals.
void killScratchMemory();

// Reserves size bytes (rounded up to 16) and answers their address. file and
// line name the caller for the report when the stack overflows.
void* pushScratchMemoryFunction(int size, const char* file, int line);
// Releases the last block pushed, which was size bytes; answers the new top,
// that is the address of the block released.
void* popScratchMemoryFunction(int size, const char* file, int line);

// The largest block a push could still take; 0 before the stack exists.
int scratchMemoryFree();

#define pushScratchMemory(size) pushScratchMemoryFunction((size), __FILE__, __LINE__)
#define popScratchMemory(size) popScratchMemoryFunction((size), __FILE__, __LINE__)

// A scope guard for an object kept on the scratch stack: when it leaves its
// scope it pops sizeof(T). An object with a reset() operation (the collision
// query record) is reset first, so that it lets go of what it refers to.
//
//     CQuery* query = new (pushScratchMemory(sizeof(CQuery))) CQuery;
//     CScratchLocalCleanupHelper<CQuery> cleanup(query);
template <typename T>
class CScratchLocalCleanupHelper {
public:
    explicit CScratchLocalCleanupHelper(T* object, const char* file = __builtin_FILE(),
                                        int line = __builtin_LINE())
        : object(object), file(file), line(line)
    {
    }
    ~CScratchLocalCleanupHelper()
    {
        if constexpr (requires(T* t) { t->reset(); })
            object->reset();
        popScratchMemoryFunction(sizeof(T), file, line);
    }
    CScratchLocalCleanupHelper(const CScratchLocalCleanupHelper&) = delete;
    CScratchLocalCleanupHelper& operator=(const CScratchLocalCleanupHelper&) = delete;

private:
    T* object;
    const char* file;
    int line;
};
