// The application object: the one game object. mainProgram runs it through
// init (every engine system up, every class registered), run (the front
// end and what follows) and kill (everything down).
#pragma once

#include <atomic>

#include "framework/gamebase.h"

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
    void simulate() override;
    void gameLoop() override;

    // The game's fonts, up at start-up and down at shut-down.
    virtual void initFonts();
    virtual void killFonts();
    // The developer switches of the tweak table.
    void initDebugInfo();
    // Loads the level queued in gLevelToLoad and lists its actors.
    void loadQueuedLevel();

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

// The HOME-button thread's procedure; never returns.
int wiiHomeButtonThreadProc(void*);

// Runs the game object's init, then, only when it answers non-zero, run
// and kill. Answers 1 after kill, 0 when init failed.
int runGameObject(CGameBase& game);
// The program's game: runGameObject on gGame.
int mainProgram(int argc, char** argv);
