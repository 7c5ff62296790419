/*
 * Runs data through codecs in two ways: down a chain of stages, and as an input stream that
 * decodes on demand. In the chain, convertData lets stage 0 fill the first buffer and pipeData
 * moves bytes on from buffer to buffer; end calls pipeData again to finish the stages in order.
 * The stream keeps one buffer that fillBuffer refills from the decoder, and its reads and seeks
 * work on it. Both rely on the codec results 0 for failure, 1 for input used up or end done, and 2
 * for output full.
 */
#include "core/codec/pipe.h"

#include <stdarg.h>
#include <string.h>

#include "core/io/woxstream_memory.h"
#include "core/memory/gtfo.h"
#include "core/memory/profile.h"

namespace {

ProfileTag gTagPipeRead("CInStreamPipe_read");
ProfileTag gTagPipeSeek("CInStreamPipe_seek");

// Forwards to another output stream and counts what it took, so the chain
// can tell whether its last stage made progress.
class COutStreamTally : public COutStream {
public:
    explicit COutStreamTally(COutStream& target) : target(target), taken(0) {}
    int putChar(unsigned char c) override
    {
        int r = target.putChar(c);
        // A result of 0 or more means the byte was taken. Refusals go back uncounted and
        // unchanged, so the stage can tell a full output from a failure.
        if (r >= 0)
            taken++;
        return r;
    }
    int write(const void* buf, int n) override
    {
        int r = target.write(buf, n);
        if (r > 0)
            taken += r;
        return r;
    }
    int seek(int offset, int origin) override { return target.seek(offset, origin); }
    int tell() override { return target.tell(); }

    COutStream& target;
    int taken;
};

} // namespace

// ---- Chain ----------------------------------------------------------------------

CPipeCodec::CPipeCodec() : stageCount(0), codecs(nullptr), buffers(nullptr), fills(nullptr), endedCount(0) {}

CPipeCodec::~CPipeCodec()
{
    setCodecs(0);
}

void CPipeCodec::releaseStages()
{
    for (int i = 0; i < stageCount; i++)
        releaseCodec(codecs[i]);
}

void CPipeCodec::setCodecs(int count, ...)
{
    // The old stageCount still says how many codecs and buffers exist, so both are released before
    // it is overwritten. With an unchanged count the arrays themselves are kept for the new
    // codecs.
    if (codecs) {
        releaseStages();
        if (count != stageCount || count == 0) {
            codecFree(codecs);
            codecs = nullptr;
        }
    }
    if (buffers && (count != stageCount || count < 2)) {
        for (int i = 0; i < stageCount - 1; i++)
            codecFree(buffers[i]);
        codecFree(buffers);
        codecFree(fills);
        buffers = nullptr;
        fills = nullptr;
    }
    stageCount = count;
    endedCount = 0;
    if (count == 0)
        return;
    if (!codecs) {
        codecs = (CCodec**)codecAlloc(count * (int)sizeof(CCodec*));
        if (!codecs)
            GTFO("Out of codec memory");
    }
    va_list args;
    va_start(args, count);
    for (int i = 0; i < count; i++) {
        // Both values of a pair are read as int, and nothing checks how many were passed: fewer
        // than count pairs is undefined behaviour.
        int kind = va_arg(args, int);
        int compress = va_arg(args, int);
        codecs[i] = getCodec((ECodec)kind, compress != 0);
        if (!codecs[i])
            GTFO("Error allocating codec type %d", kind);
    }
    va_end(args);
    // Buffers lie between stages: 3 stages need 2, a single stage none.
    if (count >= 2 && !buffers) {
        buffers = (u8**)codecAlloc((count - 1) * (int)sizeof(u8*));
        fills = (int*)codecAlloc((count - 1) * (int)sizeof(int));
        if (!buffers || !fills)
            GTFO("Out of codec memory");
        for (int i = 0; i < count - 1; i++) {
            buffers[i] = (u8*)codecAlloc(kPipeBufferSize);
            if (!buffers[i])
                GTFO("Out of codec memory");
            fills[i] = 0;
        }
    }
}

