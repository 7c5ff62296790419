/*
 * Loads render packets in two steps and passes loaded ones to the back end in batches. readHeader
 * has to come first, because readData and loadStreamingData rely on the data size it stores. The
 * data block is either read from the stream and owned here, or belongs to the caller and is only
 * pointed at; ownsData tells the two apart. Both ways run checkData before the block becomes the
 * packet's data. CMesh adds a version and a bounding box in front of the packet header.
 */
#include "render/resources/renderpacket.h"

#include <string.h>

#include <new>

#include "console/gx.h"
#include "core/io/woxstream.h"
#include "core/memory/gtfo.h"
#include "core/memory/woxiheap.h"
#include "core/text/woxstring.h"
#include "render/resources/mesh.h"
#include "render/resources/morph.h"

// The fields set in the body belong to the SGCRenderPacket base, which a member initialiser list
// cannot name.
CRenderPacket::CRenderPacket() : headerWord(0), morphTargetCount(0), morphTargets(nullptr), ownsData(false)
{
    kind = 0;
    vertexCount = 0;
    faceCount = 0;
    data = nullptr;
    dataSize = 0;
    indices = nullptr;
}

CRenderPacket::~CRenderPacket()
{
    freeMemory();
}

// A streamed block is only forgotten, since ownsData is false for it. Every pointer is null
// afterwards, so a second call, such as the destructor's, frees nothing twice.
void CRenderPacket::freeMemory()
{
    if (ownsData)
        ourFree((void*)data);
    data = nullptr;
    ownsData = false;
    indices = nullptr;
    delete[] morphTargets;
    morphTargets = nullptr;
    morphTargetCount = 0;
    vertexCount = 0;
    faceCount = 0;
    dataSize = 0;
}

bool CRenderPacket::readHeader(CInStream& in, String& refusal)
{
    freeMemory();
    s32 version = 0;
    // A failed read and a wrong version are refused with the same message.
    if (!readBinary(in, &version) || version != kHeaderVersion) {
        refusal.printf("CRenderPacket::loadBinary - Unknown version : %d", version);
        return false;
    }
    s32 size = 0, type = 0;
    if (!readBinary(in, &size) || !readBinary(in, &type) || (type != kSkinned && type != kPrebuilt)) {
        refusal = "Unsupported vertex type.  Please rebuild assets non-incrementally.";
        return false;
    }
    s32 vertices = 0, faces = 0, word = 0, morphs = 0;
    if (!readBinary(in, &vertices) || !readBinary(in, &faces) || !readBinary(in, &word) ||
        !readBinary(in, &morphs)) {
        refusal = "CRenderPacket::loadHeader - the header is cut short.";
        return false;
    }
    // The array is allocated before any target's header is read, so this range bounds what a
    // damaged count can ask for. Zero is valid and allocates nothing.
    if (morphs < 0 || morphs > 0xFFFF) {
        refusal.printf("CRenderPacket::loadHeader - %d morph targets is not valid", morphs);
        return false;
    }
    dataSize = size;
    kind = type;
    vertexCount = vertices;
    faceCount = faces;
    headerWord = word;
    if (morphs > 0) {
        morphTargets = new (std::nothrow) CMorphTarget[morphs];
        if (!morphTargets) {
            refusal = "Out of memory";
            return false;
        }
        // The count is set only once the array exists, so the loop in readData never walks a null
        // array.
        morphTargetCount = morphs;
        for (int i = 0; i < morphs; i++)
            if (!morphTargets[i].readHeader(in, refusal))
                return false;
    }
    return true;
}

bool CRenderPacket::readData(CInStream& in, String& refusal)
{
    // This catches a header that was never read or was freed, as well as a zero or negative size,
    // before the size reaches the allocator.
    if (dataSize < 1) {
        refusal = "No data has been stored. Plonk!!";
        return false;
    }
    if (ownsData)
        ourFree((void*)data);
    // The old block is gone, so the packet must not point at it if one of the steps below fails.
    data = nullptr;
    ownsData = false;
    // Skinned data is read by the processor, a display list by the graphics
    // processor: the second arena first for that.
    u8* block = (u8*)(kind == kSkinned ? ourMemAlign(64, dataSize) : ourMemAlign2(64, dataSize));
    if (!block) {
        refusal = "Out of memory";
        return false;
    }
    if (in.read(block, dataSize) != dataSize) {
        ourFree(block);
        refusal = "CRenderPacket::loadData - unable to read the packet data.";
        return false;
    }
    if (!checkData(block, dataSize, refusal)) {
        ourFree(block);
        return false;
    }
    // Ownership passes to the packet only here; until then each failure path has to free the block
    // itself.
    data = (const SGCPacketHeader*)block;
    ownsData = true;
    indices = nullptr;
    // The host's memory is coherent; the vertex cache still forgets what it held.
    GXInvalidateVtxCache();
    for (int i = 0; i < morphTargetCount; i++)
        if (!morphTargets[i].readData(in, refusal))
            return false;
    return true;
}

