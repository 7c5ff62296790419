/*
 * Turns a binary variant record into part, material, decal and rule lists, then applies them to a
 * model instance. Loading checks the version and counts before it sizes the lists, then reads the
 * fields in the order they are stored. Setting up an instance starts from the part flags, swaps
 * materials, and runs the rules last and in list order, so a later rule sees the part states an
 * earlier one left. A loaded material pointer stands for one material-cache reference, which
 * freeMemory gives back; caching and set-up only borrow it.
 */
#include "animation/character_info_variant.h"

#include <initializer_list>
#include <new>
#include <stdio.h>
#include <string.h>

#include "animation/dfm_instance.h"
#include "animation/dfm_model.h"
#include "core/io/woxstream.h"
#include "core/math/mathutil.h"
#include "core/memory/gtfo.h"
#include "core/text/strlist.h"
#include "core/text/strutil.h"
#include "render/resources/material.h"
#include "render/resources/material_cache.h"

// ---- CCharacterInfoRule ---------------------------------------------------------------------------

CCharacterInfoRule::CCharacterInfoRule(const CCharacterInfoRule& other) : CCharacterInfoRule()
{
    *this = other;
}

CCharacterInfoRule& CCharacterInfoRule::operator=(const CCharacterInfoRule& other)
{
    // Without this test allocMemory would free the very array that is about to be copied.
    if (this == &other)
        return *this;
    allocMemory(other.partCount);
    if (other.partCount > 0)
        memcpy(parts, other.parts, sizeof *parts * other.partCount);
    type = other.type;
    keyPart = other.keyPart;
    return *this;
}

void CCharacterInfoRule::allocMemory(int count)
{
    // The old array goes first and partCount drops to 0, so a count of zero or less leaves an
    // empty rule with a null array.
    freeMemory();
    if (count <= 0)
        return;
    // The nothrow form returns null instead of throwing, which lets the failure reach GTFO below.
    parts = new (std::nothrow) s16[count];
    if (!parts)
        GTFO("CCharacterInfoRule::allocMemory - out of it.");
    partCount = count;
}

void CCharacterInfoRule::freeMemory()
{
    delete[] parts;
    parts = nullptr;
    partCount = 0;
}

bool CCharacterInfoRule::loadBinary(CInStream& in)
{
    s32 count = 0;
    if (!readBinary(in, &type) || !readBinary(in, &count))
        return false;
    // Each index is two bytes: a count the record cannot hold is refused
    // before it sizes the array.
    const int left = in.bytesLeft();
    // With 10 bytes left a count of 6 is refused, since 6 > 5. A count of 5 passes here, and the
    // read of the key part then fails. A negative bytesLeft skips the size test, leaving kMaxParts
    // as the limit and the reads below to notice the end.
    if (count < 0 || count > CCharacterInfoVariant::kMaxParts || (left >= 0 && count > left / 2))
        return false;
    allocMemory(count);
    for (int i = 0; i < count; i++) {
        u16 index;
        if (in.read(&index, 2) != 2)
            return false;
        parts[i] = (s16)index;
    }
    u16 key;
    if (in.read(&key, 2) != 2)
        return false;
    // The stored 16 bits are taken as signed, so 0xFFFF becomes -1, the value a new rule starts
    // with.
    keyPart = (s16)key;
    return true;
}

bool CCharacterInfoRule::check(const CDeformableModelInstance* instance, int ruleIndex, String& error) const
{
    const int count = instance->getPartCount();
    // Indices count from 0: with 10 parts in the instance, 9 passes and 10 is refused.
    for (int i = 0; i < partCount; i++)
        if (parts[i] >= count) {
            error.printf("Rule %d names part %d of model %s, which has %d", ruleIndex, parts[i],
                         instance->getModelName(), count);
            return false;
        }
    return true;
}

void CCharacterInfoRule::apply(CDeformableModelInstance* instance) const
{
    switch (type) {
    case kPickOne: {
        // A rule of no parts has none to pick.
        if (partCount <= 0)
            return;
        const int r = iRand(0, partCount - 1);
        // All listed parts go off before the chosen one goes on, so the choice also holds when the
        // list names the same part twice.
        for (int i = 0; i < partCount; i++)
            instance->setPartStatus(parts[i], false);
        instance->setPartStatus(parts[r], true);
        break;
    }
    case kPickOneOrNone: {
        // The range has one value more than there are parts: with 3 parts r is 0 to 3, and 3
        // leaves them all off. An empty list gives 0, which is not below partCount, so nothing is
        // switched.
        const int r = iRand(0, partCount);
        for (int i = 0; i < partCount; i++)
            instance->setPartStatus(parts[i], false);
        if (r < partCount)
            instance->setPartStatus(parts[r], true);
        break;
    }
    case kFollow: {
        // The key part is read once, before any switching, so the listed parts all get the same
        // state.
        const bool on = instance->getPartStatus(keyPart);
        for (int i = 0; i < partCount; i++)
            instance->setPartStatus(parts[i], on);
        break;
    }
    case kExclude:
        // This only turns parts off. While the key part is off, the listed parts keep the state
        // that the flags or earlier rules gave them.
        if (instance->getPartStatus(keyPart))
            for (int i = 0; i < partCount; i++)
                instance->setPartStatus(parts[i], false);
        break;
    default:
        break;
    }
}

