/*
 * Runs particle effects through one global manager: definitions are loaded by name from .zfb files
 * or package chunks into a cache, and playing instances come from a fixed pool. After init,
 * cacheEffect readies a definition, startEffect ties a pool slot to it, and process and
 * addToDisplayList then advance and draw the instances of one group. Callers hold an integer
 * handle made of slot and serial, which getInstance checks before the other calls touch the
 * instance. Instances point at cached definitions, so they are destroyed before the cache is
 * emptied.
 */
#include "effects/vizarovev.h"

#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdint.h>
#include <string.h>

#include "core/io/file_path_manip.h"
#include "core/io/package.h"
#include "core/io/woxstream_file.h"
#include "core/math/xform.h"
#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"
#include "core/memory/profile.h"
#include "core/memory/woxiheap.h"
#include "core/text/strlist.h"
#include "core/text/strutil.h"
#include "core/text/text_font.h"
#include "effects/vizarovev_effect.h"
#include "effects/vizarovev_frame.h"
#include "effects/vizarovev_variables.h"
#include "platform/system.h"
#include "render/resources/mini3d.h"
#include "render/resources/safe_area.h"
#include "render/scene/display_list.h"
#include "render/scene/display_list_prim.h"
#include "render/scene/editor_tools.h"

static CVizarovev gVizarovevObject;
CVizarovev* gVizarovev = &gVizarovevObject;

typedef StaticHeap<CEffectInstance, CVizarovev::kMaxInstances> CEffectInstancePool;

// The -1 timings mean that nothing has been measured yet, which smooth tests for. The serial
// counter starts at its top value, so the first effect started wraps it round to 1.
CVizarovev::CVizarovev()
    : debugDisplay(false), processMilliseconds(-1.0f), displayListMilliseconds(-1.0f), heapBlock(nullptr),
      serialCounter(65535), instances(nullptr)
{
}

static ProfileTag gTagProcess("CVizarovev_process");
static ProfileTag gTagAddToDisplayList("CVizarovev_addToDisplayList");
static ProfileTag gTagPackage("PACKAGE_zfa");

// Running figures are averaged as 0.9 × old + 0.1 × new.
static void smooth(float* average, u32 startTicks)
{
    // A negative average has no sample behind it, so the first reading is taken whole. After that
    // an average of 2.0 ms and a reading of 3.0 ms give 2.1 ms.
    const float ms = (float)(getTime() - startTicks) * 1000.0f / kClockUnitsPerSecond;
    *average = *average < 0.0f ? ms : 0.9f * *average + 0.1f * ms;
}

// The one manager is a static object, destroyed after the engine's heaps:
// kill gives everything back at shut-down, so nothing is left to free here.
CVizarovev::~CVizarovev() {}

// Takes one block for the effects heap, sets the heap up inside it and creates an empty instance
// pool. Until this has run, startEffect finds no pool and returns 0.
void CVizarovev::init()
{
    // A second init starts from nothing: cached effects and running instances go, and the old
    // block is freed before heapBlock is overwritten.
    if (isInitialised())
        kill();
    CHeapUse counted("effects heap");
    // The extra kHeapAlignment bytes leave room to move the start up to an aligned address and
    // still have kHeapSize bytes after it.
    heapBlock = ourMalloc(kHeapSize + kHeapAlignment);
    if (!heapBlock)
        GTFO("VIZAROVEV: Unable to allocate heap");
    // Rounds up to the next multiple of the alignment, which must be a power of two for the mask
    // to work. With an alignment of 16, a block at 0x1009 gives (0x1009 + 15) & ~15 = 0x1010.
    const uintptr_t base = ((uintptr_t)heapBlock + kHeapAlignment - 1) & ~(uintptr_t)(kHeapAlignment - 1);
    gVizarovevHeap.init((unsigned)base, kHeapSize, kHeapAlignment, kHeapMaxBlocks);
    nameVizarovevConstants();
    instances = new CEffectInstancePool();
    serialCounter = 65535;
}

// The order matters: instances give their module memory back while the effects heap still exists,
// and the heap is closed before the block beneath it is freed.
void CVizarovev::kill()
{
    if (!isInitialised())
        return;
    resetEffectCache();
    effects.freeMemory();
    delete instances;
    // The null pointer is what process, addToDisplayList, startEffect and getInstance test, so
    // calls made after kill return without doing anything.
    instances = nullptr;
    gVizarovevHeap.kill();
    // Frees the address that ourMalloc returned, not the rounded one handed to the heap.
    ourFree(heapBlock);
    heapBlock = nullptr;
}

