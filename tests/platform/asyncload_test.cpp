/*
 * Checks the manager that queues load requests, begins them in a few slots by priority, reads and
 * decodes them from a simulated disc and calls back when the bytes are there. Requests go in
 * through ask, and the tests advance the slots by hand with process or serve, so they can stop
 * between calls and see which request is active. The callback appends each result to the fixture's
 * log, which is compared with the bytes put on the disc. Async I/O is started before the first
 * request and stopped after the manager.
 */
#include "platform/asyncload.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "console/dvd.h"
#include "console/host.h"
#include "core/io/dosio.h"
#include "platform/system.h"
#include "support/codec_support.h"
#include "support/disc_support.h"
#include "support/kvz_support.h"
#include "support/test_support.h"

namespace {

// What the callbacks saw: ids in order, and the loaded bytes of each.
struct SLoadLog {
    std::vector<int> ids;
    std::vector<std::string> data;
    std::vector<s32> priorities;
};

void onLoaded(const SAsyncLoadRequest& r)
{
    SLoadLog* log = (SLoadLog*)r.userData;
    log->ids.push_back(r.id);
    log->data.push_back(std::string((const char*)r.buffer, r.length));
    log->priorities.push_back(r.priority);
}

// A destination of length bytes at a chosen distance past a 32-byte
// boundary, with guard bytes after it.
struct SDestination {
    std::vector<u8> storage;
    // Points into storage, so an SDestination must not be copied: the copy's pointer would still
    // lead to the original's bytes.
    u8* at;
    int length;

    // Alignment may skip up to 31 bytes and the guard takes 32, which the spare 96 cover. The '#'
    // fill also shows whether a destination was written at all.
    SDestination(int length, int shift) : storage(length + shift + 64 + 32, '#'), length(length)
    {
        // Adding 31 and clearing the low five bits rounds up to a multiple of 32: an address
        // ending in 0x09 becomes 0x28 and then 0x20. The shift is added afterwards, so a shift of
        // 0 means aligned.
        at = (u8*)(((uintptr_t)storage.data() + 31) & ~(uintptr_t)31) + shift;
    }
    std::string bytes() const { return std::string((const char*)at, length); }
    bool guardIntact() const
    {
        for (int i = 0; i < 32; i++)
            if (at[length + i] != '#')
                return false;
        return true;
    }
};

class AsyncLoad : public testing::Test {
protected:
    void SetUp() override { initAsyncIO(); }
    void TearDown() override
    {
        // The manager goes first, while the async I/O that its reads run on is still up. Clearing
        // the planned failures below keeps them from reaching the next test.
        manager.kill();
        DVDHostFailNextReads(0);
        killAsyncIO();
    }

    int ask(const char* name, void* buffer, int offset, int length, int priority = 0)
    {
        SAsyncLoadRequest r;
        r.priority = priority;
        r.buffer = buffer;
        r.fileName = name;
        r.offset = offset;
        r.length = length;
        r.callback = onLoaded;
        r.userData = &log;
        return manager.request(r);
    }
    // Pumps until count callbacks have come and every slot is free.
    void pumpUntilLoaded(size_t count)
    {
        for (long i = 0; i < 50000000; i++) {
            manager.process();
            bool idle = true;
            for (int s = 0; s < CAsyncLoadManager::kActiveSlots; s++)
                idle = idle && manager.activeId(s) == 0;
            // Counting callbacks is not enough: a cancelled load gives none, and its read may
            // still be writing into a buffer that the test is about to release.
            if (log.ids.size() >= count && idle && manager.pendingCount() == 0)
                return;
            sched_yield();
        }
        FAIL() << "the loads did not finish";
    }

    // For a load that must end in a fatal exit.
    [[noreturn]] void pumpForEver()
    {
        for (;;) {
            manager.process();
            sched_yield();
        }
    }

