/*
 * Loads character definitions, each a name with a set of variants, from binary streams and keeps
 * them in one fixed-size list shared by the whole program. A definition arrives either on request
 * by name, read from a .cib file under the data directory, or from a package chunk; both routes
 * parse it with loadBinary and list it only once it has loaded completely. Animation names are
 * then resolved to skeleton indices through the first variant's model, so variants must be loaded
 * first. The manager owns the definitions it lists, and callers get plain pointers that end with
 * reset or kill.
 */
#include "animation/character_info.h"

#include <new>
#include <stdio.h>
#include <string.h>

#include "animation/character_info_variant.h"
#include "animation/dfm_cache.h"
#include "animation/dfm_model.h"
#include "animation/skeleton.h"
#include "core/io/file_path_manip.h"
#include "core/io/woxstream.h"
#include "core/io/woxstream_file.h"
#include "core/math/mathutil.h"
#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"
#include "core/text/strlist.h"
#include "core/text/strutil.h"
#include "core/text/woxstring.h"
#include "framework/asset_build_list.h"

namespace {

const char* const kCharacterInfoDirectory = "data";

// Frees every definition at program exit, as kill does.
struct SCharacterInfoManagerAtExit {
    // The object exists only for this destructor. The list it walks is a plain static array of
    // pointers, so it is still usable during static destruction.
    ~SCharacterInfoManagerAtExit() { CCharacterInfoManager::kill(); }
} theCharacterInfoManager;

} // namespace

// Live entries are packed in slots 0 to infoCount - 1; lookups stop at infoCount.
CCharacterInfo* CCharacterInfoManager::infoList[kMaxDefinitions];
s32 CCharacterInfoManager::infoCount = 0;
// The definition being parsed, not yet in the list. Holding it here lets the next beginReading or
// reset free it if parsing is left through a fatal exit that a caller catches.
CCharacterInfo* CCharacterInfoManager::reading = nullptr;

// ---- CCharacterInfo -------------------------------------------------------------------------------

CCharacterInfo::CCharacterInfo() : variantCount(0), variants(nullptr), animationCount(0), animations(nullptr)
{
    name[0] = 0;
}

CCharacterInfo::~CCharacterInfo()
{
    freeMemory();
}

void CCharacterInfo::freeAnimations()
{
    delete[] animations;
    animations = nullptr;
    animationCount = 0;
}

void CCharacterInfo::freeMemory()
{
    delete[] variants;
    variants = nullptr;
    variantCount = 0;
    freeAnimations();
}

// Drops the old variants first; a count of zero or less leaves the definition with none.
void CCharacterInfo::allocVariants(int count)
{
    delete[] variants;
    variants = nullptr;
    variantCount = 0;
    if (count <= 0)
        return;
    variants = new (std::nothrow) CCharacterInfoVariant[count];
    if (!variants)
        GTFO("CCharacterInfo::allocMemory - Out of memory");
    variantCount = count;
}

// An index past the end gives null, while any negative index asks for a random variant.
CCharacterInfoVariant* CCharacterInfo::getVariant(int index) const
{
    if (index >= variantCount)
        return nullptr;
    if (index < 0) {
        // A random choice among none is none.
        if (variantCount <= 0)
            return nullptr;
        index = iRand(0, variantCount - 1);
    }
    return &variants[index];
}

CCharacterInfoVariant* CCharacterInfo::getVariant(const char* variantName) const
{
    // The word is reserved in any letter case, so a variant with that name can't be picked by
    // name.
    if (!__zevi_stricmp(variantName, "random"))
        return getVariant(-1);
    for (int i = 0; i < variantCount; i++)
        if (!__zevi_stricmp(variants[i].getVariantName(), variantName))
            return &variants[i];
    return nullptr;
}

// Gives -1 outside the table, and therefore for every position until setupAnimations has
// succeeded.
int CCharacterInfo::getAnimation(int position) const
{
    return position >= 0 && position < animationCount ? animations[position] : -1;
}

// Replaces the whole table: entry i holds the skeleton's index for names[i]. The model is needed
// only during the lookup, so its reference is given back before returning.
bool CCharacterInfo::setupAnimations(const char** names, int count, String& error)
{
    freeAnimations();
    if (variantCount <= 0) {
        error = "No variations present";
        return false;
    }
    animations = new (std::nothrow) s16[count > 0 ? count : 1];
    if (!animations)
        GTFO("Out of memory");
    CStrList warnings;
    CDeformableModel* model = CDeformableModelCache::load(variants[0].getModelName(), false, error, warnings);
    const CSkeleton* skeleton = model ? model->findSkeletonPtr() : nullptr;
    if (!skeleton) {
        if (model)
            CDeformableModelCache::removeReference(model, false);
        return false;
    }
    for (int i = 0; i < count; i++)
        animations[i] = (s16)skeleton->findAnimationByName(names[i], nullptr);
    // Set only after the table is filled; on the earlier failure returns it stays 0 and
    // getAnimation answers -1.
    animationCount = count;
    CDeformableModelCache::removeReference(model, false);
    return true;
}

bool CCharacterInfo::setupVariantModelInstance(const CCharacterInfoVariant* variant,
                                               CDeformableModelInstance* instance, String& error) const
{
    if (!variant || !instance)
        return false;
    return variant->setupModelInstance(instance, error);
}

