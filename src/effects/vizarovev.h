// The effects system: effects started, moved and stopped by name.
#pragma once

class CVizarovev {
public:
    enum {
        kHeapSize = 204800,     // the effects heap's bytes
        kHeapAlignment = 128,   // every request rounded up to a multiple
        kHeapMaxBlocks = 8192,
    };

    // Sets up the effects heap (fatal "VIZAROVEV: Unable to allocate heap"
    // when its block can't be had) and names the shared constant variables.
    static void init();
    // Gives the heap's block back.
    static void kill();
    static bool isInitialised();

private:
    static bool initialised;
    static void* heapBlock;
};
