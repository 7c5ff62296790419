// The texture cache's slots: handing out, finding, releasing, uploading and
// selecting them, and the memory report. The loaders of ".tex" files are in
// texture_load.cpp.
#include "render/resources/texture_cache.h"

#include <stdlib.h>
#include <stdio.h>
#include <string.h>

#include <new>

#include "core/io/woxstream.h"
#include "core/memory/debug_print.h"
#include "core/memory/garbage.h"
#include "core/memory/gtfo.h"
#include "core/memory/woxiheap.h"
#include "core/text/strlist.h"
#include "core/text/strutil.h"
#include "core/text/woxstring.h"
#include "platform/asyncload.h"
#include "platform/gcflags.h"
#include "platform/gx/render_texture_sizes.h"
#include "render/resources/button_pictures.h"
#include "render/resources/material.h"
#include "render/resources/mini3d.h"
#include "render/resources/texture_cache_internal.h"

// Indexed by the eTag constants (gTextureTags[eTagUploadTexture] and the like), so the order here
// must stay that of the enumeration.
ProfileTag gTextureTags[eTextureTagCount] = {
    ProfileTag("APIDLLuploadTexture"),
    ProfileTag("textureCacheFind"),
    ProfileTag("textureCacheLoad"),
    ProfileTag("textureCacheSelect"),
    ProfileTag("mini3Dtexture"),
    ProfileTag("mini3DselectRenderTexture"),
    ProfileTag("mini3DmemoryTexture"),
    ProfileTag("mini3DmemoryTextureBGRA"),
    ProfileTag("mini3DcopyBackBufferToRenderTexture"),
    ProfileTag("mini3DcopyBackBufferToRenderTextureBW"),
    ProfileTag("mini3DsetMultiTextureBlend"),
    ProfileTag("mini3dendRenderToTexture"),
    ProfileTag("mini3dendCubeMapRender"),
    ProfileTag("mini3dendShadowMapRender"),
    ProfileTag("mini3dendShadowCubeRender"),
    ProfileTag("mini3dbeginShadowCubeRender"),
    ProfileTag("mini3dbeginShadowMapRender"),
    ProfileTag("mini3dbeginCubeMapRender"),
    ProfileTag("mini3dbeginRenderToTexture"),
    ProfileTag("mini3setDefaultMaterialStates"),
};

TextureFailHook gTextureFailHook;

static STextureEntry* slotList;
static int slotCountTotal;
// One past the highest index handed out. freeAllTextures sets it to 1, which is what keeps slot 0
// from being given out.
static int slotCountUsed;
// Not reset with the cache, so a handle bound before a reset does not match the serial of a slot
// filled after it. Past 4294967295 it wraps to 0 and findFreeSlot steps on to 1.
static u32 lastSerial;
// Never given memory on this console, so no managed block ever exists.
static CGarbageHeap managedTextureHeap;

// ---- Life cycle ----------------------------------------------------------------------

void initTexture(int n)
{
    debugPrintf("TEXTURE: init(size=%d)\n", n);
    if (n < 0)
        n = 0;
    // A size of 0 still allocates one entry, so the pointer is not null, while slotCountTotal
    // stays 0 and no index is accepted.
    slotList = new (std::nothrow) STextureEntry[n > 0 ? n : 1];
    if (!slotList)
        GTFO("Out of memory");
    // The zeroes matter: an empty name marks a free slot, and releasing a slot tests its handles
    // and load id against 0.
    memset(slotList, 0, sizeof(STextureEntry) * (n > 0 ? n : 1));
    slotCountTotal = n;
}

void initTextureHeap()
{
}

// The slots are emptied while the table still exists, since that gives back their hardware and
// main memory. With both counts at 0 afterwards, findSlot finds nothing and getTextureCacheSlot
// returns null.
void killTexture()
{
    debugPrintf("TEXTURE: Shutting down texture cache...\n");
    forgetButtonPictures();
    freeAllTextures();
    delete[] slotList;
    slotList = nullptr;
    slotCountTotal = 0;
    slotCountUsed = 0;
}

void doneCachingTextures(int)
{
}