// Clearing the serial makes handles to this instance fail in getInstance. The reset has to come
// before the removal, while the slot still belongs to this instance.
void CVizarovev::destroyInstance(CEffectInstance* instance)
{
    instance->state = eEffectInstance_Inactive;
    instance->serial = 0;
    instance->reset();   // gives every module's memory back
    instances->remove(instance);
}

void CVizarovev::resetEffectInstances()
{
    if (!instances)
        return;
    // Each pass takes the first instance afresh, because destroyInstance removes it from the pool;
    // the loop ends when the pool is empty.
    while (CEffectInstance* instance = instances->getFirst())
        destroyInstance(instance);
}

// Ends every running effect as well as dropping the definitions, since each instance holds a bare
// pointer to its definition. Names must be cached again before they can be started.
void CVizarovev::resetEffectCache()
{
    resetEffectInstances();
    for (int i = 0; i < effects.n(); i++)
        delete effects[i];
    effects.empty();
}

// Fills both directions of the shared screen frame for the processing step. addToDisplayList
// writes the same frame from the renderer's view, so values set here last only until the next
// draw.
void CVizarovev::setViewForProcess(const CVector& position, const CEulerAngles& orientation)
{
    gZfaScreenFrameInstance.localToWorld.setupLocalToParent(position, orientation);
    gZfaScreenFrameInstance.worldToLocal.setupParentToLocal(position, orientation);
}

void CVizarovev::process(float dt, int group)
{
    if (!instances)
        return;
    PROFILE_ENTER(gTagProcess);
    const u32 start = getTime();
    // The next is taken first: an instance started meanwhile (at the front)
    // waits for the next call, and one that ends goes at once.
    for (CEffectInstance* instance = instances->getFirst(); instance;) {
        CEffectInstance* next = instances->getNext(instance);
        if (instance->group == group)
            instance->effect->process(dt, instance);
        // This test stands outside the group test, so an instance found inactive is destroyed
        // whichever group is being processed.
        if (instance->state == eEffectInstance_Inactive)
            destroyInstance(instance);
        instance = next;
    }
    // Each call feeds the same average whatever its group, so with several groups a frame the
    // figure is the time per call, not per frame.
    smooth(&processMilliseconds, start);
    PROFILE_EXIT(gTagProcess);
}

void CVizarovev::addToDisplayList(CDisplayList& list, int group)
{
    if (!instances)
        return;
    CMatrix view;
    CMini3D::getViewOrientation(&view);
    // Eye and orientation are read from CMini3D as it stands now, so the camera has to be set
    // before this call.
    const CVector eye(CMini3D::vx, CMini3D::vy, CMini3D::vz);
    gZfaScreenFrameInstance.localToWorld.setupLocalToParent(eye, view);
    gZfaScreenFrameInstance.worldToLocal.setupParentToLocal(eye, view);
    PROFILE_ENTER(gTagAddToDisplayList);
    const u32 start = getTime();
    // Unlike process, this loop destroys nothing itself, so it can ask for the next instance after
    // using the current one.
    for (CEffectInstance* instance = instances->getFirst(); instance; instance = instances->getNext(instance)) {
        if (instance->group == group)
            instance->effect->addToDisplayList(list, instance);
    }
    smooth(&displayListMilliseconds, start);
    PROFILE_EXIT(gTagAddToDisplayList);
}

// The buffer must hold kMaxNameLength + 1 characters. The limit applies to the name with its
// extension, as the copy is made before the extension is cut; on failure the buffer is left
// unwritten.
bool CVizarovev::bareName(const char* name, char* out)
{
    // Longer names would overrun the file name built from them.
    if (strlen(name) > kMaxNameLength)
        return false;
    strcpy(out, name);
    removeExtension(out);
    return true;
}

// Searches in order and gives the index, or -1 if the name is not there. It expects a name already
// stripped by bareName, the form in which effectName is stored.
int CVizarovev::findEffect(const char* bare) const
{
    for (int i = 0; i < effects.n(); i++) {
        if (__zevi_stricmp(effects[i]->effectName, bare) == 0)
            return i;
    }
    return -1;
}

