// The animated instance of a skinned (deformable) model, known here by the
// model's name; model and skeleton are bound when the instance is set up.
#pragma once

#include "core/text/woxstring.h"

class CDeformableModelInstance {
public:
    // Copies the name, releases the model and skeleton held and marks the
    // matrices for rebuilding.
    void setModelName(const char* name);
    const char* getModelName() const { return modelName; }
    bool matricesNeedRebuild() const { return rebuildMatrices; }

private:
    DynamicString modelName;
    bool rebuildMatrices = true;
};
