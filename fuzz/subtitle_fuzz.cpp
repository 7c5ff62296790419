// Feeds outside bytes to the subtitle set reader. The version word is forced
// to the one the reader takes (another version is a deliberate fatal exit),
// and the first byte picks the cache's language, so the dependency list,
// the counts, the texts and the times are what varies.

#include <stdlib.h>
#include <string.h>

#include <vector>

#include "core/io/woxstream_memory.h"
#include "core/text/subtitle.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setUpFuzzTarget();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size)
{
    if (size < 1)
        return 0;
    CSubtitleCache::language = (ELanguage)(data[0] % (eLanguageCount + 1) - 1);
    std::vector<u8> bytes(data + 1, data + size);
    if (bytes.size() >= 4) {
        u32 version = CSubtitleSet::kVersion;
        memcpy(bytes.data(), &version, 4);
    }
    CSubtitleSet set;
    CInStreamMemory in(bytes.data(), (int)bytes.size());
    DynamicString err;
    bool ok = set.loadBinary(in, err);
    if (!ok && (err.isEmpty() || set.lines.n() != 0))
        abort();
    // Only the cache's language is filled.
    int keep = CSubtitleCache::language < 0 ? 0 : CSubtitleCache::language;
    for (int i = 0; ok && i < set.lines.n(); i++) {
        for (int l = 0; l < eLanguageCount; l++) {
            if (l != keep && !set.lines[i].text[l].isEmpty())
                abort();
        }
    }
    return 0;
}
