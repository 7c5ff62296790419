/*
 * Moves data through two fixed staging chunks so that a decoder sees only memory. drive is the
 * loop behind convertData and end: it flushes the output chunk, has decodeChunk fill it again, and
 * refills the input chunk once the decoder stalls with output room to spare. The positions in both
 * chunks and the failed flag carry over between calls, so start must reset them before a new
 * stream.
 */
#include "core/codec/chunks.h"

#include <string.h>

int SChunkInput::refill(CInStream& in)
{
    if (pos > 0) {
        memmove(bytes, bytes + pos, end - pos);
        end -= pos;
        pos = 0;
    }
    if (end == kCodecChunk)
        return -1;
    int n = in.read(bytes + end, kCodecChunk - end);
    if (n < -1)
        return 0;
    if (n <= 0)
        return -1;
    end += n;
    return 1;
}

int SChunkOutput::flush(COutStream& out)
{
    if (start == end) {
        start = end = 0;
        return 1;
    }
    int n = out.write(bytes + start, end - start);
    if (n < -1)
        return 0;
    if (n <= 0)
        return 2;
    start += n;
    if (start < end)
        return 2;
    start = end = 0;
    return 1;
}

void CChunkDecoder::start()
{
    input.reset();
    output.reset();
    failed = 0;
}

int CChunkDecoder::decodeChunk()
{
    const u8* src = input.bytes + input.pos;
    u8* dst = output.bytes + output.end;
    int r = decodeSpan(src, input.bytes + input.end, dst, output.bytes + kCodecChunk);
    input.pos = (int)(src - input.bytes);
    output.end = (int)(dst - output.bytes);
    return r;
}

int CChunkDecoder::decodeBuffer(const void* srcData, int& srcSize, void* dstData, int& dstSize)
{
    const u8* src = (const u8*)srcData;
    const u8* srcEnd = src + srcSize;
    u8* dst = (u8*)dstData;
    u8* dstEnd = dst + dstSize;
    int r = decodeSpan(src, srcEnd, dst, dstEnd);
    srcSize = (int)(srcEnd - src);
    dstSize = (int)(dstEnd - dst);
    return r;
}

int CChunkDecoder::drive(CInStream* in, COutStream& out)
{
    for (;;) {
        // What was decoded before bad data still goes out first.
        int r = output.flush(out);
        // With failed set, a full output still returns 2; the 0 comes only once the staged bytes
        // are out.
        if (r != 1 || failed)
            return failed && r == 1 ? 0 : r;
        r = decodeChunk();
        if (r == 0) {
            failed = 1;
            continue;
        }
        // With no room left the decoder may have stopped for that alone, so the loop flushes and
        // decodes again before asking for input.
        if (output.room() == 0)
            continue;
        if (r == kDone || !in)
            break;
        r = input.refill(*in);
        if (r == 0)
            return 0;
        if (r == -1)
            break;   // the input available now is used up
    }
    int r = output.flush(out);
    return r != 1 || in ? r : finish(out);
}
