#include "framework/gamebase.h"

#include "core/io/package.h"
#include "core/io/pod.h"
#include "core/text/newmsg.h"
#include "core/text/subtitle.h"
#include "core/text/tagged_text.h"
#include "core/text/strutil.h"
#include "core/timefact.h"
#include "framework/actor_base.h"

CGameBase* gGameBase;
std::atomic<bool> gQuitFlag;

int clipDeltaT = 4096;   // 1/16 s
int prevDeltaT = clipDeltaT;

float getUnscaledFrameTime() { return gGameBase ? gGameBase->unscaledFrameTime : 0.0f; }

bool gameQuitRequested() { return gQuitFlag; }

void gameUpdateLevelIndicator(const char* text)
{
    if (gGameBase)
        gGameBase->updateLevelIndicator(text);
}

int getAxisMappingForTaggedText(const char* tag)
{
    return gGameBase ? gGameBase->getAxisMappingForLogicalControl(tag, 0) : -1;
}

int getButtonMappingForTaggedText(const char* tag)
{
    return gGameBase ? gGameBase->getButtonMappingForLogicalControl(tag, 0) : -1;
}

void CGameBase::initFileSystem()
{
    mountArchiveFileSystem(getLanguageCode(getCurrentLanguage()));
}

void CGameBase::registerPackageLoadHandlers()
{
    addPackageLoadHandler("_sub", CSubtitleCache::packageHandler__sub);
}

CGameBase::~CGameBase()
{
    // Actors outlive a level only in tests and at shut-down; none may keep a
    // link into this object.
    while (actorListHead)
        actorListHead->detachFromList();
    actorListTail = nullptr;
}

CActor* CGameBase::findActorByName(const char* name) const
{
    if (!name)
        return nullptr;
    for (CActorBase* actor = actorListHead; actor; actor = actor->getNextInList())
        if (__zevi_stricmp(actor->getName(), name) == 0)
            return static_cast<CActor*>(actor);
    return nullptr;
}

void CGameBase::addActorToList(CActor* actor)
{
    if (actor)
        actor->addToEndOfList(&actorListHead, &actorListTail);
}

void CGameBase::updatePointerToLastActorInList(const CActorBase* actor)
{
    if (actor != actorListTail)
        return;
    // The actor has already been cut out, so the actor before it now ends
    // the list.
    CActorBase* last = actorListHead;
    while (last && last->getNextInList())
        last = last->getNextInList();
    actorListTail = last;
}
