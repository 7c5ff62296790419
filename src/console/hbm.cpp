#include "console/hbm.h"

#include <string.h>

#include "console/gx.h"
#include "console/host_input.h"

namespace {

SHBMHostState gState;

// The boxes from top to bottom and the outcome each stands for.
const s32 kBoxes[3] = { kHBMSelectReturnToGame, kHBMSelectReset, kHBMSelectReturnToMenu };

void box(f32 x0, f32 y0, f32 x1, f32 y1, u8 r, u8 g, u8 b)
{
    GXBegin(GX_QUADS, GX_VTXFMT4, 4);
    GXPosition2f32(x0, y0);
    GXColor3u8(r, g, b);
    GXPosition2f32(x1, y0);
    GXColor3u8(r, g, b);
    GXPosition2f32(x1, y1);
    GXColor3u8(r, g, b);
    GXPosition2f32(x0, y1);
    GXColor3u8(r, g, b);
    GXEnd();
}

} // namespace

BOOL HBMCreate(const HBMDataInfo* info)
{
    if (!info || !info->mem)
        return FALSE;
    memset(&gState, 0, sizeof gState);
    gState.info = *info;
    gState.created = true;
    return TRUE;
}

void HBMDelete()
{
    gState.created = false;
}

void HBMInit()
{
    gState.highlight = 0;
    gState.selection = kHBMSelectNone;
    gState.frames = 0;
    gState.blackOut = false;
}

s32 HBMCalc(const HBMControllerData* controllers)
{
    if (!gState.created)
        return kHBMSelectNone;
    gState.frames++;
    if (gState.selection != kHBMSelectNone)
        return gState.selection;
    hostInputUpdate();
    int scripted = hostInputTakeHomeChoice();
    if (scripted != kHostHomeNone) {
        gState.selection = scripted;
        return scripted;
    }
    for (int c = 0; controllers && c < 4; c++) {
        const KPADStatus* s = controllers->kpad[c];
        if (!s)
            continue;
        // The first frame only sees the press that opened the menu.
        if (gState.frames == 1)
            continue;
        if (s->trig & (kRemoteB | kRemoteHome))
            gState.selection = kHBMSelectReturnToGame;
        else if (s->trig & kRemoteA)
            gState.selection = kBoxes[gState.highlight];
        else if (s->trig & kRemoteUp)
            gState.highlight = (gState.highlight + 2) % 3;
        else if (s->trig & kRemoteDown)
            gState.highlight = (gState.highlight + 1) % 3;
        if (gState.selection != kHBMSelectNone)
            break;
    }
    return gState.selection;
}

void HBMDraw()
{
    if (!gState.created)
        return;
    // The menu draws both windings.
    GXSetCullMode(GX_CULL_NONE);
    // A dark band over the game, and the three boxes with the highlight lit.
    u8 fade = gState.blackOut ? 0 : 1;
    box(-304, -228, 304, 228, 0, 0, (u8)(24 * fade));
    for (int i = 0; i < 3; i++) {
        f32 top = 90.0f - i * 90.0f;
        bool lit = i == gState.highlight && !gState.blackOut;
        u8 level = (u8)((lit ? 220 : 110) * fade);
        box(-160, top - 30, 160, top + 30, level, level, (u8)(level + 30 * fade));
    }
}

s32 HBMGetSelectBtnNum()
{
    return gState.selection;
}

BOOL HBMIsReassignedControllers()
{
    return FALSE;
}

void HBMStartBlackOut()
{
    gState.blackOut = true;
}

void HBMCreateSound(void*, void*, u32)
{
    gState.soundCreated = true;
}

void HBMDeleteSound()
{
    gState.soundCreated = false;
}

void HBMUpdateSound()
{
}

const SHBMHostState& hbmHostState()
{
    return gState;
}
