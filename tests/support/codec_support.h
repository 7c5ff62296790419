// Drivers and inputs shared by the codec tests.
#pragma once

#include <string>

#include "core/codec/codec.h"

typedef CCodec* (*CodecMaker)(bool compress);

// Makers for tables of cases: a compression type through getCompressor, and
// a codec kind (some reachable only this way) through getCodec.
template <int kType>
CCodec* makeType(bool compress)
{
    return getCompressor((ECompressionType)kType, compress);
}

template <int kKind>
CCodec* makeKind(bool compress)
{
    return getCodec((ECodec)kKind, compress);
}

struct SCodecRun {
    int result;          // of the last convertData or end: 1 when everything went through
    std::string output;
};

// start, convertData over the whole input into a growing output, end.
SCodecRun runWhole(CCodec* codec, const std::string& input);
// The same fed inPiece bytes a call (unread bytes are offered again with the
// next piece, as a stream would) and drained through an output of outRoom
// bytes.
SCodecRun runPieces(CCodec* codec, const std::string& input, int inPiece, int outRoom);

SCodecRun encodeWhole(CodecMaker make, const std::string& input);
SCodecRun decodeWhole(CodecMaker make, const std::string& encoded);
// Expects the stored bytes to decode to the expected ones whole, in pieces
// (runPieces) and memory to memory into a buffer of exactly their size.
void expectDecodesEveryWay(CodecMaker make, const std::string& stored, const std::string& expected, int inPiece,
                           int outRoom);

// Everything a stream reads until it answers no more, in chunks of 777 bytes.
std::string readAll(CInStream& in);

// The adaptive Huffman stream of the input as other encoders write it: the
// same codes, but the last byte filled with zero bits, which may decode into
// extra symbols.
std::string zeroPaddedHuffman(const std::string& input);

std::string bytes(std::initializer_list<int> values);
// v as four bytes, most significant first.
std::string bigEndian(int v);
std::string hexOf(const std::string& data);

// Inputs: deterministic pseudo-random bytes, English-like text, runs, and an
// asset-like binary file (headers, float tables, index lists, names, padding).
std::string randomBytes(int n, u32 seed);
std::string textBytes(int n);
std::string runBytes(int n);
std::string assetBytes(int n);

