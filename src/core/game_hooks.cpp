/*
 * Forwards the core's questions to the game base's table and, while none is installed, answers
 * neutrally: no quit, zero time, no mapping.
 */
#include "core/game_hooks.h"

#include "core/io/package.h"
#include "core/text/tagged_text.h"
#include "core/timefact.h"

TSeam<const SGameHooks> gGameHooks("gGameHooks", "gamebase");

bool gameQuitRequested()
{
    // The seam is tested first because this table has no default.
    return gGameHooks && gGameHooks->quitRequested();
}

void gameUpdateLevelIndicator(const char* text)
{
    if (gGameHooks)
        gGameHooks->updateLevelIndicator(text);
}

float getUnscaledFrameTime()
{
    return gGameHooks ? gGameHooks->unscaledFrameTime() : 0.0f;
}

int getAxisMappingForTaggedText(const char* tag)
{
    return gGameHooks ? gGameHooks->axisMappingForTag(tag) : -1;
}

int getButtonMappingForTaggedText(const char* tag)
{
    return gGameHooks ? gGameHooks->buttonMappingForTag(tag) : -1;
}
