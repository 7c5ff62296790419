/*
 * Links each seam into one list as it is constructed, so that requireSeams can walk them all and
 * stop at the first without an installed object.
 */
#include "core/seam.h"

#include "core/memory/gtfo.h"

// A constant initial value, so it is null before any seam's constructor runs, in whatever order
// the globals are made.
CSeam* CSeam::first = nullptr;

CSeam::CSeam(const char* name, const char* installer) : name(name), installer(installer), next(first)
{
    first = this;
}

void CSeam::missing() const
{
    GTFO("The seam %s is used before the %s library installed it", name, installer);
}

void requireSeams()
{
    for (const CSeam* seam = CSeam::getFirst(); seam; seam = seam->getNext())
        if (!seam->isInstalled())
            GTFO("The %s library did not install the seam %s at start-up", seam->getInstaller(), seam->getName());
}
