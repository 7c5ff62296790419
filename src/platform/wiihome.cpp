/*
 * Loads the console menu's files and buffers once, then runs that menu in a loop of its own while
 * the caller waits. wiiHandleHomeButton polls the controllers, checks that HOME counts, puts the
 * sound, pointer and renderer settings aside, and draws menu frames until a choice comes back. It
 * then restores the settings and returns, or blacks the screen and leaves the program.
 * cacheHomeButtonAssets has to run first, because keepHomeButtonCached gates the menu. inHomeMenu
 * keeps a second caller out while one is inside.
 */
#include "platform/wiihome.h"

#include <string.h>

#include "console/ai.h"
#include "console/dvd.h"
#include "console/gx.h"
#include "console/host.h"
#include "console/mtx.h"
#include "console/os.h"
#include "console/pad.h"
#include "console/sc.h"
#include "console/vi.h"
#include "console/wpad.h"
#include "core/io/woxstream_file.h"
#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"
#include "core/memory/woxiheap.h"
#include "platform/controller.h"
#include "platform/gcdvd.h"
#include "platform/gcflags.h"
#include "platform/gcrun.h"
#include "platform/gx/renderer_state.h"
#include "platform/gx/wiirend.h"
#include "platform/gx/wiirend_internal.h"
#include "platform/sound_control.h"
#include "platform/system.h"
#include "platform/wiicont.h"

bool keepHomeButtonCached;
int wiiHomeWaitForReleaseCntDwn;
int gContDiscMessageDisplayFrameDelay;
HBMDataInfo hbmDataInfo;
void* sbuf;
void* sdatabuf;
void* STATIC_HBM_MEM;
KPADStatus sKpads[4][16];
void (*defaultAISoundCallback)();
void* wiiHomeButtonThread;

namespace {

const char* const kFolder = "HomeButton2";
const int kHomeButton = 12;   // the engine's HOME button

// "HomeButton2" followed by the file's name (which starts with a slash).
void folderPath(char* out, int size, const char* name)
{
    snprintf(out, size, "%s%s", kFolder, name);
}

void* readFolderFile(const char* name)
{
    char path[128];
    folderPath(path, sizeof path, name);
    return wiiHomeButtonReadDvdFile(path);
}

bool homePressed()
{
    // The latches are only looked at here, not cleared, so a HOME press that is turned away stays
    // visible to later readers.
    for (int i = 0; i < 4; i++)
        if (gController[i].pressed[kHomeButton])
            return true;
    return false;
}

bool rendererBound()
{
    return APImode && pAPIDLLtoggle;
}

// What the menu puts aside while it runs.
struct SSavedGameState {
    bool soundWasPaused;
    bool usePointer;
    u32 polyFlag;
    bool quickClear;
    bool lockTo30Hz;
    bool audioCallbackReplaced;
    AIDCallback gameAudioCallback;   // the game's, put back when the menu closes
};

void restoreRenderer(const SSavedGameState& saved)
{
    // The pointer setting goes back here too, so code that needs the game's own value of
    // wiiUsePointer has to run after this call.
    if (rendererBound())
        wiiReInit(true);
    rendererSetPolyFlag(saved.polyFlag);
    wiiUsePointer = saved.usePointer;
}

// Shows the frame the menu drew.
void showMenuFrame()
{
    // The drawing has to be finished before the copy, and the copy waits for the retrace. GX_TRUE
    // clears the drawing buffer for the next frame, and the new display buffer counts only after
    // VIFlush.
    GXDrawDone();
    VIWaitForRetrace();
    if (rendererBound() && frameBuffer) {
        GXCopyDisp(frameBuffer, GX_TRUE);
        GXFlush();
        VISetNextFrameBuffer(frameBuffer);
    } else {
        hostCountFrame();   // no display copy counts it
    }
    VIFlush();
}

[[noreturn]] void blackScreenThen(void (*leave)())
{
    // Black is a pending video setting: the flush hands it over and the retrace makes it visible,
    // so both come before leave().
    VISetBlack(TRUE);
    VIFlush();
    VIWaitForRetrace();
    leave();
    for (;;) {
    }
}

[[noreturn]] void restartConsole()
{
    // Gives OSRestart and its argument the plain void() form that blackScreenThen takes.
    OSRestart(gResetCode);
}

} // namespace

