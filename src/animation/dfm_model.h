// Skinned (deformable) models: the model a name stands for, bound to its
// skeleton, with its switchable parts; and the model cache.
//
// Seam: a model's mesh and skin arrive with the skinned-model files; until
// then a model is its name, its skeleton and its part names, and models
// enter the cache through add.
#pragma once

#include "core/text/woxstring.h"

class CSkeleton;

class CDeformableModel {
public:
    enum { kMaxParts = 32 };

    explicit CDeformableModel(const char* modelName = "", CSkeleton* modelSkeleton = nullptr);

    char name[128] = {};
    CSkeleton* skeleton = nullptr;   // not owned (the skeleton cache's, or the caller's)
    int partCount = 0;
    char partNames[kMaxParts][32] = {};

    CSkeleton* getSkeletonPtr() const { return skeleton; }
    const char* getName() const { return name; }
    // Appends a part; false when the model has kMaxParts.
    bool addPart(const char* partName);
};

class CDeformableModelCache {
public:
    enum { kCapacity = 40 };

    // A cached model of that name (ignoring case), or null.
    static CDeformableModel* find(const char* name);
    // Takes the model into the cache, which owns it; false when full (the
    // model is then freed).
    static bool add(CDeformableModel* model);
    static void removeAll();
};
