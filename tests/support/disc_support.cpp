#include "support/disc_support.h"

#include <stdio.h>
#include <stdlib.h>

#include <vector>

#include "console/host.h"
#include "support/host_support.h"

CScopedDiscRoot::CScopedDiscRoot()
{
    dir = makeScratchDirectory("ruvu-disc");
    if (dir.empty())
        dir = "/tmp/ruvu-disc-failed";
    saved = hostOptions().discRoot;
    snprintf(hostOptions().discRoot, sizeof hostOptions().discRoot, "%s", dir.c_str());
}

CScopedDiscRoot::~CScopedDiscRoot()
{
    snprintf(hostOptions().discRoot, sizeof hostOptions().discRoot, "%s", saved.c_str());
    removeScratchDirectory(dir);
}

void CScopedDiscRoot::addFile(const std::string& name, const std::string& bytes)
{
    std::string path = dir + "/" + name;
    std::vector<char> parents(path.begin(), path.end());
    parents.push_back('\0');
    hostMakeParentDirectories(parents.data());
    // A file the test cannot write whole (a full disk, say) would make it
    // test something else, or wait for ever on a read that never fails.
    FILE* f = fopen(path.c_str(), "wb");
    const bool written = f && fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (!f || fclose(f) != 0 || !written) {
        fprintf(stderr, "The test disc could not take %s (%zu bytes)\n", path.c_str(), bytes.size());
        abort();
    }
}
