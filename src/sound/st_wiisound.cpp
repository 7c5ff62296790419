/*
 * Plays sound on the console: sample data lives in a heap of its own, hardware voices of the AX
 * library play it, and the remotes' speakers get their share as encoded blocks. A load, at once or
 * through gAsyncLoadManager, fills a buffer; a voice bound to it is configured on its first start
 * and from then on polled by the device's process. Streams play a ring of two halves, and leaving
 * one half triggers the callback that refills it. Library callbacks and an alarm touch the same
 * voices and speaker records, so shared state is changed with interrupts disabled.
 */
#include "sound/st_wiisound.h"

#include <math.h>
#include <string.h>

#include "console/ai.h"
#include "console/mix.h"
#include "console/sc.h"
#include "console/wpad.h"
#include "core/io/dosio.h"
#include "core/io/woxstream.h"
#include "core/io/woxstream_file.h"
#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"
#include "core/memory/profile.h"
#include "core/memory/woxiheap.h"
#include "platform/system.h"
#include "platform/wiihome.h"
#include "sound/st_sound_debug.h"

// The one device. The library callbacks below are static and carry no device pointer, so they
// reach their state through this object by name.
CWiiSoundDevice wiiSoundDevice;
CSoundDevice* gSoundDevice = &wiiSoundDevice;

namespace {

ProfileTag gTagBufferAllocate("CWiiSampleBuffer_allocate");
ProfileTag gTagBufferLoad("CWiiSampleBuffer_beginSampleLoad");
ProfileTag gTagVoiceAllocate("CWiiVoice_allocate");
ProfileTag gTagVoiceSubmit("CWiiVoice_submitSampleBuffer");
ProfileTag gTagVoiceProcess("CWiiVoice_process");
ProfileTag gTagVoiceStart("CWiiVoice_start");
ProfileTag gTagVoiceStop("CWiiVoice_stop");
ProfileTag gTagVoicePause("CWiiVoice_pause");
ProfileTag gTagVoiceRestart("CWiiVoice_restart");
ProfileTag gTagDeviceProcess("CWiiSoundDevice_process");
ProfileTag gTagDeviceAllocateSample("CWiiSoundDevice_allocateSample");
ProfileTag gTagDeviceReleaseSample("CWiiSoundDevice_releaseSample");
ProfileTag gTagDeviceAllocateVoice("CWiiSoundDevice_allocateVoice");
ProfileTag gTagDeviceReleaseVoice("CWiiSoundDevice_releaseVoice");
ProfileTag gTagDeviceAudioFrame("CWiiSoundDevice_audioFrameCallback");

const char* kSound = DEBUG_CHANNEL_SOUND;

// Interrupts are disabled for the lifetime of one of these.
struct SInterruptsOff {
    // The level found on entry is put back, rather than interrupts simply being enabled, so these
    // scopes may nest: start holds one while submitSampleBuffer opens another.
    BOOL level;
    SInterruptsOff() : level(OSDisableInterrupts()) {}
    ~SInterruptsOff() { OSRestoreInterrupts(level); }
};

// Levels are in tenths of a decibel, so this is -90.4 dB. The articulators take levels and cents
// in 16.16 fixed point, hence the factors of 65536 and shifts by 16 further down.
const s32 kMinDb10 = -904;
const s32 kUnityDb10 = 60;   // the loudest volume is +6.0 dB
// Six octaves of 1200 cents, which is a frequency ratio of 64 (2 to the 6th), the bound
// setFrequency clamps to.
const s32 kMaxCents = 7200;
// The remotes' speakers take a block every 6.667 ms: 40 samples at 6000 Hz.
const s64 kSpeakerPeriodNs = 6666667;

} // namespace

// ---- Sample buffers -------------------------------------------------------------------

CWiiSampleBuffer::CWiiSampleBuffer()
    : size(0), data(nullptr), state(0), header(), voice(nullptr), loadInfo(), requestId(0), tailRequestId(0),
      releaseAfterRead(false)
{
}

// The checks and the heap allocation come before any field is written, so a call that fails leaves
// the slot as free as it was.
bool CWiiSampleBuffer::allocate(CSampleFormat* f, int bytes)
{
    ProfileScope profile(gTagBufferAllocate);
    if (bytes < 1) {
        debugTextFunc(kSound, "CWiiSampleBuffer::allocate", "Can not allocate a zero length buffer\n");
        return false;
    }
    if (f->encoding != eSampleEncoding_DspAdpcm) {
        debugTextFunc(kSound, "CWiiSampleBuffer::allocate", "Unsupported audio data format\n");
        return false;
    }
    if (f->sampleRate != AX_SAMPLE_RATE) {
        debugTextFunc(kSound, "CWiiSampleBuffer::allocate", "All samples must be converted to 32000 hz\n");
        return false;
    }
    const unsigned address = wiiSoundDevice.getSampleHeap().allocMemory(bytes);
    if (!address) {
        debugTextFunc(kSound, "CWiiSampleBuffer::allocate", "Could not allocate %d bytes from sample heap\n", bytes);
        return false;
    }
    format = *f;
    size = bytes;
    data = (u8*)(uintptr_t)address;
    state = 0;
    header = format.getDspAdpcmHeader();
    FixBytes(header);
    return true;
}

// Returns true when no read is outstanding any more. An id of 0 means no request; a request the
// loader refuses to cancel keeps its id, so the buffer still counts as reading.
bool CWiiSampleBuffer::cancelPendingReads()
{
    if (requestId && gAsyncLoadManager->cancelPending(requestId))
        requestId = 0;
    if (tailRequestId && gAsyncLoadManager->cancelPending(tailRequestId))
        tailRequestId = 0;
    return !reading();
}

// Works in two steps when a read is under way: the first call only marks the buffer, and
// asyncLoadCallback calls again once the last part has arrived. Voices are not stopped here, so
// those playing this memory must be stopped first.
void CWiiSampleBuffer::release()
{
    if (!cancelPendingReads()) {
        // The loader has begun a read: its bytes still arrive here, so the
        // memory goes back when they have (asyncLoadCallback).
        releaseAfterRead = true;
        // The link and the callbacks go at once, although the memory stays: whoever released the
        // buffer must not hear of the load's end.
        voice = nullptr;
        loadInfo = SSampleAsyncLoadInfo();
        return;
    }
    // An empty slot has no data and passes through harmlessly, which init and kill rely on when
    // they release the whole array.
    if (data)
        wiiSoundDevice.getSampleHeap().freeMemory((unsigned)(uintptr_t)data);
    format.reset();
    size = 0;
    data = nullptr;
    state = 0;
    memset(&header, 0, sizeof header);
    voice = nullptr;
    loadInfo = SSampleAsyncLoadInfo();
    request = SAsyncLoadRequest();
    releaseAfterRead = false;
}

