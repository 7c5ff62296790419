// The engine's string: one pointer to NUL-terminated text, never null.
//
// The text lives in one of two places and its address alone tells which:
// - fast mode: a block of the 1 MB fast-string pool, {32-bit reference count,
//   characters, NUL}, shared by every fast string copied from another;
// - dynamic mode: an exact-size block of the engine heap owned by one string.
// An empty string points at one of the two empty texts (the pool's first
// byte, or a static byte), never at an allocated "", so an emptied string
// keeps its mode. Every operation keeps the mode of the string it changes;
// `+` and `substring` always give fast strings.
//
// Strings are not thread-safe objects, but the pool and its counts are
// guarded, so fast strings may be shared between threads.
#pragma once

#include <stdarg.h>

#include "console/types.h"

class CInStream;
class FastString;

class String {
public:
    ~String() { empty(); }

    operator const char*() const { return text; }
    bool isEmpty() const { return text[0] == 0; }
    bool isDynamic() const { return !isFastText(text); }   // the mode, from the address
    int length() const;
    // The same pointer, or equal texts ignoring case; false against null.
    bool operator==(const char* s) const;
    bool operator==(const String& s) const { return *this == s.text; }

    // Releases the text; the string points at the empty text of its mode.
    void empty();

    String& operator=(const char* s);
    String& operator=(const String& other);
    String& operator+=(const char* s);
    // Formats (printf rules, up to 4095 characters; more is fatal) and assigns
    // in the string's mode. Answers the number of characters.
    int printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    int vprintf(const char* format, va_list args);

    FastString operator+(const char* s) const;
    FastString operator+(const String& s) const;
    // Characters [start, start + length) cut to the text; start below 0 counts as 0.
    FastString substring(int start, int length) const;

    // ---- The pool ----
    enum {
        kFastPoolSize = 1048576,
        kFastBlockRecords = 16384,
        kLongFastWarning = 2048,
        kFormatBufferSize = 4096,
    };
    alignas(32) static char fastMemoryPool[kFastPoolSize];   // byte 0 is the fast empty text
    static char dynamicEmptyString[1];
    static char* const fastEmptyString;

    static void initFastHeap();          // once; allocFast also does it on first use
    static char* allocFast(int n);       // a pool text for n characters, count 1
    static void addFastRef(char* text);
    static void decFastRef(char* text);  // frees the block with its last reference
    static void decRef(char* text);      // releases any text by its address
    static bool isFastText(const char* text);   // inside the pool (its empty text included)
    static int  fastRefCount(const char* text); // 0 for the empty texts and heap texts
    static int  fastPoolBlocksInUse();
    // True when text is the start of a live pool block's text (the empty
    // texts are not blocks): a text address that came from outside the
    // engine, a script's, can be told from a forged one.
    static bool isLiveFastText(const char* text);
    // Free bytes of the pool (not necessarily in one block), freed small
    // blocks kept for reuse included: they go back to the allocator before
    // any allocation is refused.
    static int  fastPoolFreeBytes();
    // Holds the pool's lock across several of the calls above, which then
    // do not take it again; the pool is set up first.
    class CPoolLock {
    public:
        explicit CPoolLock(bool take = true);   // false: holds nothing
        ~CPoolLock();
        CPoolLock(const CPoolLock&) = delete;
        CPoolLock& operator=(const CPoolLock&) = delete;

    private:
        bool taken;
    };

    char* text;

protected:
    String() : text(fastEmptyString) {}
    explicit String(char* t) : text(t) {}
    String(const String&) = delete;

    void assignFast(const char* s);
    void assignDynamic(const char* s);
    void appendFast(const char* s);
    void appendDynamic(const char* s);
    void assign(const char* s, bool dynamic);
    void append(const char* s, bool dynamic);
    static char* allocDynamic(int length);   // length + 1 bytes of the engine heap
};

class FastString : public String {
public:
    FastString() {}
    FastString(const char* s) { assignFast(s); }
    FastString(const String& other);
    FastString(const FastString& other);
    ~FastString() { empty(); }

    FastString& operator=(const char* s) { assignFast(s); return *this; }
    FastString& operator=(const String& other);
    FastString& operator=(const FastString& other);
    FastString& operator+=(const char* s) { appendFast(s); return *this; }

    // Reads a NUL-terminated string, then skips padding: alignment 0 none,
    // -m up to a multiple of m bytes consumed, n a fixed field of n bytes (a
    // longer string is fatal). False when the data ended before the NUL or the
    // padding; what was read is kept.
    bool readBinary(CInStream& in, int alignment);
};

class FastStringf : public FastString {
public:
    explicit FastStringf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    ~FastStringf() { empty(); }
};

class DynamicString : public String {
public:
    DynamicString() : String(dynamicEmptyString) {}
    DynamicString(const char* s) : String(dynamicEmptyString) { assignDynamic(s); }
    DynamicString(const String& other) : String(dynamicEmptyString) { assignDynamic(other.text); }
    DynamicString(const DynamicString& other) : String(dynamicEmptyString) { assignDynamic(other.text); }
    ~DynamicString() { empty(); }

    DynamicString& operator=(const char* s) { assignDynamic(s); return *this; }
    DynamicString& operator=(const String& other) { assignDynamic(other.text); return *this; }
    DynamicString& operator=(const DynamicString& other) { assignDynamic(other.text); return *this; }
    DynamicString& operator+=(const char* s) { appendDynamic(s); return *this; }

    // As FastString::readBinary, kept as a dynamic text.
    bool readBinary(CInStream& in, int alignment);
};

FastString operator+(const char* s, const String& t);
