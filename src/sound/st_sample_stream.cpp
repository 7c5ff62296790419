/*
 * Plays streamed samples by moving their data from file to a ring of device buffers. openStream
 * checks the sample and its file, allocates the ring, claims a free stream and queues a command;
 * sample data is first read when pollStreams carries out a begin command. After that read starts
 * an asynchronous load, the buffer's callbacks queue an event, and at the next poll loaded or
 * consumed moves the counters on and calls read again. The ring hangs on the sample's record,
 * while offsets and flags live in the stream.
 */
#include "sound/st_sample_stream.h"

#include <string.h>

#include "core/memory/debug_print.h"
#include "platform/system.h"
#include "sound/st_sample.h"
#include "sound/st_sound_debug.h"
#include "sound/st_sound_device.h"
#include "sound/st_sound_engine.h"

static CStreamManager theStreamManager;
CStreamManager* gStreamManager = &theStreamManager;

static const char* kSound = DEBUG_CHANNEL_SOUND;

// ---- Streams ----------------------------------------------------------------------

void CSampleStream::clear()
{
    flags = 0;
    fileOffset = filled = bufferIndex = 0;
    bufferSize = CStreamManager::kStreamingBufferSize;
    bufferCount = buffersFree = lastRead = 0;
    sample.release();
    memset(&file, 0, sizeof file);
    loop = false;
    heldLoaded = false;
    heldConsumed = 0;
}

bool CSampleStream::read()
{
    const CSample* s = sample.dereference();
    if (!s) {
        debugTextFunc(kSound, "CSampleStream::read", "Can not open stream, invalid sample handle\n");
        return false;
    }
    // Offsets count from the start of the file. With 40000 bytes of data at offset 100, dataEnd is
    // 40100: the first read takes 32768 bytes from 100, the second starts at 32868 and is cut to
    // 7232.
    const s32 dataEnd = s->dataOffset + s->dataSize;
    s32 bytes = bufferSize - filled;
    bool last = false;
    if (fileOffset + bytes >= dataEnd) {
        bytes = dataEnd - fileOffset;
        last = true;
    }
    // Noted for loaded, which adds it to fileOffset and filled once the data is in; neither moves
    // here.
    lastRead = bytes;
    SSampleAsyncLoadInfo info;
    info.loaded = CStreamManager::bufferLoaded;
    info.consumed = CStreamManager::bufferConsumed;
    info.userData = this;
    info.totalBytes = s->dataSize;
    // A ring of one buffer holds the whole data, looping or not: the voice
    // loops in it and it is never refilled.
    info.lastChunk = last && (!loop || bufferCount == 1);
    // The target is a byte position in the ring: with 1696 bytes already in buffer 1 it is 1696 +
    // 32768 = 34464.
    const bool requested =
        bytes > 0 && s->buffer &&
        s->buffer->beginSampleLoad(&file, fileOffset, bytes, filled + bufferIndex * bufferSize, &info) ==
            CSampleBuffer::eLoadPending;
    // A refused read ends streaming, so later consumed events do not try again. The in-flight mark
    // keeps consumed from requesting the same place twice.
    if (!requested)
        flags &= ~eFlagStreaming;
    else
        flags |= eFlagReadInFlight;
    return requested;
}

// ---- The manager -------------------------------------------------------------------

CStreamManager::CLock::CLock()
{
    // Made on first use and never destroyed. The mutex must let its owner lock it again, since
    // openStream calls queueCommand with the lock held and both take it.
    static void* const theMutex = createMutex();
    mutex = theMutex;
    lockMutex(mutex);
}

CStreamManager::CLock::~CLock()
{
    unlockMutex(mutex);
}

CStreamManager::CStreamManager() : queue()
{
}

int CStreamManager::queuedCommands() const
{
    int n = 0;
    for (const SQueued& q : queue)
        n += q.command != eStreamCommand_None;
    return n;
}

// The flags are not looked at here, so callers test them. They also hold the lock themselves,
// because they use the pointer after this function's own lock is gone.
CSampleStream* CStreamManager::findStreamForSample(const HSample& sample)
{
    CLock lock;
    for (CSampleStream& s : streams)
        if (s.sample == sample)
            return &s;
    return nullptr;
}

