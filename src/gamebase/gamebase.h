// The game base: the engine side of the one game object. It owns the loaded
// level (its name and set, its actors and actor lists, cinematics, heroes,
// the process list, the video queue, the letterbox and the frame clock),
// brings the engine's middle layer up and down, and registers the package
// chunk handlers. The game's CGame derives from it; the libraries above the
// game base reach it through gGameBase, those below through their seams.
//
// The virtual operations are listed in their table order.
//
// The level reader is in level_reader.cpp, the actor lists, names and
// heroes in gamebase_actors.cpp.
#pragma once

#include <atomic>

#include "console/types.h"
#include "core/containers/woxarray.h"
#include "core/text/woxstring.h"
#include "gamebase/level_queue.h"

class CActor;
class CActorBase;
class CActorGroup;
class CVector;
class CCharacterBase;
class CCinemat;
class CDevMenuNode;
class CDisplayList;
class CInStream;
class COutStream;
class CReader;
class CRoom;
class CStrList;
class CVideoPlayer;
struct textureStruct;
class DromelProgram;
struct SCollisionNotify;
struct SDisplayListCallbackInfo;
enum ELanguage : int;
enum EPlatform : int;

// How a player controls the game (a script enumeration).
enum EGameControl {
    eMouseAndKeyboard = 0,
    eGamepad = 1,
};

class CGameBase {
public:
    enum {
        kMaxListedActors = 7000,
        kMaxCharacterProcessSlots = 24,
        kMaxWaterActors = 800,
        kMaxWindActors = 64,
        kMaxCinemats = 48,
        kMaxActiveCinemats = 5,
        kMaxQueuedVideos = 8,
        kMaxLevelSections = 16,
        kNameLength = 64,
    };
    // The developer switches, each 0 (off) or 1 (on).
    enum EDeveloperSwitch {
        eSwitchGodMode = 0,
        eSwitchFreezeEnemies = 1,
        eSwitchSlew = 2,
        eSwitchCheatCodes = 3,
        eSwitchCharacterCollision = 4,
        eSwitchHudHidden = 5,
        eSwitchShowTriggers = 6,
        eSwitchShowSafeArea = 7,
        eSwitchUnlimitedAmmo = 8,
        eSwitchShowActorNames = 9,
        eSwitchUnused10 = 10,
        eSwitchShowPhysicsDebug = 11,
        kDeveloperSwitches = 23,
    };

    // Becomes gGameBase; every member takes its default and the cheats are reset.
    CGameBase();

