#include "game/RuvuGame.h"

#include <new>

CRuvuGame* CRuvuGame::instance;

CRuvuGame* CRuvuGame::Create()
{
    if (!instance)
        instance = new (std::nothrow) CRuvuGame;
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
