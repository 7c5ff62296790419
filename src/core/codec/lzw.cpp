#include "core/codec/lzw.h"

#include <string.h>

#include "core/memory/gtfo.h"

// ---- Dictionary ---------------------------------------------------------------

CLZWDictionary::CLZWDictionary()
    : capacity(0), rootBits(8), codeWidth(8), nextCode(256), entries(nullptr)
{
}

CLZWDictionary::~CLZWDictionary()
{
    codecFree(entries);
}

void CLZWDictionary::init(int newCapacity, int newRootBits)
{
    if (!entries || capacity != newCapacity) {
        codecFree(entries);
        capacity = newCapacity;
        entries = (SEntry*)codecAlloc(capacity * (int)sizeof(SEntry));
        if (!entries)
            GTFO("CLZWDictionary::init - out of memory");
    }
    rootBits = newRootBits;
    clear();
}

void CLZWDictionary::clear()
{
    int roots = 1 << rootBits;
    nextCode = roots;
    codeWidth = rootBits;
    for (int i = 0; i < roots; i++) {
        entries[i].symbol = i;
        entries[i].parent = -1;
        entries[i].firstChild = -1;
        entries[i].nextSibling = -1;
    }
}

int CLZWDictionary::add(unsigned int symbol, int parent)
{
    if (nextCode >= capacity) {
        clear();
        return 1;
    }
    if ((nextCode & (nextCode - 1)) == 0)
        codeWidth++;
    SEntry& entry = entries[nextCode];
    entry.symbol = (int)symbol;
    entry.parent = parent;
    entry.firstChild = -1;
    entry.nextSibling = entries[parent].firstChild;
    entries[parent].firstChild = nextCode;
    nextCode++;
    return 0;
}

int CLZWDictionary::findChild(int code, int symbol) const
{
    for (int child = entries[code].firstChild; child >= 0; child = entries[child].nextSibling) {
        if (entries[child].symbol == symbol)
            return child;
    }
    return -1;
}

int CLZWDictionary::writeCode(int code, CBitStream& bits, COutStream& out)
{
    int r = bits.putWholeBytes(out);
    if (r < 0)
        return r;
    int max = nextCode - 1;
    bool less = false;
    int result = 0;
    for (int p = codeWidth - 1; p >= 0; p--) {
        if (!less && !((max >> p) & 1))
            continue;
        int bit = (code >> p) & 1;
        r = bits.put(1, (u32)bit, out);
        if (r == -2)
            result = -2;
        else if (r < 0)
            return -3;   // a single bit after the flush above is always taken
        if (!bit)
            less = true;
    }
    return result;
}

// ---- Encoder --------------------------------------------------------------------

CLZWCompress::CLZWCompress(int capacity, int bitsPerSymbol)
    : capacityParameter(capacity), symbolBits(bitsPerSymbol), symbolMask((1 << bitsPerSymbol) - 1),
      headSymbol(-1), currentCode(-1), writePending(-1), previousCode(-1), pendingSymbol(-1)
{
}

void CLZWCompress::start()
{
    dictionary.init(capacityParameter, symbolBits);
    bits.reset();
    headSymbol = currentCode = writePending = previousCode = pendingSymbol = -1;
}

int CLZWCompress::flushPendingWrite(COutStream& out)
{
    int r = dictionary.writeCode(currentCode, bits, out);
    if (r == -1)
        return 2;
    if (r != 0 && r != -2)
        return 0;
    writePending = -1;
    if (previousCode >= 0)
        previousCode = dictionary.add((unsigned)headSymbol, previousCode) ? -1 : currentCode;
    else
        previousCode = currentCode;
    headSymbol = currentCode = pendingSymbol;
    pendingSymbol = -1;
    return r == -2 ? 2 : 1;
}

int CLZWCompress::convertData(CInStream& in, COutStream& out)
{
    if (!dictionary.entries)
        start();
    for (;;) {
        if (writePending >= 0) {
            int r = flushPendingWrite(out);
            if (r != 1)
                return r;
        }
        int c = in.getChar();
        if (c < 0)
            return c == -1 ? 1 : 0;
        c &= symbolMask;
        if (currentCode < 0) {
            currentCode = c;
            continue;
        }
        int child = dictionary.findChild(currentCode, c);
        if (child >= 0) {
            currentCode = child;
        } else {
            writePending = 1;
            pendingSymbol = c;
        }
    }
}

