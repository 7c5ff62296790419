/*
 * Streams over memory, plus two output streams that store no data: one counts bytes and one passes
 * text to the debug output. CInStreamMemory reads a block it either borrows or owns.
 * COutStreamMemory writes into a caller's fixed buffer or one it grows itself, and can hand the
 * result to a CInStreamMemory without copying. In the output streams with a position, size is the
 * furthest point written, so seeking back and overwriting does not shrink it.
 */
#include "core/io/woxstream_memory.h"

#include <string.h>

#include "core/memory/debug_print.h"
#include "core/memory/woxiheap.h"

// ---- CInStreamMemory ---------------------------------------------------------

CInStreamMemory::CInStreamMemory()
    : data(nullptr), size(0), position(0), ownsData(0)
{
}

CInStreamMemory::CInStreamMemory(const void* bytes, int n)
    : CInStreamMemory()
{
    open(bytes, n);
}

CInStreamMemory::~CInStreamMemory()
{
    close();
}

// Borrows the bytes: they must outlive the stream's use of them, and close() does not free them.
int CInStreamMemory::open(const void* bytes, int n)
{
    int result = close();
    data = (u8*)bytes;
    size = n > 0 ? n : 0;
    return result;
}

// Like open(), but the stream takes ownership. The block must come from ourMalloc() or
// ourRealloc(), since close() gives it to ourFree().
int CInStreamMemory::attach(void* bytes, int n)
{
    int result = close();
    data = (u8*)bytes;
    size = n > 0 ? n : 0;
    ownsData = bytes != nullptr;
    return result;
}

int CInStreamMemory::close()
{
    if (ownsData)
        ourFree(data);
    data = nullptr;
    size = position = ownsData = 0;
    return 1;
}

int CInStreamMemory::getCharAt(int pos)
{
    if (pos < 0 || pos >= size)
        return -1;
    // Reached only when the stream was given a null pointer with a positive count. close() zeroes
    // size, so a closed stream has already answered -1 above.
    if (!data)
        return -2;
    return data[pos];
}

int CInStreamMemory::getChar()
{
    int c = getCharAt(position);
    if (c >= 0)
        position++;
    return c;
}

int CInStreamMemory::peek()
{
    return getCharAt(position);
}

int CInStreamMemory::ungetChar(int c)
{
    if ((unsigned)c > 255 || !data || position <= 0)
        return 0;
    position--;
    return 1;
}

int CInStreamMemory::read(void* buf, int n)
{
    if (!data)
        return -2;
    if (position >= size)
        return -1;
    if (n <= 0)
        return 0;
    int count = size - position < n ? size - position : n;
    memcpy(buf, data + position, count);
    position += count;
    return count;
}

int CInStreamMemory::seek(int offset, int origin)
{
    if (!data)
        return -2;
    long long target;
    if (!seekTarget(offset, origin, position, size, &target))
        return 0;
    if (target < 0 || target > size)
        return 0;
    position = (int)target;
    return 1;
}

int CInStreamMemory::tell()
{
    return data ? position : -1;
}

int CInStreamMemory::ok()
{
    return data != nullptr;
}

int CInStreamMemory::eof()
{
    if (!data)
        return -1;
    return position >= size ? 1 : 0;
}

// ---- COutStreamMemory --------------------------------------------------------

COutStreamMemory::COutStreamMemory()
    : buffer(nullptr), capacity(0), position(0), size(0), growable(1)
{
}

COutStreamMemory::COutStreamMemory(void* buf, int n)
    : COutStreamMemory()
{
    open(buf, n);
}

COutStreamMemory::~COutStreamMemory()
{
    close();
}

// Clearing growable does two things: the buffer is never reallocated, and close() does not free
// it.
int COutStreamMemory::open(void* buf, int n)
{
    close();
    buffer = (u8*)buf;
    capacity = buf && n > 0 ? n : 0;
    position = size = 0;
    growable = 0;
    return 1;
}

int COutStreamMemory::close()
{
    if (growable)
        ourFree(buffer);
    buffer = nullptr;
    capacity = position = size = 0;
    growable = 1;
    return 1;
}

// Grows a growable buffer. The new bytes are left as they are: only a gap
// a seek past the end leaves is zeroed, when something is written after it
// (fillGap), so that a buffer that merely grows costs no clearing.
bool COutStreamMemory::growTo(long long newCapacity)
{
    if (newCapacity > 0x7FFFFFFF)
        return false;
    // buffer and capacity change only after the allocation succeeds, so a failed growth leaves the
    // stream's fields as they were.
    u8* grown = (u8*)(buffer ? ourRealloc(buffer, (int)newCapacity) : ourMalloc((int)newCapacity));
    if (!grown)
        return false;
    buffer = grown;
    capacity = (int)newCapacity;
    return true;
}

// Zeros what lies between the end of the data and the write position, which
// a seek past the end left, so that the gap in a growing buffer reads back
// as zeros (a caller's buffer keeps what the caller had there).
void COutStreamMemory::fillGap()
{
    if (growable && position > size)
        memset(buffer + size, 0, (size_t)(position - size));
}