// Only looks in the cache and never loads. A null or overlong name gives the same null as an
// unknown one. The cache keeps ownership, so the pointer is good until resetEffectCache.
CEffect* CVizarovev::getEffect(const char* name) const
{
    char bare[kMaxNameLength + 1];
    if (!name || !bareName(name, bare))
        return nullptr;
    const int i = findEffect(bare);
    return i >= 0 ? effects[i] : nullptr;
}

static bool hasExtension(const char* name, const char* extension)
{
    // The length test comes first so that name + n - e cannot point before the string. For
    // "a.eph", n is 5 and e is 4, so the comparison starts at index 1.
    const size_t n = strlen(name), e = strlen(extension);
    return n >= e && __zevi_stricmp(name + n - e, extension) == 0;
}

// Returns 0 only when error has been filled in. A return of 1 does not prove that the effect
// exists: empty names and .eph names also give 1 with nothing loaded.
int CVizarovev::cacheEffect(const char* name, String& error, CStrList& warnings)
{
    if (!name || !name[0])
        return 1;
    if (hasExtension(name, ".eph")) {
        // addf's result is the index of the new warning, used to send the same text to the debug
        // log.
        const int i =
            warnings.addf("Ephemera no longer supported.  Please replace '%s' with a Vizarovev effect.", name);
        debugPrintf("%s\n", warnings[i]);
        return 1;
    }
    char bare[kMaxNameLength + 1];
    if (!bareName(name, bare)) {
        error.printf("Effect name too long: '%.64s...'", name);
        debugPrintf("**FAILED** %s\n", (const char*)error);
        return 0;
    }
    // A hit may still need cache(): packageHandler__zfa adds definitions without that step, and
    // startEffect refuses those that lack it.
    const int found = findEffect(bare);
    if (found >= 0) {
        CEffect* effect = effects[found];
        if (!effect->cached) {
            debugPrintf("VIZAROVEV: Caching '%s'\n", bare);
            effect->cache();
        }
        return 1;
    }

    // Checked only after the search, so a full cache still serves the names it already holds.
    if (effects.n() >= kMaxEffects) {
        error.printf("Too many effects already cached (%d)", (int)kMaxEffects);
        debugPrintf("**FAILED** %s\n", (const char*)error);
        return 0;
    }
    // Five more characters hold ".zfb" and the terminator, so the longest name that bareName
    // accepts still fits.
    char fileName[kMaxNameLength + 5];
    snprintf(fileName, sizeof fileName, "%s.zfb", bare);
    CInStreamFile in;
    if (!in.open("fx", fileName, eFileModeBinary)) {
        error.printf("Can't open '%s'", fileName);
        debugPrintf("**FAILED** %s\n", (const char*)error);
        return 0;
    }
    // The indent is global to the log, so both the failure and the success path below must undo it
    // once.
    debugPrintIndent(1);
    CEffect* effect = new CEffect();
    DynamicString why;
    const bool loaded = effect->loadBinary(in, why);
    // Closed before the result is looked at, so one call covers both outcomes.
    in.close();
    if (!loaded) {
        // A damaged effect is the level's error, not the game's end.
        debugPrintIndent(-1);
        delete effect;
        error.printf("'fx\\%s' is damaged: %s", fileName, (const char*)why);
        debugPrintf("**FAILED** %s\n", (const char*)error);
        return 0;
    }
    // The name must be in place before the next lookup, since findEffect compares effectName. It
    // comes from the requested name, not from the file's contents.
    effect->effectName = bare;
    effects.add(effect);
    debugPrintIndent(-1);
    debugPrintf("VIZAROVEV: Caching '%s'\n", bare);
    effect->cache();
    return 1;
}

// For callers that do not handle failure: error and warnings are thrown away here, but cacheEffect
// has already written them to the debug log.
void CVizarovev::cacheEffectUngracefully(const char* name)
{
    DynamicString error;
    CStrList warnings;
    cacheEffect(name, error, warnings);
}

// Slot in the upper half, serial in the lower: slot 3 with serial 7 gives 0x00030007. A running
// instance's serial is 1 to 65535, so even slot 0 never yields handle 0, which means failure.
int CVizarovev::handleOf(CEffectInstance* instance)
{
    return instances->slotOf(instance) << 16 | (int)(instance->serial & 0xFFFF);
}

