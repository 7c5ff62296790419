/*
 * Fills a joint description with its starting values, derives its world anchor from a model tag,
 * and fails the build if the record's layout moves away from the offsets that compiled scripts
 * use.
 */
#include "actors/joint_data.h"

#include <stddef.h>

static_assert(sizeof(SJointData) == 48, "compiled scripts rely on the record's size");
static_assert(offsetof(SJointData, axis) == 4 && offsetof(SJointData, loStop) == 16 &&
                  offsetof(SJointData, hiStop) == 20 && offsetof(SJointData, stopERP) == 24 &&
                  offsetof(SJointData, stopCFM) == 28 && offsetof(SJointData, wPos) == 32 &&
                  offsetof(SJointData, actor) == 44,
              "compiled scripts rely on the members' offsets");

void SJointData::setDefaults()
{
    type = ePhysicsJointBasic;
    axis = CVector(0.0f, 0.0f, 0.0f);
    loStop = 0.0f;
    hiStop = 0.0f;
    stopERP = 0.8f;
    stopCFM = 0.2f;
    wPos = CVector(0.0f, 0.0f, 0.0f);
    actor = HActor();
}

bool SJointData::setPosFromTag(const CVector& actorPos, const CMatrix& actorRotation, const CXForm* tagToBody)
{
    if (!tagToBody)
        return false;
    // Only the tag's translation counts; its own rotation has no effect on the anchor.
    wPos = actorPos + actorRotation.xformB2I(tagToBody->extractTrans());
    return true;
}
