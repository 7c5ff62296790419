/*
 * Gives each seam a default table in which every entry can be called, so world code may call
 * through a seam before another library has installed its own.
 */
#include "world/world_hooks.h"

namespace {

// eye() writes both outputs even with no views, so a caller does not go on to read an unset
// position or angle.
const SGameViews kNoViews = {
    []() { return 0; },
    [](int) { return CVector(0.0f, 0.0f, 0.0f); },
    [](CBaseView*) {},
    [](CBaseView*, CVector* position, CEulerAngles* angles) {
        *position = CVector(0.0f, 0.0f, 0.0f);
        *angles = CEulerAngles(0.0f, 0.0f, 0.0f);
    },
    [](int, float, float, float, float) {},
    [](CBaseView*, int) {},
};

const SWorldEvents kNoListener = {
    [](CRoom*, bool, bool) {},
};

const SGizmoScenes kNoGizmos = {
    [](CDisplayList&) { return 0; },
    [](const CDisplayListScene&) {},
};

const SGlobalWind kNoWind = {
    [](float) {},
    [](float) {},
    [](float) {},
    [](float) {},
};

} // namespace

TSeam<const SGameViews> gGameViews("gGameViews", "game", &kNoViews);
TSeam<const SWorldEvents> gWorldEvents("gWorldEvents", "gamebase", &kNoListener);
TSeam<const SGizmoScenes> gGizmoScenes("gGizmoScenes", "actors", &kNoGizmos);
TSeam<const SGlobalWind> gGlobalWind("gGlobalWind", "actors", &kNoWind);