bool CCharacterInfo::loadBinary(CInStream& in, String& error)
{
    u32 version = 0;
    if (!readBinary(in, &version) || version != kVersion) {
        error.printf("CCharacterInfo::loadBinary - Bad version %d must be %d", (int)version, kVersion);
        return false;
    }
    u32 variantVersion = 0;
    // One variant version covers all the records, so it is checked once, before any of them is
    // read.
    if (!readBinary(in, &variantVersion) || variantVersion != CCharacterInfoVariant::kVersionBinary) {
        error.printf("CCharacterInfo::loadBinary - Bad variant version %d must be %d", (int)variantVersion,
                     CCharacterInfoVariant::kVersionBinary);
        return false;
    }
    s32 count = 0;
    if (skipAssetBuildDependencyList(in) < 0 || in.read(name, kNameSize) != kNameSize || !readBinary(in, &count)) {
        error = "CCharacterInfo::loadBinary - The file ends early";
        return false;
    }
    // The name is read as raw bytes and may fill the whole field, so termination is forced.
    name[kNameSize - 1] = 0;
    // A variant record takes at least its 47 bytes of words and empty texts.
    const int left = in.bytesLeft();
    // Refuses a corrupt count before it sizes an allocation: with 100 bytes left, 100 / 47 is 2,
    // so a count of 3 fails. A negative bytesLeft skips this bound.
    if (count < 0 || (left >= 0 && count > left / 47)) {
        error.printf("CCharacterInfo::loadBinary - Bad variant count %d", count);
        return false;
    }
    allocVariants(count);
    for (int i = 0; i < count; i++)
        if (!variants[i].loadBinary(in, error))
            return false;
    return true;
}

// ---- CCharacterInfoManager ------------------------------------------------------------------------

CCharacterInfo* CCharacterInfoManager::find(const char* name)
{
    for (int i = 0; i < infoCount; i++)
        if (!__zevi_stricmp(infoList[i]->getName(), name))
            return infoList[i];
    return nullptr;
}

void CCharacterInfoManager::unlist(CCharacterInfo* info)
{
    for (int i = 0; i < infoCount; i++)
        if (infoList[i] == info) {
            // The last entry fills the gap, so order is not kept: removing slot 0 of three moves
            // slot 2 there and clears slot 2.
            infoList[i] = infoList[--infoCount];
            infoList[infoCount] = nullptr;
            return;
        }
}

CCharacterInfo* CCharacterInfoManager::getCharacterInfo(const char* name, const char** animationNames,
                                                        int animationCount, String& error, CStrList&)
{
    CCharacterInfo* info = find(name);
    if (!info) {
        // Checked only for names not yet listed, so a full list still serves the definitions it
        // holds.
        if (infoCount >= kMaxDefinitions) {
            error.printf("Character info manager is full.  (Size is %d)", (int)kMaxDefinitions);
            return nullptr;
        }
        info = beginReading();
        char file[kMaxPath];
        snprintf(file, sizeof file, "%s", name);
        changeExtension(file, ".cib");
        CInStreamFile in;
        // The path test comes first, so a name that fails it never reaches open; both failures
        // give the same message.
        if (!isRelativeDiscPath(file) || !in.open(kCharacterInfoDirectory, file, eFileModeBinary)) {
            error.printf("Can't open %s", file);
            delete info;
            reading = nullptr;
            return nullptr;
        }
        debugPrintf("CCharacterInfo: Loading %s...\n", file);
        const bool loaded = info->loadBinary(in, error);
        reading = nullptr;
        if (!loaded) {
            delete info;
            return nullptr;
        }
        infoList[infoCount++] = info;
    }
    // Also runs for a definition already listed, replacing its earlier table. Null names or a
    // count below 1 leave that table as it is.
    if (animationNames && animationCount >= 1 && !info->setupAnimations(animationNames, animationCount, error)) {
        // Freed as it leaves the list, so no later request finds it.
        unlist(info);
        delete info;
        return nullptr;
    }
    return info;
}

void CCharacterInfoManager::packageHandler__cib(int, const char* name, CInStream& in)
{
    // A listed name returns at once, with nothing read from the stream.
    if (find(name))
        return;
    if (infoCount >= kMaxDefinitions)
        GTFO("Character info manager is full.  (Size is %d)", (int)kMaxDefinitions);
    CCharacterInfo* info = beginReading();
    // The reason is copied out before the fatal exit, which runs no
    // destructors: a caller that catches the exit keeps no string behind.
    char reason[256];
    bool loaded;
    {
        DynamicString error;
        loaded = info->loadBinary(in, error);
        if (!loaded)
            snprintf(reason, sizeof reason, "%s", error.text);
    }
    // Cleared before the delete below, so a later beginReading or reset can't free the same
    // definition twice.
    reading = nullptr;
    if (!loaded) {
        delete info;
        GTFO("Character info manager - can't load %s: %s", name, reason);
    }
    infoList[infoCount++] = info;
}

CCharacterInfo* CCharacterInfoManager::beginReading()
{
    // Frees a definition left over from a read that never finished; normally this is null.
    delete reading;
    reading = new (std::nothrow) CCharacterInfo;
    if (!reading)
        GTFO("Character info manager - out of memory");
    return reading;
}

void CCharacterInfoManager::reset()
{
    delete reading;
    reading = nullptr;
    for (int i = 0; i < infoCount; i++) {
        delete infoList[i];
        infoList[i] = nullptr;
    }
    infoCount = 0;
}

void CCharacterInfoManager::kill()
{
    reset();
}
