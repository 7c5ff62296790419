#include "core/text/woxstring.h"

#include <stdint.h>
#include <string.h>

#include <atomic>
#include <mutex>
#include <new>

#include "core/io/woxstream.h"
#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"
#include "core/memory/profile.h"
#include "core/memory/remheap.h"
#include "core/memory/word_lock.h"
#include "core/memory/woxiheap.h"
#include "core/text/strutil.h"

alignas(32) char String::fastMemoryPool[String::kFastPoolSize];
char String::dynamicEmptyString[1];
char* const String::fastEmptyString = String::fastMemoryPool;

namespace {

// Guards the pool allocator and every reference count. Recursion is counted
// per thread (tLockDepth), so only the outermost holder touches the word.
SWordLock stringLock;
std::atomic<bool> heapInitialized;
std::once_flag gPoolOnce;
int gPoolBlocks;   // live pool blocks, under the lock

// One bit for every 4-byte word of the pool: set where a live block starts,
// so that a text address is told live without searching the allocator's
// records. Under the lock.
u64 gLiveBlockStarts[String::kFastPoolSize / 4 / 64];

inline u32 blockWord(const char* block) { return (u32)((uintptr_t)block - (uintptr_t)String::fastMemoryPool) / 4; }
inline void markBlock(const char* block, bool live)
{
    const u32 w = blockWord(block);
    if (live)
        gLiveBlockStarts[w / 64] |= 1ull << (w % 64);
    else
        gLiveBlockStarts[w / 64] &= ~(1ull << (w % 64));
}

// Freed small blocks wait in lists by size in front of the pool allocator,
// linked through their own first word: a text made and dropped again, the
// pool's commonest use, then costs no search of the allocator's trees. A
// waiting block keeps its allocator record but counts as free in every
// figure, and the lists give every block back before an allocation is
// refused, so they never make one fail. Under the lock.
enum {
    kWaitingBlockMax = 256,                          // bytes, the largest block kept waiting
    kWaitingWords = kWaitingBlockMax / 4,
    kWaitingBudget = 16384,                          // bytes waiting at most
};
u32 gWaitingHead[kWaitingWords + 1];   // by size in words: pool offset of the first block, 0 none
int gWaitingBytes;

// One bit at the last word of every live or waiting small block: the size of
// a block being freed is found from its start with no search of the
// allocator (its text may since have been written over shorter). A window of
// kWaitingWords from the start of a larger block lies inside that block and
// so finds no bit. Under the lock.
u64 gSmallBlockEnds[String::kFastPoolSize / 4 / 64];

// The pool allocator rounds every block up to its 4-byte words.
const int kPoolGranularity = 4;
inline u32 roundedBlockBytes(long long bytes) { return (u32)((bytes + kPoolGranularity - 1) & ~(long long)(kPoolGranularity - 1)); }

// The size in bytes of the small block starting at the word, 0 for a larger one.
u32 smallBlockBytes(u32 word)
{
    u32 at = word / 64;
    u64 bits = gSmallBlockEnds[at] >> (word % 64);
    u32 span = 0;
    if (!bits && word % 64 + kWaitingWords > 64 && at + 1 < String::kFastPoolSize / 4 / 64) {
        span = 64 - word % 64;
        bits = gSmallBlockEnds[at + 1];
    }
    if (!bits)
        return 0;
    u32 words = span + (u32)__builtin_ctzll(bits) + 1;
    return words <= kWaitingWords ? words * 4 : 0;
}

inline void setSmallBlockEnd(u32 word, u32 bytes, bool set)
{
    const u32 end = word + bytes / 4 - 1;
    if (set)
        gSmallBlockEnds[end / 64] |= 1ull << (end % 64);
    else
        gSmallBlockEnds[end / 64] &= ~(1ull << (end % 64));
}

// The pool allocator is built in place and never destroyed: strings in static
// objects are released during the program's exit, in no fixed order.
alignas(CRemoteHeap) unsigned char gPoolHeapStorage[sizeof(CRemoteHeap)];
CRemoteHeap& poolHeap() { return *(CRemoteHeap*)gPoolHeapStorage; }

inline u32 poolOffset(const char* block) { return (u32)(block - String::fastMemoryPool); }

// Gives every waiting block back to the allocator, which merges it with its
// free neighbours.
void releaseWaitingBlocks()
{
    for (u32 words = 1; words <= kWaitingWords; words++) {
        for (u32 offset = gWaitingHead[words]; offset != 0;) {
            char* block = String::fastMemoryPool + offset;
            memcpy(&offset, block, 4);
            setSmallBlockEnd(blockWord(block), words * 4, false);
            poolHeap().freeMemory((unsigned)(uintptr_t)block);
        }
        gWaitingHead[words] = 0;
    }
    gWaitingBytes = 0;
}

// A block of bytes from the pool, a waiting one of the same rounded size
// first; 0 when the pool has none. Under the lock.
char* allocPoolBlock(long long bytes)
{
    const u32 rounded = roundedBlockBytes(bytes);
    if (rounded <= kWaitingBlockMax && gWaitingHead[rounded / 4] != 0) {
        char* block = String::fastMemoryPool + gWaitingHead[rounded / 4];
        memcpy(&gWaitingHead[rounded / 4], block, 4);
        gWaitingBytes -= (int)rounded;
        return block;
    }
    unsigned address = poolHeap().allocMemory((int)bytes);
    if (!address && gWaitingBytes > 0) {
        releaseWaitingBlocks();
        address = poolHeap().allocMemory((int)bytes);
    }
    char* block = (char*)(uintptr_t)address;
    if (block && rounded <= kWaitingBlockMax)
        setSmallBlockEnd(blockWord(block), rounded, true);
    return block;
}

// Frees a block: a small one waits in its list while the budget allows.
// Under the lock.
void freePoolBlock(char* block)
{
    const u32 word = blockWord(block);
    const u32 bytes = smallBlockBytes(word);
    if (bytes != 0 && gWaitingBytes + (int)bytes <= kWaitingBudget) {
        memcpy(block, &gWaitingHead[bytes / 4], 4);
        gWaitingHead[bytes / 4] = poolOffset(block);
        gWaitingBytes += (int)bytes;
        return;
    }
    if (bytes != 0)
        setSmallBlockEnd(word, bytes, false);
    poolHeap().freeMemory((unsigned)(uintptr_t)block);
}

ProfileTag gTagAllocFast("String_allocFast");
ProfileTag gTagAllocDynamic("String_allocDynamic");
ProfileTag gTagFreeFast("String_freeFast");
ProfileTag gTagFreeDynamic("String_freeDynamic");
ProfileTag gTagEmpty("String_empty");

// How many holders this thread has of the lock: only the outermost takes
// and gives back the mutex, so the calls a holder makes cost no more.
thread_local int tLockDepth;

inline void lockStrings()
{
    if (tLockDepth++ == 0)
        stringLock.acquire();
}

inline void unlockStrings()
{
    if (--tLockDepth == 0)
        stringLock.release();
}

class CStringLockHolder {
public:
    CStringLockHolder() { lockStrings(); }
    ~CStringLockHolder() { unlockStrings(); }
};

inline s32& refCount(const char* text) { return *(s32*)(text - 4); }

void setUpPool()
{
    uintptr_t start = (uintptr_t)(String::fastMemoryPool + 4);
    if (start + String::kFastPoolSize > 0xFFFFFFFFu)
        GTFO("The string pool is not 32-bit addressable");
    CStringLockHolder hold;
    new (gPoolHeapStorage) CRemoteHeap();
    poolHeap().init((unsigned)start, String::kFastPoolSize - 4, kPoolGranularity, String::kFastBlockRecords);
    heapInitialized = true;
}

// Points a string at its new text before releasing the old one, which the
// new text may have been copied from.
void replaceText(char*& text, char* newText)
{
    char* old = text;
    text = newText;
    String::decRef(old);
}

} // namespace

