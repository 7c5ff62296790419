#include "animation/skeleton.h"

#include "core/text/strutil.h"

u32 computeBoneNameHash(const char* name)
{
    return computeStringHashIgnoreCase(name, 0);
}

int CSkeleton::addBone(const char* name)
{
    return boneNameHashes.add(computeBoneNameHash(name));
}

int CSkeleton::findBoneByNameHash(u32 hash) const
{
    for (int i = 0; i < boneNameHashes.n(); i++)
        if (boneNameHashes[i] == hash)
            return i;
    return -1;
}