// Gives addresses in nibbles, twice the physical byte address. A negative half means the whole
// ring. The end is exclusive, but with skipHeader it is the last nibble itself and the start moves
// past the frame's two header nibbles. For a 64-byte ring at physical 0x1000 that gives 0x2000 and
// 0x2080, or 0x2002 and 0x207F with skipHeader.
void CWiiSampleBuffer::getNibbles(u32* start, u32* end, bool skipHeader, int half) const
{
    const u32 first = OSCachedToPhysical(data) * 2;
    // A ring of one half ends with it (its stream's data fits one half).
    const u32 ringBytes = size < 2 * kStreamHalfBytes ? (u32)size : 2 * kStreamHalfBytes;
    u32 s = first, e = first + ringBytes * 2;
    // Bounds of a single half are not cut to the buffer's size; processLocked asks for them only
    // when the ring has two halves.
    if (half >= 0) {
        s = first + (u32)half * kStreamHalfBytes * 2;
        e = s + kStreamHalfBytes * 2;
    }
    if (start)
        *start = skipHeader ? s + 2 : s;
    if (end)
        *end = skipHeader ? e - 1 : e;
}

// With info the read is queued and eLoadPending returned, and asyncLoadCallback completes it;
// without info the call blocks on the file and returns eLoadDone. On eLoadFailed no callback
// follows.
int CWiiSampleBuffer::beginSampleLoad(const SFileInfo* file, int fileOffset, int bytes, int destOffset,
                                      SSampleAsyncLoadInfo* info)
{
    ProfileScope profile(gTagBufferLoad);
    const char* name = file ? file->name : "";
    if (!data) {
        debugTextFunc(kSound, "CWiiSampleBuffer::beginSampleLoad", "Could not load sample '%s', buffer not allocated\n",
                      name);
        return eLoadFailed;
    }
    // The destination range comes from the caller's counts: it must lie in
    // the buffer.
    if (!file || bytes < 1 || destOffset < 0 || fileOffset < 0 || (s64)destOffset + bytes > size) {
        debugTextFunc(kSound, "CWiiSampleBuffer::beginSampleLoad",
                      "Could not load sample '%s', %d bytes at %d do not fit its %d bytes\n", name, bytes, destOffset,
                      size);
        return eLoadFailed;
    }
    if (info) {
        // A buffer keeps one loadInfo and one pair of request ids, so a second load must wait for
        // the first to end.
        if (reading()) {
            debugTextFunc(kSound, "CWiiSampleBuffer::beginSampleLoad",
                          "Could not begin loading sample '%s', asynchronous read already in progress\n", name);
            return eLoadFailed;
        }
        loadInfo = *info;
        // The range is cleared and flushed before the read is queued: a voice running into it
        // early finds zeros instead of old sound, and no dirty cache line is left to be written
        // over the arriving bytes.
        memset(data + destOffset, 0, bytes);
        DCFlushRange(data + destOffset, bytes);
        // The part in whole 32-byte blocks is one request and the rest a second: 100 bytes become
        // 96 and 4. Up to 32 bytes, or an exact multiple of 32, needs no second request.
        const int whole = bytes > 32 ? bytes & ~31 : bytes;
        request = SAsyncLoadRequest();
        request.buffer = data + destOffset;
        request.fileName = file->name;
        request.offset = fileOffset;
        request.length = whole;
        request.callback = asyncLoadCallback;
        request.userData = this;
        const int id = gAsyncLoadManager->request(request);
        int tailId = 0;
        if (id > 0 && whole < bytes) {
            SAsyncLoadRequest tail = request;
            tail.buffer = data + destOffset + whole;
            tail.offset = fileOffset + whole;
            tail.length = bytes - whole;
            tailId = gAsyncLoadManager->request(tail);
            // Without its tail the load would be incomplete, so the first request is withdrawn
            // too. Its id has not been stored yet, so a callback for it would match nothing and be
            // ignored.
            if (tailId <= 0) {
                gAsyncLoadManager->cancelPending(id);
                request = SAsyncLoadRequest();
            }
        }
        if (id <= 0 || (whole < bytes && tailId <= 0)) {
            debugTextFunc(kSound, "CWiiSampleBuffer::beginSampleLoad",
                          "Could not begin loading sample '%s', error '%d' requesting asynchronous read\n", name,
                          id > 0 ? tailId : id);
            return eLoadFailed;
        }
        requestId = id;
        tailRequestId = tailId;
        // From here the record stands for both parts together, since the callback passes its
        // buffer and length on to the voice.
        request.length = bytes;
        // The last chunk tells the voice where the data ends, as the half it falls in and its last
        // nibble. 100 bytes loaded at offset 0 end in half 0 at nibble 199 from the buffer's
        // start.
        if (voice && info->lastChunk) {
            SInterruptsOff off;
            voice->learnStreamEnd(destOffset / kStreamHalfBytes, OSCachedToPhysical(data) * 2 + (destOffset + bytes) * 2 - 1);
        }
        // Added to the bits already there: a ring that has been loaded before keeps its loaded
        // state while one half is refilled.
        state |= eStateLoading;
        return eLoadPending;
    }
    if (gShouldNotHitTheDisk) {
        debugTextFunc(kSound, "CWiiSampleBuffer::beginSampleLoad",
                      "Could not load sample '%s', synchronous disk access not currently allowed\n", name);
        return eLoadFailed;
    }
    CInStreamFile in;
    if (!in.open(*file, eFileModeBinary)) {
        debugTextFunc(kSound, "CWiiSampleBuffer::beginSampleLoad", "Could not open file '%s'\n", name);
        return eLoadFailed;
    }
    int result = eLoadDone;
    // The position is checked as well as the seek's result, so data is never taken from the wrong
    // place in the file.
    if (in.seek(fileOffset, 0) <= 0 || in.tell() != fileOffset) {
        debugTextFunc(kSound, "CWiiSampleBuffer::beginSampleLoad", "Error seeking while loading sample\n");
        result = eLoadFailed;
    } else if (in.read(data + destOffset, bytes) != bytes) {
        debugTextFunc(kSound, "CWiiSampleBuffer::beginSampleLoad", "Error reading file while loading sample\n");
        result = eLoadFailed;
    } else {
        state = eStateLoaded;
    }
    in.close();
    return result;
}

// Reads from wherever the stream stands into the start of the buffer, blocking until done. The
// count may be smaller than the buffer but not larger.
int CWiiSampleBuffer::beginSampleLoad(CInStream& in, int bytes)
{
    ProfileScope profile(gTagBufferLoad);
    if (!data) {
        debugTextFunc(kSound, "CWiiSampleBuffer::beginSampleLoad", "Could not load sample from stream, buffer not allocated\n");
        return eLoadFailed;
    }
    if (bytes < 0 || bytes > size || in.read(data, bytes) != bytes) {
        debugTextFunc(kSound, "CWiiSampleBuffer::beginSampleLoad", "Error reading file while loading sample\n");
        return eLoadFailed;
    }
    state = eStateLoaded;
    return eLoadDone;
}

