#include "support/host_support.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <ftw.h>
#include <glob.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "console/host.h"

namespace {

std::mutex gScratchLock;
// Each directory with the process that made it: a forked child ending
// through exit must not take its parent's directories with it.
std::vector<std::pair<pid_t, std::string>> gScratchDirs;

int removeEntry(const char* path, const struct stat*, int, struct FTW*)
{
    return remove(path);
}

void removeTree(const std::string& dir)
{
    nftw(dir.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

// A death test's child runs the test's body again in a process of its own
// and often ends it with _exit, past every clean-up: its directories carry
// the parent's process number, and the parent removes them as it ends.
std::string childMark(pid_t parent)
{
    return "-of" + std::to_string(parent) + "-";
}

void removeAllScratchDirectories()
{
    std::lock_guard<std::mutex> lock(gScratchLock);
    const pid_t self = getpid();
    for (const auto& made : gScratchDirs)
        if (made.first == self)
            removeTree(made.second);
    gScratchDirs.erase(std::remove_if(gScratchDirs.begin(), gScratchDirs.end(),
                                      [self](const auto& made) { return made.first == self; }),
                       gScratchDirs.end());
    glob_t left;
    if (glob(("/tmp/*" + childMark(self) + "??????").c_str(), 0, nullptr, &left) == 0)
        for (size_t i = 0; i < left.gl_pathc; i++)
            removeTree(left.gl_pathv[i]);
    globfree(&left);
}

// Registered before any test runs, so a parent whose only directories are
// its death tests' children's still removes them.
[[maybe_unused]] const bool gRemovedAtExit = atexit(removeAllScratchDirectories) == 0;

} // namespace

std::string makeScratchDirectory(const char* prefix)
{
    static std::once_flag hooked;
    std::call_once(hooked, [] { hostAddExitHook(removeAllScratchDirectories); });
    const bool inDeathTestChild = !GTEST_FLAG_GET(internal_run_death_test).empty();
    std::string pattern = std::string("/tmp/") + prefix + (inDeathTestChild ? childMark(getppid()) : "-") + "XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!mkdtemp(name.data()))
        return std::string();
    std::string dir = name.data();
    std::lock_guard<std::mutex> lock(gScratchLock);
    gScratchDirs.emplace_back(getpid(), dir);
    return dir;
}

void removeScratchDirectory(const std::string& dir)
{
    if (dir.empty())
        return;
    removeTree(dir);
    std::lock_guard<std::mutex> lock(gScratchLock);
    gScratchDirs.erase(std::remove_if(gScratchDirs.begin(), gScratchDirs.end(),
                                      [&dir](const auto& made) { return made.second == dir; }),
                       gScratchDirs.end());
}

CScopedOutputDir::CScopedOutputDir()
{
    dir = makeScratchDirectory("ruvu-test");
    if (dir.empty())
        dir = "/tmp";
    saved = hostOptions().outputDir;
    snprintf(hostOptions().outputDir, sizeof hostOptions().outputDir, "%s", dir.c_str());
}

CScopedOutputDir::~CScopedOutputDir()
{
    snprintf(hostOptions().outputDir, sizeof hostOptions().outputDir, "%s", saved.c_str());
    if (dir != "/tmp")
        removeScratchDirectory(dir);
}

std::string readHostFile(const std::string& path)
{
    std::string data;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f)
        return data;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0)
        data.append(buffer, n);
    fclose(f);
    return data;
}

bool hostFileExists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}
