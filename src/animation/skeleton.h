// Skeletons: the bones a skinned model is posed by, each known by the hash
// of its name (computeStringHashIgnoreCase with seed 0), which recorded
// animations and cinematics use to find it. What stands here is what the
// streaming cinematics need of a skeleton: its bones in index order with
// their name hashes; skeleton files, their animations and the cache arrive
// with the skeletal animation system.
#pragma once

#include "console/types.h"
#include "core/containers/woxarray.h"

class CSkeleton {
public:
    // Appends a bone; its index.
    int addBone(const char* name);
    int getBoneCount() const { return boneNameHashes.n(); }
    u32 getBoneNameHash(int bone) const { return boneNameHashes[bone]; }
    // The first bone of that name hash; -1 none.
    int findBoneByNameHash(u32 hash) const;

private:
    Array<u32> boneNameHashes;
};

// The hash a bone's name is known by.
u32 computeBoneNameHash(const char* name);