// Has the loader serve this buffer's outstanding requests now, the main part before the tail. A
// buffer that is only waiting to be released has nobody to hurry for.
void CWiiSampleBuffer::hurryLoad()
{
    if (releaseAfterRead)
        return;
    // Copies: serving one may call back and clear the fields.
    const int first = requestId, second = tailRequestId;
    if (first)
        gAsyncLoadManager->serve(first);
    if (second)
        gAsyncLoadManager->serve(second);
}

// Runs once for each request; the ids tell which part has arrived. A request that matches neither
// id belongs to a load that was given up and changes nothing.
void CWiiSampleBuffer::asyncLoadCallback(const SAsyncLoadRequest& r)
{
    CWiiSampleBuffer* b = (CWiiSampleBuffer*)r.userData;
    if (!b || r.id == 0)
        return;
    if (b->requestId == r.id)
        b->requestId = 0;
    else if (b->tailRequestId == r.id)
        b->tailRequestId = 0;
    else
        return;
    // The two parts may end in either order; the one that ends last goes on to finish the load.
    if (b->reading())
        return;
    if (b->releaseAfterRead) {
        // Both ids are 0 by now, so this second call finds nothing to wait for and returns the
        // memory to the heap.
        b->release();
        return;
    }
    // The state changes before the voice and the owner are told, so a start made from the loaded
    // callback already finds the data present.
    if (b->state & eStateLoading)
        b->state = (b->state & ~eStateLoading) | eStateLoaded;
    // The whole load, however many requests brought it.
    if (b->voice)
        b->voice->submitSampleBuffer(b->request.buffer, b->request.length, false, nullptr, nullptr, 0);
    // Called last, when the buffer's own bookkeeping is finished, so the owner may start a voice
    // or begin another load from here.
    if (b->loadInfo.loaded)
        b->loadInfo.loaded(b->loadInfo.userData);
}

// ---- Voices ---------------------------------------------------------------------

CWiiVoice::CWiiVoice()
{
    reset();
}

// Forgets the AX voice without freeing it, so releaseVoice must have handed it back first.
void CWiiVoice::reset()
{
    mode = 0;
    // Zero is what marks a slot as free to allocateVoice; any state bit keeps it taken.
    state = 0;
    for (float& v : speakerVolumes)
        v = 0.0f;
    axVoice = nullptr;
    memset(&addr, 0, sizeof addr);
    memset(&adpcm, 0, sizeof adpcm);
    memset(&adpcmLoop, 0, sizeof adpcmLoop);
    memset(&artSound, 0, sizeof artSound);
    AXARTInitArtVolume(&artVolume);
    AXARTInitArtPitch(&artPitch);
    AXARTInitArt3D(&art3D);
    AXARTInitArtRmt(&artRmt);
    AXARTInitArtFader(&artFader);
    soundAdded = false;
    spatialChanged = false;
    minDistance = 10.0f;
    maxDistance = 100.0f;
    position = CVector(0.0f, 0.0f, 0.0f);
    buffer = nullptr;
    nibbleOffset = playedNibbles = 0;
    half = 0;
    // -1 means no end of data is waiting to be applied; it can never equal half, which is 0 or 1.
    endHalf = -1;
    endAddress = 0;
}

// A buffer no larger than one half makes a ring that is never refilled, because processLocked
// skips it. Without a buffer the answer is 2.
int CWiiVoice::ringHalves() const
{
    return buffer && buffer->size <= CWiiSampleBuffer::kStreamHalfBytes ? 1 : 2;
}

// Nibbles 0 and 1 of every 16 (an 8-byte frame) are the frame's header.
static bool isSampleNibble(u32 address)
{
    // Offset 33 leaves 1, a header nibble; offset 34 leaves 2, the first sample of its frame.
    return (address & 15) >= 2;
}

// Binds a free slot to a buffer and an AX voice and prepares the addresses and decoder state; the
// hardware is given them later, in configure. The header is checked before a voice is acquired, so
// a bad sample costs no voice.
bool CWiiVoice::allocate(CWiiSampleBuffer* b, int allocateMode)
{
    ProfileScope profile(gTagVoiceAllocate);
    SInterruptsOff off;
    const DSPADPCM& h = b->header;
    const bool stream = (allocateMode & eModeStream) != 0;
    u32 first, last;
    b->getNibbles(&first, nullptr, false, -1);
    // The last nibble of the buffer, which makes last - first the largest offset a header may
    // name: 127 for 64 bytes.
    last = first + (u32)b->size * 2 - 1;
    // The addresses of a sample come from its file: a voice never plays
    // outside its buffer. Each names a sample's nibble, never one of the two
    // header nibbles a frame begins with, which the voice steps over: an end
    // there is never reached, and the voice would decode on past the buffer.
    if (h.format != AX_PB_FORMAT_ADPCM ||
        (!stream && (!isSampleNibble(h.ca) || h.ea < h.ca || h.ea > last - first || !isSampleNibble(h.ea) ||
                     !isSampleNibble(h.sa) || h.sa > h.ea))) {
        debugTextFunc(kSound, "CWiiVoice::allocate", "Sample addresses lie outside its buffer\n");
        return false;
    }
    // The slot travels as the voice's user context, which is how voiceCallback finds it again.
    axVoice = AXAcquireVoice(AX_PRIORITY_NODROP, voiceCallback, (uintptr_t)this);
    if (!axVoice) {
        debugTextFunc(kSound, "CWiiVoice::allocate", "Could not allocate hardware voice\n");
        return false;
    }
    buffer = b;
    addr.format = AX_PB_FORMAT_ADPCM;
    if (stream) {
        // Only a stream is entered as its buffer's voice, since only it must hear of arriving
        // data. Plain samples leave that link alone, so several voices can play one buffer.
        mode |= eModeStream;
        b->voice = this;
        // The voice circles the ring until applyStreamEnd sets a real end. Loop and start skip the
        // first frame's two header nibbles.
        addr.loopFlag = AX_PB_LOOP_ON;
        addr.loopAddress = addr.currentAddress = first + 2;
        b->getNibbles(nullptr, &addr.endAddress, true, -1);
    } else {
        // Playing starts where the header says it does (its start, for every
        // sample the builder writes) and the loop goes back to its loop start.
        addr.loopFlag = AX_PB_LOOP_OFF;
        // The header's addresses count from the start of the sample; the hardware wants absolute
        // ones.
        addr.loopAddress = first + h.sa;
        addr.currentAddress = first + h.ca;
        addr.endAddress = first + h.ea;
    }
    memcpy(adpcm.a, h.coef, sizeof adpcm.a);
    adpcm.gain = h.gain;
    adpcm.pred_scale = h.ps;
    adpcm.yn1 = h.yn1;
    adpcm.yn2 = h.yn2;
    // A loop goes on from the decoder's state at its first sample, which the
    // header keeps; from zeros every loop would begin with a jump. A stream
    // sets its own as each half arrives.
    memset(&adpcmLoop, 0, sizeof adpcmLoop);
    if (!stream) {
        adpcmLoop.loop_pred_scale = h.lps;
        adpcmLoop.loop_yn1 = h.lyn1;
        adpcmLoop.loop_yn2 = h.lyn2;
    }
    AXARTInitArtVolume(&artVolume);
    // A new voice starts at the loudest level until setVolume is called.
    artVolume.attenuation = kUnityDb10 << 16;
    AXARTInitArtPitch(&artPitch);
    AXARTInitArt3D(&art3D);
    nibbleOffset = playedNibbles = 0;
    half = 0;
    endHalf = -1;
    state |= eStateAllocated;
    return true;
}