// The sample of a handle when it is a streaming one; null after the message
// ("Can not %s, invalid sample handle" or "... is not a streaming sample").
static CSample* streamingSample(const HSample& sample, const char* function, const char* what)
{
    CSample* s = sample.dereference();
    if (!s) {
        debugTextFunc(kSound, function, "Can not %s, invalid sample handle\n", what);
        return nullptr;
    }
    if (s->cacheControl != eSampleCacheControl_Stream) {
        debugTextFunc(kSound, function, "Can not %s, sample '%s' is not a streaming sample\n", what,
                      (const char*)s->name);
        return nullptr;
    }
    return s;
}

bool CStreamManager::openStream(const HSample& sample)
{
    CLock lock;
    CSample* s = streamingSample(sample, "CSampleCache::openStream", "open stream");
    if (!s)
        return false;
    const char* function = "CStreamManager::openStream";
    for (CSampleStream& st : streams) {
        if (st.flags && st.sample == sample) {
            debugTextFunc(kSound, function, "Sample '%s' already has a stream, can not open another stream\n",
                          (const char*)s->name);
            return false;
        }
    }
    CSampleStream* stream = nullptr;
    for (CSampleStream& st : streams) {
        if (st.flags == 0) {
            stream = &st;
            break;
        }
    }
    if (!stream) {
        debugTextFunc(kSound, function, "Could not find an available stream for sample '%s'\n", (const char*)s->name);
        return false;
    }
    SFileInfo file;
    memset(&file, 0, sizeof file);
    if (!s->getFilename(file.name)) {
        debugTextFunc(kSound, function, "Could not getFileInfo for file '%s'\n", (const char*)s->name);
        return false;
    }
    // With the staging area in use the file is not looked up: its size stays 0 and the size check
    // is skipped.
    if (!gUseStagingArea) {
        if (!getFileInfo(&file)) {
            debugTextFunc(kSound, function, "Could not getFileInfo for file '%s'\n", file.name);
            return false;
        }
        // Compared in 64 bits so that a large dataSize cannot overflow the sum.
        if ((s64)file.uncompressedSize != (s64)s->dataSize + CSample::kEmptyListHeaderSize) {
            debugTextFunc(kSound, function, "Size mismatch for file '%s', packages may be out-of-date\n", file.name);
            return false;
        }
    }
    // 20000 bytes give 20000 / 32768 + 1 = 1 buffer and 100000 bytes keep the 2; exactly 32768
    // bytes also get 2, as the division gives 1.
    int count = 2;
    if (s->dataSize <= kStreamingBufferSize)
        count = s->dataSize / kStreamingBufferSize + 1;
    CSampleBuffer* ring = gSoundDevice->allocateSample(&s->format, count * kStreamingBufferSize, true);
    if (!ring) {
        debugTextFunc(kSound, function, "Unable to allocate buffer for streaming sample '%s'\n", (const char*)s->name);
        return false;
    }
    s->buffer = ring;
    // clear comes first because it wipes the fields set below. The opening flag claims the stream
    // at once, so another openStream before the next poll does not take it.
    stream->clear();
    stream->bufferCount = count;
    stream->file = file;
    stream->sample = sample;
    stream->flags = CSampleStream::eFlagOpening;
    return queueCommand(eStreamCommand_OpenStream, stream);
}

bool CStreamManager::beginStreaming(const HSample& sample, bool loop)
{
    CLock lock;
    CSample* s = streamingSample(sample, "CStreamManager::beginStreaming", "begin streaming");
    if (!s)
        return false;
    CSampleStream* stream = findStreamForSample(sample);
    if (!stream || !stream->flags) {
        debugTextFunc(kSound, "CStreamManager::beginStreaming", "Can not begin streaming, no open stream for sample '%s'\n",
                      (const char*)s->name);
        return false;
    }
    // Set before the command is queued, as the first read already needs it to decide whether its
    // chunk is the last.
    stream->loop = loop;
    return queueCommand(eStreamCommand_BeginStreaming, stream);
}

bool CStreamManager::closeStream(const HSample& sample)
{
    CLock lock;
    CSample* s = streamingSample(sample, "CStreamManager::closeStream", "close stream");
    if (!s)
        return false;
    CSampleStream* stream = findStreamForSample(sample);
    if (!stream || !stream->flags) {
        debugTextFunc(kSound, "CStreamManager::closeStream", "Can not close stream, no open stream for sample '%s'\n",
                      (const char*)s->name);
        return false;
    }
    return queueCommand(eStreamCommand_CloseStream, stream);
}

