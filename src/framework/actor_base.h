// Actors: the entities that have a place in the world. The game base keeps
// the level's actors in one list, in load order, threaded through the
// actors' own links, and finds them there by name.
#pragma once

#include "framework/entity.h"

class CActorBase : public CEntity {
public:
    enum { kMaxNameLength = 31, kFileVersion = 8 };

    CActorBase();
    // Leaves the actor list it is on.
    ~CActorBase() override;

    const CEntityClassType* getClassType() const override { return &classType; }
    // Registers the abstract class "CActorBase" under CEntity.
    static void initClass(CEntityClassTypeRegistry* registry);
    static CEntityClassType classType;
    static int fileVersion;

    const char* getName() const { return name; }
    // Copies the name, keeping at most 31 characters.
    void setName(const char* text);

    // Appends this actor to the list with that head and tail, leaving the
    // list it was on first.
    void addToEndOfList(CActorBase** head, CActorBase** tail);
    // Unlinks this actor from its list; the game base's tail follows.
    void detachFromList();
    CActorBase* getNextInList() const { return nextInList; }
    // The field that points at this actor: the list's head or the previous
    // actor's next-in-list; null when on no list.
    CActorBase** getLink() const { return link; }

private:
    char name[kMaxNameLength + 1];
    // The links are kept at this level so that an actor can leave its list
    // from its own destructor, when only this part of it is left.
    CActorBase* nextInList;
    CActorBase** link;
};

// The actor every creatable actor class derives from; the game layer's
// spawning and carrying operations are added with the actor kinds. The
// class is abstract: levels create only its descendants.
class CActor : public CActorBase {
public:
    enum { kFileVersion = 1 };

    const CEntityClassType* getClassType() const override { return &classType; }
    // Registers the abstract class "CActor" under CActorBase.
    static void initClass(CEntityClassTypeRegistry* registry);
    static CEntityClassType classType;
    static int fileVersion;
};