void CRenderPacket::loadHeader(CInStream& in)
{
    DynamicString refusal;
    if (!readHeader(in, refusal))
        GTFO("%s", (const char*)refusal);
}

void CRenderPacket::loadData(CInStream& in)
{
    DynamicString refusal;
    if (!readData(in, refusal))
        GTFO("%s", (const char*)refusal);
}

// Needs the header read beforehand, as dataSize is the length the block is checked against. The
// check runs before the old block is let go.
void CRenderPacket::loadStreamingData(unsigned char* block)
{
    DynamicString refusal;
    if (!checkData(block, dataSize, refusal))
        GTFO("%s", (const char*)refusal);
    if (ownsData)
        ourFree((void*)data);
    ownsData = false;
    data = (const SGCPacketHeader*)block;
    indices = nullptr;
    GXInvalidateVtxCache();
}

// An owned block stays in place; only a pointer to someone else's memory is dropped, and its owner
// still has to free it.
void CRenderPacket::freeStreamingData()
{
    if (!ownsData)
        data = nullptr;
    indices = nullptr;
}

unsigned char* CRenderPacket::allocPacketMemory(int size)
{
    unsigned char* block = (unsigned char*)ourMemAlign2(64, size);
    if (!block)
        GTFO("CRenderPacket::allocPacketMemory - Out of memory for %d bytes", size);
    return block;
}

void CRenderPacket::freePacketMemory(unsigned char* block)
{
    if (block)
        ourFree(block);
}

void CRenderPacket::getMemoryUsage(int* fixedSize, int* dataBytes, int) const
{
    *fixedSize = 36;
    *dataBytes = dataSize;
}

// ---- Mesh -------------------------------------------------------------------------------------------

CMesh::CMesh()
{
    box.empty();
}

void CMesh::freeMemory()
{
    CRenderPacket::freeMemory();
    box.empty();
}

bool CMesh::readHeader(CInStream& in, String& refusal)
{
    s32 version = 0;
    if (!readBinary(in, &version) || version != kMeshVersion) {
        refusal.printf("CMesh::loadHeader - Bad version %d must be %d", version, (int)kMeshVersion);
        return false;
    }
    f32 values[6];
    for (f32& v : values)
        if (!readBinary(in, &v)) {
            refusal = "CMesh::loadHeader - the box is cut short.";
            return false;
        }
    // The file holds the minimum corner first, then the maximum, each as x, y, z.
    box.min = CVector(values[0], values[1], values[2]);
    box.max = CVector(values[3], values[4], values[5]);
    return CRenderPacket::readHeader(in, refusal);
}

void CMesh::loadHeader(CInStream& in)
{
    DynamicString refusal;
    if (!readHeader(in, refusal))
        GTFO("%s", (const char*)refusal);
}

// Draws through the same path as a list, with this mesh as its one entry.
void CMesh::render()
{
    CRenderPacket* list[1] = {this};
    renderPacketList(list, 1);
}

void CMesh::getMemoryUsage(int* fixedSize, int* dataBytes, int) const
{
    *fixedSize = 24;
    *dataBytes = dataSize;
}

void CRenderPacket::renderPacketList(CRenderPacket* const* packets, int count)
{
    // The back end is still called for an empty list, with a null pointer and a count of 0.
    if (!packets || count <= 0) {
        wiiRendRenderPacketList(nullptr, 0);
        return;
    }
    // The back end takes the packets' records, a batch at a time; callers
    // pass at most one batch.
    enum { kBatch = 256 };
    const SGCRenderPacket* batch[kBatch];
    for (int done = 0; done < count;) {
        // A list of 600 goes out as batches of 256, 256 and 88.
        const int n = count - done < kBatch ? count - done : kBatch;
        for (int i = 0; i < n; i++)
            batch[i] = packets[done + i];
        wiiRendRenderPacketList(batch, n);
        done += n;
    }
}

bool CRenderPacket::checkData(const u8* data, int size, String& error)
{
    if (!data || size < 32) {
        error = "Render packet data is damaged.";
        return false;
    }
    if (data[17] != kPacketVersion) {
        error = "Render packet version out of date.  Rebuild all sets/model non-incrementally!";
        return false;
    }
    // The sizes are widened to 64 bits so that their sum cannot wrap: 0xFFFFFFF0 + 0x20 would be
    // 0x10 in 32 bits and pass the test.
    const u64 displayList = gxLoadBE32(data);
    const u64 arrays = gxLoadBE32(data + 8);
    // Bytes left over after the arrays are accepted, because skinned packets keep their skin
    // records there. A list that is not empty needs 4 bytes, as its vertex count sits in bytes
    // 2-3.
    if (32 + displayList + arrays > (u64)size || (displayList != 0 && displayList < 4)) {
        error = "Render packet data is damaged.";
        return false;
    }
    return true;
}
