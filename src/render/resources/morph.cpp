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

namespace {

// A count whose records do not fit an allocation is not valid.
bool countIsValid(int count, String& refusal)
{
    if (count < 0 || (s64)count * CMorphTarget::kVertexSize > 0x7FFFFFFF) {
        refusal.printf("CMorphTarget::setMorphCount - %d is not valid", count);
        return false;
    }
    return true;
}

// Records allocated at first, before the data shows how many it holds.
const int kFirstRecords = 1024;

} // namespace

bool CMorphTarget::setMorphCount(int count, String& refusal)
{
    if (!countIsValid(count, refusal))
        return false;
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
    // The records are allocated as the data brings them (readData), so a
    // count no data backs never takes its memory.
    if (!countIsValid(count, refusal))
        return false;
    vertexCount = count;
    return true;
}

bool CMorphTarget::readData(CInStream& in, String& refusal)
{
    // Read in runs that double, each allocated before it is read: what is
    // allocated is never more than twice what the stream has given.
    const int count = vertexCount;
    int have = 0;
    while (have < count) {
        int run = have > kFirstRecords ? have : kFirstRecords;
        if (run > count - have)
            run = count - have;
        if (!setMorphCount(have + run, refusal))
            return false;
        const int size = run * kVertexSize;
        if (in.read(vertices + have * kVertexSize, size) != size) {
            refusal = "CMorphTarget::loadData - unable to read vertexList.";
            return false;
        }
        have += run;
    }
    vertexCount = count;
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
