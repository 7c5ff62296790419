#include "support/test_support.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <ftw.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "console/host.h"
#include "core/memory/profile.h"

namespace {

std::mutex gScratchLock;
std::vector<std::string> gScratchDirs;

int removeEntry(const char* path, const struct stat*, int, struct FTW*)
{
    return remove(path);
}

void removeTree(const std::string& dir)
{
    nftw(dir.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

void removeAllScratchDirectories()
{
    std::lock_guard<std::mutex> lock(gScratchLock);
    for (const std::string& dir : gScratchDirs)
        removeTree(dir);
    gScratchDirs.clear();
}

} // namespace

std::string makeScratchDirectory(const char* prefix)
{
    static std::once_flag hooked;
    std::call_once(hooked, [] {
        hostAddExitHook(removeAllScratchDirectories);
        atexit(removeAllScratchDirectories);
    });
    std::string pattern = std::string("/tmp/") + prefix + "-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!mkdtemp(name.data()))
        return std::string();
    std::string dir = name.data();
    std::lock_guard<std::mutex> lock(gScratchLock);
    gScratchDirs.push_back(dir);
    return dir;
}

void removeScratchDirectory(const std::string& dir)
{
    if (dir.empty())
        return;
    removeTree(dir);
    std::lock_guard<std::mutex> lock(gScratchLock);
    gScratchDirs.erase(std::remove(gScratchDirs.begin(), gScratchDirs.end(), dir), gScratchDirs.end());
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

int profileTagEntriesWhile(const char* name, const std::function<void()>& work)
{
    int tag = -1;
    for (ProfileTag* t = profileTagListFirst; t; t = t->next)
        if (strcmp(t->name, name) == 0)
            tag = t->index;
    EXPECT_GE(tag, 0) << name;
    PROFILE_RESET();
    PROFILE_START();
    work();
    PROFILE_STOP();
    int n = 0;
    for (int i = 0; i < bufferInfo; i++)
        n += eventBuf[i].code == (u32)(tag | kProfileEnter);
    PROFILE_RESET();
    return n;
}
