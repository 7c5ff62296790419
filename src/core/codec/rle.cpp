#include "core/codec/rle.h"

#include <string.h>

#include "core/memory/gtfo.h"

// ---- Encoder --------------------------------------------------------------------

CRLECompress::CRLECompress(int size) : unitSize(size), heldBytes(0), runFlag(0)
{
    block = (u8*)codecAlloc(kRLEMaxUnits * unitSize);
    if (!block)
        GTFO("Out of memory!");
}

CRLECompress::~CRLECompress()
{
    codecFree(block);
}

void CRLECompress::start()
{
    heldBytes = 0;
    runFlag = 0;
}

bool CRLECompress::newestUnitsEqual() const
{
    return memcmp(block + heldBytes - unitSize, block + heldBytes - 2 * unitSize, unitSize) == 0;
}

int CRLECompress::convertData(CInStream& in, COutStream& out)
{
    u8 saved[8];
    for (;;) {
        int units = heldBytes / unitSize;
        if (units == 2) {
            runFlag = newestUnitsEqual();
        } else if (units > 2 && runFlag && !newestUnitsEqual()) {
            // The run ends: write it and start a literal block with the new unit.
            memcpy(saved, block + heldBytes - unitSize, unitSize);
            heldBytes -= unitSize;
            int r = end(out);
            if (r != 1) {
                heldBytes += unitSize;
                return r;
            }
            memcpy(block, saved, unitSize);
            heldBytes = unitSize;
            runFlag = 0;
        } else if (units > 2 && !runFlag && newestUnitsEqual()) {
            // Two equal units end a literal block and begin a run.
            memcpy(saved, block + heldBytes - 2 * unitSize, 2 * unitSize);
            heldBytes -= 2 * unitSize;
            int r = end(out);
            if (r != 1) {
                heldBytes += 2 * unitSize;
                return r;
            }
            memcpy(block, saved, 2 * unitSize);
            heldBytes = 2 * unitSize;
            runFlag = 1;
        } else if (units == kRLEMaxUnits) {
            int r = end(out);
            if (r != 1)
                return r;
        }
        if (in.eof())
            return 1;
        int n = in.read(block + heldBytes, unitSize);
        if (n == -1)
            return 1;
        if (n < 0)
            return 0;
        if (n < unitSize) {
            in.seek(-n, 1);
            return 0;
        }
        heldBytes += unitSize;
    }
}

int CRLECompress::end(COutStream& out)
{
    if (heldBytes == 0)
        return 1;
    int units = heldBytes / unitSize;
    int r = out.putChar((u8)((runFlag ? 0x80 : 0) | (units - 1)));
    if (r == -1)
        return 2;
    if (r < 0)
        return 0;
    int dataBytes = runFlag ? unitSize : heldBytes;
    int n = out.write(block, dataBytes);
    if (n < -1)
        return 0;
    if (n < dataBytes) {
        // Take the partial block back; it is written whole next time.
        out.seek(-(1 + (n > 0 ? n : 0)), 1);
        return 2;
    }
    heldBytes = 0;
    runFlag = 0;
    return 1;
}

// ---- Decoder --------------------------------------------------------------------

CRLEDecompress::CRLEDecompress(int size)
    : unitSize(size), remaining(0), runFlag(0), unitHeld(0), dropsCutBlock(0), unitWritten(0), unitRead(0)
{
    CChunkDecoder::start();
}

void CRLEDecompress::start()
{
    CChunkDecoder::start();
    remaining = 0;
    runFlag = 0;
    unitHeld = 0;
    unitWritten = 0;
    unitRead = 0;
}

int CRLEDecompress::writeHeldUnit(u8* dst, int room)
{
    int n = unitSize - unitWritten;
    if (n > room)
        n = room;
    memcpy(dst, unit + unitWritten, n);
    unitWritten += n;
    remaining -= n;
    if (unitWritten == unitSize) {
        unitWritten = 0;
        unitHeld = 0;
    }
    return n;
}

namespace {

// A block of bytes reads at most 1 + 128 bytes and writes 128, and its
// 16-byte moves pass the block's end by at most 15.
const int kFastBlockBytes = 1 + kRLEMaxUnits + 15;

} // namespace