// ---- The pool ----------------------------------------------------------------

void String::initFastHeap()
{
    if (!heapInitialized)
        std::call_once(gPoolOnce, setUpPool);
}

String::CPoolLock::CPoolLock(bool take) : taken(take)
{
    if (!take)
        return;
    initFastHeap();
    lockStrings();
}

String::CPoolLock::~CPoolLock()
{
    if (taken)
        unlockStrings();
}

bool String::isFastText(const char* t)
{
    return (uintptr_t)t - (uintptr_t)fastMemoryPool < (uintptr_t)kFastPoolSize;
}

char* String::allocFast(int n)
{
    initFastHeap();
    if (n > kLongFastWarning)
        debugPrintf("**WARNING** Long fast string allocation (%d).  Suspect string is garbage\n", n);
    long long bytes = (long long)(n < 0 ? 0 : n) + 5;
    char* block = nullptr;
    PROFILE_ENTER(gTagAllocFast);
    if (bytes <= kFastPoolSize) {
        CStringLockHolder hold;
        block = allocPoolBlock(bytes);
        if (block) {
            gPoolBlocks++;
            markBlock(block, true);
        }
    }
    PROFILE_EXIT(gTagAllocFast);
    if (!block)
        GTFO("Unable to allocate %d bytes.  String heap full", bytes > 0x7FFFFFFF ? 0x7FFFFFFF : (int)bytes);
    char* text = block + 4;
    refCount(text) = 1;
    return text;
}

