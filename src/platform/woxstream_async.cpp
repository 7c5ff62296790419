/*
 * Keeps stored bytes arriving ahead of the consumer by refilling whichever half of the buffer is
 * of least use. poll() is the one place that collects and issues reads, and peek, read and seek
 * call it too. Reading ahead follows rawPosition and lookahead, while the consumer follows
 * position; the two positions are equal for a plain file, but for a compressed one
 * decodeToPosition moves stored bytes through the codec into a small window. Until open succeeds,
 * and again after close, the empty physical name makes the other operations refuse or do nothing.
 */
#include "platform/woxstream_async.h"

#include <string.h>

#include "core/codec/codec.h"
#include "core/io/woxstream_memory.h"
#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"
#include "core/memory/woxiheap.h"
#include "platform/system.h"

namespace {

const int kDecodedWindow = 2048;

int minOf(int a, int b)
{
    return a < b ? a : b;
}

} // namespace

// The pointers and the handle are set first because close() releases whatever they hold.
CInStreamFileAsync::CInStreamFileAsync()
    : ownedBlock(nullptr), readHandle(0), decoder(nullptr), decoded(nullptr)
{
    close();
}

CInStreamFileAsync::~CInStreamFileAsync()
{
    close();
}

int CInStreamFileAsync::close()
{
    // The request is closed before the buffer is freed, because a read in flight has that buffer
    // as its destination. A buffer supplied by the caller is not in ownedBlock and stays the
    // caller's.
    if (readHandle)
        asyncLoadClose(readHandle);
    readHandle = 0;
    ourFree(ownedBlock);
    ownedBlock = nullptr;
    releaseCodec(decoder);
    decoder = nullptr;
    ourFree(decoded);
    decoded = nullptr;
    // Clearing the record empties physicalName, which is what ok() tests.
    memset(&info, 0, sizeof info);
    position = length = halfSize = pollSlack = 0;
    for (SHalf& h : halves) {
        h.data = nullptr;
        h.count = 0;
        h.filePosition = 0;
    }
    fillingHalf = -1;
    readPosition = readSize = 0;
    lookahead = 0;
    rawPosition = 0;
    decodedStart = decodedCount = 0;
    decoderEnded = false;
    truncated = false;
    return 1;
}

bool CInStreamFileAsync::open(const SFileInfo& file, int bufferSize, void* buffer, int slack)
{
    close();
    // A record without readable bytes (a damaged archive entry) does not open.
    if (file.storedSize < 0 || file.uncompressedSize < 0)
        return false;
    if (file.compressionType != 0) {
        if (!getCompressionTypeName(file.compressionType)) {
            debugPrintf("CInStreamFileAsync: unknown compression type %d in %s\n", file.compressionType, file.name);
            return false;
        }
        decoder = getCompressor((ECompressionType)file.compressionType, false);
        if (!decoder)
            GTFO("Out of memory allocating decompression codec");
        decoded = (u8*)ourMalloc(kDecodedWindow);
        if (!decoded)
            GTFO("Out of memory");
        decoder->start();
    }
    // Each half needs at least one byte. An odd size leaves the last byte unused.
    if (bufferSize < 2)
        GTFO("CInStreamFileAsync buffer of %d bytes is too small", bufferSize);
    if (!buffer) {
        buffer = ownedBlock = ourMalloc(bufferSize);
        if (!buffer)
            GTFO("Out of memory");
    }
    halfSize = bufferSize / 2;
    halves[0].data = (u8*)buffer;
    halves[1].data = (u8*)buffer + halfSize;
    // pollWanted needs lookahead + slack below a half, which such a slack could never satisfy, so
    // read() would stop fetching early.
    if (slack >= halfSize) {
        debugPrintf("WARNING: Fixing Async File Read Poll Slack Size\n");
        slack = 0;
    }
    pollSlack = slack;
    info = file;
    length = info.uncompressedSize;
    // For a plain file rawLength() must equal length, since both positions then count the same
    // bytes.
    if (!decoder)
        info.storedSize = info.uncompressedSize;
    return true;
}

int CInStreamFileAsync::ok()
{
    return info.physicalName[0] != 0;
}

int CInStreamFileAsync::eof()
{
    if (!ok())
        return -1;
    return position >= length || truncated;
}

int CInStreamFileAsync::getCharAt(int pos)
{
    GTFO("CInStreamFileAsync does not support getCharAt");
}

