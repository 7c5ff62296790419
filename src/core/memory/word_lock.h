#pragma once

// The state word both the heap lock and the string pool's lock are built on.
// Taking it uncontended is one compare-and-swap; a thread that finds it taken
// sleeps on the word until the holder lets go. While the process has one
// thread (the C library tells), nothing can contend and the word is set and
// cleared with plain stores; a thread started while the word is held finds it
// set, and the holder's release then wakes it as usual.
//
// Not recursive: each user counts its own nesting and calls acquire() and
// release() only at the outermost level.

#include <stdint.h>
#if __has_include(<sys/single_threaded.h>)
#include <sys/single_threaded.h>
#endif

#include <atomic>

struct SWordLock {
    std::atomic<uint32_t> state;   // 0 free, 1 held, 2 held and a thread may be waiting

    static bool oneThread()
    {
#if __has_include(<sys/single_threaded.h>)
        return __libc_single_threaded;
#else
        return false;
#endif
    }

    void acquire()
    {
        if (oneThread()) {
            state.store(1, std::memory_order_relaxed);
            return;
        }
        uint32_t expected = 0;
        if (!state.compare_exchange_strong(expected, 1, std::memory_order_acquire, std::memory_order_relaxed))
            wait();
    }

    void release()
    {
        if (oneThread()) {
            state.store(0, std::memory_order_relaxed);
            return;
        }
        if (state.exchange(0, std::memory_order_release) == 2)
            state.notify_one();
    }

private:
    __attribute__((noinline)) void wait()
    {
        while (state.exchange(2, std::memory_order_acquire) != 0)
            state.wait(2, std::memory_order_relaxed);
    }
};
