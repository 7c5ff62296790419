// Packages: one file bundling the assets a level needs as a sequence of
// chunks, so that a level loads with one sequential read. Each chunk carries
// a four-character tag; the subsystem owning the asset kind registers a
// handler for its tag at start-up, and the reader hands each chunk's data to
// it as a stream. Packages lie in the directory "package" of the mounted
// archives.
//
// Package file layout (little-endian), every chunk starting at a multiple of
// 32 bytes from the start of the file:
//   0   magic 0x596F6461
//   4   tag, read as a little-endian word whose most significant byte is the
//       tag's first character
//   8   data size in bytes
//   12  84-byte chunk name (the asset's name)
//   96  the data, then zero to 31 bytes of padding
// The last chunk head carries the end tag "NoMo" and no data.
#pragma once

#include "console/types.h"

class CInStream;

enum {
    kPackageChunkHeadSize = 96,
    kPackageChunkNameSize = 84,
    kPackageAlignment = 32,
    kPackageMagic = 0x596F6461,
    kPackageEndTag = 0x4E6F4D6F,    // 'N' 'o' 'M' 'o'
    kMaxPackageHandlers = 25,
    kPackageErrorSize = 512,
};

// Reads one chunk's data from the stream, which is positioned at the data.
// Whatever it leaves unread is skipped. A handler refuses damaged data with
// refusePackageChunk before it returns.
typedef void (*PackageLoadHandler)(int tag, const char* name, CInStream& stream);

// Called by a handler on its chunk's damaged data, with the reason: the
// package's load stops after the handler returns and fails with the
// chunk's tag, name and that reason. The first refusal of a chunk counts.
void refusePackageChunk(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The 32-bit value of a four-character tag, first character most significant.
u32 packageTagValue(const char* tag);

// Registers the handler of a tag; the first registration of a tag is the one
// called. A tag whose length is not 4, or a 26th handler, is fatal.
void addPackageLoadHandler(const char* tag, PackageLoadHandler handler);
// Forgets every handler (the game base's shut-down).
void resetPackageLoadHandlers();

// "%s.pkg", and "%s_%s.pkg" with the language code first. out holds 256 bytes.
void getPackageName(const char* base, char* out);
void getLocalizedPackageName(const char* base, char* out, const char* languageCode);

enum EPackageLoad {
    ePackageLoaded,
    ePackageMissing,   // no such file (one debug line)
    ePackageDamaged,   // the text in error (kPackageErrorSize bytes) says why
};

// Loads "package\<name>".
EPackageLoad loadPackage(const char* name, char* error);
// The chunk loop: true at the end tag or when the program is quitting; false
// with a text in error (kPackageErrorSize bytes) otherwise, a handler's
// refusal included.
bool loadPackage(CInStream& stream, char* error);
