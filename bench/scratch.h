// A benchmark's scratch directory: made once under /tmp and removed with
// everything in it as the program ends, so runs (the test suite starts
// every benchmark program) leave nothing behind.
#pragma once

#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>

#include <mutex>
#include <string>
#include <vector>

namespace bench_scratch {

inline std::vector<std::string>& made()
{
    // Never destroyed: the removal at exit runs after static destructors
    // that were set up later.
    static std::vector<std::string>* dirs = new std::vector<std::string>;
    return *dirs;
}

inline void removeMade()
{
    for (const std::string& dir : made())
        nftw(dir.c_str(), [](const char* path, const struct stat*, int, struct FTW*) { return remove(path); }, 16,
             FTW_DEPTH | FTW_PHYS);
    made().clear();
}

}  // namespace bench_scratch

// A new directory "/tmp/<prefix>-XXXXXX", removed at exit; empty when it
// could not be made.
inline std::string makeBenchScratch(const char* prefix)
{
    static std::once_flag hooked;
    std::call_once(hooked, [] { atexit(bench_scratch::removeMade); });
    std::string pattern = std::string("/tmp/") + prefix + "-XXXXXX";
    if (!mkdtemp(pattern.data()))
        return std::string();
    bench_scratch::made().push_back(pattern);
    return pattern;
}