CEffectInstance* CVizarovev::getInstance(int handle) const
{
    // The mask drops the sign bits that the shift brings down from a negative handle, so the slot
    // index cannot be negative.
    const int slot = (handle >> 16) & 0x7FFF;
    const u32 serial = (u32)handle & 0xFFFF;
    // Serial 0 must be refused here, because destroyInstance leaves 0 in freed slots and the
    // comparison below would otherwise match them.
    if (handle == 0 || slot >= kMaxInstances || serial == 0 || !instances)
        return nullptr;
    // The slot may be free or hold a newer effect by now; the serial comparison is what ties the
    // handle to the instance it was made for.
    CEffectInstance* instance = instances->atSlot(slot);
    return instance->serial == serial ? instance : nullptr;
}

// Returns a handle, or 0 if there is no free slot, the name is not in the cache or setup fails. It
// does not load anything: cacheEffect has to come first.
int CVizarovev::startEffect(const char* name, int group, bool useEffectsHeap)
{
    if (!instances || instances->isFull()) {
        debugPrintf("VIZAROVEV: **WARNING** No free effect slots\n");
        return 0;
    }
    CEffect* effect = getEffect(name);
    if (!effect)
        return 0;
    if (!effect->cached)
        GTFO("VIZAROVEV: Trying to start effect %s but it hasn't been cached.", (const char*)effect->effectName);
    CEffectInstance* instance = instances->add();
    instance->reset();
    // Runs from 1 to 65535 and back to 1, skipping 0, the mark of a freed slot. After 65535 the
    // increment gives 65536, which becomes 1.
    if (++serialCounter > 65535)
        serialCounter = 1;
    instance->serial = serialCounter;
    instance->group = group;
    instance->effect = effect;
    instance->duration = effect->defaultDuration;
    instance->state = eEffectInstance_Active;
    instance->useEffectsHeap = useEffectsHeap;
    const int handle = handleOf(instance);
    // Setup comes last, when the definition, duration and choice of heap are already stored in the
    // instance. If it fails, destroyInstance returns whatever was taken and frees the slot.
    if (!effect->setupEffectInstance(instance)) {
        // A burst that keeps asking fills the log: said once an effect.
        if (!effect->heapFullSaid)
            debugPrintf("VIZAROVEV: Effect heap full.  Unable to start effect %s.\n", (const char*)effect->effectName);
        effect->heapFullSaid = true;
        destroyInstance(instance);
        return 0;
    }
    return handle;
}

// Ends the effect at once and frees its memory, so the handle is dead on return; releaseEffect
// leaves the instance in the pool.
int CVizarovev::killEffect(int handle)
{
    CEffectInstance* instance = getInstance(handle);
    if (!instance)
        return 0;
    destroyInstance(instance);
    return 1;
}

int CVizarovev::releaseEffect(int handle)
{
    CEffectInstance* instance = getInstance(handle);
    if (!instance)
        return 0;
    // Only marks the instance. It stays in the pool, with its handle valid, until process finds it
    // inactive and destroys it.
    instance->state = eEffectInstance_Released;
    return 1;
}

bool CVizarovev::isEffectActive(int handle) const
{
    const CEffectInstance* instance = getInstance(handle);
    // Relies on the enum order, with Released lowest and Hibernating highest of the live states. A
    // released effect therefore still counts as active.
    return instance && instance->state >= eEffectInstance_Released && instance->state <= eEffectInstance_Hibernating;
}

// Changes only a hibernating instance, so moving a released effect does not turn it back into an
// active one.
void CVizarovev::wake(CEffectInstance* instance)
{
    if (instance->state == eEffectInstance_Hibernating)
        instance->state = eEffectInstance_Active;
}

static bool isPlaceable(float v)
{
    // The limits themselves pass, and infinities fail as NaN does.
    return v >= -32767.0f && v <= 32767.0f;   // false for NaN
}

