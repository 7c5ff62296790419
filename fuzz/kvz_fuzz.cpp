// Feeds arbitrary bytes, unchanged, to the reader of compressed loose files
// as the disc file "fuzz.bin.kvz" (an in-memory disc): the file lookup reads
// its 12-byte header (magic, version, compression type, uncompressed size),
// then the file "fuzz.bin" is read through the file stream (its first 16 KB)
// and loaded by the asynchronous load manager (its first 4 KB), both
// decoding what follows the header. A header the lookup takes names a type the file stream opens;
// decoding damaged data may end in a loader's fatal exit, caught here.

#include <stdlib.h>
#include <string.h>

#include <string>

#include "console/dvd.h"
#include "core/codec/codec.h"
#include "core/io/dosio.h"
#include "fuzz_support.h"

namespace {

const int kReadCap = 1 << 14;   // bytes read through the file stream
const int kLoadCap = 1 << 12;   // bytes loaded asynchronously

bool lookUpCompressed(SFileInfo* info)
{
    return getKVZFileInfo(info, getLocalFileInfo);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setUpFuzzTarget();
    addGetFileInfoHook(lookUpCompressed);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size)
{
    if (size > (1 << 16))
        return 0;
    DVDHostSetMemoryFile("fuzz.bin.kvz", data, (u32)size);
    int codecBytes = codecHeapUsedBytes();
    SFileInfo info;
    if (lookUpFile(nullptr, "fuzz.bin", &info)) {
        if (info.storedSize < 0 || info.uncompressedSize < 0 || !getCompressionTypeName(info.compressionType))
            abort();   // the lookup takes only what the loaders can read
        if (readFileThroughStream("fuzz.bin", kReadCap, false) == -1)
            abort();   // what the lookup takes opens
        if (info.uncompressedSize > 0)
            loadFileAsynchronously("fuzz.bin", 0, info.uncompressedSize < kLoadCap ? info.uncompressedSize : kLoadCap);
    }
    if (codecHeapUsedBytes() != codecBytes)
        abort();
    return 0;
}