int getTextureCacheSlotCount()
{
    return slotCountTotal;
}

int getTextureCacheSlotsUsed()
{
    return slotCountUsed;
}

STextureEntry* getTextureCacheSlot(int index)
{
    return index >= 0 && index < slotCountTotal ? &slotList[index] : nullptr;
}

void forgetTextureStages()
{
    CMini3D::invalidateAllTextureStages();
}

// ---- Releasing ---------------------------------------------------------------------------------

static void freeHardwareTextures(STextureEntry& e)
{
    // For render targets hardwareTexture is the target's number and not a handle from
    // pAPIDLLallocateTexture, so it must not go to the back end's free function.
    if (e.format.type == eTextureTypeRenderTexture || e.format.type == eTextureTypeRenderCubeMap)
        return;
    for (int* handle : {&e.hardwareTexture, &e.lowResHardwareTexture}) {
        if (*handle) {
            if (pAPIDLLfreeTexture)
                pAPIDLLfreeTexture(*handle);
            *handle = 0;
        }
    }
}

void STextureEntry::freeSoftware()
{
    const int type = format.type;
    // The size of the palette in front of the texels. It is needed only to tell whether palette
    // and texels share one allocation.
    const int paletteBlock = type == 1 || type == 2 || type == 8 ? kTexturePaletteBlockSize
                                                                 : consoleTexturePaletteSize(type);
    // When the texels start right behind the palette, all three pointers lead into one block.
    // Freeing pixels or opacityMap by itself would then pass an address inside that block to
    // ourFree.
    if (paletteBlock && palette && pixels == palette + paletteBlock) {
        // One block from a loader: palette, texels (and opacity).
        ourFree(palette);
        palette = pixels = opacityMap = nullptr;
        return;
    }
    for (u8** block : {&pixels, &opacityMap, &palette}) {
        ourFree(*block);
        *block = nullptr;
    }
}

// Gives back what the slot owns, in an order that matters: the background read ends first, then
// hardware and buffers go. The name and format stay, so a caller that wants the slot free uses
// emptyTextureSlot, which clears the entry as well.
void STextureEntry::release()
{
    // A read in flight lands in the slot's buffers: it finishes first.
    finishAsyncLoad();
    endAsyncState(*this);
    if (cacheControl == eTextureManaged && managedBlock) {
        if (pAPIDLLunregisterTexture)
            pAPIDLLunregisterTexture(hardwareTexture);
        hardwareTexture = 0;
        forgetTextureStages();
        streamData = nullptr;
        managedTextureHeap.freeMemory((unsigned)managedBlock);
        managedBlock = 0;
    }
    forgetTextureStages();
    freeHardwareTextures(*this);
    freeSoftware();
}

void emptyTextureSlot(STextureEntry& e)
{
    // The release must come before the memset, which wipes the pointers and handles it works from.
    e.release();
    memset(&e, 0, sizeof e);
}

void STextureEntry::finishAsyncLoad()
{
    if (asyncLoadId <= 0)
        return;
    debugText(DEBUG_CHANNEL_TEXTURE, "Finishing async load for '%s' synchronously. This is probably bad!\n", name);
    debugPrintIndent(1);
    int raised = 0;
    // The id can change while process runs, when one read of a load is followed by another. The
    // loop therefore goes on until no id is left, and raises the priority once for each id it
    // meets.
    while (asyncLoadId >= 1) {
        if (asyncLoadId != raised) {
            raised = asyncLoadId;
            gAsyncLoadManager->increasePriority(raised, CAsyncLoadManager::kMaxPriority, true);
        }
        gAsyncLoadManager->process();
    }
    debugPrintIndent(-1);
}