bool CStreamManager::queueCommand(int command, CSampleStream* stream)
{
    CLock lock;
    if (!stream) {
        debugTextFunc(kSound, "CStreamManager::queueCommand", "Can not queue a command %d for a NULL stream\n", command);
        return false;
    }
    const CSample* s = stream->sample.dereference();
    if (!s) {
        debugTextFunc(kSound, "CStreamManager::queueCommand", "Can not queue a command %d, stream has invalid sample\n",
                      command);
        return false;
    }
    // pollStreams empties this plain array from the front, so taking the first empty slot keeps
    // the order of queueing between polls.
    for (SQueued& q : queue) {
        if (q.command == eStreamCommand_None) {
            q.command = command;
            q.stream = stream;
            return true;
        }
    }
    debugTextFunc(kSound, "CStreamManager::queueCommand", "Can not queue stream command %d for sample '%s', queue is full\n",
                  command, (const char*)s->name);
    return false;
}

// The events keep their place in the queue when it has one, and wait in
// their stream otherwise: a lost event would stop the stream for good.
void CStreamManager::queueEvent(void* stream, int command, const char* callback)
{
    if (!stream) {
        debugTextFunc(kSound, "CStreamManager::queueEvent", "NULL stream passed to %s callback\n", callback);
        return;
    }
    CLock lock;
    CSampleStream* s = (CSampleStream*)stream;
    // Room is tested first so that a full queue leads to the held fields and not to queueCommand's
    // refusal. Consumed events are counted because several can arrive before the next poll.
    if (theStreamManager.queuedCommands() < kQueueSize)
        theStreamManager.queueCommand(command, s);
    else if (command == eStreamCommand_BufferLoaded)
        s->heldLoaded = true;
    else
        s->heldConsumed++;
}

void CStreamManager::bufferLoaded(void* stream)
{
    queueEvent(stream, eStreamCommand_BufferLoaded, "bufferLoaded");
}

void CStreamManager::bufferConsumed(void* stream)
{
    queueEvent(stream, eStreamCommand_BufferConsumed, "bufferConsumed");
}

// Needs a valid sample, which pollStreams has checked. When looping data ends 1696 bytes into a
// buffer, the offset returns to dataOffset and the next read asks for the 31072 bytes that fill
// the buffer, so the loop runs on without a gap. A stream that does not loop stops there, its last
// buffer partly filled.
void CStreamManager::loaded(CSampleStream& s)
{
    const CSample* sample = s.sample.dereference();
    s.flags &= ~CSampleStream::eFlagReadInFlight;
    s.fileOffset += s.lastRead;
    s.filled += s.lastRead;
    if (s.fileOffset >= sample->dataOffset + sample->dataSize) {
        // A ring of one buffer holds the whole data and is never refilled.
        if (s.loop && s.bufferCount > 1)
            s.fileOffset = sample->dataOffset;
        else
            s.flags &= ~CSampleStream::eFlagStreaming;
    }
    // With two buffers, the first full one leaves 1 free and reading goes straight on into the
    // other; the second leaves 0, and reading pauses until consumed frees one.
    if (s.filled >= s.bufferSize) {
        s.filled = 0;
        s.bufferIndex = (s.bufferIndex + 1) % s.bufferCount;
        s.buffersFree--;
        if ((s.flags & CSampleStream::eFlagStreaming) && s.buffersFree > 0)
            s.read();
    } else if (s.flags & CSampleStream::eFlagStreaming) {
        // A looping stream wrapped within the buffer: the rest follows.
        s.read();
    }
}

void CStreamManager::consumed(CSampleStream& s)
{
    // Capped, so surplus events cannot promise more room than the ring has.
    if (s.buffersFree < s.bufferCount)
        s.buffersFree++;
    // While a read is in flight nothing is started here, as loaded goes on into the freed buffer
    // itself. With none in flight, reading had paused and must be restarted.
    if ((s.flags & CSampleStream::eFlagStreaming) && !(s.flags & CSampleStream::eFlagReadInFlight))
        s.read();
}

// The ring is reached through the sample's handle, so it is released before clear drops that
// handle.
void CStreamManager::close(CSampleStream& s)
{
    CSample* sample = s.sample.dereference();
    if (sample && sample->buffer) {
        gSoundDevice->releaseSample(sample->buffer);
        sample->buffer = nullptr;
    }
    s.clear();
}

