// Feeds arbitrary bytes, unchanged, to the reader of compressed loose files
// as the disc file "fuzz.bin.kvz" (an in-memory disc): the file lookup reads
// its 12-byte header (magic, version, compression type, uncompressed size),
// then the file "fuzz.bin" is read whole through the file stream and loaded
// whole by the asynchronous load manager, both decoding what follows the
// header. A header the lookup takes names a type the file stream opens;
// decoding damaged data may end in a loader's fatal exit, caught here.

#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <new>
#include <string>

#include "console/dvd.h"
#include "core/codec/codec.h"
#include "core/io/asyncload.h"
#include "core/io/dosio.h"
#include "core/io/woxstream_file.h"
#include "core/system.h"
#include "fuzz_support.h"

namespace {

const int kReadCap = 1 << 20;   // bytes read through the file stream
const int kLoadCap = 1 << 16;   // bytes loaded asynchronously

bool lookUpCompressed(SFileInfo* info)
{
    return getKVZFileInfo(info, getLocalFileInfo);
}

void readThroughFileStream()
{
    CInStreamFile* in = new CInStreamFile();
    std::string message;
    bool fatal = catchFatalExit(
        [&] {
            if (!in->open("fuzz.bin", eFileModeBinary))
                abort();   // what the lookup takes opens
            static u8 buffer[4096];
            for (int n, total = 0; total < kReadCap && (n = in->read(buffer, sizeof buffer)) > 0; total += n) {
            }
        },
        &message);
    if (fatal)
        expectFatalMessage(message, { "Codec failure in CInStreamPipe" });
    in->close();
    delete in;
}

CAsyncLoadManager* gManager;
bool gLoaded;

void onLoaded(const SAsyncLoadRequest&)
{
    gLoaded = true;
}

void loadAsynchronously(int length)
{
    SAsyncLoadRequest request;
    request.length = length;
    request.buffer = malloc(length);
    request.fileName = "fuzz.bin";
    request.callback = onLoaded;
    gLoaded = false;
    std::string message;
    bool fatal = catchFatalExit(
        [&] {
            if (!gManager->request(request))
                abort();
            time_t start = time(nullptr);
            for (int turn = 1; !gLoaded; turn++) {
                gManager->process();
                if (turn % 4 == 0)
                    sched_yield();
                if (turn % 65536 == 0 && time(nullptr) - start > 10) {
                    fprintf(stderr, "the load of %d bytes never ends\n", length);
                    abort();
                }
            }
        },
        &message);
    if (fatal) {
        expectFatalMessage(message, { "Decompression error in asynchronous load manager",
                                      "Out of physical file input without reaching desired output length." });
    }
    gManager->kill();
    gManager->~CAsyncLoadManager();
    new (gManager) CAsyncLoadManager();
    free(request.buffer);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setUpFuzzTarget();
    initAsyncIO();
    addGetFileInfoHook(lookUpCompressed);
    gManager = new CAsyncLoadManager();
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
        readThroughFileStream();
        if (info.uncompressedSize > 0)
            loadAsynchronously(info.uncompressedSize < kLoadCap ? info.uncompressedSize : kLoadCap);
    }
    if (codecHeapUsedBytes() != codecBytes)
        abort();
    return 0;
}
