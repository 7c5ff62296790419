#include "world/world_hooks.h"

TSeam<const SGameViews> gGameViews("gGameViews", "game");
TSeam<const SWorldEvents> gWorldEvents("gWorldEvents", "gamebase");
