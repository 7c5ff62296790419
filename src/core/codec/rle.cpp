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
    : unitSize(size), remaining(0), runFlag(0), unitHeld(0), unitWritten(0), unitRead(0), dropsCutBlock(0)
{
    unit = (u8*)codecAlloc(unitSize);
    if (!unit)
        GTFO("Out of memory");
}

CRLEDecompress::~CRLEDecompress()
{
    codecFree(unit);
}

void CRLEDecompress::start()
{
    remaining = 0;
    runFlag = 0;
    unitHeld = 0;
    unitWritten = 0;
    unitRead = 0;
}

int CRLEDecompress::writeHeldUnit(COutStream& out)
{
    while (unitWritten < unitSize) {
        int n = out.write(unit + unitWritten, unitSize - unitWritten);
        if (n == -1 || n == 0)
            return 2;
        if (n < 0)
            return 0;
        unitWritten += n;
    }
    unitWritten = 0;
    remaining -= unitSize;
    if (!runFlag)
        unitHeld = 0;
    return 1;
}

int CRLEDecompress::writeRun(COutStream& out)
{
    u8 copies[kRLEMaxUnits * 4];
    for (int i = 0; i < remaining; i += unitSize)
        memcpy(copies + i, unit, unitSize);
    int n = out.write(copies, remaining);
    if (n < -1)
        return 0;
    if (n <= 0)
        return 2;
    remaining -= n / unitSize * unitSize;
    unitWritten = n % unitSize;   // a unit cut by a full output is finished unit-wise
    return remaining == 0 ? 1 : 2;
}

int CRLEDecompress::convertData(CInStream& in, COutStream& out)
{
    while (remaining > 0 || in.eof() == 0) {
        if (remaining == 0) {
            int header = in.getChar();
            if (header < 0)
                return header == -1 ? 1 : 0;
            remaining = ((header & 0x7f) + 1) * unitSize;
            runFlag = (header & 0x80) ? 1 : 0;
            unitHeld = 0;
            unitRead = 0;
        }
        while (remaining > 0) {
            if (unitHeld) {
                int r = runFlag && unitWritten == 0 ? writeRun(out) : writeHeldUnit(out);
                if (r != 1)
                    return r;
            }
            if (remaining > 0 && (!runFlag || !unitHeld)) {
                int n = in.read(unit + unitRead, unitSize - unitRead);
                if (n < -1)
                    return 0;
                if (n == -1)
                    return 1;   // the rest of the block comes with more input
                unitRead += n;
                if (unitRead < unitSize)
                    return 1;
                unitRead = 0;
                unitHeld = 1;
            }
        }
    }
    return 1;
}

int CRLEDecompress::end(COutStream& out)
{
    while (remaining > 0) {
        // A literal block cut short, or a run whose unit never came, is lost
        // data, unless the block is known to be padding.
        if (!unitHeld) {
            if (!dropsCutBlock)
                return 0;
            remaining = 0;
            return 1;
        }
        int r = writeHeldUnit(out);
        if (r != 1)
            return r;
    }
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