// Called with interrupts disabled when the last chunk is requested. An end in the other half waits
// until processLocked sees the voice enter that half: set while half 1 plays, an end in half 0
// would lie behind the voice and take away the wrap that leads to it.
void CWiiVoice::learnStreamEnd(int endsIn, u32 address)
{
    endHalf = endsIn;
    endAddress = address;
    // The data's end in the half being played (a first load that holds the
    // whole data) counts at once.
    if (endsIn == half)
        applyStreamEnd();
}

// With interrupts disabled.
void CWiiVoice::applyStreamEnd()
{
    addr.endAddress = endAddress;
    // A ring of one half holds the whole data: a looping stream loops in it.
    addr.loopFlag = ringHalves() == 1 && (mode & eModeLoop) ? AX_PB_LOOP_ON : AX_PB_LOOP_OFF;
    // Before the first start it is enough to change addr, which configure hands over; a playing
    // voice must be told directly.
    if (axVoice && (state & eStatePlaying)) {
        AXSetVoiceEndAddr(axVoice, addr.endAddress);
        AXSetVoiceLoop(axVoice, addr.loopFlag);
    }
    endHalf = -1;
}

// Makes loaded bytes playable: flushes them to main memory, where the DSP reads, and marks the
// voice as having data, which start requires of a stream.
bool CWiiVoice::submitSampleBuffer(void* bytes, int count, bool, SampleLoadCallback consumed, void* userData,
                                   unsigned int)
{
    ProfileScope profile(gTagVoiceSubmit);
    DCFlushRange(bytes, count);
    // New data at the start of the ring brings a new first frame, and the voice loops back to it.
    // Its first byte is the frame's predictor and scale, which the hardware needs for the jump;
    // the loop's two history samples stay zero from allocate.
    if ((mode & eModeStream) && buffer && bytes == buffer->data) {
        SInterruptsOff off;
        adpcmLoop.loop_pred_scale = buffer->data[0];
        if (axVoice)
            AXSetVoiceAdpcmLoop(axVoice, &adpcmLoop);
    }
    // The callback is kept with the buffer, where process finds it. It shares userData with the
    // loaded callback, so setting it replaces the argument of both.
    if (consumed && buffer) {
        buffer->loadInfo.consumed = consumed;
        buffer->loadInfo.userData = userData;
    }
    state |= eStateBufferSubmitted;
    return true;
}

// With interrupts disabled: the AX voice set up to play, with its articulators.
void CWiiVoice::configure()
{
    // The routing is worked out afresh from the speaker volumes, where anything above zero counts
    // as on. start calls this only for a voice not yet playing, so volumes set later do not move a
    // running sound.
    mode &= ~(eModeRemotes | eModeTV);
    for (int r = 0; r < CWiiSoundDevice::kMaxRemotes; r++)
        if (speakerVolumes[eSpeakerRemote1 + r] > 0.0f)
            mode |= eModeRemote1 << r;
    if (speakerVolumes[eSpeakerTV] > 0.0f)
        mode |= eModeTV;
    AXARTInitSound(&artSound, axVoice, (u32)buffer->format.sampleRate);
    AXSetVoiceAddr(axVoice, &addr);
    AXSetVoiceAdpcm(axVoice, &adpcm);
    AXSetVoiceAdpcmLoop(axVoice, &adpcmLoop);
    AXSetVoiceType(axVoice, (mode & eModeStream) ? AX_PB_TYPE_STREAM : AX_PB_TYPE_NORMAL);
    AXARTAddArticulator(&artSound, &artVolume.art);
    AXARTAddArticulator(&artSound, &artPitch.art);
    // The 3D articulator is attached here and nowhere else. Marking the position as changed makes
    // the next process compute angles and distance even if nothing has moved.
    if (mode & eModeSpatial) {
        AXARTAddArticulator(&artSound, &art3D.art);
        spatialChanged = true;
    }
    if (mode & eModeRemotes) {
        AXSetVoiceRmtOn(axVoice, 1);
        AXPBRMTMIX mix = {};
        u16* v = &mix.vMain0;
        for (int r = 0; r < CWiiSoundDevice::kMaxRemotes; r++)
            if (mode & (eModeRemote1 << r))
                v[2 * r] = v[2 * r + 1] = 0x8000;
        AXSetVoiceRmtMix(axVoice, &mix);
        AXARTInitArtRmt(&artRmt);
        artRmt.on = 1;
        AXARTAddArticulator(&artSound, &artRmt.art);
    }
    // A voice not meant for the television is faded to -90.4 dB there. reset leaves the speaker
    // volumes at zero, so they must be set before the first start for a sound to be heard.
    if (!(mode & eModeTV)) {
        AXARTInitArtFader(&artFader);
        artFader.attenuation = kMinDb10 << 16;
        AXARTAddArticulator(&artSound, &artFader.art);
    }
    // From here the articulators act on the voice. soundAdded records that AXARTRemoveSound is
    // owed before the voice goes, whether by releaseVoice or voiceCallback.
    AXARTAddSound(&artSound);
    soundAdded = true;
}

// Also resumes a paused voice, in which case configure is skipped. Returns false when there is no
// AX voice or no buffer, as after stop.
bool CWiiVoice::start(unsigned int)
{
    ProfileScope profile(gTagVoiceStart);
    SInterruptsOff off;
    if (!axVoice || !buffer)
        return false;
    const bool stream = (mode & eModeStream) != 0;
    // Missing data is no failure: the start is noted as pending and true returned with the
    // hardware untouched. A later call, once the data is there, does the real start.
    if ((stream && !(state & eStateBufferSubmitted)) || (!stream && !(buffer->state & CSampleBuffer::eStateLoaded))) {
        state |= eStateStartPending;
        return true;
    }
    if (!stream) {
        submitSampleBuffer(buffer->data, buffer->size, false, nullptr, nullptr, 0);
        if (!(state & eStateBufferSubmitted))
            return false;
    }
    if (!(state & eStatePlaying))
        configure();
    AXSetVoiceState(axVoice, AX_PB_STATE_RUN);
    state = (state | eStatePlaying) & ~(eStateStartPending | eStatePaused);
    return true;
}

