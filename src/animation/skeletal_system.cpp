#include "animation/skeletal_system.h"

static bool initialised;

void initSkeletalSystem()
{
    initialised = true;
}

void killSkeletalSystem()
{
    initialised = false;
}

bool isSkeletalSystemInitialised()
{
    return initialised;
}

void CCharacterInfoManager::kill() {}

void CCharacterInfoManager::reset() {}
