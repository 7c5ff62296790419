// Actor groups: a named, ordered list of at most 256 actors. Levels declare
// them, the game base fills them from name patterns, scripts make and use
// them as the script class "CActorGroup", game code looks them up by name
// and reads their members. A member is listed once; removal closes the gap
// and keeps the order of the rest.
//
// Scripts hold groups by value, in the 1068 bytes of the script class: the
// members are kept as 32-bit addresses, as scripts keep every pointer (the
// engine's objects lie below 4 GB), so that a group a script made and one
// the level made are the same record.
#pragma once

#include "console/types.h"

class CActor;
class CVector;

class CActorGroup {
public:
    enum { kMaxActors = 256, kNameFieldSize = 32 };

    CActorGroup();
    ~CActorGroup();

    // The name, compared ignoring case; at most 31 characters are kept.
    const char* getName() const { return name; }
    void setName(const char* text);
    int n() const { return count; }
    // The member at the index; an index outside the group is fatal.
    CActor* get(int index) const;
    // The member's index, -1 when absent.
    int find(const CActor* actor) const;
    // The member's index: -1 for null, the old index for a member, else the
    // new last index; a 257th member is fatal.
    int add(CActor* actor);
    // False when the actor is not a member.
    bool removeByPointer(const CActor* actor);
    // False for an index outside the group.
    bool removeByIndex(int index);
    void removeAll() { count = 0; }
    // Nearest first by squared distance; equal distances keep their order.
    void sortByDistanceToPoint(const CVector& point);

    // Registers the script class "CActorGroup" and its member natives.
    static void initClass();

private:
    friend struct SActorGroupScript;

    char name[kNameFieldSize];
    u32 reserved0;
    u32 reserved1;
    s32 count;
    u32 actors[kMaxActors];   // the members' addresses
};
static_assert(sizeof(CActorGroup) == 1068, "the script class's size");

// The loaded level's group of that name (ignoring case), or null.
CActorGroup* findActorGroupByName(const char* name);
