#include <gtest/gtest.h>
#include <sched.h>
#include <string.h>

#include <string>
#include <thread>

#include "console/dvd.h"
#include "core/io/dosio.h"
#include "platform/system.h"
#include "support/disc_support.h"
#include "support/test_support.h"

namespace {

std::string pattern(int n)
{
    std::string s;
    for (int i = 0; i < n; i++)
        s += (char)(' ' + (i * 13) % 90);
    return s;
}

// Polls until the read is no longer busy.
int waitForRead(int handle)
{
    for (;;) {
        int status = asyncLoadGetStatus(handle);
        if (status != eAsyncReadBusy)
            return status;
        sched_yield();
    }
}

class AsyncIO : public testing::Test {
protected:
    void SetUp() override
    {
        initAsyncIO();
        disc.addFile("data/f.bin", pattern(1000));
        ASSERT_TRUE(lookUpFile(nullptr, "data\\f.bin", &info));
    }
    void TearDown() override
    {
        DVDHostSetDriveStatus(kDVDStateEnd);
        DVDHostStopNextAsyncReads(0, kDVDStateEnd);
        DVDHostFailNextReads(0);
        killAsyncIO();
    }

    void failuresAndTheirRetries();

    CScopedDiscRoot disc;
    SFileInfo info;
};

TEST_F(AsyncIO, ReadsLandInTheDestinationAlignedOrNot)
{
    struct SCase { int offset; int size; int destinationShift; bool bounced; };
    const SCase cases[] = {
        { 64, 256, 0, false },   // straight into the caller's memory
        { 5, 10, 0, true },      // one 32-byte unit from 0, copied from position 5
        { 32, 40, 0, true },     // size not whole units
        { 64, 64, 4, true },     // destination not aligned
        { 990, 10, 0, true },    // runs into the zeros after the end
    };
    for (const SCase& c : cases) {
        alignas(32) char buffer[320];
        memset(buffer, '#', sizeof buffer);
        char* destination = buffer + c.destinationShift;
        int handle = 0;
        int reads = DVDHostReadCount();
        std::string report = captureReport([&] { handle = asyncLoadBegin(info, c.offset, c.size, destination); });
        ASSERT_GE(handle, 1) << c.offset;
        EXPECT_EQ(report.find("unaligned async DVD read") != std::string::npos, c.bounced) << c.offset;
        EXPECT_EQ(waitForRead(handle), eAsyncReadComplete) << c.offset;
        EXPECT_EQ(DVDHostReadCount() - reads, 1);
        EXPECT_EQ(std::string(destination, c.size), pattern(1000).substr(c.offset, c.size)) << c.offset;
        EXPECT_EQ(destination[c.size], '#') << "wrote past the request at " << c.offset;
        if (c.destinationShift) {
            EXPECT_EQ(buffer[0], '#');
        }
        EXPECT_EQ(asyncLoadGetStatus(handle), eAsyncReadComplete);
        asyncLoadClose(handle);
        EXPECT_EQ(asyncLoadGetStatus(handle), eAsyncReadFree);
    }
}

TEST_F(AsyncIO, DataAtAnUnalignedPlaceInThePhysicalFile)
{
    // A record whose data starts 12 bytes into its file (as a compressed
    // file's does), read up to the end of the file and beyond.
    disc.addFile("data/k.bin", std::string(12, 'h') + pattern(50));
    SFileInfo k;
    ASSERT_TRUE(lookUpFile(nullptr, "data\\k.bin", &k));
    k.offset = 12;
    k.storedSize = k.uncompressedSize = 50;
    alignas(32) char buffer[64];
    memset(buffer, '#', sizeof buffer);
    int handle = asyncLoadBegin(k, 0, 64, buffer);
    ASSERT_GE(handle, 1);
    ASSERT_EQ(waitForRead(handle), eAsyncReadComplete);
    EXPECT_EQ(std::string(buffer, 50), pattern(50));
    EXPECT_EQ(std::string(buffer + 50, 14), std::string(14, '\0'));
    asyncLoadClose(handle);
}

TEST_F(AsyncIO, ReadsStopAtTheEndOfTheirEntry)
{
    // Entries of an archive in f.bin: whatever follows an entry is another
    // file's, so a read past an entry's end reads zeros there, and a read
    // from its end or beyond is not started.
    struct SCase {
        int entryOffset, entrySize;   // within the physical file
        int offset, size;             // of the read, within the entry
        int inEntry;                  // bytes read from the entry; -1: refused
    } const cases[] = {
        { 100, 200, 0, 64, 64 },
        { 100, 200, 150, 100, 50 },    // half past the end
        { 100, 200, 190, 10, 10 },     // up to the end exactly
        { 64, 100, 64, 64, 36 },       // aligned everywhere, still cut
        { 64, 100, 0, 96, 96 },        // aligned and inside: straight into the destination
        { 100, 200, 200, 32, -1 },     // at the end
        { 100, 200, 500, 32, -1 },     // well past it, yet inside the physical file
        { 100, 0, 0, 32, -1 },         // an empty entry
    };
    for (const SCase& c : cases) {
        SFileInfo entry = info;
        entry.offset = c.entryOffset;
        entry.storedSize = entry.uncompressedSize = c.entrySize;
        alignas(32) char buffer[160];
        memset(buffer, '#', sizeof buffer);
        const int handle = asyncLoadBegin(entry, c.offset, c.size, buffer);
        if (c.inEntry < 0) {
            EXPECT_EQ(handle, 0) << c.entryOffset << " " << c.offset;
            continue;
        }
        ASSERT_GE(handle, 1) << c.entryOffset << " " << c.offset;
        EXPECT_EQ(waitForRead(handle), eAsyncReadComplete);
        const std::string expected =
            pattern(1000).substr(c.entryOffset + c.offset, c.inEntry) + std::string(c.size - c.inEntry, '\0');
        EXPECT_EQ(std::string(buffer, c.size), expected) << c.entryOffset << " " << c.offset;
        EXPECT_EQ(buffer[c.size], '#') << c.entryOffset << " " << c.offset;
        asyncLoadClose(handle);
    }
}

TEST_F(AsyncIO, FifteenReadsInFlightAndNoMore)
{
    DVDHostSetDriveStatus(kDVDStateRetry);   // the drive holds the first; the rest wait
    alignas(32) static char buffers[15][32];
    int handles[15];
    for (int i = 0; i < 15; i++) {
        handles[i] = asyncLoadBegin(info, 32 * i, 32, buffers[i]);
        EXPECT_EQ(handles[i], i + 1);
    }
    alignas(32) char extra[32];
    EXPECT_EQ(asyncLoadBegin(info, 0, 32, extra), 0);
    DVDHostWaitForHeldRead();
    DVDHostSetDriveStatus(kDVDStateEnd);
    for (int i = 0; i < 15; i++) {
        ASSERT_EQ(waitForRead(handles[i]), eAsyncReadComplete);
        EXPECT_EQ(std::string(buffers[i], 32), pattern(1000).substr(32 * i, 32));
    }
    asyncLoadClose(handles[3]);
    int reused = asyncLoadBegin(info, 0, 32, extra);
    EXPECT_EQ(reused, 4);   // the freed slot
    // The read must land before `extra` leaves the stack.
    EXPECT_EQ(waitForRead(reused), eAsyncReadComplete);
    EXPECT_EQ(std::string(extra, 32), pattern(32));
}

TEST_F(AsyncIO, FailuresAndTheirRetries)
{
    // On a thread of its own: the disc-error screens sleep, which on the main
    // thread would move the virtual clock.
    std::thread([this] { failuresAndTheirRetries(); }).join();
}

void AsyncIO::failuresAndTheirRetries()
{
    alignas(32) char buffer[64];
    // A damaged read fails; the caller closes and starts it again.
    DVDHostFailNextReads(1);
    int handle = asyncLoadBegin(info, 0, 64, buffer);
    ASSERT_GE(handle, 1);
    EXPECT_EQ(waitForRead(handle), eAsyncReadFailed);
    asyncLoadClose(handle);
    handle = asyncLoadBegin(info, 0, 64, buffer);
    ASSERT_EQ(waitForRead(handle), eAsyncReadComplete);
    EXPECT_EQ(std::string(buffer, 64), pattern(64));
    asyncLoadClose(handle);

    // The wrong disc: once it is over the read is started again by itself.
    memset(buffer, 0, sizeof buffer);
    int reads = DVDHostReadCount();
    DVDHostStopNextAsyncReads(1, kDVDStateWrongDisc);
    handle = asyncLoadBegin(info, 64, 64, buffer);
    ASSERT_GE(handle, 1);
    EXPECT_EQ(waitForRead(handle), eAsyncReadComplete);
    EXPECT_EQ(std::string(buffer, 64), pattern(1000).substr(64, 64));
    EXPECT_EQ(DVDHostReadCount() - reads, 1);   // the stopped one never transferred
    asyncLoadClose(handle);

    // A command the drive cancelled is a failure.
    DVDHostStopNextAsyncReads(1, kDVDStateCanceled);
    handle = asyncLoadBegin(info, 0, 64, buffer);
    ASSERT_GE(handle, 1);
    EXPECT_EQ(waitForRead(handle), eAsyncReadFailed);
    asyncLoadClose(handle);
}

TEST_F(AsyncIO, ADriveProblemIsWaitedOutAndTheReadGoesOn)
{
    alignas(32) char buffer[96];
    memset(buffer, 0, sizeof buffer);
    DVDHostSetDriveStatus(kDVDStateRetry);
    int queries = DVDHostDriveStatusQueries();
    int status = 0;
    // The read is started and polled on a thread of its own (the waiting
    // screen sleeps, which on the main thread would move the virtual clock).
    std::thread reader([&] {
        int handle = asyncLoadBegin(info, 96, 96, buffer);
        status = handle ? waitForRead(handle) : -100;
        asyncLoadClose(handle);
    });
    DVDHostWaitForHeldRead();
    // The problem clears once the poller is looking at the drive (the
    // waiting screen): only then can the poller have seen it.
    while (DVDHostDriveStatusQueries() == queries)
        sched_yield();
    DVDHostSetDriveStatus(kDVDStateEnd);
    reader.join();
    EXPECT_EQ(status, eAsyncReadComplete);
    EXPECT_EQ(std::string(buffer, 96), pattern(1000).substr(96, 96));
}

TEST_F(AsyncIO, RefusedReads)
{
    alignas(32) char buffer[32];
    SFileInfo missing = info;
    missing.discEntry = -1;
    EXPECT_EQ(asyncLoadBegin(missing, 0, 32, buffer), 0);
    EXPECT_EQ(asyncLoadBegin(info, 2000, 32, buffer), 0);   // past the end of the file
    EXPECT_EQ(asyncLoadGetStatus(0), eAsyncReadFree);
    EXPECT_EQ(asyncLoadGetStatus(16), eAsyncReadFree);
}

} // namespace