void CPipeCodec::start()
{
    for (int i = 0; i < stageCount; i++)
        codecs[i]->start();
    // With no stages the bound is -1, so the null fills is not touched.
    for (int i = 0; i < stageCount - 1; i++)
        fills[i] = 0;
    endedCount = 0;
}

// Gives stage i the filled part of the buffer before it and reports the codec's own result. Input
// taken counts as progress even when no output came, since a stage may hold bytes back.
int CPipeCodec::runStage(int i, COutStream& out, bool* progress)
{
    CInStreamMemory input(buffers[i - 1], fills[i - 1]);
    int r = codecs[i]->convertData(input, out);
    int consumed = input.tell();
    if (consumed > 0) {
        // The unread rest moves to the front so that the free space stays in one piece at the end.
        // With 2048 bytes filled and 1500 read, 548 move down; the two ranges can overlap, hence
        // memmove.
        memmove(buffers[i - 1], buffers[i - 1] + consumed, fills[i - 1] - consumed);
        fills[i - 1] -= consumed;
        *progress = true;
    }
    return r;
}

// Alternates between filling the first buffer from the input and draining the chain, until the
// input is used up, the output is full or a stage fails.
int CPipeCodec::convertData(CInStream& in, COutStream& out)
{
    if (stageCount == 0)
        return CCodec::convertData(in, out);
    if (stageCount == 1)
        return codecs[0]->convertData(in, out);
    for (;;) {
        bool usedUp = false;
        bool progress = false;
        if (fills[0] < kPipeBufferSize) {
            COutStreamMemory first(buffers[0] + fills[0], kPipeBufferSize - fills[0]);
            int r = codecs[0]->convertData(in, first);
            if (r == 0)
                return 0;
            fills[0] += first.tell();
            progress = first.tell() > 0;
            usedUp = r == 1;
        }
        bool moved = false;
        int r = pipeData(out, false, &moved);
        if (r != 1)
            return r;
        // Bytes may still wait in the buffers or inside the stages here; end brings them out.
        if (usedUp)
            return 1;
        if (!progress && !moved)
            return 0;   // no stage takes or gives anything: the chain is stuck
    }
}

int CPipeCodec::end(COutStream& out)
{
    if (stageCount == 0)
        return 1;
    if (stageCount == 1)
        return codecs[0]->end(out);
    return pipeData(out, true);
}

// Makes passes over the stages, first to last, until one moves nothing or all have ended.
// endedCount is kept between calls, so an end that returned 2 for a full output resumes at the
// same stage. Finishing 3 stages takes it from 0 to 3: each stage ends only after the one before
// it has ended and the buffer between them is empty.
int CPipeCodec::pipeData(COutStream& out, bool finishing, bool* moved)
{
    const int n = stageCount;
    bool progress = true;
    while (endedCount < n && progress) {
        progress = false;
        // Stage 0 has no buffer before it, so it can end at once. A result of 2 leaves endedCount
        // at 0, and its end is called again once the next stage has made room.
        if (finishing && endedCount == 0 && fills[0] < kPipeBufferSize) {
            COutStreamMemory first(buffers[0] + fills[0], kPipeBufferSize - fills[0]);
            int r = codecs[0]->end(first);
            if (r == 0)
                return 0;
            fills[0] += first.tell();
            if (first.tell() > 0)
                progress = true;
            if (r == 1) {
                endedCount = 1;
                progress = true;
            }
        }
        for (int i = endedCount > 1 ? endedCount : 1; i <= n - 2; i++) {
            // A full buffer must first be drained by the stage after it, which runs later in this
            // same pass.
            if (fills[i] >= kPipeBufferSize)
                continue;
            COutStreamMemory middle(buffers[i] + fills[i], kPipeBufferSize - fills[i]);
            int r = runStage(i, middle, &progress);
            if (r == 0)
                return 0;
            if (r == 1 && endedCount == i && fills[i - 1] == 0) {
                // The end writes behind what convertData just put into the same stream, so the
                // order holds and fills[i] is raised once for both.
                r = codecs[i]->end(middle);
                if (r == 0)
                    return 0;
                if (r == 1) {
                    endedCount++;
                    progress = true;
                }
            }
            fills[i] += middle.tell();
            if (middle.tell() > 0)
                progress = true;
        }
        if (endedCount <= n - 1) {
            // The caller's stream may already hold bytes from earlier, so a fresh tally counts
            // just what this pass adds.
            COutStreamTally last(out);
            int r = runStage(n - 1, last, &progress);
            if (last.taken > 0)
                progress = true;
            if (r == 0)
                return 0;
            if (r == 2) {
                if (moved)
                    *moved = true;
                return 2;
            }
            if (endedCount == n - 1 && fills[n - 2] == 0) {
                r = codecs[n - 1]->end(last);
                if (r == 0)
                    return 0;
                if (r == 2)
                    return 2;
                endedCount = n;
                progress = true;
            }
        }
        if (progress && moved)
            *moved = true;
    }
    // Without finishing, a pass that moves nothing just means more input is needed. When finishing
    // no more will come, so a stage that has not ended is fatal.
    if (finishing && endedCount < n)
        GTFO("Weirdness in piped decompression");
    return 1;
}

