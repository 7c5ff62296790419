// The application object: the one game object. mainProgram runs it through
// init (every engine system up, every class registered), run (the front
// end and what follows) and kill (everything down).
#pragma once

#include <atomic>

#include "characters/logical_controls.h"
#include "core/math/vector.h"
#include "core/text/tagged_text.h"
#include "game/savegame.h"
#include "gamebase/gamebase.h"
#include "platform/controls.h"
#include "render/resources/texture_struct.h"
#include "ui/ui_fonts.h"

class ITextFont;


enum {
    kMaxLocalPlayers = 4,
    kMessageSlots = 6,
    kMessageTextSize = 256,
    kLoadScreenPictures = 9,
};

// A request carried out between frames.
enum ESaveLoadRequest {
    eRequestNone = 0,
    eRequestLoad = 1,
    eRequestSave = 2,
};

// One on-screen message.
struct SMessageSlot {
    char text[kMessageTextSize];   // tagged text
    float timeLeft;                // s; shown while above 0
    ETextAlignX align;
    ITextFont* font;
    bool boxed;                    // a dark box behind the text
    u32 colour;                    // 0xAARRGGBB
    float x, y;                    // in a 640 × 480 frame over the safe area; negative: centred, 3/4 down
    float maxWidth;                // wrap width, pixels; 0 or less: the alignment's default
    float scale;                   // times the font's scale

    void reset();
};

