/*
 * Loads byte ranges of files into caller buffers in the background, decoding compressed ones piece
 * by piece. request() puts a load in a max-heap ordered by priority; process(), called repeatedly,
 * serves one slot per call and starts a waiting load in it once it is free. A slot alternates
 * between a read in flight (readHandle set) and, for compressed files, decoding what arrived
 * (decoder set, readHandle 0), until finish() runs the callback. The busy flag keeps process() and
 * serve() from being re-entered out of such a callback.
 */
#include "platform/asyncload.h"

#include <string.h>

#include "core/codec/codec.h"
#include "core/io/dosio.h"
#include "core/io/woxstream_memory.h"
#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"
#include "core/memory/profile.h"
#include "platform/system.h"

CAsyncLoadManager theAsyncLoadManager;
CAsyncLoadManager* gAsyncLoadManager = &theAsyncLoadManager;

namespace {

ProfileTag gTagProcess("CAsyncLoadManager_process");
ProfileTag gTagBegin("CAsyncLoadManager_beginActiveRequest");
ProfileTag gTagProcessActive("CAsyncLoadManager_processActiveRequest");

// The largest s32: removeAt gives it to the entry being dropped so that siftUp lifts it past lower
// priorities to the root.
const s32 kRemovePriority = 0x7FFFFFFF;

// The slots' temporary buffers, for reads too small to land in the caller's
// buffer. Shared by every manager: only one exists in the game.
alignas(32) u8 gTempBlock[CAsyncLoadManager::kActiveSlots * CAsyncLoadManager::kTempSize];

// Reads start and end on 32-byte boundaries, so 33 becomes 64 while 64 stays 64.
int roundUp32(int n)
{
    return (n + 31) & ~31;
}

int minOf(int a, int b)
{
    return a < b ? a : b;
}

void lookUp(const SAsyncLoadRequest& request, SFileInfo* info)
{
    if (!lookUpFile(nullptr, request.fileName, info))
        GTFO("Couldn't get file info for %s", (const char*)request.fileName);
}

void swapRequests(SAsyncLoadRequest& a, SAsyncLoadRequest& b)
{
    SAsyncLoadRequest t = a;
    a = b;
    b = t;
}

// The compressed chunk size for up to want bytes of output and left stored
// bytes: in the temporary buffer when small, else at most the length.
int compressedChunkSize(int want, int left, int length, bool* inTemp)
{
    int chunk = want;
    *inTemp = chunk <= CAsyncLoadManager::kTempSize;
    // A small want is only a hint: the read is widened to the whole temporary buffer, then cut to
    // the stored bytes left.
    if (*inTemp)
        chunk = CAsyncLoadManager::kTempSize;
    chunk = minOf(chunk, left);
    chunk = roundUp32(chunk);
    int limit = *inTemp ? (int)CAsyncLoadManager::kTempSize : length;
    // Rounding up can overshoot the limit. A want of 1000 for a length of 1000, if too large for
    // the temporary buffer, becomes 1024 and drops to 992, so the read cannot run past the
    // caller's buffer.
    while (chunk > limit)
        chunk -= 32;
    return chunk;
}

} // namespace

CAsyncLoadManager::CAsyncLoadManager() : nextId(1), busy(false), nextSlot(0)
{
    // Room beyond the limit of requests for the failed reads put back in line.
    pending.setMaxAlloc(kMaxPending + kActiveSlots);
    for (int i = 0; i < kActiveSlots; i++)
        temp[i] = gTempBlock + i * kTempSize;
}

CAsyncLoadManager::~CAsyncLoadManager()
{
    pending.freeMemory();
}

// A slot keeps its old id after finishing, so the id counts only while a read or a decoder exists.
// 0 means idle or a bad slot number.
int CAsyncLoadManager::activeId(int slot) const
{
    if (slot < 0 || slot >= kActiveSlots)
        return 0;
    const SActiveLoadRequest& a = active[slot];
    return a.readHandle || a.decoder ? a.id : 0;
}

// ---- The pending heap ----------------------------------------------------------

int CAsyncLoadManager::siftUp(int index, bool aboveEqual)
{
    while (index > 0) {
        int parent = (index - 1) / 2;
        s32 mine = pending[index].priority, theirs = pending[parent].priority;
        if (!(mine > theirs || (aboveEqual && mine == theirs)))
            break;
        swapRequests(pending[index], pending[parent]);
        index = parent;
    }
    return index;
}