int CVizarovev::setEffectPosition(int handle, const CVector& position)
{
    CEffectInstance* instance = getInstance(handle);
    if (!instance)
        return 0;
    if (!isPlaceable(position.x) || !isPlaceable(position.y) || !isPlaceable(position.z)) {
        debugPrintf("VIZAROVEV: Tried to set invalid position (%g, %g, %g) for effect '%s'\n", position.x, position.y,
                    position.z, (const char*)instance->effect->effectName);
        // Still 1, because 0 is kept for a dead handle. The old position stays and the instance is
        // not woken.
        return 1;
    }
    instance->position = position;
    wake(instance);
    return 1;
}

// Only converts the angles; the matrix overload checks the handle and wakes the instance.
int CVizarovev::setEffectOrientation(int handle, const CEulerAngles& orientation)
{
    CMatrix m;
    m.genMatrix(orientation);
    return setEffectOrientation(handle, m);
}

int CVizarovev::setEffectOrientation(int handle, const CMatrix& orientation)
{
    CEffectInstance* instance = getInstance(handle);
    if (!instance)
        return 0;
    instance->orientation = orientation;
    wake(instance);
    return 1;
}

int CVizarovev::setEffectPositionAndOrientation(int handle, const CVector& position, const CEulerAngles& orientation)
{
    // Stops only on a dead handle. A rejected position also returns 1, so the orientation is then
    // applied at the old position.
    if (setEffectPosition(handle, position) != 1)
        return 0;
    return setEffectOrientation(handle, orientation);
}

int CVizarovev::setEffectDuration(int handle, float seconds)
{
    CEffectInstance* instance = getInstance(handle);
    if (!instance)
        return 0;
    // Replaces the definition's default duration that startEffect copied in. A hibernating
    // instance is not woken by this.
    instance->duration = seconds;
    return 1;
}

int CVizarovev::setEffectSetupDisplayListChainDataCallback(int handle,
                                                           void (*callback)(CDisplayList&, CDisplayListNode*, void*),
                                                           void* data)
{
    CEffectInstance* instance = getInstance(handle);
    if (!instance)
        return 0;
    // Both pointers are stored as given, so whatever data points to must stay valid for as long as
    // the instance may use it.
    instance->setupCallback = callback;
    instance->setupCallbackData = data;
    return 1;
}

// Keeps the addresses, not the values, so the caller's vector and matrix must outlive the
// attachment. detachEffect clears both pointers.
int CVizarovev::attachEffectPositionAndOrientation(int handle, const CVector* position, const CMatrix* orientation)
{
    CEffectInstance* instance = getInstance(handle);
    if (!instance)
        return 0;
    instance->attachKind = eEffectAttach_PositionAndOrientation;
    instance->attachPosition = position;
    instance->attachOrientation = orientation;
    wake(instance);
    return 1;
}

// Shared by the three model attachments. It takes the result of getInstance directly, so a dead
// handle arrives as null and comes back as 0.
static int attachToModel(CEffectInstance* instance, const CDeformableModelInstance* model, const CVector* position,
                         const CMatrix* orientation, int bone, const char* tag)
{
    if (!instance)
        return 0;
    instance->attachKind = eEffectAttach_DeformableModel;
    instance->attachModel = model;
    instance->attachPosition = position;
    instance->attachOrientation = orientation;
    instance->attachBone = bone;
    // A tag longer than the field is cut to fit and still terminated; a null tag is stored as an
    // empty string.
    snprintf(instance->attachTag, sizeof instance->attachTag, "%s", tag ? tag : "");
    if (instance->state == eEffectInstance_Hibernating)
        instance->state = eEffectInstance_Active;
    return 1;
}

int CVizarovev::attachEffectToDeformableModelBone(int handle, const CDeformableModelInstance* model,
                                                  const CVector* position, const CMatrix* orientation, int bone)
{
    // A bone index below 0 would stand for a tag.
    return attachToModel(getInstance(handle), model, position, orientation, bone < 0 ? 0 : bone, nullptr);
}

int CVizarovev::attachEffectToDeformableModel(int handle, const CDeformableModelInstance* model,
                                              const CVector* position, const CMatrix* orientation)
{
    CEffectInstance* instance = getInstance(handle);
    const int done = attachToModel(instance, model, position, orientation, -1, nullptr);
    // The helper has just set the single-attachment kind, so this has to follow it. A nonzero
    // result also shows that the instance is not null.
    if (done)
        instance->attachKind = eEffectAttach_DeformableModelBones;
    return done;
}

