// Feeds outside bytes to the skinned model reader as the model cache reads
// a ".bfm" file or a "_dfm" chunk: the header (versions, counts, parts,
// tags, material references, bones, palettes, morph names and bone packet
// headers), its padding and the packets' data, on a temporary disc whose
// materials are the stock ones and "plain". A model that reads is walked:
// every name is terminated, every index names an entry of its table, and
// the model is bound to a skeleton and posed. The reader's refusals are its
// deliberate fatal exits, caught here.

#include <string.h>

#include <string>
#include <vector>

#include "render/resources/bone_packet.h"
#include "animation/dfm_model.h"
#include "animation/skeleton.h"
#include "animation/skeleton_writer.h"
#include "core/io/woxstream_memory.h"
#include "core/text/woxstring.h"
#include "fuzz_support.h"
#include "render/resources/material.h"
#include "render/resources/material_cache.h"
#include "render/resources/material_writer.h"
#include "render/resources/texture_cache.h"

namespace {

CSkeleton* gSkeleton;

void check(bool ok, const char* what)
{
    checkFuzzRule(ok, "bfm", what);
}

void setUpOnce()
{
    if (gSkeleton)
        return;
    writeFuzzStockMaterials({ "plain" });
    initTexture(768);
    CMaterialCache::init();
    SSkeletonSource bones;
    bones.bones = { { "root", -1 }, { "spine", 0 }, { "head", 1 } };
    gSkeleton = new CSkeleton;
    loadFuzzSkeleton(*gSkeleton, bones, "fuzz.skb");
}

// The refusals of the model's reader and of the readers it calls.
bool isRefusal(const std::string& message)
{
    for (const char* prefix : { "CDeformableModel::", "Error loading 'fuzz.dfm'.", "Too many ", "CBonePacket::",
                                "CRenderPacket::", "Unsupported vertex type", "No data has been stored",
                                "Render packet", "Can't cache material", "A material record", "CMaterial",
                                "CMorphTarget", "Corrupt skipping asset build dependency list", "Out of memory",
                                "Material cache full", "Invalid C2DTransform version",
                                "Wrong CWaveformControl binary version" })
        if (message.compare(0, strlen(prefix), prefix) == 0)
            return true;
    return false;
}

void walk(CDeformableModel& m)
{
    check(memchr(m.name, 0, sizeof m.name) && memchr(m.skeletonName, 0, sizeof m.skeletonName), "names end");
    for (int p = 0; p < m.getPartCount(); p++)
        check(m.part(p).bone >= 0 && m.part(p).bone < m.boneCount, "parts name their bones");
    for (int t = 0; t < m.tagCount; t++)
        check(m.tags[t].bone >= 0 && m.tags[t].bone < m.boneCount, "tags name their bones");
    for (int k = 0; k < m.bonePaletteCount; k++) {
        check(m.bonePalettes[k].count <= SBonePalette::kMaxBones, "palettes hold their bones");
        for (u32 b = 0; b < m.bonePalettes[k].count; b++)
            check(m.bonePalettes[k].bones[b] < (u32)m.boneCount, "palettes name bones");
    }
    for (int l = 0; l < m.lodCount; l++)
        for (int k = 0; k < m.lods[l].bonePacketCount; k++) {
            const CBonePacket& p = m.lods[l].bonePackets[k];
            check(p.materialIndex >= 0 && p.materialIndex < m.materialCount, "packets name materials");
            check(p.bonePaletteIndex >= -1 && p.bonePaletteIndex < m.bonePaletteCount, "packets name palettes");
            for (int i = 0; i < p.showPartCount; i++)
                check(p.showParts[i] < m.getPartCount(), "packets name parts");
        }
    for (int i = 0; i < m.findTagByName("tag") + 1; i++)
        m.findPartByName(m.part(0).name, nullptr);
    DynamicString error;
    m.setSkeletonPtr(gSkeleton, error);
    m.getMemoryUsage(-1, false);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setUpOnce();
    setUpFuzzTarget();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size)
{
    setUpOnce();
    CDeformableModel* model = new CDeformableModel;
    CInStreamMemory in(data, (int)size);
    std::string message;
    DynamicString refusal;
    bool headerRead = false, loaded = false;
    if (catchFatalExit(
            [&] {
                headerRead = model->loadHeader(in, "fuzz.dfm", refusal);
                loaded = headerRead && model->loadData(in, refusal);
            },
            &message)) {
        if (!isRefusal(message))
            expectFatalMessage(message, {});
    } else if (!loaded) {
        // A refusal says why. One of the header leaves nothing read; one of
        // the data keeps what the header made, which the caller frees with
        // the model, as the model cache does.
        check(!refusal.isEmpty(), "a refusal says why");
        check(headerRead || model->getPartCount() == 0, "a refused header leaves nothing read");
    } else {
        walk(*model);
    }
    delete model;
    CMaterialCache::removeUnused(false);
    return 0;
}