void String::addFastRef(char* t)
{
    if (t == fastEmptyString || !isFastText(t))
        return;
    CStringLockHolder hold;
    refCount(t)++;
}

void String::decFastRef(char* t)
{
    if (t == fastEmptyString || !isFastText(t))
        return;
    CStringLockHolder hold;
    if (refCount(t) > 1) {
        refCount(t)--;
        return;
    }
    PROFILE_ENTER(gTagFreeFast);
    markBlock(t - 4, false);
    freePoolBlock(t - 4);
    gPoolBlocks--;
    PROFILE_EXIT(gTagFreeFast);
}

void String::decRef(char* t)
{
    if (t == fastEmptyString || t == dynamicEmptyString)
        return;
    if (isFastText(t)) {
        decFastRef(t);
        return;
    }
    PROFILE_ENTER(gTagFreeDynamic);
    ourFree(t);
    PROFILE_EXIT(gTagFreeDynamic);
}

int String::fastRefCount(const char* t)
{
    if (t == fastEmptyString || !isFastText(t))
        return 0;
    CStringLockHolder hold;
    return refCount(t);
}

bool String::isLiveFastText(const char* t)
{
    if (t == fastEmptyString || !isFastText(t) || !heapInitialized)
        return false;
    // Blocks start on 4-byte words after the pool's first word.
    if (((uintptr_t)t - (uintptr_t)fastMemoryPool) % 4 != 0 || t - 4 < fastMemoryPool + 4)
        return false;
    const u32 w = blockWord(t - 4);
    CStringLockHolder hold;
    return (gLiveBlockStarts[w / 64] >> (w % 64)) & 1;
}

int String::fastPoolFreeBytes()
{
    initFastHeap();
    CStringLockHolder hold;
    return poolHeap().getFreeBytes() + gWaitingBytes;
}

int String::fastPoolBlocksInUse()
{
    if (!heapInitialized)
        return 0;
    CStringLockHolder hold;
    return gPoolBlocks;
}

char* String::allocDynamic(int length)
{
    long long bytes = (long long)(length < 0 ? 0 : length) + 1;
    char* t = nullptr;
    PROFILE_ENTER(gTagAllocDynamic);
    if (bytes <= 0x7FFFFFFF)
        t = (char*)ourMalloc((int)bytes);
    PROFILE_EXIT(gTagAllocDynamic);
    if (!t)
        GTFO("String::allocDynamic - out of memory for %d bytes", bytes > 0x7FFFFFFF ? 0x7FFFFFFF : (int)bytes);
    return t;
}

// ---- Reading -----------------------------------------------------------------

int String::length() const
{
    return (int)strlen(text);
}

bool String::operator==(const char* s) const
{
    if (s == text)
        return true;
    if (!s)
        return false;
    return __zevi_stricmp(text, s) == 0;
}

// ---- Release and assignment --------------------------------------------------

void String::empty()
{
    if (!text[0])
        return;
    PROFILE_ENTER(gTagEmpty);
    if (isFastText(text)) {
        decFastRef(text);
        text = fastEmptyString;
    } else {
        decRef(text);
        text = dynamicEmptyString;
    }
    PROFILE_EXIT(gTagEmpty);
}

void String::assignFast(const char* s)
{
    assign(s, false);
}

void String::assignDynamic(const char* s)
{
    assign(s, true);
}

void String::assign(const char* s, bool dynamic)
{
    if (!s || !*s) {
        empty();
        return;
    }
    if (s == text)
        return;
    int n = (int)strlen(s);
    if (dynamic && text != dynamicEmptyString && n == (int)strlen(text)) {
        memmove(text, s, n + 1);   // a dynamic block of the same length is reused
        return;
    }
    // Copied before the old text goes: s may point into it.
    char* t = dynamic ? allocDynamic(n) : allocFast(n);
    memcpy(t, s, n + 1);
    replaceText(text, t);
}

void String::appendFast(const char* s)
{
    append(s, false);
}

void String::appendDynamic(const char* s)
{
    append(s, true);
}

void String::append(const char* s, bool dynamic)
{
    if (!s || !*s)
        return;
    if (isEmpty()) {
        assign(s, dynamic);
        return;
    }
    int a = (int)strlen(text);
    int b = (int)strlen(s);
    // One new block with both texts; s may point into the old one.
    char* t = dynamic ? allocDynamic(a + b) : allocFast(a + b);
    memcpy(t, text, a);
    memcpy(t + a, s, b + 1);
    replaceText(text, t);
}

