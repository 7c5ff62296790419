/*
 * Gives the core a constant table of two platform functions, passed by its address.
 */
#include "platform/platform_seams.h"

#include "core/core_hooks.h"
#include "platform/gcdvd.h"
#include "platform/system.h"

static const SPlatformHooks kPlatformHooks = {
    showFatalScreen, errorCheckDVDRead,
};

void installPlatformSeams()
{
    gPlatformHooks.install(&kPlatformHooks);
}