// Ends the sound for good but keeps the AX voice and the slot; both are held until releaseVoice.
// With the buffer gone, start fails and process does nothing.
bool CWiiVoice::stop()
{
    ProfileScope profile(gTagVoiceStop);
    SInterruptsOff off;
    if (axVoice)
        AXSetVoiceState(axVoice, AX_PB_STATE_STOP);
    // The link is cleared only if it names this voice, as the buffer may be the ring of another
    // one.
    if (buffer && buffer->voice == this)
        buffer->voice = nullptr;
    buffer = nullptr;
    state = (state | eStateFinished) & ~eStatePaused;
    return true;
}

// Succeeds even when there is nothing to change, for instance when pausing a voice that is not
// playing yet. A finished voice is refused.
bool CWiiVoice::pause(bool paused)
{
    ProfileScope profile(gTagVoicePause);
    SInterruptsOff off;
    if (!axVoice || (state & eStateFinished))
        return false;
    if (paused && (state & eStatePlaying) && !(state & eStatePaused)) {
        AXSetVoiceState(axVoice, AX_PB_STATE_STOP);
        // Pausing and reaching the end both leave the AX voice in the stop state; this bit is what
        // lets processLocked tell them apart.
        state |= eStatePaused;
    } else if (!paused && (state & eStatePaused)) {
        AXSetVoiceState(axVoice, AX_PB_STATE_RUN);
        state &= ~eStatePaused;
    }
    return true;
}

bool CWiiVoice::setLoopMode(bool loop)
{
    SInterruptsOff off;
    if (loop)
        mode |= eModeLoop;
    else
        mode &= ~eModeLoop;
    // A stream's hardware loop flag serves its ring, not the sound, so only the wish is stored;
    // applyStreamEnd reads it for a ring of one half.
    if (mode & eModeStream)
        return true;
    if (axVoice && (state & eStatePlaying))
        AXSetVoiceLoop(axVoice, loop ? AX_PB_LOOP_ON : AX_PB_LOOP_OFF);
    else
        addr.loopFlag = loop ? AX_PB_LOOP_ON : AX_PB_LOOP_OFF;
    return true;
}

// Must be set before the first start, since configure is where the 3D articulator is attached.
bool CWiiVoice::setSpatialMode(bool spatial)
{
    if (spatial)
        mode |= eModeSpatial;
    else
        mode &= ~eModeSpatial;
    return true;
}

bool CWiiVoice::setVolume(float volume)
{
    s32 db10;
    if (volume <= 0.0f)
        db10 = kMinDb10;
    else if (volume >= 1.0f)
        db10 = kUnityDb10;
    else
        db10 = (s32)(100.0 * log10((double)volume));
    SInterruptsOff off;
    artVolume.attenuation = db10 * 65536;
    return true;
}

// Turns a playing ratio into cents, cutting off the fraction: 1.5 gives 701. Ratios at or beyond
// 1/64 and 64 are clamped, which also keeps zero and negative values away from the logarithm.
bool CWiiVoice::setFrequency(float ratio)
{
    s32 cents;
    if (ratio <= 1.0f / 64.0f)
        cents = -kMaxCents;
    else if (ratio >= 64.0f)
        cents = kMaxCents;
    else
        cents = (s32)(1200.0 * log10((double)ratio) / log10(2.0));
    SInterruptsOff off;
    artPitch.cents = cents * 65536;
    return true;
}

// Just stores the position and marks it; the angles are computed in the next process, however
// often this is called in between.
bool CWiiVoice::setPosition(const CVector& p)
{
    SInterruptsOff off;
    position = p;
    spatialChanged = true;
    return true;
}

bool CWiiVoice::setMinMaxDist(float minimum, float maximum)
{
    // The maximum must exceed the minimum because spatialize divides by their difference. A
    // refused range leaves the old one in force.
    if (minimum < 0.0f || maximum < 0.0f || maximum <= minimum)
        return false;
    SInterruptsOff off;
    minDistance = minimum;
    maxDistance = maximum;
    spatialChanged = true;
    return true;
}

// Copies eSpeakerCount values whatever count is passed, so the array must hold that many.
// configure takes them up at the first start.
bool CWiiVoice::setSpeakerVolumes(const float* volumes, int)
{
    for (int i = 0; i < eSpeakerCount; i++)
        speakerVolumes[i] = volumes[i];
    return true;
}

int CWiiVoice::getPlaybackPosition()
{
    if (!buffer)
        return 0;
    // Nibbles are halved into bytes, which the format converts to samples. A voice that has
    // stopped has no buffer and reports 0.
    return buffer->format.bytesToSamples((int)((playedNibbles + nibbleOffset) / 2), -1);
}

// AX calls this when it takes a voice away. The comparison ignores a call for a voice the slot no
// longer holds.
void CWiiVoice::voiceCallback(AXVPB* ax)
{
    CWiiVoice* v = (CWiiVoice*)ax->userContext;
    if (!v || v->axVoice != ax)
        return;
    if (v->soundAdded) {
        AXARTRemoveSound(&v->artSound);
        v->soundAdded = false;
    }
    // Cleared before stop, so that neither stop nor a later releaseVoice touches a voice that AX
    // has already taken back.
    v->axVoice = nullptr;
    v->stop();
}

// With interrupts disabled.
void CWiiVoice::spatialize()
{
    const CWiiSoundDevice& d = wiiSoundDevice;
    // In floating point: the maximum distance squared overflows an integer
    // above 46340.
    const double range2 = (double)maxDistance * maxDistance;
    // The offsets to the enabled listeners within range are summed in each listener's own axes and
    // then averaged, so that several listeners share one direction and distance.
    CVector sum(0.0f, 0.0f, 0.0f);
    int counted = 0;
    for (int i = 0; i < d.listenerCount; i++) {
        const CWiiSoundDevice::SListener& l = d.listeners[i];
        if (!l.enabled)
            continue;
        const CVector delta(position.x - l.position.x, position.y - l.position.y, position.z - l.position.z);
        const double d2 = (double)delta.x * delta.x + (double)delta.y * delta.y + (double)delta.z * delta.z;
        if (d2 > range2)
            continue;
        const CVector x = l.orientation.getBodyXAxisInInertialSpace();
        const CVector y = l.orientation.getBodyYAxisInInertialSpace();
        const CVector z = l.orientation.getBodyZAxisInInertialSpace();
        // Projecting the offset onto the listener's axes turns a world direction into one relative
        // to where the listener faces.
        sum.x += delta.x * x.x + delta.y * x.y + delta.z * x.z;
        sum.y += delta.x * y.x + delta.y * y.y + delta.z * y.z;
        sum.z += delta.x * z.x + delta.y * z.y + delta.z * z.z;
        counted++;
    }
    // With no listener in range this stays at 1, the farthest, and the angles come out as 0.
    float distance = 1.0f;
    if (counted) {
        sum = CVector(sum.x / counted, sum.y / counted, sum.z / counted);
        const float r = sqrtf(sum.x * sum.x + sum.y * sum.y + sum.z * sum.z);
        if (r <= minDistance)
            distance = 0.0f;
        else if (r >= maxDistance)
            distance = 1.0f;
        else
            distance = (r - minDistance) / (maxDistance - minDistance);
    }
    // Keeps the distance handed on above zero: inside the minimum it becomes 0.01, squared 0.0001.
    if (distance <= 0.0f)
        distance = 0.01f;
    // The horizontal angle is measured from the listener's z axis towards x: a sound on +z has 0,
    // one on +x a quarter turn. The vertical angle is negative for a sound on the +y side.
    art3D.hAngle = atan2f(sum.x, sum.z);
    art3D.vAngle = -atan2f(sum.y, sqrtf(sum.x * sum.x + sum.z * sum.z));
    art3D.dist = distance * distance;
    // Zero closing speed means no Doppler shift, although the device stores the listeners'
    // velocities.
    art3D.closingSpeed = 0.0f;
    art3D.update = 1;
    spatialChanged = false;
}