int CLZWCompress::end(COutStream& out)
{
    if (!dictionary.entries)
        start();
    if (writePending >= 0) {
        int r = flushPendingWrite(out);
        if (r != 1)
            return r;
    }
    if (currentCode >= 0) {
        int r = dictionary.writeCode(currentCode, bits, out);
        if (r == -1)
            return 2;
        if (r == -2) {
            currentCode = -1;
            return 2;
        }
        if (r < 0)
            return 0;
        currentCode = -1;
    }
    int r = bits.flush(out);
    if (r == -1)
        return 2;
    return r < 0 ? 0 : 1;
}

// ---- Decoder --------------------------------------------------------------------

namespace {

// Each 13-bit value with its bits in the other order.
struct SReversed13 {
    u16 table[1 << 13];
    constexpr SReversed13() : table()
    {
        for (int i = 0; i < 1 << 13; i++) {
            int r = 0;
            for (int b = 0; b < 13; b++)
                r |= ((i >> b) & 1) << (12 - b);
            table[i] = (u16)r;
        }
    }
};

constexpr SReversed13 kReversed;

// By the next code to be added: the bits a code takes, by the number of
// leading 1 bits read (4 bits each, that number first, 0 to 15). Below the
// count of 1 bits in the largest code (next - 1), a 0 was read where the
// largest code has its next 1 bit and every lower bit follows; from that
// count on, the code is the largest and takes just that count, which is
// also kept in bits 60-63.
struct SCodeBits {
    u64 table[8192 + 1];
    constexpr SCodeBits() : table()
    {
        for (int next = 1; next <= 8192; next++) {
            int max = next - 1;
            u64 entry = 0;
            int ones = 0;
            for (int p = 12; p >= 0; p--) {
                if ((max >> p) & 1) {
                    entry |= (u64)(ones + 1 + p) << (4 * ones);
                    ones++;
                }
            }
            for (int i = ones; i < 15; i++)
                entry |= (u64)ones << (4 * i);
            table[next] = entry | (u64)ones << 60;
        }
    }
};

constexpr SCodeBits kCodeBits;

} // namespace

CLZWDecompress::CLZWDecompress(int maxCodes, int bitsPerSymbol)
    : capacity(maxCodes < 8192 ? maxCodes : 8192), rootBits(bitsPerSymbol), nextCode(0), previousCode(-1),
      previousPlace(0), dictionaryStart(0), historyBase(0), historyEnd(0), written(0), bitBuffer(0), bitCount(0), rootsPlaced(false),
      rootsBase(0)
{
    historySize = kHistoryKept + 2 * capacity + kCodecChunk + kSlack;
    links = (u32*)codecAlloc(capacity * (int)sizeof(u32));
    strings = (u64*)codecAlloc(capacity * (int)sizeof(u64));
    history = (u8*)codecAlloc(historySize);
    if (!links || !strings || !history)
        GTFO("CLZWDecompress - out of memory");
    for (int i = 0; i < 1 << rootBits; i++)
        links[i] = 0xffffff00u | (u32)i;
    start();
}

CLZWDecompress::~CLZWDecompress()
{
    codecFree(history);
    codecFree(strings);
    codecFree(links);
}

void CLZWDecompress::clearDictionary()
{
    nextCode = 1 << rootBits;
}

void CLZWDecompress::placeRoots()
{
    // Nothing else writes the roots' entries: a restart at the same base
    // (each stream starts at 0) finds them in place.
    if (rootsPlaced && rootsBase == historyBase)
        return;
    rootsPlaced = true;
    rootsBase = historyBase;
    for (int i = 0; i < 1 << rootBits; i++)
        strings[i] = (u64)i << 48 | 1ull << 32 | historyBase;
}

void CLZWDecompress::start()
{
    clearDictionary();
    previousCode = -1;
    previousPlace = 0;
    dictionaryStart = 0;
    historyBase = 0;
    historyEnd = 0;
    written = 0;
    bitBuffer = 0;
    bitCount = 0;
    input.reset();
    placeRoots();
}

void CLZWDecompress::slideHistory()
{
    int keepFrom = historyEnd - kHistoryKept;
    if (keepFrom > written)
        keepFrom = written;
    if (keepFrom <= 0)
        return;
    memmove(history, history + keepFrom, historyEnd - keepFrom);
    historyBase += (u32)keepFrom;
    historyEnd -= keepFrom;
    written -= keepFrom;
    placeRoots();
}