// Gives -1 when a caller's buffer is full and -2 when a growing one can't get memory.
int COutStreamMemory::putChar(unsigned char c)
{
    if (position >= capacity) {
        if (!growable)
            return -1;
        // The step is one and a half times the capacity, held between 16384 and 1048576. A new
        // stream goes to 16384 bytes, then at position 16384 to 16384 + 24576 = 40960. It is added
        // to position rather than capacity, so a position left far past the end by a seek is
        // covered too.
        long long step = (long long)capacity * 3 / 2;
        if (step < 16384)
            step = 16384;
        if (step > 1048576)
            step = 1048576;
        if (!growTo((long long)position + step))
            return -2;
    }
    fillGap();
    buffer[position++] = c;
    if (position > size)
        size = position;
    return 0;
}

int COutStreamMemory::write(const void* buf, int n)
{
    if (n <= 0)
        return 0;
    // After a seek past the end of a growing buffer the right side is negative, so any write grows
    // it: capacity 16384, position 20000 and 10 bytes ask for 36394. A caller's buffer takes what
    // fits instead: 10 bytes at position 12 of 16 store 4, and the result is 4.
    if (n > capacity - position) {
        if (growable) {
            if (!growTo((long long)position + n + 16384))
                return -2;
        } else {
            if (position >= capacity)
                return -1;
            n = capacity - position;
        }
    }
    // Must come after growing, when the gap has memory behind it, and before position moves past
    // it.
    fillGap();
    memcpy(buffer + position, buf, n);
    position += n;
    if (position > size)
        size = position;
    return n;
}

int COutStreamMemory::seek(int offset, int origin)
{
    long long target;
    if (!seekTarget(offset, origin, position, capacity, &target))
        return 0;
    if (target < 0 || target > 0x7FFFFFFF)
        return 0;
    // A growing buffer may be positioned beyond its capacity. Nothing is allocated until something
    // is written there.
    if (target > capacity && !growable)
        return 0;
    position = (int)target;
    return 1;
}

int COutStreamMemory::tell()
{
    return position;
}

// Passes the block on without copying and leaves this stream empty and growable, so its own
// close() can no longer free the block. The reader gets size bytes, not position, so an earlier
// seek back loses nothing. Whatever the reader held before is closed.
void COutStreamMemory::detachToInStreamMemory(CInStreamMemory& in)
{
    u8* block = buffer;
    int bytes = size;
    bool owned = growable;
    buffer = nullptr;
    capacity = position = size = 0;
    growable = 1;
    if (!block) {
        in.close();
        return;
    }
    if (owned)
        in.attach(block, bytes);
    else
        in.open(block, bytes);   // a caller's buffer stays the caller's
}

// ---- COutStreamCount ---------------------------------------------------------

COutStreamCount::COutStreamCount(int n)
    : position(0), size(0), limit(n)
{
}

int COutStreamCount::putChar(unsigned char)
{
    // A negative limit means no limit; the count then stops at the largest int.
    if (limit >= 0 && position >= limit)
        return -1;
    if (position == 0x7FFFFFFF)
        return -1;
    position++;
    if (position > size)
        size = position;
    return 0;
}

int COutStreamCount::write(const void*, int n)
{
    if (n < 1)
        return 0;
    if (limit >= 0) {
        // With limit 10 and position 8, a write of 5 counts 2 and returns 2; the next one returns
        // -1. Comparing n with the room left avoids adding position and n, which could overflow.
        if (position >= limit)
            return -1;
        if (n > limit - position)
            n = limit - position;
    } else if (n > 0x7FFFFFFF - position) {
        n = 0x7FFFFFFF - position;
    }
    position += n;
    if (position > size)
        size = position;
    return n;
}

int COutStreamCount::seek(int offset, int origin)
{
    long long target;
    if (!seekTarget(offset, origin, position, size, &target))
        return 0;
    if (target < 0 || target > 0x7FFFFFFF || (limit >= 0 && target > limit))
        return 0;
    position = (int)target;
    return 1;
}

int COutStreamCount::tell()
{
    return position;
}

// ---- COutStreamDebug ---------------------------------------------------------

namespace {

const int kDebugLineSize = 256;
// Shared by all COutStreamDebug objects, so their text joins into the same line. The extra byte
// holds the terminator of a full line.
char gDebugLine[kDebugLineSize + 1];
int gDebugLineFill;

} // namespace

COutStreamDebug gOutStreamDebug;

// Text is printed at a line feed or after 256 characters, whichever comes first. A run of 300
// characters without a line feed prints 256 and leaves 44 waiting for later output.
int COutStreamDebug::putChar(unsigned char c)
{
    gDebugLine[gDebugLineFill++] = (char)c;
    if (c == '\n' || gDebugLineFill >= kDebugLineSize) {
        gDebugLine[gDebugLineFill] = 0;
        gDebugLineFill = 0;
        debugPrint(gDebugLine);
    }
    return 0;
}

int COutStreamDebug::write(const void* buf, int n)
{
    const u8* bytes = (const u8*)buf;
    for (int i = 0; i < n; i++)
        putChar(bytes[i]);
    return n < 0 ? 0 : n;
}