// The consumed callback runs after processLocked has returned and restored interrupts, because the
// refill it asks for may be long work. A true result also guarantees that buffer is set.
void CWiiVoice::process(float)
{
    ProfileScope profile(gTagVoiceProcess);
    if (!processLocked())
        return;
    const SSampleAsyncLoadInfo& info = buffer->loadInfo;
    if (info.consumed)
        info.consumed(info.userData);
}

// Updates position, end and 3D state, and returns true just when a stream of two halves has left
// one of them.
bool CWiiVoice::processLocked()
{
    SInterruptsOff off;
    if (!axVoice || !(state & eStatePlaying) || (state & eStatePaused) || !buffer)
        return false;
    u32 first;
    buffer->getNibbles(&first, nullptr, false, -1);
    const u32 current = AXGetVoiceCurrentAddr(axVoice);
    nibbleOffset = current - first;
    // Paused voices were turned away above, so a stopped hardware voice here has reached its end.
    // It is only marked; whoever owns it must release it.
    if (axVoice->state == AX_PB_STATE_STOP) {
        state |= eStateFinished;
        return false;
    }
    if ((mode & eModeSpatial) && (spatialChanged || wiiSoundDevice.listenersChanged))
        spatialize();
    if (!(mode & eModeStream) || ringHalves() < 2)
        return false;
    // The half in play is compared with the hardware's address. process must therefore run at
    // least once while each half plays: a voice that has gone all the way round looks as if it
    // never left.
    u32 start, end;
    buffer->getNibbles(&start, &end, true, half);
    if (current >= start && current <= end)
        return false;
    // The voice has left the half it played: the stream may refill it.
    half ^= 1;
    // The voice has just entered the half that holds the data's end, so the end address now lies
    // ahead of it and can be set.
    if (half == endHalf)
        applyStreamEnd();
    playedNibbles += CWiiSampleBuffer::kStreamHalfBytes * 2;
    // A known total takes the count back by one length when the data has been played through, as
    // in a looping stream; a total of 0 lets it run on.
    const u32 total = (u32)buffer->loadInfo.totalBytes * 2;
    if (total > 0 && playedNibbles >= total)
        playedNibbles -= total;
    return true;
}

// ---- The device ----------------------------------------------------------------

CWiiSoundDevice::CWiiSoundDevice()
    : listenerCount(0), listenersChanged(false), speakers(), remoteMask(0), speakerAlarm(), alarmRunning(false),
      sampleHeapBlock(nullptr), axBlock(nullptr), exceededLast(0), exceededMax(0)
{
}

// Follows the sound mode of the console's settings. Mono keeps AX in stereo and leaves the folding
// to MIX; an unknown value falls back to stereo.
void CWiiSoundDevice::setOutputMode()
{
    switch (SCGetSoundMode()) {
    case 0:
        AXSetMode(AX_MODE_STEREO);
        MIXSetSoundMode(MIX_SOUND_MODE_MONO);
        break;
    case 2:
        AXSetMode(AX_MODE_SURROUND);
        MIXSetSoundMode(MIX_SOUND_MODE_SURROUND);
        break;
    default:
        AXSetMode(AX_MODE_STEREO);
        MIXSetSoundMode(MIX_SOUND_MODE_STEREO);
        break;
    }
}

// Waits for the reads the loader has begun into the sample memory: the
// memory must not go while they can still write into it.
static bool finishReads(CWiiSampleBuffer* buffers, int count)
{
    // Returns false when reads are still outstanding after 5000 rounds; the callers then must not
    // reuse or free the memory.
    for (int tries = 0; tries < 5000; tries++) {
        bool pending = false;
        for (int i = 0; i < count; i++) {
            CWiiSampleBuffer& b = buffers[i];
            // A cancelled read brings no callback to carry out the delayed release, so the mark is
            // dropped; both callers release the buffers themselves afterwards.
            if (b.reading() && b.cancelPendingReads())
                b.releaseAfterRead = false;
            pending = pending || b.reading();
        }
        if (!pending)
            return true;
        // The loader is driven from here, so that finished reads can deliver their callbacks and
        // clear the ids this loop waits on.
        gAsyncLoadManager->process();
        sleepThread(0.001);
    }
    return false;
}

// May be called again without kill: the two memory blocks are kept and reused, while buffers,
// voices and listeners start afresh. Running out of memory for either block is fatal.
bool CWiiSoundDevice::init()
{
    bool readsDone = finishReads(buffers, kMaxBuffers);
    for (CWiiSampleBuffer& b : buffers) {
        // With ids still set, release would only defer itself; clearing them makes it free the
        // slot now.
        b.requestId = b.tailRequestId = 0;
        b.releaseAfterRead = false;
        b.release();
    }
    for (CWiiVoice& v : voices)
        releaseVoice(&v);
    if (!sampleHeapBlock) {
        CHeapUse counted("sound sample heap");
        sampleHeapBlock = ourMemAlign2(32, kSampleHeapSize);
        if (!sampleHeapBlock)
            GTFO("[CWiiSoundDevice::init] Unable to allocate sample heap.");
        sampleHeap.init((unsigned)(uintptr_t)sampleHeapBlock, kSampleHeapSize, 32, kSampleHeapBlocks);
    } else if (readsDone) {
        // Skipped when a read never ended: it may still write to its old place, which a reset heap
        // could give to a new sample.
        sampleHeap.reset();
    }
    if (!axBlock) {
        CHeapUse counted("sound voices");
        axBlock = ourMemAlign2(32, kAxMemorySize);
        if (!axBlock)
            GTFO("[CWiiSoundDevice::init] Unable to allocate AX library memory.");
    }
    // The order matters: AX plays through AI, and MIX and AXART work on the voices of AX.
    AIInit(nullptr);
    AXInitSpecifyMem(kMaxVoices, axBlock);
    MIXInit();
    AXARTInit();
    setOutputMode();
    for (SListener& l : listeners) {
        l.enabled = false;
        l.position = CVector(0.0f, 0.0f, 0.0f);
        l.velocity = CVector(0.0f, 0.0f, 0.0f);
        l.orientation.identity();
    }
    setListenerCount(1);
    listenersChanged = false;
    AXARTSet3DDopplerScale(1.0f);
    AXARTSet3DDistanceScale(0.0625f);
    AXRegisterCallback(audioFrameCallback);
    AXRegisterExceedCallback(exceedCallback);
    remoteMask = 0;
    if (!alarmRunning)
        startSpeakerAlarm();
    // The menu of the HOME button plays its sound through the device's audio
    // callback (platform/wiihome.h).
    defaultAISoundCallback = AIRegisterDMACallback(nullptr);
    // Registering returns the callback that was in place, so null is swapped in to learn it and
    // the original goes straight back.
    AIRegisterDMACallback(defaultAISoundCallback);
    return true;
}

