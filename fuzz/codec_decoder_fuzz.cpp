// Feeds outside bytes to every decoder, and for the compression types to the
// two loaders of compressed files: the file stream, which reads them through
// its decoding stream, and the asynchronous load manager, which decodes them
// in place in the caller's buffer. The input is a 4-byte header, then the
// stored bytes, unchanged:
//   byte 0   the decoder: compression types 0 to 10, then the
//            Burrows-Wheeler, move-to-front, armour and scrambler kinds
//   byte 1   how it is driven (bits 0-6, below) and bit 7 (below)
//   2, 3     the uncompressed size the loaders are told (little-endian)
// Driving, by bits 0-6 modulo 6: 0 whole, 1 in pieces into a small output,
// 2 the memory fast path, 3 a skip, 4 the file stream over an in-memory
// disc (read whole, a seek back, read again), 5 the asynchronous load of a
// range (its start from bits 3-6). The kinds that are no compression type
// take 4 and 5 as 0. Every input must end in output or a clear failure; a
// loader may end damaged data with its fatal exit, which is caught here. The
// output is capped so the work per input stays bounded, and the codec heap
// must be empty again afterwards.
//
// With bit 7 set, the stored bytes are split in two: the first part is
// encoded with the matching encoder and the second flips bytes of that
// stream (offset, value pairs) before it is decoded, so damaged but
// well-formed streams reach deep into every decoder; the loaders are then
// told the true uncompressed size.

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "console/dvd.h"
#include "core/codec/codec.h"
#include "core/io/dosio.h"
#include "core/io/woxstream_memory.h"
#include "fuzz_support.h"