// Swaps with the larger child until neither child is larger, and returns the final index. Needed
// after a priority falls or the last entry is moved to the root.
int CAsyncLoadManager::siftDown(int index)
{
    int count = pending.n();
    for (;;) {
        int left = 2 * index + 1, right = left + 1, larger = index;
        if (left < count && pending[left].priority > pending[larger].priority)
            larger = left;
        if (right < count && pending[right].priority > pending[larger].priority)
            larger = right;
        if (larger == index)
            return index;
        swapRequests(pending[index], pending[larger]);
        index = larger;
    }
}

// Removes an entry anywhere in the heap by lifting it to the root and then popping the root: the
// last entry takes its place and sinks. Indices obtained earlier are no longer valid afterwards.
void CAsyncLoadManager::removeAt(int index)
{
    pending[index].priority = kRemovePriority;
    siftUp(index);
    int last = pending.n() - 1;
    if (last > 0)
        pending[0] = pending[last];
    pending.n(last);
    if (last > 0)
        siftDown(0);
    // Gives memory back once less than half is used, but leaves small arrays alone: 40 allocated
    // with 19 in use shrinks to 19.
    if (pending.allocated >= 33 && pending.n() < pending.allocated / 2)
        pending.allocate(pending.n());
}

// A linear scan, because the heap is ordered by priority and not by id. The index holds only until
// the heap next changes.
int CAsyncLoadManager::findPending(int id) const
{
    for (int i = 0; i < pending.n(); i++)
        if (pending[i].id == id)
            return i;
    return -1;
}

// ---- Requests -------------------------------------------------------------------

int CAsyncLoadManager::request(const SAsyncLoadRequest& r)
{
    if (pending.n() >= kMaxPending)
        return 0;
    if (r.fileName.isEmpty()) {
        debugPrintf("[CAsyncLoadManager::request] Invalid fileName %s\n", (const char*)r.fileName);
        return 0;
    }
    if (!r.buffer) {
        debugPrintf("[CAsyncLoadManager::request] NULL buffer, fileName %s\n", (const char*)r.fileName);
        return 0;
    }
    if (r.length <= 0) {
        debugPrintf("[CAsyncLoadManager::request] Invalid length %d, fileName %s\n", r.length,
                    (const char*)r.fileName);
        return 0;
    }
    // The cap is applied after sifting, so a priority above the limit first climbs over entries
    // already at kMaxPriority. Lowering it then keeps the heap valid, as the entries below it are
    // capped as well.
    int index = siftUp(pending.add(r));
    if (pending[index].priority > kMaxPriority)
        pending[index].priority = kMaxPriority;
    if (nextId <= 0)
        nextId = 1;
    int id = nextId;
    // Wraps to 1 instead of overflowing, which keeps ids positive and leaves 0 free to mean
    // failure.
    nextId = nextId == 0x7FFFFFFF ? 1 : nextId + 1;
    pending[index].id = id;
    return id;
}

// Returns 1 when the request was still waiting and is gone, -1 when its read is already in flight,
// and 0 when neither was found.
int CAsyncLoadManager::cancel(int id)
{
    if (cancelPending(id))
        return 1;
    for (SActiveLoadRequest& a : active) {
        if (a.id == id && a.readHandle && !a.fileName.isEmpty()) {
            // The read is not stopped, only its delivery: a null callback makes
            // processActiveRequest drop the result. The read may still be writing into the
            // caller's buffer, so that memory must outlive it.
            a.callback = nullptr;
            return -1;
        }
    }
    return 0;
}

int CAsyncLoadManager::cancelPending(int id)
{
    int index = findPending(id);
    if (index < 0)
        return 0;
    removeAt(index);
    return 1;
}

// Affects waiting requests only. The amount is added to the priority or, with absolute set,
// replaces it.
void CAsyncLoadManager::increasePriority(int id, int amount, bool absolute)
{
    int index = findPending(id);
    if (index < 0)
        return;
    // The sum is taken in 64 bits so that it can be clamped: 2000000000 plus 2000000000 would not
    // fit in an s32.
    long long priority = absolute ? (long long)amount : (long long)pending[index].priority + amount;
    if (priority > kMaxPriority)
        priority = kMaxPriority;
    if (priority < -0x7FFFFFFFLL - 1)
        priority = -0x7FFFFFFFLL - 1;
    pending[index].priority = (s32)priority;
    // The priority may have gone either way; at most one of the two sifts moves the entry.
    siftDown(siftUp(index));
}

