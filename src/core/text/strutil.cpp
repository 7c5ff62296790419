#include "core/text/strutil.h"

#include <stdio.h>
#include <string.h>

#include "core/memory/profile.h"

namespace {

struct SCharTables {
    u8 lower[256];
    u8 upper[256];
    u8 type[256];
};

constexpr SCharTables makeCharTables()
{
    SCharTables t = {};
    for (int c = 0; c < 256; c++) {
        bool upper = c >= 'A' && c <= 'Z';
        bool lower = c >= 'a' && c <= 'z';
        bool digit = c >= '0' && c <= '9';
        t.lower[c] = (u8)(upper ? c + 32 : c);
        t.upper[c] = (u8)(lower ? c - 32 : c);
        u8 type = 0;
        if ((c >= 9 && c <= 13) || c == 32)
            type |= kCharWhite;
        if (upper)
            type |= kCharUpper | kCharAlpha;
        if (lower)
            type |= kCharLower | kCharAlpha;
        if (digit)
            type |= kCharDigit;
        if (digit || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'))
            type |= kCharHex;
        if ((c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) || (c >= 123 && c <= 126))
            type |= kCharPunct;
        if (c <= 31 || c == 127)
            type |= kCharControl;
        t.type[c] = type;
    }
    return t;
}

constexpr SCharTables kCharTables = makeCharTables();

ProfileTag gTagPatternMatch("simplePatternMatch");
ProfileTag gTagSprintf("__zevi_sprintf");
ProfileTag gTagVsprintf("__zevi_vsprintf");
ProfileTag gTagStricmp("__zevi_stricmp");

inline s8 lowered(const char* p) { return (s8)gCharToLowerTable[(u8)*p]; }

} // namespace

// Spelled out index by index so that the tables are constant data.
#define T4(f, i)  f(i), f(i + 1), f(i + 2), f(i + 3)
#define T16(f, i) T4(f, i), T4(f, i + 4), T4(f, i + 8), T4(f, i + 12)
#define T64(f, i) T16(f, i), T16(f, i + 16), T16(f, i + 32), T16(f, i + 48)
#define T256(f)   T64(f, 0), T64(f, 64), T64(f, 128), T64(f, 192)
#define LOWER(i) kCharTables.lower[i]
#define UPPER(i) kCharTables.upper[i]
#define TYPE(i)  kCharTables.type[i]
const u8 gCharToLowerTable[256] = { T256(LOWER) };
const u8 gCharToUpperTable[256] = { T256(UPPER) };
const u8 gCharTypeTable[256]    = { T256(TYPE) };
#undef LOWER
#undef UPPER
#undef TYPE
#undef T256
#undef T64
#undef T16
#undef T4

// ---- Comparison and search ---------------------------------------------------

int __zevi_stricmp(const char* a, const char* b)
{
    return __zevi_strnicmp(a, b, 0x7FFFFFFF);
}

int __zevi_strnicmp(const char* a, const char* b, int n)
{
    if (!a)
        return -1;
    if (!b)
        return 1;
    for (; n > 0; n--, a++, b++) {
        s8 ca = lowered(a);
        s8 cb = lowered(b);
        if (ca != cb)
            return ca < cb ? -1 : 1;
        if (!ca)
            return 0;
    }
    return 0;
}

int __zevi_memicmp(const void* a, const void* b, int n)
{
    if (!a)
        return -1;
    if (!b)
        return 1;
    const u8* pa = (const u8*)a;
    const u8* pb = (const u8*)b;
    for (int i = 0; i < n; i++) {
        int d = gCharToLowerTable[pa[i]] - gCharToLowerTable[pb[i]];
        if (d)
            return d;
    }
    return 0;
}

const char* stristr(const char* text, const char* needle)
{
    if (!text || !needle)
        return nullptr;
    if (!*needle)
        return text;
    int n = (int)strlen(needle);
    for (const char* p = text; *p; p++) {
        if (__zevi_strnicmp(p, needle, n) == 0)
            return p;
    }
    return nullptr;
}

namespace {

// The stored hash: h = (h + c) * 314159821 modulo 2^64, then modulo the prime
// 2^32 - 5, per upper-cased character c sign-extended. 2^32 leaves 5 modulo the
// prime, so the remainder is found by folding the high word into the low one
// (times 5) instead of dividing. Between characters h is kept "nearly
// reduced": congruent to the stored value and below 2^32 + 25.
const u64 kHashPrime = 4294967291ull;
const u64 kHashFactor = 314159821ull;

constexpr u64 mulModHashPrime(u64 a, u64 b)
{
    return (u64)((unsigned __int128)a * b % kHashPrime);
}

// Four characters a step: h * f^4 + c1 f^4 + c2 f^3 + c3 f^2 + c4 f.
constexpr u64 kHashFactor2 = mulModHashPrime(kHashFactor, kHashFactor);
constexpr u64 kHashFactor3 = mulModHashPrime(kHashFactor2, kHashFactor);
constexpr u64 kHashFactor4 = mulModHashPrime(kHashFactor3, kHashFactor);
// A nearly reduced h times f^4 plus four characters' terms (each below
// 2^7 * 2^32) must stay below 2^64, so that nothing wraps there.
static_assert(kHashFactor4 < (1ull << 32) - 600, "the four-character step would wrap");
static_assert(kHashFactor < (1ull << 29), "the one-character step would wrap");

// Congruent to y, below 6 * 2^32 (once) or 2^32 + 25 (twice).
inline u64 foldHash(u64 y)
{
    return (y >> 32) * 5 + (y & 0xffffffffull);
}

inline u64 nearlyReduced(u64 y)
{
    return foldHash(foldHash(y));
}

inline u64 fullyReduced(u64 nearly)
{
    return nearly >= kHashPrime ? nearly - kHashPrime : nearly;
}

inline s64 upperSignedForHash(u8 c)
{
    return (s8)gCharToUpperTable[c];
}

} // namespace

u32 computeStringHashIgnoreCase(const char* s, int seed)
{
    if (!s)
        return (u32)seed;
    if (!*s)
        return (u32)seed;
    const u8* p = (const u8*)s;
    const size_t n = strlen(s);
    // The seed sign-extended may be any 64-bit value; the first step takes it
    // exactly, as every step whose character is negative does (its sum may
    // wrap modulo 2^64, which a congruent h would not reproduce).
    u64 h = fullyReduced(nearlyReduced(((u64)(s64)seed + (u64)upperSignedForHash(p[0])) * kHashFactor));
    size_t i = 1;
    for (;;) {
        if (n - i >= 4) {
            u32 four;
            memcpy(&four, p + i, 4);
            if (!(four & 0x80808080u)) {
                // Four characters below 128: no sum can wrap, so h need
                // only stay congruent.
                const u64 terms = (u64)upperSignedForHash(p[i]) * kHashFactor4 + (u64)upperSignedForHash(p[i + 1]) * kHashFactor3 +
                                  (u64)upperSignedForHash(p[i + 2]) * kHashFactor2 + (u64)upperSignedForHash(p[i + 3]) * kHashFactor;
                h = nearlyReduced(h * kHashFactor4 + terms);
                i += 4;
                continue;
            }
        }
        if (i == n)
            break;
        const s64 c = upperSignedForHash(p[i++]);
        if (c >= 0)
            h = nearlyReduced((h + (u64)c) * kHashFactor);
        else
            h = nearlyReduced((fullyReduced(h) + (u64)c) * kHashFactor);
    }
    return (u32)fullyReduced(h);
}

bool simplePatternMatchRecursive(const char* pattern, const char* text, bool caseSensitive)
{
    for (; *pattern; pattern++) {
        char p = *pattern;
        if (p == '*') {
            // Try the rest at every following position, the nearest first
            // (the empty run), up to and including the end of the text.
            for (const char* t = text;; t++) {
                if (simplePatternMatchRecursive(pattern + 1, t, caseSensitive))
                    return true;
                if (!*t)
                    return false;
            }
        }
        if (!*text)
            return false;
        if (p != '?') {
            char t = *text;
            if (!caseSensitive) {
                p = (char)gCharToLowerTable[(u8)p];
                t = (char)gCharToLowerTable[(u8)t];
            }
            if (p != t)
                return false;
        }
        text++;
    }
    return *text == 0;
}

bool simplePatternMatch(const char* pattern, const char* text, bool caseSensitive)
{
    if (!pattern || !text)
        return false;
    PROFILE_ENTER(gTagPatternMatch);
    bool matched = simplePatternMatchRecursive(pattern, text, caseSensitive);
    PROFILE_EXIT(gTagPatternMatch);
    return matched;
}

// ---- In-place edits ----------------------------------------------------------

void copyCut(char* to, size_t size, const char* from)
{
    const size_t n = strnlen(from, size - 1);
    memcpy(to, from, n);
    memset(to + n, 0, size - n);
}

void trimSpace(char* s)
{
    if (!s)
        return;
    int n = (int)strlen(s);
    while (n > 0 && isWhiteSpace(s[n - 1]))
        n--;
    s[n] = 0;
    int lead = 0;
    while (isWhiteSpace(s[lead]))
        lead++;
    if (lead)
        memmove(s, s + lead, n - lead + 1);
}

void removeCPlusPlusComments(char* line)
{
    if (!line)
        return;
    char* comment = strstr(line, "//");
    if (comment)
        *comment = 0;
}

void swapSlashesDosToUnix(char* path)
{
    if (!path)
        return;
    for (; *path; path++) {
        if (*path == '\\')
            *path = '/';
    }
}

void __zevi_strupr(char* s)
{
    if (!s)
        return;
    for (; *s; s++)
        *s = (char)gCharToUpperTable[(u8)*s];
}

void decodeEscapeSequences(char* s)
{
    if (!s)
        return;
    char* out = s;
    while (*s) {
        if (*s != '\\') {
            *out++ = *s++;
            continue;
        }
        char next = s[1];
        switch (next) {
        case 't':  *out++ = '\t'; s += 2; break;
        case 'n':  *out++ = '\n'; s += 2; break;
        case '"':  *out++ = '"';  s += 2; break;
        case '\'': *out++ = '\''; s += 2; break;
        case '\\': *out++ = '\\'; s += 2; break;
        default:
            // The backslash stays; the next character is copied on the next pass.
            *out++ = *s++;
            break;
        }
    }
    *out = 0;
}

// ---- Formatting --------------------------------------------------------------

namespace std {

int __zevi_vsprintf(char* buffer, int bufferSize, const char* format, va_list args)
{
    PROFILE_ENTER(gTagVsprintf);
    int n = -1;
    if (buffer && bufferSize > 0)
        n = vsnprintf(buffer, (size_t)bufferSize, format, args);
    PROFILE_EXIT(gTagVsprintf);
    return n;
}

int __zevi_sprintf(char* buffer, int bufferSize, const char* format, ...)
{
    PROFILE_ENTER(gTagSprintf);
    va_list args;
    va_start(args, format);
    int n = -1;
    if (buffer && bufferSize > 0)
        n = vsnprintf(buffer, (size_t)bufferSize, format, args);
    va_end(args);
    PROFILE_EXIT(gTagSprintf);
    return n;
}

} // namespace std
