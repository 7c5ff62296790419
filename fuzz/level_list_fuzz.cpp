// Feeds the level picker's reader arbitrary text ("world\level_list.txt"):
// every entry it keeps fits the level queue (at most 255 characters) and
// names a file inside the disc's "world" directory, and it counts what it
// keeps.

#include <string.h>

#include "core/io/woxstream_memory.h"
#include "core/text/strlist.h"
#include "fuzz_support.h"
#include "game/game.h"
#include "game/uimenus_levels.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setUpFuzzTarget();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    CInStreamMemory in(data, (int)size);
    CStrList entries;
    const int count = readLevelList(in, entries);
    checkFuzzRule(count == entries.n(), "level list", "the count is the entries kept");
    for (int i = 0; i < entries.n(); i++) {
        checkFuzzRule(strlen(entries[i]) < (size_t)kLevelToLoadLength, "level list",
                      "an entry fits the level queue");
        checkFuzzRule(isWorldFileName(entries[i]), "level list", "an entry stays inside the world directory");
    }
    return 0;
}
