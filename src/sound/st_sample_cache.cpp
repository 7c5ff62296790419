/*
 * Keeps a fixed table of sample records, found by name without regard to case, and decides when
 * their data is in memory. Both forms of cache() bring the name to one spelling, return a record
 * that already exists or read a header, and end in store(), which loads static data at once.
 * Demand data arrives through beginDemandStreaming and collectDemandLoad and leaves through
 * removeLRU; stream calls go on to gStreamManager. init must run before samples can be cached,
 * process advances the frame count that demand loads are timed by, and removeUnused frees records
 * without references.
 */
#include "sound/st_sample_cache.h"

#include <string.h>
#include <strings.h>

#include <initializer_list>

#include "core/core_hooks.h"
#include "core/io/dosio.h"
#include "core/io/file_path_manip.h"
#include "core/io/woxstream.h"
#include "core/memory/debug_print.h"
#include "core/memory/profile.h"
#include "core/text/strlist.h"
#include "core/text/strutil.h"
#include "sound/st_sample_stream.h"
#include "sound/st_sound_debug.h"
#include "sound/st_sound_device.h"
#include "sound/st_sound_engine.h"

static CSampleCache theSampleCache;
CSampleCache* gSampleCache = &theSampleCache;

namespace {

ProfileTag gTagProcess("CSampleCache_process");
ProfileTag gTagStreams("CStreamManager_process");
ProfileTag gTagRemoveLRU("CSampleCache_removeLRU");

const char* kSound = DEBUG_CHANNEL_SOUND;

// The name as the cache keeps it: backslashes and the extension ".smp";
// false when it does not fit or would name a file outside the disc.
bool sampleName(const char* name, char* out)
{
    // Leaves room for the four characters of ".smp" and the terminator, in case the name has no
    // extension yet. "voices/hello" becomes "voices\hello.smp".
    const size_t length = strlen(name);
    if (length + 5 >= kMaxPath)
        return false;
    memcpy(out, name, length + 1);
    // Lookups compare whole strings, so one file spelled with either slash must end up as one
    // name, or it would take two records.
    for (char* p = out; *p; p++)
        if (*p == '/')
            *p = '\\';
    changeExtension(out, ".smp");
    return isRelativeDiscPath(out);
}

// The rates divide by this, so a frame time of zero or less is replaced by a thirtieth of a
// second.
float frameSeconds()
{
    const float seconds = gGameHooks->frameSeconds();
    return seconds > 0.0f ? seconds : 1.0f / 30.0f;
}

} // namespace

CSampleCache::CSampleCache()
    : samples(nullptr), frames(0), demandLoadFrame(), processTime(0.0f), demandLoadRate(0.0f), releaseRate(0.0f)
{
}

// Device buffers are not released here; kill does that, and leaves a null table for this delete.
CSampleCache::~CSampleCache()
{
    delete[] samples;
    for (int i = 0; i < errors.n(); i++)
        delete errors[i];
}

// The records are reset without releasing their buffers, so a table in use has to go through kill
// first. The frame count is not restarted.
void CSampleCache::init()
{
    if (!samples)
        samples = new CSample[kMaxSamples];
    for (int i = 0; i < kMaxSamples; i++)
        samples[i].reset();
    for (int i = 0; i < errors.n(); i++)
        delete errors[i];
    errors.empty();
    processTime = demandLoadRate = releaseRate = 0.0f;
}

void CSampleCache::kill()
{
    if (!samples)
        return;
    // The streams are closed first, while the records they were opened for still exist.
    gStreamManager->closeAll();
    for (int i = 0; i < kMaxSamples; i++)
        if (samples[i].buffer)
            gSoundDevice->releaseSample(samples[i].buffer);
    delete[] samples;
    // From here on getSample returns null and cache returns -1, and a second kill does nothing,
    // until init allocates a new table.
    samples = nullptr;
    for (int i = 0; i < errors.n(); i++)
        delete errors[i];
    errors.freeMemory();
}

CSample* CSampleCache::getSample(int index)
{
    return samples && index >= 0 && index < kMaxSamples ? &samples[index] : nullptr;
}

// The table must exist, and smpName must already have the spelling that sampleName produces, or a
// cached sample would not be found.
int CSampleCache::find(const char* smpName) const
{
    for (int i = 0; i < kMaxSamples; i++)
        if (!samples[i].name.isEmpty() && __zevi_stricmp(samples[i].name, smpName) == 0)
            return i;
    return -1;
}

