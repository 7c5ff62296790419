/*
 * Gives actors their runtime types, names and list links, and reads and writes actor handles as
 * names. An actor on a list holds the next actor and the address of the pointer that leads to it,
 * so it can unlink itself without a search. Handle text is resolved through the game base, so the
 * named actor must be findable there when its handle is read.
 */
#include "framework/actor_base.h"

#include <string.h>

#include "core/text/reader_writer.h"
#include "framework/gamebase.h"

int CActorBase::fileVersion = CActorBase::kFileVersion;
CEntityClassType CActorBase::classType("CActorBase", nullptr, &CActorBase::fileVersion,
                                       CActorBase::kFileVersion, &CEntity::classType, sizeof(CActorBase));
int CActor::fileVersion = CActor::kFileVersion;
CEntityClassType CActor::classType("CActor", nullptr, &CActor::fileVersion, CActor::kFileVersion,
                                   &CActorBase::classType, sizeof(CActor));

void CActorBase::initClass(CEntityClassTypeRegistry* registry)
{
    registry->registerEntityClassType(&classType);
    classType.inheritParentProperties();
}

void CActor::initClass(CEntityClassTypeRegistry* registry)
{
    registry->registerEntityClassType(&classType);
    classType.inheritParentProperties();
}

CActorBase::CActorBase() : nextInList(nullptr), link(nullptr)
{
    name[0] = 0;
}

CActorBase::~CActorBase()
{
    detachFromList();
}

void CActorBase::setName(const char* text)
{
    if (!text)
        text = "";
    strncpy(name, text, kMaxNameLength);
    // strncpy adds no terminator when the text has 31 characters or more.
    name[kMaxNameLength] = 0;
}

void CActorBase::addToEndOfList(CActorBase** head, CActorBase** tail)
{
    // Leave first: the old list is closed through link and nextInList, which are overwritten
    // below.
    detachFromList();
    if (*tail) {
        (*tail)->nextInList = this;
        // With A then B on the list, B's link is the address of A's nextInList, so detaching B
        // writes null straight into A.
        link = &(*tail)->nextInList;
    } else {
        *head = this;
        link = head;
    }
    *tail = this;
    nextInList = nullptr;
}

void CActorBase::detachFromList()
{
    if (link) {
        *link = nextInList;
        if (!nextInList) {
            // The last actor is leaving: the list's tail must move back.
            if (gGameBase)
                gGameBase->updatePointerToLastActorInList(this);
        } else {
            nextInList->link = link;
        }
    }
    // Cleared last, because the steps above, the tail update included, run with the old links
    // still in place.
    nextInList = nullptr;
    link = nullptr;
}

// ---- The actor handle as a property value: the actor's name -------------------

int CRWBase::readText_HActor(CInStream& in, HActor* value, String& err)
{
    char text[kRWLineBufferSize];
    if (!readText_cstring(in, text, kRWLineBufferSize - 1, err))
        return 0;
    // An empty name means no actor and succeeds; an unknown name fails and leaves *value as it
    // was.
    if (text[0] == 0) {
        *value = HActor();
        return 1;
    }
    CActor* actor = gGameBase ? gGameBase->findActorByName(text) : nullptr;
    if (!actor) {
        err.printf("Failed to find actor (%s)", text);
        return 0;
    }
    *value = HActor(actor);
    return 1;
}

int CRWBase::writeText_HActor(COutStream& out, const HActor* value, String& err)
{
    if (!value)
        return writeText_cstring(out, nullptr, err);
    CActor* actor = value->ptr();
    return writeText_cstring(out, actor ? actor->getName() : "", err);
}

bool CReader::read_HActor(const char* name, HActor* value, String& err)
{
    return expectPropertyTag(name, err) && readText_HActor(this->value, value, err);
}