// Built twice, the copy for x86-64-v3 chosen at run time where the host has
// it: its shifts by a variable count take one step, not three, and a code's
// bits are mostly such shifts. Both copies compute the same.
__attribute__((target_clones("default", "arch=x86-64-v3"))) void CLZWDecompress::decode(const u8*& srcIn, const u8* srcEnd, int want)
{
    // The state lives in locals here: the byte stores below could otherwise
    // be any member, and every member would be read again after each.
    const u8* src = srcIn;
    u64 bits = bitBuffer;
    int count = bitCount;
    int end = historyEnd;
    u32 base = historyBase;
    int next = nextCode;
    int previous = previousCode;
    u32 previousAt = previousPlace;
    u8* const hist = history;
    u32* const link = links;
    u64* const string = strings;
    u64 previousString = previous >= 0 ? string[previous] : 0;
    const int limit = capacity;
    // Room for every string up to the stop, the longest included.
    if (want > kCodecChunk)
        want = kCodecChunk;
    if (written + want + capacity + kSlack > historySize) {
        slideHistory();
        end = historyEnd;
        base = historyBase;
    }
    const int stopAt = written + want;
    // Every string the dictionary holds was written at or after this place.
    u32 dictStart = dictionaryStart;

    // Decodes one code and writes its string; false when the input ends
    // inside the code (only when `held` is not known to be enough). With
    // `adds`, a previous code is known and the dictionary is known to have
    // room for its string.
    auto step = [&](bool held, bool adds) __attribute__((always_inline)) {
        // The code: the largest code's bits are read highest first where it
        // has a 1 (a 0 there is not written) until a 0 is read; every lower
        // bit follows, highest first.
        int max = next - 1;
        u64 codeBits = kCodeBits.table[next];
        int ones = __builtin_ctzll(~bits | 1ull << (codeBits >> 60));
        int take = (int)(codeBits >> (4 * ones)) & 15;
        if (!held && take > count)
            return false;
        // The bits below the one read as 0, none for the largest code.
        int below = take - ones;
        u32 lower = kReversed.table[(bits >> (ones + 1)) & 0x1fff] >> (14 - below);
        int code = (max >> below << below) | (int)lower;
        bits >>= take;
        count -= take;

        // Its string, copied from where it was last written when that is
        // still in the history: it ends at or before this string's start
        // (each string is added one code after the one it extends was
        // written), so a whole 16 bytes read there hold it. A root's place
        // is history[0], and its first symbol written over that is the root.
        u8* dst = hist + end;
        u64 entry = string[code];
        int size = (int)(entry >> 32) & 0xffff;
        u8 first = (u8)(entry >> 48);
        u32 offset = (u32)entry - base;   // negative when the history has slid past it
        if ((s32)offset < 0) {
            int c = code;
            for (int i = size - 1; i >= 0; i--) {
                dst[i] = (u8)link[c];
                c = (int)(link[c] >> 8);
            }
        } else if (size <= 16) {
            u8 sixteen[16];
            memcpy(sixteen, hist + offset, 16);
            memcpy(dst, sixteen, 16);
            dst[0] = first;
        } else {
            memcpy(dst, hist + offset, size);
        }

        // The dictionary learns the previous string and this one's first symbol.
        if (adds) {
            link[next] = (u32)previous << 8 | first;
            string[next] = ((previousString >> 32) + 1) << 32 | previousAt;
            next++;
        } else if (previous >= 0) {
            if (next >= limit) {
                // The first add that finds it full resets it.
                clearDictionary();
                next = nextCode;
                code = -1;
                dictStart = base + (u32)end;
            } else {
                link[next] = (u32)previous << 8 | first;
                string[next] = ((previousString >> 32) + 1) << 32 | previousAt;
                next++;
            }
        }
        previous = code;
        previousString = entry;
        previousAt = base + (u32)end;
        end += size;
        return true;
    };

    // While no string of the dictionary has slid out of the history (each
    // was written at or after its start, which the history still holds),
    // runs of four codes with their adds go without the checks for that,
    // for the previous code or for a full dictionary, and the history is
    // addressed by pointer: the fewer values the loop keeps, the fewer it
    // spills to the stack.
    if ((s32)(dictStart - base) >= 0 && end < stopAt) {
        // A stream position less this is the address of its byte.
        const intptr_t bias = (intptr_t)base - (intptr_t)hist;
        u8* dst = hist + end;
        u8* const stop = hist + stopAt;
        auto fastStep = [&]() __attribute__((always_inline)) {
            u64 codeBits = kCodeBits.table[next];
            int ones = __builtin_ctzll(~bits | 1ull << (codeBits >> 60));
            int take = (int)(codeBits >> (4 * ones)) & 15;
            int below = take - ones;
            u32 lower = kReversed.table[(bits >> (ones + 1)) & 0x1fff] >> (14 - below);
            int code = ((next - 1) >> below << below) | (int)lower;
            bits >>= take;
            count -= take;
            u64 entry = string[code];
            int size = (int)(entry >> 32) & 0xffff;
            u8 first = (u8)(entry >> 48);
            const u8* from = (const u8*)((intptr_t)(u32)entry - bias);
            if (size <= 16) {
                u8 sixteen[16];
                memcpy(sixteen, from, 16);
                memcpy(dst, sixteen, 16);
                dst[0] = first;
            } else {
                memcpy(dst, from, size);
            }
            link[next] = (u32)previous << 8 | first;
            string[next] = ((previousString >> 32) + 1) << 32 | previousAt;
            next++;
            previous = code;
            previousString = entry;
            previousAt = (u32)((intptr_t)dst + bias);
            dst += size;
        };
        while (dst < stop && srcEnd - src >= 8 && previous >= 0 && next + 4 <= limit) {
            u64 word;
            memcpy(&word, src, 8);
            bits |= word << count;
            src += (63 - count) >> 3;
            count |= 56;
            fastStep();
            if (dst >= stop)
                break;
            fastStep();
            if (dst >= stop)
                break;
            fastStep();
            if (dst >= stop)
                break;
            fastStep();
        }
        end = (int)(dst - hist);
    }

    while (end < stopAt) {
        if (srcEnd - src >= 8) {
            // Bits above count may already hold the stream's next bits (a
            // word is read whole); they are read again, the same, by the
            // next refill. A code takes at most 13 bits: the 56 held make four.
            u64 word;
            memcpy(&word, src, 8);
            bits |= word << count;
            src += (63 - count) >> 3;
            count |= 56;
            if (previous >= 0 && next + 4 <= limit) {
                // The common case: four adds that cannot fill the dictionary.
                step(true, true);
                if (end >= stopAt)
                    break;
                step(true, true);
                if (end >= stopAt)
                    break;
                step(true, true);
                if (end >= stopAt)
                    break;
                step(true, true);
                continue;
            }
            step(true, false);
            if (end >= stopAt)
                break;
            step(true, false);
            if (end >= stopAt)
                break;
            step(true, false);
            if (end >= stopAt)
                break;
            step(true, false);
        } else {
            while (count <= 55 && src < srcEnd) {
                bits |= (u64)*src++ << count;
                count += 8;
            }
            if (!step(false, false))
                break;   // the input ends inside a code
        }
    }
    srcIn = src;
    bitBuffer = bits;
    bitCount = count;
    historyEnd = end;
    nextCode = next;
    previousCode = previous;
    previousPlace = previousAt;
    dictionaryStart = dictStart;
}

