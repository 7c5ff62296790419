// Sample streams: at most eight, a ring of two 32 KB buffers (one for data
// that fits one), refilled in order as the voice plays each, a looping
// stream that goes on at the data's start within a buffer, commands queued
// between polls and events that are never lost, stored files that no longer
// match their sample refused, and the manager shared by two threads.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/text/strlist.h"
#include "core/text/woxstring.h"
#include "sound/st_sample_cache.h"
#include "sound/st_sample_stream.h"
#include "sound/st_wiisound.h"
#include "support/sound_support.h"
#include "support/test_support.h"

namespace {

// Sample data whose every byte tells its place, so that where a read put
// it shows (the manager does not decode what it moves).
std::vector<u8> countingData(int bytes)
{
    // The factor 7 is odd, so 256 bytes in a row take 256 different steps, and i / 251 shifts the
    // pattern so that it doesn't simply repeat. The 32 KB pieces of a long file begin with
    // different bytes, 0, 130, 5 and 135, so a piece in the wrong buffer fails the comparison.
    std::vector<u8> d(bytes);
    for (int i = 0; i < bytes; i++)
        d[i] = (u8)(i * 7 + i / 251);
    return d;
}

// Fixture whose rig is built anew for each test. Opening and closing go through gSampleCache,
// while the helpers look behind it at the stream and its ring.
class Streams : public testing::Test {
protected:
    // Stores a file of the wanted size and then caches its header as a streaming sample, so the
    // file has to be added first. The codec header comes from a real 14-sample encoding, but the
    // count and the data are made up: 1000 bytes are 125 frames, stated as 1750 samples.
    HSample addStream(const char* name, int bytes)
    {
        const SDspAdpcm header = encodeDspAdpcm({ sineSamples(300.0, 4000, 14) });
        rig.disc.addFile(std::string("sound/") + name + ".smp",
                         writeSampleFile(6, bytes / 8 * 14, 160, bytes, 2, 1, 4, 32000, header.header,
                                         countingData(bytes)));
        return rig.cacheSample(name, eSampleCacheControl_Stream);
    }
    // Usable only while the stream is open, since closing takes the buffer away from the sample.
    static const u8* ring(HSample s) { return ((CWiiSampleBuffer*)s.dereference()->buffer)->getData(); }
    static CSampleStream* stream(HSample s) { return gStreamManager->findStreamForSample(s); }
    CSoundRig rig;
};

TEST_F(Streams, EightPlayAtOnceAndAClosedOneIsFreeForAnySample)
{
    std::vector<HSample> samples;
    // One sample more than there are streams; the ninth has to be turned away.
    for (int i = 0; i < 9; i++)
        samples.push_back(addStream(("m" + std::to_string(i)).c_str(), 1000));
    for (int i = 0; i < 8; i++)
        ASSERT_TRUE(gSampleCache->openStream(samples[i])) << i;
    std::string said = captureReport([&] { EXPECT_FALSE(gSampleCache->openStream(samples[8])); });
    EXPECT_NE(std::string::npos, said.find("Could not find an available stream for sample 'm8.smp'\n")) << said;
    // All eight streams are still taken here, yet the message names the duplicate: that check
    // comes before the search for a free stream.
    said = captureReport([&] { EXPECT_FALSE(gSampleCache->openStream(samples[3])); });
    EXPECT_NE(std::string::npos, said.find("Sample 'm3.smp' already has a stream, can not open another stream\n"));
    ASSERT_TRUE(gSampleCache->closeStream(samples[3]));
    // Closing is completed by the next poll, not by closeStream itself, so the ring and the
    // reference are checked after a frame.
    rig.frame();
    EXPECT_FALSE(samples[3].dereference()->buffer) << "the ring went back";
    EXPECT_EQ(1, samples[3].dereference()->referenceCount) << "the stream's reference went with it";
    EXPECT_TRUE(gSampleCache->openStream(samples[8]));
    said = captureReport([&] { EXPECT_FALSE(gSampleCache->closeStream(samples[3])); });
    EXPECT_NE(std::string::npos, said.find("Can not close stream, no open stream for sample 'm3.smp'\n"));
}

TEST_F(Streams, DataThatFitsOneBufferGetsOne)
{
    struct SCase {
        // The limit is strict: 32767 bytes get one buffer, but exactly 32768 already get two.
        int bytes, buffers;
    } const cases[] = { { 32768, 2 }, { 32767, 1 }, { 8, 1 }, { 200000, 2 } };
    for (const SCase& c : cases) {
        const std::string name = "fit" + std::to_string(c.bytes);
        HSample s = addStream(name.c_str(), c.bytes);
        ASSERT_TRUE(gSampleCache->openStream(s));
        rig.frame();
        EXPECT_EQ(c.buffers, stream(s)->bufferCount) << c.bytes;
        // Nothing has been streamed yet, so each buffer still counts as free.
        EXPECT_EQ(c.buffers, stream(s)->buffersFree) << c.bytes;
        EXPECT_EQ(c.buffers * 32768, ((CWiiSampleBuffer*)s.dereference()->buffer)->getSize()) << c.bytes;
        // The stream is closed and polled before the next case, so the cases don't pile up in the
        // eight streams.
        gSampleCache->closeStream(s);
        rig.frame();
    }
}

TEST_F(Streams, TheRingFillsInOrderAndARefillWaitsForItsBufferToBePlayed)
{
    // 100000 = 3 * 32768 + 1696: three full reads and a short one, enough to fill each of the two
    // buffers twice.
    const int bytes = 100000;
    const std::vector<u8> data = countingData(bytes);
    HSample s = addStream("long", bytes);
    ASSERT_TRUE(gSampleCache->openStream(s));
    ASSERT_TRUE(gSampleCache->beginStreaming(s, false));
    rig.frames(3);
    CSampleStream* st = stream(s);
    EXPECT_EQ(0, st->buffersFree) << "both buffers filled";
    EXPECT_EQ(0, memcmp(ring(s), data.data(), 65536));
    EXPECT_FALSE(st->flags & CSampleStream::eFlagReadInFlight) << "nothing to fill until a buffer is played";
    // Stands in for the voice reporting a played buffer; each call frees one buffer and so permits
    // one more read.
    CStreamManager::bufferConsumed(st);
    rig.frames(2);
    EXPECT_EQ(0, memcmp(ring(s), data.data() + 65536, 32768)) << "the first buffer holds what comes next";
    CStreamManager::bufferConsumed(st);
    rig.frames(2);
    // The fourth read goes to the second buffer, and only its 1696 bytes are compared, because the
    // data ends there.
    EXPECT_EQ(0, memcmp(ring(s) + 32768, data.data() + 98304, bytes - 98304)) << "the last read is cut at the end";
    EXPECT_FALSE(st->flags & CSampleStream::eFlagStreaming) << "a stream that does not loop stops reading";
    gSampleCache->closeStream(s);
    rig.frame();
}

TEST_F(Streams, ALoopingStreamGoesOnAtTheStartWithinABuffer)
{
    // The second buffer takes the last 7232 bytes and then 25536 from the start, so the seam lies
    // inside it at offset 40000. Without that the voice would play a gap at the loop.
    const int bytes = 40000;
    const std::vector<u8> data = countingData(bytes);
    HSample s = addStream("loop", bytes);
    ASSERT_TRUE(gSampleCache->openStream(s));
    ASSERT_TRUE(gSampleCache->beginStreaming(s, true));
    rig.frames(4);
    EXPECT_EQ(0, memcmp(ring(s), data.data(), 32768));
    EXPECT_EQ(0, memcmp(ring(s) + 32768, data.data() + 32768, bytes - 32768));
    EXPECT_EQ(0, memcmp(ring(s) + bytes, data.data(), 65536 - bytes)) << "the data's start fills the rest";
    EXPECT_TRUE(stream(s)->flags & CSampleStream::eFlagStreaming);
    gSampleCache->closeStream(s);
    rig.frame();
}

TEST_F(Streams, ALoopingStreamOfOneBufferIsReadOnce)
{
    // 20000 bytes fit one buffer, which holds the whole loop, so there is nothing left to read and
    // streaming ends although looping was asked for.
    HSample s = addStream("short", 20000);
    ASSERT_TRUE(gSampleCache->openStream(s));
    ASSERT_TRUE(gSampleCache->beginStreaming(s, true));
    rig.frames(3);
    EXPECT_EQ(0, memcmp(ring(s), countingData(20000).data(), 20000));
    EXPECT_FALSE(stream(s)->flags & CSampleStream::eFlagStreaming) << "the voice loops within the one buffer";
    gSampleCache->closeStream(s);
    rig.frame();
}

TEST_F(Streams, TheQueueTakes32CommandsAndEventsAreNeverLost)
{
    HSample s = addStream("q", 50000);
    ASSERT_TRUE(gSampleCache->openStream(s));
    // Lets the manager deal with the opening first, so that the count below starts from an empty
    // queue.
    rig.frame();
    CSampleStream* st = stream(s);
    // Starts at 1 to leave one place: 31 commands here, the begin command as the 32nd, and the
    // next one refused.
    for (int i = 1; i < CStreamManager::kQueueSize; i++)
        ASSERT_TRUE(gStreamManager->queueCommand(eStreamCommand_BufferConsumed, st)) << i;
    ASSERT_TRUE(gSampleCache->beginStreaming(s, false)) << "the 32nd";
    std::string said = captureReport([&] { EXPECT_FALSE(gSampleCache->beginStreaming(s, false)); });
    EXPECT_NE(std::string::npos, said.find("Can not queue stream command 2 for sample 'q.smp', queue is full\n")) << said;
    // The loader's and the voice's events wait in their stream meanwhile.
    CStreamManager::bufferLoaded(st);
    // With the queue full, both events are kept in the stream itself: a loaded buffer as a flag,
    // played buffers as a count. The next process empties the queue and then leaves neither of
    // them waiting.
    CStreamManager::bufferConsumed(st);
    EXPECT_TRUE(st->heldLoaded);
    EXPECT_EQ(1, st->heldConsumed);
    gSampleCache->process(0.0f);
    EXPECT_EQ(0, gStreamManager->queuedCommands());
    EXPECT_FALSE(st->heldLoaded);
    EXPECT_EQ(0, st->heldConsumed);
    // A null stream has nowhere to hold an event, so both calls report it and queue nothing.
    said = captureReport([] {
        EXPECT_FALSE(gStreamManager->queueCommand(eStreamCommand_CloseStream, nullptr));
        CStreamManager::bufferLoaded(nullptr);
    });
    EXPECT_NE(std::string::npos, said.find("Can not queue a command 5 for a NULL stream\n"));
    EXPECT_NE(std::string::npos, said.find("NULL stream passed to bufferLoaded callback\n"));
    gSampleCache->closeStream(s);
    rig.frame();
}

TEST_F(Streams, AStoredFileThatNoLongerMatchesItsSampleIsRefused)
{
    // The header is cached with a data size of 5000; replacing the file afterwards with one of
    // 6000 bytes leaves the cache out of step, and openStream notices before it gives the sample a
    // buffer.
    HSample s = addStream("stale", 5000);
    // The archive now holds a longer file than the cached header says.
    rig.disc.addFile("sound/stale.smp", writeSampleFile(6, 14, 160, 6000, 2, 1, 4, 32000,
                                                         encodeDspAdpcm({ sineSamples(300.0, 4000, 14) }).header,
                                                         countingData(6000)));
    const std::string said = captureReport([&] { EXPECT_FALSE(gSampleCache->openStream(s)); });
    EXPECT_NE(std::string::npos, said.find("Size mismatch for file 'sound\\stale.smp', packages may be out-of-date\n"))
        << said;
    EXPECT_FALSE(s.dereference()->buffer);
    rig.addSampleFile("notstream", { sineSamples(300.0, 4000, 140) });
    HSample other = rig.cacheSample("notstream", eSampleCacheControl_Static);
    // Three refusals in one capture: a sample cached as static, a handle to no sample, and a begin
    // for the stream that failed to open above.
    const std::string refused = captureReport([&] {
        EXPECT_FALSE(gSampleCache->openStream(other));
        EXPECT_FALSE(gSampleCache->openStream(HSample()));
        EXPECT_FALSE(gSampleCache->beginStreaming(s, true));
    });
    EXPECT_NE(std::string::npos, refused.find("Can not open stream, sample 'notstream.smp' is not a streaming sample\n"));
    EXPECT_NE(std::string::npos, refused.find("Can not open stream, invalid sample handle\n"));
    EXPECT_NE(std::string::npos, refused.find("Can not begin streaming, no open stream for sample 'stale.smp'\n"));
}

TEST_F(Streams, TwoThreadsShareTheManager)
{
    // The HOME-button thread polls while the game thread opens and closes.
    std::vector<HSample> samples;
    for (int i = 0; i < 4; i++)
        samples.push_back(addStream(("t" + std::to_string(i)).c_str(), 1000));
    // Atomic because one thread writes it while the other reads it in its loop.
    std::atomic<bool> done(false);
    std::thread home([&] {
        while (!done)
            gStreamManager->pollStreams();
    });
    // The results are not checked, as they depend on when the other thread polls: an open may come
    // before the previous close has been carried out. What counts is the state once everything has
    // settled.
    for (int round = 0; round < 200; round++) {
        for (HSample& s : samples)
            gSampleCache->openStream(s);
        for (HSample& s : samples)
            gSampleCache->closeStream(s);
    }
    // The other thread is joined before the last poll, so this thread alone finishes the commands
    // still queued and nothing changes during the checks.
    done = true;
    home.join();
    gStreamManager->pollStreams();
    // Goes through all the streams, not just four, so one left open by any round would be found.
    for (int i = 0; i < CStreamManager::kMaxStreams; i++)
        EXPECT_EQ(0u, gStreamManager->getStream(i).flags) << i;
    for (HSample& s : samples) {
        EXPECT_FALSE(s.dereference()->buffer);
        // One reference must remain, as after a single close; a higher count would mean that a
        // round kept its stream's reference, a lower one that it was released twice.
        EXPECT_EQ(1, s.dereference()->referenceCount);
    }
}

} // namespace
