// The game's view: the base view's frame with the debug nodes, then the
// level's fog pass and the 2D nodes on top.
#pragma once

#include "render/scene/baseview.h"

class CGameView : public CBaseView {
public:
    void addToDisplayList(CDisplayList& dl) override;
    void renderDisplayList(CDisplayList& dl) override;
    // Places the camera for the frame: at the level's "CameraSpot" actor,
    // looking its way, when the level has one; else behind and above the
    // first hero, looking its way; else where it stood. Its lens is the one
    // the rooms' figures are drawn with, so that they stand in the room.
    void placeCamera();

    // A zoom of 1.6 (focal length / 18).
    static constexpr float kCameraFocalLength = 28.8f;
    // Behind the hero: this far back along its facing, this high above its feet.
    static constexpr float kHeroCameraDistance = 4.0f;
    static constexpr float kHeroCameraHeight = 1.6f;
};

// The game's one view, which the camera places and the frame draws through.
CGameView* getMainGameView();
