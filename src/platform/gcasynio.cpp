// Asynchronous disc reads: a table of 16 read slots over the drive's queued
// reads. Transfers are whole 32-byte units into 32-byte aligned memory at
// 32-byte aligned disc positions; any other request goes through a bounce
// buffer that starts at the 32-byte boundary below the data and is copied
// out when the read completes.
//
// The completion callback runs on the drive's thread: it touches only its
// own slot (the copy and the state). A slot is polled and closed only by the
// thread that started it; closing cancels the drive's command first, so the
// drive is done with the buffers before they are freed.

#include <stdint.h>
#include <string.h>

#include <atomic>

#include "console/dvd.h"
#include "core/io/dosio.h"
#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"
#include "core/memory/woxiheap.h"
#include "platform/gcdvd.h"
#include "platform/gcrun.h"
#include "platform/system.h"

namespace {

enum {
    kAsyncSlots = 16,      // slot 0 is never handed out
    kReadPriority = 2,
};

enum ESlotState {
    eSlotFree = 0,
    eSlotStarted = 1,
    eSlotComplete = 3,
    eSlotFailed = -1,
};

struct SAsyncIOSlot {
    std::atomic<int> state;
    DVDFileInfo file;
    int offset;          // the caller's, within the file's data
    int entry;           // the disc entry the physical file was opened by
    int discPosition;    // where the transfer starts in the physical file
    int size;            // bytes the caller asked for
    int inEntry;         // of those, the bytes within the file's entry; zeros follow
    int readSize;        // bytes transferred
    int skip;            // bounce-buffer bytes before the caller's data
    u8* readBuffer;
    u8* bounce;          // owned; null when reading straight into the destination
    void* destination;
    bool fileOpen;
};

SAsyncIOSlot gSlots[kAsyncSlots];

void asyncCallback(s32 result, DVDFileInfo* file)
{
    SAsyncIOSlot* slot = nullptr;
    for (int i = 1; i < kAsyncSlots; i++) {
        if (&gSlots[i].file == file) {
            slot = &gSlots[i];
            break;
        }
    }
    if (!slot)
        return;
    if (result == slot->readSize) {
        if (slot->bounce) {
            memcpy(slot->destination, slot->bounce + slot->skip, slot->inEntry);
            memset((u8*)slot->destination + slot->inEntry, 0, slot->size - slot->inEntry);
        }
        slot->state.store(eSlotComplete, std::memory_order_release);
    } else {
        slot->state.store(eSlotFailed, std::memory_order_release);
    }
}

void closeFile(SAsyncIOSlot& slot)
{
    if (slot.fileOpen)
        DVDClose(&slot.file);
    slot.fileOpen = false;
}

void freeSlot(SAsyncIOSlot& slot)
{
    closeFile(slot);
    ourFree(slot.bounce);
    slot.bounce = nullptr;
    slot.readBuffer = nullptr;
    slot.state.store(eSlotFree, std::memory_order_release);
}

bool openFile(const SFileInfo& file, DVDFileInfo* out)
{
    if (gUseStagingArea)
        return DVDOpen(file.physicalName, out);
    return DVDFastOpen(file.discEntry, out);
}

} // namespace

void initAsyncIO()
{
    for (SAsyncIOSlot& slot : gSlots) {
        closeFile(slot);
        slot.state.store(eSlotFree);
        slot.bounce = nullptr;
        slot.readBuffer = nullptr;
    }
}

void killAsyncIO()
{
    for (int i = 1; i < kAsyncSlots; i++) {
        if (gSlots[i].state.load() != eSlotFree)
            freeSlot(gSlots[i]);
    }
}

