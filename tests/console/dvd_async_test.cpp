#include <gtest/gtest.h>
#include <string.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "console/dvd.h"
#include "console/host.h"
#include "console/vi.h"
#include "support/disc_support.h"

namespace {

// What the drive's callbacks report, handed to the test thread under a lock.
struct SCompletions {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<DVDFileInfo*, s32>> reads;   // in the order they completed

    void add(DVDFileInfo* file, s32 result)
    {
        std::lock_guard<std::mutex> lock(mutex);
        reads.push_back({ file, result });
        changed.notify_all();
    }
    void waitFor(size_t count)
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return reads.size() >= count; });
    }
    size_t count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return reads.size();
    }
};

SCompletions* gCompletions;

void onRead(s32 result, DVDFileInfo* file)
{
    gCompletions->add(file, result);
}

std::string pattern(int n)
{
    std::string s;
    for (int i = 0; i < n; i++)
        s += (char)('a' + (i * 7) % 26);
    return s;
}

class DiscAsync : public testing::Test {
protected:
    void SetUp() override
    {
        gCompletions = &completions;
        disc.addFile("data/f.bin", pattern(300));
        ASSERT_TRUE(DVDOpen("data/f.bin", &file));
    }
    void TearDown() override
    {
        DVDClose(&file);
        DVDHostSetDriveStatus(kDVDStateEnd);
        DVDHostStopNextAsyncReads(0, kDVDStateEnd);
        DVDHostFailNextReads(0);
        gCompletions = nullptr;
    }

    CScopedDiscRoot disc;
    SCompletions completions;
    DVDFileInfo file;
    alignas(32) char buffer[320];
};

TEST_F(DiscAsync, ReadCompletesThroughTheCallbackWithTheData)
{
    memset(buffer, '?', sizeof buffer);
    ASSERT_TRUE(DVDReadAsyncPrio(&file, buffer, 64, 32, onRead, 2));
    completions.waitFor(1);
    EXPECT_EQ(completions.reads[0].first, &file);
    EXPECT_EQ(completions.reads[0].second, 64);
    EXPECT_EQ(DVDGetCommandBlockStatus(&file.block), kDVDStateEnd);
    EXPECT_EQ(std::string(buffer, 64), pattern(300).substr(32, 64));
    EXPECT_EQ(buffer[64], '?');   // nothing beyond the transfer
    // The last unit runs past the end of the file and reads as zeros.
    ASSERT_TRUE(DVDReadAsync(&file, buffer, 64, 256, onRead));
    completions.waitFor(2);
    EXPECT_EQ(completions.reads[1].second, 64);
    EXPECT_EQ(std::string(buffer, 44), pattern(300).substr(256));
    EXPECT_EQ(std::string(buffer + 44, 20), std::string(20, '\0'));
}

TEST_F(DiscAsync, RefusedReadsAreNotQueued)
{
    int before = DVDHostReadCount();
    EXPECT_FALSE(DVDReadAsyncPrio(&file, nullptr, 32, 0, onRead, 2));
    EXPECT_FALSE(DVDReadAsyncPrio(&file, buffer, -32, 0, onRead, 2));
    DVDFileInfo closed;
    closed.hostFile = -1;
    EXPECT_FALSE(DVDReadAsyncPrio(&closed, buffer, 32, 0, onRead, 2));
    // A read the drive cannot carry out (not whole units, or past the rounded
    // end) is queued and fails through its callback.
    ASSERT_TRUE(DVDReadAsyncPrio(&file, buffer, 20, 0, onRead, 2));
    completions.waitFor(1);
    EXPECT_EQ(completions.reads[0].second, kDVDResultFatalError);
    ASSERT_TRUE(DVDReadAsyncPrio(&file, buffer, 64, 288, onRead, 2));
    completions.waitFor(2);
    EXPECT_EQ(completions.reads[1].second, kDVDResultFatalError);
    EXPECT_EQ(DVDHostReadCount() - before, 2);
}

