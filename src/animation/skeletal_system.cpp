#include "animation/skeletal_system.h"

#include "core/io/woxstream.h"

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

void skeletalModelMemoryUsageReport(COutStream& out, bool detailed)
{
    // No skeleton, skinned model or animation file is cached until their
    // loaders exist.
    if (detailed) {
        out.printf("Skeletons: 0, 0.0K\n");
        out.printf("Skinned models: 0, 0.0K\n");
        out.printf("Animation files: 0, 0.0K\n");
    } else {
        out.printf("0 skeletons, 0 skinned models, 0 animation files: 0.0K\n");
    }
}
