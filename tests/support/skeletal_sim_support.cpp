/*
 * Frames description text as a chunk in memory and hands it to the simulation file cache's package
 * handler, with no disc file involved.
 */
#include "support/skeletal_sim_support.h"

#include <string.h>

#include "animation/bonesim.h"
#include "core/io/woxstream_memory.h"

std::string skeletalSimChunk(int version, const std::string& text, int size)
{
    std::string bytes(8, '\0');
    // Only a negative size means the text's own length; 0 is written as 0.
    const u32 words[2] = { (u32)version, (u32)(size < 0 ? (int)text.size() : size) };
    memcpy(&bytes[0], words, 8);
    return bytes + text;
}

void cacheSkeletalSimText(const char* name, const std::string& text)
{
    const std::string chunk = skeletalSimChunk(1, text);
    CInStreamMemory in(chunk.data(), (int)chunk.size());
    CSkeletalSimFileCache::packageHandler__sbs(0, name, in);
}
