#include "core/codec/lzw.h"

#include "core/memory/gtfo.h"

// ---- Dictionary ---------------------------------------------------------------

CLZWDictionary::CLZWDictionary()
    : capacity(0), rootBits(8), codeWidth(8), nextCode(256), entries(nullptr), bitIndex(0)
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
    bitIndex = 0;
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

int CLZWDictionary::readCode(CBitStream& bits, CInStream& in)
{
    int max = nextCode - 1;
    int code = 0;
    bool less = false;
    u32 taken = 0;
    int takenCount = 0;
    for (int p = codeWidth - 1; p >= 0; p--) {
        if (!less && !((max >> p) & 1))
            continue;   // not written: the bit must be 0
        int bit = bits.get(1, in);
        if (bit < 0) {
            bits.unget(takenCount, taken);
            return bit;
        }
        taken |= (u32)bit << takenCount++;
        code |= bit << p;
        if (!bit)
            less = true;
    }
    return code;
}

int CLZWDictionary::readCodeUnsafe(const unsigned char* src, int srcSize, int& pos)
{
    int max = nextCode - 1;
    int code = 0;
    bool less = false;
    int bytePos = pos;
    int bit = bitIndex;
    for (int p = codeWidth - 1; p >= 0; p--) {
        if (!less && !((max >> p) & 1))
            continue;
        if (bytePos >= srcSize)
            return -1;   // pos and bitIndex still at the code's start
        int b = (src[bytePos] >> bit) & 1;
        if (++bit == 8) {
            bit = 0;
            bytePos++;
        }
        code |= b << p;
        if (!b)
            less = true;
    }
    pos = bytePos;
    bitIndex = (u8)bit;
    return code;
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

int CLZWDictionary::stringLength(int code) const
{
    int n = 0;
    for (; code >= 0; code = entries[code].parent)
        n++;
    return n;
}

int CLZWDictionary::firstSymbol(int code) const
{
    while (entries[code].parent >= 0)
        code = entries[code].parent;
    return entries[code].symbol;
}

int CLZWDictionary::expandWord(int code, int from, COutStream& out, int* refused)
{
    u8 text[8192];
    int n = expandWordUnsafe(code, 0, text, (int)sizeof text);
    for (int i = from; i < n; i++) {
        int r = out.putChar(text[i]);
        if (r < 0) {
            *refused = i;
            return r == -1 ? -1 : -3;
        }
    }
    return text[0];
}

int CLZWDictionary::expandWordUnsafe(int code, int from, unsigned char* dst, int room)
{
    int length = stringLength(code);
    int last = length < from + room ? length : from + room;   // one past the last index written
    int i = length - 1;
    for (; i >= last; i--)
        code = entries[code].parent;
    for (; i >= from; i--) {
        dst[i - from] = (u8)entries[code].symbol;
        code = entries[code].parent;
    }
    return last > from ? last - from : 0;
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

CLZWDecompress::CLZWDecompress(int capacity, int bitsPerSymbol)
    : capacityParameter(capacity), symbolBits(bitsPerSymbol), previousCode(-1), currentCode(-1), resumeIndex(-1)
{
}

void CLZWDecompress::start()
{
    dictionary.init(capacityParameter, symbolBits);
    bits.reset();
    previousCode = currentCode = resumeIndex = -1;
}

void CLZWDecompress::finishCode(int first)
{
    resumeIndex = -1;
    if (previousCode >= 0 && dictionary.add((unsigned)first, previousCode))
        currentCode = -1;
    previousCode = currentCode;
    currentCode = -1;
}

int CLZWDecompress::convertData(CInStream& in, COutStream& out)
{
    if (!dictionary.entries)
        start();
    for (;;) {
        if (currentCode < 0) {
            int code = dictionary.readCode(bits, in);
            if (code < 0)
                return code == -1 ? 1 : 0;
            currentCode = code;
        }
        int r = end(out);
        if (r != 1)
            return r;
    }
}

int CLZWDecompress::end(COutStream& out)
{
    if (currentCode < 0)
        return 1;
    int refused = 0;
    int first = dictionary.expandWord(currentCode, resumeIndex < 0 ? 0 : resumeIndex, out, &refused);
    if (first == -1) {
        resumeIndex = refused;
        return 2;
    }
    if (first < 0) {
        resumeIndex = -1;
        return 0;
    }
    finishCode(first);
    return 1;
}

int CLZWDecompress::convertBufferToBuffer(const void* src, int& srcSize, void* dst, int& dstSize, int)
{
    if (!dictionary.entries)
        start();
    const u8* in = (const u8*)src;
    u8* out = (u8*)dst;
    int pos = 0;
    int written = 0;
    int result = 1;
    for (;;) {
        if (currentCode < 0) {
            int code = dictionary.readCodeUnsafe(in, srcSize, pos);
            if (code < 0)
                break;   // the code cut off by the source's end is read again next time
            currentCode = code;
        }
        int from = resumeIndex < 0 ? 0 : resumeIndex;
        int length = dictionary.stringLength(currentCode);
        int room = dstSize - written;
        int n = dictionary.expandWordUnsafe(currentCode, from, out + written, room);
        written += n;
        if (from + n < length) {
            resumeIndex = from + n;
            result = 2;
            break;
        }
        finishCode(dictionary.firstSymbol(currentCode));
        if (written == dstSize) {
            result = 2;
            break;
        }
    }
    srcSize -= pos;
    dstSize -= written;
    return result;
}
