/*
 * Runs the menus as a stack of screens, drawing the top one and telling screens when they open or
 * close. setupMenus builds the screens into a table that owns them; the stack only borrows
 * pointers. prepStartMenu or setStack chooses the stack, activateMenuSystem opens its top, and
 * push, pop and their relatives move through it until exitMenuSystem. Drawing saves the renderer's
 * state, sets a fixed one for the menus and puts the old one back. The credits roll runs its own
 * frame loop outside the stack.
 */
#include "ui/menu.h"

#include <stdio.h>
#include <string.h>

#include "core/io/dosio.h"
#include "core/io/woxstream_file.h"
#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"
#include "core/memory/woxiheap.h"
#include "core/text/strlist.h"
#include "core/text/strutil.h"
#include "core/text/tagged_text.h"
#include "core/text/text_depot.h"
#include "core/vartable.h"
#include "gamebase/gamebase.h"
#include "platform/controls.h"
#include "render/resources/chudpoly.h"
#include "render/resources/font.h"
#include "render/resources/mini3d.h"
#include "sound/st_sound_engine.h"
#include "ui/ui_fonts.h"
#include "ui/ui_hooks.h"
#include "ui/uimenus_cheats.h"
#include "ui/uimenus_entry.h"
#include "ui/uimenus_options.h"
#include "ui/uimenus_prompts.h"
#include "ui/uimenus_tweak.h"

namespace {
CMenuController theMenuController;

// Over a running level the screens that would stand on black (the coded
// menus and their prompts) keep the level in sight behind a veil dark
// enough for their white text.
const u32 kLevelVeil = 0xB0000000u;

bool levelRunning()
{
    return gGameBase && gGameBase->gameLoopRunning;
}
} // namespace

CMenuController* gMenuController = &theMenuController;
// The screen prepStartMenu puts back above the main menu. Only the routine screen and the three
// training screens count there; another value leaves the main menu on top.
int gMenuToQuit;
bool gProfileselected;
const char uiMusicName[] = "BGM/BGM_Menu1";

float lightPos[3] = { -4.0f, -2.0f, -4.0f };
float lightSize[3] = { 96.0f, 96.0f, 96.0f };
// Orientation triples hold p, h and b in that order, and the tweak variables keep them within plus
// or minus pi.
float lightOrient[3];
float lightRed = 255.0f, lightGreen = 255.0f, lightBlue = 255.0f;
float logoPos[3] = { 0.0f, 3.0f, 12.0f };
float logoOrient[3];
float logoGlowPos[3] = { 1.0f, 1.0f, 10.0f };
float logoGlowOrient[3];
float fogPos[3] = { 0.0f, 0.0f, 11.0f };
float fogOrient[3];
float kTitleCenterXPct = 0.5f;
float kTitleCenterYPct = 0.6f;

namespace {

// The layout files the dynamic screens keep, by screen.
const char* const kLayoutFiles[15] = {
    "data\\ui\\RuvuStartScreen.xml",
    "data\\ui\\RuvuMenuScreen.xml",
    "data\\ui\\RuvuMenuScreenAboutRuvu.xml",
    "data\\ui\\RuvuTraningModeScreen1.xml",
    "data\\ui\\RuvuTraningModeScreen2.xml",
    "data\\ui\\RuvuTraningModeScreen3.xml",
    "data\\ui\\eMenu_RuvuOptionsScreenMusicVol.xml",
    "data\\ui\\eMenu_RuvuOptionsScreenSFXVol.xml",
    "data\\ui\\eMenu_RuvuOptionsScreenProfile.xml",
    "data\\ui\\eMenu_RuvuOptionsScreenControllers.xml",
    "data\\ui\\eMenu_RuvuPauseScreen.xml",
    "data\\ui\\eMenu_RuvuOptionsScreenProfileSelect.xml",
    "data\\ui\\eMenu_RuvuOptionsScreenProfileCreate.xml",
    "data\\ui\\eMenu_RuvuOptionsScreenProfileDelete.xml",
    "data\\ui\\eMenu_RuvuRoutineModeOptions.xml",
};

// The about-ruvu topics and their pages, from screen 15 on.
const struct {
    // The topic becomes part of the layout's file name, with pages numbered from 1. Screen numbers
    // are handed out in table order, so adding a topic or a page shifts the number of each later
    // page: "Myths" page 1 sits three after the first about page because "OriginsOfRuvu" has
    // three.
    const char* topic;
    int pages;
} kAboutTopics[] = {
    { "OriginsOfRuvu", 3 }, { "Myths", 3 },      { "Safety", 2 },    { "Diet", 3 },     { "Chakras", 8 },
    { "PlanningRoutines", 2 }, { "BreathingTech", 3 }, { "Arthritis", 3 }, { "Diabetes", 2 }, { "WeightLoss", 2 },
    { "Athletes", 2 },      { "Office", 3 },     { "Children", 3 },  { "Seniors", 2 },  { "Women", 3 },
};

CBitFont* bitFont(ITextFont* font)
{
    // Unchecked, so the font must really be a CBitFont. Null stays null, which the credits test
    // for.
    return static_cast<CBitFont*>(font);
}

void startInto(const HSound& sound, HSoundInstance& instance)
{
    // The instance goes to the caller's variable so that a later stop or isPlaying can reach this
    // very playback.
    instance = sound.start(nullptr, nullptr, 0, false, 0.0f, false);
    instance.pause(false);
}

} // namespace