// The record found is not reserved: it counts as free until store copies a named sample into it.
// Nothing may cache another sample in between.
int CSampleCache::findFreeRecord() const
{
    for (int i = 0; i < kMaxSamples; i++)
        if (samples[i].name.isEmpty())
            return i;
    return -1;
}

// Each name is listed once, with the byte count of its first failure, so repeated attempts don't
// inflate the totals. The list owns its entries; removeUnused, init, kill and the destructor
// delete them.
void CSampleCache::addError(const char* name, int bytes)
{
    for (int i = 0; i < errors.n(); i++)
        if (__zevi_stricmp(errors[i]->name, name) == 0)
            return;
    SSampleCacheError* e = new SSampleCacheError;
    e->name = name;
    e->bytes = bytes;
    errors.add(e);
}

// Returns the record's index or -1. A missing table, or a null or empty name, gives -1 without an
// error text.
int CSampleCache::cache(const char* name, ESampleCacheControl control, String& error, CStrList& warnings)
{
    if (!samples || !name || !name[0])
        return -1;
    char smpName[kMaxPath];
    if (!sampleName(name, smpName)) {
        error.printf("Sample name '%.200s' is not a file of the sound directory", name);
        return -1;
    }
    const int index = find(smpName);
    if (index < 0)
        return load(smpName, control, error, warnings);
    // A mismatch fills in the error but still returns the index, and the record keeps its first
    // cache control. Callers must judge success by the index, not by an empty error.
    if (samples[index].cacheControl != control)
        error.printf("Cache control mismatch for sample '%s', attempting to cache as %s when previously cached as %s",
                     (const char*)samples[index].name, getSampleCacheControlName(control),
                     getSampleCacheControlName(samples[index].cacheControl));
    return index;
}

int CSampleCache::cache(CInStream& in, const char* name, ESampleCacheControl control, String& error,
                        CStrList& warnings)
{
    if (!samples || !name || !name[0])
        return -1;
    char smpName[kMaxPath];
    if (!sampleName(name, smpName)) {
        error.printf("Sample name '%.200s' is not a file of the sound directory", name);
        return -1;
    }
    const int index = find(smpName);
    // When the sample is already cached, nothing is read from the stream and the cache controls
    // are not compared.
    return index >= 0 ? index : load(in, smpName, control, error, warnings);
}

int CSampleCache::load(const char* smpName, ESampleCacheControl control, String& error, CStrList& warnings)
{
    // Only new samples are refused while the disk is off limits; cache has already returned those
    // it found in the table.
    if (gShouldNotHitTheDisk) {
        error.printf("Can not read header for sample '%s', not ok to hit the disk", smpName);
        return -1;
    }
    const int index = findFreeRecord();
    if (index < 0) {
        error.printf("Could not allocate sample '%s', no free slots", smpName);
        addError(smpName, 0);
        return -1;
    }
    // The sample is built in a local record, so any failure on the way leaves the table's slot
    // free.
    CSample s;
    s.name = smpName;
    s.cacheControl = control;
    SFileInfo file;
    memset(&file, 0, sizeof file);
    if (!s.getFilename(file.name) || !getFileInfo(&file)) {
        error.printf("Could not find file '%s'", file.name);
        return -1;
    }
    if (!s.getSampleInfoFromFile(file, error, warnings))
        return -1;
    // Where the data lies comes from the header: it must lie in the file,
    // or a load of it would read past the end.
    if ((s64)s.dataOffset + s.dataSize > file.uncompressedSize) {
        error.printf("Size mismatch for file '%s', packages may be out-of-date", file.name);
        return -1;
    }
    return store(s, index, &file, nullptr, error);
}

// Only static data is read from the stream. For the other cache controls the stream stays at the
// first data byte, and a later demand load looks up the ".smp" file and uses the header's data
// offset there.
int CSampleCache::load(CInStream& in, const char* smpName, ESampleCacheControl control, String& error,
                       CStrList& warnings)
{
    const int index = findFreeRecord();
    if (index < 0) {
        error = "Could not allocate sample, no free slots\n";
        return -1;
    }
    CSample s;
    s.name = smpName;
    s.cacheControl = control;
    if (!s.readSmpHeader(in, error, warnings))
        return -1;
    return store(s, index, nullptr, &in, error);
}

