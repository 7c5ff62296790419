// Effect definitions and their running instances.
//
// A CEffect is the root module of its own tree: it owns its variables (in
// file order), its reference frames and, through the module base, the
// modules of its tree; a module's position in its list is its module index.
// Every list of an effect file is written as a count, then all its type
// numbers, then all its records, so that every object of a list exists
// before any record is read and an index in a record may point forwards.
//
// A CEffectInstance is one running copy of an effect: its placement, age
// and state, one frame instance per reference frame, the per-instance memory
// of each module and the values of the effect's code inputs.
//
// The effect file (little-endian words): u32 version (9), the asset build
// dependency list, f32 default duration, f32 sort bias, the variable list,
// the frame list (vizarovev_frame.h), the module list, then the effect's own
// common module record, whose children are the top-level modules. The
// effect's frame is always frame 0 of its list, so a file without frames is
// refused.
//
// The render order: the drawing modules (flag kFlagDraws) sorted by render
// key, stable, and cut into groups of equal key, at most 16 groups of at most
// 16 modules each; the groups are drawn in key order.
#pragma once

#include "console/types.h"
#include "core/containers/woxarray.h"
#include "core/math/box3d.h"
#include "core/math/dirmat.h"
#include "core/math/vector.h"
#include "core/memory/garbage.h"
#include "effects/vizarovev_frame.h"
#include "effects/vizarovev_module.h"

class CColorBase;
class CDeformableModelInstance;
class CDisplayList;
class CDisplayListNode;
struct SDisplayListCallbackInfo;
class CColorCodeInput;
class CFloatBase;
class CFloatCodeInput;
class CInStream;
class COrientBase;
class COrientCodeInput;
class CVectorBase;
class CVectorCodeInput;
class CVizarovevVariable;

// The effects heap: 204,800 bytes in steps of 128, never compacted, set up by
// CVizarovev::init. Instances started to use it take all their memory here.
extern CGarbageHeap gVizarovevHeap;

// The drawing modules of one render key, by module index.
struct SEffectRenderGroup {
    enum { kMaxModules = 16 };
    int modules[kMaxModules];
    int count;   // -1 in the first unused group
};

class CEffect : public CVizarovevModule {
public:
    enum {
        kMaxModules = 96,
        kVersion = 9,
        kMaxRenderGroups = 16,
    };

    CEffect();
    // Deletes the variables, the frames and (through the base) the module tree.
    ~CEffect() override;

    int getType() const override { return eModuleType_Effect; }
    // Computes the render order, caches the module tree and counts the code
    // inputs.
    void cache() override;
    // Reads the whole effect file; false with the first reason for damage,
    // and no modules: a version other than 9 ("Invalid effect version %d.
    // Current version is %d."), a file without a frame ("VIZAROVEV: Effect
    // has no reference frame"), any record its reader refuses
    // (refuseVizarovevLoad). The caller then deletes the effect.
    bool loadBinary(CInStream& in, String& error);
    // Deletes the modules outside the effect's own tree and empties the
    // module list (a refused load; a list read without its effect record).
    void discardModules();
    // One frame of an instance: nothing while Inactive or Hibernating; else
    // the age advances, a Released instance without live particles becomes
    // Inactive (and the frame ends), a run-out duration releases it, the
    // attachment moves it, its frames are computed at its age and the module
    // tree is processed.
    void process(float dt, CEffectInstance* instance) override;
    // Copies the attached position and orientation, or places the instance
    // at the attached model's bone or tag, when attached.
    void processAttachment(CEffectInstance* instance);
    // Adds one display-list node drawing the instance's visible modules by
    // render group, nearest last; wakes a Hibernating instance whose last
    // bounds are seen, and sends an unseen, unattached, endless instance
    // without code inputs, away from the view's test sphere, to hibernate.
    void addToDisplayList(CDisplayList& list, CEffectInstance* instance);
    // True when an enabled particle system of the effect holds a particle
    // of the instance.
    bool hasLiveParticles(CEffectInstance* instance) const;