    // ---- The table ---------------------------------------------------------------
    // Clears gGameBase, empties the script-exception text and lets go of
    // every actor still listed.
    virtual ~CGameBase();
    // The engine's middle layer: script machine, skeletal system, model and
    // font caches, chunk manager, tweakable variables, physics, profiler,
    // AI, package handlers, sweep objects, job queue, subtitles, text depot.
    // Answers 1; the systems stop the program themselves on a failure.
    virtual int init();
    // The middle layer down, in the reverse sense of init.
    virtual void kill();
    virtual int run() { return 0; }
    // Unloads the level and the set, empties the navigation mesh and, unless
    // the staging area is in use, resets the caches.
    virtual void unloadEverything();
    // Releases what no one uses from every cache.
    virtual void resetCaches();
    // Caches what every level needs; false when the set, the default light
    // textures or the views failed (every step runs regardless).
    virtual bool cache(CStrList& errors, CStrList& warnings);
    virtual void releaseAssets() {}
    virtual bool setWantsOutdoorShadowMaps() { return wantsOutdoorShadowMaps; }
    virtual void createSpecialTextures();
    // Groups, actors, cinematics, heroes and sections go; the level's name
    // is emptied.
    virtual void unloadLevel();
    virtual void unloadAllMissions() {}
    // Reads "world\\<fileName>" and its sections; on failure the level is
    // unloaded and error says why.
    virtual bool loadLevel(const char* fileName, String& error);
    // Reads level text to its end: actors made by class name with their
    // properties, heroes, groups, sections and cinematics. On failure the
    // level is unloaded and error says why; on success error is empty.
    virtual bool loadLevelFromStream(CInStream& in, String& error);
    // Missions do not exist: fatal.
    virtual bool loadMission(const char* name, String& error);
    // The level's set: kept when already loaded, else loaded.
    virtual bool loadSet(String& error, CStrList& warnings);
    // "common", its localised form, the level's localised package and the
    // level's package, each when the disc has it; none while the staging
    // area is in use. False with the reason when one is damaged.
    virtual bool loadLevelPackages(String& error);
    // "global", then the level's own program.
    virtual bool loadLevelScript(String& error);
    // A program already loaded counts as loaded.
    virtual bool loadScript(const char* name, String& error);
    virtual bool scriptInitializeLevel(String& error);
    // The level's program has "global" as its parent, any other none.
    virtual DromelProgram* createProgram(const char* name, String& error);
    // The program's text database; the level's own program also receives
    // the level's actors, rooms, portal lights, breakers and groups.
    virtual bool exportGlobalsForScript(DromelProgram* program, String& error, bool first);
    // Calls the script function "void activateWarpRoom()" when there is one.
    virtual void activateWarpRoom();
    virtual void unloadLevelScript();
    // Packages, set, scripts, actors, cinematics and caches, in this order;
    // false when the level cannot run, with the reasons in errors.
    virtual bool getReady(CStrList& errors, CStrList& warnings);
    // Every actor is set up; a failing one is taken out of the BSP.
    virtual bool setupActors(CStrList& errors, CStrList& warnings);
    virtual bool setupCinemats(CStrList& errors, CStrList& warnings);
    // Called while long loads run, so the game can keep its load screen alive.
    virtual void updateLevelIndicator(const char* text) {}
    virtual void readIni() {}
    virtual void writeIni() {}
    virtual void getStoredMainWindowPosSizeSettings(int& x, int& y, int& width, int& height) {}
    virtual void saveUserProfile() {}
    virtual void loadUserProfile() {}
    virtual void simulate() = 0;
    virtual void simBeginFrame();
    virtual void simStepPrePhysics() {}
    // Builds the active set actor list.
    virtual void simStepPostPhysics();
    virtual void simEndFrame() {}
    // Empties the video queue, runs the level script's set-up function to
    // its end and starts its main thread; false with the set-up's error.
    virtual bool gameLoopStart(bool first, String& error);
    virtual void gameLoopGo(bool a, bool b);
    virtual void gameLoopPause(bool a, bool b) {}
    virtual void gameLoopStop(bool clearLevelQueue);
    virtual void gameLoop() = 0;
    // Waits until the frame's share of a second has passed since the last
    // frame, then measures the step the next frame simulates; the step in
    // seconds, at most 1/16.
    virtual float computeFrameTime(float framesPerSecond);
    // The frame-rate spike watch and the requested profiler captures.
    virtual void processProfiling();
    // The watch starts afresh after time the frame loop did not run (a
    // film, the HOME menu): the first frames after it are not compared with
    // the frames before.
    void restartSpikeWatch();
    virtual void processRequestProfile() {}

