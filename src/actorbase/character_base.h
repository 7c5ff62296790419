// The base of the character classes: an actor that also poses its skinned
// model, with the soft-body simulation its body may have and the capsule
// its body is tested with. Abstract: the character classes derive from it.
#pragma once

#include "animation/model_poser.h"
#include "actorbase/actor_base.h"

class CSoftBodySim;

class CCharacterBase : public CActor, public IDeformableModelPoser {
public:
    enum { kFileVersion = 1 };

    CCharacterBase();
    ~CCharacterBase() override;

    const CEntityClassType* getClassType() const override { return &classType; }
    // Registers the abstract class "CCharacterBase" under CActor; it adds
    // no property.
    static void initClass(CEntityClassTypeRegistry* registry);
    static CEntityClassType classType;
    static int fileVersion;

    int getDeadState() override = 0;

    virtual float getCapsuleHeight() { return 0.0f; }
    virtual float getCapsuleRadius() { return 0.0f; }
    virtual bool isJumping() const = 0;
    // True while the character's soft body simulates.
    virtual bool isSoftBodyActive();

    CSoftBodySim* softBody = nullptr;   // made by the character class when it has one
    void* ownedObject = nullptr;        // the character class's, released with it
    // The centre of gravity above the feet and the displacement the body
    // was last asked to make, in the body's frame and in units: the
    // physics world's character contacts read both (CCharacter sets them).
    CVector cogOffset{ 0.0f, 0.0f, 0.0f };
    CVector bodyDisp{ 0.0f, 0.0f, 0.0f };
    // The world displacement the next collision step adds to the root
    // motion (CCharacter::updateBodyForDisp with a time).
    CVector autonomyVector{ 0.0f, 0.0f, 0.0f };
    float factor = 0.25f;               // CCharacter::init sets it back to 0.25
};
