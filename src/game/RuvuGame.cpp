#include "game/RuvuGame.h"

#include <new>

#include "core/text/strutil.h"
#include "framework/gamebase.h"
#include "game/FloorGameplay.h"
#include "ui/RuvuHUD.h"

CRuvuGame* CRuvuGame::instance;

CRuvuGame* CRuvuGame::Create()
{
    if (instance)
        return nullptr;
    instance = new (std::nothrow) CRuvuGame;
    if (instance)
        CRuvuHUD::Create();
    return instance;
}

CRuvuGame* CRuvuGame::GetInstance()
{
    return instance;
}

void CRuvuGame::Release()
{
    delete instance;
    instance = nullptr;
    CRuvuHUD::Destroy();
}

bool CRuvuGame::Initialize()
{
    initialised = true;
    return true;
}

void CRuvuGame::Shutdown()
{
    initialised = false;
}

CRuvuGame::ELevelKind CRuvuGame::levelKind(const char* name)
{
    if (!name)
        return eLevelOther;
    if (stristr(name, "ROOM") || stristr(name, "TRAINING"))
        return eLevelRoom;
    if (stristr(name, "Routine"))
        return eLevelRoutine;
    if (stristr(name, "Entrance"))
        return eLevelEntrance;
    if (stristr(name, "HALL"))
        return eLevelHall;
    return eLevelOther;
}

void CRuvuGame::Process(float dt)
{
    switch (levelKind(gGameBase ? gGameBase->levelName : nullptr)) {
    case eLevelEntrance: gFloorGame->ProcessEntrance(dt); break;
    case eLevelHall: gFloorGame->Process(dt); break;
    default: break;   // the pose rooms and routines arrive with their logic
    }
    if (CRuvuHUD* hud = CRuvuHUD::GetInstance())
        hud->processInput();
}

void CRuvuGame::render()
{
    if (CRuvuHUD* hud = CRuvuHUD::GetInstance())
        hud->renderHUD();
}

bool CRuvuGame::cache(CStrList&, CStrList&)
{
    bool ok = true;
    if (CRuvuHUD* hud = CRuvuHUD::GetInstance())
        ok = hud->cache();
    gFloorGame->Setup();
    gFloorGame->CacheSounds();
    return ok;
}

void CRuvuGame::onRuvuLevelChange()
{
    const char* name = gGameBase ? gGameBase->levelName : "";
    if (stristr(name, "ROOM") || stristr(name, "TRAINING") || stristr(name, "ROUTINE"))
        return;   // the pose room's release arrives with the pose room
    if (stristr(name, "Entrance")) {
        gFloorGame->UnloadFloorGameplay();
        gFloorGame->ResetProcessEnt();
    } else if (stristr(name, "HALL")) {
        gFloorGame->UnloadFloorGameplay();
    }
}

FastString CRuvuGame::getPrevLvl() const
{
    return FastString(previousLevel) + ".lvl";
}
