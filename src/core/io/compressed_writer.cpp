/*
 * Encodes a memory buffer onto an output stream, either bare or behind a 12-byte header that
 * getKVZFileInfo can read back.
 */
#include "core/io/compressed_writer.h"

#include "core/codec/codec.h"
#include "core/io/woxstream.h"
#include "core/io/woxstream_memory.h"

bool compressBytes(int compressionType, const void* data, int size, COutStream& out)
{
    if (compressionType < 0 || compressionType >= kCompressionTypeCount || size < 0)
        return false;
    if (compressionType == eCompressionNone)
        return out.write(data, size) == size;
    CCodec* encoder = getCompressor((ECompressionType)compressionType, true);
    if (!encoder)
        return false;
    CInStreamMemory in(data, size);
    encoder->start();
    int result;
    // 2 means the output was full: an output stream that cannot take more
    // now will not later either, so that is a failure too.
    result = encoder->convertData(in, out);
    // The encoder is finished only after a complete conversion, and finishing must also give 1.
    if (result == 1)
        result = encoder->end(out);
    // Failures reach this line too, so the encoder is given back either way.
    releaseCodec(encoder);
    return result == 1;
}

bool writeCompressedFile(int compressionType, const void* data, int size, COutStream& out)
{
    u8 header[kCompressedFileHeaderSize] = { 'k', 'v', 'z', 0, 0, 0 };
    header[6] = (u8)compressionType;
    header[7] = (u8)(compressionType >> 8);
    // Lowest byte first: a size of 1000 is stored as E8 03 00 00.
    for (int i = 0; i < 4; i++)
        header[8 + i] = (u8)((u32)size >> (8 * i));
    if (out.write(header, kCompressedFileHeaderSize) != kCompressedFileHeaderSize)
        return false;
    return compressBytes(compressionType, data, size, out);
}
