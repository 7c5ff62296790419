// Feeds arbitrary bytes to the package chunk loop. The registered handlers
// read amounts chosen by the chunk names (nothing, part of the data, or past
// it), as real handlers of damaged data might. With the first byte odd the
// rest is cut into the chunks of a well-formed package first, whose heads the
// last bytes then damage.

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "core/io/package.h"
#include "core/io/package_writer.h"
#include "core/io/woxstream_memory.h"
#include "core/memory/debug_print.h"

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

void registerHandlers()
{
    static bool done;
    if (done)
        return;
    done = true;
    setChannelStatus(DEBUG_CHANNEL_GENERAL, 2);   // the chunk lines would drown the fuzzer's output
    for (const char* tag : { "1tex", "_mat", "_smf", "_ani", "_sub" })
        addPackageLoadHandler(tag, readingHandler);
}

std::string wellFormed(const u8* data, size_t size)
{
    static const char* const tags[] = { "1tex", "_mat", "_smf", "_ani", "_sub", "_xyz" };
    COutStreamMemory out;
    size_t at = 0;
    while (at < size) {
        size_t n = data[at] % 80;
        if (n > size - at - 1)
            n = size - at - 1;
        char name[8] = { (char)('a' + data[at] % 26), 0 };
        writePackageChunk(out, tags[data[at] % 6], name, data + at + 1, (int)n);
        at += n + 1;
    }
    writePackageEnd(out);
    std::string bytes((const char*)out.getBuffer(), out.getSize());
    for (size_t i = 0; i + 1 < size && i < 6; i += 2) {
        size_t pos = (data[size - 1 - i] * 32u + data[size - 2 - i] % 12) % bytes.size();
        bytes[pos] = (char)data[size - 2 - i];
    }
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size)
{
    registerHandlers();
    std::string bytes = size > 0 && (data[0] & 1) ? wellFormed(data + 1, size - 1)
                                                 : std::string((const char*)data, size);
    CInStreamMemory in(bytes.data(), (int)bytes.size());
    char error[kPackageErrorSize];
    bool loaded = loadPackage(in, error);
    if (!loaded && !error[0])
        abort();   // every failure says why
    return 0;
}
