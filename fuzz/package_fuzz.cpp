// Feeds arbitrary bytes, unchanged, to the package chunk loop, as the package
// "package\fuzz.pkg" read through the file stream from an in-memory disc. Chunks of "_sub" go to the subtitle set reader the
// game's handler calls; the other registered tags go to handlers that read
// amounts chosen by the chunk names (nothing, part of the data, or past it),
// as handlers of damaged data might. Every failure says why.

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "console/dvd.h"
#include "core/io/package.h"
#include "core/io/woxstream_file.h"
#include "core/text/subtitle.h"
#include "fuzz_support.h"

namespace {

void readingHandler(int tag, const char* name, CInStream& stream)
{
    u8 buffer[256];
    int amount = name[0] ? (u8)name[0] : 0;
    stream.read(buffer, amount);
    if (name[0] == 'g')
        while (stream.getChar() >= 0 && stream.tell() % 97 != 0) {
        }
}

// The game's "_sub" handler reads the set with this reader; a version other
// than the reader's is its deliberate fatal exit, which the package loop
// never sees, so such a chunk is left to the loop to skip.
void subtitleHandler(int tag, const char* name, CInStream& stream)
{
    u8 version[4];
    if (stream.read(version, 4) != 4)
        return;
    u32 word = (u32)version[0] | (u32)version[1] << 8 | (u32)version[2] << 16 | (u32)version[3] << 24;
    if (word != CSubtitleSet::kVersion)
        return;
    stream.seek(-4, 1);
    CSubtitleSet set;
    DynamicString err;
    if (!set.loadBinary(stream, err) && err.isEmpty())
        abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setUpFuzzTarget();
    addPackageLoadHandler("_sub", subtitleHandler);
    for (const char* tag : { "1tex", "_mat", "_smf", "_skl", "_dfm", "sdfm", "_ani" })
        addPackageLoadHandler(tag, readingHandler);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size)
{
    DVDHostSetMemoryFile("package/fuzz.pkg", data, (u32)size);
    CInStreamFile in;
    if (!in.open("package", "fuzz.pkg", eFileModeBinary))
        abort();
    char error[kPackageErrorSize];
    bool loaded = loadPackage(in, error);
    if (!loaded && !error[0])
        abort();   // every failure says why
    return 0;
}
