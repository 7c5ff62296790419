/*
 * Builds a view's display list and draws it through CMini3D. createDisplayList empties the list,
 * finds the room that holds visibilityPosition and lets each drawable actor add its own nodes;
 * renderDisplayList then sets up the window and camera and renders the list. The debug names are
 * not part of createDisplayList: a caller adds them afterwards, since filling the list starts by
 * emptying it.
 */
#include "render/scene/baseview.h"

#include <string.h>

#include "framework/actor_base.h"
#include "framework/gamebase.h"
#include "render/resources/mini3d.h"
#include "render/scene/display_list.h"
#include "world/portal_set.h"

bool gDebugShadowMapsEnable;

CBaseView::CBaseView()
{
    CBaseView::reset();
}

CBaseView::~CBaseView() {}

void CBaseView::reset()
{
    position = CVector(0.0f, 0.0f, 0.0f);
    orientation = CEulerAngles(0.0f, 0.0f, 0.0f);
    focalLength = 28.0f;
    focalLengthOverride = 0;
    visibilityPosition = position;
    streamingCinemat = false;
    memset(window, 0, sizeof window);
    roomCount = 0;
}

void CBaseView::applyStreamingCinemat(const CVector& pos, const CEulerAngles& orient)
{
    position = pos;
    visibilityPosition = pos;
    orientation = orient;
}

void CBaseView::setWindow(float x1, float y1, float x2, float y2)
{
    window[0] = x1;
    window[1] = y1;
    window[2] = x2;
    window[3] = y2;
}

void CBaseView::createDisplayList(CDisplayList& list)
{
    list.reset();
    roomCount = 0;
    if (gPortalSet && gPortalSet->isLoaded()) {
        // The lookup uses visibilityPosition, which may differ from the camera's position. A
        // negative result means no room, so roomCount ends as 0 or 1.
        const int room = gPortalSet->findRoomForPoint(visibilityPosition);
        if (room >= 0)
            rooms[roomCount++] = room;
    }
    addToDisplayList(list);
}

void CBaseView::addToDisplayList(CDisplayList& list)
{
    if (!gGameBase)
        return;
    for (int i = 0; i < gGameBase->renderList.count; i++) {
        CActor* actor = gGameBase->renderList.actors[i];
        if (actor && actor->isEnabled() && (actor->flags & kActorFlag_Drawn))
            actor->addToDisplayList(list);
    }
}

void CBaseView::addDebugToDisplayList(CDisplayList& list)
{
    if (!gGameBase || !gGameBase->getDeveloperSwitch(CGameBase::eSwitchShowActorNames))
        return;
    for (int i = 0; i < gGameBase->renderList.count; i++) {
        CActor* actor = gGameBase->renderList.actors[i];
        // Only null entries are skipped, so disabled and undrawn actors get a name too, unlike in
        // addToDisplayList.
        if (!actor)
            continue;
        CDisplayListPrim_Text3DPos prim;
        prim.setDefaults();
        prim.point1 = actor->getWorldBoundsCentre();
        prim.setText(actor->getName());
        list.addPrim(prim);
    }
}

void CBaseView::renderDisplayList(CDisplayList& list)
{
    // An empty or inverted rectangle, such as the zeros reset() leaves, keeps the renderer's
    // current window.
    if (window[2] > window[0] && window[3] > window[1])
        CMini3D::setWindow(window[0], window[1], window[2], window[3]);
    CMini3D::setViewPosition(position);
    CMini3D::setFocalLength(focalLength, (EZoomMethod)focalLengthOverride);
    CMini3D::setViewOrientation(orientation);
    list.renderPrims();
}