namespace {

const int kOutputCap = 1 << 16;
const int kLoadCap = 1 << 14;   // bytes asked of the asynchronous loader
const int kKinds[] = {eCodecBurrowsWheeler, eCodecMoveToFront, eCodecAsciiArmor, eCodecCheesyCipher};
const int kChoices = kCompressionTypeCount + 4;

CCodec* makeCodec(int choice, bool compress)
{
    if (choice < kCompressionTypeCount)
        return getCompressor((ECompressionType)choice, compress);
    return getCodec((ECodec)kKinds[choice - kCompressionTypeCount], compress);
}

// Encodes the plain bytes and flips stream bytes as the damage pairs say;
// false when the encoder refuses the input (run-length units of 2 or 4).
bool damagedStream(int choice, const u8* plain, int plainSize, const u8* damage, int damageSize, u8** stream,
                   int* streamSize)
{
    CCodec* encoder = makeCodec(choice, true);
    CInStreamMemory in(plain, plainSize);
    COutStreamMemory out;
    encoder->start();
    int r = encoder->convertData(in, out);
    if (r == 1)
        r = encoder->end(out);
    releaseCodec(encoder);
    if (r != 1)
        return false;
    *streamSize = out.tell();
    *stream = (u8*)malloc(*streamSize > 0 ? *streamSize : 1);
    CInStreamMemory written;
    out.detachToInStreamMemory(written);
    written.read(*stream, *streamSize);
    for (int i = 0; i + 2 < damageSize && *streamSize > 0; i += 3) {
        int offset = (damage[i] | damage[i + 1] << 8) % *streamSize;
        (*stream)[offset] ^= damage[i + 2];
    }
    return true;
}

void check(int result)
{
    if (result < 0 || result > 2)
        abort();
}

void driveWhole(CCodec* codec, const u8* data, int size)
{
    CInStreamMemory in(data, size);
    COutStreamCount out(kOutputCap);
    int r = codec->convertData(in, out);
    check(r);
    if (r == 1)
        check(codec->end(out));
}

void drivePieces(CCodec* codec, const u8* data, int size, int piece, int room)
{
    u8 window[64];
    COutStreamMemory out(window, room);
    int produced = 0;
    int offset = 0;   // first byte the decoder has not taken
    int offered = 0;  // bytes offered so far; what it left unread comes again
    while (produced < kOutputCap) {
        offered = size - offered < piece ? size : offered + piece;
        CInStreamMemory in(data + offset, offered - offset);
        int r;
        int idle = 0;
        do {
            int before = in.tell();
            r = codec->convertData(in, out);
            check(r);
            bool moved = out.tell() > 0 || in.tell() != before;
            produced += out.tell();
            out.open(window, room);
            idle = moved ? 0 : idle + 1;
        } while (r == 2 && idle < 2 && produced < kOutputCap);
        if (r != 1)
            return;
        offset += in.tell() > 0 ? in.tell() : 0;
        if (offered == size)
            break;
    }
    for (int rounds = 0; rounds < (1 << 16) && produced < kOutputCap; rounds++) {
        int r = codec->end(out);
        check(r);
        produced += out.tell();
        bool moved = out.tell() > 0;
        out.open(window, room);
        if (r != 2 || !moved)
            break;
    }
}

void driveBuffer(CCodec* codec, const u8* data, int size)
{
    static u8 output[65536];
    int srcSize = size;
    int dstSize = (int)sizeof output;
    check(codec->convertBufferToBuffer(data, srcSize, output, dstSize, 1));
    if (srcSize < 0 || srcSize > size || dstSize < 0 || dstSize > (int)sizeof output)
        abort();
}

// ---- The loaders -------------------------------------------------------------

const char* const kEntryName = "fuzz\\entry.bin";
const char* const kPhysicalName = "fuzz/entry.bin";
SFileInfo gEntry;

// The lookup answers the entry as an archive would: a stretch of a disc file
// with its compression type and uncompressed size.
bool lookUpEntry(SFileInfo* info)
{
    if (strcmp(info->name, kEntryName) != 0)
        return false;
    *info = gEntry;
    return true;
}

void putEntry(int type, const u8* stored, int storedSize, int uncompressedSize)
{
    DVDHostSetMemoryFile(kPhysicalName, stored, (u32)storedSize);
    if (type == eCompressionNone)
        uncompressedSize = storedSize;   // as the lookup has it
    memset(&gEntry, 0, sizeof gEntry);
    snprintf(gEntry.name, sizeof gEntry.name, "%s", kEntryName);
    snprintf(gEntry.physicalName, sizeof gEntry.physicalName, "%s", kPhysicalName);
    gEntry.storedSize = storedSize;
    gEntry.uncompressedSize = uncompressedSize;
    gEntry.compressionType = type;
    gEntry.location = eFileInArchive;
    gEntry.discEntry = DVDConvertPathToEntrynum(kPhysicalName);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setUpFuzzTarget();
    addGetFileInfoHook(lookUpEntry);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size)
{
    if (size < 4 || size > 1 << 16)
        return 0;
    int usedBefore = codecHeapUsedBytes();
    int choice = data[0] % kChoices;
    int mode = data[1] & 0x7f;
    int uncompressedSize = data[2] | data[3] << 8;
    const u8* payload = data + 4;
    int length = (int)size - 4;
    u8* stream = nullptr;
    if (data[1] & 0x80) {
        int plainSize = length * 3 / 4;
        if (!damagedStream(choice, payload, plainSize, payload + plainSize, length - plainSize, &stream, &length)) {
            if (codecHeapUsedBytes() != usedBefore)
                abort();
            return 0;
        }
        payload = stream;
        uncompressedSize = plainSize;
    }

    int drive = mode % 6;
    if (drive >= 4 && choice >= kCompressionTypeCount)
        drive = 0;
    if (drive >= 4) {
        putEntry(choice, payload, length, uncompressedSize);
        if (drive == 4) {
            if (readFileThroughStream(kEntryName, kOutputCap, true) == -1)
                abort();   // a known compression type always opens
        } else if (gEntry.uncompressedSize > 0) {
            int offset = gEntry.uncompressedSize * ((mode >> 3) % 8) / 8;
            int length = gEntry.uncompressedSize - offset;
            loadFileAsynchronously(kEntryName, offset, length < kLoadCap ? length : kLoadCap);
        }
    } else {
        CCodec* codec = makeCodec(choice, false);
        codec->start();
        switch (drive) {
        case 0:
            driveWhole(codec, payload, length);
            break;
        case 1:
            drivePieces(codec, payload, length, 1 + (mode >> 2) % 16, 1 + (mode >> 3) % 64);
            break;
        case 2:
            driveBuffer(codec, payload, length);
            break;
        default: {
            CInStreamMemory in(payload, length);
            int skipped = codec->skipData(in, (mode >> 2) * 97, true);
            if (skipped < -1 || skipped > (mode >> 2) * 97)
                abort();
            break;
        }
        }
        releaseCodec(codec);
    }
    free(stream);
    if (codecHeapUsedBytes() != usedBefore)
        abort();
    return 0;
}
