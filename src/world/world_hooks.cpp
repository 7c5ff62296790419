#include "world/world_hooks.h"

TSeam<const SGameViews> gGameViews("gGameViews", "game");
TSeam<const SWorldEvents> gWorldEvents("gWorldEvents", "gamebase");
TSeam<const SGizmoScenes> gGizmoScenes("gGizmoScenes", "actors");
TSeam<const SGlobalWind> gGlobalWind("gGlobalWind", "actors");
