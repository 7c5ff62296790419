// The ruvu flow router: the one object that routes each frame, by the
// level's name, to the pose room, routine, floor entrance or hall logic,
// draws the HUD, caches the ruvu logic's assets with the level and keeps the
// name of the level a pose room returns to. The game object creates it last
// at start-up and releases it first at shut-down.
#pragma once

#include "core/text/strlist.h"
#include "core/text/woxstring.h"

class CRuvuGame {
public:
    // The kinds of level, by a word of the level's name.
    enum ELevelKind {
        eLevelOther = 0,
        eLevelRoom,       // "ROOM" or "TRAINING"
        eLevelRoutine,    // "Routine"
        eLevelEntrance,   // "Entrance"
        eLevelHall,       // "HALL"
    };

    // Makes the one router and the HUD; null when it exists already or
    // cannot be made.
    static CRuvuGame* Create();
    // The router, null outside Create and Release.
    static CRuvuGame* GetInstance();
    static void Release();

    // Brings the router's parts up; false when it cannot run.
    bool Initialize();
    void Shutdown();
    bool isInitialised() const { return initialised; }

    // The level's kind from its name (words searched ignoring case, in the
    // order of the enumeration).
    static ELevelKind levelKind(const char* levelName);
    // The frame of the level's kind, then the HUD's input.
    void Process(float dt);
    // The HUD.
    void render();
    // The floor logic's set-up and sounds, for every level; false when the
    // level's ruvu assets cannot be cached.
    bool cache(CStrList& errors, CStrList& warnings);
    // Releases the ruvu state of the level the game base names now.
    void onRuvuLevelChange();
    void addToRoomVisitedList(const char* room) { roomsVisited.add(room); }
    // The level to return to, without extension ("" for the menus).
    void setPrevLvl(const char* name) { previousLevel = name ? name : ""; }
    // The stored name followed by ".lvl" (".lvl" alone when it is empty).
    FastString getPrevLvl() const;

private:
    CRuvuGame() : initialised(false) {}

    CStrList roomsVisited;
    DynamicString previousLevel;
    bool initialised;
    static CRuvuGame* instance;
};
