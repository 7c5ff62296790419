#include "characters/character.h"

#include "framework/entity_class.h"
#include "gamebase/gamebase.h"
#include "physics/core/joint.h"

void CCharacter::computeCog()
{
    cogOffset = CVector(0.0f, 0.5f * getCapsuleHeight(), 0.0f);
}

void CCharacter::updateBodyForDisp(CVector& displacement)
{
    bodyDisp = displacement;
}

void CCharacter::processNotifyContactCallBack(const phJointContactGroup* contacts)
{
    static const u32 kPlatformHash = CEntityClassTypeRegistry::computeHash("CPlatform");
    if (!contacts)
        return;
    phGeom* geoms[2] = { contacts->geom1, contacts->geom2 };
    for (phGeom* g : geoms) {
        CActor* other = g ? GeomGetActor(g) : nullptr;
        if (!other || other == this || !other->isOfTypeHash(kPlatformHash))
            continue;
        phBody* body = other->getPhysBody(nullptr);
        if (!body)
            continue;
        const float seconds = gGameBase ? gGameBase->frameSeconds : 1.0f / 30.0f;
        platformTurn = BodyGetAngularVel(body)[1] * seconds;
        float v[3];
        BodyGetPointVel(body, pos.x, pos.y, pos.z, v);
        platformVelocity = CVector(v[0], v[1], v[2]);
        return;
    }
}