void* wiiHomeButtonReadDvdFile(const char* path)
{
    DVDFileInfo file;
    if (!DVDOpen(path, &file))
        return nullptr;
    // Disc reads work in units of 32 bytes, so a 100-byte file is read as 128. An empty file still
    // gets a 32-byte block, and the caller owns the block in either case.
    int size = (int)((file.length + 31) & ~31u);
    void* block = ourMemAlign2(64, size > 0 ? size : 32);
    if (!block) {
        DVDClose(&file);
        GTFO("Out of memory reading %s", path);
    }
    // A failed read is tried again from offset 0 on a newly opened file, with no limit on the
    // attempts. Only a failing open ends it, and then the block is freed and the caller gets null.
    while (errorCheckDVDRead(&file, block, size, 0) < 0) {
        DVDClose(&file);
        if (!DVDOpen(path, &file)) {
            ourFree2(block);
            return nullptr;
        }
    }
    DVDClose(&file);
    return block;
}

void wiiHomeButtonInitInfo(HBMDataInfo* info)
{
    static const char* const kLayouts[] = {
        "/homeBtn.arc", "/homeBtn_ENG.arc", "/homeBtn_GER.arc", "/homeBtn_FRA.arc",
        "/homeBtn_SPA.arc", "/homeBtn_ITA.arc", "/homeBtn_NED.arc",
    };
    memset(info, 0, sizeof *info);
    int language = SCGetLanguage();
    const char* layout = "/homeBtn.arc";
    // The language is both the index into the table and the region given to the menu, so the two
    // have to agree. A value outside 0 to 6 takes layout 0 and region 0.
    if (language >= 0 && language < 7) {
        layout = kLayouts[language];
    } else {
        language = 0;
    }
    info->layoutBuf = readFolderFile(layout);
    info->spkSeBuf = readFolderFile("/SpeakerSe.arc");
    info->msgBuf = readFolderFile("/home_nosave.csv");

    // The configuration's size comes from the engine's file stream.
    char path[128];
    folderPath(path, sizeof path, "/config.txt");
    // Used when the stream cannot open the file. Otherwise the exact length is passed on, without
    // the padding of the block: 1000 bytes of text give a size of 1000 in a block of 1024.
    u32 configSize = 4096;
    CInStreamFile config;
    if (config.open(path, eFileModeBinary)) {
        config.seek(0, 2);
        configSize = (u32)config.tell();
        config.close();
    }
    info->configBuf = readFolderFile("/config.txt");
    // Still null when cacheHomeButtonAssets calls this, since the work memory is allocated later;
    // wiiHandleHomeButton sets the field again before it creates the menu.
    info->mem = STATIC_HBM_MEM;
    info->soundCallback = nullptr;
    info->backFlag = 1;
    info->region = language;
    info->cursor = 0;
    info->messageFlag = 0;
    info->configBufSize = configSize;
    info->memSize = kHomeButtonMemorySize;
    info->frameDelta = 1.0f;
    info->adjustX = 1.3684211f;
    info->adjustY = 1.0f;
    info->reserved = 0;
}

void cacheHomeButtonAssets()
{
    wiiHomeButtonInitInfo(&hbmDataInfo);
    sbuf = ourMemAlign2(64, kHomeButtonSoundBufferSize);
    if (!sbuf)
        GTFO("Well, crap.");
    memset(sbuf, 0, kHomeButtonSoundBufferSize);
    sdatabuf = readFolderFile("/HomeButtonSe.arc");
    STATIC_HBM_MEM = ourMalloc2(kHomeButtonMemorySize);
    if (!STATIC_HBM_MEM)
        GTFO("Couldn't allocate memory for home button menu!!!!");
    // Set last, so the menu cannot open before its buffers exist.
    keepHomeButtonCached = true;
}

