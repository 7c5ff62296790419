// The story mode's floor logic, for the two kinds of floor level: a floor's
// hall ("Floor_1_Hall" to "Floor_4_Hall") and the floor entrance. In a hall
// the player and the guide ride two camera paths; the player stops (B),
// looks round, talks to the guide, the characters and the hall's items,
// enters pose rooms through doors and moves between floors. In the entrance
// a host introduces the building and the player chooses a guide.
//
// One object lives for the whole program (gFloorGame). The floor, the
// guide, the two stored path times and the rooms entered carry the story
// from level to level and into the player's profile; everything else is
// the state of the level being played, reset at each level change.
//
// FloorGameplay.cpp holds the object, the level set-up and the hall frame
// with its guide menu; FloorGameplay_hall.cpp the triggers, items, doors
// and character talk; FloorGameplay_entrance.cpp the entrance.
#pragma once

#include "core/containers/woxarray.h"
#include "core/text/strlist.h"
#include "core/text/woxstring.h"
#include "sound/st_sound_handles.h"

class CActor;
class CCameraPathActor;
class CRuvuGuide;
struct SController;
class CRuvuPlayer;

class CFloorGameplay {
public:
    enum {
        kGuideCount = 4,
        kGuideListItems = 6,   // greeting, question, yes, no, model, voice letter
        kDoorMenuEntries = 6,  // the door menu lists at most six doors
        kDefaultGuide = 2,     // the guide of a hall entered without a choice
    };

    // What an option of the guide menu does.
    enum EGuideChoice {
        eChoiceNone,
        eChoiceDoor,
        eChoiceNextFloor,
        eChoicePrevFloor,
        eChoiceStartAgain,
        eChoiceContinue,
    };
    enum { kGuideMenuOptions = 5 };

    // The guide menu's option tags on a floor whose neighbours are named
    // ("none" where there is no floor), with "DRG_Guide_Continue" last while
    // it is listed; the count.
    static int guideMenuOptions(const char* prevFloor, const char* nextFloor, bool continueListed,
                                const char* options[kGuideMenuOptions]);
    // What the option shown at index does on such a floor.
    static EGuideChoice guideMenuChoice(int index, const char* prevFloor, const char* nextFloor);
    // A floor is entered afresh (its entry film plays) when both stored path
    // times are 0.0 or both are -1.0.
    static bool enteredAfresh(float playerTime, float guideTime);
    // The entrance's choice of guide moved by step (-1 left, +1 right),
    // round the four guides.
    static int nextGuideChoice(int selection, int step);

    CFloorGameplay();
    ~CFloorGameplay();
    // Every field back to its value at program start (a new story).
    void reset();

    // ---- The level ----------------------------------------------------------------
    // For every level: the level's state released, its text database loaded,
    // its actors found, the floor taken from its name and, outside the
    // entrance, the profile saved at once.
    void Setup();
    // Releases the level's state: voices, dialogue progress, doors, menus,
    // the level's text database (the shared ones loaded again).
    void UnloadFloorGameplay();
    // The level's voice cues, its door list from the text database's "Doom"
    // tags and, for a floor entered fresh, its entry video.
    void CacheSounds();

    // ---- Each frame -----------------------------------------------------------------
    void Process(float dt);          // a hall
    void ProcessEntrance(float dt);  // the entrance
    void ResetProcessEnt();          // the entrance starts again

