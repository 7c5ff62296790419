/*
 * Starts and stops the graphics back end around a table of function pointers. initAccelerator
 * binds the table, then runs the back end's init and the card's, stopping at the first failure;
 * killAccelerator calls kill while the table is still bound and only then empties it.
 */
#include "render/resources/apidll.h"

#include "core/memory/debug_print.h"
#include "core/text/woxstring.h"
#include "platform/gx/wiirend.h"
#include "render/resources/mini3d.h"

bool isDLLLoaded;
int  rendererVideoCard;
int  gWindowedMode;
const SAPIDLLEntries* gAPIDLLEntries = &gWiiRendEntries;
// Kept so that a later start without a window can use the last one given.
static void* lastHwnd;

int loadDLL(String&)
{
    CMini3D::resetTextureCache();
// APIDLL_SLOTS applies the macro to each slot, so a slot added to that list is bound here and
// cleared in unloadDLL.
#define APIDLL_BIND_SLOT(result, name, params) pAPIDLL##name = gAPIDLLEntries->name;
    APIDLL_SLOTS(APIDLL_BIND_SLOT)
#undef APIDLL_BIND_SLOT
    isDLLLoaded = true;
    return 1;
}

void unloadDLL()
{
    isDLLLoaded = false;
    APImode = 0;
    // The float sprite keeps its entry: the back end's own drawing reaches it
    // after the renderer has let go.
    int (*const drawSpriteFloat)(const float*, const float*, int) = pAPIDLLdrawSpriteFloat;
#define APIDLL_CLEAR_SLOT(result, name, params) pAPIDLL##name = nullptr;
    APIDLL_SLOTS(APIDLL_CLEAR_SLOT)
#undef APIDLL_CLEAR_SLOT
    pAPIDLLdrawSpriteFloat = drawSpriteFloat;
}

int initAccelerator(void* window, String& error)
{
    debugPrintf("Initializing 3D API...\n");
    debugPrintIndent(1);
    if (window)
        lastHwnd = window;
    else
        window = lastHwnd;
    int ok = loadDLL(error);
    char text[256];
    if (ok) {
        text[0] = 0;
        // An empty init slot counts as a failure, with an empty reason.
        ok = pAPIDLLinit ? pAPIDLLinit(text) : 0;
        if (!ok)
            error = text;
    }
    if (ok) {
        // Not through the table: the card is always the GX back end's.
        text[0] = 0;
        SInitCardInfo info = {PIXX, PIXY, bitsPerPixel, gWindowedMode, window};
        ok = APIDLLinitCard(rendererVideoCard, &info, text);
        if (!ok)
            error = text;
    }
    if (ok)
        debugPrintf("Initialized 3D API OK\n");
    debugPrintIndent(-1);
    return ok ? 1 : 0;
}

void killAccelerator()
{
    debugPrintf("Shutting down 3D API...\n");
    if (pAPIDLLkill)
        pAPIDLLkill();
    unloadDLL();
    debugPrintf("Shut down 3D API OK\n");
}
