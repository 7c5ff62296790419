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

int CChunkDecoder::convertData(CInStream& in, COutStream& out)
{
    for (;;) {
        // What was decoded before bad data still goes out first.
        int r = output.flush(out);
        if (r != 1 || failed)
            return failed && r == 1 ? 0 : r;
        r = decodeChunk();
        if (r == 0)
            failed = 1;
        if (failed || output.room() == 0)
            continue;
        if (r == kDone)
            return output.flush(out);
        r = input.refill(in);
        if (r != 1)
            return r == -1 ? output.flush(out) : 0;
    }
}

int CChunkDecoder::end(COutStream& out)
{
    for (;;) {
        int r = output.flush(out);
        if (r != 1 || failed)
            return failed && r == 1 ? 0 : r;
        r = decodeChunk();
        if (r == 0)
            failed = 1;
        else if (output.room() > 0)
            break;
    }
    int r = output.flush(out);
    return r == 1 ? finish(out) : r;
}
