// CRenderPacket: geometry built offline for the console, used in place: a
// 32-byte header (SGCPacketHeader, version byte 6), a GX display list and
// the interleaved vertex arrays it indexes (skinned packets add skin
// records). The back end draws lists of them.
//
// The packet header in a file (little-endian): int32 version 9, int32 data
// size, int32 vertex type (4 skinned, 6 a prebuilt display list), int32
// vertex count, int32 polygon count, int32 a word kept with the packet,
// int32 morph target count, then each morph target's header (morph.h). The
// data section holds the data block, then each morph target's vertices.
#pragma once

#include "console/types.h"
#include "platform/gx/wiirend.h"

class CInStream;
class CMorphTarget;
class String;

// The fields the back end draws from (kind = the vertex type, counts, data
// block, indices) and the size limits are its record's, SGCRenderPacket.
class CRenderPacket : public SGCRenderPacket {
public:
    enum {
        kPacketVersion = 6,      // byte 17 of the data block
        kHeaderVersion = 9,
        kPrebuilt = 6,           // the vertex type of a display-list packet
    };

    CRenderPacket();
    ~CRenderPacket();
    // Frees an own data block and the morph targets; the counts become 0.
    void freeMemory();

    // Reads the header and the morph targets' headers. A wrong version is
    // fatal "CRenderPacket::loadBinary - Unknown version : %d", a vertex type
    // other than 4 or 6 "Unsupported vertex type.  Please rebuild assets
    // non-incrementally.".
    void loadHeader(CInStream& in);
    // Reads the data block into a 64-byte aligned block of its own and the
    // morph targets' vertices. A size below 1 is fatal "No data has been
    // stored. Plonk!!", an old packet "Render packet version out of date.
    // Rebuild all sets/model non-incrementally!".
    void loadData(CInStream& in);
    // The same two without the fatal exit: false with its reason.
    bool readHeader(CInStream& in, String& refusal);
    bool readData(CInStream& in, String& refusal);

    // Takes a block the room streaming read (its memory, never freed here).
    void loadStreamingData(unsigned char* block);
    // Forgets a streamed block without freeing it.
    void freeStreamingData();
    bool isStreamingDataLoaded() const { return data != nullptr; }

    // 64-byte aligned blocks for the streaming heap, the second arena first;
    // no memory is fatal "CRenderPacket::allocPacketMemory - Out of memory
    // for %d bytes".
    static unsigned char* allocPacketMemory(int size);
    static void freePacketMemory(unsigned char* block);

    // The record's fixed size (36) and the data size.
    void getMemoryUsage(int* fixedSize, int* dataBytes, int) const;

    // Checks a packet's data block before it is used: the version byte and
    // that the display list and the arrays the header names lie inside the
    // block. False with the reason.
    static bool checkData(const u8* data, int size, String& error);

    // Draws the packets, setting the render state once for each run of
    // packets with the same vertex layout. Packets above the size limits are
    // skipped with a warning.
    static void renderPacketList(CRenderPacket* const* packets, int count);

    s32 headerWord;          // read and kept; nothing reads it
    s32 morphTargetCount;
    CMorphTarget* morphTargets;

private:
    CRenderPacket(const CRenderPacket&) = delete;
    CRenderPacket& operator=(const CRenderPacket&) = delete;
    bool ownsData;
};
