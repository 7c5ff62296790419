/*
 * Hands out codec memory, supplies the default conversions of CCodec, and builds the codecs and
 * chains that callers ask for. The heap is created by the first codecAlloc and torn down by a
 * static object's destructor. The buffer and file helpers wrap their arguments in streams and go
 * through the virtual convertData and end, so a derived codec can use them as they are.
 * getCompressor returns a single codec or passes a stage list to makeChain, reversed for decoding.
 * One spare decoder is shared by the whole program.
 */
#include "core/codec/codec.h"

#include <stdint.h>

#include "core/codec/armour.h"
#include "core/codec/burrows_wheeler.h"
#include "core/codec/cheesy_cipher.h"
#include "core/codec/dbc.h"
#include "core/codec/fibonacci.h"
#include "core/codec/huffman.h"
#include "core/codec/lzw.h"
#include "core/codec/move_to_front.h"
#include "core/codec/pipe.h"
#include "core/codec/rle.h"
#include "core/io/woxstream_file.h"
#include "core/io/woxstream_memory.h"
#include "core/memory/gtfo.h"
#include "core/memory/remheap.h"
#include "core/memory/sanitizer.h"
#include "core/memory/woxiheap.h"

#ifdef RUVU_ASAN
// Blocks the codec heap has not handed out are poisoned, so a codec that
// overruns its buffer is caught like a heap overrun.
#define CODEC_POISON(p, n)   ASAN_POISON_MEMORY_REGION((p), (n))
#define CODEC_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define CODEC_POISON(p, n)   ((void)(p), (void)(n))
#define CODEC_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

// ---- The codec heap -------------------------------------------------------------

CRemoteHeap codecHeap;
u8 codecHeapInitialized;

namespace {

u8* gCodecHeapBlock;
int gCodecHeapUsed;

CCodec* gSpareDecoder;
int gSpareType = -1;

// Sizes are kept beside the heap (which never touches its range) so that
// frees can re-poison and the used count stays right. Indexed by 8-byte slot.
u32 gCodecBlockSize[kCodecHeapSize / 8];

void initCodecHeap()
{
    gCodecHeapBlock = (u8*)ourMalloc(kCodecHeapSize);
    if (!gCodecHeapBlock)
        GTFO("Out of memory allocating codec");
    // The heap deals in 32-bit addresses, so the block has to lie where its address fits in an
    // unsigned; codecAlloc turns such a number straight back into a pointer.
    codecHeap.init((unsigned)(uintptr_t)gCodecHeapBlock, kCodecHeapSize, kCodecHeapGranularity,
                   kCodecHeapMaxBlocks);
    CODEC_POISON(gCodecHeapBlock, kCodecHeapSize);
    codecHeapInitialized = 1;
}

struct SCodeHeapKiller {
    ~SCodeHeapKiller()
    {
        if (!codecHeapInitialized)
            return;
        codecHeap.kill();
        // The poison has to be lifted before ourFree, or the next user of this memory would trip
        // over it.
        CODEC_UNPOISON(gCodecHeapBlock, kCodecHeapSize);
        ourFree(gCodecHeapBlock);
        gCodecHeapBlock = nullptr;
        codecHeapInitialized = 0;
    }
};

SCodeHeapKiller gCodeHeapKiller;

} // namespace

void* codecAlloc(int size)
{
    if (!codecHeapInitialized)
        initCodecHeap();
    if (size <= 0)
        return nullptr;
    // For 13 bytes: 13 + 7 = 20, and clearing the low three bits gives 16.
    int rounded = (size + 7) & ~7;   // keeps every block 8-byte aligned
    unsigned address = codecHeap.allocMemory(rounded);
    // Giving up the spare may free enough for a second try. If that fails too, the caller gets
    // null.
    if (!address && gSpareDecoder) {
        releaseSpareDecoder();
        address = codecHeap.allocMemory(rounded);
    }
    if (!address)
        return nullptr;
    u8* block = (u8*)(uintptr_t)address;
    // Only the requested bytes are opened up. For 13 bytes the 3 bytes of padding stay poisoned,
    // so an overrun into them is caught too.
    CODEC_UNPOISON(block, size);
    gCodecBlockSize[(block - gCodecHeapBlock) / 8] = (u32)rounded;
    gCodecHeapUsed += rounded;
    return block;
}

void codecFree(void* block)
{
    if (!block)
        return;
    u8* p = (u8*)block;
    // Pointers outside the block are ignored, and so is a free that comes after gCodeHeapKiller
    // has run, when the block is already gone.
    if (!codecHeapInitialized || p < gCodecHeapBlock || p >= gCodecHeapBlock + kCodecHeapSize)
        return;
    u32& size = gCodecBlockSize[(p - gCodecHeapBlock) / 8];
    gCodecHeapUsed -= (int)size;
    CODEC_POISON(p, size);
    size = 0;
    codecHeap.freeMemory((unsigned)(uintptr_t)p);
}

int codecHeapUsedBytes()
{
    return gCodecHeapUsed;
}

// ---- Names ----------------------------------------------------------------------

