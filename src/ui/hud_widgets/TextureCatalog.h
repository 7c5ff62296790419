// The HUD's texture catalogue: every texture the ruvu HUD's windows draw,
// loaded once per name and handed out by a small numeric id. Ids are valid
// until the next UncacheAll, which empties the catalogue; the next name
// cached after it gets id 0 again.
#pragma once

#include "core/containers/woxarray.h"
#include "render/resources/texture_struct.h"

// One catalogue entry: the texture's handle, its size in pixels and its id.
class CTexture {
public:
    // Zero handle and size; the id from the class-wide counter.
    CTexture();

    textureStruct handle;
    int width, height;
    unsigned int id;

    static unsigned int ms_uiID;
};

class CTextureCatalog {
public:
    // The instance, created empty on first use.
    static CTextureCatalog* GetInstance();
    // The name's id, loading the texture on its first use (a texture that
    // cannot be loaded is fatal); -1 for a null name.
    static unsigned int Cache(const char* name);
    // Null for an id out of range or no longer present.
    static CTexture* GetTextureByID(unsigned int id);
    // Whether t is one of the catalogue's live entries (compared by address,
    // never read): a widget that kept a texture across UncacheAll draws
    // untextured instead of reading a freed one.
    static bool Contains(const CTexture* t);
    // Releases and deletes every texture; ids handed out before are stale.
    static void UncacheAll();
    // False when there is no instance; else empties and destroys it.
    static bool DeleteInstance();

    int getCount() const { return entries.n(); }

private:
    CTextureCatalog() {}
    // Releases, clears and deletes the first entry.
    void removeFirst();

    Array<CTexture*> entries;   // owned

    static CTextureCatalog* ms_pkInstance;
};
