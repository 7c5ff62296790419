// The memory usage report: the two memory arenas against their budgets,
// then each cache, the level's actors and its cinematics, in a summary or a
// detailed form; and the report file named after the level.

#include <string.h>

#include "actorbase/actor_base.h"
#include "animation/skeletal_system.h"
#include "core/io/pod.h"
#include "core/io/woxstream_file.h"
#include "core/memory/run.h"
#include "core/memory/woxiheap.h"
#include "core/text/newmsg.h"
#include "gamebase/cinemat.h"
#include "gamebase/gamebase.h"
#include "platform/gcrun.h"
#include "platform/gcutil.h"
#include "render/render_hooks.h"
#include "render/resources/font_cache.h"
#include "render/resources/model_cache.h"
#include "render/resources/texture_cache.h"
#include "sound/st_sound_engine.h"
#include "world/portal_set.h"

namespace {

const int kMem1Budget = 0x1800000;   // 24 MB
const int kMem2Budget = 0x4000000;   // 64 MB
const int kReportGranularity = 32768;
const int kMem2Uses = 48;

// Keeps the fraction: 1536 bytes give 1.5.
float kilobytes(int bytes)
{
    return bytes / 1024.0f;
}

// Section titles belong to the detailed form only. The text goes through "%s" so that a percent
// sign in it would not be read as a format.
void header(COutStream& out, bool detailed, const char* text)
{
    if (detailed)
        out.printf("%s", text);
}

} // namespace

// Prints the arena figures first, then lets each cache or list print its own section. The detailed
// flag is handed down to most of them, and the summary form leaves out the section titles.
void CGameBase::getMemoryUsageReport(COutStream& out, bool detailed)
{
    out.printf("\n");
    header(out, detailed, "\n-- Memory 1 Stats ----------------------------------\n");
    // Measured once, so the block size and the budget line of the summary agree with each other.
    const int largest = getLargestAvailableMemoryBlock(kReportGranularity);
    if (detailed)
        dumpMemoryFragmentationReport(out, kReportGranularity);
    else
        out.printf("Largest available block: %.1fK\n", kilobytes(largest));
    // A negative size means the budget is exceeded by that much, and it is printed with the sign
    // turned: -65536 shows as 64.0K over. Shifting the budget right by 20 bits gives whole
    // megabytes, here 24.
    if (largest < 0)
        out.printf("OVER BUDGET (%dMB budget): %.1fK\n", kMem1Budget >> 20, kilobytes(-largest));
    else
        out.printf("Actual available memory (%dMB budget): %.1fK\n", kMem1Budget >> 20, kilobytes(largest));
    out.printf("Largest available block at program startup: %.1f K\n",
               kilobytes(gLargestAvailableMemoryBlockAtProgramStartup));
    // Whatever was not available at startup is counted as fixed cost: with a 20 MB block at
    // startup, 4 MB remain, printed as 4096.0K.
    out.printf("Code, stack, static data, OS overhead, etc: %.1fK\n",
               kilobytes(kMem1Budget - gLargestAvailableMemoryBlockAtProgramStartup));

    header(out, detailed, "\n-- Memory 2 Stats ----------------------------------\n");
    const int largest2 = getLargestAvailableMemoryBlockOnMem2(kReportGranularity);
    if (largest2 < 0)
        out.printf("OVER BUDGET (64MB budget) (MEM2): %.1fK\n", kilobytes(-largest2));
    else
        out.printf("Actual available memory (64MB budget) (MEM2): %.1fK\n", kilobytes(largest2));
    int startup2 = gLargestAvailableMemoryBlockAtProgramStartupMem2;
    if (startup2 > kMem2Budget)
        startup2 -= kMem2Budget;
    out.printf("Largest available block at program startup (MEM2): %.1f K\n", kilobytes(startup2));
    // What holds the second arena: the blocks each use took (CHeapUse), and
    // those taken under none.
    out.printf("Heap 2 used: %.1fK in %d blocks, peak %.1fK\n", kilobytes(gOurMem2Heap.usedBytes),
               gOurMem2Heap.usedBlocks, kilobytes(gOurMem2Heap.peakUsedBytes));
    SHeapUseFigure uses[kMem2Uses];
    const int useCount = heapUsesOfMem2(uses, kMem2Uses);
    int counted = 0;
    // The sum of the listed uses is kept so that the line after the loop can show the rest: with
    // 10240 bytes used and 8192 listed, it prints 2.0K.
    for (int i = 0; i < useCount; i++) {
        out.printf("\t%s: %d blocks, %.1fK\n", uses[i].use, uses[i].blocks, kilobytes(uses[i].bytes));
        counted += uses[i].bytes;
    }
    out.printf("\tno use named: %.1fK\n", kilobytes(gOurMem2Heap.usedBytes - counted));

    header(out, detailed, "\n-- Set geometry ------------------------------------\n");
    gPortalSet->getMemoryUsageReport(out, detailed);
    header(out, detailed, "\n-- Textures ----------------------------------------\n");
    // The flag is negated for this call: it passes true for the summary form.
    textureMemoryUsageReport(out, !detailed);
    header(out, detailed, "\n-- Skeletal models and animations ------------------\n");
    skeletalModelMemoryUsageReport(out, detailed);
    header(out, detailed, "\n-- Simple models -----------------------------------\n");
    CModelCache::memoryUsageReport(out, detailed);
    header(out, detailed, "\n-- Actors ------------------------------------------\n");
    getActorMemoryUsageReport(out, detailed);
    header(out, detailed, "\n-- Particle FX effects --------------------------------\n");
    gFx->getMemoryUsageReport(out, detailed);
    header(out, detailed, "\n-- POD ---------------------------------------------\n");
    // Without a POD object the section is just its title, or nothing in the summary form.
    if (gPod)
        gPod->getMemoryUsageReport(out, detailed);
    header(out, detailed, "\n-- Sound -------------------------------------------\n");
    gSound->memoryUsageReport(out, detailed);
    header(out, detailed, "\n-- Cinemat -----------------------------------------\n");
    getCinematMemoryUsageReport(out, detailed);
    header(out, detailed, "\n-- Fonts -----------------------------------\n");
    getFontMemoryUsageReport(out, detailed);

    header(out, detailed, "\n-- Misc --------------------------------------------\n");
    out.printf("Stack Trace: %d bytes, %.1fK\n", gStackTraceSizeInBytes, kilobytes(gStackTraceSizeInBytes));
}

