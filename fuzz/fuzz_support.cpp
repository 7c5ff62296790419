#include "fuzz_support.h"

#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

std::string gDirectory;

int removeEntry(const char* path, const struct stat*, int, struct FTW*)
{
    return remove(path);
}

void removeDirectory()
{
    if (nftw(gDirectory.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS) != 0)
        fprintf(stderr, "could not remove %s\n", gDirectory.c_str());
}

} // namespace

const std::string& fuzzDirectory()
{
    if (gDirectory.empty()) {
        char pattern[] = "/tmp/ruvu-fuzz-XXXXXX";
        if (!mkdtemp(pattern))
            abort();
        gDirectory = pattern;
        atexit(removeDirectory);
    }
    return gDirectory;
}

void writeFuzzFile(const std::string& path, const void* data, size_t size)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        abort();
    if (size && fwrite(data, 1, size, f) != size)
        abort();
    if (fclose(f) != 0)
        abort();
}