    // Groups the drawing modules by render key. "Too many render groups\n"
    // when a 17th key comes (the rest are not drawn), "Too many modules in
    // render group\n" for each module past the 16th of a key (left out).
    void calculateRenderOrder();
    int getMemorySizeInBytes() const override;
    // Asks the frames, every module and every variable to drop the victim.
    void removeVariablePointer(CVizarovevVariable* victim) override;

    // A variable of the type number with its defaults, owned by this effect
    // (not yet in its list). A number that makes no variable (0, 1, 12, 22,
    // 27, 34 and above) is refused ("VIZAROVEV: Unknown variable type %u")
    // and gives null.
    CVizarovevVariable* createNewVariable(u32 type);
    // A module of the type number owned by this effect (not yet in its list);
    // null for a number that makes none.
    CVizarovevModule* createNewModule(s32 type);

    // Reads one variable reference and stores the variable it names: a
    // variable of this effect (0 up to the count) or a shared constant (-2 to
    // -7). Any other index is refused "Variable with %d index not found in
    // effect". The typed forms also refuse a variable of another kind than
    // the field's: "Variable with %d index not a float variable in effect"
    // ("a vector", "an orientation", "a colour"). A refused slot holds a
    // shared constant of its kind.
    void readAndAssignVariableBinary(CVizarovevVariable** slot, CInStream& in);
    void readAndAssignVariableBinary(CFloatBase** slot, CInStream& in);
    void readAndAssignVariableBinary(CVectorBase** slot, CInStream& in);
    void readAndAssignVariableBinary(COrientBase** slot, CInStream& in);
    void readAndAssignVariableBinary(CColorBase** slot, CInStream& in);

    // The variable list: u32 count, count × u32 type, then each record in
    // order. A count larger than the bytes left is refused.
    void loadVariablesBinary(CInStream& in);
    // The module list: u32 count (at most 96), count × s32 type, then each
    // record in order, each module told its index first. More than 96, or a
    // type that makes no module, is refused.
    void loadModulesBinary(CInStream& in);

    // The module at an index; null when out of range.
    CVizarovevModule* getModuleFromIndex(int index) const;
    int getModuleCount() const { return moduleCount; }
    int getVariableCount() const { return variables.n(); }
    CVizarovevVariable* getVariable(int index) const { return variables[index]; }
    int getCodeInputCount() const { return codeInputCount; }

    // Takes the instance's memory: every module's setupInstance in module
    // order (the first failure fails the setup), one frame instance per frame
    // owned by the instance, the code-input table with every input's default.
    // "VIZAROVEV: Failed to set frame instance count of %d! (max is %d)\n" when
    // the frame instances can't be had.
    bool setupEffectInstance(CEffectInstance* instance);

    DynamicString effectName;   // without extension
    bool cached;
    bool heapFullSaid;          // "Effect heap full" is said once an effect
    f32 defaultDuration;   // seconds; 0 runs until released or killed
    f32 sortBias;
    CVizarovevModule* modules[kMaxModules];
    int moduleCount;
    Array<CVizarovevVariable*> variables;
    int codeInputCount;
    CVizarovevRefFrameArray frames;
    SEffectRenderGroup renderGroups[kMaxRenderGroups];

private:
    // The effect's own module record (its top level), read last.
    using CVizarovevModule::loadBinary;
    void readEffectBinary(CInStream& in);
    CVizarovevVariable* readVariableReference(CInStream& in, u32 baseType);
    // Refused when a particle module sits outside a particle system or a
    // particle system holds another kind of module.
    void checkParticleTree() const;
};

// What an effect instance's display-list node draws: per render group the
// visible modules, farthest from the eye first.
struct SEffectDrawGroup {
    int modules[SEffectRenderGroup::kMaxModules];
    float distances[SEffectRenderGroup::kMaxModules];   // squared, box to eye
    int count;   // -1 ends the groups
};
struct SEffectDrawRecord {
    CEffect* effect;
    CEffectInstance* instance;
    SEffectDrawGroup groups[CEffect::kMaxRenderGroups];
};
// The node's callback: renders each listed module whose own and parent's
// enabled flags are set.
void effectRenderCallback(SDisplayListCallbackInfo* info);

