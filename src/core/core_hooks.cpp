#include "core/core_hooks.h"

#include "console/dvd.h"
#include "console/os.h"
#include "core/io/package.h"
#include "core/text/tagged_text.h"
#include "core/timefact.h"

namespace {

int readDrive(DVDFileInfo* file, void* buffer, int size, int offset)
{
    // Rounds down to whole 32-byte blocks: 100 becomes 96. A negative size stays negative, so the
    // test below still catches it.
    size &= ~31;
    if (size < 0 || !file)
        return -1;
    const int got = DVDRead(file, buffer, size, offset);
    return got < 0 ? -1 : got;
}

const SPlatformHooks kNoPlatform = {
    [](const char*) {},
    readDrive,
};

const SGameHooks kNoGameBase = {
    []() { return false; },
    [](const char*) {},
    []() { return 0.0f; },
    []() { return 0.0f; },
    []() {},
    [](const char*) { return -1; },
    [](const char*) { return -1; },
};

const SFatalErrorEcho kNoFatalErrorEcho = {
    [](const char*, const char*, int) {},
};

} // namespace

TSeam<const SPlatformHooks> gPlatformHooks("gPlatformHooks", "platform", &kNoPlatform);
TSeam<const SGameHooks> gGameHooks("gGameHooks", "gamebase", &kNoGameBase);
TSeam<const SScriptMachineCalls> gScriptMachine("gScriptMachine", "framework");
TSeam<const SFatalErrorEcho> gFatalErrorEcho("gFatalErrorEcho", "render", &kNoFatalErrorEcho);

void reportError(const char* text)
{
    // The default returns from this call, and OSFatal then keeps the promise not to return.
    gPlatformHooks->showFatalScreen(text);
    OSFatal(GXColor{ 255, 255, 255, 255 }, GXColor{ 0, 0, 0, 255 }, text);
}

int readDiscChecked(DVDFileInfo* file, void* buffer, int size, int offset)
{
    return gPlatformHooks->readDisc(file, buffer, size, offset);
}

bool gameQuitRequested()
{
    return gGameHooks->quitRequested();
}

void gameUpdateLevelIndicator(const char* text)
{
    gGameHooks->updateLevelIndicator(text);
}

float getUnscaledFrameTime()
{
    return gGameHooks->unscaledFrameTime();
}

int getAxisMappingForTaggedText(const char* tag)
{
    return gGameHooks->axisMappingForTag(tag);
}

int getButtonMappingForTaggedText(const char* tag)
{
    return gGameHooks->buttonMappingForTag(tag);
}