// Silences and frees everything in the order its users disappear: first the alarm that reads
// remote samples, then the voices, then the sample memory they played, and last the libraries with
// their block.
void CWiiSoundDevice::kill()
{
    stopSpeakerAlarm();
    AXRmtAdvancePtr(AXRmtGetSamplesLeft());
    for (CWiiVoice& v : voices) {
        if (v.holdsAxVoice())
            v.stop();
        releaseVoice(&v);
    }
    const bool readsDone = finishReads(buffers, kMaxBuffers);
    for (CWiiSampleBuffer& b : buffers) {
        b.requestId = b.tailRequestId = 0;
        b.releaseAfterRead = false;
        b.release();
    }
    sampleHeap.kill();
    // A read still under way would write into memory that has been given to someone else, so in
    // that case the block is abandoned instead of freed.
    if (readsDone)
        ourFree(sampleHeapBlock);
    else
        debugTextFunc(kSound, "CWiiSoundDevice::kill", "A read into sample memory never finished; the memory is kept\n");
    sampleHeapBlock = nullptr;
    AIReset();
    AXARTQuit();
    MIXQuit();
    AXQuit();
    // AX works inside this block, so it can go only after AXQuit.
    ourFree(axBlock);
    axBlock = nullptr;
    defaultAISoundCallback = nullptr;
    remoteMask = 0;
}

// Polls the voices that hold an AX voice and switches the remotes' speakers to match what they
// need. A paused voice does not keep a speaker on.
void CWiiSoundDevice::process(float dt)
{
    ProfileScope profile(gTagDeviceProcess);
    u32 mask = 0;
    for (CWiiVoice& v : voices) {
        if (!v.holdsAxVoice())
            continue;
        if (!(v.state & CVoice::eStatePaused))
            mask |= v.getRemoteFlags();
        v.process(dt);
    }
    // With no remote wanted any longer the alarm stops, and the samples left over are thrown away
    // so that they are not heard when a speaker next comes on.
    if (remoteMask && !mask) {
        stopSpeakerAlarm();
        AXRmtAdvancePtr(AXRmtGetSamplesLeft());
    } else if (!remoteMask && mask && !alarmRunning) {
        startSpeakerAlarm();
    }
    // Only changes are sent. If remotes 1 and 2 were in use and now 2 and 3 are, 1 is switched
    // off, 3 on, and 2 is left alone.
    if (mask != remoteMask) {
        for (int r = 0; r < kMaxRemotes; r++) {
            const u32 flag = CWiiVoice::eModeRemote1 << r;
            if ((mask & flag) && !(remoteMask & flag)) {
                // Switching on takes time; blocks are sent only after wiimoteOnCallback has
                // enabled the speaker.
                WPADControlSpeaker(r, WPAD_SPEAKER_ON, wiimoteOnCallback);
            } else if (!(mask & flag) && (remoteMask & flag)) {
                WPADControlSpeaker(r, WPAD_SPEAKER_OFF, nullptr);
                SInterruptsOff off;
                speakers[r].enabled = false;
            }
        }
        SInterruptsOff off;
        remoteMask = mask;
    }
    // Cleared after the loop over the voices, so each playing one has seen the change and
    // recomputed its direction.
    listenersChanged = false;
}

// Puts the listeners up to count back at the origin and enables them, so positions must be set
// again afterwards. A count out of range changes nothing.
void CWiiSoundDevice::setListenerCount(int count)
{
    if (count < 0 || count > kMaxListeners)
        return;
    SInterruptsOff off;
    listenerCount = count;
    for (int i = 0; i < count; i++) {
        listeners[i].enabled = true;
        listeners[i].position = CVector(0.0f, 0.0f, 0.0f);
        listeners[i].orientation.identity();
    }
}

void CWiiSoundDevice::setListenerEnabled(bool, int listener)
{
    // Enabling and disabling alike enable the listener, as the game has
    // always had it.
    if (listener >= 0 && listener < listenerCount)
        listeners[listener].enabled = true;
}

// A null argument leaves that part of the listener as it is. A change makes the playing spatial
// voices recompute in the next process.
void CWiiSoundDevice::setListener(const CVector* position, const CVector* velocity, const CMatrix* orientation,
                                  int listener)
{
    if (listener < 0 || listener >= listenerCount)
        return;
    SInterruptsOff off;
    SListener& l = listeners[listener];
    if (position) {
        l.position = *position;
        listenersChanged = true;
    }
    if (velocity) {
        l.velocity = *velocity;
        listenersChanged = true;
    }
    if (orientation) {
        l.orientation = *orientation;
        listenersChanged = true;
    }
}

CSampleBuffer* CWiiSoundDevice::allocateSample(CSampleFormat* format, int bytes, bool)
{
    ProfileScope profile(gTagDeviceAllocateSample);
    for (CWiiSampleBuffer& b : buffers) {
        // A released slot whose read is still arriving is passed over, because its memory is not
        // free yet.
        if (b.inUse() || b.releaseAfterRead)
            continue;
        // The search ends at the first failure: a wrong format or a full heap would fail in the
        // next slot just the same.
        if (!b.allocate(format, bytes)) {
            debugTextFunc(kSound, "CWiiSoundDevice::allocateSample",
                          "Could not allocate sample, error acquiring hardware resources\n");
            return nullptr;
        }
        return &b;
    }
    debugTextFunc(kSound, "CWiiSoundDevice::allocateSample", "Could not allocate sample, no free slots\n");
    return nullptr;
}

void CWiiSoundDevice::releaseSample(CSampleBuffer* buffer)
{
    ProfileScope profile(gTagDeviceReleaseSample);
    if (buffer)
        ((CWiiSampleBuffer*)buffer)->release();
}

CVoice* CWiiSoundDevice::allocateVoice(CSampleBuffer* buffer, int mode)
{
    ProfileScope profile(gTagDeviceAllocateVoice);
    CWiiSampleBuffer* b = (CWiiSampleBuffer*)buffer;
    if (!b || !b->holdsData()) {
        debugTextFunc(kSound, "CWiiSoundDevice::allocateVoice", "Could not allocate voice, sample buffer not allocated\n");
        return nullptr;
    }
    for (CWiiVoice& v : voices) {
        if (v.state != 0)
            continue;
        if (!v.allocate(b, mode)) {
            debugTextFunc(kSound, "CWiiSoundDevice::allocateVoice",
                          "Could not allocate voice, error acquiring hardware resources\n");
            // The slot goes back to state 0 so that a later call can take it.
            v.reset();
            return nullptr;
        }
        return &v;
    }
    debugTextFunc(kSound, "CWiiSoundDevice::allocateVoice", "Could not allocate voice, no free slots\n");
    return nullptr;
}