const char* getCompressionTypeName(int type)
{
    static const char* const names[kCompressionTypeCount] = {
        "None", "LZW", "RLE", "DBC", "Huffman", "Fibonacci", "RLE2", "RLE4",
        "BZip-Huffman", "BZip-LZW", "BZip-Fibonacci",
    };
    return type >= 0 && type < kCompressionTypeCount ? names[type] : nullptr;
}

// ---- Default operations -----------------------------------------------------------

int CCodec::convertData(CInStream& in, COutStream& out)
{
    // A byte the output refuses goes back to the input, so that the next call starts with it. A
    // full output counts as 2 only if that worked; otherwise the byte would be lost, and the
    // result is 0.
    for (;;) {
        int c = in.getChar();
        if (c < 0)
            return c == -1 ? 1 : 0;
        int r = out.putChar((u8)c);
        if (r < 0) {
            if (in.ungetChar(c) && r == -1)
                return 2;
            return 0;
        }
    }
}

int CCodec::skipData(CInStream& in, int count, bool finish)
{
    COutStreamCount counter(count);
    int r = convertData(in, counter);
    if (r == 1 && finish)
        r = end(counter);
    // A result of 2 is no failure here: the count is returned, and only 0 becomes -1.
    return r == 0 ? -1 : counter.tell();
}

int CCodec::convertToBuffer(CInStream& in, void* buffer, int& size, int finish)
{
    COutStreamMemory out(buffer, size);
    int r = convertData(in, out);
    // A full buffer (2) is reported as 0 like bad data, but size is set either way: with 100 bytes
    // offered and 30 written it comes back as 70.
    int result = r == 1 ? 1 : 0;
    if (r == 1 && finish)
        result = end(out) == 1 ? 1 : 0;
    size -= out.tell();
    return result;
}

int CCodec::convertFromBuffer(const void* data, int& size, COutStream& out)
{
    CInStreamMemory in(data, size);
    int r = convertData(in, out);
    size -= in.tell() > 0 ? in.tell() : 0;
    return r == 1 ? 1 : 0;
}

int CCodec::convertBufferToBuffer(const void* src, int& srcSize, void* dst, int& dstSize, int finish)
{
    CInStreamMemory in(src, srcSize);
    int r = convertToBuffer(in, dst, dstSize, finish);
    srcSize -= in.tell() > 0 ? in.tell() : 0;
    return r;
}

int CCodec::convertFileToFile(const char* inName, const char* outName)
{
    CInStreamFile in;
    COutStreamFile out;
    int result = 0;
    // The output is opened only after the input has opened, so a missing source does not create or
    // empty the target.
    if (in.open(inName, eFileModeBinary) && out.open(outName, "wb")) {
        start();
        if (convertData(in, out) == 1)
            result = end(out) == 1 ? 1 : 0;
    }
    in.close();
    out.close();
    return result;
}

int CCodec::endToBuffer(void* buffer, int& size)
{
    COutStreamMemory out(buffer, size);
    int r = end(out);
    size -= out.tell();
    return r == 1 ? 1 : 0;
}

// ---- Factories ----------------------------------------------------------------------

void releaseCodec(CCodec* codec)
{
    codecDelete(codec);
}

CCodec* takeSpareDecoder(ECompressionType type)
{
    if (!gSpareDecoder || gSpareType != type)
        return nullptr;
    CCodec* codec = gSpareDecoder;
    // Ownership passes to the caller, who hands the decoder back through keepSpareDecoder or
    // releases it. gSpareType stays as it was and means nothing while the pointer is null.
    gSpareDecoder = nullptr;
    return codec;
}

void keepSpareDecoder(CCodec* codec, ECompressionType type)
{
    // Without this check, keeping the current spare again would delete it and then store a
    // dangling pointer.
    if (codec == gSpareDecoder)
        return;
    releaseSpareDecoder();
    gSpareDecoder = codec;
    gSpareType = type;
}

void releaseSpareDecoder()
{
    // The pointer is cleared before the delete because a DBC decoder's destructor can call back
    // into this function; it then finds null and deletes nothing twice.
    CCodec* codec = gSpareDecoder;
    gSpareDecoder = nullptr;
    releaseCodec(codec);
}

