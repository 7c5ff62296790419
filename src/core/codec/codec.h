// Codecs: objects that convert one byte stream into another incrementally.
// A codec can be fed its input in pieces and can stop when its output is
// full, keeping every partial code in its own state, so a driver can decode a
// file through a small buffer. Every codec exists as an encoder and a
// decoder; the encoders define the stream formats the decoders read.
//
// Driving a codec:
//   1. start() before the first byte of a stream (and to begin a new one).
//   2. convertData(in, out) as often as needed: 1 means the input available
//      now is used up (call again with more input, or go on to end); 2 means
//      the output is full: make room and call again with the same input.
//   3. end(out) once no more input will come, repeated while it returns 2.
// Results of convertData and end: 0 failure (bad data, an output error, an
// input error other than end of data), 1 done, 2 output full.
//
// Every codec object, table and buffer lives on the codec heap, a 512 KB
// block taken once from the main heap; the factories create codecs there and
// releaseCodec returns them.
#pragma once

#include <new>

#include "core/io/woxstream.h"

enum ECodec {
    eCodecCopy = 0,
    eCodecLZW = 1,
    eCodecRLE = 2,
    eCodecBurrowsWheeler = 3,
    eCodecMoveToFront = 4,
    eCodecAsciiArmor = 5,
    eCodecPipe = 6,
    eCodecCheesyCipher = 7,
    eCodecFibonacci = 8,
    eCodecDBC = 9,
    eCodecHuffman = 10,
};

// Stored in archive directory entries and compressed-file headers; fixed to
// int, since a damaged file may hold any number and the checks refuse it.
enum ECompressionType : int {
    eCompressionNone = 0,
    eCompressionLZW = 1,
    eCompressionRLE = 2,
    eCompressionDBC = 3,
    eCompressionHuffman = 4,
    eCompressionFibonacci = 5,
    eCompressionRLE2 = 6,
    eCompressionRLE4 = 7,
    eCompressionBZipHuffman = 8,
    eCompressionBZipLZW = 9,
    eCompressionBZipFibonacci = 10,
    kCompressionTypeCount = 11,
};

// "None", "LZW", ... "BZip-Fibonacci"; null for a type outside 0 to 10.
const char* getCompressionTypeName(int type);

// The copying codec; every other codec derives from it.
class CCodec {
public:
    virtual ~CCodec() {}
    virtual void start() {}
    // Decodes at most count bytes into a counting stream (with finish, the
    // codec's end too); the number of bytes counted, or -1 on failure. What
    // is not counted stays pending, so reading continues after a skip.
    virtual int skipData(CInStream& in, int count, bool finish);
    virtual int convertData(CInStream& in, COutStream& out);
    virtual int end(COutStream& out) { return 1; }
    // Into a fixed buffer of size bytes; 1 only when all input was converted
    // (and, with finish, ended). size comes back as the room left.
    virtual int convertToBuffer(CInStream& in, void* buffer, int& size, int finish);
    // From size bytes of memory; size comes back as the unconsumed rest.
    virtual int convertFromBuffer(const void* data, int& size, COutStream& out);
    // Memory to memory: srcSize comes back as the unconsumed rest, dstSize
    // as the room left.
    virtual int convertBufferToBuffer(const void* src, int& srcSize, void* dst, int& dstSize, int finish);
    // A disc file (binary) into an output file ("wb"); 1 only when both
    // opened and the whole stream was converted and ended.
    virtual int convertFileToFile(const char* inName, const char* outName);
    // end into a buffer; size comes back reduced by the bytes written.
    virtual int endToBuffer(void* buffer, int& size);
};

// Creates a codec of the kind on the codec heap; compress picks the encoder.
CCodec* getCodec(ECodec kind, bool compress);
// Creates the codec or chain a compression type stands for.
CCodec* getCompressor(ECompressionType type, bool compress);
// Destroys a codec made by the factories; null does nothing.
void releaseCodec(CCodec* codec);

// One decoder kept between uses, for users that need a fresh decoder of a
// type again and again (each block of a DBC stream): creating it costs more
// than restarting it. The spare is given back to the heap when an allocation
// finds the heap full, so keeping it never makes an allocation fail.
// The kept decoder of the type (taken out of the spare), or null.
CCodec* takeSpareDecoder(ECompressionType type);
// Keeps a decoder made by getCompressor for the type, releasing the one
// kept before.
void keepSpareDecoder(CCodec* codec, ECompressionType type);
// Releases the kept decoder, if any.
void releaseSpareDecoder();

// ---- The codec heap ----------------------------------------------------------
enum {
    kCodecHeapSize = 524288,
    kCodecHeapGranularity = 4,
    kCodecHeapMaxBlocks = 1024,
};

// A block of the codec heap, null when it is full. Blocks are 8-byte aligned.
void* codecAlloc(int size);
void  codecFree(void* block);   // null is ignored
// Bytes of the codec heap in use (for tests and leak checks).
int   codecHeapUsedBytes();

// Constructs an object on the codec heap; null when it is full.
template <typename T, typename... Args>
T* codecNew(Args... args)
{
    void* memory = codecAlloc((int)sizeof(T));
    return memory ? new (memory) T(args...) : nullptr;
}

template <typename T>
void codecDelete(T* object)
{
    if (object) {
        object->~T();
        codecFree(object);
    }
}
