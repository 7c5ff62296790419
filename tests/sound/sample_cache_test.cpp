// The sample cache: one record a sample whatever extension names it, the
// table's limit and its error list, what each cache control loads, demand
// data freed under pressure, and records emptied when nobody holds them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/dvd.h"
#include "core/io/dosio.h"
#include "core/io/woxstream_memory.h"
#include "core/text/strlist.h"
#include "core/text/woxstring.h"
#include "platform/asyncload.h"
#include "sound/st_sample_cache.h"
#include "sound/st_sound_device.h"
#include "sound/st_wiisound.h"
#include "support/sound_support.h"
#include "support/test_support.h"

namespace {

// Googletest builds a new fixture for each test, so each one starts with its own sound rig and
// disc. The counts below, such as exactly one record, rely on that.
class SampleCache : public testing::Test {
protected:
    void SetUp() override
    {
        // The encoding packs 14 samples into a frame of 8 bytes: 700 / 14 = 50 frames, 50 * 8 =
        // 400 bytes. The tests' byte counts follow from this.
        source.samples = sineSamples(700.0, 5000, 700);   // 50 frames, 400 bytes
        rig.addSampleFile("sfx/beep", source);
    }
    // Returns the record's index, or -1 on failure. The warnings are dropped, so a test that needs
    // them has to call the cache itself.
    int cache(const char* name, ESampleCacheControl control, DynamicString& error)
    {
        CStrList warnings;
        return gSampleCache->cache(name, control, error, warnings);
    }
    // Asks the device for the bytes taken from the sample memory only; the other results are
    // passed as null. Tests compare it with a value taken earlier, not with a fixed number.
    static int heapUsed()
    {
        int used = 0;
        gSoundDevice->getMemoryUsage(nullptr, nullptr, &used, nullptr, nullptr, nullptr);
        return used;
    }
    CSoundRig rig;
    SSampleSource source;
};

TEST_F(SampleCache, AnyExtensionFindsTheOneSmpRecord)
{
    DynamicString error;
    const int first = cache("sfx/beep", eSampleCacheControl_Static, error);
    ASSERT_GE(first, 0) << (const char*)error;
    // The record keeps a normal form of the name: backslashes for slashes, and .smp as the
    // extension.
    EXPECT_STREQ("sfx\\beep.smp", (const char*)gSampleCache->getSample(first)->name);
    // Case, the kind of slash and the extension must all be ignored in the lookup, even an empty
    // extension after a bare dot.
    for (const char* name : { "sfx\\beep.wav", "SFX\\BEEP.smp", "sfx/beep.", "Sfx/Beep.anything" }) {
        DynamicString e;
        EXPECT_EQ(first, cache(name, eSampleCacheControl_Static, e)) << name;
        EXPECT_TRUE(e.isEmpty()) << name << ": " << (const char*)e;
    }
    int count = 0;
    gSampleCache->getMemoryUsage(nullptr, &count);
    EXPECT_EQ(1, count);
    DynamicString mismatch;
    // The index comes back together with an error text here, so a filled error does not by itself
    // mean that the sample is missing; the index decides.
    EXPECT_EQ(first, cache("sfx/beep", eSampleCacheControl_Demand, mismatch)) << "the first control stays";
    EXPECT_STREQ("Cache control mismatch for sample 'sfx\\beep.smp', attempting to cache as demand when previously "
                 "cached as static",
                 (const char*)mismatch);
    EXPECT_EQ(eSampleCacheControl_Static, gSampleCache->getSample(first)->cacheControl);
}

TEST_F(SampleCache, EachControlLoadsWhatItSays)
{
    rig.addSampleFile("a", source);
    rig.addSampleFile("b", source);
    rig.addSampleFile("c", source);
    // Taken before anything is cached, so that the growth checked below is the static sample's
    // alone: 400 bytes round up to 13 blocks of 32, which is 416.
    const int before = heapUsed();
    HSample stat = rig.cacheSample("a", eSampleCacheControl_Static);
    HSample stream = rig.cacheSample("b", eSampleCacheControl_Stream);
    HSample demand = rig.cacheSample("c", eSampleCacheControl_Demand);
    EXPECT_TRUE(stat.dereference()->buffer) << "static data is loaded at once";
    EXPECT_EQ(CSampleBuffer::eStateLoaded, stat.dereference()->buffer->getState());
    EXPECT_EQ(before + 416, heapUsed()) << "400 bytes in a 32-byte block";
    EXPECT_FALSE(stream.dereference()->buffer);
    EXPECT_FALSE(demand.dereference()->buffer);
    // The sample count is known although no data is in memory, because caching a demand sample
    // reads its header.
    EXPECT_EQ(700, demand.dereference()->sampleCount);
    ASSERT_TRUE(gSampleCache->beginDemandStreaming(demand));
    ASSERT_TRUE(demand.dereference()->buffer);
    // The load has only begun at this point; running a frame lets the reads finish and the buffer
    // turn to loaded.
    rig.frame();
    EXPECT_EQ(CSampleBuffer::eStateLoaded, demand.dereference()->buffer->getState());
    const CWiiSampleBuffer* loaded = (const CWiiSampleBuffer*)demand.dereference()->buffer;
    const CWiiSampleBuffer* reference = (const CWiiSampleBuffer*)stat.dereference()->buffer;
    // The static copy serves as the reference, since both files were written from the same source.
    EXPECT_EQ(0, memcmp(loaded->getData(), reference->getData(), 400)) << "the whole data arrived";
    EXPECT_GT(gSampleCache->getDemandLoadRate(), 0.0f);
}

TEST_F(SampleCache, ADemandLoadBeginsAtOnceAndIsCollectedTheNextFrame)
{
    rig.addSampleFile("a", source);
    rig.addSampleFile("c", source);
    HSample stat = rig.cacheSample("a", eSampleCacheControl_Static);
    HSample demand = rig.cacheSample("c", eSampleCacheControl_Demand);
    ASSERT_TRUE(gSampleCache->beginDemandStreaming(demand));
    // Its 400 bytes go to the drive at once, without the loader's turn: the
    // whole 32-byte units and the rest, side by side.
    int active = 0;
    for (int slot = 0; slot < CAsyncLoadManager::kActiveSlots; slot++)
        active += gAsyncLoadManager->activeId(slot) != 0;
    // The 400 bytes split into 12 whole units of 32, which is 384, and a tail of 16, so two slots
    // are busy.
    EXPECT_EQ(2, active);
    EXPECT_EQ(0, gAsyncLoadManager->pendingCount());

    // In the frame it began, a waiting voice leaves it alone, done or not
    // (whether it is would depend on the drive's speed)...
    DVDHostWaitUntilIdle();
    EXPECT_FALSE(gSampleCache->collectDemandLoad(demand));
    EXPECT_EQ(CSampleBuffer::eStateLoading, demand.dereference()->buffer->getState());
    // ... and in the next it collects both reads.
    gSampleCache->process(1.0f / 60);
    // Only now may the buffer count as loaded: both the main read and the tail have to be in, or
    // its last 16 bytes would be missing.
    EXPECT_TRUE(gSampleCache->collectDemandLoad(demand));
    EXPECT_EQ(CSampleBuffer::eStateLoaded, demand.dereference()->buffer->getState());
    const CWiiSampleBuffer* loaded = (const CWiiSampleBuffer*)demand.dereference()->buffer;
    const CWiiSampleBuffer* reference = (const CWiiSampleBuffer*)stat.dereference()->buffer;
    EXPECT_EQ(0, memcmp(loaded->getData(), reference->getData(), 400));
    EXPECT_FALSE(loaded->reading());
    // Collecting must also free the two slots, or later loads would run out of them.
    for (int slot = 0; slot < CAsyncLoadManager::kActiveSlots; slot++)
        EXPECT_EQ(0, gAsyncLoadManager->activeId(slot));
}

TEST_F(SampleCache, DataFreedWhileItsTwoReadsAreInFlightGoesBackAfterBoth)
{
    rig.addSampleFile("c", source);
    HSample demand = rig.cacheSample("c", eSampleCacheControl_Demand);
    // Read after caching but before the load starts, so it leaves out the demand data: the sample
    // has no buffer yet.
    const int before = heapUsed();
    ASSERT_TRUE(gSampleCache->beginDemandStreaming(demand));
    // The pointer is kept because removeLRU takes the buffer away from the record, and the test
    // still has to watch the buffer itself afterwards.
    const CWiiSampleBuffer* buffer = (const CWiiSampleBuffer*)demand.dereference()->buffer;
    ASSERT_TRUE(buffer->requestId && buffer->tailRequestId) << "400 bytes: 384 and the last 16";
    EXPECT_EQ(before + 416, heapUsed());

    // Pressure frees the data while the drive still writes into it: the
    // memory stays taken, and the buffer unlent, until both reads are in.
    gSampleCache->removeLRU();
    EXPECT_FALSE(demand.dereference()->buffer);
    // This mark puts the freeing off. Returning the memory now would let another sample be placed
    // where the drive is still writing.
    EXPECT_TRUE(buffer->releaseAfterRead);
    EXPECT_EQ(before + 416, heapUsed());
    // The frame takes in both finished reads, and only then do the 416 bytes go back and the mark
    // is cleared.
    rig.frame();
    EXPECT_FALSE(buffer->reading());
    EXPECT_FALSE(buffer->releaseAfterRead);
    EXPECT_EQ(before, heapUsed());

    // Played again, it loads afresh, whole.
    ASSERT_TRUE(gSampleCache->beginDemandStreaming(demand));
    rig.frame();
    EXPECT_TRUE(gSampleCache->collectDemandLoad(demand));
}

TEST_F(SampleCache, LoadsThatCannotBeDoneSayWhy)
{
    const std::string good = writeSampleFile(source);
    // The header still promises 400 bytes while the file has lost its last 8, one frame, so the
    // sizes disagree.
    rig.disc.addFile("sound/short.smp", good.substr(0, good.size() - 8));
    // The version is the first four bytes, low byte first. The length 4 is passed because the text
    // holds zero bytes and would otherwise end after the 5.
    rig.disc.addFile("sound/old.smp", std::string("\x05\0\0\0", 4) + good.substr(4));
    struct SCase {
        const char* name;
        const char* error;
    } const cases[] = {
        { "missing", "Could not find file 'sound\\missing.smp'" },
        { "short", "Size mismatch for file 'sound\\short.smp', packages may be out-of-date" },
        { "old", "Wrong sample binary version 5, should be 6" },
        { "..\\outside", "Sample name '..\\outside' is not a file of the sound directory" },
        { "/root", "Sample name '/root' is not a file of the sound directory" },
    };
    const int before = heapUsed();
    // The first three names pass the name check and fail on the file; the last two are refused for
    // the name itself, and their message quotes it as given, without a .smp added.
    for (const SCase& c : cases) {
        DynamicString error;
        EXPECT_EQ(-1, cache(c.name, eSampleCacheControl_Static, error)) << c.name;
        EXPECT_STREQ(c.error, (const char*)error) << c.name;
    }
    EXPECT_EQ(before, heapUsed()) << "no buffer is left behind";
    EXPECT_EQ(0, gSampleCache->getErrorCount()) << "only a full table or a full memory are listed";
    // The sample does exist on the disc, so this global switch is the only reason for the refusal.
    // It is put back right after the call, before the text is checked, because it is shared with
    // whatever runs next.
    gShouldNotHitTheDisk = true;
    DynamicString error;
    EXPECT_EQ(-1, cache("sfx/beep", eSampleCacheControl_Static, error));
    gShouldNotHitTheDisk = false;
    EXPECT_STREQ("Can not read header for sample 'sfx\\beep.smp', not ok to hit the disk", (const char*)error);
}

TEST_F(SampleCache, AFullTableRefusesWithOneErrorOfNoBytes)
{
    const std::string file = writeSampleFile({ sineSamples(700.0, 5000, 14) });
    // The loop runs one past the limit, so that the sample that is refused has a good file as well
    // and only the full table can be the cause.
    for (int i = 0; i <= CSampleCache::kMaxSamples; i++)
        rig.disc.addFile("sound/s" + std::to_string(i) + ".smp", file);
    // Only indices come back and no handle is held, so these records have no references and
    // removeUnused can empty them all.
    for (int i = 0; i < CSampleCache::kMaxSamples; i++) {
        DynamicString error;
        ASSERT_GE(cache(("s" + std::to_string(i)).c_str(), eSampleCacheControl_Demand, error), 0) << i;
    }
    for (int again = 0; again < 2; again++) {
        DynamicString error;
        // The name is written out and relies on kMaxSamples being 256: s0 to s255 fill the table.
        // If the limit changes, this name and the texts below must change too.
        EXPECT_EQ(-1, cache("s256", eSampleCacheControl_Demand, error));
        EXPECT_STREQ("Could not allocate sample 's256.smp', no free slots", (const char*)error);
        ASSERT_EQ(1, gSampleCache->getErrorCount()) << "never two entries of one name";
        EXPECT_STREQ("s256.smp", (const char*)gSampleCache->getError(0).name);
        // Zero bytes tell a missing slot apart from missing memory, where the entry holds the size
        // that was wanted.
        EXPECT_EQ(0, gSampleCache->getError(0).bytes);
    }
    gSampleCache->removeUnused();
    // removeUnused clears the error list along with the records, so old refusals are not reported
    // after room has been made.
    EXPECT_EQ(0, gSampleCache->getErrorCount());
    DynamicString error;
    EXPECT_GE(cache("s256", eSampleCacheControl_Demand, error), 0) << "unused records are free again";
}

TEST_F(SampleCache, AFullSampleMemoryIsListedWithTheBytesWanted)
{
    // A sample a little larger than the whole sample memory.
    const int bytes = CWiiSoundDevice::kSampleHeapSize + 32;
    const SDspAdpcm header = encodeDspAdpcm({ sineSamples(300.0, 4000, 14) });
    // The header comes from a tiny real encoding, and the data is just zeros, as it is never
    // played. The sample count fits the size: 14 for each 8 bytes.
    rig.disc.addFile("sound/huge.smp", writeSampleFile(6, bytes / 8 * 14, 160, bytes, 2, 1, 4, 32000, header.header,
                                                       std::vector<u8>(bytes, 0)));
    DynamicString error;
    EXPECT_EQ(-1, cache("huge", eSampleCacheControl_Static, error));
    EXPECT_STREQ(("Could not allocate " + std::to_string(bytes) + " bytes for sample 'huge.smp'").c_str(),
                 (const char*)error);
    ASSERT_EQ(1, gSampleCache->getErrorCount());
    EXPECT_EQ(bytes, gSampleCache->getError(0).bytes);
    // Only the header is read here; the request for memory would come with beginDemandStreaming.
    EXPECT_GE(cache("huge", eSampleCacheControl_Demand, error), 0) << "as demand it needs no memory yet";
}

TEST_F(SampleCache, PressureFreesOnlyTheDataOfDemandSamplesInUse)
{
    for (const char* name : { "d1", "d2", "st", "sm" })
        rig.addSampleFile(name, source);
    HSample used = rig.cacheSample("d1", eSampleCacheControl_Demand);
    // Only the index is kept. The handle `unused` takes a reference of its own below, and
    // releasing it leaves d2 with none while its data is still loaded.
    const int unusedIndex = rig.cacheSample("d2", eSampleCacheControl_Demand).getIndex();
    HSample stat = rig.cacheSample("st", eSampleCacheControl_Static);
    HSample stream = rig.cacheSample("sm", eSampleCacheControl_Stream);
    HSample unused(unusedIndex);
    ASSERT_TRUE(gSampleCache->beginDemandStreaming(used));
    ASSERT_TRUE(gSampleCache->beginDemandStreaming(unused));
    unused.release();   // its data stays until removeUnused
    ASSERT_TRUE(gSampleCache->openStream(stream));
    rig.frame();
    // All four samples hold a buffer by now, so whatever keeps its buffer was spared by the rule
    // and not because it had nothing to free. Only d1 is both a demand sample and referenced.
    std::string said = captureReport([] { gSampleCache->removeLRU(); });
    EXPECT_NE(std::string::npos, said.find("SOUND: Released sample 'd1.smp'\n")) << said;
    EXPECT_EQ(std::string::npos, said.find("d2.smp"));
    EXPECT_FALSE(used.dereference()->buffer);
    EXPECT_EQ(1, used.dereference()->referenceCount) << "the record and its reference stay";
    EXPECT_TRUE(gSampleCache->getSample(unusedIndex)->buffer);
    EXPECT_TRUE(stat.dereference()->buffer);
    EXPECT_TRUE(stream.dereference()->buffer);
    EXPECT_GT(gSampleCache->getReleaseRate(), 0.0f);

    // The stream is closed before its handle is released, so that nothing holds the record when
    // removeUnused runs.
    ASSERT_TRUE(gSampleCache->closeStream(stream));
    stream.release();
    said = captureReport([] { gSampleCache->removeUnused(); });
    // An empty name marks a free record. d1 and st are still held by their handles, so they stay
    // and are reported with their counts.
    EXPECT_TRUE(gSampleCache->getSample(unusedIndex)->name.isEmpty());
    EXPECT_NE(std::string::npos, said.find("Sample 'd1.smp' has a reference count of 1\n")) << said;
    EXPECT_NE(std::string::npos, said.find("Sample 'st.smp' has a reference count of 1\n")) << said;
    EXPECT_FALSE(said.find("sm.smp") != std::string::npos) << "the closed stream's sample was unused";
}

TEST_F(SampleCache, APackagesSampleIsReadFromItsChunk)
{
    // A package's chunk has the same layout as a .smp file, so the file writer can make one in
    // memory.
    const std::string chunk = writeSampleFile(source);
    const int before = heapUsed();
    CInStreamMemory in(chunk.data(), (int)chunk.size());
    DynamicString error;
    CStrList warnings;
    const int index = gSampleCache->cache(in, "sfx\\chime", eSampleCacheControl_Static, error, warnings);
    ASSERT_GE(index, 0) << (const char*)error;
    EXPECT_EQ(chunk.size(), (size_t)in.tell()) << "the data follows the header";
    EXPECT_EQ(before + 416, heapUsed());
    // Ten bytes would be too few to load from, so getting the index back shows that the name is
    // looked up before the stream is touched.
    CInStreamMemory again(chunk.data(), 10);
    EXPECT_EQ(index, gSampleCache->cache(again, "SFX/CHIME.smp", eSampleCacheControl_Static, error, warnings))
        << "a record of the name is answered without reading";
    // One byte short lets the header pass and the data fail, so this covers the path where a
    // buffer has already been taken and must be given back.
    CInStreamMemory cut(chunk.data(), (int)chunk.size() - 1);
    EXPECT_EQ(-1, gSampleCache->cache(cut, "cut", eSampleCacheControl_Static, error, warnings));
    EXPECT_STREQ("Could not load sample 'cut.smp'", (const char*)error);
    EXPECT_EQ(before + 416, heapUsed()) << "the cut chunk's buffer went back";
}

TEST_F(SampleCache, DemandLoadsThatCannotBeginSayWhy)
{
    // A default handle refers to no sample; the call must report this and return false, not follow
    // the handle.
    std::string said = captureReport([] { EXPECT_FALSE(gSampleCache->beginDemandStreaming(HSample())); });
    EXPECT_NE(std::string::npos, said.find("Can not begin demand streaming sample, sample is not cached\n"));
    // A sample registered from a package with no file of its own on the disc.
    const std::string chunk = writeSampleFile(source);
    CInStreamMemory in(chunk.data(), (int)chunk.size());
    DynamicString error;
    CStrList warnings;
    // Registering works because the chunk supplies the header. The data of a demand sample is
    // fetched later from its own file in the sound directory, and this name has none there.
    HSample fileless = gSampleCache->cache(in, "nofile", eSampleCacheControl_Demand, error, warnings);
    ASSERT_TRUE(fileless);
    said = captureReport([&] { EXPECT_FALSE(gSampleCache->beginDemandStreaming(fileless)); });
    EXPECT_NE(std::string::npos, said.find("Can not begin demand streaming sample 'nofile.smp', could not get filename\n"));
    EXPECT_FALSE(fileless.dereference()->buffer);
}

} // namespace

