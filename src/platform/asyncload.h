// Background loads of byte ranges of files into callers' buffers. Requests
// wait in a priority queue; four are active at a time, each read through the
// platform's asynchronous disc reads in 32-byte aligned chunks. A compressed
// file is decoded in place: its stored bytes are read into the tail of the
// caller's buffer and decoded forward into its head, so no second buffer of
// the file's size is needed. The game pumps the manager once per frame with
// process(); everything runs on the thread that calls it, callbacks included.
#pragma once

#include "console/types.h"
#include "core/containers/woxarray.h"
#include "core/text/woxstring.h"

class CCodec;
struct SAsyncLoadRequest;

// Called once, from process, when the bytes are in the buffer.
typedef void (*AsyncLoadCallback)(const SAsyncLoadRequest& request);

struct SAsyncLoadRequest {
    s32 priority;          // larger is served first; kept at most kMaxPriority
    void* buffer;          // the destination; at least length bytes, best 32-byte aligned
    FastString fileName;
    s32 offset;            // in the file's (decoded) bytes
    s32 length;            // bytes wanted; above 0
    AsyncLoadCallback callback;
    void* userData;        // for the callback
    s32 id;                // given by the manager

    SAsyncLoadRequest()
        : priority(0), buffer(nullptr), offset(0), length(0), callback(nullptr), userData(nullptr), id(0)
    {
    }
};

// A request in one of the four active slots, with the state of its reads.
struct SActiveLoadRequest : SAsyncLoadRequest {
    int readHandle;      // the platform read in flight; 0 none
    int chunkSize;       // bytes of the chunk in flight, or unconsumed compressed bytes loaded
    CCodec* decoder;     // null for an uncompressed file
    int filePosition;    // in the stored bytes: the next byte not consumed
    int decodedCount;    // bytes decoded so far, skipped ones included
    int storedSize;
    u8* chunk;           // where the chunk in flight, or the unconsumed input, lies
    bool inTemp;         // ... in the slot's temporary buffer (else in the caller's buffer)

    SActiveLoadRequest()
        : readHandle(0), chunkSize(0), decoder(nullptr), filePosition(0), decodedCount(0), storedSize(0),
          chunk(nullptr), inTemp(false)
    {
    }
};

class CAsyncLoadManager {
public:
    enum {
        kMaxPending = 196,
        kActiveSlots = 4,
        kTempSize = 128,            // bytes of a slot's temporary buffer
        kDecodeBudget = 16384,      // decoded bytes per step of a slot
        kMaxPriority = 0x7FFFFFFE,  // 0x7FFFFFFF is reserved for removing
    };

    CAsyncLoadManager();
    ~CAsyncLoadManager();

    // Queues a copy of the request: its id (1 upward), or 0 when refused
    // (queue full, empty name, null buffer, length not above 0).
    int request(const SAsyncLoadRequest& request);
    // 1: a pending request was removed. -1: an active one with a read in
    // flight will drop its bytes and never call back. 0: anything else
    // (unknown, or active between two reads: it will still call back).
    int cancel(int id);
    int cancelPending(int id);   // 1 when the request was pending and is removed, else 0
    // A pending request's priority becomes amount (absolute) or its priority
    // plus amount, at most kMaxPriority. Others are ignored.
    void increasePriority(int id, int amount, bool absolute);
    // Serves one slot (0, 1, 2, 3, 0, ...): collects its read, decodes, calls
    // back, and begins the most urgent pending request when the slot is free.
    void process();
    // Serves one request now, out of the slots' turn, for a caller that
    // cannot wait for it (a voice waiting for its sample): a pending one
    // begins at once in a free slot, first among the pending; an active one
    // collects its read (decoding and calling back when its bytes are in).
    // Other slots are not touched. True when the request is active or done.
    bool serve(int id);
    // Drops every pending and active request without calling back.
    void kill();

    int pendingCount() const { return pending.n(); }
    // The id of the request active in a slot, 0 when the slot is free.
    int activeId(int slot) const;

private:
    bool processActiveRequest(int slot);   // true when the slot is free
    void beginActiveRequest(int slot);
    bool decodeStep(int slot);
    void readNextCompressedChunk(int slot);
    void finish(SActiveLoadRequest& active, bool callBack);

    int siftUp(int index, bool aboveEqual = false);
    int siftDown(int index);
    void removeAt(int index);
    int findPending(int id) const;

    Array<SAsyncLoadRequest> pending;   // a binary max-heap on priority
    SActiveLoadRequest active[kActiveSlots];
    int nextId;
    bool busy;
    int nextSlot;
    u8* temp[kActiveSlots];
};

extern CAsyncLoadManager theAsyncLoadManager;
extern CAsyncLoadManager* gAsyncLoadManager;