void freeAllTextures()
{
    // Lookups stop below this count, so from here on findSlot finds no texture, although the slots
    // are emptied only further down. The loops below run over the whole table for that reason.
    slotCountUsed = 1;
    gTextureFrame = 0;
    // A first pass over all slots cancels the reads that can still be cancelled. The second pass
    // then has to wait only for the others; in a single pass, waiting for one slot could serve
    // reads of later slots that are about to be thrown away.
    for (int i = 0; i < slotCountTotal; i++) {
        STextureEntry& e = slotList[i];
        if (e.asyncLoadId > 0 && gAsyncLoadManager->cancelPending(e.asyncLoadId)) {
            e.asyncLoadId = 0;
            debugText(DEBUG_CHANNEL_TEXTURE, "TEXTURE: cancelled async load of %s\n", e.name);
        }
    }
    for (int i = 0; i < slotCountTotal; i++) {
        slotList[i].finishAsyncLoad();
        emptyTextureSlot(slotList[i]);
    }
    if (pAPIDLLresetTextureCache)
        pAPIDLLresetTextureCache();
    forgetTextureStages();
    CMini3D::textureTransformActive = 1;
    gLastMaterial = nullptr;
}

// ---- Finding and handing out slots ---------------------------------------------------------

static void bind(textureStruct* h, int index)
{
    // The index says where the texture is, the serial which occupant was meant. CMini3D::texture
    // compares the serials to notice that a slot has changed hands.
    h->slot = index;
    h->slotSerial = slotList[index].serial;
}

// Tries the handle's own slot first and believes it only if the name there still matches. The
// serial is refreshed on that path, as the same texture may have been cached anew in the same
// slot. Otherwise the used slots are searched by name, and only that search raises the use count.
STextureEntry* findSlot(textureStruct* h)
{
    if (h->slot > 0 && h->slot < slotCountUsed && __zevi_stricmp(slotList[h->slot].name, h->name) == 0) {
        h->slotSerial = slotList[h->slot].serial;
        return &slotList[h->slot];
    }
    STextureTimed timed(eTagTextureCacheFind);
    for (int i = 1; i < slotCountUsed; i++) {
        if (slotList[i].name[0] && __zevi_stricmp(slotList[i].name, h->name) == 0) {
            bind(h, i);
            slotList[i].useCount++;
            return &slotList[i];
        }
    }
    return nullptr;
}

// Takes untouched slots first and looks for holes only when the table has been handed out to its
// end. With 768 slots, a hole at 5 is reused only after slot 767 has been given out. The caller
// gets an emptied slot without a name and has to fill it.
int findFreeSlot()
{
    int index = 0;
    if (slotCountUsed < slotCountTotal) {
        index = slotCountUsed++;
    } else {
        for (int i = 1; i < slotCountTotal && !index; i++)
            if (!slotList[i].name[0])
                index = i;
        if (!index)
            GTFO("All texture cache slots used.  (Size is %d)!", slotCountTotal);
    }
    STextureEntry& e = slotList[index];
    emptyTextureSlot(e);
    e.useCount = 1;
    // Never 0, the serial of a handle that was never bound.
    e.serial = ++lastSerial ? lastSerial : ++lastSerial;
    return index;
}

int getTextureTransparency(textureStruct* h)
{
    if (!h->name[0])
        return 0;
    STextureEntry* e = findSlot(h);
    if (!e)
        GTFO("getTextureTransparency - Texture '%s' isn't cached", h->name);
    return e->format.alphaKind;
}

void* getRawTextureMemory(textureStruct* h)
{
    STextureEntry* e = findSlot(h);
    if (!e)
        return nullptr;
    // A 32-bit cube keeps its texels when it is loaded whole; a streamed one
    // has them where its block was read.
    if (e->format.type == eTextureTypeCubeMap32Bit && e->pixels)
        return e->pixels;
    return e->streamData;
}

// ---- Hardware --------------------------------------------------------------------------------

void STextureEntry::upload()
{
    if (APImode)
        PROFILE_ENTER(gTextureTags[eTagUploadTexture]);
    forgetTextureStages();
    if (APImode && pixels) {
        if (!hardwareTexture)
            allocateHardware();
        if (pAPIDLLuploadTexture) {
            const SAPITexture texture = {format, pixels, opacityMap, palette};
            pAPIDLLuploadTexture(hardwareTexture, &texture);
            // A streaming slot keeps its buffers. For the others the main-memory copy is no longer
            // needed, except for the 32-bit cube, whose texels getRawTextureMemory hands out.
            if (cacheControl != eTextureStreaming) {
                if (format.type == eTextureTypeCubeMap32Bit)
                    debugPrintf("Keeping cube texture here\n");
                else
                    freeSoftware();
            }
        }
    }
    if (APImode)
        PROFILE_EXIT(gTextureTags[eTagUploadTexture]);
}

