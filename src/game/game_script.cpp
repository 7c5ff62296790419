// What level scripts reach of the game object: the message slots' looks,
// the screen fade, and the ends of a level.

#include <string.h>

#include "core/memory/debug_print.h"
#include "game/game.h"
#include "render/resources/mini3d.h"

// Both start at -1, and the level ends below put them back to it: quitLevel the first one alone,
// restartLevel both.
int gSaveGameId = -1;
int gCheckpointId = -1;

// Guards the index into messages. A bad slot is reported with the setter's name and the setter
// then changes nothing.
static bool validSlot(int slot, const char* function)
{
    if (slot >= 0 && slot < kMessageSlots)
        return true;
    debugPrintf("***WARNING*** invalid text message slot %d selected in CGame::%s\n", slot, function);
    return false;
}

void CGame::setMessageColor(int slot, float red, float green, float blue)
{
    if (!validSlot(slot, "setMessageColor"))
        return;
    // Components run from 0 to 1 and alpha is full: 1, 0.5, 0 gives 0xFFFF7F00. Nothing clamps
    // them, and a value above 1 would spill into the next channel.
    messages[slot].colour = 0xFF000000u | (u32)(int)(255.0f * red) << 16 | (u32)(int)(255.0f * green) << 8 |
                            (u32)(int)(255.0f * blue);
}

void CGame::setMessagePosition(int slot, int x, int y, ETextAlignX align)
{
    if (!validSlot(slot, "setMessagePosition"))
        return;
    messages[slot].x = (float)x;
    messages[slot].y = (float)y;
    messages[slot].align = align;
}

void CGame::setMessageSize(int slot, float size)
{
    if (validSlot(slot, "setMessageSize"))
        messages[slot].scale = size;
}

void CGame::setMessageBoxed(int slot, bool boxed)
{
    if (validSlot(slot, "setMessageSize"))
        messages[slot].boxed = boxed;
}

void CGame::setMessageMaxWidth(int slot, float maxWidth)
{
    if (validSlot(slot, "setMessageSize"))
        messages[slot].maxWidth = maxWidth;
}

bool CGame::fade(float opacity, float r, float g, float b, float duration)
{
    // Unlike the message colours, these components run from 0 to 255. Written as positive tests,
    // the checks also refuse NaN.
    auto byte = [](float v) { return v >= 0.0f && v <= 255.0f; };
    if (!byte(opacity) || !byte(r) || !byte(g) || !byte(b) || !(duration >= 0.0f)) {
        debugPrint("WARNING: Invalid parameters to fade()\n");
        return false;
    }
    // Only the target changes; the fade starts from whatever colour is on screen now.
    fadeTarget = (u32)opacity << 24 | (u32)r << 16 | (u32)g << 8 | (u32)b;
    fadeTimeLeft = duration;
    return true;
}

void CGame::advanceScreenFade(float seconds)
{
    // This also catches a duration of 0, so the division below never meets a zero.
    if (fadeTimeLeft <= seconds) {
        fadeColour = fadeTarget;
        fadeTimeLeft = 0.0f;
        return;
    }
    // The share is of the time still left, which keeps the fade linear: alpha going from 0 to 255
    // over 1 second is 63 after a 0.25 step, and the next such step covers a third of the rest.
    float share = seconds / fadeTimeLeft;
    u32 colour = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        float from = (float)((fadeColour >> shift) & 0xFF) / 255.0f;
        float to = (float)((fadeTarget >> shift) & 0xFF) / 255.0f;
        colour |= (u32)((from + (to - from) * share) * 255.0f) << shift;
    }
    fadeColour = colour;
    fadeTimeLeft -= seconds;
}

void CGame::fadeInFromBlack(float seconds)
{
    fadeColour = 0xFF000000u;
    fadeTarget = 0;
    fadeTimeLeft = seconds;
}

void CGame::renderScreenFade()
{
    // With zero alpha the polygon would not show, so none is drawn.
    if (!(fadeColour >> 24) || !gTextPolyDrawer)
        return;
    float x1, y1, x2, y2;
    CMini3D::getWindow(&x1, &y1, &x2, &y2);
    STextPoly poly = {};
    poly.x = x1;
    poly.y = y1;
    poly.width = x2 - x1;
    poly.height = y2 - y1;
    poly.u1 = poly.v1 = 1.0f;
    poly.colour = fadeColour;
    poly.alignX = poly.alignY = 1;
    gTextPolyDrawer->drawPoly(poly);
}

void CGame::quitLevel()
{
    // The chain is asked for with an emptied queue, and gCheckpointId is kept.
    chainToLevel = true;
    clearLevelQueue();
    gSaveGameId = -1;
}

void CGame::restartLevel()
{
    leaveLevel = true;
    gSaveGameId = -1;
    gCheckpointId = -1;
}
