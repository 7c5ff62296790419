// The file functions behind the output file stream. On the host every name
// lands in the program's output directory.

#include <stdio.h>

#include "console/host.h"
#include "core/io/output_file.h"

void* osFileOpen(const char* name, const char* mode)
{
    char path[2048];
    if (!hostOutputPath(name, path, sizeof path))
        return nullptr;
    return fopen(path, mode);
}

int osFileSeek(void* file, int offset)
{
    return fseek((FILE*)file, offset, SEEK_SET);
}

int osFileWrite(void* file, const void* data, int size)
{
    return (int)fwrite(data, 1, size, (FILE*)file);
}

int osFileRead(void* file, void* data, int size)
{
    return (int)fread(data, 1, size, (FILE*)file);
}

void osFileClose(void* file)
{
    fclose((FILE*)file);
}