// Drops active and waiting loads alike without running their callbacks.
void CAsyncLoadManager::kill()
{
    for (SActiveLoadRequest& a : active) {
        if (a.readHandle)
            asyncLoadClose(a.readHandle);
        a.readHandle = 0;
        releaseCodec(a.decoder);
        a.decoder = nullptr;
        a.fileName.empty();
    }
    pending.empty();
}

// ---- Serving the slots ------------------------------------------------------------

void CAsyncLoadManager::process()
{
    if (busy)
        return;
    PROFILE_ENTER(gTagProcess);
    // The flag is lifted for this turn only and restored below, so callbacks run from here also
    // see it cleared.
    bool savedNoDisk = gShouldNotHitTheDisk;
    if (gUseStagingArea)
        gShouldNotHitTheDisk = false;
    busy = true;
    int slot = nextSlot;
    // A slot that becomes free takes its next request in the same turn.
    if (processActiveRequest(slot))
        beginActiveRequest(slot);
    busy = false;
    // Moves on even if this slot made no progress, so one slow read does not hold up the others.
    nextSlot = (slot + 1) % kActiveSlots;
    if (gUseStagingArea)
        gShouldNotHitTheDisk = savedNoDisk;
    PROFILE_EXIT(gTagProcess);
}

// Gives one particular request a turn outside the round robin. False means no turn was possible or
// the request is still waiting; true covers a request in its slot, finished or unknown, so it does
// not by itself mean the data has arrived.
bool CAsyncLoadManager::serve(int id)
{
    if (busy || id <= 0)
        return false;
    int slot = -1;
    for (int i = 0; i < kActiveSlots && slot < 0; i++)
        if (activeId(i) == id)
            slot = i;
    const bool pendingNow = findPending(id) >= 0;
    if (slot < 0 && pendingNow) {
        for (int i = 0; i < kActiveSlots && slot < 0; i++)
            if (!activeId(i))
                slot = i;
        if (slot < 0)
            return false;
        // The heap root is what beginActiveRequest takes, so the request is raised to the top
        // priority. Another entry already at kMaxPriority can still be ahead of it.
        increasePriority(id, kMaxPriority, true);
    } else if (slot < 0) {
        return true;   // done already, or never known
    }
    PROFILE_ENTER(gTagProcess);
    bool savedNoDisk = gShouldNotHitTheDisk;
    if (gUseStagingArea)
        gShouldNotHitTheDisk = false;
    busy = true;
    // When the request was already in a slot and has just finished, the slot is left empty for
    // process() to fill.
    if (processActiveRequest(slot) && pendingNow)
        beginActiveRequest(slot);
    busy = false;
    if (gUseStagingArea)
        gShouldNotHitTheDisk = savedNoDisk;
    PROFILE_EXIT(gTagProcess);
    // Catches the case where a different request took the slot, or where a failed read put this
    // one back in the queue.
    return activeId(slot) == id || findPending(id) < 0;
}

// The decoder goes first, so the slot already counts as idle when the callback runs; the file name
// is cleared only afterwards, so the callback can still read it.
void CAsyncLoadManager::finish(SActiveLoadRequest& a, bool callBack)
{
    releaseCodec(a.decoder);
    a.decoder = nullptr;
    if (callBack && a.callback)
        a.callback(a);
    a.fileName.empty();
}

