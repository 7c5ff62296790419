#include "console/hbm.h"

#include <string.h>

#include <mutex>

#include "console/font.h"
#include "console/gx.h"
#include "console/host_input.h"
#include "console/sc.h"

namespace {

SHBMHostState gState;

// The boxes from top to bottom and the outcome each stands for.
const s32 kBoxes[3] = { kHBMSelectReturnToGame, kHBMSelectReset, kHBMSelectReturnToMenu };

// The boxes' labels in the console languages (ISO 8859-1), by outcome:
// back to the game, the system menu, a reset. Japanese, which the console
// font here cannot draw, shows the English ones.
const char* const kLabels[7][3] = {
    { "Continue", "System Menu", "Reset" },                       // ja
    { "Continue", "System Menu", "Reset" },                       // en
    { "Weiter", "Systemmen\xFC", "Neu starten" },                  // de
    { "Continuer", "Menu syst\xE8me", "R\xE9initialiser" },        // fr
    { "Continuar", "Men\xFA del sistema", "Reiniciar" },           // es
    { "Continua", "Menu di sistema", "Riavvia" },                 // it
    { "Doorgaan", "Systeemmenu", "Opnieuw opstarten" },           // nl
};

// The console font, laid out once in storage of the menu's own (the work
// memory the caller hands over may be small).
alignas(32) u8 gFontData[OS_FONT_SIZE_ANSI];
std::once_flag gFontOnce;

const OSFontHeader* menuFont()
{
    std::call_once(gFontOnce, [] { OSInitFont((OSFontHeader*)gFontData); });
    return (const OSFontHeader*)gFontData;
}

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

// One line of text centred on (x, y), a font pixel a unit: a quad for each
// character, textured from its cell of the font's sheet.
void label(const OSFontHeader* font, const char* text, f32 x, f32 y, u8 level)
{
    int width = 0;
    for (const char* p = text; *p;) {
        s32 advance;
        p = OSGetFontWidth(p, &advance);
        width += advance;
    }
    f32 left = x - width / 2.0f;
    const f32 top = y + font->cellHeight / 2.0f, bottom = top - font->cellHeight;
    const f32 sheetWidth = font->sheetWidth, sheetHeight = font->sheetHeight;
    for (const char* p = text; *p;) {
        void* image;
        s32 cellX, cellY, advance;
        p = OSGetFontTexture(p, &image, &cellX, &cellY, &advance);
        const f32 s0 = cellX / sheetWidth, s1 = (cellX + font->cellWidth) / sheetWidth;
        const f32 t0 = cellY / sheetHeight, t1 = (cellY + font->cellHeight) / sheetHeight;
        const f32 right = left + font->cellWidth;
        const f32 corners[4][4] = {
            { left, top, s0, t0 }, { right, top, s1, t0 }, { right, bottom, s1, t1 }, { left, bottom, s0, t1 },
        };
        GXBegin(GX_QUADS, GX_VTXFMT4, 4);
        for (const auto& c : corners) {
            GXPosition2f32(c[0], c[1]);
            GXColor3u8(level, level, level);
            GXTexCoord2f32(c[2], c[3]);
        }
        GXEnd();
        left += advance;
    }
}

// The labels, drawn with the font sheet as an intensity texture whose
// intensity is also the coverage; the caller's untextured state is put back
// afterwards.
void labels(const f32* centres, int count)
{
    const OSFontHeader* font = menuFont();
    GXTexObj sheet;
    GXInitTexObj(&sheet, (const u8*)font + font->sheetImage, font->sheetWidth, font->sheetHeight, GX_TF_I4,
                 GX_CLAMP, GX_CLAMP, GX_FALSE);
    GXInitTexObjLOD(&sheet, GX_NEAR, GX_NEAR, 0.0f, 0.0f, 0.0f, GX_FALSE, GX_FALSE, GX_ANISO_1);
    GXLoadTexObj(&sheet, GX_TEXMAP0);
    GXSetVtxAttrFmt(GX_VTXFMT4, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
    GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
    GXSetNumTexGens(1);
    GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
    GXSetTevOp(GX_TEVSTAGE0, GX_MODULATE);
    GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_CLEAR);

    const u32 language = (u32)gState.info.region < 7 ? (u32)gState.info.region : (u32)SC_LANG_ENGLISH;
    for (int i = 0; i < count; i++) {
        // Dark on the lit box, light on the others.
        const u8 level = i == gState.highlight ? 16 : 240;
        label(font, kLabels[language][kBoxes[i]], 0.0f, centres[i], level);
    }

    GXSetVtxDesc(GX_VA_TEX0, GX_NONE);
    GXSetNumTexGens(0);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
    GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
    GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_CLEAR);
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
    f32 centres[3];
    for (int i = 0; i < 3; i++) {
        f32 top = 90.0f - i * 90.0f;
        bool lit = i == gState.highlight && !gState.blackOut;
        u8 level = (u8)((lit ? 220 : 110) * fade);
        box(-160, top - 30, 160, top + 30, level, level, (u8)(level + 30 * fade));
        centres[i] = top;
    }
    if (!gState.blackOut)
        labels(centres, 3);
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
