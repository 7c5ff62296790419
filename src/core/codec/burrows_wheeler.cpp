#include "core/codec/burrows_wheeler.h"

#include <stdlib.h>
#include <string.h>

#include "console/byte_order.h"
#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"

namespace {

const u8* gSortBlock;
int gSortLength;

int compareSuffixes(const void* a, const void* b)
{
    return bounded_compare((const unsigned int*)a, (const unsigned int*)b);
}

} // namespace

int bounded_compare(const unsigned int* a, const unsigned int* b)
{
    int lengthA = gSortLength - (int)*a;
    int lengthB = gSortLength - (int)*b;
    int common = lengthA < lengthB ? lengthA : lengthB;
    int c = memcmp(gSortBlock + *a, gSortBlock + *b, common);
    if (c)
        return c;
    return lengthA > lengthB ? -1 : lengthA < lengthB ? 1 : 0;
}

// ---- Encoder --------------------------------------------------------------------

CBurrowsWheeler::CBurrowsWheeler(int size)
    : blockSize(size), blockLength(0), outputPosition(-1), first(-1), last(-1), wordBytes(0)
{
    block = (u8*)codecAlloc(blockSize);
    index = (u32*)codecAlloc((blockSize + 1) * (int)sizeof(u32));
    if (!block || !index)
        GTFO("Out of memory!");
}

CBurrowsWheeler::~CBurrowsWheeler()
{
    codecFree(index);
    codecFree(block);
}

void CBurrowsWheeler::start()
{
    blockLength = 0;
    outputPosition = -1;
    wordBytes = 0;
}

int CBurrowsWheeler::convertData(CInStream& in, COutStream& out)
{
    for (;;) {
        if (blockLength > 0) {
            int r = end(out);
            if (r != 1)
                return r;
        }
        if (in.eof() != 0)
            return 1;
        int n = in.read(block, blockSize);
        if (n == -1 || n == 0)
            return 1;
        if (n < 0)
            return 0;
        blockLength = n;
        for (int i = 0; i <= n; i++)
            index[i] = (u32)i;
        gSortBlock = block;
        gSortLength = n;
        qsort(index, n + 1, sizeof(u32), compareSuffixes);
        for (int i = 0; i <= n; i++) {
            if (index[i] == 1)
                first = i;
            if (index[i] == 0)
                last = i;
        }
        outputPosition = -1;
        wordBytes = 0;
    }
}

int CBurrowsWheeler::writeWord(u32 value, COutStream& out, const char* what)
{
    u8 b[4] = {(u8)(value >> 24), (u8)(value >> 16), (u8)(value >> 8), (u8)value};
    while (wordBytes < 4) {
        int n = out.write(b + wordBytes, 4 - wordBytes);
        if (n < -1) {
            debugPrintf("Failed writing %s (%d)\n", what, n);
            return 0;
        }
        if (n <= 0)
            return 2;
        wordBytes += n;
    }
    wordBytes = 0;
    return 1;
}

int CBurrowsWheeler::end(COutStream& out)
{
    if (blockLength == 0)
        return 1;
    int n = blockLength;
    if (outputPosition == -1) {
        int r = writeWord((u32)(n + 1), out, "length");
        if (r != 1)
            return r;
        outputPosition = 0;
    }
    while (outputPosition <= n) {
        u32 s = index[outputPosition];
        int r = out.putChar(s == 0 ? (u8)63 : block[s - 1]);
        if (r == -1)
            return 2;
        if (r < 0) {
            debugPrintf("Failed writing buffer (%d)\n", r);
            return 0;
        }
        outputPosition++;
    }
    if (outputPosition == n + 1) {
        int r = writeWord((u32)first, out, "first");
        if (r != 1)
            return r;
        outputPosition++;
    }
    int r = writeWord((u32)last, out, "last");
    if (r != 1)
        return r;
    blockLength = 0;
    outputPosition = -1;
    return 1;
}

// ---- Decoder --------------------------------------------------------------------

CUnBurrowsWheeler::CUnBurrowsWheeler(int size)
    : maxBlock(size), recordLength(0), received(0), outputCount(0), first(-1), last(-1)
{
    column = (u8*)codecAlloc(maxBlock + 1);
    vector = (u32*)codecAlloc((maxBlock + 1) * (int)sizeof(u32));
    back = (u32*)codecAlloc((maxBlock + 1) * (int)sizeof(u32));
    text = (u8*)codecAlloc(maxBlock);
    if (!column || !vector || !back || !text)
        GTFO("Out of memory");
    CChunkDecoder::start();
}

CUnBurrowsWheeler::~CUnBurrowsWheeler()
{
    codecFree(text);
    codecFree(back);
    codecFree(vector);
    codecFree(column);
}

void CUnBurrowsWheeler::clearRecord()
{
    received = 0;
    recordLength = 0;
    first = -1;
    last = -1;
    outputCount = 0;
}

void CUnBurrowsWheeler::start()
{
    CChunkDecoder::start();
    clearRecord();
}

