// The module: every part of an effect (the effect itself, particle systems
// and their sub-modules, renderers, shape modules, regions, sound) shares
// this base, which holds its reference frame, optional shape, linked module,
// enabled flag, render key and place in the effect's module tree, reads the
// common record that begins every module record, and by default passes
// caching, processing and drawing down to its children.
//
// The common module record (little-endian words):
//     s32 frame index    the module's frame by index code (vizarovev_frame.h);
//                        a code the frame list does not hold gives none
//     s32 shape type     -1 none; otherwise a shape of that type, whose
//                        record follows at once (vizarovev_shapes.h)
//     s32 linked module  -1 none; an index out of range gives none
//     u32 enabled        non-zero: enabled
//     s32 render key     orders and groups the drawing modules
//     u32 child count    at most 32
//     s32 × child count  module indices of the children
// A child index that names no module of the effect, a module that already
// has a parent, the module itself or one of its ancestors is refused
// (refuseVizarovevLoad), so that the tree stays a tree that deletes each module once.
//
// Per-instance memory: a module that needs it takes it in setupInstance
// through CEffectInstance::allocInstanceMemory, keeps it in the instance's
// table at its module index, answers false when it gets none, and gives it
// back in killInstance, ending with the base's.
#pragma once

#include "console/types.h"
#include "core/text/woxstring.h"
#include "sound/st_sound_handles.h"

class CBoundingBox3D;
class CEffect;
class CEffectInstance;
class CInStream;
class CVizarovevRefFrame;
class CVizarovevShape;
class CVizarovevVariable;
struct SDisplayListCallbackInfo;

// Module type numbers in effect files (0 is the effect itself).
enum EVizarovevModuleType {
    eModuleType_Effect = 0,
    eModuleType_ParticleSystem = 1,
    eModuleType_SoundEffect = 22,
    eModuleType_Region = 25,
    eModuleType_SphereShape = 26,
    eModuleType_BoxShape = 27,
    eModuleType_CylinderShape = 28,
    eModuleType_ConeShape = 29,
    eModuleTypeMax = 30,
};

class CVizarovevModule {
public:
    enum {
        kMaxChildren = 32,
        kFlagEffect = 0x2,
        kFlagDraws = 0x10,   // a drawing module, collected by the effect's render order
        kFlagParticleModule = 0x100,   // a particle sub-module: the child of a particle system
    };

    CVizarovevModule();
    // Deletes every child, then the shape.
    virtual ~CVizarovevModule();
    // The module type number; -1 for the base.
    virtual int getType() const { return -1; }
    // Calls cache on each child in order.
    virtual void cache();
    // When enabled, passes the frame to each child in order.
    virtual void process(float dt, CEffectInstance* instance);
    // When enabled, passes the drawing to each child in order.
    virtual void render(SDisplayListCallbackInfo* info, CEffectInstance* instance);
    // Sets the box empty (1e37 / -1e37 on every axis).
    virtual void calculateBoundingBox(CBoundingBox3D& box, CEffectInstance* instance);
    virtual u32 getDisplayListFlags() const { return 0; }
    // Sets the instance's memory for this module to none; true.
    virtual bool setupInstance(CEffectInstance* instance);
    // Gives back the instance's memory for this module, if any.
    virtual void killInstance(CEffectInstance* instance);
    virtual int getInstanceMemoryUsed(CEffectInstance* instance) const { return 0; }
    // The instance's live particles; only particle systems hold any.
    virtual int getParticleCount(CEffectInstance* instance) const { return 0; }
    // The module's own bytes, with what it owns.
    virtual int getMemorySizeInBytes() const = 0;
    // Reads the common record.
    virtual void loadBinary(CInStream& in);
    // Classes that hold variables put the shared constant of its kind in
    // place of the victim.
    virtual void removeVariablePointer(CVizarovevVariable* victim) {}

    int getChildCount() const { return childCount; }
    CVizarovevModule* getChild(int i) const { return children[i]; }

    DynamicString name;   // only the collision module's own record sets it
    u32 flags;            // capability bits of the class, never from a file
    CVizarovevRefFrame* frame;            // null: none
    CVizarovevShape* shape;               // owned; null: none
    CVizarovevModule* linkedModule;       // another module of the effect, or null
    int moduleIndex;                      // -1 until the effect reads it
    bool enabled;
    s32 renderKey;                        // compared as signed
    CEffect* owner;
    CVizarovevModule* parent;             // the module whose child list names this one
    int childCount;
    CVizarovevModule* children[kMaxChildren];

private:
    void addChild(s32 index);
};

// Plays a sound cue from an effect instance (module type 22). A one-shot cue
// starts once at the instance's position and plays to its end whatever
// happens to the effect; any other cue starts once, follows the instance's
// position and orientation every frame and is keyed off when the instance
// is released or ended. A cue the sound engine lacks is logged on the sound
// channel when the effect is cached, and the module stays silent. Record:
// the common record, then the cue name (NUL-terminated, padded to 4 bytes).
class CVizarovevSoundEffect : public CVizarovevModule {
public:
    enum EState {
        eState_NotStarted = 0,
        eState_Playing = 1,
        eState_KeyedOff = 2,
    };
    // Per instance: the state and the kept sound instance.
    struct SInstanceData {
        u32 state;   // EState
        HSoundInstance sound;
    };

    int getType() const override { return eModuleType_SoundEffect; }
    void cache() override;
    void process(float dt, CEffectInstance* instance) override;
    bool setupInstance(CEffectInstance* instance) override;
    void killInstance(CEffectInstance* instance) override;
    // Reports 4 bytes, not the 8 it takes: the report's figure is kept.
    int getInstanceMemoryUsed(CEffectInstance* instance) const override { return 4; }
    int getMemorySizeInBytes() const override { return sizeof(*this); }
    void loadBinary(CInStream& in) override;

    DynamicString cueName;
    HSound sound;
};