    CScopedDiscRoot disc;
    CAsyncLoadManager manager;
    SLoadLog log;
};

TEST_F(AsyncLoad, RefusedRequests)
{
    char buffer[64];
    struct SCase { const char* name; void* buffer; int length; const char* message; };
    const SCase cases[] = {
        { "", buffer, 10, "[CAsyncLoadManager::request] Invalid fileName \n" },
        { "a.bin", nullptr, 10, "[CAsyncLoadManager::request] NULL buffer, fileName a.bin\n" },
        { "a.bin", buffer, 0, "[CAsyncLoadManager::request] Invalid length 0, fileName a.bin\n" },
        { "a.bin", buffer, -5, "[CAsyncLoadManager::request] Invalid length -5, fileName a.bin\n" },
    };
    for (const SCase& c : cases) {
        int id = -1;
        std::string report = captureReport([&] { id = ask(c.name, c.buffer, 0, c.length); });
        EXPECT_EQ(id, 0) << c.message;
        EXPECT_NE(report.find(c.message), std::string::npos) << report;
    }
    // Ids begin at 1, so the refused requests above used none up. Nothing is processed here, so
    // all 196 stay pending and the next one finds no room.
    for (int i = 0; i < CAsyncLoadManager::kMaxPending; i++)
        ASSERT_EQ(ask("a.bin", buffer, 0, 10), i + 1);
    EXPECT_EQ(ask("a.bin", buffer, 0, 10), 0);
    EXPECT_EQ(manager.pendingCount(), 196);
}

TEST_F(AsyncLoad, HigherPrioritiesBeginFirst)
{
    disc.addFile("a.bin", randomBytes(256, 1));
    SDestination d5(64, 0), d9(64, 0), d7(64, 0);
    // Asked in the order 5, 9, 7, so neither first come nor last come first served would give the
    // expected 9, 7, 5.
    int id5 = ask("a.bin", d5.at, 0, 64, 5);
    int id9 = ask("a.bin", d9.at, 64, 64, 9);
    int id7 = ask("a.bin", d7.at, 128, 64, 7);
    // Each call serves the next slot, which is free and takes the most urgent.
    std::vector<int> begun;
    for (int slot = 0; slot < 3; slot++) {
        manager.process();
        begun.push_back(manager.activeId(slot));
    }
    EXPECT_EQ(begun, (std::vector<int>{ id9, id7, id5 }));
    pumpUntilLoaded(3);
    EXPECT_EQ(d5.bytes(), randomBytes(256, 1).substr(0, 64));
    EXPECT_EQ(d9.bytes(), randomBytes(256, 1).substr(64, 64));
    EXPECT_EQ(d7.bytes(), randomBytes(256, 1).substr(128, 64));
}

TEST_F(AsyncLoad, PrioritiesAreCappedAndCanBeRaised)
{
    disc.addFile("a.bin", randomBytes(64, 2));
    SDestination a(32, 0), b(32, 0), c(32, 0), top(32, 0);
    int idA = ask("a.bin", a.at, 0, 32, 1);
    int idB = ask("a.bin", b.at, 0, 32, 2);
    int idC = ask("a.bin", c.at, 0, 32, 3);
    // The last argument picks between adding and setting: 1 + 10 gives 11, while -5 replaces the
    // 3.
    manager.increasePriority(idA, 10, false);        // 11
    manager.increasePriority(idC, -5, true);         // -5
    // 2 + 0x7FFFFFFF does not fit in a signed 32-bit value; the result stops at 0x7FFFFFFE, where
    // wrapping to a negative priority would put B last.
    manager.increasePriority(idB, 0x7FFFFFFF, false);  // capped
    manager.increasePriority(12345, 100, false);     // unknown: ignored
    int idTop = ask("a.bin", top.at, 0, 32, 0x7FFFFFFF);
    std::vector<int> begun;
    for (int slot = 0; slot < 4; slot++) {
        manager.process();
        begun.push_back(manager.activeId(slot));
    }
    // B (capped) and the request asked at the reserved value tie at the cap.
    std::vector<int> firstTwo(begun.begin(), begun.begin() + 2);
    EXPECT_TRUE((firstTwo == std::vector<int>{ idB, idTop }) || (firstTwo == std::vector<int>{ idTop, idB }));
    EXPECT_EQ(begun[2], idA);
    EXPECT_EQ(begun[3], idC);
    pumpUntilLoaded(4);
    for (size_t i = 0; i < log.ids.size(); i++) {
        if (log.ids[i] == idTop || log.ids[i] == idB) {
            EXPECT_EQ(log.priorities[i], 0x7FFFFFFE);
        }
    }
}

TEST_F(AsyncLoad, CancellingBeforeAndWhileRunning)
{
    std::string file = randomBytes(4096, 3);
    disc.addFile("a.bin", file);
    SDestination running(2048, 0), waiting(2048, 0), later(512, 0);
    int idRunning = ask("a.bin", running.at, 0, 2048, 9);
    int idWaiting = ask("a.bin", waiting.at, 0, 2048, 5);
    int idLater = ask("a.bin", later.at, 1000, 512, 1);
    manager.process();   // slot 0 begins the first
    ASSERT_EQ(manager.activeId(0), idRunning);
    // cancelPending looks at waiting requests alone, while cancel tells three cases apart: 1 for a
    // request taken off the queue, 0 for an id it does not find, -1 for one whose read is under
    // way, which runs to its end without a callback.
    EXPECT_EQ(manager.cancelPending(idRunning), 0);   // not pending any more
    EXPECT_EQ(manager.cancel(idRunning), -1);         // its read is in flight
    EXPECT_EQ(manager.cancel(idWaiting), 1);
    EXPECT_EQ(manager.cancel(idWaiting), 0);
    EXPECT_EQ(manager.cancel(999), 0);
    EXPECT_EQ(manager.pendingCount(), 1);
    // Waits for the cancelled load's slot too, so its read is over before the guard is looked at.
    pumpUntilLoaded(1);
    EXPECT_EQ(log.ids, std::vector<int>{ idLater });
    EXPECT_EQ(later.bytes(), file.substr(1000, 512));
    EXPECT_TRUE(running.guardIntact());
    EXPECT_EQ(waiting.bytes(), std::string(2048, '#'));   // never read
}

TEST_F(AsyncLoad, ServingARequestBeginsAndCollectsItOutOfTurn)
{
    const std::string file = randomBytes(1024, 6);
    disc.addFile("a.bin", file);
    SDestination first(256, 0), urgent(256, 0), low(256, 0);
    const int idFirst = ask("a.bin", first.at, 0, 256, 9);
    manager.process();   // slot 0 begins the first; slot 1 is next in turn
    ASSERT_EQ(manager.activeId(0), idFirst);
    const int idUrgent = ask("a.bin", urgent.at, 256, 256, 5);
    const int idLow = ask("a.bin", low.at, 512, 256, 1);

    // The least urgent begins at once, in the first free slot, ahead of the
    // other pending one; the active first request is not touched.
    EXPECT_TRUE(manager.serve(idLow));
    EXPECT_EQ(manager.activeId(1), idLow);
    EXPECT_EQ(manager.activeId(0), idFirst);
    EXPECT_EQ(manager.pendingCount(), 1);

    // Once the drive is done, serving it collects its bytes and calls back;
    // the first, whose turn has not come, has not called back.
    DVDHostWaitUntilIdle();
    EXPECT_TRUE(manager.serve(idLow));
    // The first has been read as well by now, but a slot is collected only when process reaches it
    // or serve names its request.
    EXPECT_EQ(log.ids, std::vector<int>{ idLow });
    EXPECT_EQ(low.bytes(), file.substr(512, 256));
    EXPECT_EQ(manager.activeId(1), 0);
    EXPECT_EQ(manager.activeId(0), idFirst);
    // True covers a finished request as well as one begun or collected; false is for a request
    // that found no free slot.
    EXPECT_TRUE(manager.serve(idLow));   // done: nothing more to do

    // With every slot taken a pending request cannot begin.
    SDestination more[3] = { SDestination(64, 0), SDestination(64, 0), SDestination(64, 0) };
    for (SDestination& d : more)
        manager.serve(ask("a.bin", d.at, 0, 64, 20));
    EXPECT_FALSE(manager.serve(idUrgent));
    EXPECT_EQ(manager.pendingCount(), 1);
    pumpUntilLoaded(6);
    EXPECT_EQ(urgent.bytes(), file.substr(256, 256));
    EXPECT_EQ(first.bytes(), file.substr(0, 256));
}

TEST_F(AsyncLoad, AnUnalignedRangeIsReadInAlignedChunks)
{
    std::string file = randomBytes(1200, 4);
    disc.addFile("a.bin", file);
    SDestination d(1000, 0);
    int reads = DVDHostReadCount();
    // 992 bytes from 96 straight into the buffer, of which 988 are kept, then
    // the last 12 through the temporary buffer: two aligned reads.
    std::string report = captureReport([&] {
        // The range 100 to 1100 starts in the 32-byte unit at 96. The 1000-byte buffer takes 31
        // whole units, 992 bytes up to position 1088, of which the first 4 lie before the range;
        // 1100 - 1088 leaves the 12.
        ASSERT_GE(ask("a.bin", d.at, 100, 1000), 1);
        pumpUntilLoaded(1);
    });
    EXPECT_EQ(DVDHostReadCount() - reads, 2);
    // The layer below reports a read as unaligned when it has to go through a bounce buffer, so
    // silence means the manager aligned position, size and address itself.
    EXPECT_EQ(report.find("unaligned"), std::string::npos) << report;
    EXPECT_EQ(log.ids.size(), 1u);
    EXPECT_EQ(d.bytes(), file.substr(100, 1000));
    EXPECT_TRUE(d.guardIntact());
}

TEST_F(AsyncLoad, UncompressedRanges)
{
    std::string file = randomBytes(70000, 5);
    disc.addFile("a.bin", file);
    struct SCase { int offset; int length; int shift; };
    // A single byte, ranges inside and across 32-byte units, destinations off alignment, and the
    // last ten bytes of a file whose size of 70000 is not a multiple of 32.
    const SCase cases[] = {
        { 5, 10, 0 }, { 0, 32, 0 }, { 30, 120, 0 }, { 60, 100, 0 }, { 0, 130, 0 }, { 17, 1, 0 },
        { 100, 1000, 16 }, { 3, 20, 7 }, { 0, 70000, 0 }, { 69990, 10, 0 }, { 12345, 40000, 5 },
    };
    for (const SCase& c : cases) {
        SDestination d(c.length, c.shift);
        size_t before = log.ids.size();
        ASSERT_GE(ask("a.bin", d.at, c.offset, c.length), 1);
        pumpUntilLoaded(before + 1);
        EXPECT_EQ(log.ids.size(), before + 1);
        EXPECT_EQ(d.bytes(), file.substr(c.offset, c.length)) << c.offset << " " << c.length << " " << c.shift;
        EXPECT_TRUE(d.guardIntact()) << c.offset << " " << c.length;
    }
}

TEST_F(AsyncLoad, CompressedFilesAreDecodedInPlace)
{
    // While it lives, a name such as t.bin is found as t.bin.kvz.
    CScopedKvzLookup lookup;
    std::string text = textBytes(60000);
    std::string noise = randomBytes(3000, 6);
    disc.addFile("t.bin.kvz", kvzFileBytes(eCompressionLZW, text));
    disc.addFile("h.bin.kvz", kvzFileBytes(eCompressionHuffman, text));
    disc.addFile("b.bin.kvz", kvzFileBytes(eCompressionBZipFibonacci, text.substr(0, 20000)));
    disc.addFile("n.bin.kvz", kvzFileBytes(eCompressionRLE, noise));   // stored larger than plain
    disc.addFile("s.bin.kvz", kvzFileBytes(eCompressionLZW, "short"));
    // Runs, then noise that grows when encoded: the output overtakes the
    // stored bytes in the buffer's tail, which must make way.
    std::string uneven = std::string(5000, 'a') + randomBytes(3000, 9) + std::string(300, 'b');
    disc.addFile("u.bin.kvz", kvzFileBytes(eCompressionRLE, uneven));
    disc.addFile("v.bin.kvz", kvzFileBytes(eCompressionLZW, uneven));
    struct SCase { const char* name; std::string plain; int offset; int length; int shift; };
    const SCase cases[] = {
        { "t.bin", text, 0, 60000, 0 },
        { "t.bin", text, 25000, 1000, 0 },
        { "t.bin", text, 59990, 10, 3 },
        { "t.bin", text, 1, 100, 0 },
        { "h.bin", text, 0, 60000, 0 },
        { "h.bin", text, 40000, 20000, 8 },
        { "b.bin", text.substr(0, 20000), 0, 20000, 0 },
        { "b.bin", text.substr(0, 20000), 7000, 500, 0 },
        { "n.bin", noise, 0, 3000, 0 },
        { "n.bin", noise, 2000, 1000, 0 },
        { "s.bin", "short", 0, 5, 0 },
        { "s.bin", "short", 2, 2, 1 },
        { "u.bin", uneven, 0, (int)uneven.size(), 0 },
        { "u.bin", uneven, 4000, 3000, 0 },
        { "v.bin", uneven, 0, (int)uneven.size(), 0 },
    };
    for (const SCase& c : cases) {
        SDestination d(c.length, c.shift);
        size_t before = log.ids.size();
        ASSERT_GE(ask(c.name, d.at, c.offset, c.length), 1);
        pumpUntilLoaded(before + 1);
        EXPECT_EQ(d.bytes(), c.plain.substr(c.offset, c.length)) << c.name << " " << c.offset;
        EXPECT_TRUE(d.guardIntact()) << c.name << " " << c.offset;
    }
    EXPECT_EQ(codecHeapUsedBytes(), 0);   // every decoder released
}

TEST_F(AsyncLoad, AFailedReadIsTriedAgain)
{
    std::string file = randomBytes(512, 7);
    disc.addFile("a.bin", file);
    SDestination d(256, 0);
    int reads = DVDHostReadCount();
    DVDHostFailNextReads(1);
    std::string report = captureReport([&] {
        ASSERT_GE(ask("a.bin", d.at, 64, 256), 1);
        pumpUntilLoaded(1);
    });
    EXPECT_NE(report.find("!!WARNING!! Asynchronous load error on a.bin (256 bytes from 64)"), std::string::npos)
        << report;
    // The failed read counts as well: one that fails and one that succeeds. The callback comes
    // once, with the good bytes.
    EXPECT_EQ(DVDHostReadCount() - reads, 2);
    EXPECT_EQ(log.ids.size(), 1u);
    EXPECT_EQ(d.bytes(), file.substr(64, 256));
}

TEST_F(AsyncLoad, CompressedDataThatEndsShortIsFatal)
{
    CScopedKvzLookup lookup;
    std::string text = textBytes(5000);
    std::string whole = kvzFileBytes(eCompressionLZW, text);
    // Keeps the 12-byte header and half of the stored bytes, so the file still announces its full
    // length, but the input runs out on the way.
    disc.addFile("cut.txt.kvz", whole.substr(0, 12 + (whole.size() - 12) / 2));
    SDestination d(5000, 0);
    ask("cut.txt", d.at, 0, 5000);
    // The exit happens in a child process; here the request stays pending until TearDown kills the
    // manager.
    EXPECT_EXIT(pumpForEver(), testing::ExitedWithCode(kHostExitFatal),
                "Out of physical file input without reaching desired output length");
}

// An archive entry may hold no stored byte at all at the very end of its
// file, where no read can start: the request must end, not wait for ever.
bool lookUpEmptyEntry(SFileInfo* info)
{
    if (strcmp(info->name, "empty.lzw") != 0)
        return false;
    snprintf(info->physicalName, sizeof info->physicalName, "end.bin");
    info->discEntry = DVDConvertPathToEntrynum("end.bin");
    // 64 is the end of the 64-byte end.bin. With no stored bytes but 5000 promised, the decoder
    // wants input that no read can bring.
    info->offset = 64;
    info->storedSize = 0;
    info->uncompressedSize = 5000;
    info->compressionType = eCompressionLZW;
    info->location = eFileInArchive;
    return true;
}

TEST_F(AsyncLoad, CompressedEntryWithoutStoredBytesIsFatal)
{
    disc.addFile("end.bin", randomBytes(64, 3));
    // No ASSERT stands between this and the removal, so the hook does not outlive the test.
    addGetFileInfoHook(lookUpEmptyEntry);
    SDestination d(5000, 0);
    ask("empty.lzw", d.at, 0, 5000);
    EXPECT_EXIT(pumpForEver(), testing::ExitedWithCode(kHostExitFatal),
                "Out of physical file input without reaching desired output length");
    removeGetFileInfoHook(lookUpEmptyEntry);
}

TEST_F(AsyncLoad, ARangeOutsideTheFileIsFatal)
{
    disc.addFile("a.bin", randomBytes(100, 8));
    SDestination d(64, 0);
    // 50 + 64 is 114, past the 100 bytes of the file. The range is checked once process begins the
    // request, not when it is asked for, so a single call is enough to end the process.
    ask("a.bin", d.at, 50, 64);
    EXPECT_EXIT(manager.process(), testing::ExitedWithCode(kHostExitFatal), "outside a.bin");
}

} // namespace
