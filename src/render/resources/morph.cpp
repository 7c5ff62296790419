#include "render/resources/morph.h"

#include <string.h>

#include "core/io/woxstream.h"
#include "core/memory/gtfo.h"
#include "core/memory/woxiheap.h"
#include "core/text/woxstring.h"

CMorphTarget::CMorphTarget()
    : index(0xFFFF), indexHigh(0xFFFF), vertexChannel(-1), vertices(nullptr), vertexCount(0), allocatedCount(0)
{
}

CMorphTarget::~CMorphTarget()
{
    ourFree(vertices);
}

bool CMorphTarget::setMorphCount(int count, String& refusal)
{
    // A count whose records do not fit an allocation is not valid either.
    if (count < 0 || (s64)count * kVertexSize > 0x7FFFFFFF) {
        refusal.printf("CMorphTarget::setMorphCount - %d is not valid", count);
        return false;
    }
    if (count > 0 && count >= allocatedCount) {
        u8* block = (u8*)ourRealloc(vertices, count * kVertexSize);
        if (!block) {
            refusal.printf("CMorphTarget::setMorphCount - Out of memory allocating %d vertices", count);
            return false;
        }
        memset(block + allocatedCount * kVertexSize, 0, (count - allocatedCount) * kVertexSize);
        vertices = block;
        allocatedCount = count;
    }
    vertexCount = count;
    return true;
}

bool CMorphTarget::readHeader(CInStream& in, String& refusal)
{
    u16 value;
    if (in.read(&value, 2) != 2) {
        refusal = "CMorphTarget::loadHeader - unable to read index.";
        return false;
    }
    index = (u16)(((const u8*)&value)[0] | ((const u8*)&value)[1] << 8);
    if (!readBinary(in, &vertexChannel)) {
        refusal = "CMorphTarget::loadHeader - unable to read vertexChannel.";
        return false;
    }
    s32 count;
    if (!readBinary(in, &count)) {
        refusal = "CMorphTarget::loadHeader - unable to read vertexCount.";
        return false;
    }
    return setMorphCount(count, refusal);
}

bool CMorphTarget::readData(CInStream& in, String& refusal)
{
    if (vertexCount == 0)
        return true;
    const int size = vertexCount * kVertexSize;
    if (in.read(vertices, size) != size) {
        refusal = "CMorphTarget::loadData - unable to read vertexList.";
        return false;
    }
    return true;
}

bool CMorphTarget::loadHeader(CInStream& in)
{
    DynamicString refusal;
    if (!readHeader(in, refusal))
        GTFO("%s", (const char*)refusal);
    return true;
}

bool CMorphTarget::loadData(CInStream& in)
{
    DynamicString refusal;
    if (!readData(in, refusal))
        GTFO("%s", (const char*)refusal);
    return true;
}
