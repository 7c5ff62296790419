// A morph target of a render packet: a vertex channel and a run of 52-byte
// vertex records, stored as read. The skinned-model renderer blends them;
// this only keeps them.
//
// Its header in a file (little-endian): u16 index, int32 vertex channel,
// int32 vertex count (10 bytes, no padding); its data, vertex count x 52
// bytes, follows the packet's data.
#pragma once

#include "console/types.h"

class CInStream;
class String;

class CMorphTarget {
public:
    enum { kVertexSize = 52 };

    CMorphTarget();
    ~CMorphTarget();

    // Each read that fails is fatal ("CMorphTarget::loadHeader - unable to
    // read index." and its siblings), and so is a count that is not valid.
    // The header only states the count: the records are allocated as the
    // data is read, so a count the data does not back is refused as cut
    // short, not by running out of memory.
    bool loadHeader(CInStream& in);
    // Nothing for a count of 0; a short read is fatal "CMorphTarget::loadData
    // - unable to read vertexList.".
    bool loadData(CInStream& in);
    // The same without the fatal exit: false with its reason.
    bool readHeader(CInStream& in, String& refusal);
    bool readData(CInStream& in, String& refusal);
    int getVertexCount() const { return vertexCount; }

    u16 index;          // all ones until read
    u16 indexHigh;      // the 16 bits after the index, all ones
    s32 vertexChannel;  // -1 until read
    u8* vertices;       // vertexCount records of kVertexSize bytes once the data is read
    s32 vertexCount;

private:
    CMorphTarget(const CMorphTarget&) = delete;
    CMorphTarget& operator=(const CMorphTarget&) = delete;
    bool setMorphCount(int count, String& refusal);
    int allocatedCount;
};