// The local player that controls hero 0 or 1 of the level, or -1 when there
// is no such hero or nobody controls it.
int heroLocalPlayerIndex(int hero);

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
    // Loads and runs queued levels until none is queued or one fails; a
    // level that could not be loaded or prepared shows its error screen
    // first (automation only logs it).
    void loadStateAndRun();
    // The error screen of a level that cannot be loaded or prepared (the
    // text names the level and the reason), until the player confirms it.
    void showLevelError(const char* text);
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
    // After every actor processed: each enabled character of the process
    // slots finishes its presentation (its box, its talking).
    void processCharactersPostPose(float dt);
    virtual void processSound();
    void render();
    // The two game views listed, one of them in use.
    void buildGameViewList();

    // ---- Logical controls ------------------------------------------------------------
    void installController(int port) override {}
    // The table of the 42 logical controls and every player's default mapping.
    void defaultControls() override;
    // Unless keepControllerState, every controller's buttons are released;
    // then every hero's latches are cleared.
    void debounceControls(bool keepControllerState) override;
    void resetControls() override;
    int getPlayerPhysicalControllerPort(int player) override;   // -1 for a player outside 0 to 3
    void setPlayerPhysicalControllerPort(int player, int port) override;
    int getPlayerControllerType(int player) const override { return playerControllerType; }
    int getLogicalControlCount() const override { return kGameControlCount; }
    const char* getLogicalControlDisplayName(int control) const override;
    const char* getLogicalControlParserTag(int control) const override;
    int getAxisMappingForLogicalControl(const char* tag, int player) const override;
    int getButtonMappingForLogicalControl(const char* tag, int player) const override;
    int getKeyMappingForLogicalControl(const char* tag, int player) const override;
    void* getControlInstance(int player) override;
    // The record of the player's port; null for a player outside 0 to 3 or
    // without a port.
    SController* getPlayerPhysicalController(int player);
    // The control whose parser tag is the tag, bare or written "@@tag@@",
    // in any letter case; -1 when none.
    virtual int findLogicalControlByTag(const char* tag) const;
    static void setDefaultControlMapping(SControlInstance* instance);
    virtual void processPlayerControls();
    virtual void processPointer();

    // ---- Profiles and the save file ----------------------------------------------------
    // Writes the file; true on success. Unless silent, a failure tells the
    // player why (the console memory's shortage, or the write's own error)
    // and offers to go on without saving or the data management screen.
    bool saveGameInfos(const sSaveGameInfos& block, bool silent);
    // Reads the file into block (cleared first); true on success. A damaged
    // file reads as nothing.
    bool loadGamesInfos(sSaveGameInfos& block, bool silent);
    // Queue a save or a load, the saving message at (x, y); nothing while
    // one is pending.
    void saveGame(float x, float y);
    void loadGame(float x, float y);
    void processSaveLoadRequests();
    // At start: the profiles of the save file, or, when there is none, a new
    // file with none. A file that cannot be used (damaged, another version,
    // unreadable) is never written over unasked: the game starts with no
    // profiles and asks the player (damagedSaveQuestion) whether to start
    // over, which copies the file to "save1.bak" first and then makes a new
    // one, or to go on without saving, which leaves it as it is.
    void loadOrCreateSaveFile();
    // The question about a save that cannot be read: true when the player
    // starts over and the file is copied aside, so that a new one may
    // replace it; otherwise (and unasked when the automation drives the
    // run) the file is kept and nothing is saved.
    bool startOverDamagedSave();
    // The floor progress into the current profile, and a save queued.
    void saveCurrentGameState();
    // -1 with 20 profiles, -2 for a name in use; else the new profile's index.
    int addProfile(const char* name);
    // -1 for no such name, -3 when no profile is left; else the index of
    // the profile that becomes current (the last).
    int deleteProfile(const char* name);
    int setCurrentProfileName(const char* name);   // its index, or -1
    void setCurrentProfileData(const PlayerProfiles& profile);
    PlayerProfiles getProfiles(int i) const;        // a default profile for an index out of the table
    int getProfileCount() const { return saveInfos.count; }
    const char* getSelectedProfileName() const;     // "" when none is selected
    PlayerProfiles getCurrentProfileData() const;
    int setCurrentProfileSFXVol(int volume);
    int getCurrentProfileSFXVol() const;
    int setCurrentProfileMusicVol(int volume);
    int getCurrentProfileMusicVol() const;
    int setCurrentProfileWiiRemote(bool on);
    int getCurrentProfileWiiRemote() const;
    int setCurrentProfileWiiBalanceboard(bool on);
    int getCurrentProfileWiiBalanceboard() const;
    bool hasCurrentProfile() const { return currentProfile >= 0 && currentProfile < saveInfos.count; }
    int getCurrentProfileIndex() const { return currentProfile; }
    int getSaveLoadRequest() const { return saveLoadRequest; }

    // ---- Messages, fonts, meters and the load screen ------------------------------------
    // A slot above 5 is taken as 0 (with a warning), a negative one is
    // refused; an empty text clears the slot. A negative time shows the
    // text for (length / 20) + 1 seconds.
    void displayMessage(const char* text, float time, int slot, int x, int y, ETextAlignX align, bool boxed,
                        unsigned int colour, ITextFont* font, float scale);
    bool isMessageDisplayed() const;
    void processMessages();       // each slot's time counts down by the frame time
    // Once player 0's controller has been gone for 20 frames, tells the
    // player so in message slot 0, every frame until it is back; a player
    // without a controller counts as disconnected.
    void checkControllerDisconnected();
    void resetMessages();
    const SMessageSlot& getMessage(int slot) const { return messages[slot]; }
    void renderMessages() override;
    void renderPerformanceMeters() override;
    virtual void initFonts();
    virtual void killFonts();
    virtual void cacheFonts();
    virtual ITextFont* loadFont(const char* name);
    virtual void scaleFontsToScreenResolution();
    // Caches the load screen's pictures and turns the threaded load screen on.
    void enableWiiThreadedLoadScreen();
    // The load screen's background and its nine pictures, each record
    // named afresh and cached; false when one did not load (the rest are
    // cached all the same).
    bool cacheLoadScreenTextures(CStrList& errors, CStrList& warnings);
    // Caches the load screen's pictures again; while the load screen is on,
    // draws its next frame (the first at once, then at most every 50 ms).
    void updateLevelIndicator(const char* text) override;
    // One frame of the animated load screen: the background and the current
    // picture, which advances every 0.7 s, and the frame flipped; false,
    // with nothing drawn, while they are not in the texture cache. Drawn by
    // the loading thread between its steps, never by another thread: the
    // renderer's state is not shared.
    bool drawThreadedLoadScreen();

    // ---- What level scripts reach ------------------------------------------------------
    // Slots 0 to 5 only; another slot changes nothing and prints a warning.
    // Colour channels are 0 to 1.
    void setMessageColor(int slot, float red, float green, float blue);
    void setMessagePosition(int slot, int x, int y, ETextAlignX align);
    void setMessageSize(int slot, float size);
    void setMessageBoxed(int slot, bool boxed);
    void setMessageMaxWidth(int slot, float maxWidth);
    // Moves the screen fade towards opacity and colour (each 0 to 255) over
    // duration seconds; false, with a warning, for values outside.
    bool fade(float opacity, float r, float g, float b, float duration);
    // The fade a frame of the given length further on.
    void advanceScreenFade(float seconds);
    // The screen from opaque black to clear over the seconds: how the strap
    // reminder, the menus and every level come into sight.
    void fadeInFromBlack(float seconds);
    void renderScreenFade() override;
    // End the level: to the menus (quit) or to the front end (restart);
    // chainToNextLevel goes on to a named level.
    void quitLevel();
    void restartLevel();
    void enableHUD(int flag) { setDeveloperSwitch(eSwitchHudHidden, flag == 0); }
    // 1 / the unscaled frame time, 0 when there is none.
    float getFPS() const { return unscaledFrameTime > 0.0f ? 1.0f / unscaledFrameTime : 0.0f; }

    // ---- Pause, skip, menus, cheats, slew, developer switches ---------------------------
    virtual void processKeys();
    virtual bool processGameMenu();   // false ends the game loop
    virtual void processCheatCodes(float dt);
    virtual void processSlewControls();
    void startSlew() {}
    void endSlew() {}
    void resetCheats() override;
    // The developer switches of the tweak table.
    void initDebugInfo();
    // Lists the loaded level's actors, groups and heroes on the debug output.
    void listLevel();

    void getMemoryUsageReport(COutStream& out, bool detailed) override;
    // The game's own fonts (the medium font is the title font), then the cache's.
    void getFontMemoryUsageReport(COutStream& out, bool detailed) override;

    // ---- Members ---------------------------------------------------------------------
    SControlInstance controlInstances[kMaxLocalPlayers];
    struct SLogicalControlName {
        const char* displayName;
        const char* parserTag;
    } logicalControls[kGameControlCount];
    int playerControllerType = eGamepad;
    // The options' invert settings (0 or 1) of the aiming axes: vertical
    // (pitch) and horizontal (heading); every player's controls follow them.
    int invertYAxis = 0;
    int invertXAxis = 0;

    int saveLoadRequest = eRequestNone;   // ESaveLoadRequest
    sSaveGameInfos saveInfos;
    int currentProfile = -1;              // none outside 0 to count - 1
    int lastLoadCode = 0;                 // the storage code of the last load
    // The save file is kept as it was found (the player chose to go on
    // without saving a file that could not be read): nothing is written.
    bool saveFileKept = false;
    // Asks what to do with a save that cannot be read (EDamagedSaveAnswer):
    // null for the platform's dialog, a stand-in in tests.
    int (*damagedSaveQuestion)() = nullptr;
    // The player chose to go on without saving after a save failed: nothing
    // more is written until the next start.
    bool savingDeclined = false;
    // Tells the player a save failed (the storage code, the bytes it needs)
    // and answers the choice, 0 to go on without saving: null for the
    // platform's dialog, a stand-in in tests.
    int (*storageErrorDialog)(int code, int bytes, bool loading) = nullptr;

    SMessageSlot messages[kMessageSlots];
    textureStruct loadScreenBackground;
    textureStruct loadScreenPictures[kLoadScreenPictures];
    int loadScreenPicture = 0;
    u32 loadScreenPictureTime = 0;        // clock units: when the picture last changed
    u32 loadScreenDrawTime = 0;           // clock units: when the load screen was last drawn
    bool loadScreenDrawn = false;         // since the load screen was turned on
    u32 loadScreenOnTime = 0;             // clock units: when the load screen was turned on

    bool chainToLevel = false;            // end the level and run the queued one
    bool leaveLevel = false;              // end the level with no successor
    bool paused = false;
    u32 fadeTarget = 0;                   // 0xAARRGGBB the fade moves towards
    u32 fadeColour = 0;                   // drawn over the screen while its alpha is not 0
    float fadeTimeLeft = 0.0f;            // s
    textureStruct strapPicture;           // the wrist-strap reminder of the console's language

    CVector slewMove;                     // the free-flying camera's move of the frame, world units
    int debugDisplayMask = 0;             // set by the script's debug functions; read by nothing here

    // Registers every script binding and entity class, in the one fixed
    // order: a class follows its parent, whose property list it copies.
    static void registerClasses();
    // The names of the registrations, in their order.
    static int getClassRegistrationCount();
    static const char* getClassRegistrationName(int i);
};

extern CGame* gGame;

// The free-flying camera's move for a frame of the given length (s), in the
// frame of the view's pitch and heading.
CVector computeSlewMove(const SControlInstance& controls, const SController& c, const CEulerAngles& view,
                        float seconds);

// The game's fonts (gTitleFont is the text layer's default, the menus' ones
// are ui/ui_fonts.h's); the medium font is the title font. Every name
// constant names "ui\\RuvuFont".
extern ITextFont* gMatrixFont;
extern float gFontScale;
extern const char kTitleFontName[], kHudFontName[], kSmallFontName[], kDebugFontName[], kMatrixFontName[],
    kRuvuFontName[];
// The developer switch "Render performance meters".
extern bool renderPerformanceMeterFlag;
// When set, the pause button does nothing.
extern bool gDisablePause;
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

// A level name is a file of the disc's "world" directory, or of a folder
// inside it: it never climbs out, nor names a drive or the disc's root.
bool isWorldFileName(const char* name);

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
// The level "--level" named, null when the program was given none.
const char* commandLineLevel();
