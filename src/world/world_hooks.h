// What the level world asks of the libraries after it in the layer order.
//
// The game's views of the frame, first view first: the streaming reads the
// rooms near them and the rooms they see. The game installs it at start-up
// (installGameSeams, game/game_seams.h); the default has no views (a count
// of 0; a view's eye at the origin, unturned).
//
// The game base hears when a room's geometry parts change what is drawn or
// collided with. It installs that at start-up (installGameBaseSeams,
// gamebase/gamebase_seams.h); the default: no one hears.
//
// The actor kinds keep the gizmos whose scenes the views draw into
// textures (the mirrors, the render-to-texture gizmos) and the level's one
// wind, which level scripts steer through the world's script functions. They
// install these at start-up (installActorsSeams, actors/actors_seams.h);
// the defaults add no gizmo scenes to a view and the wind setters do nothing.
#pragma once

#include "core/math/vector.h"
#include "core/seam.h"

class CDisplayList;
class CDisplayListScene;
class CBaseView;
class CRoom;

struct SGameViews {
    int (*count)();
    // The eye of view 0 to count - 1.
    CVector (*position)(int view);
    // The view stops following its actor (a followed character is going).
    void (*stopFollowing)(CBaseView* view);
    // The view's eye: its position and Euler angles.
    void (*eye)(CBaseView* view, CVector* position, CEulerAngles* angles);
    // Shakes view 0 to count - 1 (strength 0 to 1, times in seconds).
    void (*shake)(int view, float strength, float duration, float rampUp, float rampDown);
    // The view's mode (a player's character keeps its view standard, 2).
    void (*setViewMode)(CBaseView* view, int mode);
};

extern TSeam<const SGameViews> gGameViews;

struct SWorldEvents {
    void (*setGeometryPartStatusChanged)(CRoom* room, bool renderChanged, bool collisionChanged);
};

extern TSeam<const SWorldEvents> gWorldEvents;

struct SGizmoScenes {
    // Adds the mirrors' scenes, then the render-to-texture gizmos', to the
    // list; their number.
    int (*addScenesToDisplayList)(CDisplayList& list);
    // Starts drawing a render-to-texture gizmo's scene into its texture.
    void (*beginRenderTargetScene)(const CDisplayListScene& scene);
};

extern TSeam<const SGizmoScenes> gGizmoScenes;

// The level's global wind, steered by the scripts' values; a value out of
// range is refused (CWindActor's setters).
struct SGlobalWind {
    void (*setHeading)(float angle);
    void (*setPitch)(float angle);
    void (*setMagnitudeMax)(float magnitude);
    void (*setMagnitudeMin)(float magnitude);
};

extern TSeam<const SGlobalWind> gGlobalWind;