// Splits a credits line into colour and text. "/bCast" gives "Cast" in yellow, "/xCast" gives
// "Cast" in grey, and a line without the slash comes back whole in grey. The result points into
// the line itself, so it lasts only as long as the line does.
const char* creditLineText(const char* line, u32* colour)
{
    *colour = 0xFF808080u;
    if (line[0] != '/')
        return line;
    if (line[1] == 'b')
        *colour = 0xFFFFFF00u;
    // The marker is two characters; a line of "/" alone has one.
    return line[1] ? line + 2 : line + 1;
}

// ---- Life ------------------------------------------------------------------------------------

CMenuController::CMenuController()
    : top(0), dialog(nullptr), renderMenus(true), active(false), ambientLight(0.05f)
{
    memset(screens, 0, sizeof screens);
    memset(stack, 0, sizeof stack);
    memset(&saved, 0, sizeof saved);
    saved.colour = 0xFFFFFFFFu;
    backdropLight.setDefaults();
    commandLineLevel[0] = 0;
}

CMenuController::~CMenuController()
{
    kill();
    backdropLight.freeMemory();
}

// Can be called again without harm to the table, because each slot is nulled after its delete; the
// destructor relies on this when kill has already run.
void CMenuController::kill()
{
    music.release();
    for (CMenu*& screen : screens) {
        delete screen;
        screen = nullptr;
    }
    // The stack's pointers led to the screens just deleted, so they are cleared along with the
    // index.
    memset(stack, 0, sizeof stack);
    top = 0;
    dialog = nullptr;
    active = false;
    // Lets go of the shared pointer only if it still leads here, leaving another controller's
    // registration alone.
    if (gMenuControllerSeam == this)
        gMenuControllerSeam = nullptr;
}

// Fills the table without deleting what was in it, so the slots must be empty: fresh from the
// constructor or after kill.
void CMenuController::setupMenus()
{
    // Each number serves both as index into the layout files and as screen number, so this order
    // affects only when a screen is built, not where it goes. It must name each of the 15 once: 14
    // comes early and 10 last.
    static const int kDynamicOrder[15] = { 0, 1, 2, 3, 4, 5, 14, 6, 7, 8, 9, 11, 12, 13, 10 };
    gMenuControllerSeam = this;
    for (int menu : kDynamicOrder)
        screens[menu] = new CDynamicMenu(kLayoutFiles[menu], menu);
    // Runs on across both loops, so the pages of all topics fill consecutive slots.
    int menu = eMenuFirstAboutPage;
    for (const auto& topic : kAboutTopics)
        for (int page = 1; page <= topic.pages; page++, menu++) {
            char file[128];
            snprintf(file, sizeof file, "data\\ui\\eMenu_RuvuMenuScreenAbout%sP%d.xml", topic.topic, page);
            screens[menu] = new CDynamicMenu(file, menu);
        }
    // The coded screens; 69 to 71 stay empty, and the level picker, which
    // reads the game's levels, is the game's.
    screens[eMenuFirstCoded] = new CStartMenu;
    screens[eMenuPauseCoded] = new CPauseMenu;
    screens[eMenuSelectLevel] = gMenuGame->newLevelPicker();
    screens[eMenuOptions] = new COptionsMenu;
    screens[eMenuControllerOptions] = new CControllerOptionsMenu;
    screens[eMenuSelectGamepad] = new CSelectGamepadMenu;
    screens[eMenuButtonAssignment] = new CButtonAssignmentMenu;
    screens[eMenuAxisAssignment] = new CAxisAssignmentMenu;
    screens[eMenuAudioOptions] = new CAudioOptionsMenu;
    screens[eMenuVideoOptions] = new CVideoOptionsMenu;
    screens[eMenuDebug] = new CDebugMenu;
    screens[eMenuTweak] = new CTweakMenu;
    screens[eMenuRuntimeTweak] = new CRuntimeTweakMenu;
    screens[eMenuCheats] = new CCheatMenu;
    screens[eMenuGameOver] = new CGameOverMenu;
    screens[eMenuDialog] = new CDialogMenu(CDialogMenu::eDialogNotice, nullptr, nullptr);
    screens[eMenuGetInput] = new CGetInputMenu(CGetInputMenu::eInputButton, nullptr, nullptr);
    // Initialising waits until the table is filled, so a screen's init already finds the others in
    // place. Empty slots are skipped.
    for (CMenu* screen : screens)
        if (screen)
            screen->init();
    // A bottom screen to start from, until prepStartMenu or setStack lays out another stack.
    stack[0] = screens[eMenuPauseCoded];
    top = 0;
    registerTweakVariables();
}