    // ---- The actor-name display ---------------------------------------------------------
    // Each visible actor's name drawn in the scene above it, facing the
    // camera, while the show-actor-names switch is on.
    enum { kMaxActorNameLabels = 256, kActorNameLength = 32 };
    struct SActorNameLabel {
        char name[kActorNameLength];
        float position[3];
        u32 colour;   // 0xAARRGGBB
    };
    struct SActorNameDisplayListData {
        int count;
        SActorNameLabel* labels;
    };
    // Labels the actors whose boxes pass the list's trivial reject, in
    // actor-list order, at most 256, in the list's user-data area; null
    // when none is visible.
    SActorNameDisplayListData* setupActorNameDisplayListData(CDisplayList& list);
    // Adds one node carrying the labels, bounded by their positions.
    void addDebugActorName3DToDisplayList(CDisplayList& list);
    static void actorNameDisplayListCallback(SDisplayListCallbackInfo* info);
    static void renderActorNameDebug3d(SActorNameDisplayListData* data);
    virtual void profilerMenu() {}
    // Obstacle avoidance and the navigation mesh start again.
    virtual void setupAI();
    // Obstacle avoidance advances by the frame time.
    virtual void processAI();
    virtual void resetAI();
    virtual void debugAI() {}
    virtual void buildDefaultMenuPage(CDevMenuNode* page) {}
    virtual void addDebugVars(CDevMenuNode* page) {}
    // Every developer switch off except the cheat-code switch and the unused
    // word after show-actor-names.
    virtual void resetCheats();
    // Takes the actor out of every actor group of the level.
    virtual void aboutToRemoveActor(CActor* actor);
    // Every listed actor into the set actor list and the BSP.
    virtual void buildSetActorList();
    // Index 0 or 1 stores the actor there (null clears the entry), a
    // negative index appends it; false when two other heroes are set.
    virtual bool setHero(CActor* actor, int index);
    // The actors that run this frame: the character slots (heroes, then the
    // characters nearest a hero), then every other actor in range by
    // ascending process priority.
    virtual void buildActorProcessList();
    virtual void processActorProcessList();
    virtual void processNetworkSynchronization();
    virtual void installController(int port) {}
    virtual void defaultControls() {}
    virtual void debounceControls(bool all) {}
    virtual void resetControls() {}
    virtual int getPlayerPhysicalControllerPort(int player) { return 0; }
    virtual void setPlayerPhysicalControllerPort(int player, int port) {}
    virtual int getPlayerControllerType(int player) const { return eGamepad; }
    virtual void setPlayerControllerType(int player, EGameControl type) {}
    virtual int getLogicalControlCount() const { return 0; }
    virtual const char* getLogicalControlDisplayName(int control) const { return "Unknown"; }
    virtual const char* getLogicalControlParserTag(int control) const { return "Unknown"; }
    // The physical axis, button or key mapped to the logical control whose
    // parser tag ("@@name@@") is given, for the player; -1 when none.
    virtual int getAxisMappingForLogicalControl(const char* tag, int player) const { return -1; }
    virtual int getButtonMappingForLogicalControl(const char* tag, int player) const { return -1; }
    virtual int getKeyMappingForLogicalControl(const char* tag, int player) const { return -1; }
    virtual void* getControlInstance(int player) { return nullptr; }
    // Plays the credits film; the text is not used.
    virtual void renderCredits(const char* video, const char* text, unsigned int skipButton);
    // Queues "video\<file name of name>" to play after the frame; a ninth
    // is fatal.
    virtual void queueVideo(const char* name);
    // Each queued film in order, the music and ambience stopped meanwhile
    // and, unless keepSoundStopped, started again; then the queue is empty.
    virtual void playQueuedVideos(bool keepSoundStopped);
    // Plays a film full screen until it ends, the skip button (a controller
    // button number) is pressed or the program is to quit. The frame flip
    // does not wait for the retrace meanwhile: the film keeps its own time.
    // Names without an extension get the video player's default one.
    virtual void playVideo(const char* name, int audioTrack, unsigned int skipButton);
    virtual void setMovieCaptureEnable(bool on) { movieCapture = on; }
    virtual void queueCredits();
    // The memory report (gamebase_memory.cpp): the arenas against their
    // budgets, the caches, the actors and the cinematics.
    virtual void getMemoryUsageReport(COutStream& out, bool detailed);
    virtual void createMemoryUsageHeader() {}
    // The detailed report into "level_mem_WII_<level>[_<suffix>].txt";
    // false when it cannot be written (a suffix naming a path is refused).
    virtual bool dumpMemoryReports(const char* suffix);
    virtual void getActorMemoryUsageReport(COutStream& out, bool detailed);
    virtual void getCinematMemoryUsageReport(COutStream& out, bool detailed);
    // The fonts' section: the font cache's; a game that owns its fonts adds them.
    virtual void getFontMemoryUsageReport(COutStream& out, bool detailed);
    // The first arena's use against its 24 MB budget: now (total) and at
    // start-up (fixed); either may be null.
    virtual void getFixedMemoryOverhead(int detail, int* total, int* fixed) const;
    virtual void setTrashEnable(bool on) {}
    virtual void setOverlayEnable(bool on) {}
    // Letterboxed, the hero takes no damage, enemies do not attack and the
    // controls are off.
    virtual void setLetterboxMode(int mode);
    // The bars grow and shrink over 0.35 s.
    virtual void renderLetterbox();
    virtual void setSubtitle(const char* text, float seconds) {}
    virtual void renderPerformanceMeters() {}
    virtual void renderMessages() {}
    virtual void renderScreenFade() {}
    virtual void renderSafeArea();
    virtual bool canSkipCinematic();
    // Raises an exception on script thread 0, whose handler ends the scene.
    virtual bool skipCinematic();
    virtual int supportsLanguage(ELanguage language, EPlatform platform) { return 1; }
    virtual void setAllowHeroDamageEnable(bool on) { allowHeroDamage = on; }
    virtual void setAllowEnemyAttackEnable(bool on) { allowEnemyAttack = on; }
    virtual void setAllowHeroControlsEnable(bool on) { allowHeroControls = on; }
    virtual int consoleHasInputFocus() { return 0; }
    virtual void notifySetGeometryPartStatusChanged(CRoom* room, bool a, bool b) {}
    // Registers one handler per package chunk tag.
    virtual void registerPackageLoadHandlers();
    // The systems below the game, started first and stopped last: floats,
    // scratch memory, strings, interrupts, streams, asynchronous disc reads,
    // 2D, the renderer's side, the controllers.
    virtual void initLowLevelSystems();
    virtual void killLowLevelSystems();
    // Queues a notification for its actor (at most 512 a frame; more are
    // dropped), with the other side's velocity at the point.
    virtual void queueCollisionNotify(const SCollisionNotify& notify);
    // Each actor receives its notifications in one collisionNotify call.
    virtual void processCollisionNotify();
    virtual void resetCollisionNotifyQueue();
    virtual void awardAchievement(int achievement) {}
    virtual int isAchievementUnlocked(int achievement) { return 0; }
    virtual void setAchievement(int achievement, bool on) {}