int CVizarovev::attachEffectToDeformableModelTag(int handle, const CDeformableModelInstance* model,
                                                 const CVector* position, const CMatrix* orientation,
                                                 const char* tag)
{
    return attachToModel(getInstance(handle), model, position, orientation, -1, tag);
}

// Counts the cached definitions only, not the memory of running instances. The total line is
// printed even without detail, and the return value is in bytes: 1536 bytes print as 1.50.
int CVizarovev::getMemoryUsageReport(COutStream& out, bool detailed)
{
    if (detailed) {
        out.printf("-- Vizarovev ---------------------------------------\n");
        out.printf("%-40s  %10s\n", "Name", "Bytes");
    }
    int total = 0;
    for (int i = 0; i < effects.n(); i++) {
        const int bytes = effects[i]->getMemorySizeInBytes();
        total += bytes;
        if (detailed)
            out.printf("%-40s  %8.2fK\n", (const char*)effects[i]->effectName, (float)bytes / 1024.0f);
    }
    if (detailed)
        out.printf("--------------\n");
    char label[96];
    snprintf(label, sizeof label, "Total for %d Vizarovev (.ZFA) particle effects", effects.n());
    out.printf("%-40s  %8.2fKB\n", label, (float)total / 1024.0f);
    return total;
}

namespace {

// One line of the debug list: a text primitive of the list, or drawn at once.
void debugText(CDisplayList* list, int x, int y, u32 colour, const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    // Cuts text that is too long to 1023 characters and a terminator.
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (list) {
        CDisplayListPrim_Text2D prim;
        prim.setDefaults();
        prim.colour = colour;
        prim.shadowColour = 0xFF000000u;
        prim.x = x;
        prim.y = y;
        prim.setText(text);
        list->addPrim2D(prim, kDisplayListPrim2DLayer);
    } else if (gEdFont) {
        gEdFont->drawText(x, y, colour, 0xFF000000u, text);
    }
}

const u32 kDebugHeading = 0xFF2040F0u;
const u32 kDebugWhite = 0xFFFFFFFFu;

} // namespace

