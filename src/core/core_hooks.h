// The seams of the engine core: what it asks of the libraries above it.
// Each table's comment says which library installs it at start-up and what
// the core answers while it is not installed (its own tests, the tools that
// link only the core).
#pragma once

#include "console/types.h"
#include "core/seam.h"

struct DVDFileInfo;

// ---- The platform layer ---------------------------------------------------------------
// The screen the fatal exit ends in and disc reads that show the disc-error
// screens until they succeed. The platform installs its functions at start-up
// (installPlatformSeams, platform/platform_seams.h). Without them the fatal
// exit ends in the console's fatal screen at once and a disc read fails when
// the drive fails.
struct SPlatformHooks {
    // Shows the text on the platform's fatal screen; does not return.
    // Default: returns, and the console's fatal screen shows the text.
    void (*showFatalScreen)(const char* text);
    // A synchronous read of size bytes (rounded down to a multiple of 32) at
    // offset: the number of bytes read, or -1. Default: one plain read of the
    // drive.
    int (*readDisc)(DVDFileInfo* file, void* buffer, int size, int offset);
};

extern TSeam<const SPlatformHooks> gPlatformHooks;

// Shows the text on the fatal screen; never returns.
[[noreturn]] void reportError(const char* text);
// The disc read of gPlatformHooks.
int readDiscChecked(DVDFileInfo* file, void* buffer, int size, int offset);

// ---- The game base --------------------------------------------------------------------
// Whether the program is to quit, a chance to keep the load screen alive, the
// frame's times and a new start of the frame clock, and the controls mapped
// to the logical controls that texts name. The game base installs its answers
// at start-up (installGameBaseSeams, gamebase/gamebase_seams.h); the default
// gives the answers the code gave while there was no game object.
struct SGameHooks {
    // True once the program is to quit (gQuitFlag). Default: false.
    bool (*quitRequested)();
    // Called while long loads run (CGameBase::updateLevelIndicator). Default:
    // nothing.
    void (*updateLevelIndicator)(const char* text);
    // The frame's simulation step in seconds (CGameBase::frameSeconds).
    // Default: 0.
    float (*frameSeconds)();
    // The frame's time after the clamp of the frame step and before any time
    // factor, in seconds (CGameBase::unscaledFrameTime). Default: 0.
    float (*unscaledFrameTime)();
    // The frame clock starts again, so that a long pause is not one frame
    // (CGameBase::initFrameTime). Default: nothing.
    void (*restartFrameClock)();
    // The physical axis or button mapped to the logical control whose parser
    // tag ("@@name@@") is given, for player 0; -1 when none. Default: -1.
    int (*axisMappingForTag)(const char* tag);
    int (*buttonMappingForTag)(const char* tag);
};

extern TSeam<const SGameHooks> gGameHooks;

// What the hooks answer.
bool gameQuitRequested();
void gameUpdateLevelIndicator(const char* text);

// ---- The script machine ---------------------------------------------------------------
// The declaring functions of script bindings (core/script_binding.h). The
// script machine (framework/dromel.h) installs them at start-up
// (installFrameworkSeams, framework/framework_seams.h). No default:
// declaring before it is installed is fatal.
typedef void (*ScriptNativeFunction)(void* argumentBlock);

struct SScriptMachineCalls {
    void (*exportClass)(const char* name, const char* baseName, int size);
    void (*exportMemberVariable)(const char* className, const char* declaration, int offset);
    void (*exportNativeFunction)(const char* className, const char* declaration, ScriptNativeFunction proxy);
    void (*exportEnum)(const char* name);
    void (*exportEnumValue)(const char* enumName, const char* valueName, int value);
    void (*nativeFunctionException)(const char* message, int code);
    bool (*isKnownAddress)(u32 address, int size);
};

extern TSeam<const SScriptMachineCalls> gScriptMachine;

// ---- The editor tools -----------------------------------------------------------------
// Their print of a fatal error, before the fatal screen shows it: installed
// by the renderer's start-up (installRenderSeams, render/render_seams.h).
// Default: nothing more is printed.
struct SFatalErrorEcho {
    void (*printFatalError)(const char* report, const char* sourceFile, int sourceLine);
};
extern TSeam<const SFatalErrorEcho> gFatalErrorEcho;