String& String::operator=(const char* s)
{
    assign(s, isDynamic());
    return *this;
}

String& String::operator=(const String& other)
{
    if (isDynamic()) {
        assignDynamic(other.text);
    } else if (other.isDynamic()) {
        assignFast(other.text);
    } else if (other.text != text) {
        addFastRef(other.text);
        replaceText(text, other.text);
    }
    return *this;
}

String& String::operator+=(const char* s)
{
    append(s, isDynamic());
    return *this;
}

int String::printf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int n = vprintf(format, args);
    va_end(args);
    return n;
}

int String::vprintf(const char* format, va_list args)
{
    char buffer[kFormatBufferSize];
    int n = std::__zevi_vsprintf(buffer, sizeof buffer, format, args);
    if (n >= kFormatBufferSize)
        GTFO("FastString::vsprintf - string buffer overrun");
    if (n <= 0) {
        empty();
        return n < 0 ? 0 : n;
    }
    *this = (const char*)buffer;
    return n;
}

// ---- Building new strings ----------------------------------------------------

static FastString concatenate(const String* a, const char* aText, const String* b, const char* bText)
{
    FastString result;
    bool aEmpty = !aText || !*aText;
    bool bEmpty = !bText || !*bText;
    if (aEmpty && bEmpty)
        return result;
    if (bEmpty) {
        if (a) result = *a; else result = aText;
        return result;
    }
    if (aEmpty) {
        if (b) result = *b; else result = bText;
        return result;
    }
    int na = (int)strlen(aText);
    int nb = (int)strlen(bText);
    char* t = String::allocFast(na + nb);
    memcpy(t, aText, na);
    memcpy(t + na, bText, nb + 1);
    result.text = t;
    return result;
}

FastString String::operator+(const char* s) const
{
    return concatenate(this, text, nullptr, s);
}

FastString String::operator+(const String& s) const
{
    return concatenate(this, text, &s, s.text);
}

FastString operator+(const char* s, const String& t)
{
    return concatenate(nullptr, s, &t, t.text);
}

FastString String::substring(int start, int count) const
{
    FastString result;
    int n = (int)strlen(text);
    if (start < 0)
        start = 0;
    long long end = (long long)start + count;
    if (end > n)
        count = n - start;
    if (count <= 0)
        return result;
    char* t = allocFast(count);
    memcpy(t, text + start, count);
    t[count] = 0;
    result.text = t;
    return result;
}

// ---- The kinds ---------------------------------------------------------------

FastString::FastString(const String& other)
{
    if (other.isDynamic())
        assignFast(other.text);
    else if (!other.isEmpty()) {
        addFastRef(other.text);
        text = other.text;
    }
}

FastString::FastString(const FastString& other)
    : String()
{
    addFastRef(other.text);
    text = other.text;
}

FastString& FastString::operator=(const String& other)
{
    if (other.isDynamic()) {
        assignFast(other.text);
    } else if (other.text != text) {
        addFastRef(other.text);
        replaceText(text, other.text);
    }
    return *this;
}

FastString& FastString::operator=(const FastString& other)
{
    return *this = (const String&)other;
}

FastStringf::FastStringf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
}

// ---- Binary reading ----------------------------------------------------------

bool FastString::readBinary(CInStream& in, int alignment)
{
    empty();
    const int kChunk = 512;
    char chunk[kChunk + 1];
    int filled = 0;
    long long consumed = 0;
    bool complete = false;
    for (;;) {
        int c = in.getChar();
        if (c < 0)
            break;   // the data ended before the NUL
        consumed++;
        if (c == 0) {
            complete = true;
            break;
        }
        chunk[filled++] = (char)c;
        if (filled == kChunk) {
            chunk[filled] = 0;
            appendFast(chunk);
            filled = 0;
        }
    }
    chunk[filled] = 0;
    appendFast(chunk);
    if (!complete)
        return false;

    long long skip = 0;
    if (alignment < 0) {
        long long m = -(long long)alignment;
        skip = (m - consumed % m) % m;
    } else if (alignment > 0) {
        if (consumed > alignment)
            GTFO("FastString - Alignment error");
        skip = alignment - consumed;
    }
    for (; skip > 0; skip--) {
        if (in.getChar() < 0)
            return false;
    }
    return true;
}

bool DynamicString::readBinary(CInStream& in, int alignment)
{
    FastString temporary;
    bool complete = temporary.readBinary(in, alignment);
    assignDynamic(temporary.text);
    return complete;
}
