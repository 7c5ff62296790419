// The memory usage report in its two forms and its file, and the frame-rate
// spike watch with its profiler captures.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>

#include "core/memory/profile.h"
#include "core/memory/run.h"
#include "core/memory/woxiheap.h"
#include "platform/gcrun.h"
#include "support/actor_support.h"
#include "support/test_support.h"
#include "world/portal_set.h"

namespace {

// Collects the game's report in a string, so the tests can look for whole lines in it.
class MemoryReport : public ActorTest {
protected:
    std::string report(bool detailed)
    {
        CCaptureOutStream out;
        game->getMemoryUsageReport(out, detailed);
        return out.text;
    }
};

TEST_F(MemoryReport, TheSummaryHasNoHeaders)
{
    const std::string summary = report(false);
    // Figures that differ from run to run are left out of these fragments; only the labels and the
    // zeros are matched. The zeros hold because the test makes no actors and no cinematics.
    for (const char* line : { "Largest available block: ", "Actual available memory (24MB budget): ",
                              "Largest available block at program startup: ",
                              "Code, stack, static data, OS overhead, etc: ",
                              "Actual available memory (64MB budget) (MEM2): ",
                              "Largest available block at program startup (MEM2): ", "\n0 actors: 0.0K\n",
                              "\n0 cinemats: 0.0K\n", "\nStack Trace: 0 bytes, 0.0K\n",
                              "\tNavMesh: ", "\n\t0 breakers: 0 parts, 0.0K overhead\n",
                              "\nStreaming geometry heap: ", "\nHeap 2 used: ", "\n\tno use named: ",
                              " textures: ", "\n0 simple models: 0.0K\n", "\n0 fonts: 0.0K\n" })
        EXPECT_NE(summary.find(line), std::string::npos) << line << "\n" << summary;
    // The headers of the detailed form are the lines that start with two dashes.
    EXPECT_EQ(summary.find("--"), std::string::npos) << summary;
}

// The first memory's lines read the first memory's heap: the second's larger
// blocks would make them exceed its 24 MB budget.
TEST_F(MemoryReport, TheFirstMemorysFiguresComeFromTheFirstMemory)
{
    const int saved = gLargestAvailableMemoryBlockAtProgramStartup;
    // The startup figure is replaced by what heap 1 offers now, for the length of the report only.
    // It is a global, so the saved value goes back as soon as the report is written.
    gLargestAvailableMemoryBlockAtProgramStartup = getLargestAvailableMemoryBlock(32768);
    // The figure is true when the report probes. The captured text's buffer
    // is taken beforehand and read in place: a buffer grown or copied after
    // the probe comes from heap 1 too, and where the heap holds no smaller
    // free block it is cut from the very block the figure measured.
    CCaptureOutStream out;
    out.text.reserve(4096);
    // If the text outgrows the 4096 reserved bytes the string moves to a new buffer. Comparing
    // this address afterwards shows that, and the figures would then not be worth checking.
    const char* const buffer = out.text.data();
    game->getMemoryUsageReport(out, false);
    gLargestAvailableMemoryBlockAtProgramStartup = saved;
    const std::string& summary = out.text;
    ASSERT_EQ(buffer, summary.data()) << "the summary outgrew its buffer: " << summary.size() << " bytes";
    // Reads the number that follows a label. atof stops at the first character that is not part of
    // a number, and a missing label gives -1, which fails the checks for more than 0.
    auto figure = [&](const char* line) {
        const size_t at = summary.find(line);
        return at == std::string::npos ? -1.0 : atof(summary.c_str() + at + strlen(line));
    };
    const double largest = figure("Largest available block: ");
    EXPECT_GT(largest, 0.0) << summary;
    // The report gives the figure in units of 1024 bytes. One block cannot be larger than all the
    // free bytes of its heap.
    EXPECT_LE(largest * 1024.0, (double)gOurHeap.freeBytes) << summary;
    // Heap 1 holds a block that large, and none 1 KB larger.
    void* block = ourMallocOnMem1((int)(largest * 1024.0));
    EXPECT_NE(nullptr, block);
    // The block must lie within heap 1's own range; being allocated is not enough, as the memory
    // could have come from another heap.
    EXPECT_TRUE(block >= gOurHeap.memory && block < gOurHeap.end);
    // The block goes back first, or the larger request below would fail merely because this one is
    // still held.
    ourFree(block);
    EXPECT_EQ(nullptr, ourMallocOnMem1((int)(largest * 1024.0) + 1024));
    EXPECT_GT(figure("Code, stack, static data, OS overhead, etc: "), 0.0) << summary;
    // 24 * 1024 is the whole 24 MB budget in the report's units, so the overhead must be smaller
    // than that.
    EXPECT_LT(figure("Code, stack, static data, OS overhead, etc: "), 24.0 * 1024.0) << summary;
}

TEST_F(MemoryReport, TheDetailedFormCountsActorsByClass)
{
    // Two actors of one class and one of another: the table must show a count of 2 for CLevelActor
    // and 3 for the total.
    make("A");
    make("B");
    make<CGuruStandIn>("Guru");
    const std::string detailed = report(true);
    for (const char* header : { "\n-- Memory 1 Stats ----------------------------------\n",
                                "\n-- Memory 2 Stats ----------------------------------\n",
                                "\n-- Set geometry ------------------------------------\n",
                                "\n-- Actors ------------------------------------------\n",
                                "\n-- Cinemat -----------------------------------------\n",
                                "\n-- Misc --------------------------------------------\n" })
        EXPECT_NE(detailed.find(header), std::string::npos) << header;
    char line[128];
    const int each = (int)sizeof(CLevelActor);
    // The expected row is built with sizeof, so it follows the class when its size changes. The
    // column widths are part of what is checked.
    snprintf(line, sizeof line, "%-30s%5d @ %6dea = %7d bytes\n", "CLevelActor", 2, each, 2 * each);
    EXPECT_NE(detailed.find(line), std::string::npos) << line << detailed;
    // The total has no size for a single actor, so blanks fill that column.
    snprintf(line, sizeof line, "%-30s%5d              %7d bytes\n", "TOTAL", 3, 2 * each + (int)sizeof(CGuruStandIn));
    EXPECT_NE(detailed.find(std::string("Memory usage for actors by type\n")), std::string::npos);
    EXPECT_NE(detailed.find(line), std::string::npos) << line << detailed;
    EXPECT_EQ(detailed.find("0 actors"), std::string::npos);
}

TEST_F(MemoryReport, TheFileIsNamedAfterTheLevel)
{
    CScopedOutputDir out;
    // The file name is built from levelName, so setting it directly saves loading a level.
    strcpy(game->levelName, "Room_Lotus");
    EXPECT_TRUE(game->dumpMemoryReports(nullptr));
    EXPECT_NE(readHostFile(out.file("level_mem_WII_Room_Lotus.txt")).find("-- Actors --"), std::string::npos);
    EXPECT_TRUE(game->dumpMemoryReports("after"));
    EXPECT_TRUE(hostFileExists(out.file("level_mem_WII_Room_Lotus_after.txt")));
    // A suffix holding a path separator, '/' or '\\', is refused and the call returns false, since
    // the suffix becomes part of a file name.
    EXPECT_FALSE(game->dumpMemoryReports("../../away"));
    EXPECT_FALSE(game->dumpMemoryReports("a\\b"));
}

TEST(FrameRateSpike, HalvingTheRateIsASpike)
{
    // A spike is a rate below half the one before: 60 to 30 is exactly half and does not count, 60
    // to 29.9 does. A previous rate of 0 or 250 never gives a spike here, however far the rate
    // falls, while 199 to 90 does. 400 to 250 is not below half in any case.
    struct SCase {
        float previous;
        float current;
        bool spike;
    } const kCases[] = {
        { 60.0f, 20.0f, true },  { 60.0f, 35.0f, false }, { 60.0f, 30.0f, false }, { 60.0f, 29.9f, true },
        { 0.0f, 10.0f, false },  { 250.0f, 20.0f, false }, { 199.0f, 90.0f, true }, { 400.0f, 250.0f, false },
    };
    for (const SCase& c : kCases)
        EXPECT_EQ(isFrameRateSpike(c.previous, c.current), c.spike) << c.previous << " to " << c.current;
}

// Drives the watch with made-up frame times, so no real time has to pass. A frame's result is the
// text it reported, empty for a quiet frame.
class Profiling : public ActorTest {
protected:
    // One frame of the watch at the rate.
    std::string frameAt(float framesPerSecond)
    {
        game->rawFrameSeconds = 1.0f / framesPerSecond;
        game->clampedFrameSeconds = game->rawFrameSeconds;
        return captureReport([&] { game->processProfiling(); });
    }
    void TearDown() override
    {
        // The profiler's state is global and not the game's, so a capture left recording would run
        // on into the next test.
        PROFILE_RESET();
        ActorTest::TearDown();
    }
};

TEST_F(Profiling, ASpikeIsReportedOnceTheFramesHaveSettled)
{
    gPortalSet->streamingRefresh = false;
    // With the countdown at 2 the fall from 60 to 10 goes unreported. Two steady frames follow,
    // and then 60 to 20 is reported as 1000 / 60 = 16.7 ms and 1000 / 20 = 50 ms.
    game->spikeCountdown = 2;
    EXPECT_EQ(frameAt(60.0f), "");
    EXPECT_EQ(frameAt(10.0f), "") << "the first frames after a start are not watched";
    EXPECT_EQ(frameAt(60.0f), "");
    EXPECT_EQ(frameAt(60.0f), "");
    EXPECT_EQ(frameAt(20.0f), "** FRAME RATE SPIKE ** 16.7ms to 50ms (60.0 fps to 20.0 fps).\n");
    EXPECT_EQ(game->spikeCountdown, 5);
    // The report set the countdown to 5; clearing it by hand saves running those frames.
    game->spikeCountdown = 0;
    EXPECT_EQ(frameAt(60.0f), "");
    EXPECT_EQ(frameAt(35.0f), "");
    // Settling frames hold the watch off.
    game->settleFrames = 1;
    // 35 to 10 is below half and would be a spike. The settling frame suppresses it and sets the
    // countdown to 4.
    EXPECT_EQ(frameAt(10.0f), "");
    EXPECT_EQ(game->spikeCountdown, 4);
}

// A film or the HOME menu holds the frame loop for seconds: the frame after
// it is not a spike, and the watch compares frames again once they settle.
TEST_F(Profiling, TheWatchStartsAfreshAfterTimeOutsideTheFrameLoop)
{
    gPortalSet->streamingRefresh = false;
    game->spikeCountdown = 0;
    EXPECT_EQ(frameAt(30.0f), "");
    game->restartSpikeWatch();
    EXPECT_EQ(frameAt(1.0f / 7.0f), "") << "the 7 s the film took";
    // These frames run the watch's countdown down after the restart. The steady frame after them
    // gives the 30 fps that the fall to 10 is measured against.
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(frameAt(30.0f), "") << i;
    EXPECT_EQ(frameAt(30.0f), "");
    EXPECT_EQ(frameAt(10.0f), "** FRAME RATE SPIKE ** 33.3ms to 100ms (30.0 fps to 10.0 fps).\n");
}

TEST_F(Profiling, ARequestedCaptureIsDumpedTheNextFrame)
{
    CScopedOutputDir out;
    PROFILE_RESET();
    // A request takes two frames. The first clears it and starts recording; the second stops the
    // capture, writes the file and returns the profiler to idle.
    game->profileRequest = true;
    frameAt(60.0f);
    EXPECT_FALSE(game->profileRequest);
    EXPECT_TRUE(game->profileRunning);
    EXPECT_EQ(gProfileStatus, eProfileRecording);
    frameAt(60.0f);
    EXPECT_FALSE(game->profileRunning);
    EXPECT_TRUE(hostFileExists(out.file("profile.tpf")));
    EXPECT_EQ(gProfileStatus, eProfileIdle);
}

TEST_F(Profiling, CapturingSpikesKeepsTheLatestFrame)
{
    CScopedOutputDir out;
    PROFILE_RESET();
    gPortalSet->streamingRefresh = false;
    game->spikeCountdown = 0;
    game->captureSpikeProfile = true;
    frameAt(60.0f);
    EXPECT_EQ(gProfileStatus, eProfileRecording) << "each quiet frame starts a new capture";
    // 15 is below half of 60, so the capture of this frame is written. The switch then clears
    // itself, so later spikes do not overwrite the file.
    frameAt(15.0f);
    EXPECT_TRUE(hostFileExists(out.file("profile.tpf")));
    EXPECT_FALSE(game->captureSpikeProfile) << "one spike saved";
}

} // namespace
