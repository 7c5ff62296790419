// The sound engine's debug panels, chosen by its debug mode.
#include <initializer_list>

#include "sound/st_sample_cache.h"
#include "sound/st_sample_stream.h"
#include "sound/st_sound.h"
#include "sound/st_sound_cache.h"
#include "sound/st_sound_debug.h"
#include "sound/st_sound_engine.h"

namespace {

const u32 kWhite = CSoundDebugPage::kTextColour;

// A line of column headings at the given layout columns.
void headings(CSoundDebugPage& page, const char* const* names, const int* columns, int count)
{
    for (int i = 0; i < count; i++)
        page.text(columns[i], kWhite, "%s", names[i]);
    page.newLine();
}

} // namespace

void CSoundEngine::addDebugToDisplayList(CDisplayList& list)
{
    renderDebug(&list);
}

void CSoundEngine::renderDebug(CDisplayList* list)
{
    // Mode 0 draws nothing. Mode 1 has no case of its own and shows the summary, as does any
    // number not listed.
    switch (debugMode) {
    case 0: break;
    case 2: gSoundDevice->renderDebug(list); break;
    case 3: renderInstancesDebug(list); break;
    case 4: gSoundCache->renderDebug(list); break;
    case 5: gSampleCache->renderDebug(list); break;
    case 6: renderMixDebug(list); break;
    default: renderSummaryDebug(list); break;
    }
}

void CSoundEngine::renderInstancesDebug(CDisplayList* list)
{
    CSoundDebugPage page(list);
    page.title("Instances");
    static const char* const kNames[] = { "name", "state", "md", "ch", "pr", "vol" };
    headings(page, kNames, CSoundCueInstance::kDebugColumns, 6);
    // Slots run from the last to the first, the reverse of the mix panel's order, and free slots
    // take no row.
    for (int i = kMaxInstances - 1; i >= 0; i--) {
        if (!instances[i].handle)
            continue;
        // The instance draws its own row at the page's current position, so the page has to step
        // to the next line afterwards.
        instances[i].renderDebug(list, page.x, page.y);
        page.newLine();
    }
}

// Borrows the column positions of the instances panel but fills no state column, which is why
// index 1 is absent below.
void CSoundEngine::renderMixDebug(CDisplayList* list)
{
    CSoundDebugPage page(list);
    const int* columns = CSoundCueInstance::kDebugColumns;
    for (const CSoundCueInstance& in : instances) {
        if (!in.handle)
            continue;
        const CSoundCue* c = in.cue.dereference();
        // An instance whose cue can't be resolved still gets a row, with an empty name. Names are
        // cut at 40 characters.
        page.text(columns[0], kWhite, "%.40s", c ? (const char*)c->name : "");
        page.text(columns[2], kWhite, "%s", in.positional ? "3d" : "2d");
        page.text(columns[3], kWhite, "%d", in.channel);
        page.text(columns[4], kWhite, "%d", in.priority);
        page.text(columns[5], kWhite, "%.2f", in.getMixVolume());
        page.newLine();
    }
}

void CSoundEngine::renderSummaryDebug(CDisplayList* list)
{
    CSoundDebugPage page(list);
    page.title("CPU");
    page.value("process", "%0.4f ms", processingTime);

    int samples = 0, sounds = 0, voices = 0, buffers = 0;
    // Each cache reports its size through the first pointer; the figures this panel doesn't show
    // are passed as null.
    gSampleCache->getMemoryUsage(&samples, nullptr);
    gSoundCache->getMemoryUsage(&sounds, nullptr);
    gSoundDevice->getMemoryUsage(&voices, &buffers, nullptr, nullptr, nullptr, nullptr);
    page.title("Memory");
    // Sizes are divided by 1024, so 1536 shows as 1.5k.
    page.value("samples", "%0.1fk", samples / 1024.0f);
    page.value("sounds", "%0.1fk", sounds / 1024.0f);
    page.value("device", "%0.1fk", (voices + buffers) / 1024.0f);
    page.value("total", "%0.1fk", (samples + sounds + voices + buffers) / 1024.0f);

    page.title("Channels");
    // The headings stand for mixVolume, userVolume and defaultUserVolume in that order. Only the
    // first two enter getChannelFactor.
    static const char* const kChannelNames[] = { "name", "mv", "uv", "dv" };
    static const int kChannelColumns[] = { 0, 260, 340, 420 };
    headings(page, kChannelNames, kChannelColumns, 4);
    for (int i = 0; i < channelCount; i++) {
        const CSoundChannel& c = channels[i];
        page.text(kChannelColumns[0], kWhite, "%.40s", (const char*)c.name);
        page.text(kChannelColumns[1], kWhite, "%0.2f", c.mixVolume);
        page.text(kChannelColumns[2], kWhite, "%0.2f", c.userVolume);
        page.text(kChannelColumns[3], kWhite, "%0.2f", c.defaultUserVolume);
        page.newLine();
    }

    page.title("Priorities");
    // After the name come duckAmount, rank, targetVolume, currentVolume, rampStart, rampGoal,
    // timeLeft and rampDuration. The column "v" is thus a reduction, so 0.25 there stands for a
    // volume of 0.75.
    static const char* const kPriorityNames[] = { "name", "v", "ei", "ev", "cv", "sv", "gv", "tm", "ft" };
    static const int kPriorityColumns[] = { 0, 260, 340, 420, 500, 580, 660, 740, 820 };
    headings(page, kPriorityNames, kPriorityColumns, 9);
    for (int i = 0; i < priorityCount; i++) {
        const CSoundPriority& p = priorities[i];
        page.text(kPriorityColumns[0], kWhite, "%.40s", (const char*)p.name);
        page.text(kPriorityColumns[1], kWhite, "%0.2f", p.duckAmount);
        page.text(kPriorityColumns[2], kWhite, "%d", p.rank);
        // The order must match the headings from column 3 on: value k goes to column 3 + k, and
        // the six values end at column 8, the last one.
        const float values[] = { p.targetVolume, p.currentVolume, p.rampStart, p.rampGoal, p.timeLeft, p.rampDuration };
        for (int k = 0; k < 6; k++)
            page.text(kPriorityColumns[3 + k], kWhite, "%0.2f", values[k]);
        page.newLine();
    }
}
