// A recorder of the global heap operations of a run, which gives the heap
// benchmark its trace (bench/heap_trace.txt). It exists only in a build made
// for recording, with RUVU_HEAP_RECORDER defined as the file to write (the
// configure line is one command):
//
//     cmake -B build/record -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
//           -DRUVU_TESTS=OFF -DRUVU_BENCH=OFF
//           '-DCMAKE_CXX_FLAGS=-DRUVU_HEAP_RECORDER=\"/tmp/heap_trace.txt\"'
//     cmake --build build/record --target ruvu disc
//     build/record/bin/ruvu --disc build/record/disc --out /tmp/out --frames 450
//           --input cmake/sample_run.input
//
// One operation a line, in the order the heap mutex let them through; every
// block that was handed out gets the next number, from 0:
//   a ID SIZE ALIGNMENT   an allocation that succeeded (ourMalloc, new, ...)
//   f ID                  a release
//   r ID NEWID SIZE       a reallocation that moved the block
// Failed requests change nothing and are left out; a reallocation to 0 bytes
// is a release, and one of null an allocation.
#pragma once

#ifdef RUVU_HEAP_RECORDER

// Called under the heap mutex by the global entry points.
void recordHeapAlloc(const void* block, int size, int alignment);
void recordHeapFree(const void* block);
void recordHeapRealloc(const void* block, const void* moved, int size);

#endif