    // ---- Start-up --------------------------------------------------------------
    // Mounts the disc's archives (or the staging area) and sets the file
    // lookup order. The message table is read after this, so mount errors
    // are in English.
    void initFileSystem();

    // ---- The level's actors ------------------------------------------------------
    // The level's actor whose name matches, ignoring case; null when none.
    // Looks in the name index, rebuilt first when invalid.
    CActor* findActorByName(const char* name);
    // Adds the actors whose names match the pattern ('*' and '?', after a
    // prefix without them) to the group; the number added.
    int findActorsByWildcard(CActorGroup* group, const char* pattern);
    // Appends the actor to the level's actor list, naming it first when it
    // has no name; null is ignored.
    void addActorToList(CActor* actor);
    // Called by an actor leaving the actor list, once it is cut out: when it
    // was the tail of the actor list or the recycler, that tail moves back.
    void updatePointerToLastActorInList(const CActorBase* actor);
    // Called by an actor being destroyed: no list, index or hero entry of
    // the game base keeps it.
    void forgetActor(CActorBase* actor);
    // The ends of the actor list; the actors are linked through
    // CActorBase::getNextInList.
    CActorBase* getFirstActor() const { return actorListHead; }
    CActorBase* getLastActor() const { return actorListTail; }
    CActorBase* getFirstRecycledActor() const { return recyclerHead; }
    // True when the link is the head field of one of the game base's lists.
    bool isListHead(CActorBase* const* link) const { return link == &actorListHead || link == &recyclerHead; }
    void invalidateNameIndex() { nameIndexCount = -1; }

    // base followed by the lowest number above every number that follows
    // base in an existing name, cut to fit 31 characters; into out (32 bytes).
    void makeUniqueActorName(char* out, const char* base);
    // The actor's name becomes its class name without the leading "C",
    // made unique ("RuvuGuru0").
    void giveActorUniqueName(CActor* actor);

    // Parks a recyclable actor off the actor list; others are left alone.
    void addActorToTransientRecycler(CActor* actor);
    // Takes a parked actor of exactly that class back onto the actor list;
    // null when none.
    CActor* getActorFromTransientRecycler(const char* className);

    // Enables or disables the actor through its onEnabled, keeping the
    // lists in step; a destroyed actor is left alone.
    void enableActor(CActor* actor, bool enable);
    // Every actor of the named level section (case ignored).
    void enableActorsInLevelSection(const char* sectionName, bool enable);
    // The set and render lists from the enabled actors, when dirty.
    void buildActiveSetActorList();
    // The character, water and wind lists from the set actor list.
    void buildCharacterList();
    // The wind at the point into out: the first wind actor's of the level,
    // else the program's global wind. Non-zero when out was written, zero
    // while no wind is known (the wind actors' class installs its query).
    int getWindVel(const CVector& point, CVector* out);

    // True the first time the actor is damaged by the attack.
    // ---- Load screens and the letterbox -----------------------------------------
    // The picture over the whole screen; the caller flips the frame.
    void renderLoadScreen(textureStruct* texture);
    // The background, the picture in its frame and the loading text.
    void renderLoadScreenAnimated(textureStruct* background, textureStruct* picture);
    int getLetterboxBarHeight() const;
    // The bars' share of their full height moves by a frame's step.
    void advanceLetterbox();

    // ---- The frame --------------------------------------------------------------
    // The frame clock starts again at 1/30 s a frame.
    void initFrameTime();
    // The frame's script step: every script thread runs its slice.
    void processScript();
    // Keeps the first script exception until the flag is cleared.
    void reportScriptException(String& text);
    int getCollisionNotifyCount() const { return collisionNotifyQueueCount; }

