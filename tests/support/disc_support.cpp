#include "support/disc_support.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "console/host.h"
#include "support/test_support.h"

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
    std::string path = dir;
    size_t start = 0;
    for (size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', start)) {
        path += "/" + name.substr(start, slash - start);
        mkdir(path.c_str(), 0777);
        start = slash + 1;
    }
    path += "/" + name.substr(start);
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        return;
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}
