/*
 * Loads textures by name into one owned list and hands out each entry's index as its id. Cache
 * searches the list by name before loading, so a repeated name costs a scan rather than a second
 * texture. Entries are added only at the end and removed only by emptying the whole list from the
 * front, which keeps index and id equal between calls.
 */
#include "ui/hud_widgets/TextureCatalog.h"

#include <string.h>

#include <new>

#include "render/resources/mini3d.h"

unsigned int CTexture::ms_uiID;
CTextureCatalog* CTextureCatalog::ms_pkInstance;

CTexture::CTexture() : width(0), height(0), id(ms_uiID++)
{
    handle.slot = 0;
    handle.slotSerial = 0;
    handle.name[0] = 0;
}

CTextureCatalog* CTextureCatalog::GetInstance()
{
    if (!ms_pkInstance)
        ms_pkInstance = new CTextureCatalog;
    return ms_pkInstance;
}

unsigned int CTextureCatalog::Cache(const char* name)
{
    CTextureCatalog* catalogue = GetInstance();
    if (!name)
        return (unsigned int)-1;
    Array<CTexture*>& entries = catalogue->entries;
    for (int i = 0; i < entries.n(); i++)
        if (strcmp(entries[i]->handle.getName(), name) == 0)
            return entries[i]->id;
    CTexture* t = new CTexture;
    t->handle.setName(name);
    CMini3D::cacheTextureUngracefully(&t->handle);
    SAPITextureFormat format = {};
    if (CMini3D::getTextureFormat(&t->handle, &format)) {
        t->width = format.width;
        t->height = format.height;
    }
    entries.add(t);
    // Replaces the number the constructor took from the class-wide counter: the third texture
    // cached lands at index 2 and gets id 2, however far the counter has moved.
    t->id = (unsigned int)(entries.n() - 1);
    return t->id;
}

CTexture* CTextureCatalog::GetTextureByID(unsigned int id)
{
    const Array<CTexture*>& entries = GetInstance()->entries;
    if (id >= (unsigned int)entries.n())
        return nullptr;
    for (int i = 0; i < entries.n(); i++)
        if (entries[i]->id == id)
            return entries[i];
    return nullptr;
}

bool CTextureCatalog::Contains(const CTexture* t)
{
    // Reads the pointer directly, since GetInstance would create a catalogue merely to answer no.
    if (!t || !ms_pkInstance)
        return false;
    const Array<CTexture*>& entries = ms_pkInstance->entries;
    for (int i = 0; i < entries.n(); i++)
        if (entries[i] == t)
            return true;
    return false;
}

void CTextureCatalog::removeFirst()
{
    // Needs at least one entry. Later entries shift down but keep their old ids, so callers must
    // go on until the list is empty.
    CTexture* t = entries[0];
    CMini3D::releaseTexture(&t->handle);
    memset((void*)&t->handle, 0, sizeof t->handle);
    t->width = t->height = -1;
    t->handle.name[0] = 0;
    for (int i = 1; i < entries.n(); i++)
        entries[i - 1] = entries[i];
    if (entries.n() == 1)
        entries.empty();
    else
        entries.n(entries.n() - 1);
    delete t;
}

void CTextureCatalog::UncacheAll()
{
    CTextureCatalog* catalogue = GetInstance();
    while (catalogue->entries.n() > 0)
        catalogue->removeFirst();
}

bool CTextureCatalog::DeleteInstance()
{
    if (!ms_pkInstance)
        return false;
    while (ms_pkInstance->entries.n() > 0)
        ms_pkInstance->removeFirst();
    ms_pkInstance->entries.freeMemory();
    delete ms_pkInstance;
    ms_pkInstance = nullptr;
    return true;
}
