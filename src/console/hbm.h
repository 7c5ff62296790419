// The console's HOME-button menu library (HBM). The host's is a minimal menu
// with the console menu's entry points and its three outcomes: back to the
// game, the system menu, or a reset. Its choice comes from the input script
// ("home continue|menu|reset", console/host_input.h) or from the remote: up
// and down move the highlight, A chooses, and B or HOME go back to the game.
// It draws three boxes with GX in the state the caller set up (positions as
// two floats and an RGB colour, vertex format 4, an orthographic projection
// of 608 x 456 units centred on the origin), each labelled with its outcome
// ("Continue", "Reset", "System Menu" from the top, in the console language
// given as the region) in the console's font; for the labels it textures
// with the font sheet on map 0 and blends, and puts that state back after.
#pragma once

#include "console/kpad.h"
#include "console/types.h"

// The outcome of HBMCalc and HBMGetSelectBtnNum.
enum {
    kHBMSelectNone = -1,        // the menu is still open
    kHBMSelectReturnToGame = 0,
    kHBMSelectReturnToMenu = 1,
    kHBMSelectReset = 2,
};

// What the menu is made from: its files (layout archive, speaker sounds,
// message table, configuration), its work memory and a few settings.
struct HBMDataInfo {
    void* layoutBuf;
    void* spkSeBuf;
    void* msgBuf;
    void* configBuf;
    void* mem;               // work memory, memSize bytes
    void* soundCallback;     // unused here
    s32 backFlag;
    s32 region;              // the console language
    s32 cursor;
    s32 messageFlag;
    u32 configBufSize;
    u32 memSize;
    f32 frameDelta;
    f32 adjustX;             // horizontal stretch of the layout
    f32 adjustY;
    s32 reserved;
};

// The remotes' samples of the frame; null for a channel the menu must ignore.
struct HBMControllerData {
    KPADStatus* kpad[4];
};

// False when the record has no work memory.
BOOL HBMCreate(const HBMDataInfo* info);
void HBMDelete();
void HBMInit();
// One frame of the menu: the choice once made (kHBMSelect*), else kHBMSelectNone.
s32  HBMCalc(const HBMControllerData* controllers);
void HBMDraw();
s32  HBMGetSelectBtnNum();
// Whether the remotes were paired anew while the menu was open (never here).
BOOL HBMIsReassignedControllers();
// Fades the menu out before a reset.
void HBMStartBlackOut();
void HBMCreateSound(void* soundData, void* buffer, u32 size);
void HBMDeleteSound();
void HBMUpdateSound();

// ---- Host side -------------------------------------------------------------------
struct SHBMHostState {
    bool created;
    bool soundCreated;
    bool blackOut;
    s32 highlight;       // the box the remote points at
    s32 selection;
    int frames;          // HBMCalc calls since HBMInit
    HBMDataInfo info;    // as given to HBMCreate
};
const SHBMHostState& hbmHostState();