void CAsyncLoadManager::beginActiveRequest(int slot)
{
    if (pending.n() == 0)
        return;
    PROFILE_ENTER(gTagBegin);
    // The slot works on a copy while the original stays at the heap root until its read has
    // started. Any earlier return therefore leaves the request waiting for another try.
    SActiveLoadRequest& a = active[slot];
    (SAsyncLoadRequest&)a = pending[0];
    SFileInfo info;
    lookUp(a, &info);
    a.storedSize = info.storedSize;
    // A range outside the file would be read again and again; it is a
    // caller's error that no load can satisfy.
    if (a.offset < 0 || (long long)a.offset + a.length > info.uncompressedSize)
        GTFO("Asynchronous load of %d bytes from %d is outside %s (%d bytes)", a.length, a.offset,
             (const char*)a.fileName, info.uncompressedSize);
    u8* buffer = (u8*)a.buffer;
    int readAt;
    if (info.compressionType == 0) {
        a.decoder = nullptr;
        u8* aligned = (u8*)(((uintptr_t)buffer + 31) & ~(uintptr_t)31);
        // The direct read must fit between the aligned address and the buffer's end. With a buffer
        // 8 bytes past a boundary and a length of 1000, 24 bytes are skipped and 976 is cut to
        // 960.
        a.chunkSize = (a.length - (int)(aligned - buffer)) & ~31;
        readAt = a.offset & ~31;
        if (a.chunkSize <= kTempSize) {
            a.chunk = temp[slot];
            a.inTemp = true;
            // The whole range widened to 32-byte boundaries: offset 100 and length 200 give 96 to
            // 320, a span of 224. If that fits the temporary buffer, one read is enough.
            int span = roundUp32(a.offset + a.length) - readAt;
            if (span <= kTempSize)
                a.chunkSize = span;
        } else {
            a.chunk = aligned;
            a.inTemp = false;
        }
        a.filePosition = readAt;
    } else {
        // Without stored bytes no read can start, and the request would wait
        // for one for ever: it is a file that ends before the bytes asked for.
        if (a.storedSize <= 0)
            GTFO("Out of physical file input without reaching desired output length.");
        a.decoder = getCompressor((ECompressionType)info.compressionType, false);
        if (!a.decoder) {
            debugPrintf("[CAsyncLoadManager::beginActiveRequest] Out of memory allocating decompressor type %d "
                        "for request %d\n", info.compressionType, a.id);
            a.fileName.empty();
            PROFILE_EXIT(gTagBegin);
            return;
        }
        a.decoder->start();
        a.filePosition = 0;
        a.decodedCount = 0;
        a.chunkSize = compressedChunkSize(minOf(a.length, a.storedSize), a.storedSize, a.length, &a.inTemp);
        // Compressed bytes go to the tail of the caller's buffer, so output written from the head
        // has room before it reaches unread input.
        a.chunk = a.inTemp ? temp[slot] : buffer + a.length - a.chunkSize;
        readAt = 0;
    }
    a.readHandle = asyncLoadBegin(info, readAt, a.chunkSize, a.chunk);
    if (!a.readHandle) {
        debugPrintf("Failed to start asynchronous load!\n");
        releaseCodec(a.decoder);
        a.decoder = nullptr;
        a.fileName.empty();
    } else {
        removeAt(0);
    }
    PROFILE_EXIT(gTagBegin);
}

