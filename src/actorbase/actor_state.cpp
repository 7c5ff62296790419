// The actor's save state and the making of actors by class name.

#include <stdio.h>
#include <string.h>

#include "actorbase/actor_base.h"
#include "actorbase/actor_hooks.h"
#include "core/io/woxstream.h"
#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"
#include "core/text/strlist.h"

namespace {

// A name field of the record: the text (cut to 31 characters) and zeros.
void writeNameField(COutStream& out, const char* text)
{
    // The last byte is never copied into, so the field keeps a terminator however long the text
    // is. Null text leaves it all zeros, the same as an empty name.
    char field[CActorBase::kNameFieldSize];
    memset(field, 0, sizeof field);
    if (text)
        strncpy(field, text, sizeof field - 1);
    out.write(field, sizeof field);
}

// A short read counts as a failure: the caller must stop there, and the error names the field that
// was cut off.
bool readField(CInStream& in, void* field, int size, const char* fieldName, String& error)
{
    if (in.read(field, size) != size) {
        error.printf("CActorBase::loadState - error reading %s", fieldName);
        return false;
    }
    return true;
}

// The array passed in must hold kNameFieldSize bytes, because the whole field is read whatever the
// length of the name.
bool readNameField(CInStream& in, char* field, const char* fieldName, String& error)
{
    if (!readField(in, field, CActorBase::kNameFieldSize, fieldName, error))
        return false;
    field[CActorBase::kNameFieldSize - 1] = 0;   // a record without a terminator is cut
    return true;
}

// The format must take two strings, the name looked up first and the name of the actor being
// loaded second.
CActor* findSavedActor(const char* savedName, const char* format, const char* actorName)
{
    CActor* actor = gActorOwner->findActorByName(savedName);
    if (!actor)
        GTFO(format, savedName, actorName);
    return actor;
}

} // namespace

// The record has no tags or lengths, so loadState must read the same fields in the same order.
// With 32-byte name fields it takes 4 + 12 + 12 + 3 * 32 + 4 = 128 bytes.
void CActorBase::saveState(COutStream& out)
{
    out.write(&createStatus, 4);
    out.write(&pos, 12);
    out.write(&orient, 12);
    CActorBase* parent = attachParent;
    // Links to other actors are saved by name, since a pointer means nothing in a later run. An
    // empty name stands for no link.
    writeNameField(out, parent ? parent->name : "");
    writeNameField(out, parent ? (const char*)attachTag : "");
    CActorBase* host = restHost;
    writeNameField(out, host ? host->name : "");
    out.write(&restPart, 4);
}

// Each part is applied as soon as it has been read, so a false return can leave the actor partly
// restored: a record that ends inside the parent's name has already set the status and the pose.
bool CActorBase::loadState(CInStream& in, String& error)
{
    u32 status;
    if (!readField(in, &status, 4, "ct", error))
        return false;
    onEnabled(status == kActorStatusEnabled);

    CVector savedPos;
    CEulerAngles savedOrient;
    // Both halves are read before either is applied, so a cut orientation leaves the old pose
    // alone.
    if (!readField(in, &savedPos, 12, "p", error) || !readField(in, &savedOrient, 12, "o", error))
        return false;
    setPosEulerAngles(&savedPos, &savedOrient);

    char parentName[kNameFieldSize], tagName[kNameFieldSize];
    // The tag field is read even when there is no parent, to keep the stream in step with the
    // record.
    if (!readNameField(in, parentName, "attachParentName", error) ||
        !readNameField(in, tagName, "attachedToTagName", error))
        return false;
    // An attachment the actor already has wins over the saved one. The parent must already be
    // known to the actor owner, as it is looked up by name here.
    if (parentName[0] && !attachParent) {
        CActorBase* parent = findSavedActor(parentName, "Unable to find actor %s to attach to actor %s\n", name);
        if (tagName[0])
            parent->attachActorToTag(asActor(), tagName, false);
        else
            parent->attachActor(asActor());
    }

    char hostName[kNameFieldSize];
    s32 savedPart;
    if (!readNameField(in, hostName, "restingOnActorName", error) || !readField(in, &savedPart, 4, "restPart", error))
        return false;
    // As with the parent, an existing host is kept and the saved name and part are then ignored.
    if (hostName[0] && !restHost)
        restOnActor(findSavedActor(hostName, "Unable to find actor %s to rest actor %s on\n", name), savedPart);
    return true;
}

// ---- Creation by class name -------------------------------------------------------

namespace {

// A new actor of the class, or null with the reason.
CActor* makeActor(const char* className, String& error)
{
    CEntity* entity = gActorClassRegistry->createByClassName(className, error);
    if (!entity)
        return nullptr;
    // Entity classes that are not actors exist too; a level or a script
    // may only make actors.
    CActor* actor = static_cast<CActor*>(CEntity::cast(entity, CActor::classType.getNameHash()));
    if (!actor) {
        // The message takes the class name from the entity, so it has to be built before the
        // delete.
        error.printf("Can't create actor of class type %s: it is not an actor", entity->getClassName());
        delete entity;
    }
    return actor;
}

} // namespace

// The actor comes back without a unique name, a place in the owner's list or any setup, unlike the
// overload that takes a position. A non-null errorText must have room for kCreateActorErrorSize
// bytes, as strncpy fills the rest with zeros.
CActor* createActorOfType(const char* className, char* errorText)
{
    DynamicString error;
    CActor* actor = makeActor(className, error);
    if (errorText) {
        strncpy(errorText, error, kCreateActorErrorSize - 1);
        // strncpy adds no terminator when the message fills the space.
        errorText[kCreateActorErrorSize - 1] = 0;
    }
    return actor;
}

CActor* createActorOfType(const char* className, CVector wPos)
{
    DynamicString error;
    CActor* actor = makeActor(className, error);
    if (!actor) {
        debugPrintf("%s\n", (const char*)error);
        return nullptr;
    }
    gActorOwner->giveActorUniqueName(actor);
    gActorOwner->addActorToList(actor);
    CStrList warnings;
    if (!actor->setupGracefully(error, warnings)) {
        // The owner is told while the actor still exists; after deleteThis the pointer must not be
        // used.
        gActorOwner->aboutToRemoveActor(actor);
        actor->deleteThis();
        debugPrintf("Can't setup actor.  %s\n", (const char*)error);
        return nullptr;
    }
    // The warp comes after setup, so the requested position is applied last.
    actor->warpToEulerAngles(wPos, kZeroEulerAngles);
    debugPrintf("Created actor '%s' of class '%s\n", actor->getName(), actor->getClassName());
    return actor;
}