void CMenuController::registerTweakVariables()
{
    // The variable table must exist before setupMenus runs, or none of these values can be tuned
    // by name.
    if (!gGVars)
        return;
    const float pi = 3.1415927f;
    const char* const kAxes[3] = { "x", "y", "z" };
    const char* const kAngles[3] = { "p", "h", "b" };
    char name[64];
    gGVars->insertFloat("Menu", "ambient light", &ambientLight, 0.0f, 1.0f, 0.01f);
    // One row stands for three variables: "light center" with the axis suffixes becomes "light
    // center x", "light center y" and "light center z", tied to lightPos[0], [1] and [2] with the
    // same range and step.
    struct STriple {
        const char* name;
        float* values;
        const char* const* suffixes;
        float minimum, maximum, step;
    };
    const STriple kLight[] = {
        { "light center", lightPos, kAxes, -100.0f, 100.0f, 1.0f },
        { "light size", lightSize, kAxes, -1000.0f, 1000.0f, 1.0f },
        { "light orient", lightOrient, kAngles, -pi, pi, 0.01f },
    };
    for (const STriple& t : kLight)
        for (int i = 0; i < 3; i++) {
            snprintf(name, sizeof name, "%s %s", t.name, t.suffixes[i]);
            gGVars->insertFloat("Menu", name, &t.values[i], t.minimum, t.maximum, t.step);
        }
    gGVars->insertFloat("Menu", "light color red", &lightRed, 0.0f, 255.0f, 1.0f);
    gGVars->insertFloat("Menu", "light color green", &lightGreen, 0.0f, 255.0f, 1.0f);
    gGVars->insertFloat("Menu", "light color blue", &lightBlue, 0.0f, 255.0f, 1.0f);
    gGVars->insertFloat("Menu", "light intensity", &backdropLight.intensity, 0.0f, 4.0f, 0.01f);
    const STriple kScene[] = {
        { "logo center", logoPos, kAxes, -100.0f, 100.0f, 1.0f },
        { "logo orient", logoOrient, kAngles, -pi, pi, 0.01f },
        { "logo glow center", logoGlowPos, kAxes, -100.0f, 100.0f, 1.0f },
        { "logo glow orient", logoGlowOrient, kAngles, -pi, pi, 0.01f },
        { "fog center", fogPos, kAxes, -100.0f, 100.0f, 1.0f },
        { "fog orient", fogOrient, kAngles, -pi, pi, 0.01f },
    };
    for (const STriple& t : kScene)
        for (int i = 0; i < 3; i++) {
            snprintf(name, sizeof name, "%s %s", t.name, t.suffixes[i]);
            gGVars->insertFloat("Menu", name, &t.values[i], t.minimum, t.maximum, t.step);
        }
    gGVars->insertFloat("Menu", "title center x", &kTitleCenterXPct, 0.0f, 1.0f, 0.01f);
    gGVars->insertFloat("Menu", "title center y", &kTitleCenterYPct, 0.0f, 1.0f, 0.01f);
}

