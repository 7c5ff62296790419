/*
 * Stores data as independent blocks, each packed with whichever compression type made it smallest,
 * and unpacks them again. The encoder reads a block, runs it through one trial codec per type and
 * drains the winner's buffer before it reads the next. The stream decoder goes through header,
 * payload and output in turn; toRead and pending say where it stands, so it can stop between them
 * and resume on the next call. Block decoders are borrowed from the program-wide spare and handed
 * back after use.
 */
#include "core/codec/dbc.h"

#include <string.h>

#include "console/byte_order.h"
#include "core/codec/huffman.h"
#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"

namespace {

// DBC decoders alive: the spare block decoder they share goes back to the
// heap with the last of them.
int gLiveDecoders;

// A block decoder of the type: the spare when it is of that type, else a new one.
CCodec* blockDecoder(int type)
{
    CCodec* codec = takeSpareDecoder((ECompressionType)type);
    if (!codec)
        codec = getCompressor((ECompressionType)type, false);
    if (!codec)
        GTFO("Out of memory");
    return codec;
}

// Decodes one whole payload in memory with a started codec of its type;
// 1 when it produced exactly `expected` bytes, 0 otherwise.
int decodePayload(CCodec* codec, int type, const u8* payload, int size, u8* out, int expected)
{
    codec->start();
    if (type == eCompressionHuffman)
        ((CHuffmanDecompress*)codec)->setRemainingSymbols(expected);
    int srcSize = size;
    int room = expected;
    // room comes back as what is left of expected, so a payload that decodes to fewer bytes is
    // refused although the codec itself succeeded.
    int r = codec->convertBufferToBuffer(payload, srcSize, out, room, 1);
    return r != 0 && room == 0 ? 1 : 0;
}

} // namespace

// The unsigned cast turns a negative type into a huge one, so one comparison covers both ends. The
// sizes are tied together as 0 <= size <= uncompressed <= kDBCMaxBlock, which bounds the buffers
// reserved from them.
bool dbcHeaderIsValid(int type, int size, int uncompressed)
{
    // Type 3 would nest a container inside a block, which the encoder never
    // writes; refusing it bounds the decoder's depth.
    return (unsigned)type < kDBCTypes && type != eCompressionDBC && size >= 0 && uncompressed >= size &&
           uncompressed <= kDBCMaxBlock && (type != eCompressionNone || uncompressed == size);
}

// ---- Encoder --------------------------------------------------------------------

CDBCCompress::CDBCCompress(int size) : blockSize(size)
{
    blockBuffer = (u8*)codecAlloc(blockSize);
    if (!blockBuffer)
        GTFO("CDBCCompress - out of memory");
    blockInput.open(blockBuffer, blockSize);
    for (int k = 0; k < kDBCTypes; k++) {
        trialCodecs[k] = nullptr;
        trialBuffers[k] = nullptr;
        if (k == eCompressionDBC)
            continue;
        trialBuffers[k] = (u8*)codecAlloc(blockSize + kDBCHeaderSize);
        trialCodecs[k] = getCompressor((ECompressionType)k, true);
        if (!trialBuffers[k] || !trialCodecs[k])
            GTFO("CDBCCompress - out of memory");
    }
}

CDBCCompress::~CDBCCompress()
{
    stagingInput.close();
    blockInput.close();
    for (int k = 0; k < kDBCTypes; k++) {
        trialOutputs[k].close();
        releaseCodec(trialCodecs[k]);
        codecFree(trialBuffers[k]);
    }
    codecFree(blockBuffer);
}

void CDBCCompress::start()
{
    blockInput.open(blockBuffer, blockSize);
    stagingInput.close();
}

