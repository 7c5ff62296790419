// Feeds outside bytes to every decoder: the first byte picks the decoder
// (compression types 0 to 10, then the Burrows-Wheeler, move-to-front, armour
// and scrambler kinds), the second how it is driven (whole, in pieces into a
// small output, the memory fast path, a skip). Every input must end in
// output or a clear failure; the output is capped so the work per input
// stays bounded, and the codec heap must be empty again afterwards.

#include <stdlib.h>
#include <string.h>

#include "core/codec/codec.h"
#include "core/io/woxstream_memory.h"

namespace {

const int kOutputCap = 1 << 20;
const int kKinds[] = {eCodecBurrowsWheeler, eCodecMoveToFront, eCodecAsciiArmor, eCodecCheesyCipher};
const int kChoices = kCompressionTypeCount + 4;

CCodec* makeDecoder(int choice)
{
    if (choice < kCompressionTypeCount)
        return getCompressor((ECompressionType)choice, false);
    return getCodec((ECodec)kKinds[choice - kCompressionTypeCount], false);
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size)
{
    if (size < 2 || size > 1 << 16)
        return 0;
    int usedBefore = codecHeapUsedBytes();
    int choice = data[0] % kChoices;
    int mode = data[1];
    const u8* payload = data + 2;
    int length = (int)size - 2;

    CCodec* codec = makeDecoder(choice);
    codec->start();
    switch (mode % 4) {
    case 0:
        driveWhole(codec, payload, length);
        break;
    case 1:
        drivePieces(codec, payload, length, 1 + (mode >> 2) % 16, 1 + (mode >> 4) % 64);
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
    if (codecHeapUsedBytes() != usedBefore)
        abort();
    return 0;
}