// ---- CCharacterInfoVariant ------------------------------------------------------------------------

CCharacterInfoVariant::CCharacterInfoVariant() : clothFidelity(0)
{
}

CCharacterInfoVariant::~CCharacterInfoVariant()
{
    // SMaterial has no destructor to return its reference, so destroying the lists alone would
    // leave the cache's references held.
    freeMemory();
}

void CCharacterInfoVariant::releaseMaterials(Array<SMaterial>& list)
{
    for (int i = 0; i < list.n(); i++) {
        CMaterialCache::removeReference(list[i].material);
        // Cleared as soon as the reference is returned, so that it cannot be returned a second
        // time.
        list[i].material = nullptr;
    }
    list.freeMemory();
}

void CCharacterInfoVariant::freeMemory()
{
    modelName = "";
    variantName = "";
    parts.freeMemory();
    releaseMaterials(materials);
    releaseMaterials(decals);
    rules.freeMemory();
}

void CCharacterInfoVariant::allocMemory(int partCount, int materialCount, int decalCount, int ruleCount)
{
    freeMemory();
    parts.n(partCount);
    materials.n(materialCount);
    decals.n(decalCount);
    rules.n(ruleCount);
    for (int i = 0; i < partCount; i++) {
        SPartInfo& p = parts[i];
        // The number members of SPartInfo have no initial values of their own, so they are set
        // here. A default part starts on but is not defined, so getParent gives -1 for it.
        p.flags = SPartInfo::kStartsOn;
        p.secondIndex = -1;
        p.parentPart = -1;
        p.effectType = 0;
        p.bleedType = 0;
        p.name = "";
    }
}

// One material or decal record: its material loaded unless it names none.
// A material that does not load is fatal; its message is made before the
// fatal exit, which runs no destructors, so that a caller that catches the
// exit keeps no string behind.
static bool readMaterialRecord(CInStream& in, CCharacterInfoVariant::SMaterial& m, const char* kind)
{
    char failure[512] = "";
    {
        DynamicString materialName;
        if (!materialName.readBinary(in, 0) || !m.name.readBinary(in, 0))
            return false;
        if (materialName.text[0]) {
            // A reference the record already holds is given back before the pointer is
            // overwritten.
            CMaterialCache::removeReference(m.material);
            DynamicString why;
            m.material = CMaterialCache::loadByName(materialName.text, 2, why);
            if (!m.material)
                snprintf(failure, sizeof failure, "Can't load %s %s.  %s", kind, materialName.text, why.text);
        }
    }
    if (failure[0])
        GTFO("%s", failure);
    return true;
}

