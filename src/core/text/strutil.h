// Character tables and the text functions every subsystem uses: names of
// files, levels, classes and script symbols compare case-insensitively
// through these.
#pragma once

#include <stdarg.h>
#include <stddef.h>

#include "console/types.h"

// Indexed by the unsigned byte.
extern const u8 gCharToLowerTable[256];   // 'A'-'Z' to 'a'-'z', the rest unchanged
extern const u8 gCharToUpperTable[256];   // 'a'-'z' to 'A'-'Z', the rest unchanged
extern const u8 gCharTypeTable[256];      // the class bits below; bytes 128-255 have none

enum ECharType {
    kCharWhite   = 0x01,   // 9-13 and blank
    kCharUpper   = 0x02,
    kCharLower   = 0x04,
    kCharAlpha   = 0x08,
    kCharDigit   = 0x10,
    kCharHex     = 0x20,   // 0-9, A-F, a-f
    kCharPunct   = 0x40,   // 33-47, 58-64, 91-96, 123-126
    kCharControl = 0x80,   // 0-31 and 127
};

inline bool isCharType(int c, int type) { return (gCharTypeTable[(u8)c] & type) != 0; }
inline bool isWhiteSpace(int c)          { return isCharType(c, kCharWhite); }

// ---- Comparison and search ---------------------------------------------------
// -1, 0 or 1. A null a gives -1, else a null b gives 1. Characters compare
// after lowering, as signed bytes (so bytes 128-255 order before 0-127).
int __zevi_stricmp(const char* a, const char* b);
int __zevi_strnicmp(const char* a, const char* b, int n);   // n below 1 gives 0
int __zevi_memicmp(const void* a, const void* b, int n);    // 0 when equal ignoring case
// The first place where needle occurs in text ignoring case; text itself for
// an empty needle; null when absent or either is null.
const char* stristr(const char* text, const char* needle);
// The case-insensitive hash that stored data (user-data names, the staging
// cache) is keyed by; a null string gives the seed.
u32 computeStringHashIgnoreCase(const char* s, int seed);
// '*' matches any run (the empty one too), '?' exactly one character; no escape.
bool simplePatternMatch(const char* pattern, const char* text, bool caseSensitive);
bool simplePatternMatchRecursive(const char* pattern, const char* text, bool caseSensitive);

// ---- In-place edits ----------------------------------------------------------
void trimSpace(char* s);                  // trailing, then leading white space
void removeCPlusPlusComments(char* line); // cuts at the first "//"
void swapSlashesDosToUnix(char* path);    // every backslash becomes a slash
void __zevi_strupr(char* s);              // null is ignored
// \t \n \" \' \\ are decoded; a backslash before anything else stays as it is.
void decodeEscapeSequences(char* s);
// `from` cut to fit a field of `size` bytes (at least 1): at most size - 1 of
// its characters, the rest of the field zeros. Reads no further into `from`
// than its terminator or size - 1 bytes.
void copyCut(char* to, size_t size, const char* from);

// ---- Formatting --------------------------------------------------------------
// printf rules into a caller's buffer of bufferSize bytes (at least 1). At
// most bufferSize - 1 characters are stored and the text is always
// terminated; the answer is the length the whole text has, so an answer of
// bufferSize or more means it was cut. Negative for a bad format.
namespace std {
int __zevi_sprintf(char* buffer, int bufferSize, const char* format, ...) __attribute__((format(printf, 3, 4)));
int __zevi_vsprintf(char* buffer, int bufferSize, const char* format, va_list args);
}