int CUnBurrowsWheeler::readRecord()
{
    for (;;) {
        int L = recordLength;
        u8* target;
        int missing;
        if (received < 4) {
            target = word + received;
            missing = 4 - received;
        } else if (received < 4 + L) {
            target = column + (received - 4);
            missing = 4 + L - received;
        } else if (received < 12 + L) {
            int offset = (received - 4 - L) & 3;
            target = word + offset;
            missing = 4 - offset;
        } else {
            return 1;
        }
        int n = input.available() < missing ? input.available() : missing;
        memcpy(target, input.bytes + input.pos, n);
        input.pos += n;
        received += n;
        if (n < missing)
            return -1;
        if (received == 4) {
            int length = (int)loadBE32(word);
            if (length > maxBlock + 1) {
                debugPrintf("%d (%d bytes) > %d (%d bytes)\n", length, 4, maxBlock + 1, 4);
                return 0;
            }
            if (length <= 0) {
                debugPrintf("Burrows-Wheeler block length of %d\n", length);
                return 0;
            }
            recordLength = length;
        } else if (received == 8 + L) {
            first = (int)loadBE32(word);
        } else if (received == 12 + L) {
            last = (int)loadBE32(word);
            // Rows outside the record would send the walk outside the tables.
            if (first < 0 || first >= L || last < 0 || last >= L) {
                debugPrintf("Burrows-Wheeler record with first %d, last %d outside %d rows\n", first, last, L);
                return 0;
            }
            return 1;
        }
    }
}

void CUnBurrowsWheeler::buildVector()
{
    // The rows go in four groups of equal length (the rows left over join
    // the last), counted and placed side by side: a sorted column holds
    // long runs of one byte, and with one count per byte each step of a
    // run would wait for the step before. A symbol's rows keep their
    // order: a group's come after the group's before it.
    int length = recordLength;
    int group = length / 4;
    memset(counts, 0, sizeof counts);
    const u8* c = column;
    const u8* c1 = c + group;
    const u8* c2 = c1 + group;
    const u8* c3 = c2 + group;
    for (int i = 0; i < group; i++) {
        counts[c[i]][0]++;
        counts[c1[i]][1]++;
        counts[c2[i]][2]++;
        counts[c3[i]][3]++;
    }
    for (int i = 4 * group; i < length; i++)
        counts[c[i]][3]++;
    // The row of the empty suffix sorts after every byte: symbol 256.
    int lastGroup = group == 0 || last / group > 3 ? 3 : last / group;
    counts[c[last]][lastGroup]--;
    counts[256][lastGroup]++;
    // The groups' sums within a symbol do not wait for the running total.
    int sum = 0;
    for (int s = 0; s < 257; s++) {
        const int* n = counts[s];
        int two = n[0] + n[1];
        starts[s][0] = sum;
        starts[s][1] = sum + n[0];
        starts[s][2] = sum + two;
        starts[s][3] = sum + two + n[2];
        sum += two + n[2] + n[3];
    }
    // starts[] becomes the running position of each symbol in each group.
    // Each entry of vector holds the row the walk goes to next and that
    // row's byte; back leads the other way.
    u32* out = vector;
    u32* from = back;
    int (*place)[4] = starts;
    u32 lastRow = (u32)last;
    for (u32 i = 0; i < (u32)group; i++) {
        u32 r1 = i + group;
        u32 r2 = r1 + group;
        u32 r3 = r2 + group;
        u32 p0 = (u32)place[i == lastRow ? 256 : c[i]][0]++;
        u32 p1 = (u32)place[r1 == lastRow ? 256 : c[r1]][1]++;
        u32 p2 = (u32)place[r2 == lastRow ? 256 : c[r2]][2]++;
        u32 p3 = (u32)place[r3 == lastRow ? 256 : c[r3]][3]++;
        out[p0] = i << 8 | c[i];
        out[p1] = r1 << 8 | c[r1];
        out[p2] = r2 << 8 | c[r2];
        out[p3] = r3 << 8 | c[r3];
        from[i] = p0;
        from[r1] = p1;
        from[r2] = p2;
        from[r3] = p3;
    }
    for (u32 i = 4 * group; i < (u32)length; i++) {
        u32 p = (u32)place[i == lastRow ? 256 : c[i]][3]++;
        out[p] = i << 8 | c[i];
        from[i] = p;
    }
    walkRecord();
    outputCount = 0;
}

void CUnBurrowsWheeler::walkRecord()
{
    // Byte k of the block is that of row r(k): r(0) is first, and the
    // vector leads from each row to the next. Each step waits for the load
    // before it, so two walks share the time: in a sound record the block's
    // last byte is that of the last row (the empty suffix, after every
    // other), and back leads from it to the rows before. The walks must
    // meet on the same row; in a damaged record they may not, and the walk
    // from the front alone then gives what it always gave.
    int n = recordLength - 1;
    const u32* next = vector;
    const u32* prev = back;
    u32 front = (u32)first;
    u32 rear = (u32)n;
    int low = 0;
    int high = n - 1;
    for (; low < high; low++, high--) {
        text[low] = column[front];
        front = next[front] >> 8;
        text[high] = column[rear];
        rear = prev[rear];
    }
    // With an odd count one byte is left, row front, which rear has also
    // reached; with an even count the rear walk wrote row front last.
    bool met = low == high ? front == rear : front == next[rear] >> 8;
    if (!met) {
        for (; low < n; low++) {
            text[low] = column[front];
            front = next[front] >> 8;
        }
    } else if (low == high) {
        text[low] = column[front];
    }
}

void CUnBurrowsWheeler::writeRecord()
{
    int n = recordLength - 1 - outputCount;
    if (n > output.room())
        n = output.room();
    memcpy(output.bytes + output.end, text + outputCount, n);
    output.end += n;
    outputCount += n;
    if (outputCount == recordLength - 1)
        clearRecord();
}

int CUnBurrowsWheeler::decodeChunk()
{
    for (;;) {
        if (recordComplete()) {
            writeRecord();
            if (output.room() == 0)
                return kStalled;
        }
        if (input.available() == 0)
            return kStalled;
        int r = readRecord();
        if (r == 0)
            return 0;
        if (r < 0)
            return kStalled;
        buildVector();
    }
}

int CUnBurrowsWheeler::finish(COutStream&)
{
    clearRecord();
    return 1;
}