// Replaces the slot's hardware textures with new ones for its format. The second argument to the
// back end is 1 for textures whose texels come and go and 0 for resident ones. Render targets are
// left alone, as the back end made them.
void STextureEntry::allocateHardware()
{
    if (format.type == eTextureTypeRenderTexture || format.type == eTextureTypeRenderCubeMap)
        return;
    forgetTextureStages();
    freeHardwareTextures(*this);
    if (!APImode || !pAPIDLLallocateTexture)
        return;
    switch (cacheControl) {
    case eTextureStatic:
        hardwareTexture = pAPIDLLallocateTexture(&format, 0);
        break;
    case eTextureStreaming:
        hardwareTexture = pAPIDLLallocateTexture(&format, 1);
        break;
    case eTextureManaged:
        // Halving needs a second mip level and sides of at least 2. A 64x32 texture with mipLevels
        // 3 gets a full-size handle plus a 32x16 one with mipLevels 2.
        if (format.mipLevels > 0 && format.width >= 2 && format.height >= 2) {
            hardwareTexture = pAPIDLLallocateTexture(&format, 1);
            SAPITextureFormat half = format;
            half.width >>= 1;
            half.height >>= 1;
            half.mipLevels--;
            half.alphaKind = 0;
            lowResHardwareTexture = pAPIDLLallocateTexture(&half, 0);
        } else {
            hardwareTexture = 0;
            // Too small to halve: the whole texture becomes the resident copy, which
            // selectHardware picks while streamData is null.
            lowResHardwareTexture = pAPIDLLallocateTexture(&format, 0);
        }
        break;
    default:
        GTFO("Unhandle cacheControl");
    }
    if (!hardwareTexture && !lowResHardwareTexture)
        GTFO("Can't allocate a texture on the video card.  Please lower your graphics settings.");
}

// Makes this slot's texture current in a stage. CMini3D::texture calls it only when the stage's
// record names another slot, so the two statistics count real changes: a 64x32 texture adds 1 to
// the first and 2048 to the second.
void STextureEntry::selectHardware(int stage)
{
    CMini3D::stats[3]++;
    CMini3D::stats[4] += format.width * format.height;
    if (!APImode)
        return;
    if (format.type == eTextureTypeRenderTexture) {
        STextureTimed timed(eTagSelectRenderTexture);
        // A target cannot be read as a texture while it is being drawn to.
        if (CMini3D::renderToTextureFlag && CMini3D::renderToTextureNumber == hardwareTexture)
            GTFO("CMini3D::selectRenderTexture - Selecting render texture %d and rendering to it", hardwareTexture);
        if (pAPIDLLselectRenderTexture)
            pAPIDLLselectRenderTexture(hardwareTexture, stage);
        forgetTextureStages();
        return;
    }
    if (format.type == eTextureTypeRenderCubeMap) {
        if (pAPIDLLselectCubeTexture)
            pAPIDLLselectCubeTexture();
        forgetTextureStages();
        return;
    }
    if (cacheControl == eTextureManaged) {
        // The full-size texture is used only while its texels are registered; otherwise the
        // half-size copy stands in.
        if (pAPIDLLselectTexture)
            pAPIDLLselectTexture(streamData ? hardwareTexture : lowResHardwareTexture, stage);
        return;
    }
    // A static texture may still be loading in the background or wait for its upload. Both are
    // settled here, so the first draw may stall on it.
    finishAsyncLoad();
    if (!hardwareTexture)
        upload();
    if (hardwareTexture && pAPIDLLselectTexture)
        pAPIDLLselectTexture(hardwareTexture, stage);
}

// ---- The renderer's interface ------------------------------------------------------------------

static bool validStage(int stage)
{
    return stage >= 0 && stage < CMini3D::kTextureStages;
}