// ---- Decoding input stream ------------------------------------------------------

CInStreamPipe::CInStreamPipe()
    : codec(nullptr), source(nullptr), owns(0), buffer(nullptr), bufferSize(0), count(0), readIndex(0),
      position(0), ended(0), logicalSize(-1)
{
}

CInStreamPipe::~CInStreamPipe()
{
    close();
}

// Closes what was open before, so a stream object can be opened again. The logical size goes back
// to unknown and must be set after this call.
void CInStreamPipe::open(CCodec* newCodec, CInStream* newSource, int ownsBoth, int size)
{
    close();
    codec = newCodec;
    source = newSource;
    owns = ownsBoth;
    bufferSize = size;
    buffer = (u8*)codecAlloc(size);
    if (!buffer)
        GTFO("CInStreamPipe::open - out of memory for %d byte buffer", size);
    count = 0;
    readIndex = 0;
    position = 0;
    ended = 0;
    logicalSize = -1;
    codec->start();
}

int CInStreamPipe::close()
{
    if (codec && owns)
        releaseCodec(codec);
    if (source && owns)
        delete source;
    codecFree(buffer);
    codec = nullptr;
    source = nullptr;
    buffer = nullptr;
    owns = 0;
    bufferSize = 0;
    count = 0;
    readIndex = 0;
    position = 0;
    ended = 0;
    logicalSize = -1;
    return 1;
}

// Replaces the whole buffer with the next decoded bytes; the old ones are lost, so callers come
// here only when they are read out. Returns 0 with at least one byte, or -1 at the end.
int CInStreamPipe::fillBuffer()
{
    count = 0;
    readIndex = 0;
    if (ended)
        return -1;
    COutStreamMemory out(buffer, bufferSize);
    int r = codec->convertData(*source, out);
    if (r == 0)
        GTFO("Codec failure in CInStreamPipe");
    // The source is used up, but the decoder may still hold output. If its end returns 2, ended
    // stays 0 and the next fill calls it again.
    if (r == 1) {
        r = codec->end(out);
        if (r == 0)
            GTFO("Codec failure in CInStreamPipe");
        if (r == 1)
            ended = 1;
    }
    count = out.tell();
    return count > 0 ? 0 : -1;
}

int CInStreamPipe::getChar()
{
    int c = peek();
    if (c >= 0) {
        readIndex++;
        position++;
    }
    return c;
}

int CInStreamPipe::peek()
{
    if (!buffer)
        return -2;
    if (logicalSize >= 0 && position >= logicalSize)
        return -1;
    if (readIndex >= count) {
        int r = fillBuffer();
        if (r < 0)
            return r;
    }
    return buffer[readIndex];
}

// Steps back over a byte still in the buffer and ignores the argument. Right after a refill
// readIndex is 0 and it fails with 0.
int CInStreamPipe::ungetChar(int)
{
    if (!buffer || readIndex == 0)
        return 0;
    readIndex--;
    position--;
    return 1;
}

