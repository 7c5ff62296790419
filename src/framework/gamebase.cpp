/*
 * Holds the engine side of the one game object. The free functions pass calls on to gGameBase and
 * give a neutral answer while it is null. The class keeps the level's actors in a list linked
 * through the actors, whose head and tail must change together. Playing a film blocks the caller
 * in its own loop until the film ends.
 */
#include "framework/gamebase.h"

#include <stdio.h>
#include <string.h>

#include "core/io/package.h"
#include "core/io/pod.h"
#include "core/text/newmsg.h"
#include "core/text/subtitle.h"
#include "core/text/tagged_text.h"
#include "core/memory/debug_print.h"
#include "core/system.h"
#include "core/text/strlist.h"
#include "core/text/strutil.h"
#include "core/timefact.h"
#include "console/vi.h"
#include "framework/actor_base.h"
#include "platform/controller.h"
#include "platform/gcvideo.h"
#include "platform/gx/wiirend.h"
#include "render/resources/mini3d.h"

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
    // Tagged text is resolved for player 0; -1 also stands for no game object yet.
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

void CGameBase::playVideo(const char* name, int audioTrack, unsigned int skipButton)
{
    const int savedVSync = enableVSync;
    // Both ways out of this method, the failed open and the normal end, must put the saved value
    // back.
    enableVSync = 0;
    // Films are named without their extension; the console plays ".thp".
    char fileName[256];
    // The dot is looked for after the last backslash only, so a dot in a folder name does not
    // count: "v1.0\intro" becomes "v1.0\intro.thp", while "intro.thp" is used as it stands.
    const char* base = strrchr(name, '\\');
    const bool hasExtension = strchr(base ? base : name, '.') != nullptr;
    snprintf(fileName, sizeof fileName, hasExtension ? "%s" : "%s.thp", name);
    CTHPVideo video;
    DynamicString error;
    CStrList warnings;
    if (!video.open(fileName, error, warnings)) {
        debugPrintf("Can't play video %s: %s\n", name, (const char*)error);
        enableVSync = savedVSync;
        return;
    }
    video.setAudioTrack(audioTrack);
    debounceAllControls();
    while (!gQuitFlag) {
        int state = video.process();
        // Zero and negative states both end the film.
        if (state <= 0)
            break;
        if (state == 1 && video.render()) {
            CMini3D::toggle();
        } else {
            // Nothing new to show: let a retrace pass so the clock moves on.
            VIWaitForRetrace();
            idleCheck();
        }
        if (wasButtonPressedOnAnyController((int)skipButton, nullptr))
            break;
    }
    video.close();
    enableVSync = savedVSync;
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
    // When names repeat, the actor nearest the head, so the one added first, is found.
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
    // This walks the whole list, but only when the tail leaves. With A, B, C listed and C cut out,
    // it stops at B; with nothing left, the tail becomes null like the head.
    while (last && last->getNextInList())
        last = last->getNextInList();
    actorListTail = last;
}