// Selects a cached texture for a stage, skipping the back end when the stage already has it. A
// handle without a name is ignored, which matches cacheTexture accepting one with a warning.
void CMini3D::texture(textureStruct* h, int stage)
{
    if (!h->name[0])
        return;
    // Catches 0, the slot of a handle never cached or cleared by a reset, and -1, which
    // removeTextureFromCache leaves behind.
    if (h->slot < 1 || h->slot >= slotCountUsed)
        GTFO("Texture '%s' was selected for rendering without being cached", h->name);
    if (h->slotSerial != slotList[h->slot].serial) {
        // The slot was emptied or given to another texture since the handle
        // was bound (a cache reset, a removal): the texture is looked up
        // again by name, and never drawn with what the slot holds now.
        const int stale = h->slot;
        // Clearing the slot sends findSlot past its shortcut to the search by name, which binds
        // index and serial together.
        h->slot = 0;
        if (!findSlot(h)) {
            h->slot = stale;
            GTFO("Texture '%s' was selected for rendering without being cached", h->name);
        }
    }
    STextureEntry& e = slotList[h->slot];
    if (e.cacheControl == eTextureStreaming && !e.streamData)
        GTFO("Streamiing Texture '%s' was selected for rendering without it's data being loaded", h->name);
    // A stage outside the record's range is selected every time, since nothing can be remembered
    // for it.
    if (!validStage(stage) || textureStageRecord[stage] != h->slot) {
        e.selectHardware(stage);
        // The serials are compared too, so that a black handle left over from before a reset does
        // not switch the stage off for another texture in that slot.
        if ((stage == 6 || stage == 10) && h->slot == blackTexture.slot && blackTexture.slotSerial == e.serial) {
            // Black in these two stages switches them off.
            if (pAPIDLLdisableTextureStage)
                pAPIDLLdisableTextureStage(stage);
        }
        // Written after selectHardware, which may itself forget all stage records.
        if (validStage(stage))
            textureStageRecord[stage] = h->slot;
    }
    e.lastUsedFrame = gTextureFrame;
}

// Makes sure the handle's texture is cached as a static one. A static texture already present is
// left as it is, a slot of another kind is emptied of its data and loaded again, and an unknown
// name gets a new slot. On failure the slot is emptied and the fail hook, if set, has the last
// word on the result.
bool CMini3D::cacheTexture(textureStruct* h, String& error, CStrList& warnings)
{
    if (!h->name[0]) {
        h->slot = 0;
        warnings.add("Tried to use a texture with no name");
        return true;
    }
    STextureTimed timed(eTagTextureCacheLoad);
    STextureEntry* found = findSlot(h);
    if (found && found->cacheControl == eTextureStatic)
        return true;
    STextureEntry* e = found;
    if (found) {
        debugPrintf("TEXTURE: Converting texture %s from streaming into non-streaming\n", h->name);
        if (found->streamData && pAPIDLLunregisterTexture)
            pAPIDLLunregisterTexture(found->hardwareTexture);
        // Only the pointer is dropped: the texels belong to the caller who registered them.
        found->streamData = nullptr;
        found->cacheControl = eTextureStatic;
        forgetTextureStages();
        // The old handles were allocated for the other cache control, so the static texture needs
        // one of its own.
        freeHardwareTextures(*found);
        found->freeSoftware();
    } else {
        // findFreeSlot gives the slot its new serial before bind copies it into the handle.
        bind(h, findFreeSlot());
        e = &slotList[h->slot];
    }

    bool ok;
    // A name that fills its array without a terminator is refused before it is passed on as a
    // string; the message prints at most 63 characters of it for the same reason.
    if (strnlen(h->name, sizeof h->name) >= sizeof h->name) {
        error.printf("%.63s: texture name is too long", h->name);
        ok = false;
    } else if (e->checkSpecialType(h->name)) {
        h->slotSerial = e->serial;
        return true;
    } else {
        e->cacheControl = eTextureStatic;
        ok = loadTextureFile(*e, h->name);
        if (!ok)
            error.printf("'%s': Error loading file", h->name);
    }
    if (ok) {
        h->slotSerial = e->serial;
        return true;
    }

    // Clears the name as well, so a later lookup does not take the failed texture for a cached
    // one.
    emptyTextureSlot(*e);
    if (!gTextureFailHook)
        return false;
    // The hook is kept in a local and put back after the call, so a change the hook makes to
    // gTextureFailHook does not last.
    TextureFailHook hook = gTextureFailHook;
    DynamicString hookError;
    CStrList hookWarnings;
    const bool recovered = hook(h, hookError, hookWarnings);
    gTextureFailHook = hook;
    if (recovered) {
        warnings.add(error);
        error.empty();
        return true;
    }
    // A copy is needed because the printf below writes into the very string it quotes.
    FastString first = error;
    error.printf("%s  (Also, error recovery failed.  %s)", (const char*)first, (const char*)hookError);
    return false;
}

