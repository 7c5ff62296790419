// Sample streams: samples cached as "stream" (music, long lines) are never
// loaded whole. Each plays through a ring of two 32 KB buffers of device
// memory (one, for data that fits it) that is refilled from its ".smp" file
// while the voice plays the other; at most 8 play at a time. Requests (open,
// begin, close) and events (a buffer loaded, a buffer played) are queued and
// carried out once a frame by pollStreams.
//
// The game thread drives the manager, and the HOME-button thread does too
// while the engine's pause processes there: every entry point holds the
// manager's lock. The loader's and the voice's events are never lost: when
// the queue is full they wait in their stream until the next poll.
#pragma once

#include "console/types.h"
#include "core/io/dosio.h"
#include "sound/st_sound_handles.h"

class CSampleStream {
public:
    enum EFlags {
        eFlagOpening = 1,
        eFlagOpen = 2,
        eFlagStreaming = 4,
        eFlagReadInFlight = 8,
    };

    CSampleStream() { clear(); }
    // Every counter and flag zeroed, the sample released, the file forgotten.
    void clear();
    // Requests the next read into the ring: the rest of the buffer being
    // filled, cut at the data's end; false when it cannot be made (streaming
    // stops then).
    bool read();

    u32 flags;            // 0: a free stream
    s32 fileOffset;       // where the next read starts in the file
    s32 filled;           // bytes already in the buffer being filled
    s32 bufferIndex;      // the buffer being filled
    s32 bufferSize;
    s32 bufferCount;      // 2, or 1 for data that fits one buffer
    s32 buffersFree;      // played and ready to refill
    s32 lastRead;         // bytes of the read in flight
    HSample sample;
    SFileInfo file;
    bool loop;
    // Events that found the queue full, carried out at the next poll.
    bool heldLoaded;
    s32 heldConsumed;
};

enum EStreamCommand {
    eStreamCommand_None = 0,
    eStreamCommand_OpenStream = 1,
    eStreamCommand_BeginStreaming = 2,
    eStreamCommand_BufferLoaded = 3,
    eStreamCommand_BufferConsumed = 4,
    eStreamCommand_CloseStream = 5,
};

class CStreamManager {
public:
    enum {
        kMaxStreams = 8,
        kQueueSize = 32,
        kStreamingBufferSize = 32768,
    };

    CStreamManager();

    // A free stream for a streaming sample, its ring allocated and its file
    // checked (a stored size other than the header's says the archives are
    // out of date).
    bool openStream(const HSample& sample);
    bool beginStreaming(const HSample& sample, bool loop);
    bool closeStream(const HSample& sample);
    // The buffer's callbacks for the stream given as user data.
    static void bufferLoaded(void* stream);
    static void bufferConsumed(void* stream);
    bool queueCommand(int command, CSampleStream* stream);
    CSampleStream* findStreamForSample(const HSample& sample);
    // Carries out the queued commands, oldest first, then the held events.
    void pollStreams();
    // Closes every stream at once (the sample cache's shut-down).
    void closeAll();

    CSampleStream& getStream(int i) { return streams[i]; }
    int queuedCommands() const;

private:
    struct SQueued {
        int command;
        CSampleStream* stream;
    };
    // Holds the manager's lock (made at its first use) for the scope.
    class CLock {
    public:
        CLock();
        ~CLock();

    private:
        void* mutex;
    };

    static void queueEvent(void* stream, int command, const char* callback);
    void carryOut(int command, CSampleStream& s);
    void loaded(CSampleStream& s);
    void consumed(CSampleStream& s);
    void close(CSampleStream& s);

    CSampleStream streams[kMaxStreams];
    SQueued queue[kQueueSize];
};

extern CStreamManager* gStreamManager;