int CInStreamPipe::read(void* data, int n)
{
    // Each return below needs its own PROFILE_EXIT to match this.
    PROFILE_ENTER(gTagPipeRead);
    if (!buffer) {
        PROFILE_EXIT(gTagPipeRead);
        return -2;
    }
    // At or past the logical end n becomes 0, and the read returns 0, not -1.
    if (logicalSize >= 0 && n > logicalSize - position)
        n = logicalSize - position > 0 ? logicalSize - position : 0;
    int copied = 0;
    int result = 0;
    while (copied < n) {
        if (readIndex >= count) {
            int r = fillBuffer();
            if (r < -1) {
                result = r;
                break;
            }
            if (r == -1)
                break;
        }
        int k = count - readIndex < n - copied ? count - readIndex : n - copied;
        if (data)
            memcpy((u8*)data + copied, buffer + readIndex, k);
        readIndex += k;
        position += k;
        copied += k;
    }
    if (result == 0)
        result = copied > 0 || n == 0 ? copied : -1;
    PROFILE_EXIT(gTagPipeRead);
    return result;
}

// Seeks there, peeks and seeks back. If that replaced the buffer, the way back decodes again from
// the source's start.
int CInStreamPipe::getCharAt(int pos)
{
    if (!buffer)
        return -2;
    int saved = position;
    if (!seek(pos, 0))
        return -1;
    int c = peek();
    seek(saved, 0);
    return c;
}

// Leaves the buffer empty, so the next peek decodes from the new position. On a shortfall position
// holds what was reached, and the caller must restore the old place.
int CInStreamPipe::decodeTo(int target)
{
    source->seek(0, 0);
    codec->start();
    count = readIndex = 0;
    ended = 0;
    position = 0;
    if (target == 0)
        return 1;
    int skipped = codec->skipData(*source, target, false);
    if (skipped > 0)
        position = skipped;
    return skipped == target;
}

int CInStreamPipe::seek(int offset, int origin)
{
    PROFILE_ENTER(gTagPipeSeek);
    // Wider than int, so that position plus offset cannot overflow before the range check.
    long long target;
    switch (origin) {
    case 0:
        target = offset;
        break;
    case 1:
        target = (long long)position + offset;
        break;
    case 2:
        if (logicalSize < 0)
            GTFO("Tried to SEEK_END on a CInStreamPipe without giving it the logical file size");
        target = (long long)logicalSize + offset;
        break;
    default:
        PROFILE_EXIT(gTagPipeSeek);
        return 0;
    }
    int result = 1;
    if (!buffer || target < 0 || target > 0x7fffffff || (logicalSize >= 0 && target > logicalSize)) {
        result = 0;
    } else if (readIndex + (target - position) >= 0 && readIndex + (target - position) <= count) {
        // The target lies in the buffer. At position 3000 with readIndex 952 and count 2048,
        // target 2500 gives index 452, and 4096 gives 2048, the end, where the next peek refills.
        // Target 2000 would give -48 and needs a restart.
        readIndex += (int)(target - position);
        position = (int)target;
    } else if (target < position) {
        int old = position;
        if (!decodeTo((int)target)) {
            decodeTo(old);
            result = 0;
        }
    } else {
        // The decoder is already ahead of position by the unread bytes, so these are taken off.
        // From position 3000 with 1096 unread, target 5000 leaves 904 to skip.
        int ahead = count - readIndex;
        int want = (int)(target - position) - ahead;
        int old = position;
        count = readIndex = 0;
        ended = 0;
        int skipped = codec->skipData(*source, want, false);
        if (skipped == want) {
            position = (int)target;
        } else {
            // The bytes at the old position are gone from the buffer; decode
            // back to them so the stream stays where it was.
            decodeTo(old);
            result = 0;
        }
    }
    PROFILE_EXIT(gTagPipeSeek);
    return result;
}

int CInStreamPipe::ok()
{
    if (!buffer || !codec || !source)
        return 0;
    return source->ok();
}

int CInStreamPipe::eof()
{
    if (!buffer || !codec || !source)
        return -1;
    // The logical size comes first: a decoder may have made bytes beyond it
    // (other encoders' padding of a last byte decodes into extra symbols).
    if (logicalSize >= 0 && position >= logicalSize)
        return 1;
    if (readIndex < count)
        return 0;
    // A 0 does not promise another byte: the end may only show at the next fill.
    return ended;
}