void wiiHomeButtonInitGX()
{
    // Old vertex attributes have to go first, or the hardware would expect them in the new
    // vertices as well. What remains is a position and a colour sent directly, with no texture and
    // no lighting.
    GXClearVtxDesc();
    GXSetVtxAttrFmt(GX_VTXFMT4, GX_VA_POS, GX_POS_XY, GX_F32, 0);
    GXSetVtxAttrFmt(GX_VTXFMT4, GX_VA_CLR0, GX_CLR_RGB, GX_RGB8, 0);
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
    GXSetNumChans(1);
    GXSetChanCtrl(GX_COLOR0A0, GX_FALSE, GX_SRC_REG, GX_SRC_VTX, GX_LIGHT_NULL, GX_DF_NONE, GX_AF_NONE);
    GXSetNumTexGens(0);
    GXSetNumTevStages(1);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
    GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
    GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_CLEAR);
    GXSetZMode(GX_TRUE, GX_LEQUAL, GX_TRUE);
    Mtx identity;
    PSMTXIdentity(identity);
    GXLoadPosMtxImm(identity, 3);
    GXSetCurrentMtx(3);
    Mtx44 ortho;
    // Puts the origin in the middle of a 608 by 456 area with y pointing up: (-304, 228) is the
    // top left corner.
    C_MTXOrtho(ortho, 228.0f, -228.0f, -304.0f, 304.0f, 0.0f, 500.0f);
    GXSetProjection(ortho, GX_ORTHOGRAPHIC);
}