// Advances the slot by one step and returns true when it can take a new request. Failed reads are
// queued again under the same id and start over from the beginning.
bool CAsyncLoadManager::processActiveRequest(int slot)
{
    PROFILE_ENTER(gTagProcessActive);
    SActiveLoadRequest& a = active[slot];
    bool free = true;
    if (a.readHandle) {
        int status = asyncLoadGetStatus(a.readHandle);
        if (status == 1 || status == eAsyncReadBusy) {
            free = false;
        } else if (status == eAsyncReadFree) {
            GTFO("Why is the async load we requested inactive? That makes no sense.");
        } else if (status != eAsyncReadComplete && status != eAsyncReadFailed) {
            GTFO("Invalid async IO status %d", status);
        } else if (status == eAsyncReadFailed) {
            debugPrintf("!!WARNING!! Asynchronous load error on %s (%d bytes from %d)\n",
                        (const char*)a.fileName, a.length, a.offset);
            asyncLoadClose(a.readHandle);
            a.readHandle = 0;
            releaseCodec(a.decoder);
            a.decoder = nullptr;
            // First in line again; the others keep their order.
            if (a.callback) {
                SAsyncLoadRequest again = a;
                again.priority = kMaxPriority;
                siftUp(pending.add(again), true);
            }
            a.fileName.empty();
        } else {
            asyncLoadClose(a.readHandle);
            a.readHandle = 0;
            // A null callback means cancelled, so the data is discarded without being copied or
            // decoded further.
            if (!a.callback) {
                finish(a, false);
            } else if (a.decoder) {
                // The chunk was read from the 32-byte boundary below the next
                // unconsumed byte.
                int lead = a.filePosition % 32;
                // With 1000 stored bytes consumed the read began at 992, so the first 8 bytes were
                // already used. Decoding starts on the next turn.
                a.chunk += lead;
                a.chunkSize -= lead;
                free = false;
            } else {
                u8* from = a.chunk;
                int count = a.chunkSize;
                u8* to;
                if (a.filePosition < a.offset) {
                    // The read began at the boundary below the offset: for offset 100 it started
                    // at 96, and 4 bytes are dropped.
                    int skip = a.offset - a.filePosition;
                    if (skip >= count)
                        GTFO("Tried to skip our entire buffer for alignment issues? Should be impossible.");
                    from += skip;
                    count -= skip;
                    a.filePosition += skip;
                    to = (u8*)a.buffer;
                } else {
                    to = (u8*)a.buffer + (a.filePosition - a.offset);
                }
                int wanted = a.offset + a.length - a.filePosition;
                // A direct read lies inside the caller's buffer, up to 31 bytes past its start, so
                // source and target can overlap. The count is limited because a rounded read may
                // run past the range.
                memmove(to, from, minOf(count, wanted));
                a.filePosition += count;
                if (a.filePosition >= a.offset + a.length) {
                    finish(a, true);
                } else {
                    // The offset, the buffer's alignment and the rounding of the size can each
                    // leave up to 31 bytes, 93 in all, so the remainder rounds to at most 96 and
                    // goes through the temporary buffer.
                    int rest = roundUp32(a.offset + a.length - a.filePosition);
                    if (rest > kTempSize)
                        GTFO("That's unpossible!");
                    SFileInfo info;
                    lookUp(a, &info);
                    a.chunk = temp[slot];
                    a.inTemp = true;
                    a.chunkSize = rest;
                    a.readHandle = asyncLoadBegin(info, a.filePosition, rest, a.chunk);
                    if (!a.readHandle)
                        GTFO("Failed to start asynchronous load!");
                    free = false;
                }
            }
        }
    } else if (a.decoder) {
        free = a.callback ? decodeStep(slot) : (finish(a, false), true);
    }
    PROFILE_EXIT(gTagProcessActive);
    return free;
}

