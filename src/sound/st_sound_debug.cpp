/*
 * Lays out a debug page as a cursor that moves down the screen. The constructor works out the
 * scale, the starting corner and the line height; title and the value methods draw at the cursor
 * and step it down, while text draws on the current line and leaves it there.
 */
#include "sound/st_sound_debug.h"

#include "core/text/text_font.h"
#include "render/resources/mini3d.h"
#include "render/resources/safe_area.h"
#include "render/scene/editor_tools.h"
#include "sound/st_sound_device.h"

namespace {

const float kLayoutWidth = 1280.0f;
const float kValueColumn = 400.0f;

} // namespace

CSoundDebugPage::CSoundDebugPage(CDisplayList* displayList) : list(displayList), font(gEdFont)
{
    float x1, y1, x2, y2;
    CMini3D::getWindow(&x1, &y1, &x2, &y2);
    // Horizontal layout units follow the window: 640 pixels wide gives a scale of 0.5 and puts the
    // value column 200 pixels from the page's edge.
    scale = (x2 - x1) / kLayoutWidth;
    x = getSafeAreaBorderX();
    y = getSafeAreaBorderY();
    lineHeight = font ? (int)((float)font->getNominalHeight() * font->getScale()) : 0;
    // Without a usable font height the cursor would not advance and lines would overprint each
    // other.
    if (lineHeight <= 0)
        lineHeight = 16;
}

void CSoundDebugPage::title(const char* text)
{
    gSoundDevice->renderText(list, x, y, font, kTitleColour, kStyleFlags, "%s", text);
    newLine();
}

void CSoundDebugPage::line(u32 colour, const char* label, const char* format, va_list args)
{
    gSoundDevice->renderText(list, x, y, font, kTextColour, kStyleFlags, "%s", label);
    // args is used up by this call, so it can be formatted only once per va_start.
    gSoundDevice->vrenderText(list, x + scaled(kValueColumn), y, font, colour, kStyleFlags, format, args);
    newLine();
}

void CSoundDebugPage::value(const char* label, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    line(kTextColour, label, format, args);
    va_end(args);
}

void CSoundDebugPage::valueIn(u32 colour, const char* label, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    line(colour, label, format, args);
    va_end(args);
}

void CSoundDebugPage::text(int column, u32 colour, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    gSoundDevice->vrenderText(list, x + scaled((float)column), y, font, colour, kStyleFlags, format, args);
    va_end(args);
}
