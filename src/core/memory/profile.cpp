/*
 * Records timed entry and exit events into a fixed array and writes them, with the tag names, to a
 * binary file. Tags link themselves into a global list as they are constructed, and an event
 * stores only the tag's index. Recording runs from PROFILE_START until PROFILE_STOP or a full
 * buffer, and only PROFILE_RESET empties the buffer. Scope timers share the cycle counter but not
 * the buffer.
 */
#include "core/memory/profile.h"

#include <string.h>

#include "console/os.h"
#include "core/io/woxstream_file.h"
#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"

ProfileTag* profileTagListFirst;
int gProfileStatus;
ProfileEvent eventBuf[kMaxProfileEvents];
int bufferInfo;

// Points at the link to fill next. This address and the null list head are set before any
// constructor runs, so tags in different files may be constructed in any order.
static ProfileTag** gProfileTagListLast = &profileTagListFirst;
static int gProfileTagCount;
static u32 lastCpuCycles;
static u32 overflowCount;

static ProfileTag gTagProfilerOverhead("profilerOverhead");

ProfileTag::ProfileTag(const char* tagName)
    : name(tagName), index(gProfileTagCount++), next(nullptr)
{
    *gProfileTagListLast = this;
    gProfileTagListLast = &next;
}

void getProfileTimer(u32* cycles, u32* overflow)
{
    // The processor runs at twelve times the time base.
    u32 t = (u32)((u64)OSGetTime() * (OS_CORE_CLOCK / OS_TIMER_CLOCK));
    // A low word smaller than the last one means that it wrapped. At most one wrap is noticed
    // between two calls.
    if (t < lastCpuCycles)
        overflowCount++;
    lastCpuCycles = t;
    *cycles = t;
    *overflow = overflowCount;
}

void profileLogEvent(int code)
{
    int i = bufferInfo++;
    if (i < kMaxProfileEvents) {
        ProfileEvent& e = eventBuf[i];
        getProfileTimer(&e.time, &e.overflow);
        e.code = (u32)code;
    } else {
        // The increment above has already gone past the end, so the count is put back to the
        // number of events stored.
        gProfileStatus = eProfileStopped;
        bufferInfo = kMaxProfileEvents;
    }
}

void PROFILE_INIT() {}
void PROFILE_KILL() {}

void PROFILE_RESET()
{
    gProfileStatus = eProfileIdle;
    bufferInfo = 0;
}

void PROFILE_START()
{
    gProfileStatus = eProfileRecording;
    // An empty pair shows the reader what logging itself costs.
    PROFILE_ENTER(gTagProfilerOverhead);
    PROFILE_EXIT(gTagProfilerOverhead);
}

void PROFILE_STOP()
{
    gProfileStatus = eProfileStopped;
}

void PROFILE_DUMP()
{
    PROFILE_DUMP_FILENAME("profile.tpf");
}

namespace {

void putU16(COutStream& out, u32 v)
{
    // Bytes are written low first, whatever the processor's own order.
    u8 b[2] = { (u8)v, (u8)(v >> 8) };
    out.write(b, 2);
}

void putU32(COutStream& out, u32 v)
{
    u8 b[4] = { (u8)v, (u8)(v >> 8), (u8)(v >> 16), (u8)(v >> 24) };
    out.write(b, 4);
}

} // namespace

void PROFILE_DUMP_FILENAME(const char* name)
{
    if (bufferInfo == 0) {
        debugPrint("PROFILE_DUMP_FILENAME - no events to write\n");
        return;
    }
    int status = gProfileStatus;
    // Stops recording, so that profiled code run by the output cannot add events while they are
    // being written.
    gProfileStatus = eProfileStopped;

    COutStreamFile out;
    if (!out.open(name, "wb"))
        GTFO("Can't create %s.", name);
    debugPrintf("Writing execution profile to %s:\n", name);
    debugPrintIndent(1);

    static const u8 kHeader[5] = { 5, 8, 2, 0, 0 };
    out.write(kHeader, 5);
    putU32(out, OS_CORE_CLOCK);
    putU32(out, 0);
    putU16(out, kProfileEnter);
    putU16(out, kProfileExit);

    debugPrint("Writing tags...");
    int tags = 0;
    // List order is index order, so a reader can find an event's name by counting. Tag 5 logs
    // 0x8005 on entry and 0x4005 on exit, which requires indices below 0x4000.
    for (ProfileTag* tag = profileTagListFirst; tag; tag = tag->next, tags++)
        out.write(tag->name, (int)strlen(tag->name) + 1);
    debugPrintf("OK, %d tags output\n", tags);
    out.putChar(0);
    putU32(out, 0);

    debugPrintf("Writing %d events...\n", bufferInfo);
    putU32(out, (u32)bufferInfo);
    for (int i = 0; i < bufferInfo; i++) {
        putU32(out, eventBuf[i].time);
        putU32(out, eventBuf[i].overflow);
        putU16(out, eventBuf[i].code & 0xFFFF);
    }
    out.close();
    debugPrint("Done.\n");
    gProfileStatus = status;
    debugPrintIndent(-1);
}

ProfileTime::ProfileTime(float* timeTarget)
    : target(timeTarget)
{
    getProfileTimer(&startTime, &startOverflow);
}

ProfileTime::~ProfileTime()
{
    if (!target)
        return;
    u32 now, overflow;
    getProfileTimer(&now, &overflow);
    // The high word counts for 2^32 cycles. From {0xFFFFFF00, 0} to {0x100, 1} is 512 cycles,
    // although the low word fell.
    double start = (double)startOverflow * 4294967296.0 + startTime;
    double end = (double)overflow * 4294967296.0 + now;
    *target = (float)(1000.0 * (end - start) / OS_CORE_CLOCK);
}

void profileNotifyThreadStarted() {}
void profileNotifyThreadEnding() {}
