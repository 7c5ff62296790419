/*
 * Links an effect's modules into a tree as their records load, then passes caching, processing and
 * drawing from parent to child. Records name frames, linked modules and children by index, so
 * owner must be set and its frame list filled before loadBinary runs. State of one running
 * instance sits in that instance's table under moduleIndex: setupInstance fills the slot, process
 * uses it and killInstance clears it. The sound module follows this scheme with a small state
 * machine around one sound handle.
 */
#include "effects/vizarovev_module.h"

#include <new>

#include "core/io/woxstream.h"
#include "core/math/box3d.h"
#include "core/memory/gtfo.h"
#include "core/text/strlist.h"
#include "effects/vizarovev_binary.h"
#include "effects/vizarovev_effect.h"
#include "effects/vizarovev_shapes.h"

CVizarovevModule::CVizarovevModule()
    : flags(0), frame(nullptr), shape(nullptr), linkedModule(nullptr), moduleIndex(-1), enabled(true), renderKey(1),
      owner(nullptr), parent(nullptr), childCount(0)
{
    for (CVizarovevModule*& c : children)
        c = nullptr;
}

CVizarovevModule::~CVizarovevModule()
{
    for (int i = 0; i < childCount; i++)
        delete children[i];
    delete shape;
}

void CVizarovevModule::cache()
{
    for (int i = 0; i < childCount; i++)
        children[i]->cache();
}

void CVizarovevModule::process(float dt, CEffectInstance* instance)
{
    // A disabled module cuts off its whole branch: children that are enabled themselves are not
    // reached either.
    if (!enabled)
        return;
    for (int i = 0; i < childCount; i++)
        children[i]->process(dt, instance);
}

void CVizarovevModule::render(SDisplayListCallbackInfo* info, CEffectInstance* instance)
{
    if (!enabled)
        return;
    for (int i = 0; i < childCount; i++)
        children[i]->render(info, instance);
}

void CVizarovevModule::calculateBoundingBox(CBoundingBox3D& box, CEffectInstance* instance)
{
    box.empty();
}

bool CVizarovevModule::setupInstance(CEffectInstance* instance)
{
    instance->setModuleMemory(moduleIndex, nullptr);
    return true;
}

void CVizarovevModule::killInstance(CEffectInstance* instance)
{
    // The block is freed as raw memory, so a class that built objects in it must destroy them
    // before calling this. Clearing the slot lets a second call find null and free nothing.
    void* memory = instance->getModuleMemory(moduleIndex);
    if (memory)
        instance->freeInstanceMemory(memory);
    instance->setModuleMemory(moduleIndex, nullptr);
}

void CVizarovevModule::loadBinary(CInStream& in)
{
    s32 frameIndex = eZfaFrameCode_None;
    readBinary(in, &frameIndex);
    frame = owner->frames.getFrame(frameIndex);

    s32 shapeType = -1;
    readBinary(in, &shapeType);
    if (shapeType != -1) {
        delete shape;
        shape = nullptr;
        shape = CVizarovevShape::createNewShape(shapeType);
        // The factory has refused the type. The length of its record is unknown too, so the rest
        // of the common record stays unread.
        if (!shape)
            return;
        shape->loadBinary(in);
    }

    s32 linked = -1;
    readBinary(in, &linked);
    linkedModule = linked == -1 ? nullptr : owner->getModuleFromIndex(linked);
    readVizarovevFlag(in, &enabled);
    readBinary(in, &renderKey);

    u32 count = 0;
    readBinary(in, &count);
    // The count is unsigned, so a stored -1 reads as 4294967295 and is refused just as 33 is; 32
    // still fits the array.
    if (count > kMaxChildren) {
        refuseVizarovevLoad("VIZAROVEV: Module %d has %u children (at most %d)", moduleIndex, count,
                            (int)kMaxChildren);
        return;
    }
    // addChild returns nothing, so the load's refused state ends the loop: if the second of five
    // children is refused, the last three indices are not read.
    for (u32 i = 0; i < count && !isVizarovevLoadRefused(); i++) {
        s32 index = -1;
        readBinary(in, &index);
        addChild(index);
    }
}

// A child must be a module of the effect that no list names yet and that is
// neither this module nor one of its ancestors: each module then sits once
// in one tree, which processes it once and deletes it once.
void CVizarovevModule::addChild(s32 index)
{
    CVizarovevModule* child = owner->getModuleFromIndex(index);
    if (!child) {
        refuseVizarovevLoad("VIZAROVEV: Module %d names child %d, which is not a module of the effect", moduleIndex,
                            index);
        return;
    }
    if (child->parent) {
        refuseVizarovevLoad("VIZAROVEV: Module %d names child %d, which is already a child of module %d",
                            moduleIndex, index, child->parent->moduleIndex);
        return;
    }
    // Starting at this module catches one that names itself. If A holds B and B names A, A has no
    // parent and passes the test above, but the walk from B reaches A.
    for (const CVizarovevModule* m = this; m; m = m->parent) {
        if (m == child) {
            refuseVizarovevLoad("VIZAROVEV: Module %d names child %d, which contains it", moduleIndex, index);
            return;
        }
    }
    child->parent = this;
    children[childCount++] = child;
}

// ---- The sound-effect module ---------------------------------------------------------

void CVizarovevSoundEffect::cache()
{
    // A missing cue is logged by the handle, once, and leaves it empty.
    DynamicString error;
    CStrList warnings;
    sound.cache(cueName, error, warnings, true);
    CVizarovevModule::cache();
}

bool CVizarovevSoundEffect::setupInstance(CEffectInstance* instance)
{
    SInstanceData* data = (SInstanceData*)instance->allocInstanceMemory(sizeof(SInstanceData));
    // Stored before the test, so that after a failed allocation the slot holds null, which process
    // and killInstance both check.
    instance->setModuleMemory(moduleIndex, data);
    if (!data)
        return false;
    data->state = eState_NotStarted;
    // The handle must be constructed in the raw block before process assigns to it or killInstance
    // destroys it.
    new (&data->sound) HSoundInstance();
    return true;
}

void CVizarovevSoundEffect::process(float dt, CEffectInstance* instance)
{
    SInstanceData* data = (SInstanceData*)instance->getModuleMemory(moduleIndex);
    if (!enabled || !sound || !data)
        return;
    if (sound.isOneshot()) {
        // Started once; it plays to its end whatever becomes of the effect.
        if (data->state == eState_NotStarted) {
            sound.start(instance->position, nullptr, nullptr, 0, 0.0f, false);
            data->state = eState_Playing;
        }
        return;
    }
    // The state only moves forward, so process keys off once. An instance already released at its
    // first call starts the sound here and is keyed off in the next call.
    if (data->state == eState_NotStarted) {
        data->sound = sound.start(instance->position, nullptr, nullptr, 0, 0.0f, false);
        data->state = eState_Playing;
    } else if (data->state == eState_Playing && instance->state == eEffectInstance_Released) {
        data->sound.keyOff();
        data->state = eState_KeyedOff;
    }
    data->sound.setPosition(instance->position);
    data->sound.setOrientation(instance->orientation);
}

void CVizarovevSoundEffect::killInstance(CEffectInstance* instance)
{
    SInstanceData* data = (SInstanceData*)instance->getModuleMemory(moduleIndex);
    if (data) {
        data->sound.keyOff();
        data->sound.~HSoundInstance();
    }
    CVizarovevModule::killInstance(instance);
}

void CVizarovevSoundEffect::loadBinary(CInStream& in)
{
    CVizarovevModule::loadBinary(in);
    cueName.readBinary(in, -4);
}
