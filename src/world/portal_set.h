// The level object: rooms joined by portals, their lights and probes, and
// the streaming of room geometry. One exists for the program's life; a set
// is loaded into it per level.
#pragma once

class CActor;
class CActorBase;
class CCollisionInfo;
class CVector;

class CPortalSet {
public:
    CPortalSet();

    void init();
    void kill();
    // Drops the loaded set, if any.
    void unload();

    // Files the actor into the BSP by its world bounds: its BSP node, room
    // and room list. Until a set's rooms are loaded the level is one node
    // (0) holding every filed actor in no room.
    void putActorIntoBsp(CActorBase* actor);
    // Takes the actor out of the BSP's node lists.
    void removeActorFromBsp(CActorBase* actor);
    // The room holding the point, or -1.
    int findRoomForPoint(const CVector& point) const;
    // Runs the query against the set's geometry and the collidable actors
    // it reaches; non-zero on a hit, with the query's hit fraction set.
    // Without a set's geometry nothing is hit.
    int collisionDetection(CCollisionInfo& query);

    bool isInitialised() const { return initialised; }
    bool isLoaded() const { return loaded; }

private:
    bool initialised;
    bool loaded;
};

extern CPortalSet* gPortalSet;
