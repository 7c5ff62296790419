/*
 * Works out the safe area from the window's current rectangle on every call, keeping nothing
 * between calls.
 */
#include "render/resources/safe_area.h"

#include "render/resources/mini3d.h"

static void windowSize(float* width, float* height)
{
    float x1, y1, x2, y2;
    CMini3D::getWindow(&x1, &y1, &x2, &y2);
    *width = x2 - x1;
    *height = y2 - y1;
}

int getSafeAreaSizeX()
{
    float w, h;
    windowSize(&w, &h);
    return (int)(0.95f * w);
}

int getSafeAreaSizeY()
{
    float w, h;
    windowSize(&w, &h);
    return (int)(0.84f * h);
}

int getSafeAreaBorderX()
{
    float w, h;
    windowSize(&w, &h);
    return ((int)w - getSafeAreaSizeX()) / 2;
}

// A height of 480 gives 403 and a border of 77 / 2 = 38.
int getSafeAreaBorderY()
{
    float w, h;
    windowSize(&w, &h);
    return ((int)h - getSafeAreaSizeY()) / 2;
}