void CMenuController::cache()
{
    // Loading has to reach the disk, so the ban is lifted for the length of this method and put
    // back on the last line. A return added in between would leave it lifted.
    const bool savedNoDisk = gShouldNotHitTheDisk;
    gShouldNotHitTheDisk = false;
    CMini3D::cache2DTextures();
    struct SCue {
        HSound* sound;
        const char* name;
    };
    // A cue that fails to load is only reported. The places that play it test the sound first, so
    // the menus then work in silence.
    const SCue kButtonCues[] = { { &highlightSound, "SFX/SFX_Button_Highlight" },
                                 { &selectSound, "SFX/SFX_Button_Select" } };
    for (const SCue& cue : kButtonCues) {
        DynamicString error;
        CStrList warnings;
        if (!cue.sound->cache(cue.name, error, warnings, true))
            debugPrintf("CMenuController::cache - Could not load sound '%s': %s\n", cue.name, (const char*)error);
    }
    CTaggedTextParser::cache();
    DynamicString error;
    CStrList warnings;
    // The controller icons of the button bars' hints, ready before a menu
    // shows them (a disc without them shows the icons plain).
    textureStruct icons;
    // This handle is local; what is wanted is the loaded texture in the renderer's cache, and one
    // already there is not loaded again.
    icons.setName(controllerIconsTexture.name);
    if (!CMini3D::isTextureInCache(&icons) && !CMini3D::cacheTexture(&icons, error, warnings))
        debugPrintf("CMenuController::cache - Could not load the controller icons: %s\n", (const char*)error);
    // The string is shared with the music below, so an icon failure must not show up in the
    // music's message.
    error.empty();
    gMenuGame->cacheFonts();
    if (!music.cache(uiMusicName, error, warnings, true))
        debugPrintf("CMenuController::cache - Could not load sound '%s': %s\n", uiMusicName, (const char*)error);
    // The pause screen skips its own caching while it is the screen on top:
    // its pictures come with the level's.
    if (CDynamicMenu* pause = static_cast<CDynamicMenu*>(screens[eMenuPause]))
        pause->cache();
    gShouldNotHitTheDisk = savedNoDisk;
}

void CMenuController::restoreDefaultControls()
{
    // The defaults come first, so that the two assignment screens refresh from the new controls
    // and not the old ones. Either screen may be absent.
    if (gGameBase)
        gGameBase->defaultControls();
    if (screens[eMenuButtonAssignment])
        static_cast<CButtonAssignmentMenu*>(screens[eMenuButtonAssignment])->refreshAll();
    if (screens[eMenuAxisAssignment])
        static_cast<CAxisAssignmentMenu*>(screens[eMenuAxisAssignment])->refreshAll();
}

void CMenuController::setCommandLineLevel(const char* name)
{
    // Null clears the name, and one too long for the buffer is cut to fit with its terminator.
    snprintf(commandLineLevel, sizeof commandLineLevel, "%s", name ? name : "");
}


// ---- The stack ------------------------------------------------------------------------------

bool CMenuController::getActiveMenuType(int& type)
{
    // When the top slot is empty the caller's type is left as it was, so the result must be tested
    // before type is used.
    const CMenu* menu = stack[top];
    if (!menu)
        return false;
    type = menu->getType();
    return true;
}

// Lays out the whole stack, bottom first, without opening or closing a screen; activateMenuSystem
// opens the top one later. Three menus give top 2, entries beyond the stack's size are dropped,
// and a count of zero leaves an empty bottom slot.
void CMenuController::setStack(const int* menus, int count)
{
    memset(stack, 0, sizeof stack);
    for (int i = 0; i < count && i < kStackSize; i++)
        stack[i] = getScreen(menus[i]);
    top = count > 0 ? (count < kStackSize ? count : kStackSize) - 1 : 0;
}

namespace {
// Makes the next prepStartMenu show the start screen alone; cleared by that call and set again by
// resetSession.
bool firstFrontEnd = true;   // bFirstTime
}

void CMenuController::resetSession()
{
    firstFrontEnd = true;
    gProfileselected = false;
    gMenuToQuit = 0;
}

// Builds the stack for entering the front end. The first time it holds just the start screen.
// After that the main menu lies above it, and if the player left from a training or routine
// screen, that one too: with eMenuTraining2 the stack is start, main, training 2, so one pop leads
// to the main menu.
void CMenuController::prepStartMenu()
{
    memset(stack, 0, sizeof stack);
    stack[0] = screens[eMenuStart];
    if (firstFrontEnd) {
        top = 0;
        firstFrontEnd = false;
        return;
    }
    stack[1] = screens[eMenuMain];
    if (gMenuToQuit == eMenuRoutines || (gMenuToQuit >= eMenuTraining1 && gMenuToQuit <= eMenuTraining3)) {
        stack[2] = screens[gMenuToQuit];
        top = 2;
    } else {
        top = 1;
    }
}

