/*
 * Places the one main view's camera and draws its frame in layers: the base view's nodes, then the
 * fog, then the 2D nodes, which the fog must not cover.
 */
#include "game/game_view.h"

#include "core/math/mathutil.h"
#include "framework/actor_base.h"
#include "framework/gamebase.h"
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

void CGameView::placeCamera()
{
    focalLength = kCameraFocalLength;
    CActor* spot = gGameBase ? gGameBase->findActorByName("CameraSpot") : nullptr;
    if (spot) {
        position = spot->getPos();
        angles = spot->getOrient();
        return;
    }
    // Only the heading is taken, so a leaning hero doesn't tip the camera, which stands 4 units
    // back and 1.6 up.
    if (CActor* hero = gHeroList[0]) {
        const CEulerAngles facing(0.0f, hero->getOrient().heading, 0.0f);
        position = hero->getPos() - orient2Delta(facing) * kHeroCameraDistance +
                   CVector(0.0f, kHeroCameraHeight, 0.0f);
        angles = facing;
    }
}
