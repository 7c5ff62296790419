// The event profiler: named tags, a fixed buffer of timed entry and exit
// events, scope timers, and a dump for a desktop viewer ("profile.tpf").
//
// Files create their tags in static initialisers and log around timed code:
//     static ProfileTag gTagFoo("CFoo_bar");
//     PROFILE_ENTER(gTagFoo); ... PROFILE_EXIT(gTagFoo);
#pragma once

#include "console/types.h"

struct ProfileTag {
    const char* name;
    int index;           // position in the global list, from 0
    ProfileTag* next;

    explicit ProfileTag(const char* name);
};

extern ProfileTag* profileTagListFirst;

enum {
    kProfileEnter = 0x8000,
    kProfileExit  = 0x4000,
    kMaxProfileEvents = 30000,
};

enum EProfileStatus {
    eProfileIdle = 0,
    eProfileRecording = 1,
    eProfileStopped = 2,   // also once the buffer is full
};

struct ProfileEvent {
    u32 time;        // processor cycles, low word
    u32 overflow;    // high word
    u32 code;        // tag index | kProfileEnter or kProfileExit
};

extern int gProfileStatus;
extern ProfileEvent eventBuf[kMaxProfileEvents];
extern int bufferInfo;   // events written, never above kMaxProfileEvents

#define PROFILE_ENTER(tag) do { if (gProfileStatus == eProfileRecording) profileLogEvent((tag).index | kProfileEnter); } while (0)
#define PROFILE_EXIT(tag)  do { if (gProfileStatus == eProfileRecording) profileLogEvent((tag).index | kProfileExit); } while (0)

void profileLogEvent(int code);
// The 64-bit processor cycle count as {low word, overflow count}.
void getProfileTimer(u32* cycles, u32* overflow);

void PROFILE_INIT();
void PROFILE_KILL();
void PROFILE_RESET();
void PROFILE_START();
void PROFILE_STOP();
void PROFILE_DUMP();
void PROFILE_DUMP_FILENAME(const char* name);

// Logs a tag's entry where it is made and its exit where it goes out of scope.
class ProfileScope {
public:
    explicit ProfileScope(const ProfileTag& tag) : tag(tag) { PROFILE_ENTER(tag); }
    ~ProfileScope() { PROFILE_EXIT(tag); }

private:
    const ProfileTag& tag;
};

// A scope timer: the destructor stores the elapsed milliseconds in the target.
class ProfileTime {
public:
    explicit ProfileTime(float* target);
    ~ProfileTime();

private:
    u32 startTime;
    u32 startOverflow;
    float* target;
};

// A thread of the platform's starts and ends; the profile keeps nothing of
// either.
void profileNotifyThreadStarted();
void profileNotifyThreadEnding();

// The job queue's interface; every job runs at once in this engine.
class CJobQueue {
public:
    static void init() {}
    static void kill() {}
};

class CJobListener {
public:
    CJobListener() {}
    virtual ~CJobListener() {}
    void waitUntilAllJobsFinished() {}
};