int CLZWDecompress::flush(COutStream& out)
{
    if (written == historyEnd)
        return 1;
    int n = out.write(history + written, historyEnd - written);
    if (n < -1)
        return 0;
    if (n <= 0)
        return 2;
    written += n;
    return written == historyEnd ? 1 : 2;
}

int CLZWDecompress::drive(CInStream* in, COutStream& out)
{
    for (;;) {
        int r = flush(out);
        if (r != 1)
            return r;
        const u8* src = input.bytes + input.pos;
        decode(src, input.bytes + input.end, kCodecChunk);
        input.pos = (int)(src - input.bytes);
        if (historyEnd - written >= kCodecChunk)
            continue;
        if (!in)
            return flush(out);   // bits left after the last code are the last byte's padding
        r = input.refill(*in);
        if (r != 1)
            return r == -1 ? flush(out) : 0;
    }
}

int CLZWDecompress::convertBufferToBuffer(const void* srcData, int& srcSize, void* dstData, int& dstSize, int)
{
    const u8* src = (const u8*)srcData;
    const u8* srcEnd = src + srcSize;
    u8* dst = (u8*)dstData;
    int room = dstSize;
    int result = 1;
    for (;;) {
        int n = historyEnd - written < room ? historyEnd - written : room;
        memcpy(dst, history + written, n);
        dst += n;
        room -= n;
        written += n;
        if (room == 0) {
            result = written < historyEnd || src < srcEnd || bitCount > 0 ? 2 : 1;
            break;
        }
        int before = historyEnd;
        decode(src, srcEnd, room);
        if (historyEnd == before)
            break;
    }
    srcSize = (int)(srcEnd - src);
    dstSize = room;
    return result;
}
