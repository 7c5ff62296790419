// Character definitions (".cib" in "data", or "_cib" package chunks): a
// character's name, its variants and the table of animation indices the
// character classes resolve once, by name, against the skeleton of the
// first variant's model. The manager keeps at most 64 for the level.
#pragma once

#include "console/types.h"

class CCharacterInfoVariant;
class CDeformableModelInstance;
class CInStream;
class CStrList;
class String;

class CCharacterInfo {
public:
    enum { kVersion = 14, kNameSize = 80 };

    CCharacterInfo();
    ~CCharacterInfo();

    // Null for an index not below the count; a negative index picks one at
    // random (null when there is none).
    CCharacterInfoVariant* getVariant(int index) const;
    // "random" (any case) picks one at random; otherwise the first variant
    // of the name (any case), or null.
    CCharacterInfoVariant* getVariant(const char* name) const;
    int getVariantCount() const { return variantCount; }
    // The animation index at that position; -1 outside the table and for a
    // name the skeleton does not know.
    int getAnimation(int position) const;
    int getAnimationCount() const { return animationCount; }
    // Rebuilds the animation table from the first variant's model's
    // skeleton; false with the reason when there is no variant or no model.
    bool setupAnimations(const char** names, int count, String& error);
    // False when either is null; else the variant's set-up of the instance.
    bool setupVariantModelInstance(const CCharacterInfoVariant* variant, CDeformableModelInstance* instance,
                                   String& error) const;
    // Reads a ".cib" file's bytes. False with the reason for a wrong version,
    // a file that ends early or a variant record refused.
    bool loadBinary(CInStream& in, String& error);
    const char* getName() const { return name; }

    void freeMemory();

private:
    CCharacterInfo(const CCharacterInfo&) = delete;
    CCharacterInfo& operator=(const CCharacterInfo&) = delete;
    void allocVariants(int count);
    void freeAnimations();

    char name[kNameSize];
    s32 variantCount;
    CCharacterInfoVariant* variants;
    s32 animationCount;
    s16* animations;
};

class CCharacterInfoManager {
public:
    enum { kMaxDefinitions = 64 };

    // The listed definition of the name (its stored name, any case), or
    // "data\<name>.cib" loaded and listed; then, with animation names, its
    // animation table. Null with the reason in error.
    static CCharacterInfo* getCharacterInfo(const char* name, const char** animationNames, int animationCount,
                                            String& error, CStrList& warnings);
    // "_cib" chunks: a name already listed is not read again; a full list,
    // a wrong version or a refused record is fatal.
    static void packageHandler__cib(int, const char* name, CInStream& in);
    // Free every definition and empty the list.
    static void reset();
    static void kill();
    static int getCount() { return infoCount; }

    static CCharacterInfo* infoList[kMaxDefinitions];
    static s32 infoCount;

private:
    static CCharacterInfo* find(const char* name);
    static void unlist(CCharacterInfo* info);
    // A new definition to read into; the one a fatal exit left unread (a
    // caller that catches the exit runs no destructors) is freed first.
    static CCharacterInfo* beginReading();

    static CCharacterInfo* reading;   // the definition being read, or null
};
