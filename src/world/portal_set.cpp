#include "world/portal_set.h"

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