// Frees the slot from whatever state it is in: playing, stopped, or with its AX voice already
// taken away. Null is ignored.
void CWiiSoundDevice::releaseVoice(CVoice* voice)
{
    ProfileScope profile(gTagDeviceReleaseVoice);
    if (!voice)
        return;
    CWiiVoice* v = (CWiiVoice*)voice;
    SInterruptsOff off;
    if (v->axVoice) {
        // Stopped first, then taken from the articulators' list, then freed: AXARTServiceSounds
        // must not come across a sound whose voice is gone.
        AXSetVoiceState(v->axVoice, AX_PB_STATE_STOP);
        if (v->soundAdded)
            AXARTRemoveSound(&v->artSound);
        AXFreeVoice(v->axVoice);
    }
    // Otherwise a read that ends later would submit its data to a slot that may belong to another
    // sound.
    if (v->buffer && v->buffer->voice == v)
        v->buffer->voice = nullptr;
    v->reset();
}

// Each result is optional. The last two are not written, so callers must not read them back;
// before init the used sample bytes are 0.
void CWiiSoundDevice::getMemoryUsage(int* voiceBytes, int* bufferBytes, int* sampleBytesUsed, int* sampleBytesTotal,
                                     int*, int*)
{
    if (voiceBytes)
        *voiceBytes = kAxMemorySize + (int)sizeof voices;
    if (bufferBytes)
        *bufferBytes = (int)sizeof buffers;
    if (sampleBytesUsed)
        *sampleBytesUsed = sampleHeapBlock ? kSampleHeapSize - sampleHeap.getFreeBytes() : 0;
    if (sampleBytesTotal)
        *sampleBytesTotal = kSampleHeapSize;
}

void CWiiSoundDevice::renderDebug(CDisplayList* list)
{
    int voicesHeld = 0, buffersHeld = 0;
    for (const CWiiVoice& v : voices)
        voicesHeld += v.holdsAxVoice();
    for (const CWiiSampleBuffer& b : buffers)
        buffersHeld += b.holdsData();
    CSoundDebugPage page(list);
    page.title("Device");
    page.value("Allocated voices", "%d (of %d)", voicesHeld, (int)kMaxVoices);
    page.value("Allocated samples", "%d (of %d)", buffersHeld, (int)kMaxBuffers);
    page.title("DSP");
    const u32 maximum = AXGetMaxDspCycles(), cycles = AXGetDspCycles();
    page.value("Max Cycles", "%d", (int)maximum);
    page.valueIn(cycles > maximum ? (u32)CSoundDebugPage::kAlertColour : (u32)CSoundDebugPage::kTextColour, "Cycles",
                 "%d", (int)cycles);
    page.value("Exceeded Last", "%d", (int)exceededLast);
    page.value("Exceeded Max", "%d", (int)exceededMax);
}

// ---- The hardware's callbacks -----------------------------------------------------------

void CWiiSoundDevice::audioFrameCallback()
{
    ProfileScope profile(gTagDeviceAudioFrame);
    // Called by AX for each audio frame. The volumes, pitches and 3D values the voices have set
    // reach the hardware here, which is why their setters disable interrupts while writing.
    AXARTServiceSounds();
    MIXUpdateSettings();
}

void CWiiSoundDevice::exceedCallback(u32 cycles)
{
    wiiSoundDevice.exceededLast = cycles;
    if (cycles > wiiSoundDevice.exceededMax)
        wiiSoundDevice.exceededMax = cycles;
}

// Sets a periodic alarm starting now. Callers check alarmRunning first, as the alarm must not be
// created again while it is active.
void CWiiSoundDevice::startSpeakerAlarm()
{
    SInterruptsOff off;
    OSCreateAlarm(&speakerAlarm);
    OSSetPeriodicAlarm(&speakerAlarm, OSGetTime(), OSNanosecondsToTicks(kSpeakerPeriodNs), updateRemoteSpeakers);
    alarmRunning = true;
}

void CWiiSoundDevice::stopSpeakerAlarm()
{
    SInterruptsOff off;
    OSCancelAlarm(&speakerAlarm);
    alarmRunning = false;
}

void CWiiSoundDevice::wiimoteOnCallback(s32 remote, s32 result)
{
    // If the speaker could not be switched on it stays disabled, and updateRemoteSpeakers passes
    // it over.
    if (result != WPAD_ERR_NONE || remote < 0 || remote >= kMaxRemotes)
        return;
    {
        SInterruptsOff off;
        SRemoteSpeaker& s = wiiSoundDevice.speakers[remote];
        // The encoder carries state from block to block, so a speaker that comes on starts with a
        // cleared one and a block flagged as the first.
        s.firstBlock = true;
        memset(&s.encoder, 0, sizeof s.encoder);
        s.enabled = true;
    }
    WPADControlSpeaker(remote, WPAD_SPEAKER_PLAY, nullptr);
}

void CWiiSoundDevice::updateRemoteSpeakers(OSAlarm*, OSContext*)
{
    CWiiSoundDevice& d = wiiSoundDevice;
    // Nothing is sent until a whole block is ready; the samples stay queued for the next alarm.
    if (AXRmtGetSamplesLeft() < kRemoteBlockSamples)
        return;
    for (int r = 0; r < kMaxRemotes; r++) {
        SRemoteSpeaker& s = d.speakers[r];
        // Fetching does not move the read position. The remotes share it, and it advances once
        // after the loop, so they stay in step.
        AXRmtGetSamples(r, s.samples, kRemoteBlockSamples);
        if (!(d.remoteMask & (CWiiVoice::eModeRemote1 << r)) || !s.enabled)
            continue;
        SInterruptsOff off;
        // A remote that cannot take data now loses this block, as the position moves on
        // regardless; sound is dropped rather than delayed.
        if (!WPADCanSendStreamData(r))
            continue;
        // The encoder packs two samples into a byte, so 40 samples make 20 bytes.
        u8 data[kRemoteBlockSamples / 2];
        WENCGetEncodeData(&s.encoder, s.firstBlock ? WENC_FLAG_FIRST : WENC_FLAG_CONT, s.samples, kRemoteBlockSamples,
                          data);
        s.firstBlock = false;
        WPADSendStreamData(r, data, sizeof data);
    }
    AXRmtAdvancePtr(kRemoteBlockSamples);
}

// Still goes through kill's wait for reads already begun, so it can take a while to return.
void killSoundImmediately()
{
    wiiSoundDevice.kill();
}