    // ---- The guide and the floors ----------------------------------------------------
    // The guide menu; every frame while guideMenuOpen, and for a guide trigger.
    void InteractGuide();
    // The door menu; every frame while a door is being chosen.
    void GoToDoor();
    // The go-to-next-floor question (floorName without ".lvl").
    void InteractExit(const char* floorName);
    void GotoPrevFloor(const char* floorName);
    // The chosen guide's model file ("guide_female_01.dfm" when none).
    const char* getGuide() const;
    int getGuideNo() const { return guideNumber; }
    // The guide lists filled, guide n's list copied into GuideIntro (1-4;
    // another number leaves it empty) and n stored.
    void setGuide(int n);
    // The voice letter appended to the guide's cues.
    void pickGuide(const char* letter);
    // Rooms entered on this floor, duplicates (ignoring case) removed.
    int RoomsVisited();
    // Notes a room's door the player went through.
    void roomEntered(const char* levelName);
    // Whether the player went through that room's door on this floor (case ignored).
    bool isRoomEntered(const char* levelName) const;
    // Ends an interaction; the riders walk on unless the player is stopped.
    void setResumeFollower();
    // Fills the entrance's and the four guides' line lists (appending).
    void IntroDialogues();
    // The riders at the stored path times.
    void setPathKeys();

    // ---- Triggers (FloorGameplay_hall.cpp) ---------------------------------------------
    void Interact(const char* triggerName);
    void InteractItem(const char* tag);
    void onHighlight(const char* tag);
    void onSelect(const char* tag);
    void InteractDoor(const char* doorName);
    bool npcInteract(const char* triggerName, const char* pathName);
    void addToDoorList(const char* doorName, int playerKeyItem, int guideKeyItem);

    // ---- The riders ------------------------------------------------------------------------
    void pauseBoth();
    void resumeBoth();
    // The guide's arrival time: the start of Guide_Path's next-to-last key.
    bool guideHasArrived() const;
    float guideArrivalTime() const;
    // The riders' follower times; false while the rider does not ride.
    bool getPlayerFollowerTime(float* seconds) const;
    bool getGuideFollowerTime(float* seconds) const;
    // The doors the guide's door menu lists: the door list's first entries
    // that have key times, at most six.
    int doorMenuCount() const;

    // ---- State ------------------------------------------------------------------------------
    CStrList doorList;
    CStrList sequenceLinesShown;
    CStrList roomsEntered;
    CStrList dialoguesSaid;
    CStrList npcStopLog;
    CCameraPathActor* playerPath = nullptr;
    CCameraPathActor* guidePath = nullptr;
    CRuvuPlayer* player = nullptr;
    CRuvuGuide* guide = nullptr;
    HSound voice;
    bool doorPromptOpen = false;
    bool itemDialogueOpen = false;
    float voiceTimer = 0.0f;
    float itemVoiceTimer = 0.0f;
    int dialogueEntry = 0;
    bool atListedDoor = false;
    bool exitPromptOpen = false;
    float playerPathTime = 0.0f;
    float guidePathTime = 0.0f;
    bool guideMenuOpen = false;
    bool npcTalkPending = false;
    bool playerStopped = false;
    bool itemsActive = true;
    bool keepInteraction = false;
    bool returnedFromRoom = false;
    int floorNumber = 0;
    int guideNumber = 0;
    int levelTextDatabase = 0;
    DynamicString currentSequenceTag;

private:
    CFloorGameplay(const CFloorGameplay&) = delete;
    CFloorGameplay& operator=(const CFloorGameplay&) = delete;
};

extern CFloorGameplay* gFloorGame;

// The module state the floor's parts share.
namespace FloorState {
extern DynamicString DlgStr;
extern DynamicString kGuide;
extern HSoundInstance hSoundInstance;
extern CActor* NPC_A;
extern CActor* Guide_A;
extern SController* pController;
extern DynamicString GotoFloor, PrevFloor;
extern bool door, nextfloor, prevfloor, startagain;
extern DynamicString DoorName;
extern float aTime;
extern int count, selection;
extern bool interact, go;
extern CStrList IntroDiags, GuideIntro, GuideLists[CFloorGameplay::kGuideCount];
extern Array<int> guideKeyArr, playerKeyArr;
} // namespace FloorState

// The script functions of the floors: "npcInteract", "Interact",
// "addToDoorList", "setResumeFollower", "IntroDialogues", "setPathKeys".
class FloorGameplayGlobals {
public:
    static void initClass();
};