bool CMini3D::cacheTexture(textureStruct* h, CStrList& errors, CStrList& warnings)
{
    DynamicString error;
    const bool ok = cacheTexture(h, error, warnings);
    if (!ok)
        errors.add(error);
    return ok;
}

void CMini3D::cacheTextureUngracefully(textureStruct* h)
{
    DynamicString error;
    CStrList warnings;
    if (!cacheTexture(h, error, warnings))
        GTFO("%s", (const char*)error);
    for (int i = 0; i < warnings.n(); i++)
        debugText(DEBUG_CHANNEL_TEXTURE, "TEXTURE: **WARNING** %s\n", warnings[i]);
}

// Gives up the handle's claim only. The texture stays in its slot, even at a count of 0, and
// another cacheTexture finds it there by name.
void CMini3D::releaseTexture(textureStruct* h)
{
    if (h->slot > 0) {
        if (STextureEntry* e = findSlot(h)) {
            e->useCount--;
            h->slot = 0;
        }
    }
}

void CMini3D::removeTextureFromCache(textureStruct* h)
{
    if (h) {
        if (STextureEntry* e = findSlot(h)) {
            e->finishAsyncLoad();
            emptyTextureSlot(*e);
            // Only the last slot handed out lowers the count: with 10 in use, removing slot 9
            // leaves 9. A slot further down becomes a hole that findFreeSlot can find by its empty
            // name.
            if (h->slot == slotCountUsed - 1 && slotCountUsed > 1)
                slotCountUsed--;
        }
        h->slot = -1;
    }
    forgetTextureStages();
}

bool CMini3D::isTextureInCache(textureStruct* h)
{
    if (!h || !h->name[0])
        return false;
    STextureEntry* e = findSlot(h);
    // A texture still being read in the background does not count as cached yet.
    return e && e->asyncLoadId <= 0;
}

bool CMini3D::isTextureLoaded(textureStruct* h)
{
    STextureEntry* e = findSlot(h);
    return e && (e->cacheControl != eTextureStreaming || e->streamData);
}

bool CMini3D::getTextureFormat(textureStruct* h, SAPITextureFormat* out)
{
    if (!h || !h->name[0])
        return false;
    STextureEntry* e = findSlot(h);
    if (!e)
        return false;
    // The wait comes before the copy, because a load under way may not have filled in the format.
    e->finishAsyncLoad();
    *out = e->format;
    return true;
}

void CMini3D::suspendManagedTextureCacheIO(bool)
{
}

// Names the handles of the targets the back end made and caches them (the
// names checkSpecialType recognises).
static void registerRenderTargets(textureStruct* list, int made, int handles, const char* format)
{
    DynamicString error;
    CStrList warnings;
    // Stops at the smaller of the two counts: with 3 targets made and 2 handles, only numbers 0
    // and 1 are named.
    for (int i = 0; i < made && i < handles; i++) {
        char name[32];
        snprintf(name, sizeof name, format, i);
        list[i].setName(name);
        // Without a table the handles still get their names, but caching would end in
        // findFreeSlot's fatal error.
        if (slotCountTotal > 0)
            CMini3D::cacheTexture(&list[i], error, warnings);
    }
}