// Compresses n bytes of blockBuffer with each trial codec and leaves the smallest result, header
// in front, in stagingInput. The plain copy needs just n bytes behind the header, so the winner's
// payload is no longer than n, as dbcHeaderIsValid demands.
void CDBCCompress::encodeBlock(int n)
{
    int winner = -1;
    int winnerSize = 0;
    for (int k = 0; k < kDBCTypes; k++) {
        if (!trialCodecs[k])
            continue;
        // Each trial has to read the block from its start, so the input is reopened. The output
        // begins behind the space kept for the header, which is filled in once the winner is
        // known.
        blockInput.open(blockBuffer, n);
        trialOutputs[k].open(trialBuffers[k], blockSize + kDBCHeaderSize);
        trialOutputs[k].seek(kDBCHeaderSize, 0);
        trialCodecs[k]->start();
        // A trial that outgrows its buffer returns 2 and drops out like a failed one.
        bool qualifies = trialCodecs[k]->convertData(blockInput, trialOutputs[k]) == 1 &&
                         trialCodecs[k]->end(trialOutputs[k]) == 1;
        if (!qualifies) {
            trialOutputs[k].close();
            continue;
        }
        int size = trialOutputs[k].tell();
        // Strictly smaller, so a tie goes to the lower type: data that no codec shrinks is stored
        // as type 0.
        if (winner < 0 || size < winnerSize) {
            winner = k;
            winnerSize = size;
        }
    }
    if (winner < 0)
        GTFO("Hell froze");
    u8* header = trialBuffers[winner];
    storeLE32(header, (u32)winner);
    storeLE32(header + 4, (u32)(winnerSize - kDBCHeaderSize));
    storeLE32(header + 8, (u32)n);
    // The next encodeBlock writes over the trial buffers and replaces stagingInput, so it must not
    // run before this block is drained; convertData sees to that by calling end first.
    stagingInput.open(trialBuffers[winner], winnerSize);
}

int CDBCCompress::convertData(CInStream& in, COutStream& out)
{
    while (stagingInput.eof() == 0 || in.eof() == 0) {
        if (stagingInput.eof() == 0) {
            int r = end(out);
            if (r != 1)
                return r;
        }
        // What one read returns becomes one block, so input fed in small pieces makes small blocks
        // with a header each.
        int n = in.read(blockBuffer, blockSize);
        if (n == -1 || n == 0)
            return 1;
        if (n < 0)
            return 0;
        encodeBlock(n);
    }
    return 1;
}

int CDBCCompress::end(COutStream& out)
{
    while (stagingInput.eof() == 0) {
        // The byte is only looked at until the output has taken it; after a full output it is
        // still there for the next call.
        int c = stagingInput.peek();
        if (c < 0)
            return 0;
        int r = out.putChar((u8)c);
        if (r < 0)
            return r == -1 ? 2 : 0;
        stagingInput.getChar();
    }
    stagingInput.close();
    return 1;
}

// ---- Decoder --------------------------------------------------------------------

CDBCDecompress::CDBCDecompress()
    : payload(nullptr), payloadCapacity(0), decoded(nullptr), decodedCapacity(0), blockType(0), pending(0),
      pendingAt(0), toRead(0), bytesRead(0), skipTarget(0)
{
    gLiveDecoders++;
}

CDBCDecompress::~CDBCDecompress()
{
    codecFree(decoded);
    codecFree(payload);
    if (--gLiveDecoders == 0)
        releaseSpareDecoder();
}

void CDBCDecompress::start()
{
    pending = 0;
    pendingAt = 0;
    toRead = 0;
    bytesRead = 0;
    skipTarget = 0;
}

void CDBCDecompress::reserve(u8*& buffer, int& capacity, int size)
{
    if (buffer && size <= capacity)
        return;
    // The old contents are not kept; they are freed first so that both buffers need not fit at
    // once. A size of 0 still gets one byte, so there is a real buffer afterwards.
    codecFree(buffer);
    capacity = size > 0 ? size : 1;
    buffer = (u8*)codecAlloc(capacity);
    if (!buffer)
        GTFO("Out of memory");
}

// Returns 2 for a valid header, 1 when the input is too short for one, 0 for an error or a bad
// header. A short header is put back whole: with 6 bytes available the reads get 4 and 2, the seek
// goes back 6, and the next call starts over.
int CDBCDecompress::readBlockHeader(CInStream& in, int& type, int& size, int& uncompressed)
{
    type = size = uncompressed = 0;
    u8 header[kDBCHeaderSize];
    int have = 0;
    while (have < kDBCHeaderSize) {
        int n = in.read(header + have, 4 - (have & 3));
        if (n < -1)
            return 0;
        if (n <= 0 || n < 4 - (have & 3)) {
            have += n > 0 ? n : 0;
            if (have)
                in.seek(-have, 1);
            return 1;
        }
        have += n;
    }
    type = (int)loadLE32(header);
    size = (int)loadLE32(header + 4);
    uncompressed = (int)loadLE32(header + 8);
    if (dbcHeaderIsValid(type, size, uncompressed))
        return 2;
    in.seek(-kDBCHeaderSize, 1);
    debugPrintf("Invalid DBC Header!\ncompressionType = %d\nblockSize = %d\nuncompressedSize = %d\n", type, size,
                uncompressed);
    return 0;
}

