// The ruvu flow router: the one object that ties the ruvu game's own logic
// into the frame. Each frame it reads the balance board, then hands the
// frame to the pose room or the floor logic chosen by words in the level's
// name, then to the ruvu HUD's input. It draws the pose room's feedback and
// the HUD, caches their assets with the level, keeps the level to return to
// when a pose room is left, and measures how steadily the remote is held.
#pragma once

#include "core/text/strlist.h"
#include "core/text/woxstring.h"

class CStrList;

class CRuvuGame {
public:
    // What a level is, by a word of its name (case-insensitive), the first
    // of this table's order that is found.
    enum ELevelKind {
        eLevelOther = 0,
        eLevelRoom,       // "ROOM" or "TRAINING"
        eLevelRoutine,    // "Routine"
        eLevelEntrance,   // "Entrance"
        eLevelHall,       // "HALL"
    };
    static ELevelKind levelKind(const char* levelName);

    // Makes the one router and the ruvu HUD; null when a router exists
    // already or memory runs out.
    static CRuvuGame* Create();
    // The router, null outside Create and Release.
    static CRuvuGame* GetInstance() { return m_pInstance; }
    // Frees the board reader and the router; the HUD goes in any case.
    static void Release();

    // The board reader, the pose room as its listener, the HUD, and a
    // queued load of the save data; false when the board reader fails.
    bool Initialize();
    // Stops and frees the board reader.
    void Shutdown();
    void Process(float dt);
    void render();
    bool cache(CStrList& errors, CStrList& warnings);
    // Releases the ruvu state of the level the game base names now.
    void onRuvuLevelChange();
    void addToRoomVisitedList(const char* room) { roomsVisited.add(room); }
    const CStrList& getRoomsVisited() const { return roomsVisited; }
    // The level to return to when a pose room is left, without extension;
    // empty: back to the menus.
    void setPrevLvl(const char* name) { previousLevel = name ? name : ""; }
    // The stored name followed by ".lvl" (".lvl" alone when none).
    DynamicString getPrevLvl() const;

    // How unsteadily player 0 holds the remote: 0 when steady. Smoothed
    // over period seconds; a time at or past the period starts afresh.
    static float GetWiiMoteSteadinessCoef(float time, float period, float magnitudeWeight, float vectorWeight,
                                          float offset);

private:
    CRuvuGame() {}

    CStrList roomsVisited;
    DynamicString previousLevel;
    static CRuvuGame* m_pInstance;
};
