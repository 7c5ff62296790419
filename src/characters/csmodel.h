// The cinematic skeleton model: a level actor that shows one skinned model
// and plays the animations scripts ask for, without being a character. Its
// model may come from a character definition's variant ("charInfoFilename"
// and "charInfoVariantName", "Random" by default), with the variant's cloth
// stepped on it at the variant's fidelity. Animation signal 1 raises its
// "eventToRaiseAtSignal"; sound and effect events play as a character's.
// Two of them can synchronise: the slave follows its master's frame and
// stands at the master's "sync" tag.
//
// Script functions: "void setAnimation(string animationName)", "bool
// syncWith(@CCinematicSkeletonModel withWhom, string animationName)",
// "void stopSync()".
#pragma once

#include "characters/skeleton_model_actor.h"
#include "core/math/vector.h"
#include "core/text/woxstring.h"

class CCharacterInfo;
class CCharacterInfoVariant;
class CClothSim;

class CCinematicSkeletonModel : public CSkeletonModelActor {
public:
    enum { kFileVersion = 2 };
    static constexpr const char* kScriptName = "CCinematicSkeletonModel";

    CCinematicSkeletonModel();
    ~CCinematicSkeletonModel() override;

    const CEntityClassType* getClassType() const override { return &classType; }
    static void* CreateFunc() { return static_cast<CEntity*>(new CCinematicSkeletonModel); }
    // Registers "CCinematicSkeletonModel" under CActor with its properties
    // and its three script functions.
    static void initClass(CEntityClassTypeRegistry* registry);
    static CEntityClassType classType;
    static int fileVersion;

    // The model instance counted by its own use, and the cloth.
    int getMemorySizeInBytes() override;
    // The base's text, then the variant name as "charInfoVariantName".
    bool writeText(CWriter& writer, String& error) override;
    // "charInfoVariantName" (any case) is the variant to take.
    bool readPropertyText(const char* name, CInStream& in, String& error) override;
    // Keeps the position before the move, for the cloth's movement.
    void setPos(const CVector* newPos, const CMatrix* mat) override;
    // The variant's model and cloth, the "c_" parts off, the box, the
    // collision flag and the signal event; false with the reason.
    bool setup(String& error, CStrList& warnings) override;
    // Nothing under cinematic control; else the model advanced (or its
    // master followed), posed, boxed, attached actors moved, cloth stepped.
    void process(float dt) override;
    // Under the visibility check of the actor's box; without "castShadows"
    // the model stays out of the shadow pass.
    void addToDisplayList(CDisplayList& list) override;
    bool collideWithMe(CCollisionInfo& query) override;
    // Signal 1 raises the signal event with this model; 2 is ignored; any
    // other is reported. Sounds and effects play as a character's.
    void animationEventHandler(const SAnimationEvent* event) override;

    // One step of the cloth at the fidelity: 1 one step, 2 two of half the
    // frame, 3 one step of two sub-steps; the body-space movement since the
    // last setPos, or none for a jump of more than 1. Another fidelity is
    // fatal.
    void processClothSim(float dt);

    CVector previousPos;
    CCharacterInfo* charInfo = nullptr;            // not owned
    CCharacterInfoVariant* variant = nullptr;      // not owned
    s32 clothFidelity = 0;
    CClothSim* clothSim = nullptr;
    DynamicString charInfoFilename;
    DynamicString variantName;
};