// Called for an instance's node right after it is made.
typedef void (*EffectNodeSetupCallback)(CDisplayList& list, CDisplayListNode* node, void* data);

enum EEffectAttachKind {
    eEffectAttach_None = 0,
    eEffectAttach_PositionAndOrientation = 1,
    eEffectAttach_DeformableModel = 3,   // a bone or tag of a skinned model
    // The whole skinned model: the instance stands at its placement and its
    // skeletal emitters lay particles along the bones.
    eEffectAttach_DeformableModelBones = 4,
};

enum EEffectInstanceState {
    eEffectInstance_Inactive = 0,
    eEffectInstance_Released = 1,
    eEffectInstance_Active = 2,
    eEffectInstance_Hibernating = 3,
};

// One code input's value in an instance.
struct SCodeInputRecord {
    const CVizarovevVariable* variable;
    union {
        f32 number;              // type 8
        CVector vector;          // type 18
        CEulerAngles angles;     // type 30
        u32 colour;              // type 31
    };
    u32 word;   // 0
};

class CEffectInstance {
public:
    enum { kMaxModules = CEffect::kMaxModules };

    CEffectInstance();
    // Ends every module's memory, the code inputs and the frame instances.
    ~CEffectInstance();
    // Back to a free node: no effect, no memory, at the origin, identity
    // orientation, age 0, Inactive, the effects heap.
    void reset();

    // Instance memory: from the effects heap while useEffectsHeap is set
    // (null when it can't supply), else from the engine heap, where failure
    // is fatal "CEffectInstance::allocInstanceMemory - Out of memory trying
    // to allocate %d bytes".
    void* allocInstanceMemory(int size);
    void freeInstanceMemory(void* block);
    // A block of newSize holding the first bytes of the old one. From the
    // effects heap: null when it can't supply, the old block then kept;
    // from the engine heap failure is fatal "CEffectInstance::
    // reallocInstanceMemory - Out of memory trying to reallocate %d bytes".
    void* reallocInstanceMemory(void* block, int oldSize, int newSize);
    int getInstanceMemoryUsed() const;

    void* getModuleMemory(int moduleIndex) const;
    void setModuleMemory(int moduleIndex, void* memory);

    // The frame instance of the module's reference frame; null without one.
    SZfaFrameInstance* getFrameInstance(const CVizarovevModule* module) const;

    // The value of a code input in this instance: the file's default; 0.0,
    // the zero vector, zero angles or white when the table lacks it.
    float getCodeInputValue(const CFloatCodeInput* input) const;
    CVector getCodeInputValue(const CVectorCodeInput* input) const;
    CEulerAngles getCodeInputValue(const COrientCodeInput* input) const;
    u32 getCodeInputValue(const CColorCodeInput* input) const;

    u32 serial;
    int group;
    CEffect* effect;
    void* moduleMemory[kMaxModules];
    CVector position;
    CMatrix orientation;   // columns are the instance's axes
    f32 age;               // seconds processed
    f32 duration;          // 0: unlimited
    int state;             // EEffectInstanceState
    SZfaFrameInstanceArray frameInstances;
    int attachKind;                     // EEffectAttachKind
    const CVector* attachPosition;      // either may be null
    const CMatrix* attachOrientation;
    const CDeformableModelInstance* attachModel;   // kinds 3 and 4
    int attachBone;                                // kind 3: -1 the tag
    char attachTag[48];
    CBoundingBox3D bounds;              // of the modules at the last drawing
    EffectNodeSetupCallback setupCallback;
    void* setupCallbackData;
    bool useEffectsHeap;
    SCodeInputRecord* codeInputs;
    int codeInputCount;

private:
    const SCodeInputRecord* findCodeInput(const CVizarovevVariable* input) const;
    void releaseMemory();
};
