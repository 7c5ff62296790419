// The character class every walking character derives from: the collision
// capsule its body is tested with, the centre of gravity and the
// displacement the physics world's character contacts read, and riding the
// platforms it stands on. Abstract: the character kinds derive from it.
#pragma once

#include "core/math/vector.h"
#include "actorbase/character_base.h"

struct phJointContactGroup;

class CCharacter : public CCharacterBase {
public:
    float getCapsuleHeight() override { return capsuleHeight; }
    float getCapsuleRadius() override { return capsuleRadius; }
    // The centre of gravity above the feet, body frame: (0, half the
    // capsule's height, 0).
    void computeCog();
    const CVector& getCog() const { return cogOffset; }
    // The displacement the body is asked to make this frame; a non-zero x
    // or z tells the contacts the character is walking.
    void updateBodyForDisp(CVector& displacement);
    const CVector& getBodyDisp() const { return bodyDisp; }
    // The contact callback of the character's geoms: standing on a platform
    // with a body, the character takes the platform's turn about the
    // vertical for the frame (radians) and its velocity under the character
    // (units per second), which its movement applies.
    void processNotifyContactCallBack(const phJointContactGroup* contacts);
    float getPlatformTurn() const { return platformTurn; }
    const CVector& getPlatformVelocity() const { return platformVelocity; }

    float capsuleHeight = 6.0f;
    float capsuleRadius = 1.0f;

private:
    float platformTurn = 0.0f;
    CVector platformVelocity{ 0.0f, 0.0f, 0.0f };
};
