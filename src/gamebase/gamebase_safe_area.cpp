/*
 * Forwards the safe-area queries to the global functions; the leading :: keeps each method from
 * calling itself.
 */
#include "gamebase/gamebase.h"
#include "render/resources/safe_area.h"

int CGameBase::getSafeAreaSizeX() const
{
    return ::getSafeAreaSizeX();
}

int CGameBase::getSafeAreaSizeY() const
{
    return ::getSafeAreaSizeY();
}

int CGameBase::getSafeAreaBorderX() const
{
    return ::getSafeAreaBorderX();
}

int CGameBase::getSafeAreaBorderY() const
{
    return ::getSafeAreaBorderY();
}
