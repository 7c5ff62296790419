// The font cache: at most 16 shared, reference-counted fonts, found by name
// ignoring case. In this game the fonts belong to their users (the game
// object, the menus, the HUD) and the cache stays empty; it is there for
// code that shares a font by name.
#pragma once

#include "render/resources/font.h"

class COutStream;
class CStrList;
class String;

class CBitFontCacheEntry : public CBitFont {
public:
    enum { kNameSize = 64 };
    ~CBitFontCacheEntry() override {}

    int cacheIndex;
    int referenceCount;
    char name[kNameSize];
};

class CFontCache {
public:
    enum { kMaxFonts = 16 };

    static void init();
    // Empties the cache; a font still referenced is fatal "%d font left in
    // the fnt cache.  See debug output for more info.".
    static void kill();
    static bool isInitialised();
    // The cached font of the name (its count raised), or the font loaded
    // from "data\<name>" and cached, with a count of 1. Null with the reason:
    // the loader's, "Font name %s is too long" (64 characters or more) or
    // "Font cache full. The cache can store a maximum of %d fonts.".
    static CBitFontCacheEntry* load(const char* name, String& error, CStrList& warnings);
    // Null is ignored; the font stays cached at 0 until removeUnused.
    static void removeReference(CBitFontCacheEntry* font);
    // Destroys the fonts no one references.
    static void removeUnused(bool verbose);
    static void memoryUsageReport(COutStream& out, bool verbose);
    static int getCount();
};

// qsort order of entry pointers: by name ignoring case, null entries last.
int sortBitFontByName(const void* a, const void* b);
