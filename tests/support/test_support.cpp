#include "support/test_support.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "console/host.h"

CScopedOutputDir::CScopedOutputDir()
{
    char pattern[] = "/tmp/ruvu-test-XXXXXX";
    const char* made = mkdtemp(pattern);
    dir = made ? made : "/tmp";
    saved = hostOptions().outputDir;
    snprintf(hostOptions().outputDir, sizeof hostOptions().outputDir, "%s", dir.c_str());
}

CScopedOutputDir::~CScopedOutputDir()
{
    snprintf(hostOptions().outputDir, sizeof hostOptions().outputDir, "%s", saved.c_str());
    std::string command = "rm -rf '" + dir + "'";
    if (dir.rfind("/tmp/ruvu-test-", 0) == 0) {
        int ignored = system(command.c_str());
        (void)ignored;
    }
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
