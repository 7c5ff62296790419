#include "animation/dfm_model.h"

#include <stdio.h>
#include <strings.h>

CDeformableModel::CDeformableModel(const char* modelName, CSkeleton* modelSkeleton) : skeleton(modelSkeleton)
{
    snprintf(name, sizeof name, "%s", modelName ? modelName : "");
}

bool CDeformableModel::addPart(const char* partName)
{
    if (partCount >= kMaxParts)
        return false;
    snprintf(partNames[partCount++], sizeof partNames[0], "%s", partName);
    return true;
}

static CDeformableModel* cacheList[CDeformableModelCache::kCapacity];
static int cacheUsedCount;

CDeformableModel* CDeformableModelCache::find(const char* name)
{
    for (int i = 0; i < cacheUsedCount; i++)
        if (strcasecmp(cacheList[i]->name, name) == 0)
            return cacheList[i];
    return nullptr;
}

bool CDeformableModelCache::add(CDeformableModel* model)
{
    if (cacheUsedCount >= kCapacity) {
        delete model;
        return false;
    }
    cacheList[cacheUsedCount++] = model;
    return true;
}

void CDeformableModelCache::removeAll()
{
    for (int i = 0; i < cacheUsedCount; i++) {
        delete cacheList[i];
        cacheList[i] = nullptr;
    }
    cacheUsedCount = 0;
}
