#include "fuzz_support.h"

#include <ftw.h>
#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"
#include "core/memory/woxiheap.h"

namespace {

std::string gDirectory;

int removeEntry(const char* path, const struct stat*, int, struct FTW*)
{
    return remove(path);
}

jmp_buf* gCatcher;
std::string gFatalMessage;

void returnToCatcher(const char* report)
{
    if (!gCatcher)
        return;
    const char* text = report;
    if (!strncmp(text, "Msg: ", 5))
        text += 5;
    const char* end = strchr(text, '\n');
    gFatalMessage.assign(text, end ? (size_t)(end - text) : strlen(text));
    longjmp(*gCatcher, 1);
}

void removeDirectory()
{
    if (nftw(gDirectory.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS) != 0)
        fprintf(stderr, "could not remove %s\n", gDirectory.c_str());
}

} // namespace

const std::string& fuzzDirectory()
{
    if (gDirectory.empty()) {
        // In memory where the host has it: a file written for every input
        // must not go to a disk.
        char pattern[] = "/dev/shm/ruvu-fuzz-XXXXXX";
        if (!mkdtemp(pattern)) {
            strcpy(pattern, "/tmp/ruvu-fuzz-XXXXXX");
            if (!mkdtemp(pattern))
                abort();
        }
        gDirectory = pattern;
        atexit(removeDirectory);
    }
    return gDirectory;
}

void writeFuzzFile(const std::string& path, const void* data, size_t size)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        abort();
    if (size && fwrite(data, 1, size, f) != size)
        abort();
    if (fclose(f) != 0)
        abort();
}

void setUpFuzzTarget()
{
    static const char* const channels[] = {
        DEBUG_CHANNEL_AI, DEBUG_CHANNEL_NAVIGATION, DEBUG_CHANNEL_SOUND, DEBUG_CHANNEL_CHARACTER,
        DEBUG_CHANNEL_SYSTEM, DEBUG_CHANNEL_GENERAL, DEBUG_CHANNEL_MATERIAL, DEBUG_CHANNEL_TEXTURE,
        DEBUG_CHANNEL_VIZAROVEV, DEBUG_CHANNEL_MODEL, DEBUG_CHANNEL_SKELETON, DEBUG_CHANNEL_SET,
        DEBUG_CHANNEL_SCRIPT, DEBUG_CHANNEL_FONT,
    };
    if (!getenv("RUVU_FUZZ_DEBUG")) {
        for (const char* channel : channels)
            setChannelStatus(channel, 2);
    }

    // A hole in front of a block that is never freed, so that it cannot
    // merge with the tail. (The first global allocation sets the heaps up.)
    ourFree(ourMalloc(1));
    const int kHole = 1 << 20;
    for (SHeap* heap : { &gOurHeap, &gOurMem2Heap }) {
        void* hole = heapAllocAligned(heap, kHole, 32);
        if (hole && heapAllocAligned(heap, 32, 32))
            heapFree(heap, hole);
    }
}

bool runCatchingFatalExit(void (*fn)(void*), void* context, std::string* message)
{
    jmp_buf here;
    jmp_buf* outer = gCatcher;
    gCatcher = &here;
    gtfoReportHook = returnToCatcher;
    volatile bool caught = false;
    if (setjmp(here) == 0)
        fn(context);
    else
        caught = true;
    gCatcher = outer;
    gtfoCalled = 0;
    if (caught && message)
        *message = gFatalMessage;
    return caught;
}

void expectFatalMessage(const std::string& message, std::initializer_list<const char*> allowed)
{
    for (const char* text : allowed) {
        if (message == text)
            return;
    }
    fprintf(stderr, "unexpected fatal exit: %s\n", message.c_str());
    abort();
}