// Follows the halves from rawPosition until a gap. With halves holding 0 to 1023 and 1024 to 2047
// and rawPosition 1000, p goes to 1024, then 2048, and lookahead is 1048. The pass repeats because
// the second half may hold the earlier bytes.
void CInStreamFileAsync::computeLookaheadSize()
{
    int p = rawPosition;
    for (bool moved = true; moved;) {
        moved = false;
        for (const SHalf& h : halves) {
            if (h.count > 0 && h.filePosition <= p && p < h.filePosition + h.count) {
                p = h.filePosition + h.count;
                moved = true;
            }
        }
    }
    lookahead = p - rawPosition;
}

int CInStreamFileAsync::halfHolding(int pos) const
{
    for (int i = 0; i < 2; i++)
        if (halves[i].count > 0 && halves[i].filePosition <= pos && pos < halves[i].filePosition + halves[i].count)
            return i;
    return -1;
}

bool CInStreamFileAsync::pollWanted(int slack) const
{
    return lookahead + slack < halfSize && !readHandle && rawPosition + lookahead < rawLength();
}

void CInStreamFileAsync::poll()
{
    if (!ok())
        return;
    if (readHandle) {
        int status = asyncLoadGetStatus(readHandle);
        if (status == 1 || status == eAsyncReadBusy)
            return;
        if (status != eAsyncReadComplete)
            GTFO("Error with async read request from '%s' in '%s'", info.name, info.physicalName);
        asyncLoadClose(readHandle);
        readHandle = 0;
        // The half had count 0 while it was being filled, so unfinished bytes could not be handed
        // out. It becomes readable only here.
        halves[fillingHalf].filePosition = readPosition;
        halves[fillingHalf].count = readSize;
        fillingHalf = -1;
        computeLookaheadSize();
    }
    if (lookahead >= halfSize || rawPosition + lookahead >= rawLength())
        return;
    int chosen = -1;
    // An empty half is taken first, then one lying wholly behind rawPosition. If both still hold
    // bytes ahead, as after a seek back, the later one is given up because the consumer reaches
    // the earlier one first.
    for (int i = 0; i < 2 && chosen < 0; i++)
        if (halves[i].count == 0)
            chosen = i;
    for (int i = 0; i < 2 && chosen < 0; i++)
        if (halves[i].filePosition + halves[i].count <= rawPosition)
            chosen = i;
    if (chosen < 0)
        chosen = halves[1].filePosition > halves[0].filePosition ? 1 : 0;
    // The half is emptied before the recount, so the new read starts at the first byte missing
    // without it.
    halves[chosen].count = 0;
    computeLookaheadSize();
    // The disc reads whole 32-byte units and pads every file to them, and a
    // read that is not made of them is bounced by the platform: the read
    // starts on the unit that holds its first byte (the few bytes before it
    // are read again), and asks for its last unit whole when the half has
    // room. The padding past the data is not counted.
    int start = rawPosition + lookahead;
    // With offset 0 and start 1000, skip is 8 and the read starts at 992. With offset 100 and
    // start 10, skip is 14, which would reach before the file, so start stays.
    const int skip = (info.offset + start) & 31;
    if (skip <= start)
        start -= skip;
    int size = minOf(rawLength() - start, halfSize);
    int request = size;
    // For an aligned start, a size of 1000 and a half of 1024, the request is 1024, while readSize
    // stays 1000.
    if (((info.offset + start) & 31) == 0 && ((size + 31) & ~31) <= halfSize)
        request = (size + 31) & ~31;
    readHandle = asyncLoadBegin(info, start, request, halves[chosen].data);
    if (!readHandle)
        GTFO("Error issuing async read request from '%s' in '%s'", info.name, info.physicalName);
    fillingHalf = chosen;
    readPosition = start;
    readSize = size;
}

// The halves keep their contents, so stored bytes from the beginning that are still there are not
// read again.
void CInStreamFileAsync::restartDecoder()
{
    decoder->start();
    decoderEnded = false;
    truncated = false;
    decodedStart = decodedCount = 0;
    rawPosition = 0;
    computeLookaheadSize();
}

