// Feeds arbitrary bytes to the archive directory reader, in name mode and in
// hash mode, then looks every entry up again and reads its stored bytes.
// With the first byte odd, the rest becomes the entries of a well-formed
// archive (the compression types taken from the bytes), and the last bytes
// then damage chosen positions of it, so that the checks behind a good
// header are reached too.

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "core/codec/codec.h"
#include "core/io/pod.h"
#include "core/io/pod_writer.h"
#include "core/io/woxstream_memory.h"
#include "core/text/strutil.h"

namespace {

std::string wellFormed(const u8* data, size_t size)
{
    CPodWriter writer(4 + (size & 1));
    size_t third = size / 3;
    for (int i = 0; i < 3; i++) {
        std::string name = "entry\\" + std::to_string(i) + ".bin";
        const u8* part = data + i * third;
        int type = third ? part[0] % kCompressionTypeCount : 0;
        std::string error;
        writer.addFile(name.c_str(), part, (int)third, type, error);
    }
    std::string bytes = writer.bytes();
    // Damage: pairs of (position, value) from the last bytes.
    for (size_t i = 0; i + 1 < size && i < 8; i += 2) {
        size_t at = (data[size - 1 - i] * 7u + i * 131u) % bytes.size();
        bytes[at] = (char)data[size - 2 - i];
    }
    return bytes;
}

// Copies the entry's stored bytes, as the raw file window would read them;
// the sanitizer catches any byte outside the file. (Decoding is the codec
// fuzzer's: damaged compressed data is a fatal exit of the decoding stream.)
u32 touchEntry(const std::string& file, const fileEntryStruct& e)
{
    std::string stored = file.substr(e.offset, e.storedSize);
    u32 sum = 0;
    for (char c : stored)
        sum += (u8)c;
    return sum;
}

void check(const std::string& file)
{
    for (bool hashed : { false, true }) {
        CPodFile pod;
        pod.setHashMode(hashed);
        CInStreamMemory in(file.data(), (int)file.size());
        char error[kPodErrorSize];
        if (!pod.readDirectory(in, (int)file.size(), error)) {
            if (!error[0] || pod.isMounted() || pod.getEntryCount() != 0)
                abort();
            continue;
        }
        for (int i = 0; i < pod.getEntryCount(); i++) {
            const fileEntryStruct& e = pod.getEntry(i);
            // Every entry lies inside the file.
            if (e.offset < 0 || e.storedSize < 0 || (size_t)e.offset + e.storedSize > file.size())
                abort();
            if (!hashed) {
                int found = pod.find(e.name);
                if (found < 0 || __zevi_stricmp(pod.getEntry(found).name, e.name) != 0)
                    abort();
            }
            touchEntry(file, e);
        }
        pod.find("world\\missing.lvl");
        pod.getMemoryUsage();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size)
{
    if (size > 0 && (data[0] & 1))
        check(wellFormed(data + 1, size - 1));
    else
        check(std::string((const char*)data, size));
    return 0;
}