bool wiiHandleHomeButton(bool flip)
{
    // The exchange tests and claims the flag in one step, so of two threads only one gets in. Each
    // return below has to release it.
    if (inHomeMenu.exchange(true))
        return false;
    pollControls(true);
    if (!homePressed()) {
        // The countdown moves only on calls that find HOME up and a controller in record 0. After
        // a menu closes it stands at 3, so three such calls must pass; a press at 1 is ignored and
        // leaves it at 1.
        if (gController[0].type != eControllerNone && wiiHomeWaitForReleaseCntDwn > 0)
            wiiHomeWaitForReleaseCntDwn--;
        inHomeMenu = false;
        return false;
    }
    if (wiiHomeWaitForReleaseCntDwn != 0 || !keepHomeButtonCached) {
        inHomeMenu = false;
        return false;
    }

    if (flip && rendererBound()) {
        rendererFinishDMA();
        rendererToggle();
        rendererToggle();
    } else if (!flip) {
        sleepThread(0.1);
    }
    // The menu's sound is mixed by the sound device: its own audio callback
    // feeds the DMA while the menu is open, instead of whatever the game had
    // put there (a film's, say).
    SSavedGameState saved;
    saved.audioCallbackReplaced = defaultAISoundCallback != nullptr;
    // AIRegisterDMACallback answers the callback it replaces, which is kept for the way out.
    // Without a sound device callback nothing is swapped, and the flag tells the exit to leave it
    // so.
    saved.gameAudioCallback = saved.audioCallbackReplaced ? AIRegisterDMACallback(defaultAISoundCallback) : nullptr;

    debounceAllControls();
    saved.soundWasPaused = pauseSoundEngine(true, true);
    saved.usePointer = wiiUsePointer;
    wiiUsePointer = true;
    saved.polyFlag = rendererPolyFlag();
    for (int c = 0; c < 4; c++)
        KPADEnableDPD(c);
    KPADReset();

    // These fields are set again for each opening; the work memory did not exist yet when the
    // structure was first filled.
    hbmDataInfo.mem = STATIC_HBM_MEM;
    hbmDataInfo.memSize = kHomeButtonMemorySize;
    hbmDataInfo.reserved = 0;
    HBMCreate(&hbmDataInfo);
    HBMInit();
    HBMCreateSound(sdatabuf, sbuf, kHomeButtonSoundBufferSize);

    saved.quickClear = getQuickClear();
    saved.lockTo30Hz = gLockTo30Hz;
    setQuickClear(true);
    gLockTo30Hz = false;
    // From here the loop reads the remotes itself through KPADRead, and pollControls does nothing
    // until this is cleared.
    disableControlPolling = true;
    VIFlush();
    if (rendererBound())
        APIDLLsetFog(0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f);

    for (;;) {
        // Taken before the menu's step and used after it, so a power-off request that arrives
        // during a frame waits for the next one.
        const bool powerCounts = !gDisableTheDamnResetButton && shouldPowerOff && mainProgramStarted;
        wiiHomeButtonInitGX();

        HBMControllerData controllers;
        for (int c = 0; c < 4; c++) {
            u32 type;
            s32 probe = WPADProbe(c, &type);
            s32 read = KPADRead(c, sKpads[c], 16);
            bool usable = probe == 0 || probe == -2 || probe == -3 || probe == -4 || probe == -7;
            // The menu takes null for a channel it should ignore. A remote whose probe passes but
            // which has no new sample this frame is passed as null too.
            controllers.kpad[c] = usable && read > 0 ? sKpads[c] : nullptr;
        }
        // The result stays negative while the player has not chosen; the frame is still drawn and
        // shown before a choice is acted on.
        const s32 choice = HBMCalc(&controllers);
        if (choice >= 0) {
            debugPrintf("Select Btn:%d\n", HBMGetSelectBtnNum());
            debugPrintf("Reassigned:%d\n", HBMIsReassignedControllers());
        }
        HBMUpdateSound();
        HBMDraw();
        showMenuFrame();

        if (inFatalError) {
            restoreRenderer(saved);
            inWiiHomeButtonThreaded = false;
            if (wiiHomeButtonThread)
                setThreadPriority(wiiHomeButtonThread, eThreadPriorityLow);
            // The screen belongs to the fatal error from here on.
            for (;;)
                sleepThread(1.0);
        }

        // These three go back before the branches below, two of which leave the program for good.
        if (choice >= 0) {
            setQuickClear(saved.quickClear);
            gLockTo30Hz = saved.lockTo30Hz;
            disableControlPolling = false;
            if (choice == kHBMSelectReset) {
                PADRecalibrate(PAD_CHAN0_BIT | PAD_CHAN1_BIT | PAD_CHAN2_BIT | PAD_CHAN3_BIT);
                blackScreenThen(restartConsole);
            }
            if (choice == kHBMSelectReturnToMenu)
                blackScreenThen(OSReturnToMenu);
            HBMDeleteSound();
            HBMDelete();
            restoreRenderer(saved);
            // restoreRenderer has just put the game's value back, so this asks whether the game
            // itself uses the pointer, not whether the menu did.
            if (!wiiUsePointer) {
                for (int c = 0; c < 4; c++)
                    KPADDisableDPD(c);
                KPADReset();
            }
            // Sound that was already paused when the menu opened stays paused.
            if (!saved.soundWasPaused)
                pauseSoundEngine(false, true);
            rendererInvalidateAllTextureStages();
            for (int c = 0; c < 4; c++)
                WPADControlSpeaker(c, WPAD_SPEAKER_OFF, nullptr);
            if (saved.audioCallbackReplaced)
                AIRegisterDMACallback(saved.gameAudioCallback);
            // The press that closed the menu is not the game's too.
            swallowHeldButtons();
            debounceAllControls();
            gContDiscMessageDisplayFrameDelay = 20;
            // Starts the countdown that keeps the next HOME press from reopening the menu at once.
            wiiHomeWaitForReleaseCntDwn = kHomeButtonReleaseFrames;
            inHomeMenu = false;
            return true;
        }

        if (powerCounts)
            wiiPowerOff();
        if (!gDisableTheDamnResetButton && OSGetResetButtonState()) {
            HBMStartBlackOut();
            gameCubeReset();
        }
        pauseSoundEngine(true, false);
    }
}
