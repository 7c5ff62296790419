/*
 * Carries the platform screens' drawing to the renderer through a table of functions, gScreenDraw.
 * A frame runs clear, then a sheet selection and quads, with text between beginText and endText,
 * then flip. The functions in the table check rendererBound at each call, so the table may be used
 * before start-up and begins to draw once the renderer is bound.
 */
#include "platform/screendraw.h"

#include "console/host.h"
#include "console/vi.h"
#include "platform/buttonsheet.h"
#include "platform/gx/renderer_state.h"
#include "platform/gx/wiirend.h"
#include "platform/platform_hooks.h"
#include "platform/system.h"

// Each operation goes to the renderer once it is bound and started; before
// that (early start-up, tests) nothing is drawn and the flip only keeps time.
namespace {

bool rendererBound()
{
    return APImode && pAPIDLLtoggle;
}

// The 640 by 480 fallback gives layout a usable size before the renderer is bound.
int screenWidth()
{
    return rendererBound() ? PIXX : 640;
}

int screenHeight()
{
    return rendererBound() ? PIXY : 480;
}

void reset()
{
    if (!rendererBound())
        return;
    wiiReInit(false);
    rendererInvalidateAllTextureStages();
}

void clear()
{
    if (!rendererBound())
        return;
    rendererBeginScene();
    APIDLLsetFog(0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f);
    // Quick clear is switched off for this one clear, and the earlier setting is put back after
    // it.
    const bool quick = getQuickClear();
    setQuickClear(false);
    APIDLLclear(3, 0xFF000000);
    setQuickClear(quick);
}

// Both sheets are 4-bit images over the screens' 16-colour palette.
void selectImage(void* image, int width, int height)
{
    APIDLLsetClut(16, 0, screenPalette());
    APIDLLsetMemoryTextureInPlace(0, image, width, height);
    APIDLLsetSrcBlend(0);
    APIDLLsetDestBlend(0);
}

void selectFontSheet(void* sheet, OSFontHeader* header)
{
    if (rendererBound())
        selectImage(sheet, header->sheetWidth, header->sheetHeight);
}

void selectButtons()
{
    if (!rendererBound())
        return;
    // On a hit selectCached has chosen the texture itself, which leaves just the blend codes that
    // selectImage would otherwise set.
    if (gButtonPictures->selectCached(0)) {
        APIDLLsetSrcBlend(0);
        APIDLLsetDestBlend(0);
        return;
    }
    selectImage((void*)buttonSheet(), kButtonSheetWidth, kButtonSheetHeight);
}

struct SSavedTextState {
    float a, r, g, b;
    int blend;
};
// One slot, so texts cannot nest: a second beginText before endText would overwrite the saved
// colour with white.
SSavedTextState gSavedText;

void beginText()
{
    if (!rendererBound())
        return;
    rendererGetConstantColor(&gSavedText.a, &gSavedText.r, &gSavedText.g, &gSavedText.b);
    gSavedText.blend = rendererBlendFlag();
    rendererSetConstantColor(0xFFFFFFFFu);
    rendererSetBlendFlag(1);
}

void endText()
{
    if (!rendererBound())
        return;
    APIDLLsetDestBlend(0);
    APIDLLsetSrcBlend(0);
    rendererSetBlendFlag(gSavedText.blend);
    rendererSetConstantColor(gSavedText.a, gSavedText.r, gSavedText.g, gSavedText.b);
}

void quad(const SScreenVertex* v)
{
    // Vertices go to the renderer unconverted, so both structures must have the same size.
    static_assert(sizeof(SScreenVertex) == sizeof(SD3DTLVertex), "the renderer's screen vertex");
    static const u16 kIndices[6] = { 0, 1, 2, 0, 2, 3 };
    if (rendererBound())
        APIDLLpolyListD3DTL(v, 4, kIndices, 2, 0x20);
}

f32 next2DZ()
{
    return rendererBound() ? rendererNext2DZ() : 1.0f;
}

void flip()
{
    if (rendererBound()) {
        rendererEndScene();
        rendererToggle();
        if (!rendererIdleCheckOnToggle())
            idleCheck();
        return;
    }
    VIWaitForRetrace();
    VIFlush();
    // No display copy is made without the renderer to count the frame.
    hostCountFrame();
    idleCheck();
}

} // namespace

SScreenDraw screenDrawStandIns()
{
    return SScreenDraw{ screenWidth, screenHeight, reset, clear, selectFontSheet, selectButtons, beginText, endText, quad,
                        next2DZ, flip };
}

SScreenDraw gScreenDraw = screenDrawStandIns();
