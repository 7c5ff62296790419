// Feeds arbitrary bytes to the character definition reader as the manager
// meets them: a ".cib" file read through CCharacterInfo::loadBinary, and the
// same bytes as a "_cib" package chunk. A definition that reads has each
// variant's materials cached and the variant applied to a model instance of
// five parts (part flags, material swaps, every rule) and its part queries
// asked. Wrong versions, materials that cannot be loaded and a full manager
// are the reader's deliberate fatal exits, caught here; a record that ends
// early or holds impossible counts is a refusal with a reason.

#include <string.h>

#include <string>
#include <vector>

#include "animation/character_info.h"
#include "animation/character_info_variant.h"
#include "animation/dfm_instance.h"
#include "animation/dfm_model.h"
#include "animation/skeleton.h"
#include "animation/skeleton_writer.h"
#include "core/io/woxstream_memory.h"
#include "core/text/strlist.h"
#include "core/text/woxstring.h"
#include "fuzz_support.h"
#include "render/resources/material.h"
#include "render/resources/material_cache.h"
#include "render/resources/material_writer.h"
#include "render/resources/texture_cache.h"

namespace {

CSkeleton* gSkeleton;
CDeformableModel* gModel;
CDeformableModelInstance* gInstance;

void check(bool ok, const char* what)
{
    checkFuzzRule(ok, "character_info", what);
}

void setUpOnce()
{
    if (gSkeleton)
        return;
    // The seeds' materials: the target's own, and those the sample disc's
    // definitions swap in, so that its files load whole.
    writeFuzzStockMaterials({ "plain", "red", "banner_cloth_blue", "banner_cloth_green", "banner_emblem_silver",
                              "plant_flower_white", "plant_leaf_autumn" });
    initTexture(768);
    CMaterialCache::init();
    SSkeletonSource bones;
    bones.bones = { { "root", -1 }, { "pole", 0 }, { "flag", 1 } };
    gSkeleton = new CSkeleton;
    loadFuzzSkeleton(*gSkeleton, bones, "banner.skb");
    gModel = new CDeformableModel;
    for (int p = 0; p < 5; p++) {
        CDeformableModel::SPart& part = gModel->parts[gModel->partCount++];
        snprintf(part.name, sizeof part.name, "part%d", p);
        part.bone = p % 3;
    }
    bindFuzzModel(*gModel, "banner.dfm", *gSkeleton);
    gInstance = newFuzzModelInstance(*gModel);
}

bool isRefusal(const std::string& message)
{
    for (const char* prefix : { "CCharacterInfoVariant::loadBinary - Bad version", "Can't load material ",
                                "Can't load decal ", "Character info manager - can't load",
                                "Corrupt skipping asset build dependency list", "Out of memory",
                                "Material cache full", "FastString - " })
        if (message.compare(0, strlen(prefix), prefix) == 0)
            return true;
    return false;
}

void use(const CCharacterInfo& info)
{
    check(info.getVariant(info.getVariantCount()) == nullptr, "an index past the variants is none");
    for (int v = 0; v < info.getVariantCount(); v++) {
        CCharacterInfoVariant* variant = info.getVariant(v);
        check(variant->getClothFidelity() >= 0 && variant->getClothFidelity() <= 3, "cloth fidelity is 0 to 3");
        DynamicString error;
        CStrList warnings;
        // Every material here is a plain one, whose caching has nothing to fail on.
        check(variant->cache(error, warnings), "a variant's materials cache");
        variant->setupModelInstance(gInstance, error);
        for (int p = -1; p <= variant->parts.n(); p++) {
            const int parent = variant->getParent(p);
            check(parent == -1 || variant->isDefinedPart(p), "only defined parts have parents");
            variant->getPartFxType(p);
            variant->getPartBleedType(p);
        }
        if (variant->parts.n() > 0)
            variant->getKeyPart(variant->parts[0].name.text, error);
        check(info.getVariant(variant->getVariantName()) != nullptr, "a variant is found by its name");
    }
    info.getVariant(-1);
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
    CCharacterInfo* info = new CCharacterInfo;
    std::string message;
    bool read = false;
    // Outside the caught call: a fatal exit runs no destructors inside it.
    DynamicString error;
    if (catchFatalExit(
            [&] {
                CInStreamMemory in(data, (int)size);
                read = info->loadBinary(in, error);
                check(read || error.text[0], "a refusal gives its reason");
            },
            &message)) {
        read = false;
        if (!isRefusal(message))
            expectFatalMessage(message, {});
    }
    if (read)
        use(*info);
    delete info;

    if (catchFatalExit(
            [&] {
                CInStreamMemory in(data, (int)size);
                CCharacterInfoManager::packageHandler__cib(0, "fuzz", in);
            },
            &message)) {
        if (!isRefusal(message))
            expectFatalMessage(message, {});
    }
    CCharacterInfoManager::reset();
    gInstance->resetMaterialPalette();
    CMaterialCache::removeUnused(false);
    return 0;
}
