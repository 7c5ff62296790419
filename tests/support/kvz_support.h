// Compressed loose files (".kvz"): a 12-byte header and the encoded bytes,
// for tests that read compressed data through the file lookup.
#pragma once

#include <string>

#include "core/codec/codec.h"

// The bytes of plain encoded with the compression type's encoder.
std::string encodeBytes(ECompressionType type, const std::string& plain);
// A whole ".kvz" file: header (magic, version 0, type, plain size) and the encoded bytes.
std::string kvzFileBytes(ECompressionType type, const std::string& plain);
// Makes getFileInfo find "name.kvz" files as compressed "name" (then loose
// files) for the lifetime of the object.
class CScopedKvzLookup {
public:
    CScopedKvzLookup();
    ~CScopedKvzLookup();
};