void CVizarovev::addDebugToDisplayList(CDisplayList* list)
{
    // The font is needed even when a list is given, because the line height and column widths
    // below are measured from it.
    if (!debugDisplay || !instances || !gEdFont)
        return;
    // Everything stays inside the title-safe area: the timings take the
    // right-hand columns of its width and the instances as many lines as
    // its height leaves.
    const int x0 = getSafeAreaBorderX();
    const int y0 = getSafeAreaBorderY();
    const int w = (int)(gEdFont->getTextWidth("M"));
    int h = (int)((float)gEdFont->getNominalHeight() * gEdFont->getScale());
    // A small font scale can truncate the height to 0, and h is a divisor below.
    if (h < 1)
        h = 1;
    const int xTimeHeading = x0 + getSafeAreaSizeX() - 20 * w;
    const int xTime = x0 + getSafeAreaSizeX() - 11 * w;
    // Four rows precede the first instance (two of totals, a gap and the headings) and one is left
    // spare. A height of 400 with h at 16 gives 25 - 5 = 20 lines. A negative result simply lists
    // nothing.
    int lines = getSafeAreaSizeY() / h - 5;
    if (lines > kDebugListLines)
        lines = kDebugListLines;
    int cachedBytes = 0;
    for (int i = 0; i < effects.n(); i++)
        cachedBytes += effects[i]->getMemorySizeInBytes();
    int active = 0, heapBytes = 0;
    for (CEffectInstance* instance = instances->getFirst(); instance; instance = instances->getNext(instance)) {
        // Only group 0 is counted here and listed below; instances of other groups do not appear.
        if (instance->group != 0)
            continue;
        active++;
        // Instances allocated elsewhere are left out, so that the sum can be set against kHeapSize
        // on the panel.
        if (instance->useEffectsHeap)
            heapBytes += instance->getInstanceMemoryUsed();
    }
    debugText(list, x0, y0, kDebugHeading, "Cached effects");
    debugText(list, x0 + 200, y0, kDebugWhite, "%d (%.2fKB)", effects.n(), (float)cachedBytes / 1024.0f);
    debugText(list, xTimeHeading, y0, kDebugHeading, "Process");
    // Reads -1.0000 until process has been timed once.
    debugText(list, xTime, y0, kDebugWhite, "%0.4f ms", processMilliseconds);
    debugText(list, x0, y0 + h, kDebugHeading, "Active effects");
    debugText(list, x0 + 200, y0 + h, kDebugWhite, "%d (%.2fKB of %.2fKB)", active, (float)heapBytes / 1024.0f,
              (float)kHeapSize / 1024.0f);
    debugText(list, xTimeHeading, y0 + h, kDebugHeading, "Render");
    debugText(list, xTime, y0 + h, kDebugWhite, "%0.4f ms", displayListMilliseconds);
    const int columns[5] = { x0, x0 + 9 * w, x0 + 25 * w, x0 + 32 * w, x0 + 40 * w };
    const char* const headings[5] = { "Handle", "Name", "State", "Age (s)", "Position" };
    for (int c = 0; c < 5; c++)
        debugText(list, columns[c], y0 + 3 * h, kDebugHeading, "%s", headings[c]);

    static const char* const kStateNames[5] = { "Invalid", "Inactive", "Released", "Active", "Hibernating" };
    static const u32 kStateColours[5] = { 0xFFFF80FFu, 0x80808080u, 0xFFF02020u, 0xFF20F040u, 0xFF2040F0u };
    int line = 0;
    for (CEffectInstance* instance = instances->getFirst(); instance && line < lines;
         instance = instances->getNext(instance)) {
        if (instance->group != 0)
            continue;
        // The line number advances only for instances that are shown, so skipped groups leave no
        // gaps.
        const int y = y0 + (4 + line++) * h;
        // Shifts the states up by one so that index 0 can stand for a value out of range: state 2
        // picks entry 3, "Active", while 7 picks "Invalid".
        const int state = instance->state >= 0 && instance->state <= 3 ? instance->state + 1 : 0;
        debugText(list, columns[0], y, kDebugWhite, "%08X", (unsigned)handleOf(instance));
        debugText(list, columns[1], y, 0xFFFFFF80u, "%s", (const char*)instance->effect->effectName);
        debugText(list, columns[2], y, kStateColours[state], "%s", kStateNames[state]);
        debugText(list, columns[3], y, kDebugWhite, "%.1f", instance->age);
        debugText(list, columns[4], y, kDebugWhite, "%.1f, %.1f, %.1f", instance->position.x, instance->position.y,
                  instance->position.z);
    }
}

int CVizarovev::detachEffect(int handle)
{
    CEffectInstance* instance = getInstance(handle);
    if (!instance)
        return 0;
    // The kind marks the instance as unattached; the model, bone and tag fields keep their old
    // values until another model attachment writes them.
    instance->attachKind = eEffectAttach_None;
    instance->attachPosition = nullptr;
    instance->attachOrientation = nullptr;
    return 1;
}

// Adds a definition from a package chunk to the cache under its bare name. It does not call
// cache(), so cacheEffect must still be called for that name before startEffect.
void CVizarovev::packageHandler__zfa(int word, const char* name, CInStream& stream)
{
    char bare[kMaxNameLength + 1];
    if (!bareName(name, bare)) {
        debugTextFunc("VIZAROVEV", "packageHandler__zfa", "Effect name too long: '%.64s...'\n", name);
        return;
    }
    // The first definition loaded under a name stays: a later chunk of the same name is skipped
    // without reading its stream.
    if (gVizarovev->findEffect(bare) >= 0) {
        debugTextFunc("VIZAROVEV", "packageHandler__zfa", "Effect %s in package was already loaded in cache\n", bare);
        return;
    }
    if (gVizarovev->effects.n() >= kMaxEffects) {
        debugTextFunc("VIZAROVEV", "packageHandler__zfa", "VIZAROVEV: Too many effects already cached (%d)",
                      (int)kMaxEffects);
        return;
    }
    PROFILE_ENTER(gTagPackage);
    CEffect* effect = new CEffect();
    DynamicString why;
    if (!effect->loadBinary(stream, why)) {
        // The effect has not been added to the cache yet, so it is still owned here and must be
        // deleted; the reason survives in why.
        delete effect;
        refusePackageChunk("%s", (const char*)why);
    } else {
        effect->effectName = bare;
        gVizarovev->effects.add(effect);
    }
    PROFILE_EXIT(gTagPackage);
}
