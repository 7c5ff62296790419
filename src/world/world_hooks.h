// What the level world asks of the libraries after it in the layer order.
//
// The game's views of the frame, first view first: the streaming reads the
// rooms near them and the rooms they see. The game installs it at start-up
// (installGameSeams, game/game_seams.h); without it there are no views.
//
// The game base hears when a room's geometry parts change what is drawn or
// collided with. It installs that at start-up (installGameBaseSeams,
// gamebase/gamebase_seams.h); without it no one hears.
#pragma once

#include "core/math/vector.h"
#include "core/seam.h"

class CRoom;

struct SGameViews {
    int (*count)();
    // The eye of view 0 to count - 1.
    CVector (*position)(int view);
};

extern TSeam<const SGameViews> gGameViews;

struct SWorldEvents {
    void (*setGeometryPartStatusChanged)(CRoom* room, bool renderChanged, bool collisionChanged);
};

extern TSeam<const SWorldEvents> gWorldEvents;
