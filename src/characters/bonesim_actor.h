// The level class of bone-simulation props (hanging banners, plants,
// lanterns): a CBoneSimActorBase whose skinned model may come from a
// character definition instead of its "modelInstance" property. With
// "charInfoFilename" set, set-up takes one of the definition's variants at
// random (each actor draws its own), caches it, uses its model, and applies
// its parts and materials once the base has cached the model and bound its
// simulations.
#pragma once

#include "actors/bone_sim_actor_base.h"
#include "core/text/woxstring.h"

class CCharacterInfo;
class CCharacterInfoVariant;

class CBoneSimActor : public CBoneSimActorBase {
public:
    enum { kFileVersion = 4 };

    const CEntityClassType* getClassType() const override { return &classType; }
    static void* CreateFunc() { return static_cast<CEntity*>(new CBoneSimActor); }
    // Registers "CBoneSimActor" under CBoneSimActorBase with the property
    // "charInfoFilename", and its script class.
    static void initClass(CEntityClassTypeRegistry* registry);
    static CEntityClassType classType;
    static int fileVersion;

    // With a character definition: its random variant's model, cached
    // before anything else loads (a variant that fails to cache fails
    // set-up before the base reads a simulation file); then the base's
    // set-up; then the variant's parts and materials. False with the
    // reason.
    bool setup(String& error, CStrList& warnings) override;

    DynamicString charInfoFilename;
    CCharacterInfo* charInfo = nullptr;            // not owned
    CCharacterInfoVariant* variant = nullptr;      // not owned
};
