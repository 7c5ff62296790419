#include "framework/gamebase.h"

#include "core/io/package.h"
#include "core/io/pod.h"
#include "core/text/newmsg.h"
#include "core/text/subtitle.h"
#include "core/text/tagged_text.h"
#include "core/timefact.h"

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