// Empties the cache and registers the render targets again, all under the mutex. The button
// pictures follow only once it has been released.
void CMini3D::resetTextureCache()
{
    waitForHomeButtonThreadIdle();
    lockMutex();
    debugPrintf("TEXTURE: Resetting cache...\n");
    freeAllTextures();
    // Their slots have just been emptied, and 0 marks them as not cached.
    for (textureStruct* h : {&whiteTexture, &blackTexture, &whiteCubeTexture, &blackCubeTexture, &flatBumpTexture})
        h->slot = 0;
    registerRenderTargets(renderTextureList, renderTexturesCreated(), kRenderTextureHandles, "renderTexture%d");
    registerRenderTargets(cubeMapList, renderCubeMapsCreated(), kCubeMapHandles, "renderCubeMap%d");
    unlockMutex();
    recacheButtonPicturesAfterReset();
}

// ---- The memory report ---------------------------------------------------------------------------

int sortTextureEntryPtrByName(const void* a, const void* b)
{
    // qsort passes the addresses of list elements, which are pointers themselves, hence the double
    // dereference.
    return __zevi_stricmp((*(const STextureEntry* const*)a)->name, (*(const STextureEntry* const*)b)->name);
}

void textureMemoryUsageReport(COutStream& out, bool brief)
{
    STextureEntry** list = (STextureEntry**)ourMalloc((slotCountTotal > 0 ? slotCountTotal : 1) * sizeof(void*));
    if (!list)
        GTFO("Out of memory");
    int count = 0;
    // The whole table can be scanned, since slots never handed out are zeroed and have no name.
    for (int i = 1; i < slotCountTotal; i++)
        if (slotList[i].name[0])
            list[count++] = &slotList[i];
    qsort(list, count, sizeof(STextureEntry*), sortTextureEntryPtrByName);
    if (!brief)
        out.printf("%-64s%7s%7s%5s %-25s%10s  %s\n", "Name", "Width", "Height", "Mip", "Format", "Size", "Cache");

    int staticCount = 0, streamingCount = 0;
    int mainTotal = 0, streamingTotal = 0, savings = 0;
    for (int i = 0; i < count; i++) {
        STextureEntry& e = *list[i];
        // The sizes below come from the format, which a background load may still be filling in.
        e.finishAsyncLoad();
        SAPITextureFormat shown = e.format;
        int size = e.format.getMemorySizeInBytes();
        const char* label;
        if (e.cacheControl == eTextureStreaming) {
            label = "stream";
            streamingTotal += size;
            streamingCount++;
        } else if (e.cacheControl == eTextureManaged) {
            label = "manage";
            staticCount++;
            // Only the half-size copy is counted as resident: half the width and half the height
            // make a quarter, so 4096 bytes count as 1024.
            if (e.format.mipLevels > 0)
                size /= 4;
            mainTotal += size;
        } else {
            label = "static";
            staticCount++;
            // Shown and totalled as if the top level had been kept: a 64x64 texture with mipLevels
            // 2 is listed as 128x128 with 3. The memory really used is therefore the total less
            // the savings.
            if (e.skippedFirstMip == 1) {
                shown.width *= 2;
                shown.height *= 2;
                shown.mipLevels++;
                const int full = shown.getMemorySizeInBytes();
                savings += full - size;
                size = full;
            }
            mainTotal += size;
        }
        if (!brief)
            out.printf("%-64s%7d%7d%5d %-25s%10d  %s\n", e.name, shown.width, shown.height, shown.mipLevels,
                       getTextureTypeName(e.format.type), size, label);
    }
    ourFree(list);
    if (!brief) {
        out.printf("\n");
        // The first count and total take in managed textures along with static ones; streaming
        // textures are given separately.
        out.printf("TOTAL: %d textures, %.1f K.  %d streaming, %.1f K.  skipped mip savings %.1f K\n", staticCount,
                   mainTotal / 1024.0, streamingCount, streamingTotal / 1024.0, savings / 1024.0);
    } else {
        out.printf("%d textures: %.1fK  (non-streaming)\n", staticCount, mainTotal / 1024.0);
        out.printf("%d streaming textures: %.1fK\n", streamingCount, streamingTotal / 1024.0);
        out.printf("skipped mip savings: %.1fK\n", savings / 1024.0);
    }
}
