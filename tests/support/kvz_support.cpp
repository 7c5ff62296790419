/*
 * Makes compressed file contents in memory and sets up the lookup that finds them. kvzFileBytes
 * puts a header before what encodeBytes returns, and CScopedKvzLookup holds the lookup's hooks
 * while a test runs.
 */
#include "support/kvz_support.h"

#include "core/io/dosio.h"
#include "core/io/woxstream_memory.h"

std::string encodeBytes(ECompressionType type, const std::string& plain)
{
    CCodec* encoder = getCompressor(type, true);
    if (!encoder)
        return std::string();
    CInStreamMemory in(plain.data(), (int)plain.size());
    COutStreamMemory out;
    encoder->start();
    int converted = encoder->convertData(in, out);
    int ended = encoder->end(out);
    releaseCodec(encoder);
    // The encoder is already released here, so a failed conversion doesn't leak it.
    if (converted != 1 || ended != 1)
        return std::string();
    return std::string((const char*)out.getBuffer(), out.getSize());
}

std::string kvzFileBytes(ECompressionType type, const std::string& plain)
{
    // The explicit length keeps the zero bytes, at which a plain C string would end.
    std::string file = std::string("kvz\0\0\0", 6);
    file += (char)type;
    file += '\0';
    // The size is stored lowest byte first: 300 becomes 2C 01 00 00.
    for (int i = 0; i < 4; i++)
        file += (char)(plain.size() >> (8 * i));
    return file + encodeBytes(type, plain);
}

static bool kvzHook(SFileInfo* info)
{
    return getKVZFileInfo(info, getLocalFileInfo);
}

CScopedKvzLookup::CScopedKvzLookup()
{
    resetGetFileInfoHooks();
    addGetFileInfoHook(kvzHook);
    addGetFileInfoHook(getLocalFileInfo);
}

CScopedKvzLookup::~CScopedKvzLookup()
{
    resetGetFileInfoHooks();
}