TEST_F(DiscAsync, UrgentReadsGoFirstAndEqualOnesInOrder)
{
    // Hold the drive on a first read so that the others queue behind it.
    DVDHostSetDriveStatus(kDVDStateRetry);
    DVDFileInfo files[4];
    alignas(32) static char buffers[4][32];
    for (DVDFileInfo& f : files)
        ASSERT_TRUE(DVDOpen("data/f.bin", &f));
    ASSERT_TRUE(DVDReadAsyncPrio(&files[0], buffers[0], 32, 0, onRead, 2));
    DVDHostWaitForHeldRead();
    EXPECT_EQ(DVDGetCommandBlockStatus(&files[0].block), kDVDStateRetry);
    ASSERT_TRUE(DVDReadAsyncPrio(&files[1], buffers[1], 32, 0, onRead, 3));
    ASSERT_TRUE(DVDReadAsyncPrio(&files[2], buffers[2], 32, 0, onRead, 1));
    ASSERT_TRUE(DVDReadAsyncPrio(&files[3], buffers[3], 32, 0, onRead, 1));
    EXPECT_EQ(DVDGetCommandBlockStatus(&files[1].block), kDVDStateWaiting);
    EXPECT_FALSE(DVDReadAsyncPrio(&files[1], buffers[1], 32, 0, onRead, 0));   // one command per file
    EXPECT_EQ(completions.count(), 0u);
    DVDHostSetDriveStatus(kDVDStateEnd);
    completions.waitFor(4);
    const DVDFileInfo* order[] = { &files[0], &files[2], &files[3], &files[1] };
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(completions.reads[i].first, order[i]) << i;
        EXPECT_EQ(completions.reads[i].second, 32);
    }
    for (DVDFileInfo& f : files)
        DVDClose(&f);
}

TEST_F(DiscAsync, InjectedErrors)
{
    // A damaged read fails through the callback; the next one succeeds.
    DVDHostFailNextReads(1);
    ASSERT_TRUE(DVDReadAsync(&file, buffer, 32, 0, onRead));
    completions.waitFor(1);
    EXPECT_EQ(completions.reads[0].second, kDVDResultFatalError);
    ASSERT_TRUE(DVDReadAsync(&file, buffer, 32, 0, onRead));
    completions.waitFor(2);
    EXPECT_EQ(completions.reads[1].second, 32);

    // A read stopped on a disc problem keeps that state until it is cancelled.
    DVDHostStopNextAsyncReads(1, kDVDStateWrongDisc);
    ASSERT_TRUE(DVDReadAsync(&file, buffer, 32, 0, onRead));
    DVDHostWaitForHeldRead();
    EXPECT_EQ(DVDGetCommandBlockStatus(&file.block), kDVDStateWrongDisc);
    EXPECT_EQ(completions.count(), 2u);
    EXPECT_TRUE(DVDCancel(&file.block));
    EXPECT_EQ(completions.count(), 3u);   // the cancel returns after the callback
    EXPECT_EQ(completions.reads[2].second, kDVDResultCanceled);
    EXPECT_EQ(DVDGetCommandBlockStatus(&file.block), kDVDStateCanceled);

    // A drive problem holds the read, which goes on when it clears.
    memset(buffer, 0, sizeof buffer);
    DVDHostSetDriveStatus(kDVDStateNoDisc);
    ASSERT_TRUE(DVDReadAsync(&file, buffer, 32, 0, onRead));
    DVDHostWaitForHeldRead();
    EXPECT_EQ(DVDGetCommandBlockStatus(&file.block), kDVDStateNoDisc);
    DVDHostSetDriveStatus(kDVDStateEnd);
    completions.waitFor(4);
    EXPECT_EQ(completions.reads[3].second, 32);
    EXPECT_EQ(std::string(buffer, 32), pattern(32));
}