void CStreamManager::carryOut(int command, CSampleStream& s)
{
    CSample* sample = s.sample.dereference();
    switch (command) {
    case eStreamCommand_OpenStream:
        s.flags = (s.flags | CSampleStream::eFlagOpen) & ~CSampleStream::eFlagOpening;
        s.fileOffset = sample->dataOffset;
        s.filled = 0;
        s.bufferIndex = 0;
        s.buffersFree = s.bufferCount;
        break;
    case eStreamCommand_BeginStreaming:
        // Set before the read, which takes the flag away again when its request fails.
        s.flags |= CSampleStream::eFlagStreaming;
        s.read();
        break;
    case eStreamCommand_BufferLoaded:
        loaded(s);
        break;
    case eStreamCommand_BufferConsumed:
        consumed(s);
        break;
    case eStreamCommand_CloseStream:
        close(s);
        break;
    default:
        break;
    }
}

void CStreamManager::pollStreams()
{
    CLock lock;
    for (SQueued& q : queue) {
        if (q.command == eStreamCommand_None)
            continue;
        // The slot is emptied before the command is examined, so a skipped one does not stay
        // behind. Commands queued after a close are skipped this way, their stream having no flags
        // left.
        const SQueued taken = q;
        q.command = eStreamCommand_None;
        q.stream = nullptr;
        CSampleStream* s = taken.stream;
        if (!s || !s->flags || !s->sample.dereference())
            continue;
        carryOut(taken.command, *s);
    }
    // Held events found the queue full, so they come after the commands that were in it.
    for (CSampleStream& s : streams) {
        if (!s.flags || !s.sample.dereference())
            continue;
        if (s.heldLoaded) {
            s.heldLoaded = false;
            loaded(s);
        }
        for (; s.heldConsumed > 0; s.heldConsumed--)
            consumed(s);
    }
}

void CStreamManager::closeAll()
{
    CLock lock;
    // Emptied first, so that no old command reaches a stream opened later in the same slot.
    for (SQueued& q : queue)
        q = SQueued();
    for (CSampleStream& s : streams)
        if (s.flags)
            close(s);
}

// ---- The debug page ---------------------------------------------------------------------------

namespace {

enum : u32 {
    kGaugeReading = 0xFFF02020u,
    kGaugeIdle = 0xFF404040u,
    kPlayMark = 0xFF20F040u,
};
// Columns, in layout units.
const float kGaugeWidth = 200.0f;
const int kNameColumn = 210;
const int kBuffersColumn = 560;

// The play position (0 to 1) of the first live instance that plays the
// sample, of the first 128; 0 when none does.
float playbackPercentOf(const HSample& sample)
{
    u32 handles[128];
    const int n = gSound->getActiveInstances(handles, 128);
    for (int i = 0; i < n; i++) {
        const HSoundInstance instance(handles[i]);
        if (instance.isPlayingSample(sample))
            return instance.getPlaybackPercent();
    }
    return 0.0f;
}

} // namespace

void CStreamManager::renderDebug(CDisplayList* list)
{
    CSoundDebugPage page(list);
    renderDebug(page);
}

void CStreamManager::renderDebug(CSoundDebugPage& page)
{
    CLock lock;
    page.title("Streams");
    for (const CSampleStream& s : streams) {
        if (!s.sample)
            continue;
        const int x1 = page.x, y1 = page.y + 1;
        const int x2 = page.x + page.scaled(kGaugeWidth), y2 = page.y + page.lineHeight - 2;
        // A size of 0 leaves the gauge empty and avoids a division by zero. The bar shows the next
        // read's offset, so it falls back when a looping stream wraps.
        const int fileBytes = s.file.name[0] ? s.file.uncompressedSize : 0;
        const float read = fileBytes > 0 ? (float)s.fileOffset / (float)fileBytes : 0.0f;
        gSoundDevice->renderGauge(page.list, x1, y1, x2, y2, read,
                                  (s.flags & CSampleStream::eFlagReadInFlight) ? kGaugeReading : kGaugeIdle);
        const int mark = x1 + (int)(playbackPercentOf(s.sample) * (float)(x2 - x1));
        gSoundDevice->renderBox(page.list, mark - 1, y1, mark + 1, y2, kPlayMark);
        page.text(kNameColumn, CSoundDebugPage::kTextColour, "%.40s", s.sample.getName());
        page.text(kBuffersColumn, CSoundDebugPage::kTextColour, "buffersFree: %d (of %d), offset: %d read: %d",
                  s.buffersFree, s.bufferCount, s.fileOffset, s.lastRead);
        page.newLine();
    }
}