namespace {

// Returns the report as a string. The length comes from the stream, so the text does not depend on
// a terminator in the buffer.
std::string reportOf(bool detailed)
{
    COutStreamMemory out;
    gSampleCache->memoryUsageReport(out, detailed);
    return std::string((const char*)out.getBuffer(), out.getSize());
}

} // namespace

TEST_F(SampleCache, TheMemoryReportListsEachControlThenTheErrorsWhenThereAreAny)
{
    rig.addSampleFile("sfx/boop", source);
    rig.addSampleFile("sfx/long", source);
    DynamicString error;
    ASSERT_GE(cache("sfx/beep", eSampleCacheControl_Static, error), 0);
    ASSERT_GE(cache("sfx/boop", eSampleCacheControl_Demand, error), 0);
    ASSERT_GE(cache("sfx/long", eSampleCacheControl_Stream, error), 0);
    // Each sample counts with its full data, 400 / 1024 = 0.39k, although the demand and stream
    // samples have nothing loaded.
    const std::string totals = "Total for    1 static sample (.smp) files            0.39k\n"
                               "Total for    1 demand sample (.smp) files            0.39k\n"
                               "Total for    1 stream sample (.smp) files            0.39k\n";
    const std::string header = "-- Sample Cache -----------------------------------\n"
                               "Name                                          Bytes\n"
                               "----                                          -----\n";
    // Names are padded to 60 columns: 12 characters and 48 spaces. The error rows below pad to 40
    // instead, 8 characters and 32 spaces.
    const std::string rows = std::string("sfx\\beep.smp") + std::string(48, ' ') + "      0.39k (static)\n" +
                             "sfx\\boop.smp" + std::string(48, ' ') + "      0.39k (demand)\n" +
                             "sfx\\long.smp" + std::string(48, ' ') + "      0.39k (stream)\n";
    EXPECT_EQ(totals, reportOf(false)) << "no errors: the report ends after the totals";
    EXPECT_EQ(header + rows + totals, reportOf(true));

    // A sample larger than the sample memory is listed with the bytes it wanted.
    const int bytes = CWiiSoundDevice::kSampleHeapSize + 32;
    const SDspAdpcm big = encodeDspAdpcm({ sineSamples(300.0, 4000, 14) });
    rig.disc.addFile("sound/huge.smp", writeSampleFile(6, bytes / 8 * 14, 160, bytes, 2, 1, 4, 32000, big.header,
                                                       std::vector<u8>(bytes, 0)));
    EXPECT_EQ(-1, cache("huge", eSampleCacheControl_Static, error));
    // The wanted size is 32 bytes more than the sample memory of 8192k, and 32 / 1024 rounds to
    // 0.03.
    const std::string errorTotal = "Total errors:    1 sample (.smp) files           8192.03k\n";
    EXPECT_EQ(totals + errorTotal, reportOf(false));
    // The error list reuses the column captions: substr drops the first line of the header, its
    // title, and the errors' own title takes its place.
    EXPECT_EQ(header + rows + totals + "-- Sample Cache Errors ----------------------------\n" +
                  header.substr(header.find('\n') + 1) + "huge.smp" + std::string(32, ' ') + "   8192.03k\n" +
                  errorTotal + "--------------\n",
              reportOf(true));
}

namespace {

TEST_F(SampleCache, TheMemoryReportCutsAnOverLongNameAt200Characters)
{
    // The longest name a sample of the sound directory may have.
    const std::string chunk = writeSampleFile(source);
    CInStreamMemory in(chunk.data(), (int)chunk.size());
    DynamicString error;
    CStrList warnings;
    // With .smp the name has 244 characters. It is read from a chunk in memory, so no file of that
    // name has to exist on the disc.
    const std::string name = std::string(240, 'n') + ".smp";
    ASSERT_GE(gSampleCache->cache(in, name.c_str(), eSampleCacheControl_Static, error, warnings), 0)
        << (const char*)error;
    COutStreamMemory out;
    gSampleCache->memoryUsageReport(out, true);
    const std::string report((const char*)out.getBuffer(), out.getSize());
    // The cut at 200 takes the extension away too, and no padding is added, since the name is
    // already wider than the 60 columns.
    const std::string row = name.substr(0, 200) + "      0.39k (static)\n";
    // The row is searched for together with the end of the header before it and the totals after
    // it, so leftover characters of the name on either side would make the search fail.
    EXPECT_NE(std::string::npos, report.find("-----\n" + row + "Total for    1 static")) << report.substr(0, 400);
}

} // namespace
