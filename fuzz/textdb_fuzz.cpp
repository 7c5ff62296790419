// Feeds outside bytes to the text database loader through an in-memory disc:
// the bytes up to the first NUL are "world\en\fuzz.txt" and the rest
// "world\en\b.txt", which the first may include (and which may include
// either). Every load ends in a table or a clear error; a table must find
// each of its own tags.

#include <stdlib.h>
#include <string.h>

#include "console/dvd.h"
#include "core/text/newmsg.h"
#include "core/text/textdb.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setUpFuzzTarget();
    useFuzzDirectoryAsDisc();
    setCurrentLanguage(eLanguageEnglish);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size)
{
    const u8* split = (const u8*)memchr(data, 0, size);
    size_t first = split ? (size_t)(split - data) : size;
    DVDHostSetMemoryFile("world/en/fuzz.txt", data, (u32)first);
    if (split)
        DVDHostSetMemoryFile("world/en/b.txt", split + 1, (u32)(size - first - 1));
    else
        DVDHostSetMemoryFile("world/en/b.txt", nullptr, 0);

    CDialogDatabase db;
    DynamicString err;
    if (!db.load("fuzz", err)) {
        if (db.getCount() != 0 || err.isEmpty())
            abort();
        return 0;
    }
    for (int i = 0; i < db.getCount(); i++) {
        const CDialogDatabaseEntry& e = db.getEntry(i);
        const CDialogDatabaseEntry* found = db.find(e.tag);
        if (!found || strcasecmp(found->tag, e.tag) != 0)
            abort();
    }
    return 0;
}
