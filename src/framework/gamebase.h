// The game base: the one game object's engine side.
#pragma once

#include <atomic>

class CActor;
class CActorBase;

class CGameBase {
public:
    // Takes every actor still listed off the actor list.
    virtual ~CGameBase();
    virtual int init() = 0;    // non-zero when the game can run
    virtual int run() = 0;
    virtual void kill() = 0;

    // Start-up: mounts the disc's archives (or the staging area) and sets the
    // file lookup order. The message table is read after this, so mount
    // errors are in English.
    void initFileSystem();
    // Registers the chunk handlers of the packages' asset kinds that exist.
    void registerPackageLoadHandlers();
    // Plays a film full screen until it ends, the skip button (a controller
    // button number) is pressed or the program is to quit. The frame flip
    // does not wait for the retrace meanwhile: the film keeps its own time.
    void playVideo(const char* name, int audioTrack, unsigned int skipButton);

    // Called while long loads run, so the game can keep its load screen alive.
    virtual void updateLevelIndicator(const char* text) {}
    // The physical axis or button mapped to the logical control whose parser
    // tag ("@@name@@") is given, for the player; -1 when none.
    virtual int getAxisMappingForLogicalControl(const char* tag, int player) const { return -1; }
    virtual int getButtonMappingForLogicalControl(const char* tag, int player) const { return -1; }

    // The level's actor whose name matches, ignoring case; null when none
    // (always while no level is loaded).
    CActor* findActorByName(const char* name) const;
    // Appends the actor to the level's actor list; null is ignored.
    void addActorToList(CActor* actor);
    // Called by an actor leaving the actor list, once it is cut out: when it
    // was the tail, the tail moves back to the actor before it.
    void updatePointerToLastActorInList(const CActorBase* actor);
    // The ends of the actor list; the actors are linked through
    // CActorBase::getNextInList.
    CActorBase* getFirstActor() const { return actorListHead; }
    CActorBase* getLastActor() const { return actorListTail; }

    // The current frame's length in seconds from the clock, after the clamp of
    // the frame step and before any time factor.
    float unscaledFrameTime = 0.0f;

private:
    // The level's actors in load order, linked through the actors themselves.
    // Only CActor objects are listed (addActorToList takes nothing else).
    CActorBase* actorListHead = nullptr;
    CActorBase* actorListTail = nullptr;
};

extern CGameBase* gGameBase;
extern std::atomic<bool> gQuitFlag;   // set when the program is to quit

// Frame timing, in 1/65536 s: the clamp of the frame step and the previous step.
extern int clipDeltaT;
extern int prevDeltaT;