// Walks the full actor list once for each registered class, so the time grows with classes times
// actors. An actor counts under its exact class type, not under a parent's, and one whose type is
// not in the registry is left out of the totals.
void CGameBase::getActorMemoryUsageReport(COutStream& out, bool detailed)
{
    if (detailed)
        out.printf("Memory usage for actors by type\n");
    int actors = 0;
    int bytes = 0;
    for (int i = 0; i < gActorClassRegistry->getCount(); i++) {
        const CEntityClassType* type = gActorClassRegistry->getClassType(i);
        int count = 0;
        int total = 0;
        for (CActorBase* actor = getFirstActor(); actor; actor = actor->getNextInList()) {
            if (actor->getClassType() == type) {
                count++;
                total += actor->getMemorySizeInBytes();
            }
        }
        // Skips classes without actors, which also keeps the average below from dividing by zero.
        if (count == 0)
            continue;
        // The average is a whole number, rounded down: 3 actors with 1000 bytes in total show 333
        // each, while the total stays exact.
        if (detailed)
            out.printf("%-30s%5d @ %6dea = %7d bytes\n", type->getName(), count, total / count, total);
        actors += count;
        bytes += total;
    }
    if (detailed) {
        out.printf("---------------------------------------\n");
        out.printf("%-30s%5d              %7d bytes\n", "TOTAL", actors, bytes);
    } else {
        out.printf("%d actors: %.1fK\n", actors, kilobytes(bytes));
    }
}

void CGameBase::getFontMemoryUsageReport(COutStream& out, bool detailed)
{
    CFontCache::memoryUsageReport(out, detailed);
}

// Each cinematic prints its own part and returns its size in bytes, which is summed here for the
// closing line.
void CGameBase::getCinematMemoryUsageReport(COutStream& out, bool detailed)
{
    if (detailed)
        out.printf("Memory usage for cinemats\n");
    int bytes = 0;
    for (int i = 0; i < cinematCount; i++)
        bytes += cinemats[i]->getMemoryUsageReport(out, detailed);
    if (detailed) {
        out.printf("---------------------------------------\n");
        out.printf("%-30s%5d              %7d bytes\n", "TOTAL", cinematCount, bytes);
    } else {
        out.printf("%d cinemats: %.1fK\n", cinematCount, kilobytes(bytes));
    }
}

// Either pointer may be null if the caller does not want that figure; the first parameter is
// ignored. The total is the budget less the largest block available now, so it exceeds the budget
// when that size is negative.
void CGameBase::getFixedMemoryOverhead(int, int* total, int* fixed) const
{
    if (fixed)
        *fixed = kMem1Budget - gLargestAvailableMemoryBlockAtProgramStartup;
    if (total)
        *total = kMem1Budget - getLargestAvailableMemoryBlock(kReportGranularity);
}

// Writes the detailed report and returns false if the name holds a path character or the file
// cannot be opened. A null or empty suffix leaves the level name alone; level "swamp" with suffix
// "end" gives "swamp_end".
bool CGameBase::dumpMemoryReports(const char* suffix)
{
    // Room for two names of kNameLength, the underscore and the terminator; snprintf cuts off
    // anything longer.
    char report[2 * kNameLength + 2];
    if (suffix && suffix[0])
        snprintf(report, sizeof report, "%s_%s", levelName, suffix);
    else
        snprintf(report, sizeof report, "%s", levelName);
    // The report is a file of the output's top: a suffix never names a path.
    if (strchr(report, '\\') || strchr(report, '/') || strchr(report, ':') || strstr(report, ".."))
        return false;
    // The fixed text takes 15 of the 32 extra characters, which leaves 17 for the platform code.
    char fileName[sizeof report + 32];
    snprintf(fileName, sizeof fileName, "level_mem_%s_%s.txt", getPlatformCode(ePlatformWII), report);
    COutStreamFile out;
    if (!out.open(fileName, "wt"))
        return false;
    getMemoryUsageReport(out, true);
    out.close();
    return true;
}
