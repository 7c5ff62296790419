// The story mode's floor logic, as far as the player profiles reach it: the
// floor and guide, the two hall-path times and the rooms entered on the
// floor. The halls, their dialogues, doors and paths grow on this object.
#pragma once

#include "core/containers/woxarray.h"

class CFloorGameplay {
public:
    enum { kMaxRoomsEntered = 64 };

    CFloorGameplay();

    int getGuideNo() const { return guideNumber; }
    // The guide the player chose, 1 to 4; the guide's dialogue lists arrive
    // with the halls.
    void setGuide(int n) { guideNumber = n; }
    // Rooms entered on this floor so far.
    int RoomsVisited() const { return roomsEnteredCount; }
    // Notes a room entered; a room already noted, or one past the table,
    // changes nothing.
    void roomEntered(const char* levelName);

    // The path followers' times, while the hall's player and guide follow
    // their paths; false while there is no such follower (the hall's actors
    // arrive with the halls).
    bool getPlayerFollowerTime(float* seconds) const;
    bool getGuideFollowerTime(float* seconds) const;

    // The router's calls (the halls' frame, the entrance's, the level's
    // set-up and release); the halls and the entrance arrive with their own
    // logic, so on this object they have nothing to do yet.
    void Process(float dt) {}
    void ProcessEntrance(float dt) {}
    void Setup() {}
    void CacheSounds() {}
    void UnloadFloorGameplay() {}
    void ResetProcessEnt() {}
    // Set by the pose room when it chains back to the hall it came from.
    bool returnedFromRoom = false;

    int floorNumber;        // 1 to 4, the floor of the hall; 0 before any
    int guideNumber;        // 1 to 4; 0 before any
    float playerPathTime;   // where the player starts on the hall path, s
    float guidePathTime;

private:
    char roomsEntered[kMaxRoomsEntered][64];
    int roomsEnteredCount;
};

extern CFloorGameplay* gFloorGame;