TEST_F(DiscAsync, CancellingAQueuedReadAndClosingAFileStopTheirCommands)
{
    DVDHostSetDriveStatus(kDVDStateRetry);
    DVDFileInfo other;
    ASSERT_TRUE(DVDOpen("data/f.bin", &other));
    alignas(32) static char otherBuffer[32];
    ASSERT_TRUE(DVDReadAsync(&other, otherBuffer, 32, 0, onRead));
    DVDHostWaitForHeldRead();
    ASSERT_TRUE(DVDReadAsync(&file, buffer, 32, 0, onRead));
    EXPECT_TRUE(DVDCancel(&file.block));   // still queued: cancelled on this thread
    ASSERT_EQ(completions.count(), 1u);
    EXPECT_EQ(completions.reads[0].first, &file);
    EXPECT_EQ(completions.reads[0].second, kDVDResultCanceled);
    EXPECT_TRUE(DVDClose(&other));          // held: closing cancels it first
    ASSERT_EQ(completions.count(), 2u);
    EXPECT_EQ(completions.reads[1].first, &other);
    EXPECT_EQ(completions.reads[1].second, kDVDResultCanceled);
    DVDHostSetDriveStatus(kDVDStateEnd);
    // The drive takes new work afterwards.
    ASSERT_TRUE(DVDReadAsync(&file, buffer, 32, 0, onRead));
    completions.waitFor(3);
    EXPECT_EQ(completions.reads[2].second, 32);
}

// A callback that takes its time, as a drive's thread does when the host is
// loaded: whoever waits for the drive must wait for it too.
void onReadSlowly(s32 result, DVDFileInfo* file)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    gCompletions->add(file, result);
}

TEST_F(DiscAsync, ARetraceOnTheVirtualClockComesAfterTheDrivesWorkButNotAfterAHeldRead)
{
    ASSERT_EQ(hostOptions().clock, kHostClockVirtual);
    for (int i = 0; i < 3; i++) {
        ASSERT_TRUE(DVDReadAsync(&file, buffer, 32, 32 * i, onReadSlowly));
        VIWaitForRetrace();
        ASSERT_EQ(completions.count(), (size_t)i + 1) << "the read came after the retrace";
        EXPECT_EQ(std::string(buffer, 32), pattern(300).substr(32 * i, 32));
    }

    // A read held on a disc problem, and one queued behind it: the drive can
    // do nothing until the problem ends, and the retrace does not wait.
    DVDFileInfo other;
    ASSERT_TRUE(DVDOpen("data/f.bin", &other));
    alignas(32) static char otherBuffer[32];
    DVDHostStopNextAsyncReads(1, kDVDStateCoverOpen);
    ASSERT_TRUE(DVDReadAsync(&file, buffer, 32, 0, onRead));
    ASSERT_TRUE(DVDReadAsync(&other, otherBuffer, 32, 0, onRead));
    VIWaitForRetrace();
    DVDHostWaitUntilSettled();
    EXPECT_EQ(DVDGetCommandBlockStatus(&file.block), kDVDStateCoverOpen);
    EXPECT_EQ(DVDGetCommandBlockStatus(&other.block), kDVDStateWaiting);
    EXPECT_EQ(completions.count(), 3u);
    // Cancelled, the held read lets the one behind it go.
    EXPECT_TRUE(DVDCancel(&file.block));
    DVDHostWaitUntilSettled();
    EXPECT_EQ(completions.count(), 5u);
    EXPECT_EQ(DVDGetCommandBlockStatus(&other.block), kDVDStateEnd);
    EXPECT_TRUE(DVDClose(&other));
}

std::mutex gCheckMutex;
std::condition_variable gCheckDone;
s32 gCheckResult = -100;

void onCheck(s32 result, DVDCommandBlock*)
{
    std::lock_guard<std::mutex> lock(gCheckMutex);
    gCheckResult = result;
    gCheckDone.notify_all();
}

TEST(DiscCheck, TheCallbackTellsWhetherTheDiscIsThere)
{
    CScopedDiscRoot disc;
    DVDCommandBlock block = {};
    struct SCase { std::string root; s32 expected; };
    const SCase cases[] = { { disc.path(), 1 }, { disc.path() + "/no-such-dir", 0 } };
    for (const SCase& c : cases) {
        snprintf(hostOptions().discRoot, sizeof hostOptions().discRoot, "%s", c.root.c_str());
        {
            std::lock_guard<std::mutex> lock(gCheckMutex);
            gCheckResult = -100;
        }
        ASSERT_TRUE(DVDCheckDiskAsync(&block, onCheck));
        std::unique_lock<std::mutex> lock(gCheckMutex);
        gCheckDone.wait(lock, [] { return gCheckResult != -100; });
        EXPECT_EQ(gCheckResult, c.expected) << c.root;
    }
    snprintf(hostOptions().discRoot, sizeof hostOptions().discRoot, "%s", disc.path().c_str());
}

} // namespace