// Creates one codec; running out of codec heap goes to GTFO. The move-to-front and pipe codecs and
// the DBC decoder have already been started on return, the other kinds have not.
CCodec* getCodec(ECodec kind, bool compress)
{
    CCodec* codec = nullptr;
    switch (kind) {
    case eCodecCopy:
        codec = codecNew<CCodec>();
        break;
    case eCodecLZW:
        codec = compress ? (CCodec*)codecNew<CLZWCompress>(8192, 8) : codecNew<CLZWDecompress>(8192, 8);
        break;
    case eCodecRLE:
        codec = compress ? (CCodec*)codecNew<CRLECompress>(1) : codecNew<CRLEDecompress>(1);
        break;
    case eCodecBurrowsWheeler:
        codec = compress ? (CCodec*)codecNew<CBurrowsWheeler>((int)kBurrowsWheelerBlock)
                         : codecNew<CUnBurrowsWheeler>((int)kBurrowsWheelerBlock);
        break;
    case eCodecMoveToFront:
        codec = compress ? (CCodec*)codecNew<CMoveToFront>() : codecNew<CUnMoveToFront>();
        if (codec)
            codec->start();
        break;
    case eCodecAsciiArmor:
        codec = compress ? (CCodec*)codecNew<CAsciiArmor>() : codecNew<CAsciiUnarmor>();
        break;
    case eCodecPipe:
        codec = codecNew<CPipeCodec>();
        if (codec)
            codec->start();
        break;
    case eCodecCheesyCipher:
        // The cipher has no start of its own, so its state runs on from one stream to the next;
        // beginning again at kCheesyStartState takes a new codec.
        codec = codecNew<CCheesyCipher>(compress ? (int)kCheesyScramble : (int)kCheesyUnscramble,
                                        (unsigned)kCheesyStartState);
        if (!codec)
            GTFO("Out of memory allocating cheesy cipher");
        return codec;
    case eCodecFibonacci:
        codec = compress ? (CCodec*)codecNew<CFiboCompress>() : codecNew<CFiboDecompress>();
        break;
    case eCodecDBC:
        codec = compress ? (CCodec*)codecNew<CDBCCompress>((int)kDBCBlockSize) : codecNew<CDBCDecompress>();
        if (codec && !compress)
            codec->start();
        break;
    case eCodecHuffman:
        codec = compress ? (CCodec*)codecNew<CHuffmanCompress>() : codecNew<CHuffmanDecompress>();
        break;
    default:
        GTFO("Invalid codec type specified for getCodec");
    }
    if (!codec)
        GTFO("Out of memory allocating codec");
    return codec;
}

namespace {

// Builds a chain from stages already in running order; count has to be 3 or 5. setCodecs takes
// each stage as a kind and a direction. In the five-stage decoders stage 1 is the run-length
// decoder, which the cast below relies on.
CCodec* makeChain(int count, bool compress, const ECodec* stages)
{
    CPipeCodec* chain = codecNew<CPipeCodec>();
    if (!chain)
        GTFO("Out of codec memory");
    int c = compress ? 1 : 0;
    if (count == 3)
        chain->setCodecs(3, stages[0], c, stages[1], c, stages[2], c);
    else
        chain->setCodecs(5, stages[0], c, stages[1], c, stages[2], c, stages[3], c, stages[4], c);
    // The run-length stage right behind the entropy decoder meets what that
    // decoder made of the last byte's padding.
    if (!compress && count == 5)
        ((CRLEDecompress*)chain->getStage(1))->setDropsCutBlock(true);
    chain->start();
    return chain;
}

CCodec* makeRLE(int unitSize, bool compress)
{
    CCodec* codec = compress ? (CCodec*)codecNew<CRLECompress>(unitSize) : codecNew<CRLEDecompress>(unitSize);
    if (!codec)
        GTFO("Out of codec memory");
    return codec;
}

} // namespace

CCodec* getCompressor(ECompressionType type, bool compress)
{
    // The chains in encoding order; decoding runs them backwards.
    static const ECodec bzipHuffman[5] = {eCodecRLE, eCodecBurrowsWheeler, eCodecMoveToFront, eCodecRLE, eCodecHuffman};
    static const ECodec bzipLZW[3] = {eCodecBurrowsWheeler, eCodecMoveToFront, eCodecLZW};
    static const ECodec bzipFibonacci[5] = {eCodecRLE, eCodecBurrowsWheeler, eCodecMoveToFront, eCodecRLE, eCodecFibonacci};
    const ECodec* chain = nullptr;
    int length = 0;
    switch (type) {
    case eCompressionNone: return getCodec(eCodecCopy, compress);
    case eCompressionLZW: return getCodec(eCodecLZW, compress);
    case eCompressionRLE: return getCodec(eCodecRLE, compress);
    case eCompressionDBC: return getCodec(eCodecDBC, compress);
    case eCompressionHuffman: return getCodec(eCodecHuffman, compress);
    case eCompressionFibonacci: return getCodec(eCodecFibonacci, compress);
    // getCodec makes run-length codecs with a unit size of 1 only, so the wider units need
    // makeRLE.
    case eCompressionRLE2: return makeRLE(2, compress);
    case eCompressionRLE4: return makeRLE(4, compress);
    case eCompressionBZipHuffman: chain = bzipHuffman; length = 5; break;
    case eCompressionBZipLZW: chain = bzipLZW; length = 3; break;
    case eCompressionBZipFibonacci: chain = bzipFibonacci; length = 5; break;
    default: GTFO("Invalid compression type specified for getCompressor");
    }
    ECodec stages[5];
    // Decoding undoes the last step first: with length 3, stage 0 takes chain[2], so bzipLZW runs
    // as LZW, move-to-front, Burrows-Wheeler.
    for (int i = 0; i < length; i++)
        stages[i] = compress ? chain[i] : chain[length - 1 - i];
    return makeChain(length, compress, stages);
}