void CMenuController::activateMenuSystem()
{
    // A second call while the menus are up must not open the top screen again or start another
    // copy of the music.
    if (active)
        return;
    setMenuControlMode(1);
    active = true;
    CMenu* menu = top >= 0 ? stack[top] : nullptr;
    if (menu)
        menu->aboutToOpen();
    // The pause screen opens without the menu music, and so does an empty stack.
    if (music && menu && menu->getType() != eMenuPause)
        startInto(music, musicInstance);
}

void CMenuController::exitMenuSystem()
{
    if (!active)
        return;
    // The top screen must hear of its closing before the index drops to 0, or the bottom screen
    // would be told instead.
    if (top >= 0 && stack[top])
        stack[top]->aboutToClose();
    top = 0;
    // The button that closed the menus does not act in the game.
    if (gGameBase)
        for (int hero = 0; hero < gHeroCount && hero < 2; hero++) {
            // A negative index means the hero has no local player and so no controls to debounce.
            const int player = gMenuGame->heroLocalPlayerIndex(hero);
            // The game base answers null for a player it has no controls for.
            if (void* controls = player >= 0 ? gGameBase->getControlInstance(player) : nullptr)
                static_cast<SControlInstance*>(controls)->debounceAll();
        }
    // The runtime tweak overlay is drawn apart from the stack, by renderRuntimeMenu, so it is
    // prepared here as the menus go away.
    if (screens[eMenuRuntimeTweak])
        screens[eMenuRuntimeTweak]->aboutToOpen();
    musicInstance.stop(true);
    if (gSound)
        gSound->pause(false, true);
    dialog = nullptr;
    setMenuControlMode(0);
    active = false;
}

void CMenuController::playSelectSound()
{
    if (!selectSound)
        return;
    // Highlight and select share one instance, so a new button sound cuts off the last instead of
    // playing over it.
    if (buttonSound.isPlaying())
        buttonSound.stop(true);
    startInto(selectSound, buttonSound);
}

void CMenuController::callMenu(int menu)
{
    // Changes the top screen in place: the depth stays the same, and a later pop goes to whatever
    // lay beneath. The old screen closes before the new one opens.
    if (stack[top])
        stack[top]->aboutToClose();
    stack[top] = getScreen(menu);
    if (stack[top])
        stack[top]->aboutToOpen();
    playSelectSound();
}

void CMenuController::push(int menu)
{
    CMenu* screen = getScreen(menu);
    // Pushing the screen already on top does nothing, not even a sound, so a repeated request
    // cannot stack it twice.
    if (stack[top] == screen)
        return;
    if (stack[top])
        stack[top]->aboutToClose();
    // A full stack overwrites its last entry.
    if (top < kStackSize - 1)
        top++;
    stack[top] = screen;
    if (screen)
        screen->aboutToOpen();
    playSelectSound();
}

void CMenuController::pop()
{
    // The stack keeps at least its bottom screen.
    if (top <= 0)
        return;
    if (stack[top])
        stack[top]->aboutToClose();
    top--;
    // The uncovered screen was told it was closing when it was covered, so it has to be opened
    // again.
    if (stack[top])
        stack[top]->aboutToOpen();
    playSelectSound();
}

void CMenuController::replace(int menu)
{
    callMenu(menu);
}

void CMenuController::swap(int menu)
{
    // Unlike callMenu, this does not tell the outgoing screen that it is closing.
    stack[top] = getScreen(menu);
    if (stack[top])
        stack[top]->aboutToOpen();
    playSelectSound();
}

void CMenuController::second(int menu)
{
    // Sets the depth to two whatever it was, keeping the bottom screen. Entries above index 1 may
    // linger but lie beyond top, where a later push overwrites them.
    stack[1] = getScreen(menu);
    top = 1;
    if (stack[1])
        stack[1]->aboutToOpen();
    playSelectSound();
}

// ---- The highlight ------------------------------------------------------------------------

