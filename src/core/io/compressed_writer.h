// Writing compressed data: a whole buffer through the encoder of a
// compression type, and the compressed loose-file form (".kvz": a 12-byte
// header, then the data). The decoders read back exactly what these write.
#pragma once

#include "console/types.h"

class COutStream;

enum { kCompressedFileHeaderSize = 12 };

// Encodes size bytes with the encoder of the compression type (1 to 10; 0
// copies) onto out. False when the type is unknown, the codec heap is full or
// the output fails.
bool compressBytes(int compressionType, const void* data, int size, COutStream& out);

// The ".kvz" form of a file: "kvz" and a zero byte, version 0 (16 bits), the
// compression type (16 bits), the uncompressed size (32 bits), then the data
// encoded with that type.
bool writeCompressedFile(int compressionType, const void* data, int size, COutStream& out);
