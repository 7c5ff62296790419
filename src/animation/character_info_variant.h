// One variant of a character definition: the skinned model it is for,
// which of the model's parts are shown, which materials are replaced, the
// decal materials, how parts relate for damage and effects, the voice, the
// level of cloth simulation and the rules that pick parts at random or make
// parts depend on each other. Read from the variant records of ".cib" files
// (version 12); applied to a model instance when a character is set up.
#pragma once

#include "console/types.h"
#include "core/containers/woxarray.h"
#include "core/text/woxstring.h"

class CDeformableModelInstance;
class CInStream;
class CMaterial;
class CStrList;

// A rule over some of a variant's parts, applied after the part flags.
class CCharacterInfoRule {
public:
    enum {
        kPickOne = 1,        // exactly one listed part on, chosen at random
        kPickOneOrNone = 2,  // one or none, each of the n + 1 outcomes alike
        kFollow = 3,         // every listed part as the key part is
        kExclude = 4,        // every listed part off while the key part is on
    };

    CCharacterInfoRule() : type(0), partCount(0), parts(nullptr), keyPart(-1) {}
    ~CCharacterInfoRule() { freeMemory(); }
    CCharacterInfoRule(const CCharacterInfoRule& other);
    CCharacterInfoRule& operator=(const CCharacterInfoRule& other);

    // type, count, the part indices, the key part; false when the data ends
    // first or the count is beyond what the stream holds.
    bool loadBinary(CInStream& in);
    // Switches the instance's parts by the rule. The listed parts must lie
    // within the instance's parts (check first).
    void apply(CDeformableModelInstance* instance) const;
    // False, with the reason, when a listed part lies outside the model's
    // parts, which switching it would find fatal.
    bool check(const CDeformableModelInstance* instance, int ruleIndex, String& error) const;
    void allocMemory(int count);
    void freeMemory();

    s32 type;
    s32 partCount;
    s16* parts;
    s16 keyPart;
};

class CCharacterInfoVariant {
public:
    enum { kVersionBinary = 12, kMaxParts = 200, kMaxClothFidelity = 3 };

    struct SPartInfo {
        enum { kDefined = 1, kStartsOn = 2 };
        u32 flags;
        s32 secondIndex;     // read, never used
        s32 parentPart;
        s32 effectType;      // EPartFxType
        s32 bleedType;       // EBleedType
        DynamicString name;
    };
    struct SMaterial {
        CMaterial* material = nullptr;   // one material-cache reference, or none
        DynamicString name;              // of a replacement: the model's material it replaces
    };

    CCharacterInfoVariant();
    ~CCharacterInfoVariant();

    // freeMemory, then sizes the four lists; every part at its defaults.
    void allocMemory(int parts, int materials, int decals, int rules);
    // Empties the names and lists, giving back every material reference.
    void freeMemory();
    // Reads one variant record. A wrong version is fatal ("CCharacterInfoVariant::loadBinary
    // - Bad version %d should be %d"), and so is a material or decal that
    // cannot be loaded. False, with the reason, for a record that ends early
    // or whose counts the record cannot hold, and for a cloth fidelity
    // outside 0 to 3, which the characters stepping cloth would find fatal.
    bool loadBinary(CInStream& in, String& error);
    // Caches the textures of the materials, then the decals; false at the
    // first failure.
    bool cache(String& error, CStrList& warnings);
    // Applies the part flags, the material swaps and the rules to the
    // instance; false with the reason when the instance is missing, the
    // model differs or a rule names a part the model lacks.
    bool setupModelInstance(CDeformableModelInstance* instance, String& error) const;

    // The first part of the name (ignoring case); -1 with the reason.
    int getKeyPart(const char* name, String& error) const;
    // The parent of a defined part; -1 for an undefined part or one outside the list.
    int getParent(int part) const;
    int getPartFxType(int part) const;
    int getPartBleedType(int part) const;
    bool isDefinedPart(int part) const;
    const char* getVoiceName() const { return voiceName.text; }
    const char* getVoiceBone() const { return voiceBone.text; }
    bool hasLipsync() const { return lipsync.text[0] != 0; }
    const char* getModelName() const { return modelName.text; }
    const char* getVariantName() const { return variantName.text; }
    int getClothFidelity() const { return clothFidelity; }

    Array<SPartInfo> parts;
    DynamicString modelName;
    DynamicString variantName;
    s32 clothFidelity;
    DynamicString voiceName;
    DynamicString secondName;   // read, never used
    DynamicString voiceBone;
    DynamicString lipsync;
    Array<SMaterial> materials;
    Array<SMaterial> decals;
    Array<CCharacterInfoRule> rules;

private:
    CCharacterInfoVariant(const CCharacterInfoVariant&) = delete;
    CCharacterInfoVariant& operator=(const CCharacterInfoVariant&) = delete;
    void releaseMaterials(Array<SMaterial>& list);
};
