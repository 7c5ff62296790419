#include "game/game_view.h"

#include "world/portal_set.h"

static CGameView theMainGameView;

CGameView* getMainGameView()
{
    return &theMainGameView;
}

void CGameView::addToDisplayList(CDisplayList& dl)
{
    CBaseView::addToDisplayList(dl);
    addDebugToDisplayList(dl);
}

void CGameView::renderDisplayList(CDisplayList& dl)
{
    CBaseView::renderDisplayList(dl);
    gPortalSet->renderFog();
    // The debug primitives are drawn through the main camera.
    dl.scenes[0].setCameraToMini3D();
    dl.renderPrims();
    renderDisplayList2D(dl);
}