int CRLEDecompress::decodeChunk()
{
    u8* dst = output.bytes + output.end;
    int room = output.room();
    const u8* src = input.bytes + input.pos;
    int avail = input.available();
    while (room > 0) {
        if (remaining == 0 && unitSize == 1) {
            // Whole blocks of bytes while the largest block and the slack
            // of its 16-byte moves fit in both buffers: short blocks are
            // common behind a block sort, and each costs a header and a
            // copy, not the bookkeeping of a block cut by a buffer's end.
            while (avail >= kFastBlockBytes && room >= kFastBlockBytes) {
                int header = src[0];
                int n = (header & 0x7f) + 1;
                if (header & 0x80) {
                    u8 block[16];
                    memset(block, src[1], 16);
                    for (int k = 0; k < n; k += 16)
                        memcpy(dst + k, block, 16);
                    src += 2;
                    avail -= 2;
                } else {
                    for (int k = 0; k < n; k += 16)
                        memcpy(dst + k, src + 1 + k, 16);
                    src += 1 + n;
                    avail -= 1 + n;
                }
                dst += n;
                room -= n;
            }
        }
        if (remaining == 0) {
            if (avail == 0)
                break;
            int header = *src++;
            avail--;
            remaining = ((header & 0x7f) + 1) * unitSize;
            runFlag = (header & 0x80) ? 1 : 0;
            unitHeld = 0;
            unitRead = 0;
            unitWritten = 0;
            continue;
        }
        if (!unitHeld && (runFlag || unitRead > 0 || avail < unitSize || room < unitSize)) {
            // A unit comes whole before any of it is written.
            int n = unitSize - unitRead < avail ? unitSize - unitRead : avail;
            memcpy(unit + unitRead, src, n);
            src += n;
            avail -= n;
            unitRead += n;
            if (unitRead < unitSize)
                break;
            unitRead = 0;
            unitHeld = 1;
        }
        if (runFlag) {
            // The unit over and over from its phase.
            int n = remaining < room ? remaining : room;
            if (unitSize == 1 && n <= 16 && room >= 16) {
                // Most runs are short: a whole 16 bytes (the tail is
                // written over by what follows) costs less than a call.
                memset(dst, unit[0], 16);
            } else if (unitSize == 1) {
                memset(dst, unit[0], n);
            } else {
                for (int i = 0; i < n; i++)
                    dst[i] = unit[(unitWritten + i) % unitSize];
                unitWritten = (unitWritten + n) % unitSize;
            }
            dst += n;
            room -= n;
            remaining -= n;
            if (remaining == 0) {
                unitHeld = 0;
                unitWritten = 0;
            }
        } else if (unitHeld) {
            int n = writeHeldUnit(dst, room);
            dst += n;
            room -= n;
        } else {
            // Whole literal units straight through.
            int n = remaining < room ? remaining : room;
            n = n < avail ? n : avail;
            n -= n % unitSize;
            if (n <= 16 && room >= 16 && avail >= 16)
                memcpy(dst, src, 16);   // as for short runs
            else
                memcpy(dst, src, n);
            dst += n;
            src += n;
            room -= n;
            avail -= n;
            remaining -= n;
        }
    }
    output.end = (int)(dst - output.bytes);
    input.pos = (int)(src - input.bytes);
    return kStalled;
}

int CRLEDecompress::finish(COutStream&)
{
    if (remaining == 0)
        return 1;
    if (!dropsCutBlock)
        return 0;
    remaining = 0;
    unitRead = 0;
    unitHeld = 0;
    return 1;
}

int CRLEDecompress::convertBufferToBuffer(const void* src, int& srcSize, void* dst, int& dstSize, int)
{
    const u8* in = (const u8*)src;
    u8* out = (u8*)dst;
    while (srcSize >= 1) {
        int header = in[0];
        int units = (header & 0x7f) + 1;
        bool run = (header & 0x80) != 0;
        int dataBytes = run ? unitSize : units * unitSize;
        int decoded = units * unitSize;
        if (srcSize < 1 + dataBytes)
            return 1;   // the block is incomplete: left for the next call
        if (dstSize < decoded)
            return 2;
        if (!run) {
            memcpy(out, in + 1, decoded);
        } else if (unitSize == 1) {
            memset(out, in[1], decoded);
        } else {
            memcpy(out, in + 1, unitSize);
            for (int filled = unitSize; filled < decoded;) {
                int n = filled < decoded - filled ? filled : decoded - filled;
                memcpy(out + filled, out, n);
                filled += n;
            }
        }
        in += 1 + dataBytes;
        srcSize -= 1 + dataBytes;
        out += decoded;
        dstSize -= decoded;
    }
    return 1;
}