int asyncLoadBegin(const SFileInfo& file, int offset, int size, void* destination)
{
    int index = 0;
    for (int i = 1; i < kAsyncSlots; i++) {
        if (gSlots[i].state.load(std::memory_order_acquire) == eSlotFree) {
            index = i;
            break;
        }
    }
    if (!index)
        return 0;
    // A read starts within its file's entry: in an archive the bytes past the
    // entry are the next file's.
    if (file.discEntry == -1 || offset < 0 || size < 0 || !destination || file.offset < 0 ||
        offset >= file.storedSize)
        return 0;
    SAsyncIOSlot& slot = gSlots[index];
    if (!openFile(file, &slot.file))
        return 0;
    slot.fileOpen = true;
    slot.offset = offset;
    slot.entry = slot.file.entry;
    slot.size = size;
    slot.destination = destination;
    long long start = (long long)file.offset + offset;
    long long fileEnd = ((long long)slot.file.length + 31) & ~31LL;
    // The bytes of the range within the entry; the rest reads as zeros,
    // through the bounce buffer. An entry that ends the physical file ends
    // with its last 32-byte unit, which the drive pads with zeros (and past
    // which it refuses to read).
    long long dataEnd = (long long)file.offset + file.storedSize;
    if (dataEnd >= slot.file.length)
        dataEnd = fileEnd;
    const long long inEntry = dataEnd - start < size ? dataEnd - start : size;
    if (start > 0x7FFFFFFF - 64 || start + size > 0x7FFFFFFF - 64 || start >= fileEnd) {
        closeFile(slot);
        return 0;
    }
    slot.inEntry = (int)inEntry;
    const bool unaligned = ((uintptr_t)destination % 32) != 0 || start % 32 != 0 || size % 32 != 0;
    if (unaligned || inEntry < size) {
        if (unaligned)
            debugPrintf("DVD: Warning - unaligned async DVD read requested! (%d bytes)\n", size);
        slot.skip = (int)(start % 32);
        slot.readSize = (size + slot.skip + 31) & ~31;
        slot.bounce = (u8*)ourMalloc(slot.readSize);
        if (!slot.bounce)
            GTFO("Unable to allocate async I/O buffer");
        memset(slot.bounce, 0, slot.readSize);
        slot.readBuffer = slot.bounce;
        // Whole 32-byte units up to the entry's end, the physical file's at most.
        const long long readEnd = (start + inEntry + 31) & ~31LL;
        slot.readSize = (int)((readEnd < fileEnd ? readEnd : fileEnd) - (start - slot.skip));
    } else {
        slot.skip = 0;
        slot.readSize = size;
        slot.bounce = nullptr;
        slot.readBuffer = (u8*)destination;
    }
    slot.state.store(eSlotStarted, std::memory_order_release);
    slot.discPosition = (int)(start - slot.skip);
    if (!DVDReadAsyncPrio(&slot.file, slot.readBuffer, slot.readSize, slot.discPosition, asyncCallback,
                          kReadPriority)) {
        freeSlot(slot);
        return 0;
    }
    return index;
}

int asyncLoadGetStatus(int handle)
{
    checkTheDamnResetButton();
    if (handle < 1 || handle >= kAsyncSlots)
        return eAsyncReadFree;
    SAsyncIOSlot& slot = gSlots[handle];
    int state = slot.state.load(std::memory_order_acquire);
    if (state != eSlotStarted)
        return state;
    for (;;) {
        checkTheDamnResetButton();
        s32 status = DVDGetCommandBlockStatus(&slot.file.block);
        switch (status) {
        case kDVDStateEnd:
        case kDVDStateBusy:
        case kDVDStateWaiting:
            return eAsyncReadBusy;
        case kDVDStateMotorStopped:
        case kDVDStateIgnored:
        case kDVDStateCanceled:
            return eAsyncReadFailed;
        }
        if (!checkDVDStatusCode(status))
            continue;
        // The disc was changed: the same transfer again, on the file opened
        // afresh. Closing cancels the old command first.
        closeFile(slot);
        slot.state.store(eSlotStarted, std::memory_order_release);
        slot.fileOpen = DVDFastOpen(slot.entry, &slot.file);
        if (!slot.fileOpen ||
            !DVDReadAsyncPrio(&slot.file, slot.readBuffer, slot.readSize, slot.discPosition, asyncCallback,
                              kReadPriority)) {
            freeSlot(slot);
            return eAsyncReadFree;
        }
    }
}

void asyncLoadClose(int handle)
{
    if (handle < 1 || handle >= kAsyncSlots)
        return;
    freeSlot(gSlots[handle]);
}