// The caller passes either a file or a stream, and the other is null. A stream must stand at the
// first data byte, where readSmpHeader leaves it.
int CSampleCache::store(CSample& s, int index, const SFileInfo* file, CInStream* in, String& error)
{
    const char* name = s.name;
    // Addresses no voice could play are found here, when the sample is
    // cached, and not when it is first played.
    DynamicString why;
    if (!s.checkPlayableAddresses(why)) {
        error.printf("Could not load sample '%s': %s", name, (const char*)why);
        return -1;
    }
    if (s.cacheControl == eSampleCacheControl_Static) {
        s.buffer = gSoundDevice->allocateSample(&s.format, s.dataSize, false);
        if (!s.buffer) {
            debugTextFunc(kSound, "CSampleCache::load", "SOUND: Could not allocate %d bytes for sample '%s'\n",
                          s.dataSize, name);
            error.printf("Could not allocate %d bytes for sample '%s'", s.dataSize, name);
            // The size wanted is noted so that the reports can show how much memory the failed
            // samples would have taken. Samples from a stream are not listed.
            if (file)
                addError(name, s.dataSize);
            return -1;
        }
        // With no async info given, the data must be complete on return. Any other result, a
        // pending load included, counts as a failure, and the buffer is released here because no
        // record in the table knows it yet.
        const int loaded = file ? s.buffer->beginSampleLoad(file, s.dataOffset, s.dataSize, 0, nullptr)
                                : s.buffer->beginSampleLoad(*in, s.dataSize);
        if (loaded != CSampleBuffer::eLoadDone) {
            gSoundDevice->releaseSample(s.buffer);
            debugTextFunc(kSound, "CSampleCache::load", "SOUND: Could not load sample '%s'\n", name);
            error.printf("Could not load sample '%s'", name);
            return -1;
        }
    }
    debugTextFunc(kSound, "CSampleCache::load", "SOUND: Loaded sample '%s' OK\n", name);
    // The copy hands the buffer pointer to the table; the local record goes away without releasing
    // it.
    samples[index] = s;
    // A new sample starts without references, so the next removeUnused drops it again unless a
    // user has added one by then.
    samples[index].referenceCount = 0;
    return index;
}

bool CSampleCache::openStream(const HSample& sample)
{
    return gStreamManager->openStream(sample);
}

bool CSampleCache::beginStreaming(const HSample& sample, bool loop)
{
    return gStreamManager->beginStreaming(sample, loop);
}

bool CSampleCache::closeStream(const HSample& sample)
{
    return gStreamManager->closeStream(sample);
}

// True means that the load has started, not that the data is there: collectDemandLoad tells when
// it is. The record should hold no buffer on entry, as the pointer is overwritten.
bool CSampleCache::beginDemandStreaming(const HSample& sample)
{
    const char* function = "CSampleCache::beginDemandStreaming";
    CSample* s = sample.dereference();
    if (!s || s->name.isEmpty()) {
        debugTextFunc(kSound, function, "Can not begin demand streaming sample, sample is not cached\n");
        return false;
    }
    SFileInfo file;
    memset(&file, 0, sizeof file);
    // The file is looked up, not only named: a sample registered from a
    // package may have no file, or a file that no longer matches it, and the
    // loader must never be asked for bytes a file does not have.
    if (!s->getFilename(file.name) || !getFileInfo(&file) ||
        (s64)s->dataOffset + s->dataSize > file.uncompressedSize) {
        debugTextFunc(kSound, function, "Can not begin demand streaming sample '%s', could not get filename\n",
                      (const char*)s->name);
        return false;
    }
    s->buffer = gSoundDevice->allocateSample(&s->format, s->dataSize, false);
    if (!s->buffer) {
        debugTextFunc(kSound, function, "Can not begin demand streaming sample '%s', could not allocate buffer\n",
                      (const char*)s->name);
        return false;
    }
    // The whole sample is asked for in one request, which is therefore also the last chunk, and no
    // progress counters are passed.
    SSampleAsyncLoadInfo info;
    info.loaded = nullptr;
    info.consumed = nullptr;
    info.userData = nullptr;
    info.totalBytes = s->dataSize;
    info.lastChunk = true;
    // Unlike in store, only a pending load is a success here. Otherwise the buffer is released and
    // the pointer cleared, so that the record looks unloaded and a later attempt can start afresh.
    if (s->buffer->beginSampleLoad(&file, s->dataOffset, s->dataSize, 0, &info) != CSampleBuffer::eLoadPending) {
        debugTextFunc(kSound, function, "Can not begin demand streaming sample '%s', could not load sample data\n",
                      (const char*)s->name);
        gSoundDevice->releaseSample(s->buffer);
        s->buffer = nullptr;
        return false;
    }
    // One load is counted as if it filled one frame: 64000 bytes at a thirtieth of a second enter
    // the average as 1920000 bytes per second.
    demandLoadRate = average(demandLoadRate, (float)s->dataSize / frameSeconds());
    // Remembers the frame of the start, so that collectDemandLoad does not hurry the load a second
    // time within it.
    demandLoadFrame[sample.getIndex()] = frames;
    s->buffer->hurryLoad();
    return true;
}

