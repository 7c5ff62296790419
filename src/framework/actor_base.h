// Actors: the entities that have a place in the world. The game base keeps
// the level's actors in one list, in load order, threaded through the
// actors' own links, and finds them there by name.
#pragma once

#include "core/math/dirmat.h"
#include "framework/entity.h"
#include "framework/eventobj.h"

class CActor;

// The enabled state: exactly one of these words.
enum : u32 {
    kActorStatusEnabled = 0x78A123,
    kActorStatusDisabled = 0x6F3874E,
    kActorStatusDestroyed = 0x495FD67,
};

class CActorBase : public CEntity {
public:
    enum { kMaxNameLength = 31, kFileVersion = 8 };

    // Declares the script class's member functions (actor_base_globals.cpp).
    static void initClass_IMPL();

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

    const CVector& getPos() const { return pos; }
    const CEulerAngles& getOrient() const { return orient; }
    const CMatrix& getDirMat() const { return dirMat; }
    CActor* getAttachParent() const { return attachParent; }
    CActor* getFirstAttachedChild() const { return firstAttachedChild; }
    CActor* getNextAttachedSibling() const { return nextAttachedSibling; }
    bool isEnabled() const { return createStatus == kActorStatusEnabled; }
    // Added to a display list within the last n frames.
    bool wasVisible(int n) const;
    float getBoundingRadius() const { return boundingRadius; }
    const CVector& getWorldBoundsCentre() const { return worldBoundsCentre; }
    CEventCommand& getDamageFilterEvent() { return damageFilterEvent; }
    float getProcessRadius() const { return processRadius; }

    virtual CActor* whoIsCarryingMe() { return nullptr; }
    virtual bool isHidden() const { return false; }
    // A negative radius is ignored.
    virtual void setProcessRadius(float radius);

    // The state the script functions read; the rest of the data model comes
    // with placement, attachment and collision.
    u32 createStatus;
    CVector pos;
    CEulerAngles orient;      // kept consistent with dirMat
    CMatrix dirMat;           // columns: the body axes in the world
    float processRadius;
    float boundingRadius;
    CVector worldBoundsCentre;
    int lastVisibleFrame;
    CEventCommand damageFilterEvent;
    CActor* firstAttachedChild;
    CActor* nextAttachedSibling;
    CActor* attachParent;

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
