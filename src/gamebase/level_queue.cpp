/*
 * Keeps one pending level name in a fixed buffer whose first byte doubles as the flag: zero there
 * means nothing is queued.
 */
#include "gamebase/level_queue.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

char gLevelToLoad[kLevelToLoadLength];

void queueLevel(const char* name)
{
    snprintf(gLevelToLoad, kLevelToLoadLength, "%s", name ? name : "");
}

void queueLevelf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vsnprintf(gLevelToLoad, kLevelToLoadLength, format, args);
    va_end(args);
}

void clearLevelQueue()
{
    gLevelToLoad[0] = 0;
}

bool isLevelQueued()
{
    return gLevelToLoad[0] != 0;
}

const char* queuedLevel()
{
    return gLevelToLoad;
}

bool takeQueuedLevel(char* name)
{
    // The copy comes before the emptying, so the result can be judged from name alone.
    strcpy(name, gLevelToLoad);
    gLevelToLoad[0] = 0;
    return name[0] != 0;
}