// Meant to be asked repeatedly until it returns true. False covers a sample without a buffer as
// well as one still loading.
bool CSampleCache::collectDemandLoad(const HSample& sample)
{
    CSample* s = sample.dereference();
    if (!s || !s->buffer)
        return false;
    // A load still running in a later frame than its start is hurried on every call. The state is
    // read again afterwards, so data that arrives meanwhile is reported at once.
    if ((s->buffer->getState() & CSampleBuffer::eStateLoading) && demandLoadFrame[sample.getIndex()] != frames)
        s->buffer->hurryLoad();
    return (s->buffer->getState() & CSampleBuffer::eStateLoaded) != 0;
}

void CSampleCache::process(float)
{
    ProfileScope profile(gTagProcess);
    // collectDemandLoad compares against this count; if it stood still, a load would never look
    // older than its first frame.
    frames++;
    float elapsed = 0.0f;
    {
        // The inner block ends the timing before elapsed is read below, so the average covers the
        // stream polling alone.
        ProfileTime timer(&elapsed);
        ProfileScope streams(gTagStreams);
        gStreamManager->pollStreams();
    }
    processTime = average(processTime, elapsed);
}

// Frees the data of every demand sample that has references and is not playing, with no regard to
// how recently it was used. The records stay, so their indices remain valid and
// beginDemandStreaming can fetch the data again. Samples without references are left to
// removeUnused, which drops data and record together.
void CSampleCache::removeLRU()
{
    ProfileScope profile(gTagRemoveLRU);
    if (!samples)
        return;
    for (int i = 0; i < kMaxSamples; i++) {
        CSample& s = samples[i];
        // A sample a voice plays (or waits to play) keeps its data: freed,
        // the voice would read memory another sample may take.
        if (s.cacheControl != eSampleCacheControl_Demand || s.referenceCount == 0 || !s.buffer ||
            gSound->isSamplePlaying(HSample(i)))
            continue;
        releaseRate = average(releaseRate, (float)s.dataSize / frameSeconds());
        gSoundDevice->releaseSample(s.buffer);
        s.buffer = nullptr;
        debugTextFunc(kSound, "CSampleCache::removeLRU", "SOUND: Released sample '%s'\n", (const char*)s.name);
    }
}

// Frees every record with a reference count below one, whatever its cache control. An index kept
// without a reference must not be used afterwards, since the slot may go to another sample.
void CSampleCache::removeUnused()
{
    gStreamManager->pollStreams();
    if (!samples)
        return;
    for (int i = 0; i < kMaxSamples; i++) {
        CSample& s = samples[i];
        if (s.referenceCount < 1) {
            // The buffer goes back to the device before the reset, which would forget the pointer.
            // The reset also empties the name, and that makes the slot free.
            if (s.buffer)
                gSoundDevice->releaseSample(s.buffer);
            s.reset();
        } else {
            debugDetail(kSound, "Sample '%s' has a reference count of %d\n", (const char*)s.name, s.referenceCount);
        }
    }
    for (int i = 0; i < errors.n(); i++)
        delete errors[i];
    errors.empty();
}

// The bytes are the size of the whole table, however many records are in use, and leave out the
// sample data.
void CSampleCache::getMemoryUsage(int* bytes, int* count)
{
    if (bytes)
        *bytes = kMaxSamples * (int)sizeof(CSample);
    if (count) {
        int n = 0;
        for (int i = 0; samples && i < kMaxSamples; i++)
            n += !samples[i].name.isEmpty();
        *count = n;
    }
}