int CDBCDecompress::decodeBlock()
{
    pendingAt = 0;
    if (blockType == eCompressionNone)
        return 1;
    reserve(decoded, decodedCapacity, pending);
    // The block's decoder is the shared spare between blocks, so an open
    // stream holds no more of the codec heap than its buffers, and the next
    // block of the type (of any stream) restarts it rather than making one.
    CCodec* codec = blockDecoder(blockType);
    int ok = decodePayload(codec, blockType, payload, bytesRead, decoded, pending);
    keepSpareDecoder(codec, (ECompressionType)blockType);
    return ok;
}

int CDBCDecompress::convertData(CInStream& in, COutStream& out)
{
    for (;;) {
        int r = writePending(out);
        if (r != 1)
            return r;
        if (toRead < 1) {
            int type, size, uncompressed;
            r = readBlockHeader(in, type, size, uncompressed);
            if (r != 2)
                return r;
            // Blocks that end before the target are passed over undecoded. With a target of 10000
            // and 4000 counted, a 5000-byte block ends at 9000 and is skipped; the next one of
            // 5000 would end at 14000 and is decoded. If the input cannot seek, the block is
            // decoded as usual.
            if (skipTarget > 0 && out.tell() + uncompressed < skipTarget) {
                if (in.seek(size, 1)) {
                    out.seek(uncompressed, 1);
                    continue;
                }
            }
            reserve(payload, payloadCapacity, size);
            bytesRead = 0;
            toRead = size;
            pending = uncompressed;
            blockType = type;
            // An empty payload goes straight to decoding; a read of 0 bytes would be taken for
            // missing input.
            if (toRead > 0)
                continue;
        } else {
            int n = in.read(payload + bytesRead, toRead);
            if (n == -1 || n == 0)
                return 1;
            if (n < 0)
                return 0;
            bytesRead += n;
            toRead -= n;
            if (toRead > 0)
                continue;
        }
        // The payload is complete.
        if (!decodeBlock()) {
            // Otherwise the next call would write out the bytes of a block that failed to decode.
            pending = 0;
            return 0;
        }
    }
}

int CDBCDecompress::end(COutStream& out)
{
    if (toRead > 0) {
        // The data ended inside a block: the incomplete block is dropped.
        toRead = 0;
        pending = 0;
        return 1;
    }
    return writePending(out);
}

int CDBCDecompress::writePending(COutStream& out)
{
    if (toRead > 0 || pending == 0)
        return 1;
    const u8* from = blockType == eCompressionNone ? payload : decoded;
    int n = out.write(from + pendingAt, pending);
    if (n < -1)
        return 0;
    if (n <= 0)
        return 2;
    pending -= n;
    pendingAt += n;
    // After a partial write pendingAt marks the next byte to go, and 2 asks for another call.
    return pending == 0 ? 1 : 2;
}

int CDBCDecompress::skipData(CInStream& in, int count, bool)
{
    COutStreamCount counter(count);
    skipTarget = count;
    int r = convertData(in, counter);
    skipTarget = 0;
    return r == 0 ? -1 : counter.tell();
}

// Works on whole blocks in memory and leaves the stream state (toRead, pending) alone. Each block
// is decoded straight into dst, so one larger than the remaining room fails, with srcSize still
// counting its header.
int CDBCDecompress::convertBufferToBuffer(const void* src, int& srcSize, void* dst, int& dstSize, int)
{
    const u8* in = (const u8*)src;
    u8* out = (u8*)dst;
    CCodec* codec = nullptr;
    int codecType = -1;
    int result = 1;
    while (srcSize >= kDBCHeaderSize) {
        int type = (int)loadLE32(in);
        int size = (int)loadLE32(in + 4);
        int uncompressed = (int)loadLE32(in + 8);
        if (!dbcHeaderIsValid(type, size, uncompressed)) {
            result = 0;
            break;
        }
        if (size > srcSize - kDBCHeaderSize)
            break;   // a block the source cuts off is left unread, as a cut header is
        if (uncompressed > dstSize) {
            result = 0;
            break;
        }
        in += kDBCHeaderSize;
        srcSize -= kDBCHeaderSize;
        if (type == eCompressionNone) {
            memcpy(out, in, uncompressed);
        } else {
            // A run of blocks of one type keeps the same decoder; it goes back to the spare when
            // the type changes or the loop ends.
            if (type != codecType) {
                if (codec)
                    keepSpareDecoder(codec, (ECompressionType)codecType);
                codec = blockDecoder(type);
                codecType = type;
            }
            if (!decodePayload(codec, type, in, size, out, uncompressed)) {
                result = 0;
                break;
            }
        }
        in += size;
        srcSize -= size;
        out += uncompressed;
        dstSize -= uncompressed;
    }
    if (codec)
        keepSpareDecoder(codec, (ECompressionType)codecType);
    return result;
}