void CMenuController::processSelectionChange(CMenuItem* item)
{
    // Kept between calls so that the sound and caption change once per move of the highlight, not
    // once per frame. Only the address is compared; the old item is never read.
    static CMenuItem* pOldSelectedItem = nullptr;
    if (item == pOldSelectedItem)
        return;
    if (buttonSound.isPlaying())
        buttonSound.stop(true);
    if (highlightSound)
        startInto(highlightSound, buttonSound);
    pOldSelectedItem = item;
    int type;
    if (!getActiveMenuType(type))
        return;
    // The caption lives in a fixed cell of the screen's table, 21 for training and 6 for routines,
    // so a layout that moves it must change these numbers too. Other screens get the sound only.
    int captionCell;
    const char* folder;
    if (type >= eMenuTraining1 && type <= eMenuTraining3) {
        captionCell = 21;
        folder = "\\TraningMode\\";
    } else if (type == eMenuRoutines) {
        captionCell = 6;
        folder = "\\RoutineMode\\";
    } else {
        return;
    }
    CMenuTable* table = static_cast<CDynamicMenu*>(stack[top])->getTable();
    CMenuItem* cell = table->cellAt(captionCell);
    // The matching type flags are what makes the casts to CImageButtonItem below valid.
    if (!cell || !item || cell->getTypeFlags() != kImageButtonFlags || item->getTypeFlags() != kImageButtonFlags)
        return;
    CImageButtonItem* caption = static_cast<CImageButtonItem*>(cell);
    const char* image = static_cast<CImageButtonItem*>(item)->getImageName();
    if (type != eMenuRoutines && stristr(image, "plus_arrow")) {
        caption->setButtonText(theTextDepot.translate("MNU_TXT_NEXT_PAGE"));
        return;
    }
    if (type != eMenuRoutines && stristr(image, "minus_arrow")) {
        caption->setButtonText(theTextDepot.translate("MNU_TXT_PREV_PAGE"));
        return;
    }
    // A picture from elsewhere has no text id, and the caption keeps its last text.
    const char* at = stristr(image, folder);
    if (!at)
        return;
    // The text id is the picture's base name: the name after the folder
    // less its ".tga" (a bounded copy; a name shorter than that is empty).
    const char* name = at + strlen(folder);
    char id[1024];
    // Drops four characters for the extension without looking at them: "Bridge.tga" has 10,
    // leaving 6 for "Bridge".
    const int length = (int)strlen(name) - 4;
    if (length <= 0) {
        id[0] = 0;
    } else {
        // Longer names are cut at 1023 characters, which leaves room for the terminator.
        const int n = length < (int)sizeof id - 1 ? length : (int)sizeof id - 1;
        memcpy(id, name, n);
        id[n] = 0;
    }
    // An empty id blanks the caption without a lookup.
    caption->setButtonText(id[0] ? (const char*)theTextDepot.translate(id) : "");
}

// ---- Drawing --------------------------------------------------------------------------------

void CMenuController::saveRenderState()
{
    // There is a single saved copy, so saves cannot nest: a second one before the restore would
    // overwrite the first. renderBody and renderRuntimeMenu each finish their pair before
    // returning.
    saved.scale2D = CMini3D::scale2D;
    saved.colour = CMini3D::constantColorARGB;
    saved.alphaRef = CMini3D::alphaRef;
    saved.polyFlag = CMini3D::polyFlag;
    saved.blendFlag = CMini3D::blendFlag;
    saved.origin = CMini3D::getOrigin();
    saved.viewOrientation = CMini3D::getViewOrientation();
    saved.viewPosition = CVector(CMini3D::vx, CMini3D::vy, CMini3D::vz);
    saved.titleFontScale = gTitleFont ? gTitleFont->getScale() : 1.0f;
}

void CMenuController::restoreRenderState()
{
    CMini3D::scale2D = saved.scale2D;
    CMini3D::setARGB(saved.colour);
    CMini3D::setAlphaRef(saved.alphaRef);
    CMini3D::polyFlag = saved.polyFlag;
    CMini3D::blendFlag = saved.blendFlag;
    CMini3D::setViewPosition(saved.viewPosition);
    CMini3D::setViewOrientation(saved.viewOrientation);
    CMini3D::setOrigin(saved.origin);
    if (gTitleFont)
        gTitleFont->setScale(saved.titleFontScale);
}

