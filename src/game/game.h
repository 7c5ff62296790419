// The application object: the one game object. mainProgram runs it through
// init (every engine system up, every class registered), run (the front
// end and what follows) and kill (everything down).
#pragma once

#include <atomic>

#include "framework/gamebase.h"
#include "render/resources/texture_struct.h"

class CGame : public CGameBase {
public:
    CGame();
    ~CGame() override;

    // Brings the system up in its fixed order; answers 1, since every
    // failure on the way is fatal.
    int init() override;
    // Shuts the system down, the HOME-button thread parked first.
    void kill() override;
    // The front end until the quit flag.
    int run() override;

    // ---- The front end and the level queue (game_frontend.cpp) ----------------------
    // Loads and runs queued levels until none is queued or one fails.
    void loadStateAndRun();
    // The disc's automation, when it holds "autorun.txt": true when it
    // asked to quit the game.
    bool runAutomation();
    void leaveAutomation();
    // Ends the running level at the end of the frame and runs the named one.
    void chainToNextLevel(const char* levelName);
    // The threaded load screen is turned off first.
    void unloadEverything() override;
    void resetCaches() override;
    // Every step runs whatever the earlier ones answered.
    bool cache(CStrList& errors, CStrList& warnings) override;
    void createSpecialTextures() override;
    bool getReady(CStrList& errors, CStrList& warnings) override;
    // One pass of the front end's strap screen: the fade advanced by the
    // frame time, the picture drawn and the frame flipped.
    void drawStrapFrame();

    // ---- The frame (game_frame.cpp) ------------------------------------------------------
    void gameLoop() override;
    void simulate() override;
    void simStepPrePhysics() override;
    void simStepPostPhysics() override;
    void simEndFrame() override;
    bool gameLoopStart(bool restart, String& error) override;
    void gameLoopGo(bool a, bool b) override;
    void gameLoopPause(bool a, bool b) override;
    void gameLoopStop(bool clearQueue) override;
    // The base's clock, then the time factor; the step in seconds.
    float computeFrameTime(float framesPerSecond) override;
    virtual void simStuffThatCannotRunParallelWithRendering();
    // Each actor of the process list runs its autonomy, then its process.
    virtual void processActors(float dt);
    virtual void processCharacterPresentation(float dt) {}
    virtual void processSound();
    void render();

    // ---- Stand-ins (game_standins.cpp) ---------------------------------------------------
    // The least forms of what the controls, messages, profiles and developer
    // keys provide, under their names, until those are built.
    virtual void processKeys();
    virtual bool processGameMenu();   // false ends the game loop
    void advanceScreenFade(float seconds);
    void renderScreenFade() override;
    void loadOrCreateSaveFile();
    void processSaveLoadRequests();
    void resetMessages();
    void processMessages();
    void enableWiiThreadedLoadScreen();
    // One frame of the animated load screen, drawn by the HOME-button
    // thread; false when its pictures are not cached.
    bool drawThreadedLoadScreen();

    // ---- Members -----------------------------------------------------------------------
    bool chainToLevel = false;            // end the level and run the queued one
    bool leaveLevel = false;              // end the level with no successor
    bool paused = false;
    u32 fadeTarget = 0;                   // 0xAARRGGBB the fade moves towards
    u32 fadeColour = 0;                   // drawn over the screen while its alpha is not 0
    float fadeTimeLeft = 0.0f;            // s
    textureStruct strapPicture;           // the wrist-strap reminder of the console's language

    // The game's fonts, up at start-up and down at shut-down.
    virtual void initFonts();
    virtual void killFonts();
    // The developer switches of the tweak table.
    void initDebugInfo();
    // Lists the loaded level's actors, groups and heroes on the debug output.
    void listLevel();

    // Registers every script binding and entity class, in the one fixed
    // order: a class follows its parent, whose property list it copies.
    static void registerClasses();
};

extern CGame* gGame;

// The console's language chooses the game's: French and Spanish have their
// own texts and voices, every other language plays in English.
ELanguage gameLanguageForConsole(int consoleLanguage);

// The HOME-button thread may act only while a disc error is shown.
extern std::atomic<bool> enableWiiHomeButtonThreadedOnlyInDiscError;

// The level the menus started last; 1 while a level started from the
// front end runs; how often the game loop was entered.
extern char gLevelToRestart[kLevelToLoadLength];
extern int inTheGame;
extern int callCnt;
// The save and checkpoint the next level starts from; -1 none.
extern int gSaveGameId;
extern int gCheckpointId;

// The wrist-strap reminder picture for the console's language.
const char* strapPictureForLanguage(int consoleLanguage);
// The strap screen's timing: true when the screen ends after this pass,
// given the time shown so far (s) and whether player 0's remote was used.
bool strapScreenEnds(float shownSeconds, bool remoteUsed);

// The HOME-button thread's procedure; never returns.
int wiiHomeButtonThreadProc(void*);

// Runs the game object's init, then, only when it answers non-zero, run
// and kill. Answers 1 after kill, 0 when init failed.
int runGameObject(CGameBase& game);
// The program's game: runGameObject on gGame.
int mainProgram(int argc, char** argv);
