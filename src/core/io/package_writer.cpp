/*
 * Lays out each chunk as head, data and zero padding, refusing bad arguments before anything is
 * written. An output that fails midway leaves a partial chunk in the stream.
 */
#include "core/io/package_writer.h"

#include <string.h>

#include "core/io/package.h"
#include "core/io/woxstream.h"

namespace {

void putU32(unsigned char* p, unsigned value)
{
    for (int i = 0; i < 4; i++)
        p[i] = (unsigned char)(value >> (8 * i));
}

bool writeHead(COutStream& out, u32 tag, const char* name, int size)
{
    // The zeroed head terminates the name, which writePackageChunk has checked to be short enough.
    unsigned char head[kPackageChunkHeadSize] = {};
    putU32(head, kPackageMagic);
    putU32(head + 4, tag);
    putU32(head + 8, (unsigned)size);
    memcpy(head + 12, name, strlen(name));
    return out.write(head, kPackageChunkHeadSize) == kPackageChunkHeadSize;
}

} // namespace

bool writePackageChunk(COutStream& out, const char* tag, const char* name, const void* data, int size)
{
    if (!tag || strlen(tag) != 4 || !name || strlen(name) >= kPackageChunkNameSize || size < 0)
        return false;
    if (!writeHead(out, packageTagValue(tag), name, size))
        return false;
    if (size > 0 && out.write(data, size) != size)
        return false;
    static const unsigned char zeros[kPackageAlignment] = {};
    // The 96-byte head is already a multiple of 32, so only size counts: 40 gives 24 bytes, and 64
    // gives 0 through the second modulo.
    int padding = (kPackageAlignment - size % kPackageAlignment) % kPackageAlignment;
    return padding == 0 || out.write(zeros, padding) == padding;
}

bool writePackageEnd(COutStream& out)
{
    return writeHead(out, kPackageEndTag, "", 0);
}