void CMenuController::setMenuRenderState()
{
    // Fixed values, so that the menus look the same whatever the level or front end drew before
    // them.
    CMini3D::scale2D = 1.0f;
    CMini3D::setARGB(0xFFFFFFFFu);
    CMini3D::setAlphaRef(0);
    CMini3D::blendFlag = 1;
    CMini3D::polyFlag = 192;
    CMini3D::setViewPosition(CVector(0.0f, 0.0f, 0.0f));
    CMini3D::setViewOrientation(CEulerAngles(0.0f, 0.0f, 0.0f));
    CMini3D::setOrigin(CVector(0.0f, 0.0f, 0.0f));
    if (gTitleFont)
        gTitleFont->setScale(gTitleFont->getScale());
}

void CMenuController::fillBackground(unsigned int argb)
{
    CHUDPoly poly;
    poly.reset();
    poly.width = (float)PIXX;
    poly.height = (float)PIXY;
    poly.colour = argb;
    poly.texture = nullptr;
    poly.draw(ePolyBlendOpaque, 3);
}

void CMenuController::drawBackground()
{
    // With no active screen the background counts as kind 1, black, which is also how the credits
    // get theirs when the menus are closed.
    const int kind = active && stack[top] ? stack[top]->getMenuBackground() : 1;
    if (kind == 0)
        return;
    if (kind == 1 || kind == 2) {
        // Clearing here would wipe out the level already drawn, so a blended quad goes over it.
        // The veil's alpha is 0xB0, 176 of 255, which leaves about 31 percent of the level's
        // brightness.
        if (levelRunning() && active) {
            CHUDPoly veil;
            veil.reset();
            veil.width = (float)PIXX;
            veil.height = (float)PIXY;
            veil.colour = kLevelVeil;
            veil.texture = nullptr;
            veil.draw(ePolyBlendAlpha, 3);
            return;
        }
        CMini3D::clear(1);
        fillBackground(0xFF000000u);
        return;
    }
    debugPrintf("MENU: Menu scene item not defined.\n");
}

void CMenuController::renderComponents()
{
    if (renderMenus && stack[top]) {
        stack[top]->resize();
        stack[top]->layout();
        stack[top]->render();
    }
    // Drawn after the top screen so that it lies over it, and drawn even when renderMenus hides
    // the menus.
    if (dialog) {
        dialog->resize();
        dialog->layout();
        dialog->render();
    }
}

void CMenuController::renderBody()
{
    // Scaling comes before the save, so the title font scale put back at the end is the one for
    // this resolution.
    gMenuGame->scaleFontsToScreenResolution();
    saveRenderState();
    // Text queued by earlier drawing has to go out under the state it was meant for, before the
    // menus change it. The flush after the components does the same for the menus' own text before
    // the restore.
    flushAllFonts();
    setMenuRenderState();
    drawBackground();
    if (active)
        renderComponents();
    flushAllFonts();
    restoreRenderState();
    if (gGameBase)
        gGameBase->renderMessages();
}

void CMenuController::renderScreen()
{
    // A prompt's own loop in a running level: the level's frame, which
    // draws the open menus and the prompt over it.
    if (levelRunning() && active) {
        gMenuGame->renderLevelFrame();
        CMini3D::toggle();
        return;
    }
    // In the front end no level draws the frame, so this opens, fills and closes one itself. The
    // scene is ended and the screen toggled even when the renderer was not ready to draw.
    CMini3D::clear(19);
    CMini3D::setWindow(0.0f, 0.0f, (float)PIXX, (float)PIXY);
    CMini3D::beginScene();
    if (CMini3D::isOkToRender()) {
        renderBody();
        // The front end's fade (the menus coming into sight).
        if (gGameBase)
            gGameBase->renderScreenFade();
    }
    CMini3D::endScene();
    CMini3D::toggle();
}

void CMenuController::render()
{
    // Draws into a frame the caller has already begun: unlike renderScreen it neither begins a
    // scene nor toggles.
    if (CMini3D::isOkToRender())
        renderBody();
}

CRuntimeTweakMenu* CMenuController::getRuntimeTweakMenu() const
{
    // Null before setupMenus and after kill, so both callers test it.
    return static_cast<CRuntimeTweakMenu*>(screens[eMenuRuntimeTweak]);
}

void CMenuController::renderRuntimeMenu()
{
    CRuntimeTweakMenu* overlay = getRuntimeTweakMenu();
    // With nothing tagged the overlay costs no state change at all.
    if (!overlay || !CMini3D::isOkToRender() || !overlay->hasTags())
        return;
    saveRenderState();
    flushAllFonts();
    overlay->resize();
    setMenuRenderState();
    overlay->layout();
    overlay->render();
    flushAllFonts();
    restoreRenderState();
}

