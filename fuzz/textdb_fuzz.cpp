// Feeds outside bytes to the text database loader through a temporary disc:
// the bytes up to the first NUL are "world\en\fuzz.txt" and the rest
// "world\en\b.txt", which the first may include (and which may include
// either). Every load ends in a table or a clear error; a table must find
// each of its own tags.

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "console/host.h"
#include "fuzz_support.h"
#include "core/text/newmsg.h"
#include "core/text/textdb.h"

namespace {

std::string gWorld;

void makeDisc()
{
    if (!gWorld.empty())
        return;
    const std::string& dir = fuzzDirectory();
    snprintf(hostOptions().discRoot, sizeof hostOptions().discRoot, "%s", dir.c_str());
    std::string world = dir + "/world";
    mkdir(world.c_str(), 0777);
    gWorld = world + "/en";
    mkdir(gWorld.c_str(), 0777);
    setCurrentLanguage(eLanguageEnglish);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size)
{
    makeDisc();
    const u8* split = (const u8*)memchr(data, 0, size);
    size_t first = split ? (size_t)(split - data) : size;
    writeFuzzFile(gWorld + "/fuzz.txt", data, first);
    if (split)
        writeFuzzFile(gWorld + "/b.txt", split + 1, size - first - 1);
    else
        unlink((gWorld + "/b.txt").c_str());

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
