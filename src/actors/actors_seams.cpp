#include "actors/actors_seams.h"

#include "actors/mirror.h"
#include "actors/rtt_gizmo.h"
#include "actors/wind_actor.h"
#include "world/world_hooks.h"

namespace {

const SGizmoScenes kGizmoScenes = {
    [](CDisplayList& list) {
        const int mirrors = gMirrorGizmoManager->addScenesToDisplayList(list);
        return mirrors + gRTTGizmoManager->addScenesToDisplayList(list);
    },
    [](const CMirrorGizmo& mirror) { return mirror.getTextureIndex(); },
    [](const CMirrorGizmo& mirror) { return mirror.getPlaneNormal(); },
    [](const CMirrorGizmo& mirror) { return mirror.getPlaneOffset(); },
    CRTTGizmoManager::beginRenderScene,
};

const SGlobalWind kGlobalWind = {
    [](float angle) {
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

} // namespace

void installActorsSeams()
{
    gGizmoScenes.install(&kGizmoScenes);
    gGlobalWind.install(&kGlobalWind);
}
