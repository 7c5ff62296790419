/*
 * Connects mirrors, render-to-texture gizmos, wind and conveyor belts to lower libraries through
 * four static tables of functions. Callers need not know the actor classes: each entry finds the
 * manager, the global wind or the actor concerned and forwards the call. Where there is no wind or
 * no belt, the entries do nothing or answer false.
 */
#include "actors/actors_seams.h"

#include "actorbase/physics_owner.h"
#include "actors/conbelt.h"
#include "actors/mirror.h"
#include "actors/rtt_gizmo.h"
#include "actors/wind_actor.h"
#include "gamebase/gamebase.h"
#include "gamebase/gamebase_hooks.h"
#include "physics/world/physics.h"
#include "physics/world/physics_hooks.h"
#include "world/world_hooks.h"

namespace {

const SGizmoScenes kGizmoScenes = {
    [](CDisplayList& list) {
        // The mirrors are added in a statement of their own because C++ does not fix the order in
        // which the operands of + are evaluated.
        const int mirrors = gMirrorGizmoManager->addScenesToDisplayList(list);
        return mirrors + gRTTGizmoManager->addScenesToDisplayList(list);
    },
    CRTTGizmoManager::beginRenderScene,
};

const SGlobalWind kGlobalWind = {
    [](float angle) {
        // A level may have no global wind; the setting is then dropped.
        if (gWind)
            gWind->setHeading(angle);
    },
    [](float angle) {
        if (gWind)
            gWind->setPitch(angle);
    },
    [](float magnitude) {
        if (gWind)
            gWind->setMagnitudeMax(magnitude);
    },
    [](float magnitude) {
        if (gWind)
            gWind->setMagnitudeMin(magnitude);
    },
};

// Only a conveyor belt actor moves what lies on it: any other owner of a
// belt-material geom gets plain contacts.
const SConveyorBelts kConveyorBelts = {
    [](const void* owner, int* direction, float* speed) {
        const CActor* actor = OwnerAsActor(owner);
        // On false, direction and speed are left unwritten, so the caller may use them only after
        // true.
        if (!actor || !actor->isOfTypeHash(CConbelt::classType.getNameHash()))
            return false;
        const CConbelt* belt = static_cast<const CConbelt*>(actor);
        *direction = belt->currentDirection;
        *speed = belt->movementSpeed;
        return true;
    },
};

const SWindActors kWindActors = {
    [](const CActorBase* actor) { return actor->isOfTypeHash(CWindActor::classType.getNameHash()); },
    [](CActorBase* windActor, const CVector& point, CVector* out) {
        // A null actor selects the global wind, which may itself be null; the answer is then false
        // and the output is not written.
        const CWindActor* wind = windActor ? static_cast<CWindActor*>(windActor) : gWind;
        return wind && wind->getWindVel(point, out);
    },
};

} // namespace

void installActorsSeams()
{
    gGizmoScenes.install(&kGizmoScenes);
    gGlobalWind.install(&kGlobalWind);
    gWindActors.install(&kWindActors);
    gConveyorBelts.install(&kConveyorBelts);
}