// One step of decoding loaded compressed bytes: true when the slot is free.
bool CAsyncLoadManager::decodeStep(int slot)
{
    SActiveLoadRequest& a = active[slot];
    u8* buffer = (u8*)a.buffer;
    u8* tempBuffer = temp[slot];
    // Like offset and decodedCount, this is a position in the decoded file, whereas filePosition
    // and storedSize count compressed bytes.
    const int end = a.offset + a.length;
    // Limits the bytes decoded into the caller's buffer in one turn; skipping to the offset is not
    // charged to it.
    int budget = kDecodeBudget;
    // Bytes of the chunk past the stored data are not part of the stream.
    if (a.chunkSize > a.storedSize - a.filePosition)
        a.chunkSize = a.storedSize - a.filePosition > 0 ? a.storedSize - a.filePosition : 0;

    // Skipping to the offset.
    while (a.decodedCount < a.offset && a.chunkSize > 0) {
        CInStreamMemory in(a.chunk, a.chunkSize);
        int skipped = a.decoder->skipData(in, a.offset - a.decodedCount, false);
        if (skipped < 0)
            GTFO("Decompression error in asynchronous load manager");
        int used = in.tell();
        a.chunk += used;
        a.chunkSize -= used;
        a.filePosition += used;
        a.decodedCount += skipped;
        // A resumable decoder always moves with input to spare.
        if (used == 0 && skipped == 0)
            GTFO("Decompression error in asynchronous load manager");
    }
    if (a.decodedCount < a.offset) {
        if (a.filePosition >= a.storedSize)
            GTFO("Out of physical file input without reaching desired output length.");
        if (a.chunkSize == 0)
            readNextCompressedChunk(slot);
        return false;
    }

    // Decoding forward into the head of the buffer.
    while (a.chunkSize > 0 && a.filePosition < a.storedSize && a.decodedCount < end) {
        u8* out = buffer + (a.decodedCount - a.offset);
        int room = end - a.decodedCount;
        if (!a.inTemp) {
            // Once the unread input is small enough it leaves the caller's buffer, which frees the
            // whole tail for output.
            if (a.chunkSize <= kTempSize) {
                memmove(tempBuffer, a.chunk, a.chunkSize);
                a.chunk = tempBuffer;
                a.inTemp = true;
            } else {
                // Output may only fill the gap before the unread input, otherwise it would
                // overwrite bytes not yet decoded.
                room = minOf(room, (int)(a.chunk - out));
            }
        }
        if (budget <= 0) {
            if (a.inTemp && a.chunk != tempBuffer) {
                memmove(tempBuffer, a.chunk, a.chunkSize);
                a.chunk = tempBuffer;
            }
            return false;
        }
        room = minOf(room, budget);
        // The budget is positive here, so no room means that the output has caught up with the
        // input in the caller's buffer.
        if (room <= 0) {
            if (a.inTemp)
                GTFO("No output space, even when using the temp buffer!");
            // Keep what fits; the rest is read again later, as the file
            // position counts only consumed bytes.
            int keep = a.chunkSize * 3 / 4;
            if (keep >= a.chunkSize)
                keep = 0;
            // Dropping the last quarter reopens a gap: with a length of 100000 and 40000 unread
            // bytes from 60000 on, 30000 are kept and moved to 70000, leaving 10000 for output.
            if (keep > kTempSize) {
                u8* to = buffer + a.length - keep;
                memmove(to, a.chunk, keep);
                a.chunk = to;
                a.chunkSize = keep;
            } else {
                int k = minOf(a.chunkSize, kTempSize);
                memmove(tempBuffer, a.chunk, k);
                a.chunk = tempBuffer;
                a.chunkSize = k;
                a.inTemp = true;
            }
            continue;
        }
        CInStreamMemory in(a.chunk, a.chunkSize);
        COutStreamMemory output(out, room);
        if (a.decoder->convertData(in, output) == 0)
            GTFO("Decompression error in asynchronous load manager");
        int used = in.tell(), made = output.tell();
        a.chunk += used;
        a.chunkSize -= used;
        a.filePosition += used;
        a.decodedCount += made;
        budget -= made;
        // Without this check a decoder that neither consumes nor produces anything would keep the
        // loop running for ever.
        if (used == 0 && made == 0)
            GTFO("Decompression error in asynchronous load manager");
    }

    // The stored data is used up, but the decoder may still hold output; end() writes it out, and
    // coming up short is fatal.
    if (a.filePosition >= a.storedSize && a.decodedCount < end) {
        int room = end - a.decodedCount;
        COutStreamMemory output(buffer + (a.decodedCount - a.offset), room);
        int result = a.decoder->end(output);
        a.decodedCount += output.tell();
        // A full output (2) is fine: the decoder holds bytes past the range.
        if (result == 0 || a.decodedCount < end)
            GTFO("Out of physical file input without reaching desired output length.");
    }
    if (a.decodedCount >= end) {
        finish(a, true);
        return true;
    }
    if (a.chunkSize > 0)
        return false;   // the budget ran out; the rest next turn
    readNextCompressedChunk(slot);
    return false;
}

void CAsyncLoadManager::readNextCompressedChunk(int slot)
{
    SActiveLoadRequest& a = active[slot];
    // The want never exceeds the output still missing, so a read into the buffer's tail stays
    // clear of decoded bytes. With 90000 of 100000 done from offset 0, 10000 is cut to 9984 and a
    // direct read starts at 90016 or later.
    int want = minOf(a.offset + a.length - a.decodedCount, a.length) & ~31;
    // Starts at the boundary below the first unconsumed byte; processActiveRequest skips the bytes
    // in between once the read completes.
    int readAt = a.filePosition & ~31;
    a.chunkSize = compressedChunkSize(want, a.storedSize - readAt, a.length, &a.inTemp);
    a.chunk = a.inTemp ? temp[slot] : (u8*)a.buffer + a.length - a.chunkSize;
    SFileInfo info;
    lookUp(a, &info);
    a.readHandle = asyncLoadBegin(info, readAt, a.chunkSize, a.chunk);
    if (!a.readHandle) {
        debugPrintf("Async load manager failed call to asyncLoadBegin\n");
        a.chunkSize = 0;   // nothing loaded: the next step asks again
    }
}