    // ---- Automation (gamebase_autorun.cpp) ----------------------------------------
    // Autorun mode runs the disc's "autorun.txt" one command a line, logging
    // to "automation\autorun.log" and keeping in "automation\auto_recovery.log"
    // the line a crashed run resumes from. Results of the commands and of
    // processAutorunFile: EAutorunResult.
    enum EAutorunResult {
        eAutorunError = -1,      // autorun has ended
        eAutorunNext = 0,        // go on (processAutorunFile: the file is done)
        eAutorunWait = 1,        // let the level run
        eAutorunLoadLevel = 2,   // load the queued level (gamebase/level_queue.h)
        eAutorunUnloadLevel = 3,
        eAutorunThread = 4,      // a call command's thread is running
        eAutorunQuit = 8,
    };
    // True when the disc holds "autorun.txt", every line of it parses and
    // the recovery file leaves a line to run; god mode is then on.
    bool enterAutorunMode();
    // Whether the disc holds "autorun.txt": the automation will drive the
    // run, and no player is there to answer a question.
    static bool hasAutorunFile();
    void exitAutorunMode();
    bool isInAutorunMode() const { return autorunLine >= 0; }
    // The next step: runs commands until one asks the game to act.
    int processAutorunFile();
    int executeAutorunCommand(const char* name, CStrList& tags, CStrList& values);
    // Appends the message (at most 4095 characters) to the log and prints it.
    void updateAutorunLog(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // ---- Cinematics by name ------------------------------------------------------
    // Starts the level's cinematic of that name (at most 5 play at once);
    // false with the reason.
    bool playCinemat(const char* name, String& error);
    bool stopCinemat(const char* name, String& error);
    // The level's cinematic of that name, ignoring case; null when none.
    CCinemat* findCinemat(const char* name) const;

    bool actorDamagedByAttack(CActor* actor, int attackId);
    static void resetActorAttackHistory();

    // The title-safe area in pixels: 95 % of the renderer window's width and
    // 84 % of its height, centred.
    int getSafeAreaSizeX() const;
    int getSafeAreaSizeY() const;
    int getSafeAreaBorderX() const;
    int getSafeAreaBorderY() const;

    int getDeveloperSwitch(EDeveloperSwitch which) const { return developerSwitches[which]; }
    void setDeveloperSwitch(EDeveloperSwitch which, int on) { developerSwitches[which] = on; }

    // ---- Members -----------------------------------------------------------------
    char levelName[kNameLength];          // without directory and extension
    char levelDescription[kNameLength];
    char setName[kNameLength];            // the level's "set-filename"
    bool wantsOutdoorShadowMaps = false;
    int sectionCount = 0;
    bool profileRequest = false;
    bool profileRunning = false;
    bool captureSpikeProfile = false;
    float previousFramesPerSecond = 0.0f;
    int spikeCountdown = 5;
    u32 lastFrameTimeStamp = 0;
    float frameSeconds = 1.0f / 30.0f;         // the frame's simulation step
    float rawFrameSeconds = 1.0f / 30.0f;      // unclamped time since the last frame
    float clampedFrameSeconds = 1.0f / 30.0f;
    float processTime = 1.0f / 15.0f;
    // The current frame's length in seconds from the clock, after the clamp
    // of the frame step and before any time factor.
    float unscaledFrameTime = 0.0f;
    int autorunLine = -1;                 // -1 when not in autorun mode
    int autorunState = 0;
    union {
        float seconds;                    // of a wait command
        int thread;                       // a call command's script thread
    } autorunWait;
    int developerSwitches[kDeveloperSwitches];

    struct SActorList {
        int count;
        CActor* actors[kMaxListedActors];
    };
    struct SCharacterSlot {
        CCharacterBase* character;
        float squaredDistance;
    };
    SActorList setActorList;
    SActorList renderList;
    int characterCount = 0;
    CCharacterBase* characters[kMaxListedActors];
    int characterSlotCount = 0;
    SCharacterSlot characterSlots[kMaxCharacterProcessSlots];
    int waterActorCount = 0;
    CActor* waterActors[kMaxWaterActors];
    int windActorCount = 0;
    CActor* windActors[kMaxWindActors];
    SActorList processList;
    int cinematCount = 0;
    int activeCinematCount = 0;
    CCinemat* cinemats[kMaxCinemats];
    CCinemat* activeCinemats[kMaxActiveCinemats];
    int queuedVideoCount = 0;
    char queuedVideos[kMaxQueuedVideos][kNameLength];
    float fallOutHeight = -999.9f;        // characters below it die
    float gravity = 32.0f;
    float levelClock = 0.0f;              // seconds of play in this level
    float totalClock = 0.0f;              // seconds of play, never reset
    int settleFrames = 0;
    bool gameLoopRunning = false;
    int letterboxMode = 0;
    int subtitleMode = 0;                 // the script variable "int subtitleMode"
    float letterboxAmount = 0.0f;
    int shadowSceneMinimum = 3;
    bool allowHeroDamage = true;
    bool allowEnemyAttack = true;
    bool allowHeroControls = true;
    bool movieCapture = false;
    bool actorListsDirty = false;
    int nameIndexCount = -1;              // -1: to be rebuilt
    CActor* nameIndex[kMaxListedActors];
    bool scriptExceptionReported = false;
    FastString scriptExceptionText;

    // The rooms the game views see this frame, which run whatever their
    // distance from the heroes; the views fill it as they are built.
    enum { kMaxViewRooms = 64 };
    int gameViewRoomCount = 0;
    int gameViewRooms[kMaxViewRooms];

    enum { kMaxCollisionNotifies = 512 };
    static SCollisionNotify collisionNotifyQueueList[kMaxCollisionNotifies];
    static int collisionNotifyQueueCount;

    Array<CActorGroup*> actorGroups;      // the level's groups, owned
    static char levelSections[kMaxLevelSections][kNameLength];

    enum { kAttackHistorySize = 400 };
    struct SAttackRecord {
        CActor* actor;
        int attackId;
    };
    static SAttackRecord actorDamageHistoryList[kAttackHistorySize];
    static int actorDamageHistoryPtr;

private:
    // Rebuilds the sorted name index when it is invalid.
    void validateNameIndex();
    // The level reader's steps: one block start, one property, an entry of
    // "actor-list", a section, a group of "actor-groups". Each answers
    // false with the reason in error.
    bool readLevelBlockStart(CReader& reader, const char* tag, bool* open, int& indents, String& error);
    bool readLevelProperty(CReader& reader, const char* tag, const bool* open, String& error);
    bool readActorListEntry(CReader& reader, const char* actorName, String& error);
    bool readSection(CReader& reader, const char* key, String& error);
    bool readActorGroup(CReader& reader, const char* groupName, String& error);
    bool readActorGroupMembers(CReader& reader, const char* groupName, String& error);

    void emptyCharacterSlots();
    void offerCharacterSlot(CCharacterBase* character, float squaredDistance);

    // Deletes the level's groups and empties the array.
    void destroyActorGroups();

    int levelReadDepth = 0;   // 0 the level file, 1 and more its sections

    // The level's actors in load order, linked through the actors themselves.
    // Only CActor objects are listed (addActorToList takes nothing else).
    CActorBase* actorListHead = nullptr;
    CActorBase* actorListTail = nullptr;
    CActorBase* recyclerHead = nullptr;
    CActorBase* recyclerTail = nullptr;

    CGameBase(const CGameBase&) = delete;
    CGameBase& operator=(const CGameBase&) = delete;
};

extern CGameBase* gGameBase;

// The actor being processed, null between actors.
extern CActor* gSimActor;
int actorSortByProcessPriority(const void* a, const void* b);
int compareCollisionNotifyByActor(const void* a, const void* b);
// The video player of the film playVideo is showing; null between films.
extern CVideoPlayer* pVidPlayer;

// The level's one or two heroes: entries 0 and 1 (an entry may be null
// while the other is set) and the number of entries in use.
extern CActor* gHeroList[2];
extern int gHeroCount;
// Takes the actor out of the heroes, packing the other into entry 0; an
// actor that is no hero changes nothing.
void removeHero(CActor* actor);
bool isHero(const CActor* actor);
extern std::atomic<bool> gQuitFlag;   // set when the program is to quit


// Frame timing, in 1/65536 s: the clamp of the frame step and the previous step.
extern int clipDeltaT;
extern int prevDeltaT;


// A frame-rate spike: the previous rate above 0, both below 200 frames a
// second, and the current rate less than half the previous one.
bool isFrameRateSpike(float previousRate, float currentRate);

// Parses an automation command line: a name of 1 to 63 characters, then
// optionally a parenthesised list of "tag=value" items (a value may be
// quoted) or bare tags. False when the line does not parse.
bool parseBatchCommandLine(const char* line, char* name, CStrList& tags, CStrList& values);
