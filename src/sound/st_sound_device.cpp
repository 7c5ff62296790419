/*
 * Gives sound devices their shared 2D drawing for debug pages. Each operation fills a primitive on
 * the stack and either adds it to the given display list or draws it at once, so callers use the
 * same calls in both cases.
 */
#include "sound/st_sound_device.h"

#include <stdio.h>

#include "render/scene/display_list.h"
#include "render/scene/display_list_prim.h"

void CSoundDevice::renderText(CDisplayList* list, int x, int y, ITextFont* font, u32 colour, u32 flags,
                              const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // A variable argument list cannot be passed on as it stands, so it goes through the va_list
    // form, which CSoundDebugPage also calls directly.
    vrenderText(list, x, y, font, colour, flags, format, args);
    va_end(args);
}

void CSoundDevice::vrenderText(CDisplayList* list, int x, int y, ITextFont* font, u32 colour, u32 flags,
                               const char* format, va_list args)
{
    CDisplayListPrim_Text2D text;
    text.setDefaults();
    text.font = font;
    text.colour = colour;
    // The flags argument is used as a shadow colour, not as a set of bits.
    text.shadowColour = flags;
    text.x = x;
    text.y = y;
    // Names from the disc reach the format: the text is cut, never overrun.
    vsnprintf(text.text, sizeof text.text, format, args);
    if (list)
        list->addPrim2D(text, kDisplayListPrim2DLayer);
    else
        drawPrim2D(text);
}

void CSoundDevice::renderGauge(CDisplayList* list, int x1, int y1, int x2, int y2, float fraction, u32 colour)
{
    CDisplayListPrim_Gauge2D gauge;
    gauge.setDefaults();
    gauge.x1 = x1;
    gauge.y1 = y1;
    gauge.x2 = x2;
    gauge.y2 = y2;
    // The fraction goes in unclamped; limiting it is left to the primitive.
    gauge.value = fraction;
    gauge.outlineColour = 0xFFFFFFFFu;
    gauge.backgroundColour = 0xFF000000u;
    gauge.barColour = colour;
    if (list)
        list->addPrim2D(gauge, kDisplayListPrim2DLayer);
    else
        drawPrim2D(gauge);
}

void CSoundDevice::renderBox(CDisplayList* list, int x1, int y1, int x2, int y2, u32 colour)
{
    CDisplayListPrim_BoxOutline2D box;
    box.setDefaults();
    box.x1 = x1;
    box.y1 = y1;
    box.x2 = x2;
    box.y2 = y2;
    box.colour = colour;
    // The primitive is a local, so it must not be referred to after this call returns.
    if (list)
        list->addPrim2D(box, kDisplayListPrim2DLayer);
    else
        drawPrim2D(box);
}
