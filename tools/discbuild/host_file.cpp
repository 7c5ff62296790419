/*
 * Moves whole files between memory and the host through binary stdio, and leaves the making of
 * directories to the console layer.
 */
#include "host_file.h"

#include <stdio.h>

#include <vector>

#include "console/host.h"

bool readHostFile(const std::string& path, std::string& bytes)
{
    FILE* in = fopen(path.c_str(), "rb");
    if (!in)
        return false;
    bytes.clear();
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, in)) > 0)
        bytes.append(buffer, n);
    bool ok = !ferror(in);
    fclose(in);
    return ok;
}

bool writeHostFile(const std::string& path, const void* data, size_t size)
{
    FILE* out = fopen(path.c_str(), "wb");
    if (!out)
        return false;
    // Nothing is written for size 0, so data is not touched then and the file ends up empty.
    bool ok = size == 0 || fwrite(data, 1, size, out) == size;
    // fclose comes first in the test so that the file is closed even after a short write.
    return fclose(out) == 0 && ok;
}

bool makeParentDirectories(const std::string& path)
{
    std::vector<char> name(path.begin(), path.end());
    name.push_back('\0');
    return hostMakeParentDirectories(name.data());
}