bool CCharacterInfoVariant::loadBinary(CInStream& in, String& error)
{
    u32 version = 0;
    if (!readBinary(in, &version)) {
        error = "A character variant record is cut short";
        return false;
    }
    if (version != kVersionBinary)
        GTFO("CCharacterInfoVariant::loadBinary - Bad version %d should be %d", (int)version, kVersionBinary);
    s32 counts[4];
    for (s32& c : counts)
        if (!readBinary(in, &c)) {
            error = "A character variant record is cut short";
            return false;
        }
    // Each part record takes at least 21 bytes, each material or decal 2,
    // each rule 10: counts the record cannot hold are refused before they
    // size a list.
    const int left = in.bytesLeft();
    // A part is five 4-byte numbers and at least a terminator (21), a material or decal two
    // terminators (2), a rule its type, count and key part (4 + 4 + 2). Two parts, one material
    // and one rule need 42 + 2 + 10 = 54 bytes. The sum is 64-bit because large counts would
    // overflow 32 bits.
    const long long least = (long long)counts[0] * 21 + (long long)counts[1] * 2 + (long long)counts[2] * 2 +
                            (long long)counts[3] * 10;
    if (counts[0] < 0 || counts[0] > kMaxParts || counts[1] < 0 || counts[2] < 0 || counts[3] < 0 ||
        (left >= 0 && least > left) || least > 0x7FFFFFFF) {
        error.printf("Bad character variant counts: %d parts, %d materials, %d decals, %d rules", counts[0],
                     counts[1], counts[2], counts[3]);
        return false;
    }
    // Loading over a filled variant first releases its old lists and material references.
    allocMemory(counts[0], counts[1], counts[2], counts[3]);
    for (int i = 0; i < parts.n(); i++) {
        SPartInfo& p = parts[i];
        if (!readBinary(in, &p.flags) || !readBinary(in, &p.secondIndex) || !readBinary(in, &p.parentPart) ||
            !readBinary(in, &p.effectType) || !readBinary(in, &p.bleedType) || !p.name.readBinary(in, 0)) {
            error = "A character variant record is cut short";
            return false;
        }
    }
    if (!modelName.readBinary(in, 0) || !variantName.readBinary(in, 0) || !readBinary(in, &clothFidelity) ||
        !voiceName.readBinary(in, 0) || !secondName.readBinary(in, 0) || !voiceBone.readBinary(in, 0) ||
        !lipsync.readBinary(in, 0)) {
        error = "A character variant record is cut short";
        return false;
    }
    // Tested only after the names are read, so that the message can name the variant.
    if (clothFidelity < 0 || clothFidelity > kMaxClothFidelity) {
        error.printf("Variant %s has cloth fidelity %d (0 to %d)", variantName.text, clothFidelity,
                     kMaxClothFidelity);
        return false;
    }
    for (int i = 0; i < materials.n(); i++)
        if (!readMaterialRecord(in, materials[i], "material")) {
            error = "A character variant record is cut short";
            return false;
        }
    for (int i = 0; i < decals.n(); i++)
        if (!readMaterialRecord(in, decals[i], "decal")) {
            error = "A character variant record is cut short";
            return false;
        }
    for (int i = 0; i < rules.n(); i++)
        if (!rules[i].loadBinary(in)) {
            error = "A character variant rule is cut short or names too many parts";
            return false;
        }
    return true;
}

bool CCharacterInfoVariant::cache(String& error, CStrList& warnings)
{
    for (const Array<SMaterial>* list : { &materials, &decals })
        for (int i = 0; i < list->n(); i++)
            if ((*list)[i].material && !(*list)[i].material->cache(error, warnings))
                return false;
    return true;
}

bool CCharacterInfoVariant::setupModelInstance(CDeformableModelInstance* instance, String& error) const
{
    if (!instance || parts.n() == 0) {
        error = "No model or parts";
        return false;
    }
    // Part indices only have meaning for the model they were written for, so the names must match,
    // ignoring case.
    if (__zevi_stricmp(instance->getModelName(), modelName.text)) {
        error.printf("Model name mismatch %s - %s", instance->getModelName(), modelName.text);
        return false;
    }
    const int count = instance->getPartCount();
    // The shorter list sets the limit: with 12 instance parts and 10 records, parts 10 and 11 keep
    // their state.
    for (int i = 0; i < count && i < parts.n(); i++)
        instance->setPartStatus(i, (parts[i].flags & SPartInfo::kStartsOn) != 0);
    // Must come before the swaps, so that they start from a reset palette and not from an earlier
    // variant's swaps.
    instance->resetMaterialPalette();
    for (int i = 0; i < materials.n(); i++) {
        const SMaterial& m = materials[i];
        if (m.material && m.name.text[0])
            instance->swapMaterial(m.name.text, m.material->name);
    }
    for (int i = 0; i < rules.n(); i++) {
        // Each rule is checked just before it runs, so a refusal leaves the flags, swaps and
        // earlier rules already applied. Order matters: if rule 0 picks part 3 and rule 1 follows
        // part 3, rule 1 turns its parts on.
        if (!rules[i].check(instance, i, error))
            return false;
        rules[i].apply(instance);
    }
    return true;
}

int CCharacterInfoVariant::getKeyPart(const char* name, String& error) const
{
    if (parts.n() == 0) {
        error.printf("Variant %s has no parts!", variantName.text);
        return -1;
    }
    for (int i = 0; i < parts.n(); i++)
        if (!__zevi_stricmp(parts[i].name.text, name))
            return i;
    error.printf("Can't find key part %s in variant %s", name, variantName.text);
    return -1;
}

int CCharacterInfoVariant::getParent(int part) const
{
    return isDefinedPart(part) ? parts[part].parentPart : -1;
}

int CCharacterInfoVariant::getPartFxType(int part) const
{
    // Unlike getParent, this does not ask for the kDefined flag; only an index outside the list
    // gives the fallback of 0.
    return part >= 0 && part < parts.n() ? parts[part].effectType : 0;
}

int CCharacterInfoVariant::getPartBleedType(int part) const
{
    return part >= 0 && part < parts.n() ? parts[part].bleedType : 0;
}

bool CCharacterInfoVariant::isDefinedPart(int part) const
{
    // The range tests come first because the flag lookup indexes the list.
    return part >= 0 && part < parts.n() && (parts[part].flags & SPartInfo::kDefined);
}
