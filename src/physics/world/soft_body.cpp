#include "physics/world/soft_body.h"

#include "animation/bonesim.h"
#include "core/io/woxstream_memory.h"

void CSoftBodySim::reset()
{
    active = false;
}

bool CSoftBodySim::load(const char* name, String& error)
{
    CInStreamMemory stream;
    if (!CSkeletalSimFileCache::cache(name, stream, error))
        return false;
    stream.close();
    return true;
}
