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
    renderDisplayList2D(dl);
}