// Each pass replaces the window with the next decoded bytes, so a position far ahead is reached by
// decoding and dropping everything between. False also covers data that ended early; truncated
// tells the two apart.
bool CInStreamFileAsync::decodeToPosition()
{
    if (position < decodedStart)
        restartDecoder();
    while (position >= decodedStart + decodedCount) {
        if (decoderEnded) {
            if (!truncated)
                debugPrintf("CInStreamFileAsync: %s decodes to %d of its %d bytes\n", info.name,
                            decodedStart + decodedCount, length);
            truncated = true;
            return false;
        }
        if (lookahead == 0 || pollWanted(0))
            poll();
        // The window start moves on before the old bytes go. If the stored bytes are missing and
        // the function returns, the next call resumes at the same place.
        decodedStart += decodedCount;
        decodedCount = 0;
        COutStreamMemory out(decoded, kDecodedWindow);
        int result;
        if (rawPosition >= rawLength()) {
            // Once all stored bytes are used, the codec may still hold output. end() is called
            // again on later passes until it answers 1.
            result = decoder->end(out);
            decoderEnded = result == 1;
        } else {
            int h = halfHolding(rawPosition);
            if (h < 0)
                return false;   // the stored bytes have not arrived
            const SHalf& half = halves[h];
            CInStreamMemory in(half.data + (rawPosition - half.filePosition),
                               half.filePosition + half.count - rawPosition);
            result = decoder->convertData(in, out);
            // The codec may stop before the input is used up, so only the bytes it took are
            // counted.
            rawPosition += in.tell();
            lookahead -= in.tell();
        }
        if (result == 0)
            GTFO("Codec failure in CInStreamFileAsync reading %s", info.name);
        decodedCount = out.tell();
    }
    return true;
}

// Answers -2 when the stream is not open or its data ended early, and -1 both at the end and for a
// byte yet to arrive.
int CInStreamFileAsync::peek()
{
    if (!ok())
        return -2;
    if (position >= length)
        return -1;
    if (decoder) {
        if (decodeToPosition())
            return decoded[position - decodedStart];
        return truncated ? -2 : -1;
    }
    if (lookahead == 0 || pollWanted(0))
        poll();
    int h = halfHolding(position);
    return h < 0 ? -1 : halves[h].data[position - halves[h].filePosition];
}

int CInStreamFileAsync::getChar()
{
    int c = peek();
    if (c >= 0) {
        position++;
        if (!decoder) {
            rawPosition = position;
            // The byte came from the run that lookahead measures, so subtracting one keeps it
            // exact without a recount.
            lookahead--;
        }
    }
    return c;
}

int CInStreamFileAsync::read(void* buf, int n)
{
    if (!ok())
        return -2;
    if (position >= length)
        return -1;
    n = minOf(n, length - position);
    int copied = 0;
    while (copied < n) {
        int wanted = n - copied;
        const u8* from;
        int available;
        if (decoder) {
            if (!decodeToPosition()) {
                // Bytes already copied are reported first as a short count; the next call then
                // answers -2.
                if (truncated && copied == 0)
                    return -2;
                break;
            }
            from = decoded + (position - decodedStart);
            available = decodedStart + decodedCount - position;
        } else {
            // Data may straddle the halves: 100 bytes from position 1000 with halves of 1024 take
            // 24 from one and 76 from the other.
            if (lookahead < wanted || pollWanted(pollSlack))
                poll();
            int h = halfHolding(position);
            if (h < 0)
                break;
            from = halves[h].data + (position - halves[h].filePosition);
            available = halves[h].filePosition + halves[h].count - position;
        }
        int k = minOf(wanted, available);
        // A null buffer skips the bytes while still moving the position.
        if (buf)
            memcpy((u8*)buf + copied, from, k);
        copied += k;
        position += k;
        if (!decoder) {
            rawPosition = position;
            lookahead -= k;
        }
    }
    return copied;
}

int CInStreamFileAsync::seek(int offset, int origin)
{
    if (!ok())
        return 0;
    long long target;
    // The target is checked in 64 bits before it is narrowed to int. The length itself is allowed
    // and leaves the stream at its end.
    if (!seekTarget(offset, origin, position, length, &target) || target < 0 || target > length)
        return 0;
    position = (int)target;
    truncated = false;
    if (decoder) {
        // Only a target before the window restarts decoding. A forward seek is cheap here, and the
        // next peek or read does the decoding.
        if (position < decodedStart)
            restartDecoder();
    } else {
        rawPosition = position;
        computeLookaheadSize();
    }
    // Starts fetching for the new place at once, unless a read is still in flight; that one must
    // be collected first.
    poll();
    return 1;
}
