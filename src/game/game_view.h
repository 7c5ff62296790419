// The game's view: the base view's frame with the debug nodes, then the
// level's fog pass and the 2D nodes on top.
#pragma once

#include "render/scene/baseview.h"

class CGameView : public CBaseView {
public:
    void addToDisplayList(CDisplayList& dl) override;
    void renderDisplayList(CDisplayList& dl) override;
};

// The game's one view, which the camera places and the frame draws through.
CGameView* getMainGameView();
