#include "world/portal_set.h"

#include "framework/actor_base.h"

static CPortalSet thePortalSet;
CPortalSet* gPortalSet = &thePortalSet;

CPortalSet::CPortalSet() : initialised(false), loaded(false) {}

void CPortalSet::init()
{
    initialised = true;
}

void CPortalSet::kill()
{
    unload();
    initialised = false;
}

void CPortalSet::unload()
{
    loaded = false;
}

void CPortalSet::putActorIntoBsp(CActorBase* actor)
{
    if (actor->bspNode >= 0)
        removeActorFromBsp(actor);
    actor->bspNode = 0;
    actor->room = findRoomForPoint(actor->boundsCenter);
    actor->roomCount = 0;
    if (actor->room >= 0)
        actor->rooms[actor->roomCount++] = actor->room;
}

void CPortalSet::removeActorFromBsp(CActorBase* actor)
{
    actor->bspNode = -1;
}

int CPortalSet::findRoomForPoint(const CVector&) const
{
    return -1;
}

int CPortalSet::collisionDetection(CCollisionInfo&)
{
    return 0;
}
