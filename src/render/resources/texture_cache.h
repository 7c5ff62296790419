// The texture cache: one table of slots holding every texture the game draws
// with, found by name (case-insensitively) and bound to texture stages
// through the back-end function table. Owners never hold a slot: they embed a
// textureStruct, which CMini3D::cacheTexture binds to a slot and
// CMini3D::texture selects (mini3d.h). Slot 0 is never used. Nothing is
// evicted: a slot keeps its texture until it is removed or the whole cache is
// reset.
//
// The ".tex" file, version 7 (little-endian): the version word, the asset
// build dependency list, the seven words of SAPITextureFormat (the first five
// byte-swapped, the last two copied as stored), then the texel data of the
// type (platform/gx/texture_formats.h). Textures come from "art\<name>.tex",
// from "1tex" chunks of packages, or as formats whose texels the caller
// registers later (streaming textures).
#pragma once

#include "console/types.h"
#include "platform/gx/apidll_table.h"
#include "platform/gx/texture_formats.h"
#include "render/resources/texture_struct.h"

class CInStream;
class COutStream;
class CStrList;
class String;
struct SAsyncLoadRequest;

enum ETextureCacheControl {
    eTextureStatic = 0,      // loaded whole, uploaded, main-memory copy freed
    eTextureStreaming = 1,   // the format is known; the caller registers and takes back the texels
    eTextureManaged = 2,     // a half-size copy resident, the full size when present
};

// One slot.
struct STextureEntry {
    SAPITextureFormat format;   // type 0: an empty slot
    u8* pixels;                 // owned; the texels until they are uploaded
    u8* opacityMap;             // owned; type 2's second plane
    u8* palette;                // owned; types 1, 2, 8: the 1024-byte palette block
    char name[textureStruct::kMaxNameLength + 1];
    u32 lastUsedFrame;          // gTextureFrame at the last CMini3D::texture
    int hardwareTexture;        // the back end's handle; a render target's number for types 20, 21
    int lowResHardwareTexture;  // managed: the resident half-size copy
    void* streamData;           // streaming: the caller's texels, null while not loaded
    int asyncLoadId;            // a pending background load, 0 none
    int useCount;               // handles bound by name; informational
    int cacheControl;           // ETextureCacheControl
    int managedBlock;           // never set on this console
    int skippedFirstMip;        // 1 when the loader dropped the top level
    u32 serial;                 // new for every texture the slot is handed; see textureStruct
    void* asyncLoad;            // a background load's state between its reads

    // Frees the main-memory copies.
    void freeSoftware();
    // Sends the main-memory copy to the back end (allocating when needed) and,
    // unless streaming, frees it; type 24 keeps its texels (getRawTextureMemory).
    void upload();
    void allocateHardware();
    void selectHardware(int stage);

    // Reads a ".tex" file from the start of the stream into this slot; with
    // headerOnly it stops after the header and the hardware allocation.
    // fromPackage skips the managed-texture check. False, with the slot
    // emptied and the reason on the "TEXTURE" channel, for a file that is not
    // version 7, is short, has sizes no texture can have, or a type this
    // console cannot load.
    bool loadOptimized(const char* name, CInStream& in, bool headerOnly, bool fromPackage);
    // Loads "art\<name>.tex" in the background through the asynchronous load
    // manager (a null name continues a load whose header arrived). Falls back
    // to loadOptimized where it cannot continue in the background. False when
    // the load failed; true when it finished or is under way.
    bool loadOptimizedAsync(const char* name, int priority);
    // Recognises the names that stand for render targets ("renderTexture%d",
    // "renderCubeMap%d", below the back end's counts) and back-end handles
    // ("directHandle%d") and makes the slot one.
    bool checkSpecialType(const char* name);

    // The slot's texture given back (hardware, main memory, managed block);
    // the entry itself is not cleared.
    void release();
    // Finishes a background load at once, serving the load manager.
    void finishAsyncLoad();
};

// ---- Life cycle ----------------------------------------------------------------------

// Makes the table of cache slots (the game asks for 768); "Out of memory" is
// fatal. Binding the back end resets the cache, which makes it usable.
void initTexture(int cacheSlots);
void initTextureHeap();   // nothing on this console
void killTexture();
// Empties every slot and the back end's texture table.
void freeAllTextures();
void doneCachingTextures(int);   // nothing on this console

// The number of slots made by initTexture; 0 before it and after killTexture.
int getTextureCacheSlotCount();
// Slots 1 to this - 1 have been handed out.
int getTextureCacheSlotsUsed();
// The slot of an index (null outside the table).
STextureEntry* getTextureCacheSlot(int index);

// Called when a texture cannot be cached, with the handle, an error text and
// warnings to fill: true when it recovered. Null (the game's setting) calls
// nothing.
typedef bool (*TextureFailHook)(textureStruct* handle, String& error, CStrList& warnings);
extern TextureFailHook gTextureFailHook;

// Textures drop their top level when this is set (the disc holds the marker
// file "skipmip.yes", or an automation command asks); the game base's
// file-system start-up sets it.
extern bool gForceSkipFirstMIP;

// ---- Slots -----------------------------------------------------------------------------

// The slot holding the handle's texture, binding the handle to it; null when
// the texture is not cached.
STextureEntry* findSlot(textureStruct* h);
// A fresh slot (its use count 1): the next never used, else the first emptied
// one; fatal "All texture cache slots used.  (Size is %d)!" when none is left.
int findFreeSlot();
// The transparency kind of a cached texture (1 cut-out); 0 for an empty name;
// an uncached texture is fatal.
int getTextureTransparency(textureStruct* h);
// The main-memory texels a reader may look at: type 24's pixels, a streaming
// texture's registered data; null when the texture is not cached.
void* getRawTextureMemory(textureStruct* h);

// Lists every cached texture sorted by name with its size and cache control
// and the totals (static, streaming, and the bytes saved by dropped top
// levels); brief writes the totals alone.
void textureMemoryUsageReport(COutStream& out, bool brief);
int sortTextureEntryPtrByName(const void* a, const void* b);

// ---- Files ------------------------------------------------------------------------------

// Reads a ".tex" file's header: the version word and the dependency list,
// checked, then the format, into the host's order. False for bytes that
// cannot begin a texture (cut short, another version, or a size the format
// does not allow); the stream then stands anywhere in the header.
bool readTextureFileHeader(CInStream& in, SAPITextureFormat& format);

// ---- Packages ---------------------------------------------------------------------------

// Loads a ".tex" file from a package chunk into the cache under the name. A
// texture already cached as static is left ("WARNING: %s was already cached.
// Not loading."); a streaming one becomes static. False when the load failed.
bool cacheOptimizedTexture(const char* name, bool managed, CInStream& in);
// The handler of the package chunk tag "1tex"; a texture that fails to load
// is reported on the debug output.
void packageHandler_1tex(int tag, const char* chunkName, CInStream& in);