// Sizes come from the headers, so a demand sample counts in full even while its data is not
// loaded. The range check keeps a record's cache control from indexing outside the three entries.
void CSampleCache::countByControl(int count[3], int bytes[3]) const
{
    for (int k = 0; k < 3; k++)
        count[k] = bytes[k] = 0;
    for (int i = 0; samples && i < kMaxSamples; i++) {
        const CSample& s = samples[i];
        if (s.name.isEmpty() || s.cacheControl < 0 || s.cacheControl > 2)
            continue;
        count[s.cacheControl]++;
        bytes[s.cacheControl] += s.dataSize;
    }
}

// Samples that failed for lack of a free slot were listed with 0 bytes and add nothing here,
// though they count in the number of errors.
int CSampleCache::getErrorBytes() const
{
    int bytes = 0;
    for (int i = 0; i < errors.n(); i++)
        bytes += errors[i]->bytes;
    return bytes;
}

void CSampleCache::memoryUsageReport(COutStream& out, bool detailed)
{
    int count[3], bytes[3];
    countByControl(count, bytes);
    if (detailed)
        out.printf("-- Sample Cache -----------------------------------\n"
                   "Name                                          Bytes\n"
                   "----                                          -----\n");
    for (int i = 0; samples && i < kMaxSamples; i++) {
        const CSample& s = samples[i];
        if (detailed && !s.name.isEmpty() && s.cacheControl >= 0 && s.cacheControl <= 2)
            out.printf("%-60.200s  %8.2fk (%s)\n", (const char*)s.name, s.dataSize / 1024.0f,
                       getSampleCacheControlName(s.cacheControl));
    }
    // The cache control's value is the index into both arrays, so the lines can come in another
    // order than the enum's. 1536 bytes print as 1.50k.
    for (int k : { eSampleCacheControl_Static, eSampleCacheControl_Demand, eSampleCacheControl_Stream })
        out.printf("Total for %4d %s sample (.smp) files        %8.2fk\n", count[k], getSampleCacheControlName(k),
                   bytes[k] / 1024.0f);
    if (errors.n() == 0)
        return;
    if (detailed)
        out.printf("-- Sample Cache Errors ----------------------------\n"
                   "Name                                          Bytes\n"
                   "----                                          -----\n");
    // The names appear only in the detailed report; the short one goes straight to the total.
    for (int i = 0; detailed && i < errors.n(); i++)
        out.printf("%-40.200s  %8.2fk\n", (const char*)errors[i]->name, errors[i]->bytes / 1024.0f);
    out.printf("Total errors: %4d sample (.smp) files          %8.2fk\n", errors.n(), getErrorBytes() / 1024.0f);
    if (detailed)
        out.printf("--------------\n");
}

void CSampleCache::renderDebug(CDisplayList* list)
{
    int used = 0, total = 0;
    gSoundDevice->getMemoryUsage(nullptr, nullptr, &used, &total, nullptr, nullptr);
    int count[3], bytes[3];
    countByControl(count, bytes);
    const int errorBytes = getErrorBytes();
    CSoundDebugPage page(list);
    page.title("Sample Cache");
    page.value("process ms", "%0.4f ms", processTime);
    page.value("heap size", "%6.1fk", total / 1024.0f);
    // The total is tested first, as the device may report none. 512 KB used of 2048 KB shows as
    // 25.00%.
    page.value("heap usage", "%6.1fk (%2.2f%%)", used / 1024.0f, total > 0 ? 100.0f * used / total : 0.0f);
    page.value("demand load kbps", "%6.1fk", demandLoadRate / 1024.0f);
    page.value("demand release kbps", "%6.1fk", releaseRate / 1024.0f);
    page.title("Sample memory");
    for (int k : { eSampleCacheControl_Static, eSampleCacheControl_Demand, eSampleCacheControl_Stream })
        page.value(getSampleCacheControlName(k), "%6.1fk [%d]", bytes[k] / 1024.0f, count[k]);
    page.value("error", "%6.1fk [%d]", errorBytes / 1024.0f, errors.n());
    page.newLine();
    // The stream manager gets the same page, so its lines continue below the cache's own.
    gStreamManager->renderDebug(page);
}
