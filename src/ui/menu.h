// The menu controller: the registry and driver of the 79 menu screens. It
// keeps the stack of open screens, plays the menu sounds and music, draws
// the front end's frame and the menus over a level, and turns the choice
// made on the top screen into an action (the game's processMenuInput,
// game/menu_actions.h). One controller, reached through gMenuController.
//
// The game drives it: the front end calls cache, prepStartMenu and
// activateMenuSystem, then every frame processMenuInput and renderScreen
// until processMenuInput answers; in a level the pause key activates it over
// the pause screen, processMenuInput runs every frame while it is active and
// render draws it over the level.
#pragma once

#include "render/scene/light_info.h"
#include "sound/st_sound_handles.h"
#include "ui/menu_seam.h"
#include "ui/uimenus.h"

class CInStream;
class CRuntimeTweakMenu;

class CMenuController : public IMenuControllerSeam {
public:
    enum { kStackSize = 20, kMaxCreditLines = 1024, kCreditLineSize = 256 };
    // What the game's processMenuInput answers.
    enum EAnswer {
        eAnswerNothing = 0,
        eAnswerStartLevel = 1,   // the level queued (gamebase/level_queue.h)
        eAnswerResume = 2,       // close the menus and play on (restart the front end)
        eAnswerRestart = 3,
        eAnswerQuit = 6,
        eAnswerCredits = 7,      // no action answers it
    };

    CMenuController();
    ~CMenuController() override;

    // Creates the screens (69 to 71 stay null), inits them, leaves the
    // coded pause menu (60) at the bottom of the stack, and registers the
    // "Menu" tweak variables.
    void setupMenus();
    // Deletes every screen.
    void kill();
    // The sounds and the 2D textures the front end needs; the pause
    // screen's pictures too, since it cannot cache them itself while it is
    // the screen on top.
    void cache();
    // The game's default control mapping, and the assignment editors
    // refreshed.
    void restoreDefaultControls();
    CMenu* getActiveMenu() const { return stack[top]; }
    CMenu* getScreen(int menu) const { return menu >= 0 && menu < kMenuCount ? screens[menu] : nullptr; }
    // The stack for the front end: the start screen the first time, then
    // the page gMenuToQuit names over the main menu.
    void prepStartMenu();
    void activateMenuSystem();
    void exitMenuSystem();
    bool isMenuActive() const { return active; }
    bool isSetUp() const { return screens[eMenuStart] != nullptr; }
    void setDialog(CMenu* menu) { dialog = menu; }
    void toggleMenuRendering() { renderMenus = !renderMenus; }
    // Replaces the top screen.
    void callMenu(int menu) override;
    // The highlight sound and the training and routine captions when the
    // highlighted widget changed.
    void processSelectionChange(CMenuItem* item) override;
    bool getActiveMenuType(int& type) override;
    // The in-game tweak overlay's input, when variables are marked for it.
    int processInputTags();
    // A whole front-end frame, flipped; in a running level (a prompt's own
    // loop) the level's frame with the menus over it.
    void renderScreen();
    // The menus over the level's frame. Screens that would stand on black
    // stand on a dark veil over the level instead.
    void render();
    void fillBackground(unsigned int argb);
    void renderComponents();
    // The in-game tweak overlay over the level, when variables are marked.
    void renderRuntimeMenu();
    CRuntimeTweakMenu* getRuntimeTweakMenu() const;
    // The scrolling credits of "data\credits.txt", until a menu key.
    void rollCredits();
    // The lines of a credits file, each in a block of the engine heap (at
    // most kMaxCreditLines, each cut to kCreditLineSize - 1 characters);
    // their count. freeCreditLines gives the blocks back.
    static int readCreditLines(CInStream& in, char** lines);
    static void freeCreditLines(char** lines, int count);
    // One frame of the credits, their first line at top (pixels), flipped:
    // the background, then the lines over it. Answers the y after the last
    // line.
    int drawCreditsFrame(char* const* lines, int count, int top);

    // A level named on the command line is started at the first front end,
    // as the level picker starts its choice.
    void setCommandLineLevel(const char* name);
    const char* getCommandLineLevel() const { return commandLineLevel; }

    // ---- The stack moves of the actions --------------------------------------------------
    void push(int menu);
    void pop();
    void replace(int menu);
    void swap(int menu);
    void second(int menu);
    void playSelectSound();
    int getTop() const { return top; }
    CMenu* getStackEntry(int i) const { return i >= 0 && i < kStackSize ? stack[i] : nullptr; }
    // Puts the stack as given (tests and the front end's rebuilding).
    void setStack(const int* menus, int count);
    // Forgets what the first front end and the profile choice did (tests).
    void resetSession();

    HSound highlightSound;
    HSound selectSound;
    HSoundInstance buttonSound;
    CMenu* screens[kMenuCount];
    CMenu* stack[kStackSize];
    int top;
    CMenu* dialog;
    bool renderMenus;
    bool active;
    HSound music;
    HSoundInstance musicInstance;
    float ambientLight;
    CBasicLightInfo backdropLight;
    // The renderer's state around the menus' drawing.
    struct SSavedState {
        float scale2D;
        u32 colour;
        int alphaRef;
        u32 polyFlag;
        int blendFlag;
        CVector origin;
        CEulerAngles viewOrientation;
        CVector viewPosition;
        float titleFontScale;
    } saved;
    char commandLineLevel[256];

private:
    void saveRenderState();
    void restoreRenderState();
    void setMenuRenderState();
    void drawBackground();
    void renderBody();
    void registerTweakVariables();
};

extern CMenuController* gMenuController;
// The screen the front end returns to after a level (3, 4 or 5 a training
// page, 14 the routines, 1 the story).
extern int gMenuToQuit;
// Whether a profile was chosen or created since start-up.
extern bool gProfileselected;
// The menu music's cue.
extern const char uiMusicName[];

// The menus' tweakable variables ("Menu"): the light, logo and fog
// positions and orientations and the title's centre; no drawing reads them.
extern float lightPos[3], lightSize[3], lightOrient[3], lightRed, lightGreen, lightBlue;
extern float logoPos[3], logoOrient[3], logoGlowPos[3], logoGlowOrient[3], fogPos[3], fogOrient[3];
extern float kTitleCenterXPct, kTitleCenterYPct;

// The credits file's markup: "/b" highlights a line (yellow), "/" and any
// other character only loses those two. The text to draw and its colour.
const char* creditLineText(const char* line, u32* colour);