int CMenuController::processInputTags()
{
    CRuntimeTweakMenu* overlay = getRuntimeTweakMenu();
    // Zero also stands for an overlay that is absent or has no tags.
    if (!overlay || !overlay->hasTags())
        return 0;
    return overlay->processInput();
}

// ---- The credits ------------------------------------------------------------------------------

void CMenuController::rollCredits()
{
    // Emptied here and again after reading, so that the key press that led to the credits does not
    // end them at once.
    clearInput();
    char* lines[kMaxCreditLines] = {};
    CInStreamFile in;
    // Leaves before the control mode is changed, so there is nothing to undo.
    if (!in.open("data", "credits.txt", eFileModeText))
        return;
    const int count = readCreditLines(in, lines);
    in.close();
    clearInput();
    setMenuControlMode(1);
    // Timing restarts here so that reading the text does not count towards the first step of the
    // scroll.
    if (gGameBase)
        gGameBase->initFrameTime();
    CMini3D::setOpacity(1.0f);
    // Held as a float because a frame's step can be below one pixel; only the drawing position is
    // cut to an integer.
    float scroll = 480.0f;
    while (!gQuitFlag) {
        const int y = drawCreditsFrame(lines, count, (int)scroll);
        if (gSound && gGameBase)
            gSound->process(gGameBase->frameSeconds);
        // Every line has scrolled off the top (at once when there is none).
        if (y < 0 || count == 0)
            break;
        if (gKey.pressed(28) || gKey.pressed(524) || gKey.pressed(1))
            break;
        if (gGameBase)
            gGameBase->computeFrameTime(1024.0f);
        // Speed is 32 pixels a second, so the first line takes 15 seconds from 480 to the top.
        // Without a game base each frame counts as a thirtieth of a second, about 1.07 pixels.
        scroll -= 32.0f * (gGameBase ? gGameBase->frameSeconds : 1.0f / 30.0f);
    }
    setMenuControlMode(0);
    clearInput();
    freeCreditLines(lines, count);
}

int CMenuController::drawCreditsFrame(char* const* lines, int count, int top)
{
    // Here top is the first line's height on the screen and hides the stack index of the same
    // name.
    CBitFont* font = bitFont(gTitleFont);
    // The 16 keeps the lines advancing without a font, so the roll still comes to its end.
    const int pitch = font ? font->getCharHeight("X") : 16;
    int y = top;
    CMini3D::beginScene();
    CMini3D::clear(1);
    CMini3D::setWindow(0.0f, 0.0f, (float)PIXX, (float)PIXY);
    CMini3D::setViewPosition(CVector(0.0f, 0.0f, 0.0f));
    CMini3D::setZoom(1.0f, eZoomKeep4x3);
    CMini3D::setViewOrientation(CEulerAngles(0.0f, 0.0f, 0.0f));
    // The background first: it clears and fills the screen, so the lines
    // go over it.
    drawBackground();
    for (int i = 0; i < count; i++) {
        u32 colour;
        const char* text = creditLineText(lines[i], &colour);
        // Skips lines off the screen, with one pitch to spare at either edge so that a
        // half-visible line is still drawn. Skipped lines advance y all the same.
        if (font && y >= -pitch && y < PIXY + pitch)
            font->drawTextC2(0, PIXX, y, colour, 0xFF000000u, text);
        y += pitch;
    }
    flushAllFonts();
    CMini3D::endScene();
    CMini3D::toggle();
    return y;
}

int CMenuController::readCreditLines(CInStream& in, char** lines)
{
    int count = 0;
    char buffer[kCreditLineSize];
    // Stops at a full array or when getLine turns negative. Blank lines have length 0 and are
    // kept, since they make the gaps between the credits.
    while (count < kMaxCreditLines && in.getLine(buffer, sizeof buffer) >= 0) {
        const int length = (int)strlen(buffer);
        char* line = (char*)ourMalloc(length + 10);
        if (!line)
            GTFO("CGame::rollCredits - Out of memory");
        // The extra byte is the terminator. Each copy belongs to the caller, who hands it back
        // through freeCreditLines.
        memcpy(line, buffer, length + 1);
        lines[count++] = line;
    }
    return count;
}

void CMenuController::freeCreditLines(char** lines, int count)
{
    for (int i = 0; i < count; i++) {
        // The lines came from ourMalloc, so they must go back through ourFree and not delete.
        ourFree(lines[i]);
        lines[i] = nullptr;
    }
}
